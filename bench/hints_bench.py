#!/usr/bin/env python3
"""Wide scans led by hints and the neighbour table, inside network namespaces made here; prints one table.

The world of each scan: a near device that lists two far ones, a far one that
lists a third, one device only the finder namespace's neighbour table holds,
one that nobody names, and every other address silent (no host behind it, so
each probe costs the 900 ms connect time-out, as on a real network). Measured
per binary, in one run: the time from the first device to the last listed one,
the time from the request to the neighbour-table device, the request to the
done line against the floor of pacing and silent probes, the finder's peak RSS
and its CPU time during the scan.

--against BUILD_DIR measures a second build the same way, side by side (say,
main's). The /20 (4094 targets, about a minute a scan) runs --runs times per
binary, alternating; --slash16 adds one /16 (65534 targets, about 15 minutes)
per binary, the binaries at once in namespaces of their own.

Needs root and curl. Usage: bench/hints_bench.py [BUILD_DIR] [--against BUILD_DIR] [--runs N] [--slash16]
"""
import argparse
import ipaddress
import json
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import scan_bench  # noqa: E402
from scan_bench import FakeDevices, lfe2e  # noqa: E402


class World:
    """One network's addresses: own, the devices and what they list."""

    def __init__(self, network, own, near, far_a, far_b, third, table, alone):
        self.network, self.own = ipaddress.ip_network(network), own
        self.near, self.far_a, self.far_b, self.third, self.table, self.alone = near, far_a, far_b, third, table, alone
        self.listed = [far_a, far_b, third]
        self.devices = {
            near: {"kind": "ready", "addresses": [near, far_a, far_b, "192.168.9.9", "127.0.0.1"]},
            far_a: {"kind": "ready", "addresses": [far_a, third]},
            far_b: "ready", third: "ready", table: "ready", alone: "ready",
        }

    def floor(self):
        """Today's floor: the list's order, pacing and silent probes; the devices and the own address answer at once."""
        own = ipaddress.ip_address(self.own)
        near = ipaddress.ip_network(f"{own}/24", strict=False) if self.network.prefixlen < 24 else self.network
        order = list(near.hosts())
        order += [a for a in self.network.hosts() if a not in near]
        fast = {own} | {ipaddress.ip_address(d) for d in self.devices}
        return scan_bench.floor_seconds([0.0 if a in fast else scan_bench.SILENT for a in order], len(list(near.hosts())))


SLASH20 = World("10.93.16.0/20", "10.93.30.1", "10.93.30.20", "10.93.27.5", "10.93.31.9", "10.93.29.3",
                "10.93.31.200", "10.93.24.8")
SLASH16 = World("10.94.0.0/16", "10.94.0.1", "10.94.0.20", "10.94.200.5", "10.94.255.9", "10.94.150.3",
                "10.94.250.200", "10.94.100.8")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def link_address(ns, link):
    words = subprocess.run(["ip", "-n", ns, "-o", "link", "show", link], capture_output=True, text=True,
                           check=True).stdout.split()
    return words[words.index("link/ether") + 1]


def make(nss, tag, world):
    """The finder's namespace for `world`, its devices started, its neighbour table holding the table device."""
    finder_ns, device_ns = nss.add(tag + "f"), nss.add(tag + "d")
    bits = world.network.prefixlen
    a, b = nss.veth(tag, finder_ns, f"{world.own}/{bits}", device_ns, [f"{d}/{bits}" for d in world.devices])
    lfe2e.sh("ip", "-n", finder_ns, "neigh", "replace", world.table, "lladdr", link_address(device_ns, b),
             "dev", a, "nud", "permanent")
    FakeDevices(device_ns, world.devices)
    return finder_ns, a


def scan(nss, ns, link, binary, world):
    """One wide scan by a fresh finder: its figures."""
    lfe2e.sh("ip", "-n", ns, "neigh", "flush", "dev", link)  # the permanent entry stays
    finder = lfe2e.Finder(ns, path=binary)
    time.sleep(0.2)
    cpu0 = cpu_seconds(finder.pid)
    t0 = time.perf_counter()
    curl = nss.spawn(ns, ["curl", "-sN", "--max-time", "1800", finder.address + "api/find-full"], stdout=subprocess.PIPE)
    found, done = {}, None
    for line in curl.stdout:
        now = time.perf_counter() - t0
        event = json.loads(line)
        if event["type"] == "device":
            found.setdefault(event["device"]["addresses"][0], now)
        elif event["type"] == "done":
            done = now
    curl.wait()
    cpu = cpu_seconds(finder.pid) - cpu0
    peak = finder.peak_rss_kb()
    finder.stop()
    if done is None or sorted(found) != sorted(world.devices):
        raise SystemExit(f"{binary}: the scan did not end well: done {done}, found {sorted(found)}")
    return {"first to last listed": max(found[a] for a in world.listed) - min(found.values()),
            "to the table device": found[world.table], "done": done, "peak": peak / 1024, "cpu": cpu}


def row(name, values, goal=""):
    print(f"{name:<58} " + " ".join(f"{v:>12}" for v in values) + f"  {goal}")


def table(title, world, results, names):
    floor = world.floor()
    print(f"\n{title}: floor of pacing and silent probes {floor:.2f} s")
    row("measure", names)
    def med(name, key):
        return statistics.median(r[key] for r in results[name])
    row("first device to the last listed one (s)", [f"{med(n, 'first to last listed'):.2f}" for n in names], "< 1")
    row("request to the neighbour-table device (s)", [f"{med(n, 'to the table device'):.2f}" for n in names], "< 1")
    row("request to done (s)", [f"{med(n, 'done'):.2f}" for n in names])
    row("request to done over the floor (%)", [f"{100 * (med(n, 'done') / floor - 1):.2f}" for n in names], "< 2")
    row("peak RSS (MB)", [f"{med(n, 'peak'):.2f}" for n in names], "+1 MB at most")
    row("CPU time during the scan (s)", [f"{med(n, 'cpu'):.3f}" for n in names], "within 10%")
    if len(names) == 2:
        a, b = (med(n, "cpu") for n in names)
        row("CPU time, first against second (%)", [f"{100 * (a / b - 1):+.1f}"], "within 10%")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(scan_bench.ROOT, "build", "default"))
    parser.add_argument("--against", help="a second build to measure side by side")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--slash16", action="store_true", help="also one /16 wide scan per binary (about 15 min)")
    args = parser.parse_args()
    binaries = {"this build": os.path.join(args.build_dir, "lan-finder")}
    if args.against:
        binaries["against"] = os.path.join(args.against, "lan-finder")
    for b in binaries.values():
        if not os.access(b, os.X_OK):
            raise SystemExit(f"{b} is not built")
    nss = scan_bench.namespaces()
    names = list(binaries)

    worlds = {n: make(nss, f"h{i}", SLASH20) for i, n in enumerate(names)}
    results = {n: [] for n in names}
    for _ in range(args.runs):
        for n in names:
            results[n].append(scan(nss, *worlds[n], binaries[n], SLASH20))
    table(f"/20 wide scan, 4094 targets, median of {args.runs}", SLASH20, results, names)

    if args.slash16:
        big = {n: make(nss, f"g{i}", SLASH16) for i, n in enumerate(names)}
        results = {n: [] for n in names}
        def one(n):
            results[n].append(scan(nss, *big[n], binaries[n], SLASH16))
        threads = [threading.Thread(target=one, args=(n,)) for n in names]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if any(not r for r in results.values()):
            raise SystemExit("a /16 scan failed")
        table("/16 wide scan, 65534 targets, one each, at once", SLASH16, results, names)


if __name__ == "__main__":
    main()
