#!/usr/bin/env python3
"""A real SMTP server for the mailer tests, on 127.0.0.1.

Usage: smtp_server.py <out-folder> [<user> <password>]

The user name and password are taken as UTF-8, or as the exact bytes of "hex:<hex digits>".

Accepts AUTH LOGIN (also without TLS) for the given user and password; every accepted message is
written to <out-folder>/msgNNN.eml with three leading lines X-Envelope-From, X-Envelope-To and
X-Auth-Login, then the message exactly as received. Prints "READY <port>" once listening and
runs until its standard input closes.
"""
import os
import random
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

out_dir = sys.argv[1]


def credential(text):
    return bytes.fromhex(text[4:]) if text.startswith("hex:") else text.encode()


user = credential(sys.argv[2]) if len(sys.argv) > 2 else None
password = credential(sys.argv[3]) if len(sys.argv) > 3 else b""


class Handler:
    async def handle_DATA(self, server, session, envelope):
        count = len([n for n in os.listdir(out_dir) if n.endswith(".eml")])
        path = os.path.join(out_dir, "msg%03d.eml" % count)
        login = session.auth_data.login if isinstance(session.auth_data, LoginPassword) else b""
        with open(path + ".part", "wb") as f:
            f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
            f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
            f.write(b"X-Auth-Login: " + login + b"\r\n")
            f.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK queued"


def authenticator(server, session, envelope, mechanism, auth_data):
    if mechanism == "LOGIN" and isinstance(auth_data, LoginPassword):
        if user is not None and auth_data.login == user and auth_data.password == password:
            return AuthResult(success=True, auth_data=auth_data)
    return AuthResult(success=False, handled=False)


def main():
    # Below 32768: the program keeps SMTP ports as 16-bit signed numbers.
    for _ in range(200):
        port = random.randint(20000, 32767)
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", port))
            break
        except OSError:
            continue
        finally:
            probe.close()
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                            auth_require_tls=False)
    controller.start()
    print("READY %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


main()
