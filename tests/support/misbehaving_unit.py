#!/usr/bin/env python3
"""A unit that misbehaves at the byte level, for the request server's tests and benchmarks.

    misbehaving_unit.py MODE ADDRESS

Listens on ADDRESS (a loopback address) on a free port, prints the port on one line, then answers
every request by MODE:
    endless   a 200 answer whose body never ends (no length, sent as fast as the reader takes it)
    big       a 200 answer with a 10 MB body announced by its Content-Length
    chunked   a chunked 200 answer whose chunks never end
    trickle   a 200 answer whose body never ends, one line every 20 ms
Each request line is printed as it arrives.
"""
import socket
import sys
import threading
import time

BLOCK = b"0123456789abcdef" * 4096  # 64 KB


def serve(conn, mode):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(4096)
            if not data:
                return
            request += data
        print(request.split(b"\r\n", 1)[0].decode("latin-1"), flush=True)
        if mode == "endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n")
            while True:
                conn.sendall(BLOCK)
        elif mode == "big":
            total = 10 * 1024 * 1024
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % total)
            for _ in range(total // len(BLOCK)):
                conn.sendall(BLOCK)
        elif mode == "chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
            chunk = b"%x\r\n" % len(BLOCK) + BLOCK + b"\r\n"
            while True:
                conn.sendall(chunk)
        elif mode == "trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
            n = 0
            while True:
                conn.sendall(b"line %d\r\n" % n)
                n += 1
                time.sleep(0.02)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode, address = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
