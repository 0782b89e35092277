#!/usr/bin/env python3
"""A thousand connections opened and held at once against a finder that may
hold only 256 descriptors: it keeps running, never exceeds its limit, a new
client still gets the page, and every descriptor comes back afterwards."""

import os
import resource
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from lfe2e import Finder, Namespaces, binary, check, connect, responses, sanitized, site_file  # noqa: E402

HELD = 1000
LIMIT = 256
PAGE_DEADLINE = 30.0  # held connections are cut by the 4 s head deadline, a few hundred at a time


def get_page(finder, timeout):
    s = connect(finder.port, timeout)
    try:
        s.sendall(f"GET {finder.prefix} HTTP/1.1\r\nHost: {finder.host}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
        return responses(data)
    finally:
        s.close()


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < HELD + 64:
        from lfe2e import skip
        skip(f"this test needs {HELD + 64} descriptors, the hard limit is {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    nss = Namespaces()
    nss.enter(nss.add("c"))
    # UBSan checks each virtual call with a pipe of its own, which it cannot
    # open once descriptors run out, and then reports a false vptr fault: a
    # sanitized finder meets the flood without the low limit.
    limit = None if sanitized(binary()) else LIMIT
    finder = Finder(nofile=limit)
    index = site_file("index.html")
    check(get_page(finder, 5)[0][2] == index, "the page does not load at start")
    time.sleep(0.3)
    base_fds = finder.fds()

    # Three kinds of holders: silent, a head that never ends, and a kept-alive
    # connection after one answer.
    held = []
    start = time.monotonic()
    for i in range(HELD):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", finder.port))
        held.append(s)
    for i, s in enumerate(held):
        s.setblocking(True)
        s.settimeout(5)
        try:
            if i % 3 == 1:
                s.send(f"GET {finder.prefix} HTTP/1.1\r\nHost: {finder.host}\r\nX-Slow: ".encode())
            elif i % 3 == 2:
                s.send(f"HEAD {finder.prefix} HTTP/1.1\r\nHost: {finder.host}\r\n\r\n".encode())
        except OSError:
            pass  # the finder may already have cut it
    opened = time.monotonic() - start

    # A new client while all of them are held.
    t0 = time.monotonic()
    page = get_page(finder, PAGE_DEADLINE)
    waited = time.monotonic() - t0
    check(page and page[0][0] == 200 and page[0][2] == index, "a new client did not get the page")
    check(finder.alive(), "the finder died under the connection flood")
    peak = finder.fds()
    if limit:
        check(peak <= limit, f"the finder holds {peak} descriptors, over its limit of {limit}")

    for s in held:
        s.close()
    deadline = time.monotonic() + 15
    while finder.fds() > base_fds and time.monotonic() < deadline:
        time.sleep(0.2)
    check(finder.fds() <= base_fds, f"descriptors did not come back: {finder.fds()} after, {base_fds} before")
    check(get_page(finder, 5)[0][2] == index, "the page does not load afterwards")
    finder.stop()
    print(f"ok: {HELD} connections held (opened in {opened:.2f} s) against a limit of {limit or 'none'}; "
          f"a new client got the page after {waited:.1f} s; descriptors back to {base_fds}")


if __name__ == "__main__":
    main()
