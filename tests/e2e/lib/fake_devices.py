#!/usr/bin/env python3
"""Fake devices on port 18080 of every address of the namespace it runs in.

    fake_devices.py hostile            every address its own hostile behaviour,
                                       except .254: one honest device
    fake_devices.py good OCTETS DELAY  valid devices at the listed last octets
                                       (comma-separated, each with its kind: f a
                                       device, s one that needs set-up, p one
                                       whose access policy is unavailable),
                                       answering after DELAY seconds; other
                                       addresses refuse at once

It listens on 0.0.0.0 and tells addresses apart by the connection's local
address. Every connection ends within 40 s whatever the peer does. On SIGTERM
it prints one JSON line of counts: find requests per address, and under
"most at once" the most finds of one address that were live at the same time.
"""

import asyncio
import json
import os
import signal
import socket
import struct
import sys

PORT = 18080
SENTENCE = "Management access policy is unavailable; review it from the host console"
counts = {}
live = {}


def device_id(address):
    return ("%08x" % struct.unpack("!I", socket.inet_aton(address))[0]) * 4


def find_body(address, listed=None, product="tarvik-pylo-finder"):
    return json.dumps({
        "schema": 1, "product": product, "discovery": {"method": "mdns", "status": "complete"},
        "devices": [{"id": device_id(address), "name": f"Pylo {address}", "hostname": "pylo",
                     "addresses": [listed or address], "http_port": 80, "https_port": 443,
                     "preferred_scheme": "https"}],
    }).encode()


def answer(status, body=b"", ctype="application/json", extra=""):
    reason = {200: "OK", 301: "Moved Permanently", 302: "Found", 403: "Forbidden", 404: "Not Found",
              503: "Service Unavailable"}.get(status, "X")
    head = f"HTTP/1.1 {status} {reason}\r\nContent-Type: {ctype}\r\nContent-Length: {len(body)}\r\n{extra}" \
           f"Connection: close\r\n\r\n"
    return head.encode() + body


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


def reset(writer):
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.transport.abort()


# Each takes (writer, path, address) and misbehaves; none may yield a device.
async def slow_drip(w, path, a):
    await drip(w, answer(200, find_body(a)), 0.3)


async def endless_headers(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")
    await forever(w, b"X-Fill: " + b"a" * 1000 + b"\r\n")


async def many_headers(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + b"A: b\r\n" * 3000 + b"\r\n" + find_body(a))


async def huge_declared(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000000000000\r\n\r\n")
    await forever(w, b" " * 65536)


async def huge_undeclared(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
    await forever(w, b" " * 65536)


async def huge_chunked(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    await forever(w, b"10000\r\n" + b" " * 0x10000 + b"\r\n")


async def endless_chunk_extension(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1;")
    await forever(w, b"x" * 4096)


async def endless_trailer(w, path, a):
    w.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            b"2\r\n{}\r\n0\r\n")
    await forever(w, b"T: " + b"v" * 1000 + b"\r\n")


async def garbage(w, path, a):
    w.write(os.urandom(8192))


async def resets(w, path, a):
    reset(w)


async def redirect_with_device(w, path, a):
    w.write(answer(301, find_body(a), extra=f"Location: http://{a}:{PORT}/api/find?local=1\r\n"))


async def redirect_elsewhere(w, path, a):
    w.write(answer(302, b"", extra="Location: http://10.0.0.1:18080/api/find?local=1\r\n"))


async def silent(w, path, a):
    await asyncio.sleep(30)


async def deep_json(w, path, a):
    w.write(answer(200, b"[" * 130000))


async def short_body(w, path, a):
    body = find_body(a)
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body) + 50}\r\n\r\n".encode()
            + body)
    await asyncio.sleep(30)


async def forbidden_then_slow(w, path, a):
    if "find" in path:
        w.write(answer(403, b"no"))
    else:
        await drip(w, answer(503, json.dumps({"error": SENTENCE}).encode()), 0.1)


async def forbidden_then_padded(w, path, a):
    if "find" in path:
        w.write(answer(403, b"no"))
    else:
        body = json.dumps({"error": SENTENCE}).encode()
        w.write(answer(503, body + b" " * (1025 - len(body))))


async def not_json(w, path, a):
    w.write(answer(200, find_body(a), ctype="text/html"))


async def other_product(w, path, a):
    w.write(answer(200, find_body(a, product="tarvik-pylo")))


async def other_address(w, path, a):
    w.write(answer(200, find_body(a, listed="10.0.0.1")))


async def continue_flood(w, path, a):
    await forever(w, b"HTTP/1.1 100 Continue\r\n\r\n" * 64)


async def nul_header(w, path, a):
    body = find_body(a)
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: a\0b\r\nContent-Length: {len(body)}\r\n\r\n"
            .encode() + body)


async def no_status_line(w, path, a):
    w.write(find_body(a))


async def two_lengths(w, path, a):
    body = find_body(a)
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"Content-Length: {len(body) + 1}\r\n\r\n".encode() + body)


async def length_and_chunked(w, path, a):
    body = find_body(a)
    w.write(f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"Transfer-Encoding: chunked\r\n\r\n{len(body):x}\r\n".encode() + body + b"\r\n0\r\n\r\n")


async def bad_utf8_keys(w, path, a):
    w.write(answer(200, b'{"schema":1,"product":"tarvik-pylo-finder\xff","devices":[' + b'{"id":"\\ud800"},' * 2000
                   + b'{}],"discovery":{"method":"mdns","status":"complete"}}'))


def honest(path, kind, address):
    """f: a device; s: a device that needs set-up; p: a device whose access
    policy is unavailable (refused find, then the policy error), whose record
    the probe builds itself."""
    if kind == "p":
        if "find" in path:
            return answer(403, b"")
        return answer(503, json.dumps({"error": SENTENCE}).encode(), ctype="application/json; charset=utf-8")
    if "find" in path:
        return answer(200, find_body(address))
    if kind == "s":
        return answer(200, json.dumps({"product": "tarvik-pylo", "configured": False}).encode())
    return answer(404)


HOSTILE = [slow_drip, endless_headers, many_headers, huge_declared, huge_undeclared, huge_chunked,
           endless_chunk_extension, endless_trailer, garbage, resets, redirect_with_device, redirect_elsewhere,
           silent, deep_json, short_body, forbidden_then_slow, forbidden_then_padded, not_json, other_product,
           other_address, continue_flood, nul_header, no_status_line, two_lengths, length_and_chunked,
           bad_utf8_keys]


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


def handler(mode, good, delay):
    async def serve(reader, writer):
        address = writer.get_extra_info("sockname")[0]
        octet = int(address.rsplit(".", 1)[1])
        try:
            path = await asyncio.wait_for(read_head(reader), 10)
            if path is None:
                return
            if "find" in path:
                counts[address] = counts.get(address, 0) + 1
            if mode == "hostile" and octet != 254:
                await asyncio.wait_for(HOSTILE[octet % len(HOSTILE)](writer, path, address), 40)
            elif mode == "hostile" or octet in good:
                # A find is live from its arrival to our answer or the finder's
                # close: two live at once on one address means two probes of it.
                key = (address, "find" in path)
                mine = writer.get_extra_info("socket")
                others = live.setdefault(key, set())
                # A connection the finder already closed is not live, even when
                # this loop has not read its end yet (a busy machine reorders them).
                others -= {s for s in others if peer_closed(s)}
                others.add(mine)
                counts["most at once"] = max(counts.get("most at once", 0), len(others))
                try:
                    gone = asyncio.ensure_future(reader.read(1))
                    done, _ = await asyncio.wait([gone], timeout=delay) if delay else (set(), None)
                    if gone in done:
                        return  # the finder gave up on this probe
                    gone.cancel()
                    writer.write(honest(path, good.get(octet, "p"), address))
                finally:
                    others.discard(mine)
            else:
                reset(writer)
                return
            await writer.drain()
        except (asyncio.TimeoutError, ConnectionError, OSError):
            pass
        finally:
            writer.close()

    return serve


async def main():
    mode = sys.argv[1]
    good = {int(x[:-1]): x[-1] for x in sys.argv[2].split(",")} if mode == "good" else {}
    delay = float(sys.argv[3]) if mode == "good" else 0.0
    server = await asyncio.start_server(handler(mode, good, delay), "0.0.0.0", PORT, backlog=1024,
                                        reuse_address=True)
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    print(json.dumps(counts), flush=True)
    os._exit(0)  # connections still open are simply dropped


if __name__ == "__main__":
    asyncio.run(main())
