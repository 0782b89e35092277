#!/usr/bin/env python3
"""Ctrl+C during a -list scan, inside network namespaces made here.

One /24 with a ready device at .2 and no host behind any other address, so
the scan's probes wait on connects that never complete. Ctrl+C must end the
finder with status 130 well inside a second, keep the device line already
printed, print nothing more, and start no further probe: after the interrupt
no address is asked for that had not been asked for before it (the probes are
seen as the ARP requests they cause, captured on the device side).
"""
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import check  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

BIN = lfe2e.binary()
ETH_P_ARP = 0x0806


class ArpWatch:
    """(monotonic time, address asked for) of every ARP request on one link."""

    def __init__(self, sock):
        self.sock, self.seen, self.stop = sock, [], False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if not ready:
                continue
            frame = self.sock.recv(2048)
            # Ethernet header (14), then ARP: opcode at 6, target IPv4 address at 24.
            if len(frame) >= 42 and struct.unpack("!H", frame[20:22])[0] == 1:
                self.seen.append((time.monotonic(), socket.inet_ntoa(frame[38:42])))

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def read_until(p, mark, limit):
    """Standard output as read until a whole line holds `mark`, or all there
    was when `limit` seconds have passed or the output ended."""
    out, fd = b"", p.stdout.fileno()
    deadline = time.monotonic() + limit
    while not any(mark in line for line in out.split(b"\n")[:-1]):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(0.0, left))
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        out += chunk
    return out


def interrupt_once(args, watch):
    p = subprocess.Popen([BIN, "-list", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started = time.monotonic()
    # The device's line first, however long a loaded machine takes to bring it;
    # with -json, progress lines come before it.
    first = read_until(p, b"10.91.0.2", 10.0)
    check(b"10.91.0.2" in first, f"{args}: no device line within 10 s: {first!r}")
    # Well into the scan: the near addresses are probed by now, the far ones not yet.
    time.sleep(max(0.0, started + 1.5 - time.monotonic()))
    check(p.poll() is None, f"the scan ended before Ctrl+C: {p.returncode}")
    p.send_signal(signal.SIGINT)
    sent = time.monotonic()
    try:
        rest, err = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        lfe2e.fail("the finder did not end on Ctrl+C")
    took = time.monotonic() - sent
    check(p.returncode == 130, f"{args}: status {p.returncode} after Ctrl+C, wanted 130; {err!r}")
    check(took < 1.0, f"{args}: {took:.2f} s from Ctrl+C to the end")
    check(err == b"", f"{args}: standard error after Ctrl+C: {err!r}")
    time.sleep(1.2)  # a probe that went on would have asked for its address by now
    before = {a for t, a in watch.seen if started <= t < sent}
    after = {a for t, a in watch.seen if t > sent + 0.1} - before
    check(len(before) > 20, f"{args}: only {len(before)} addresses probed before Ctrl+C; the test shows nothing")
    check(not after, f"{args}: probes after Ctrl+C: {sorted(after)}")
    print(f"{args}: status 130 {took * 1000:.0f} ms after Ctrl+C, {len(before)} addresses probed before it")
    return first + rest


def main():
    ns = lfe2e.Namespaces()
    f, d = ns.add("if"), ns.add("id")
    _, far = ns.veth("i", f, "10.91.0.1/24", d, ["10.91.0.2/24"])
    FakeDevices(d, {"10.91.0.2": "ready"})
    ns.enter(d)
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ARP))
    raw.bind((far, 0))
    ns.enter(f)
    watch = ArpWatch(raw)
    try:
        out = interrupt_once([], watch)
        want = "Pylo 10.91.0.2".ljust(24) + "  " + "10.91.0.2".ljust(15) + "  https://10.91.0.2/\n"
        check(out.decode() == want, f"standard output after Ctrl+C: {out!r}")
        out = interrupt_once(["-json"], watch)
        lines = out.decode().splitlines()
        check(lines[:1] == ['{"type":"progress","checked":0,"total":254}'], f"-json after Ctrl+C: {lines[:2]}")
        check(any('"addresses":["10.91.0.2"]' in x for x in lines), f"-json lost the device line: {lines}")
        check(not any(x.startswith(('{"type":"done"', '{"type":"error"')) for x in lines), f"-json end: {lines[-1:]}")
    finally:
        watch.close()
    print("ok")


if __name__ == "__main__":
    main()
