"""What the scan benchmarks share: their options, the test network, and the
floor that the probe pool's pacing and the 900 ms connect time-out allow.

Every scan runs inside network namespaces made with lfe2e.Namespaces (the
end-to-end tests' helper), deleted with every process started in them on any
way out.
"""
import argparse
import heapq
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
import lfe2e  # noqa: E402
from fake_devices import FakeDevices  # noqa: E402

WORKERS = 64  # probes at once
SILENT = 0.9  # seconds a probe of an address with no host behind it costs


def options(doc):
    """(the lan-finder of BUILD_DIR, --runs) from the command line; --help prints `doc`."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build", "default"),
                        help="the build holding lan-finder (default build/default)")
    parser.add_argument("--runs", type=int, default=3, help="runs to take the median of (default 3)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    binary = os.path.join(args.build_dir, "lan-finder")
    if not os.access(binary, os.X_OK):
        parser.error(f"{binary} is not built")
    return binary, args.runs


def namespaces():
    if os.geteuid() != 0:
        raise SystemExit("needs root: the scans run in network namespaces made here")
    return lfe2e.Namespaces()


def lab(nss, tag, own, devices, default_route=False):
    """A finder namespace, returned, joined by one veth pair to a namespace with a
    ready fake device at each of `devices`. `own` is the finder's address/length;
    the default route, when asked for, goes to .254 of its network."""
    finder, side = nss.add(tag + "f"), nss.add(tag + "d")
    bits = own.split("/")[1]
    nss.veth(tag, finder, own, side, [f"{d}/{bits}" for d in devices])
    if default_route:
        nss.default_route(finder, own.split("/")[0].rsplit(".", 1)[0] + ".254")
    try:
        FakeDevices(side, {d: "ready" for d in devices})
    except RuntimeError as e:
        raise SystemExit(str(e))
    return finder


def pause_before(i, primary):
    if 1 <= i < primary and i % 64 == 0:
        return 0.025
    if i >= primary and (i - primary) % 20 == 0:
        return 0.1
    return 0.0


def floor_seconds(costs, primary):
    """Target i is handed over after the pause following target i-1, to the first free worker."""
    free = [0.0] * WORKERS
    handed, end = 0.0, 0.0
    for i, cost in enumerate(costs):
        handed = max(handed + pause_before(i, primary), heapq.heappop(free))
        heapq.heappush(free, handed + cost)
        end = max(end, handed + cost)
    return end


def slash24_floor(answering):
    """The floor of a /24 scan whose hosts `answering` (last octets) answer at once, the rest silent."""
    return floor_seconds([0.0 if i in answering else SILENT for i in range(1, 255)], 254)
