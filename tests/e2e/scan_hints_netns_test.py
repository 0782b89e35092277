#!/usr/bin/env python3
"""A wide scan of a /20 (4094 targets) led by what it is told, in namespaces made here.

The devices' namespace takes every destination as its own (a local route for
0.0.0.0/0), so every address the finder asks, in its list or not, reaches one
listener that logs it: the fake devices, and a reset for every other address,
which keeps the scan on its pacing floor. The finder's namespace routes
everything else there too.

World: a near device that lists two far ones, out-of-list addresses and
malformed ones; one far device that lists a third; a device that only the
finder namespace's neighbour table holds; one that nobody names. Checked, on
the page's stream and again with -list -wide: every device once, the listed
ones within 1 s of their lister, the neighbour-table one within 1 s of the
start, the totals, every address of the list asked exactly once and nothing
else at all, the malformed hint not taken early, and the end on the floor.
"""
import ipaddress
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import check  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

NETWORK = ipaddress.ip_network("10.95.16.0/20")
OWN = "10.95.30.1"     # the finder; its near /24 is 10.95.30.0/24
GATEWAY = "10.95.16.254"
NEAR = "10.95.30.20"
FAR_A, FAR_B = "10.95.27.5", "10.95.31.9"
THIRD = "10.95.29.3"   # listed by FAR_A only
TABLE = "10.95.31.200"  # in the finder's neighbour table, listed by nobody
ALONE = "10.95.24.8"   # listed by nobody
QUIET = "10.95.25.7"   # no device; named only in forms that are not canonical
OUTSIDE = ["10.95.32.7", "10.95.15.254", "10.95.16.0", "10.95.31.255", "192.168.9.9", "172.16.0.1",
           "8.8.8.8", "127.0.0.1", "0.0.0.0", "255.255.255.255"]
MALFORMED = ["10.95.025.7", " 10.95.25.7", "10.95.25.7 ", "010.95.25.7", "10.95.25.7.1", "10.95.25"]
DEVICES = {
    NEAR: {"kind": "ready", "addresses": ["192.0.2.1", NEAR, FAR_A, FAR_B, FAR_A, OWN, NEAR, *OUTSIDE, *MALFORMED]},
    FAR_A: {"kind": "ready", "addresses": [FAR_A, THIRD, NEAR]},
    FAR_B: "ready",
    THIRD: "setup",
    TABLE: "ready",
    ALONE: "ready",
}
# Pauses before the extended targets: 3840 of them, 100 ms before every 20th,
# and 25 ms before near targets 64, 128 and 192.
FLOOR = 192 * 0.1 + 3 * 0.025
HOSTS = {str(a) for a in NETWORK.hosts()}
# The finder's own address is asked too, but answered (refused) in its own namespace.
SEEN_BY_DEVICES = HOSTS - {OWN}


def world():
    nss = lfe2e.Namespaces()
    finder_ns, device_ns = nss.add("hf"), nss.add("hd")
    a, b = nss.veth("h", finder_ns, f"{OWN}/20", device_ns, [f"{GATEWAY}/32"])
    lfe2e.sh("ip", "-n", device_ns, "route", "add", "local", "0.0.0.0/0", "dev", "lo")
    # Except the finder itself, which the answers must reach.
    lfe2e.sh("ip", "-n", device_ns, "route", "add", "table", "local", "unicast", f"{OWN}/32", "dev", b)
    nss.default_route(finder_ns, GATEWAY)
    mac = link_address(device_ns, b)
    lfe2e.sh("ip", "-n", finder_ns, "neigh", "replace", TABLE, "lladdr", mac, "dev", a, "nud", "permanent")
    return nss, finder_ns, device_ns, a


def link_address(ns, link):
    out = subprocess.run(["ip", "-n", ns, "-o", "link", "show", link], capture_output=True, text=True, check=True)
    words = out.stdout.split()
    return words[words.index("link/ether") + 1]


def check_asked(devices, log, what):
    """Every list address asked exactly once (a device twice: find and set-up), nothing else."""
    counts = devices.stop()
    seen = {}
    for _, address in devices.connections():
        seen[address] = seen.get(address, 0) + 1
    outside = sorted(set(seen) - SEEN_BY_DEVICES)
    check(not outside, f"{what}: addresses outside the list were asked: {outside}")
    missing = sorted(SEEN_BY_DEVICES - set(seen))
    check(not missing, f"{what}: {len(missing)} addresses of the list were never asked, such as {missing[:5]}")
    twice = sorted(a for a, n in seen.items() if n != (2 if a in DEVICES else 1))
    check(not twice, f"{what}: asked more than once: {[(a, seen[a]) for a in twice[:10]]}")
    check(all(counts.get(a) == 1 for a in DEVICES), f"{what}: finds per device {[counts.get(a) for a in DEVICES]}")
    check(counts.get("most at once", 0) <= 1, f"{what}: an address saw {counts.get('most at once')} probes at once")
    return {a: t for t, a in devices.connections()}


def check_times(found, start, first_asked, what):
    """found: address -> seconds since `start` when it was reported."""
    check(sorted(found) == sorted(DEVICES), f"{what}: found {sorted(found)}")
    for lister, listed in ((NEAR, FAR_A), (NEAR, FAR_B), (FAR_A, THIRD)):
        check(found[listed] - found[lister] <= 1.0,
              f"{what}: {listed} came {found[listed] - found[lister]:.2f} s after {lister}, which lists it")
    check(found[TABLE] <= 1.0, f"{what}: the neighbour-table device came {found[TABLE]:.2f} s after the start")
    # QUIET was named only in malformed forms: asked in its place in the list, seconds in.
    check(first_asked[QUIET] - start > 5.0, f"{what}: {QUIET} was asked {first_asked[QUIET] - start:.2f} s in")


def page_stream(finder_ns, device_ns, log):
    devices = FakeDevices(device_ns, DEVICES, others="reset", log=log)
    finder = lfe2e.Finder()
    stream = lfe2e.Stream(finder, "api/find-full")
    check(stream.status == 200, f"the wide scan was refused with {stream.status}")
    timed = []
    while (event := stream.next_event()) is not None:
        timed.append((time.monotonic(), time.time(), event))
    stream.close()
    finder.stop()
    first_asked = check_asked(devices, log, "page")
    check(timed and timed[0][2] == {"type": "progress", "checked": 0, "total": 4094}, f"first event {timed[:1]}")
    check(timed[-1][2] == {"type": "done", "checked": 4094, "total": 4094}, f"last event {timed[-1:]}")
    start, wall_start = timed[0][0], timed[0][1]
    found = {}
    for t, _, e in timed:
        if e["type"] == "device":
            address = e["device"]["addresses"][0]
            check(address not in found, f"page: {address} reported twice")
            found[address] = t - start
    check_times(found, wall_start, first_asked, "page")
    took = timed[-1][0] - start
    check(took >= FLOOR - 0.05, f"page: the scan took {took:.2f} s, under its floor of {FLOOR:.2f} s")
    check(took <= FLOOR + 10.0, f"page: the scan took {took:.2f} s, far over its floor of {FLOOR:.2f} s")
    return found, took


def list_wide(device_ns, log):
    devices = FakeDevices(device_ns, DEVICES, others="reset", log=log)
    start, wall_start = time.monotonic(), time.time()
    proc = subprocess.Popen([lfe2e.binary(), "-list", "-wide"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    found = {}
    for raw in proc.stdout:
        text = raw.decode("utf-8")
        address = next((a for a in DEVICES if f" {a} " in text), None)
        check(address is not None and address not in found, f"-list -wide: unexpected line {text!r}")
        found[address] = time.monotonic() - start
    err = proc.stderr.read().decode("utf-8")
    code = proc.wait(timeout=60)
    check(code == 0, f"-list -wide ended with {code}: {err!r}")
    check(err.startswith(f"{len(DEVICES)} Pylos found on 4094 addresses of "), f"-list -wide summary: {err!r}")
    first_asked = check_asked(devices, log, "-list -wide")
    check_times(found, wall_start, first_asked, "-list -wide")
    return found


def main():
    nss, finder_ns, device_ns, link = world()
    nss.enter(finder_ns)
    with tempfile.TemporaryDirectory() as scratch:
        found, took = page_stream(finder_ns, device_ns, os.path.join(scratch, "page.log"))
        # The first scan filled the table; the second starts from the permanent entry alone.
        lfe2e.sh("ip", "neigh", "flush", "dev", link)
        listed = list_wide(device_ns, os.path.join(scratch, "list.log"))
    def order(f):
        return ", ".join(f"{a} {t:.2f} s" for a, t in sorted(f.items(), key=lambda x: x[1]))
    print(f"ok: page: {order(found)}; done {took:.2f} s (floor {FLOOR:.2f} s)")
    print(f"ok: -list -wide: {order(listed)}")


if __name__ == "__main__":
    main()
