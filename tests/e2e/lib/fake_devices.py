#!/usr/bin/env python3
"""Fake devices on port 18080 for the end-to-end tests, page tests and benchmarks.

One process serves a whole world: every address it is told about answers as
one *kind*, and optionally every other address of the namespace answers as
one more kind (`others`). A kind is always named by the same string, whether
it is given to one address or to the rest.

From Python (tests/e2e/lib is on sys.path):

    from fake_devices import FakeDevices, record, possible_record
    fakes = FakeDevices(device_ns, {
        "10.99.0.20": "ready",
        "10.99.0.21": "setup",                                   # -> status needs_setup
        "10.99.0.22": "policy",                                  # -> needs_console_repair
        "10.99.0.23": "web",                                     # another web server
        "10.99.0.24": {"kind": "ready", "status": "updating"},   # a status word of its own
        "10.99.0.25": {"kind": "ready", "name": "\\x1b[31mred\\x07\\u009b\\u202e\\r"},
    }, log="/tmp/connections.log")
    ...
    fakes.connections()      # [(unix seconds, local address)] of every accepted connection (needs log)
    counts = fakes.stop()    # {"10.99.0.20": finds asked, ..., "most at once": n}
    record("10.99.0.24", status="updating")    # the record the finder should report
    possible_record("10.99.0.22")              # what it reports for a policy device

From a shell or another language, the same world as arguments:

    ip netns exec NS python3 tests/e2e/lib/fake_devices.py [--log FILE] [--delay S]
        [--others KIND] ADDRESS=KIND ADDRESS='{"kind":"ready","name":"Pylo 20"}' ...

It prints "ready" once it listens; on SIGTERM it prints one JSON line of
counts (find requests per address, and under "most at once" the most finds
of one address that were live at the same time) and exits.

A device is a kind name or an object: "kind"; optional "delay" (seconds
before an honest kind answers; default --delay); optional "utf8" (true:
non-ASCII goes into the find body as raw UTF-8 rather than \\u escapes, and
U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF, so a name can carry
invalid UTF-8); and any other key replaces that field of the device entry in
the find body (name, status, hostname, id, addresses, http_port, https_port,
preferred_scheme; a null status leaves the key out). Names and statuses may
hold any character: JSON escaping carries control characters and NUL, and
the command-line form is pure ASCII. ns=None runs the devices in this
namespace, for 127.0.0.N addresses.

Honest kinds (they honour "delay", and their probes are watched for "most at once"):
  ready     a device that is set up: find 200 (its entry lists a decoy
            address before its own), bootstrap 200 configured true; a
            "status" field of its own is reported as sent
  setup     a device that still needs set-up: bootstrap configured false,
            so the finder reports status needs_setup
  policy    find refused (403 text/plain), bootstrap 503 with the policy
            sentence: the finder reports its own needs_console_repair record
  web       some other web server: 200 text/html to everything
Misbehaving kinds, each ended within 40 s:
  reset         the connection is reset as soon as the request has arrived
  mute          the request is read and never answered (30 s)
  drip_headers  header lines dripped every 5 ms for about 10 s
  drip_status   the status line dripped one byte a second
  hostile       the entry of HOSTILE picked by the address's last octet
  and every other entry of HOSTILE by its own name (slow_drip,
  endless_headers, huge_chunked, deep_json, other_address, ...).

Listening: without `others`, one listener per named address, so any other
assigned address refuses connections in the kernel; with `others`, one
listener on 0.0.0.0 that tells addresses apart by the connection's local
address. An address that is not assigned in the namespace at all is silent:
the finder's connect times out after 900 ms, as with no host behind it.
"""

import asyncio
import atexit
import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import time

PORT = 18080
SENTENCE = "Management access policy is unavailable; review it from the host console"
BEHAVIOUR_LIMIT = 40.0  # every misbehaving answer ends by then, whatever the peer does
HEAD_LIMIT = 10.0


def device_id(address):
    return ("%08x" % struct.unpack("!I", socket.inet_aton(address))[0]) * 4


def entry(address, **fields):
    """The device entry that a fake device at `address` lists for itself."""
    out = {"id": device_id(address), "name": "Pylo " + address, "hostname": "pylo-" + address.replace(".", "-"),
           # A decoy first: the finder must keep only the probed address.
           "addresses": ["192.0.2.1", address], "http_port": 80, "https_port": 443, "preferred_scheme": "https"}
    out.update(fields)
    if out.get("status", "") is None:
        del out["status"]
    return out


def record(address, **fields):
    """The record the finder reports for a ready or setup device at `address` with these entry fields."""
    out = entry(address, **fields)
    out["addresses"] = [address]
    if not out.get("status", "x"):
        del out["status"]
    return out


def possible_record(address):
    """The record the finder builds itself for a device whose access policy is unavailable."""
    return {"id": address, "name": "Possible Tarvik Pylo", "hostname": "", "addresses": [address],
            "http_port": 18080, "https_port": 18443, "preferred_scheme": "http", "status": "needs_console_repair"}


CONTROL_KEYS = ("kind", "delay", "utf8")


def parse_device(text):
    """A device from the command line: a kind name or a JSON object."""
    described = json.loads(text) if text.startswith("{") else {"kind": text}
    if not isinstance(described, dict) or not isinstance(described.get("kind"), str):
        raise ValueError(f"a device needs a kind: {text!r}")
    if described["kind"] not in KINDS:
        raise ValueError(f"unknown kind {described['kind']!r}; kinds: {', '.join(sorted(KINDS))}")
    return described


def device_arg(described):
    """The command-line form of a device (kind name or dict); ASCII only, so any name survives argv."""
    if isinstance(described, str):
        return described
    return json.dumps(described, separators=(",", ":"))


def argv(devices, others=None, delay=None, log=None):
    """Command-line arguments of the fake-device script for a world (see the module's docstring)."""
    out = []
    if log:
        out += ["--log", log]
    if delay:
        out += ["--delay", str(delay)]
    if others is not None:
        out += ["--others", device_arg(others)]
    return out + [f"{address}={device_arg(described)}" for address, described in devices.items()]


class FakeDevices:
    """The fake-device script running a world inside namespace `ns` (or here, for loopback addresses)."""

    SCRIPT = os.path.abspath(__file__)

    def __init__(self, ns, devices, others=None, delay=None, log=None, start_timeout=15.0):
        self.log = log
        if log:
            open(log, "a").close()
        command = [sys.executable, self.SCRIPT, *argv(devices, others, delay, log)]
        if ns:
            command = ["ip", "netns", "exec", ns, *command]
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.pid = self.proc.pid
        atexit.register(self.kill)
        ready, _, _ = select.select([self.proc.stdout], [], [], start_timeout)
        line = self.proc.stdout.readline().strip() if ready else ""
        if line != "ready":
            self.kill()
            raise RuntimeError("the fake devices did not start")

    def connections(self):
        """(unix seconds, local address) of every connection accepted so far."""
        with open(self.log) as f:
            return [(float(t), a) for t, a in (line.split() for line in f if line.strip())]

    def stop(self, timeout=10.0):
        """Ends the devices and returns their counts (empty when they had already ended)."""
        if self.proc.poll() is not None:
            return {}
        self.proc.terminate()
        try:
            out = self.proc.communicate(timeout=timeout)[0].strip().splitlines()
        except subprocess.TimeoutExpired:
            self.kill()
            return {}
        return json.loads(out[-1]) if out else {}

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ---------------------------------------------------------------------------
# The server side.

class Device:
    """One address's kind and entry fields, as the server uses them."""

    def __init__(self, address, described, default_delay):
        self.address = address
        self.kind = described["kind"]
        self.delay = float(described.get("delay", default_delay))
        self.utf8 = bool(described.get("utf8", False))
        self.fields = {k: v for k, v in described.items() if k not in CONTROL_KEYS}

    def find_body(self, product="tarvik-pylo-finder", **fields):
        return json.dumps({
            "schema": 1, "product": product, "discovery": {"method": "mdns", "status": "complete"},
            "devices": [entry(self.address, **{**self.fields, **fields})],
        }, ensure_ascii=not self.utf8).encode("utf-8", "surrogateescape")


def answer(status, body=b"", ctype="application/json", extra=""):
    reason = {200: "OK", 301: "Moved Permanently", 302: "Found", 403: "Forbidden", 404: "Not Found",
              503: "Service Unavailable"}.get(status, "X")
    head = f"HTTP/1.1 {status} {reason}\r\nContent-Type: {ctype}\r\nContent-Length: {len(body)}\r\n{extra}" \
           f"Connection: close\r\n\r\n"
    return head.encode() + body


def honest_answer(path, d):
    find = "find" in path
    if d.kind == "policy":
        if find:
            return answer(403, b"refused", ctype="text/plain")
        return answer(503, json.dumps({"error": SENTENCE}).encode(), ctype="application/json; charset=utf-8")
    if d.kind == "web":
        return answer(200, b"<!doctype html><title>router</title>", ctype="text/html")
    if find:
        return answer(200, d.find_body())
    return answer(200, json.dumps({"product": "tarvik-pylo", "configured": d.kind == "ready"}).encode())


HONEST = ("ready", "setup", "policy", "web")


async def forever(writer, chunk, pause=0.0, limit=64 << 20):
    sent = 0
    while sent < limit:
        writer.write(chunk)
        await writer.drain()
        sent += len(chunk)
        if pause:
            await asyncio.sleep(pause)


async def drip(writer, data, pause):
    for i in range(len(data)):
        writer.write(data[i:i + 1])
        await writer.drain()
        await asyncio.sleep(pause)


def abort(writer):
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.transport.abort()


# Each takes (writer, path, device) and misbehaves; none may yield a device.
async def reset(w, path, d):
    abort(w)


async def drip_headers(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")
    await forever(w, b"X-Filler: " + b"f" * 100 + b"\r\n", pause=0.005, limit=2000 * 112)


async def drip_status(w, path, d):
    await drip(w, b"HTTP/1.1 200 OK\r\n", 1.0)


async def slow_drip(w, path, d):
    await drip(w, answer(200, d.find_body()), 0.3)


async def endless_headers(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")
    await forever(w, b"X-Fill: " + b"a" * 1000 + b"\r\n")


async def many_headers(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + b"A: b\r\n" * 3000 + b"\r\n" + d.find_body())


async def huge_declared(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000000000000\r\n\r\n")
    await forever(w, b" " * 65536)


async def huge_undeclared(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
    await forever(w, b" " * 65536)


async def huge_chunked(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    await forever(w, b"10000\r\n" + b" " * 0x10000 + b"\r\n")


async def endless_chunk_extension(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1;")
    await forever(w, b"x" * 4096)


async def endless_trailer(w, path, d):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            b"2\r\n{}\r\n0\r\n")
    await forever(w, b"T: " + b"v" * 1000 + b"\r\n")


async def garbage(w, path, d):
    w.write(os.urandom(8192))


async def redirect_with_device(w, path, d):
    w.write(answer(301, d.find_body(), extra=f"Location: http://{d.address}:{PORT}/api/find?local=1\r\n"))


async def redirect_elsewhere(w, path, d):
    w.write(answer(302, b"", extra="Location: http://10.0.0.1:18080/api/find?local=1\r\n"))


async def mute(w, path, d):
    await asyncio.sleep(30)


async def deep_json(w, path, d):
    w.write(answer(200, b"[" * 130000))


async def short_body(w, path, d):
    body = d.find_body()
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body) + 50}\r\n\r\n".encode()
            + body)
    await asyncio.sleep(30)


async def forbidden_then_slow(w, path, d):
    if "find" in path:
        w.write(answer(403, b"no"))
    else:
        await drip(w, answer(503, json.dumps({"error": SENTENCE}).encode()), 0.1)


async def forbidden_then_padded(w, path, d):
    if "find" in path:
        w.write(answer(403, b"no"))
    else:
        body = json.dumps({"error": SENTENCE}).encode()
        w.write(answer(503, body + b" " * (1025 - len(body))))


async def not_json(w, path, d):
    w.write(answer(200, d.find_body(), ctype="text/html"))


async def other_product(w, path, d):
    w.write(answer(200, d.find_body(product="tarvik-pylo")))


async def other_address(w, path, d):
    w.write(answer(200, d.find_body(addresses=["10.0.0.1"])))


async def continue_flood(w, path, d):
    await forever(w, b"HTTP/1.1 100 Continue\r\n\r\n" * 64)


async def nul_header(w, path, d):
    body = d.find_body()
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: a\0b\r\nContent-Length: {len(body)}\r\n\r\n"
            .encode() + body)


async def no_status_line(w, path, d):
    w.write(d.find_body())


async def two_lengths(w, path, d):
    body = d.find_body()
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"Content-Length: {len(body) + 1}\r\n\r\n".encode() + body)


async def length_and_chunked(w, path, d):
    body = d.find_body()
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"Transfer-Encoding: chunked\r\n\r\n{len(body):x}\r\n".encode() + body + b"\r\n0\r\n\r\n")


async def bad_utf8_keys(w, path, d):
    w.write(answer(200, b'{"schema":1,"product":"tarvik-pylo-finder\xff","devices":[' + b'{"id":"\\ud800"},' * 2000
                   + b'{}],"discovery":{"method":"mdns","status":"complete"}}'))


# The `hostile` kind takes HOSTILE[last octet % len]: the order is part of the worlds that use it.
HOSTILE = [slow_drip, endless_headers, many_headers, huge_declared, huge_undeclared, huge_chunked,
           endless_chunk_extension, endless_trailer, garbage, reset, redirect_with_device, redirect_elsewhere,
           mute, deep_json, short_body, forbidden_then_slow, forbidden_then_padded, not_json, other_product,
           other_address, continue_flood, nul_header, no_status_line, two_lengths, length_and_chunked,
           bad_utf8_keys]
MISBEHAVING = {f.__name__: f for f in HOSTILE + [drip_headers, drip_status]}
KINDS = set(HONEST) | set(MISBEHAVING) | {"hostile"}


def peer_closed(sock):
    """True when the peer's end of the connection has reached the kernel."""
    try:
        with socket.fromfd(sock.fileno(), socket.AF_INET, socket.SOCK_STREAM) as dup:
            return dup.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


async def read_head(reader):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 16384:
        chunk = await reader.read(4096)
        if not chunk:
            return None
        data += chunk
    line = data.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
    return line[1] if len(line) == 3 else None


class World:
    def __init__(self, devices, others, delay, log):
        self.devices = {a: Device(a, described, delay) for a, described in devices.items()}
        self.others = others
        self.delay = delay
        self.log = log
        self.counts = {}
        self.live = {}

    def device(self, address):
        d = self.devices.get(address)
        if d is None and self.others is not None:
            d = self.devices[address] = Device(address, self.others, self.delay)
        return d

    async def honest(self, reader, writer, path, d):
        # A find is live from its arrival to our answer or the finder's close:
        # two live at once on one address means two probes of it.
        key = (d.address, "find" in path)
        mine = writer.get_extra_info("socket")
        others = self.live.setdefault(key, set())
        # A connection the finder already closed is not live, even when this
        # loop has not read its end yet (a busy machine reorders them).
        others -= {s for s in others if peer_closed(s)}
        others.add(mine)
        self.counts["most at once"] = max(self.counts.get("most at once", 0), len(others))
        try:
            if d.delay:
                gone = asyncio.ensure_future(reader.read(1))
                done, _ = await asyncio.wait([gone], timeout=d.delay)
                if gone in done:
                    return  # the finder gave up on this probe
                gone.cancel()
            writer.write(honest_answer(path, d))
            await writer.drain()
        finally:
            others.discard(mine)

    async def serve(self, reader, writer):
        address = writer.get_extra_info("sockname")[0]
        if self.log:
            self.log.write(f"{time.time():.3f} {address}\n")
            self.log.flush()
        try:
            d = self.device(address)
            path = await asyncio.wait_for(read_head(reader), HEAD_LIMIT)
            if path is None or d is None:
                return
            if "find" in path:
                self.counts[address] = self.counts.get(address, 0) + 1
            if d.kind in HONEST:
                await self.honest(reader, writer, path, d)
                return
            if d.kind == "hostile":
                behaviour = HOSTILE[int(address.rsplit(".", 1)[1]) % len(HOSTILE)]
            else:
                behaviour = MISBEHAVING[d.kind]
            await asyncio.wait_for(behaviour(writer, path, d), BEHAVIOUR_LIMIT)
            await writer.drain()
        except (asyncio.TimeoutError, ConnectionError, OSError):
            pass
        finally:
            writer.close()


def parse_args(args):
    devices, others, delay, log = {}, None, 0.0, None
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in ("--log", "--delay", "--others"):
            if i + 1 >= len(args):
                raise ValueError(f"{arg} needs a value")
            value = args[i + 1]
            i += 2
            if arg == "--log":
                log = value
            elif arg == "--delay":
                delay = float(value)
            else:
                others = parse_device(value)
            continue
        address, sep, described = arg.partition("=")
        if not sep:
            raise ValueError(f"not ADDRESS=KIND: {arg!r}")
        socket.inet_aton(address)
        devices[address] = parse_device(described)
        i += 1
    if not devices and others is None:
        raise ValueError("no devices named")
    return devices, others, delay, log


async def main(args):
    try:
        devices, others, delay, log = parse_args(args)
    except (ValueError, OSError) as e:
        print(f"fake_devices: {e}", file=sys.stderr)
        sys.exit(2)
    world = World(devices, others, delay, open(log, "a") if log else None)
    hosts = "0.0.0.0" if others is not None else list(devices)
    await asyncio.start_server(world.serve, hosts, PORT, backlog=1024, reuse_address=True)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    print(json.dumps(world.counts), flush=True)
    os._exit(0)  # connections still open are simply dropped


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1:]))
