#!/usr/bin/env python3
"""Slow clients: a head that arrives byte by byte is cut 4 s after it began,
a body 10 s after the request began, an idle kept-alive connection after
30 s; and under slowhttptest's slow heads, slow bodies and slow reads the
page keeps loading for everyone else."""

import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from lfe2e import Finder, Namespaces, check, connect, fail, responses, site_file  # noqa: E402

results = {}


def cut_after(name, port, first, drip, interval=0.25, limit=45.0):
    """Sends `first`, then one byte of `drip` per interval; records how long
    after the start the finder closed the connection."""
    s = connect(port)
    s.settimeout(limit)
    start = time.monotonic()
    try:
        s.sendall(first)
        i = 0
        while time.monotonic() - start < limit:
            s.settimeout(interval)
            try:
                data = s.recv(65536)
                if not data:
                    break  # closed
                continue  # an answer (the kept-alive case); wait for the close
            except socket.timeout:
                pass
            except ConnectionResetError:
                break
            if drip:
                try:
                    s.send(drip[i % len(drip):i % len(drip) + 1])
                except (BrokenPipeError, ConnectionResetError):
                    break
                i += 1
        results[name] = time.monotonic() - start
    finally:
        s.close()


def page_ok(finder, index, timeout=10.0):
    try:
        s = connect(finder.port, timeout)
        s.sendall(f"GET {finder.prefix} HTTP/1.1\r\nHost: {finder.host}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
        s.close()
        got = responses(data)
        return bool(got) and got[0][0] == 200 and got[0][2] == index
    except OSError:
        return False


def main():
    nss = Namespaces()
    nss.enter(nss.add("w"))
    finder = Finder()
    index = site_file("index.html")
    P, H = finder.prefix, f"Host: {finder.host}\r\n"
    head = f"GET {P} HTTP/1.1\r\n{H}".encode()

    # (name, first bytes, dripped bytes, seconds expected, tolerance)
    timings = [
        ("slow head", head, b"X-Slow: abcdefghijklmnopqrstuvwxyz\r\n", 4.0, 1.0),
        ("slow scan head", f"GET {P}api/find HTTP/1.1\r\n{H}".encode(), b"X-Slow: abcdef\r\n", 4.0, 1.0),
        ("slow body", f"POST {P} HTTP/1.1\r\n{H}Content-Length: 1000\r\n\r\n".encode(), b"a", 10.0, 1.0),
        ("slow chunked body", f"POST {P} HTTP/1.1\r\n{H}Transfer-Encoding: chunked\r\n\r\n".encode(),
         b"1\r\na\r\n", 10.0, 1.0),
        ("idle kept-alive", f"GET {P}favicon.svg HTTP/1.1\r\n{H}\r\n".encode(), b"", 30.0, 1.5),
    ]
    threads = [threading.Thread(target=cut_after, args=(name, finder.port, first, drip))
               for name, first, drip, _, _ in timings]
    for t in threads:
        t.start()

    tools = []
    if shutil.which("slowhttptest"):
        # The tool spins a core per run, so its runs are short; slow reads take
        # the largest file, which overflows the socket buffers.
        common = ["-c", "150", "-r", "100", "-i", "1", "-l", "12", "-p", "3"]
        for mode, url in ((["-H"], finder.address), (["-B", "-s", "60000"], finder.address),
                          (["-X", "-n", "5", "-k", "3"], finder.address + "assets/tarvik-default.webp")):
            tools.append(subprocess.Popen(["slowhttptest", *mode, *common, "-u", url], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
    else:
        print("note: slowhttptest is not installed; only the timings are checked")

    # The page loads all along, once a second.
    failures, loads = 0, 0
    until = time.monotonic() + 22
    while time.monotonic() < until:
        loads += 1
        if not page_ok(finder, index):
            failures += 1
        time.sleep(1)
    for tool in tools:
        try:
            tool.wait(timeout=30)
        except subprocess.TimeoutExpired:
            tool.kill()
            tool.wait()
    for t in threads:
        t.join(timeout=60)

    check(finder.alive(), "the finder died under slow clients")
    check(failures == 0, f"the page failed to load {failures} times out of {loads} under slow clients")
    for name, _, _, expected, tolerance in timings:
        got = results.get(name)
        check(got is not None, f"{name}: no result")
        check(abs(got - expected) <= tolerance, f"{name}: cut after {got:.1f} s, wanted {expected:.0f} s")
    finder.stop()
    print("ok: " + ", ".join(f"{n} cut after {results[n]:.1f} s" for n, *_ in timings) +
          f"; the page loaded {loads} times out of {loads} beside {len(tools)} slowhttptest runs")


if __name__ == "__main__":
    main()
