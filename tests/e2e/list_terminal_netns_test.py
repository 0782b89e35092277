#!/usr/bin/python3
"""-list as shells, scripts and terminals of every width meet it, inside
network namespaces made here; what a terminal shows is rendered by pyte, a
VT100 emulator (Debian's python3-pyte, hence Debian's own Python).

Two adapters: a /28 with a Pylo that needs set-up at 192.168.100.200 (the
longest private address), whose management page is on its own HTTPS port
18443, under a name of 24 columns; and a /22 with no host behind any address,
whose wide scan takes long enough to be stopped.

Checked: a bash loop stopped by Ctrl+C runs no further (the finder dies by
the signal); under nohup SIGHUP, and in a background job of a shell without
job control SIGINT, leave the scan running; a terminal narrowed to 30
columns mid-scan keeps one progress row; Ctrl+C at 40 columns leaves no
progress text behind the echoed ^C; the Pylo's line fits one row of 80
columns; TERM=dumb gets no progress drawing.
"""
import fcntl
import os
import pty
import re
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import check  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

try:
    import pyte
except ImportError:
    lfe2e.skip("python3-pyte is not installed")

BIN = lfe2e.binary()
NAME = "Pylo in the Meeting Room"  # 24 columns
LINK = "https://192.168.100.200:18443/"
PROGRESS = re.compile(r"\d+ of 1022 addr")  # what is left of a progress line at any width, at a row's start


class Terminal:
    """A pty of `columns` whose foreground is `argv`, in a session of its own,
    and a pyte screen fed with everything the pty shows."""

    def __init__(self, argv, columns, env=None):
        self.master, slave = pty.openpty()
        self.resize(columns, slave)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, preexec_fn=own_terminal,
                                     env={**os.environ, "LC_ALL": "C.UTF-8", **(env or {})})
        os.close(slave)
        self.raw = b""

    def resize(self, columns, fd=None):
        """The pty and the screen both, at once: the finder gets SIGWINCH."""
        fcntl.ioctl(self.master if fd is None else fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        if fd is None:
            self.screen.resize(24, columns)
        else:
            self.screen = pyte.Screen(columns, 24)
            self.stream = pyte.ByteStream(self.screen)

    def read(self, seconds, until=None):
        data = lfe2e.read_pty(self.master, self.proc, timeout=seconds, until=until)
        self.raw += data
        self.stream.feed(data)
        return data

    def rows(self):
        return [r.rstrip() for r in self.screen.display]

    def type(self, keys):
        os.write(self.master, keys)

    def end(self, seconds=10):
        """Everything until the foreground has ended; its status."""
        self.read(seconds)
        try:
            return self.proc.wait(timeout=seconds)
        finally:
            self.close()

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)  # the session this test made
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None


def shown(term):
    return "\n".join(term.rows())


def wait_for_progress(term):
    """Until the finder has drawn a progress line (it redraws once a second)."""
    term.read(15, until=b"addresses checked")
    check(b"addresses checked" in term.raw, f"no progress line: {term.raw!r}")


def bash_loop(silent):
    """Ctrl+C in the first run of a loop ends the loop, as it does for any tool that dies by the signal."""
    script = f'for i in 1 2 3; do echo "run $i"; "{BIN}" -list -wide -interface {silent} >/dev/null; done; echo looped'
    term = Terminal(["bash", "-c", script], 200)
    wait_for_progress(term)
    term.type(b"\x03")
    term.read(3)  # a loop that went on would have said "run 2" by now
    rc = term.proc.poll()
    term.close()
    check("run 2" not in shown(term) and "looped" not in shown(term) and rc == -signal.SIGINT,
          f"the loop went on after Ctrl+C (bash {rc}):\n{shown(term)}")


def ignored_at_start(silent):
    """nohup's SIGHUP and a background job's SIGINT stay ignored; SIGTERM still ends the scan."""
    with tempfile.TemporaryDirectory() as work:
        err = os.path.join(work, "err")
        argv = [BIN, "-list", "-wide", "-interface", silent]
        nohup = subprocess.Popen(["nohup", *argv], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=open(err, "wb"))  # nohup execs the finder: the pid is its own
        job = subprocess.Popen(["sh", "-c", '"$@" 2>/dev/null & echo $!; wait $!; echo "status $?"', "sh", *argv],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            finder = int(job.stdout.readline())
            time.sleep(1.5)
            nohup.send_signal(signal.SIGHUP)
            os.kill(finder, signal.SIGINT)
            time.sleep(1.0)
            check(nohup.poll() is None, f"SIGHUP ended the scan under nohup: {nohup.returncode}")
            check(job.poll() is None, "SIGINT ended the scan of a background job")
            nohup.send_signal(signal.SIGTERM)
            os.kill(finder, signal.SIGTERM)
            check(nohup.wait(timeout=10) == -signal.SIGTERM, f"nohup'ed finder after SIGTERM: {nohup.returncode}")
            said = job.communicate(timeout=10)[0].decode()
            check(said == "status 143\n", f"the shell's status of its background job: {said!r}")
        finally:
            for p in (nohup, job):
                if p.poll() is None:
                    p.kill()
                    p.wait()
        with open(err) as f:
            stopped = f.read()
        check(re.fullmatch(r"Stopped after \d+ of 1022 addresses: 0 Pylos found\n", stopped), f"stderr: {stopped!r}")


def narrowed(silent):
    """From 80 columns to 30 mid-scan: each redraw fits the row it is on, so there is only ever one."""
    term = Terminal([BIN, "-list", "-wide", "-interface", silent], 80)
    try:
        wait_for_progress(term)
        term.resize(30)  # right after a redraw: the next one is a second away
        term.read(3.5)
        rows = [r for r in term.rows() if PROGRESS.match(r)]
        check(len(rows) == 1 and len(rows[0]) <= 27, "progress rows at 30 columns:\n" + shown(term))
        term.type(b"\x03")
        rc = term.end()
    finally:
        term.close()
    check(rc == -signal.SIGINT, f"status {rc} after Ctrl+C")
    check(not any(PROGRESS.match(r) for r in term.rows()), "progress left at 30 columns:\n" + shown(term))
    check("Stopped after" in "".join(term.rows()), "no partial summary:\n" + shown(term))


def interrupted_at_40(silent):
    """The progress line leaves room for the echoed "^C", so clearing its row clears them both."""
    term = Terminal([BIN, "-list", "-wide", "-interface", silent], 40)
    wait_for_progress(term)  # at least 43 columns uncut, whatever the count
    term.type(b"\x03")
    rc = term.end()
    check(b"^C" in term.raw and not any("checked" in r or PROGRESS.match(r) or "^" in r for r in term.rows()),
          "left after Ctrl+C at 40 columns:\n" + shown(term))
    check(rc == -signal.SIGINT, f"status {rc} after Ctrl+C")
    check(re.search(r"Stopped after \d+ of 1022 addresses: 0 Pylos found", "".join(term.rows())),
          "no partial summary:\n" + shown(term))


def pylo_line_at_80(small):
    """The worst real line: a 24-column name, the longest private address, "needs set-up" and a Pylo's own
    HTTPS port: one row of 80 columns, measured on the screen."""
    term = Terminal([BIN, "-list", "-interface", small], 80)
    rc = term.end(30)
    check(rc == 0, f"-list ended with {rc}: {term.raw!r}")
    rows = term.rows()
    mine = [i for i, r in enumerate(rows) if r.startswith(NAME)]
    check(len(mine) == 1, "no row of its own for the Pylo:\n" + shown(term))
    row = rows[mine[0]]
    check(row == f"{NAME}  {LINK}  needs set-up" and not rows[mine[0] + 1].startswith(" "),
          f"the Pylo's line in 80 columns ({len(row)}):\n" + shown(term))
    print(f"the Pylo's line: {len(row)} columns")


def dumb(small):
    """TERM=dumb: text only, no carriage-return drawing and no escapes."""
    term = Terminal([BIN, "-list", "-interface", small], 80, env={"TERM": "dumb"})
    rc = term.end(30)
    text = term.raw.decode()
    check(rc == 0, f"-list under TERM=dumb ended with {rc}: {text!r}")
    check("checked" not in text and "\x1b" not in text and "\r" not in text.replace("\r\n", ""),
          f"progress drawn under TERM=dumb: {text!r}")
    check(re.search(r"1 Pylo found on 14 addresses of \S+ \(192\.168\.100\.192/28\) in", text), f"totals: {text!r}")


def main():
    ns = lfe2e.Namespaces()
    f, d = ns.add("tf"), ns.add("td")
    small, _ = ns.veth("m", f, "192.168.100.193/28", d, ["192.168.100.200/28"])
    silent, _ = ns.veth("z", f, "10.97.0.1/22", d, ["10.97.3.254/22"])
    FakeDevices(d, {"192.168.100.200": {"kind": "setup", "name": NAME, "https_port": 18443}})
    ns.enter(f)
    pylo_line_at_80(small)
    dumb(small)
    narrowed(silent)
    interrupted_at_40(silent)
    bash_loop(silent)
    ignored_at_start(silent)
    print("ok")


if __name__ == "__main__":
    main()
