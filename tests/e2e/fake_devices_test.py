#!/usr/bin/env python3
"""The fake devices answer as their kinds say, on loopback addresses only.

The other end-to-end tests check the finder against these devices; this one
checks the devices themselves where no finder test would notice a fault:
names and statuses of any characters, raw bytes, a left-out status, the
counts, and the command line's refusals.
"""

import http.client
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from fake_devices import SENTENCE, FakeDevices, entry, record  # noqa: E402
from lfe2e import check  # noqa: E402

NAME = "\x1b[31mred\x07 \u009b\u202e\rend\0"


def at(n):
    return f"127.0.0.{220 + n}"


def get(address, path):
    c = http.client.HTTPConnection(address, 18080, timeout=10)
    try:
        c.request("GET", path)
        r = c.getresponse()
        return r.status, r.getheader("Content-Type"), r.read()
    finally:
        c.close()


def main():
    world = {
        at(0): "ready",
        at(1): {"kind": "ready", "name": NAME, "status": "updating"},
        at(2): "setup",
        at(3): "policy",
        at(4): "web",
        at(5): {"kind": "ready", "utf8": True, "name": "\u00e9\udcff"},
        at(6): {"kind": "ready", "status": None, "hostname": ""},
        at(7): "reset",
    }
    fakes = FakeDevices(None, world)
    find, boot = "/api/find?local=1", "/api/bootstrap"
    configured = json.dumps({"product": "tarvik-pylo", "configured": True}).encode()
    for n, path, want in [
        (0, find, (200, "application/json", entry(at(0)))),
        (0, boot, (200, "application/json", configured)),
        (1, find, (200, "application/json", entry(at(1), name=NAME, status="updating"))),
        (2, boot, (200, "application/json", json.dumps({"product": "tarvik-pylo", "configured": False}).encode())),
        (3, find, (403, "text/plain", b"refused")),
        (3, boot, (503, "application/json; charset=utf-8", json.dumps({"error": SENTENCE}).encode())),
        (4, find, (200, "text/html", b"<!doctype html><title>router</title>")),
        (6, find, (200, "application/json", {k: v for k, v in entry(at(6), hostname="").items() if k != "status"})),
    ]:
        status, ctype, body = get(at(n), path)
        if isinstance(want[2], dict):
            doc = json.loads(body)
            check(doc["schema"] == 1 and doc["product"] == "tarvik-pylo-finder", f"{at(n)}: {body!r}")
            body = doc["devices"][0]
        check((status, ctype, body) == want, f"{at(n)} {path}: {(status, ctype, body)!r}, wanted {want!r}")

    _, _, raw = get(at(5), find)
    check(b'"name": "\xc3\xa9\xff"' in raw, f"raw bytes: {raw!r}")
    check(record(at(1), name=NAME, status="updating")["addresses"] == [at(1)], "record keeps only the probed address")
    check("status" not in record(at(2)), "record without a status")

    for n, reason in [(7, "reset"), (8, "no listener")]:
        try:
            get(at(n), find)
            check(False, f"{at(n)} answered ({reason})")
        except (ConnectionError, http.client.RemoteDisconnected):
            pass

    counts = fakes.stop()
    check({a: c for a, c in counts.items() if a != "most at once"} ==
          {at(0): 1, at(1): 1, at(3): 1, at(4): 1, at(5): 1, at(6): 1, at(7): 1}, f"counts {counts}")
    check(counts.get("most at once") == 1, f"counts {counts}")

    script = FakeDevices.SCRIPT
    for args, message in [(["127.0.0.2=bogus"], "unknown kind 'bogus'"), (["127.0.0.2"], "not ADDRESS=KIND"),
                          (["127.0.0.2={\"name\":\"x\"}"], "needs a kind"), ([], "no devices named"),
                          (["--delay"], "--delay needs a value")]:
        r = subprocess.run([sys.executable, script, *args], capture_output=True, text=True, timeout=10)
        check(r.returncode == 2 and message in r.stderr, f"{args}: {r.returncode} {r.stderr!r}")
    print("ok")


if __name__ == "__main__":
    main()
