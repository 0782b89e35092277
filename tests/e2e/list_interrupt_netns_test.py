#!/usr/bin/env python3
"""Ctrl+C and the other ends of a -list scan, inside network namespaces made here.

One /16 with a ready device at .2 and no host behind any other address, so
the scan's probes wait on connects that never complete (the normal scan
takes the near /24, -wide all of it, for minutes). Ctrl+C must end the
finder well inside a second by the signal itself (a shell shows 130), keep
the device line already printed, say on standard error how far it got (with
-json nothing), and start no further probe: after the interrupt no address
is asked for that had not been asked for before it (the probes are seen as
the ARP requests they cause, captured on the device side). SIGTERM and
SIGHUP do the same. On a real terminal the progress line goes, and with it
the "^C" the terminal echoed, so the prompt starts on a clean line. Ctrl+C
while standard output is blocked is still Ctrl+C. A reader of standard
output that goes away ends the scan at once, as a write to its pipe would.
"""
import re
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import check  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

BIN = lfe2e.binary()
ETH_P_ARP = 0x0806
STOPPED = rb"Stopped after \d+ of 254 addresses: 1 Pylo found\n"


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


def interrupt_once(args, watch, sig=signal.SIGINT):
    p = subprocess.Popen([BIN, "-list", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started = time.monotonic()
    # The device's line first, however long a loaded machine takes to bring it;
    # with -json, progress lines come before it.
    first = read_until(p, b"10.91.0.2", 10.0)
    check(b"10.91.0.2" in first, f"{args}: no device line within 10 s: {first!r}")
    # Well into the scan: the near addresses are probed by now, the far ones not yet.
    time.sleep(max(0.0, started + 1.5 - time.monotonic()))
    check(p.poll() is None, f"the scan ended before Ctrl+C: {p.returncode}")
    p.send_signal(sig)
    sent = time.monotonic()
    try:
        rest, err = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        lfe2e.fail(f"the finder did not end on {sig.name}")
    took = time.monotonic() - sent
    check(p.returncode == -sig, f"{args}: status {p.returncode} after {sig.name}, wanted death by it; {err!r}")
    check(took < 1.0, f"{args}: {took:.2f} s from {sig.name} to the end")
    said = b"" if "-json" in args else STOPPED
    check(re.fullmatch(said, err) is not None, f"{args}: standard error after {sig.name}: {err!r}")
    time.sleep(1.2)  # a probe that went on would have asked for its address by now
    before = {a for t, a in watch.seen if started <= t < sent}
    after = {a for t, a in watch.seen if t > sent + 0.1} - before
    check(len(before) > 20, f"{args}: only {len(before)} addresses probed before Ctrl+C; the test shows nothing")
    check(not after, f"{args}: probes after Ctrl+C: {sorted(after)}")
    print(f"{args}: status {128 + sig} {took * 1000:.0f} ms after {sig.name}, {len(before)} addresses probed before it")
    return first + rest


def on_a_terminal(stop):
    """The finder in the foreground of a terminal of its own, standard output and error both on it;
    `stop` is "ctrl-c" (typed, so the terminal echoes it) or a signal sent. Returns the screen."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen([BIN, "-list"], stdin=slave, stdout=slave, stderr=slave, preexec_fn=own_terminal)
    os.close(slave)
    try:
        # The device line, then the progress line drawn after it.
        shown = lfe2e.read_pty(master, p, timeout=10, until=b"Pylos found")
        time.sleep(0.5)
        check(p.poll() is None, f"{stop}: the scan ended before it was stopped: {shown!r}")
        if stop == "ctrl-c":
            os.write(master, b"\x03")
        else:
            p.send_signal(stop)
        shown += lfe2e.read_pty(master, p, timeout=10)
        rc = p.wait(timeout=10)
    finally:
        if p.poll() is None:
            p.kill()
        os.close(master)
    want = -signal.SIGINT if stop == "ctrl-c" else -stop
    check(rc == want, f"{stop} on a terminal: status {rc}, wanted {want}")
    rows, row, col = lfe2e.screen(shown.decode("utf-8"))
    check("Pylos found" in shown.decode() and (stop != "ctrl-c" or b"^C" in shown),
          f"{stop}: no progress line or no echo to clean up: {shown!r}")
    check(rows[0].rstrip().startswith("Pylo 10.91.0.2 ") and re.fullmatch(STOPPED.decode(), rows[1] + "\n")
          and row == 2 and (rows[row].strip(), col) == ("", 0),
          f"{stop}: the prompt would not start on a clean line:\n" + "\n".join(map(repr, rows)) + f"\n{shown!r}")


def blocked_output():
    """Standard output a pipe that is full and never read: Ctrl+C is still Ctrl+C."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, 0)
    p = subprocess.Popen([BIN, "-list", "-json"], stdout=w, stderr=subprocess.PIPE)
    os.close(w)
    try:
        time.sleep(1.0)
        check(p.poll() is None, f"the finder ended with its output blocked: {p.returncode}")
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        lfe2e.fail("Ctrl+C with standard output blocked did not end the finder")
    finally:
        if p.poll() is None:
            p.kill()
        os.close(r)
    check((p.returncode, err) == (-signal.SIGINT, b""), f"Ctrl+C with standard output blocked: {p.returncode} {err!r}")


def reader_gone():
    """`lan-finder -list -wide | head -1`: the wide scan has minutes to go when head has its line."""
    p = subprocess.Popen([BIN, "-list", "-wide"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([p.stdout], [], [], 10.0)
        first = p.stdout.readline() if ready else b""
        check(first.startswith(b"Pylo 10.91.0.2 "), f"-wide: first line {first!r}")
        p.stdout.close()
        closed = time.monotonic()
        rc = p.wait(timeout=10)
        took = time.monotonic() - closed
    except subprocess.TimeoutExpired:
        lfe2e.fail("-wide went on after its reader had gone")
    finally:
        if p.poll() is None:
            p.kill()
    err = p.stderr.read()
    # As a write into the closed pipe would end it: by SIGPIPE, silently.
    check((rc, err) == (-signal.SIGPIPE, b""), f"-wide after its reader went: {rc} {err!r}")
    check(took < 2.0, f"-wide ended {took:.2f} s after its reader went")
    print(f"-wide ended {took * 1000:.0f} ms after its reader went")


def main():
    ns = lfe2e.Namespaces()
    f, d = ns.add("if"), ns.add("id")
    _, far = ns.veth("i", f, "10.91.0.1/16", d, ["10.91.0.2/16"])
    FakeDevices(d, {"10.91.0.2": "ready"})
    ns.enter(d)
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ARP))
    raw.bind((far, 0))
    ns.enter(f)
    watch = ArpWatch(raw)
    try:
        want = "Pylo 10.91.0.2".ljust(24) + "  " + "https://10.91.0.2/\n"
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            out = interrupt_once([], watch, sig)
            check(out.decode() == want, f"standard output after {sig.name}: {out!r}")
        out = interrupt_once(["-json"], watch)
        lines = out.decode().splitlines()
        check(lines[:1] == ['{"type":"progress","checked":0,"total":254}'], f"-json after Ctrl+C: {lines[:2]}")
        check(any('"addresses":["10.91.0.2"]' in x for x in lines), f"-json lost the device line: {lines}")
        check(not any(x.startswith(('{"type":"done"', '{"type":"error"')) for x in lines), f"-json end: {lines[-1:]}")
    finally:
        watch.close()
    for stop in ("ctrl-c", signal.SIGTERM):
        on_a_terminal(stop)
    blocked_output()
    reader_gone()
    print("ok")


if __name__ == "__main__":
    main()
