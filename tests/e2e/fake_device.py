#!/usr/bin/env python3
"""Fake devices on port 18080, one listener per address, each of one kind.

Usage: fake_device.py LOG ADDRESS=KIND[:NAME] ...

Kinds:
  ready        a device that is set up
  setup        a device that still needs set-up (bootstrap says configured false)
  policy       find refused (403), bootstrap 503 with the policy sentence
  web          some other web server (200 text/html)
  headers      endless response headers
  drip         a status line dripped one byte a second

Every accepted connection is logged to LOG as "<unix seconds> <address>".
Runs until killed; every connection is bounded in time.
"""
import json, socket, sys, threading, time

POLICY = "Management access policy is unavailable; review it from the host console"


def device_id(address):
    return ("%08x" % int.from_bytes(socket.inet_aton(address), "big")) * 4


def find_body(address, name):
    return json.dumps({
        "schema": 1, "product": "tarvik-pylo-finder",
        "discovery": {"method": "mdns", "status": "complete"},
        "devices": [{"id": device_id(address), "name": name, "hostname": "pylo-" + address.replace(".", "-"),
                     "addresses": ["192.0.2.1", address], "http_port": 80, "https_port": 443,
                     "preferred_scheme": "https"}],
    })


def answer(status, body, ctype="application/json"):
    data = body.encode()
    return (f"HTTP/1.1 {status}\r\nContent-Type: {ctype}\r\nContent-Length: {len(data)}\r\n"
            "Connection: close\r\n\r\n").encode() + data


def respond(kind, address, name, target):
    find = target.startswith("/api/find")
    if kind in ("ready", "setup"):
        if find:
            return answer("200 OK", find_body(address, name))
        return answer("200 OK", json.dumps({"product": "tarvik-pylo", "configured": kind == "ready"}))
    if kind == "policy":
        if find:
            return answer("403 Forbidden", "refused", "text/plain")
        return answer("503 Service Unavailable", json.dumps({"error": POLICY}))
    return answer("200 OK", "<!doctype html><title>router</title>", "text/html")


def serve(conn, address, kind, name):
    conn.settimeout(10)
    try:
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            head += chunk
        target = head.split(b" ", 2)[1].decode() if head.count(b" ") >= 2 else "/"
        if kind == "headers":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")
            for _ in range(2000):
                conn.sendall(b"X-Filler: " + b"f" * 100 + b"\r\n")
                time.sleep(0.005)
            return
        if kind == "drip":
            for ch in b"HTTP/1.1 200 OK\r\n":
                conn.sendall(bytes([ch]))
                time.sleep(1)
            return
        conn.sendall(respond(kind, address, name, target))
    except OSError:
        pass
    finally:
        conn.close()


def listen(log, lock, address, kind, name):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 18080))
    s.listen(128)
    while True:
        conn, _ = s.accept()
        with lock:
            log.write(f"{time.time():.3f} {address}\n")
            log.flush()
        threading.Thread(target=serve, args=(conn, address, kind, name), daemon=True).start()


def main():
    log = open(sys.argv[1], "a")
    lock = threading.Lock()
    threads = []
    for arg in sys.argv[2:]:
        address, rest = arg.split("=", 1)
        kind, _, name = rest.partition(":")
        t = threading.Thread(target=listen, args=(log, lock, address, kind, name or "Pylo " + address), daemon=True)
        t.start()
        threads.append(t)
    print("ready", flush=True)
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
