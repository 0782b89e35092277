"""Shared pieces of the Python end-to-end tests.

Every test runs the real finder (LF_BINARY) inside network namespaces that it
makes itself, so nothing it does can reach the machine's own networks: the
test process enters the finder's namespace first and talks to 127.0.0.1
there. Namespaces carry a random suffix and are deleted on every way out.
Without root or namespaces the test reports itself skipped (exit 77).
"""

import atexit
import ctypes
import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import time

SKIP = 77
CLONE_NEWNET = 0x40000000
ADDRESS_RE = re.compile(r"^http://127\.0\.0\.1:(\d{1,5})(/lan-finder/[0-9a-f]{48}/)$")


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def binary():
    path = os.environ.get("LF_BINARY")
    if not path or not os.access(path, os.X_OK):
        skip("LF_BINARY does not name the lan-finder binary")
    return path


def sanitized(path):
    """True for a build under ASan or TSan, whose memory figures mean nothing."""
    with open(path, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def sh(*argv, check_rc=True, stdin=None):
    """Runs argv; a failure ends the test with the command and its own error."""
    done = subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if check_rc and done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip() or f"exit status {done.returncode}"
        fail(f"{' '.join(argv)}: {said}")
    return done


class Namespaces:
    """Namespaces and veth pairs with one random suffix, deleted at exit.

    Processes started with spawn() are ended first: one still running inside a
    namespace would keep its network alive."""

    def __init__(self):
        if os.geteuid() != 0:
            skip("making network namespaces needs root")
        if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
            skip("the ip tool is missing")
        self.suffix = os.urandom(4).hex()
        self.made = []
        self.procs = []
        atexit.register(self.cleanup)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda *_: sys.exit(1))

    def add(self, tag):
        name = f"lf-{tag}{self.suffix}"
        made = subprocess.run(["ip", "netns", "add", name], capture_output=True)
        if made.returncode != 0:
            skip("network namespaces can't be made here: " + made.stderr.decode(errors="replace").strip())
        self.made.append(name)
        sh("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def veth(self, tag, ns_a, addr_a, ns_b, addrs_b):
        """A veth pair: one end in ns_a with addr_a, the other in ns_b with addrs_b."""
        a, b = f"lf-{tag}a{self.suffix}"[:15], f"lf-{tag}b{self.suffix}"[:15]
        sh("ip", "link", "add", a, "type", "veth", "peer", "name", b)
        sh("ip", "link", "set", a, "netns", ns_a)
        sh("ip", "link", "set", b, "netns", ns_b)
        sh("ip", "-n", ns_a, "addr", "add", addr_a, "dev", a)
        batch = "".join(f"addr add {x} dev {b}\n" for x in addrs_b)
        sh("ip", "-n", ns_b, "-batch", "-", stdin=batch.encode())
        sh("ip", "-n", ns_a, "link", "set", a, "up")
        sh("ip", "-n", ns_b, "link", "set", b, "up")
        return a, b

    def default_route(self, ns, via):
        sh("ip", "-n", ns, "route", "add", "default", "via", via)

    def spawn(self, ns, argv, **popen_args):
        """argv running inside `ns` (ip execs it: the pid is argv's own), killed at clean-up."""
        p = subprocess.Popen(in_ns(ns, argv), **popen_args)
        self.procs.append(p)
        return p

    def enter(self, name):
        """Moves this process (and everything it starts later) into `name`."""
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/run/netns/{name}", os.O_RDONLY)
        try:
            if libc.setns(fd, CLONE_NEWNET) != 0:
                skip("setns failed: " + os.strerror(ctypes.get_errno()))
        finally:
            os.close(fd)

    def cleanup(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.procs = []
        for name in reversed(self.made):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        self.made = []


def in_ns(ns, argv):
    return ["ip", "netns", "exec", ns] + list(argv)


class Finder:
    """The real binary (LF_BINARY unless `path` is given) with --no-browser; the address is read from its output."""

    def __init__(self, ns=None, args=(), nofile=None, env=None, path=None):
        argv = [path or binary(), "--no-browser", *args]
        if ns:
            argv = in_ns(ns, argv)  # ip execs the binary: the pid stays the finder's

        def limits():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limits, env=full_env)
        atexit.register(self.kill)
        first = self.proc.stdout.readline().decode()
        second = self.proc.stdout.readline().decode().rstrip("\n")
        m = ADDRESS_RE.match(second)
        if first != "Keep this window open while Finder scans.\n" or not m:
            self.kill()
            fail(f"unexpected start-up output: {first!r} {second!r} {self.proc.stderr.read()!r}")
        self.address = second
        self.port = int(m.group(1))
        self.prefix = m.group(2)
        self.host = f"127.0.0.1:{self.port}"
        self.origin = "http://" + self.host
        self.pid = self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def proc_status(self, key):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return None

    def rss_kb(self):
        return self.proc_status("VmRSS")

    def peak_rss_kb(self):
        return self.proc_status("VmHWM")

    def threads(self):
        return self.proc_status("Threads")

    def fds(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def stop(self):
        """Ctrl+C: the finder must end at once with status 0 and nothing more to say."""
        self.proc.send_signal(signal.SIGINT)
        try:
            rc = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
            fail("the finder did not end on interrupt")
        err = self.proc.stderr.read().decode(errors="replace")
        check(rc == 0, f"the finder ended with status {rc}: {err}")
        check(err == "", f"the finder wrote to standard error: {err}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def screen(text):
    """What a terminal shows after `text`: (rows, cursor row, cursor column).

    Enough of a terminal for the finder's own output and the line
    discipline's echo: carriage return, line feed, backspace, erase to the end
    of the line (ESC [ K), and every other character one column wide; no
    wrapping (make the terminal wide; tests of widths use pyte)."""
    rows, row, col = [[]], 0, 0
    text = text.replace("\x1b[K", "\x00")
    for ch in text:
        if ch == "\x00":
            del rows[row][col:]
        elif ch == "\r":
            col = 0
        elif ch == "\n":
            row += 1
            if row == len(rows):
                rows.append([])
        elif ch == "\b":
            col = max(0, col - 1)
        else:
            cells = rows[row]
            cells.extend(" " * (col + 1 - len(cells)))
            cells[col] = ch
            col += 1
    return ["".join(r) for r in rows], row, col


def read_pty(master, proc, timeout=60.0, until=None):
    """The terminal's output, read until the finder ends (or the bytes `until` appear in it)."""
    data = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if until is not None and until in data:
            break
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the last of the terminal's users has gone
            break
        if not chunk:
            break
        data += chunk
    return data


def connect(port, timeout=10.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def exchange(port, data, timeout=15.0, half_close=True):
    """Sends raw bytes, then reads until the finder closes. Returns (bytes, seconds)."""
    s = connect(port, timeout)
    start = time.monotonic()
    try:
        s.sendall(data)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks), time.monotonic() - start
    finally:
        s.close()


def responses(wire, head_requests=()):
    """Splits the bytes of a connection into (status, headers, body) responses.

    Bodies are framed by Content-Length, chunked coding or the end of input;
    indexes in head_requests answer HEAD and carry no body."""
    out = []
    rest = wire
    while rest:
        end = rest.find(b"\r\n\r\n")
        check(end >= 0, f"a response head does not end: {rest[:200]!r}")
        lines = rest[:end].decode("latin-1").split("\r\n")
        rest = rest[end + 4:]
        m = re.match(r"^HTTP/1\.[01] (\d{3})", lines[0])
        check(m is not None, f"not a status line: {lines[0]!r}")
        headers = {}
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            check(sep == ":", f"not a header line: {line!r}")
            headers.setdefault(name.strip().lower(), value.strip())
        body = b""
        if len(out) in head_requests:
            pass
        elif "content-length" in headers:
            n = int(headers["content-length"])
            body, rest = rest[:n], rest[n:]
        elif headers.get("transfer-encoding", "").lower() == "chunked":
            while True:
                line_end = rest.find(b"\r\n")
                size = int(rest[:line_end].split(b";")[0], 16)
                body += rest[line_end + 2:line_end + 2 + size]
                rest = rest[line_end + 2 + size + 2:]
                if size == 0:
                    break
        elif int(m.group(1)) not in (204, 304) and not (100 <= int(m.group(1)) < 200):
            body, rest = rest, b""
        out.append((int(m.group(1)), headers, body))
    return out


SECURITY_HEADERS = {
    "cache-control": "no-store",
    "content-security-policy": "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                               "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                               "frame-ancestors 'none'",
    "referrer-policy": "no-referrer",
    "x-content-type-options": "nosniff",
    "x-frame-options": "DENY",
}


def site_file(name):
    """A site file's bytes as the finder serves them: finder.js as the build joined it with its texts."""
    root = os.environ.get("LF_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "..")
    if name == "finder.js":
        build = os.environ.get("LF_BUILD_DIR") or os.path.dirname(os.path.abspath(binary()))
        path = os.path.join(build, "site", name)
    else:
        path = os.path.join(root, "site", name)
    with open(path, "rb") as f:
        return f.read()


class Stream:
    """One scan request on a connection of its own; events are read one at a time."""

    def __init__(self, finder, path="api/find", timeout=120.0):
        self.sock = connect(finder.port, timeout)
        self.sock.sendall(f"GET {finder.prefix}{path} HTTP/1.1\r\nHost: {finder.host}\r\n"
                          f"Sec-Fetch-Site: same-origin\r\nConnection: close\r\n\r\n".encode())
        self.buf = b""
        head = self._until(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split(" ")[1])
        self.headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        self.chunked = self.headers.get("transfer-encoding") == "chunked"
        self.body = b""
        self.ended = False

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buf += chunk

    def _until(self, mark):
        while mark not in self.buf:
            self._fill()
        i = self.buf.index(mark) + len(mark)
        out, self.buf = self.buf[:i - len(mark)], self.buf[i:]
        return out

    def _take(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def next_event(self):
        """The next JSON line as a dict, or None at the end of the stream."""
        import json
        while b"\n" not in self.body:
            if self.ended:
                return None
            if not self.chunked:
                try:
                    self._fill()
                except EOFError:
                    self.ended = True
                    continue
                self.body += self.buf
                self.buf = b""
                continue
            size = int(self._until(b"\r\n").split(b";")[0], 16)
            if size == 0:
                self._until(b"\r\n")
                self.ended = True
                continue
            self.body += self._take(size)
            self._take(2)
        line, self.body = self.body.split(b"\n", 1)
        return json.loads(line)

    def events(self):
        out = []
        while (event := self.next_event()) is not None:
            out.append(event)
        return out

    def close(self):
        self.sock.close()
