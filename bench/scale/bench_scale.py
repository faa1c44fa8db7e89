#!/usr/bin/env python3
"""Whole-program scale benchmark: the real tessaro polling 100, 300 and 1,000 simulated units.

For each size it prints five figures:
  load      seconds from start until the workspace is loaded and every row is in the list
  busy      main-thread CPU share on the first polling pass and while polling afterwards
  memory    resident memory of tessaro + corvane, in all and per unit beyond an empty workspace
  turns     each unit's time between two turns, as a multiple of units x ScanInterval
  shutdown  seconds from SIGTERM until tessaro has ended

Usage: bench_scale.py [--build build] [--sizes 100,300,1000] [--interval 200] [--runs 1]
Needs: the build's tessaro, tessaro-testing, corvane and scale_units. Traffic stays on 127.0.1.0 and up.
"""
import argparse
import base64
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HZ = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
PASSWORD = "secret"


def frame(text: bytes) -> bytes:
    n = len(text) - 1
    return bytes([n & 0xFF, (n >> 8) & 0xFF]) + text


def unit_address(i: int) -> str:
    a = (127 << 24) + (0 << 16) + (1 << 8) + 1 + i
    return ".".join(str((a >> s) & 0xFF) for s in (24, 16, 8, 0))


def write_workspace(path: str, n: int, port: int) -> None:
    pw = base64.b64encode(PASSWORD.encode()).decode()
    out = bytearray(frame(b"[MainRect]"))  # every workspace begins with the main window's rectangle
    for i in range(n):
        out += frame(f"[NEWHOST]{unit_address(i)}:{port}".encode())
        out += frame(f"[HOST.ACCPW]{pw}".encode())
        out += frame(b"[HOST.CONNECTED]1")
    with open(path, "wb") as f:
        f.write(out)


def thread_cpu(pid: int) -> float:
    """CPU seconds used by the process's main thread."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


def children(pid: int) -> list:
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss(pid: int) -> int:
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * PAGE
    except OSError:
        return 0


def total_rss(pid: int) -> int:
    return rss(pid) + sum(rss(c) for c in children(pid))


class Units:
    """scale_units as a child; collects (time, unit, page) of every request."""

    def __init__(self, exe: str, n: int, port: int):
        self.proc = subprocess.Popen([exe, "--count", str(n), "--first", unit_address(0), "--port", str(port),
                                      "--password", PASSWORD], stdout=subprocess.PIPE, text=True, bufsize=1)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("scale_units did not start")
        self.lock = threading.Lock()
        self.requests = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            t, unit, page = line.split(maxsplit=2)
            with self.lock:
                self.requests.append((int(t) / 1000.0, int(unit), page.strip()))

    def snapshot(self):
        with self.lock:
            return list(self.requests)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def environment(home: str) -> dict:
    env = dict(os.environ)
    env.update(TESSARO_HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "xdgdata"), QT_QPA_PLATFORM="offscreen")
    env.pop("TESSARO_STARTUP_REPORT", None)
    return env


def prepare(home: str, n: int, port: int, interval: int) -> str:
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "Settings.ini"), "wb") as f:
        f.write(f"[KELVOGUI]\r\nScanInterval={interval}\r\nForceConnect=1\r\n".encode())
    ws = os.path.join(home, "scale.wsw")
    write_workspace(ws, n, port)
    return ws


def measure_load(tessaro: str, n: int, port: int, interval: int) -> float:
    with tempfile.TemporaryDirectory() as home:
        ws = prepare(home, n, port, interval)
        env = environment(home)
        report = os.path.join(home, "report.json")
        env["TESSARO_STARTUP_REPORT"] = report
        start = time.monotonic()
        proc = subprocess.Popen([tessaro, ws], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.exists(report) and proc.poll() is None:
            time.sleep(0.002)
        loaded = time.monotonic() - start
        proc.wait(timeout=120)
        return loaded


def turn_periods(requests, n: int, period: float):
    """Per unit, the time between the starts of its consecutive turns (clusters of requests)."""
    by_unit = {}
    for t, unit, _ in requests:
        by_unit.setdefault(unit, []).append(t)
    periods = []
    for times in by_unit.values():
        times.sort()
        starts = [times[0]]
        for a, b in zip(times, times[1:]):
            if b - a > period / 2:
                starts.append(b)
        periods += [b - a for a, b in zip(starts, starts[1:])]
    return periods


def run_size(build: str, n: int, interval: int, port: int, empty_rss: int) -> dict:
    tessaro = os.path.join(build, "bin", "tessaro")
    # The load time is read from the start-up report, which only the test build writes.
    testing = os.path.join(build, "bin", "tessaro-testing")
    result = {"units": n, "load_s": measure_load(testing, n, port, interval)}
    period = n * interval / 1000.0
    units = Units(os.path.join(build, "bin", "scale_units"), n, port)
    try:
        with tempfile.TemporaryDirectory() as home:
            ws = prepare(home, n, port, interval)
            proc = subprocess.Popen([tessaro, ws], env=environment(home), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            # First pass: from the first request until every unit has been asked at least once.
            deadline = time.monotonic() + 60 + 2 * period
            while not units.snapshot() and time.monotonic() < deadline:
                time.sleep(0.01)
            cpu0, t0 = thread_cpu(proc.pid), time.monotonic()
            while len({u for _, u, _ in units.snapshot()}) < n and time.monotonic() < deadline:
                time.sleep(0.05)
            cpu1, t1 = thread_cpu(proc.pid), time.monotonic()
            result["busy_first_pass"] = (cpu1 - cpu0) / max(t1 - t0, 1e-9)
            result["units_reached"] = len({u for _, u, _ in units.snapshot()})
            # Steady polling: one more whole pass plus a little.
            time.sleep(period * 1.05 + 1)
            cpu2, t2 = thread_cpu(proc.pid), time.monotonic()
            result["busy_polling"] = (cpu2 - cpu1) / max(t2 - t1, 1e-9)
            mem = total_rss(proc.pid)
            result["rss_mb"] = mem / 2**20
            result["kb_per_unit"] = (mem - empty_rss) / 1024 / n
            periods = turn_periods(units.snapshot(), n, period)
            result["turn_median"] = statistics.median(periods) / period if periods else float("nan")
            result["turn_max"] = max(periods) / period if periods else float("nan")
            t3 = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            result["shutdown_s"] = time.monotonic() - t3
    finally:
        units.stop()
    return result


def empty_workspace_rss(build: str, interval: int, port: int) -> int:
    tessaro = os.path.join(build, "bin", "tessaro")
    units = Units(os.path.join(build, "bin", "scale_units"), 1, port)
    try:
        with tempfile.TemporaryDirectory() as home:
            ws = prepare(home, 1, port, interval)
            proc = subprocess.Popen([tessaro, ws], env=environment(home), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(4)
            mem = total_rss(proc.pid)
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=60)
            return mem
    finally:
        units.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--sizes", default="100,300,1000")
    parser.add_argument("--interval", type=int, default=200)
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    empty = empty_workspace_rss(args.build, args.interval, args.port)
    print(f"one-unit workspace: tessaro + corvane {empty / 2**20:.1f} MB", flush=True)
    print(f"{'units':>6} {'load s':>7} {'busy 1st':>9} {'busy poll':>9} {'RSS MB':>7} {'KB/unit':>8} "
          f"{'turn med':>8} {'turn max':>8} {'reached':>7} {'shut s':>7}", flush=True)
    for n in [int(s) for s in args.sizes.split(",")]:
        for _ in range(args.runs):
            r = run_size(args.build, n, args.interval, args.port, empty)
            print(f"{n:>6} {r['load_s']:>7.2f} {100 * r['busy_first_pass']:>8.1f}% {100 * r['busy_polling']:>8.1f}% "
                  f"{r['rss_mb']:>7.1f} {r['kb_per_unit']:>8.1f} {r['turn_median']:>8.3f} {r['turn_max']:>8.3f} "
                  f"{r['units_reached']:>7} {r['shutdown_s']:>7.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
