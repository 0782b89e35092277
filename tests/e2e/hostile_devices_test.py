#!/usr/bin/env python3
"""A /24 where every address answers with a hostile behaviour of its own:
slow drip, endless headers, huge declared and undeclared bodies, endless
chunk lines and trailers, garbage, resets, redirects carrying a valid
device, silence, deeply nested JSON, near-miss devices and more. The scan
ends by the probe limits, reports no device but the one honest device at
.254 (which shows that the probes work at all), and the finder's peak memory
stays under 32 MB."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from fake_devices import FakeDevices  # noqa: E402
from lfe2e import Finder, Namespaces, Stream, binary, check, sanitized  # noqa: E402

PEAK_RSS_KB = 32 * 1024
SCAN_DEADLINE = 120.0  # 254 targets, 64 workers, at most about 12 s a probe


def main():
    nss = Namespaces()
    finder_ns, device_ns = nss.add("hf"), nss.add("hd")
    nss.veth("h", finder_ns, "10.97.0.1/24", device_ns, [f"10.97.0.{n}/24" for n in range(2, 255)])
    # The honest one is a device whose access policy is unavailable: its record is the finder's own.
    devices = FakeDevices(device_ns, {"10.97.0.254": "policy"}, others="hostile")
    try:
        nss.enter(finder_ns)
        finder = Finder()
        start = time.monotonic()
        stream = Stream(finder, timeout=SCAN_DEADLINE)
        check(stream.status == 200, f"the scan was refused with {stream.status}")
        events = stream.events()
        took = time.monotonic() - start
        stream.close()
        kinds = [e["type"] for e in events]
        check(kinds and kinds[-1] == "done", f"the scan did not end with done: {events[-3:]}")
        found = [e["device"]["addresses"] for e in events if e["type"] == "device"]
        check(found == [["10.97.0.254"]], f"wanted only the honest device at .254, got {found}")
        check(events[-1]["checked"] == events[-1]["total"] == 254, f"done counts {events[-1]}")
        check(took < SCAN_DEADLINE, f"the scan took {took:.0f} s")
        peak = finder.peak_rss_kb()
        if not sanitized(binary()):
            check(peak < PEAK_RSS_KB, f"peak RSS {peak} kB, over {PEAK_RSS_KB} kB")
        check(finder.alive(), "the finder died")
        finder.stop()
    finally:
        counts = devices.stop()
    hits = len([k for k in counts if k.startswith("10.")])
    check(hits == 253, f"only {hits} of 253 device addresses were asked")
    print(f"ok: 252 hostile addresses and one honest device, scan done in {took:.1f} s, only the honest one "
          f"reported, peak RSS {peak / 1024:.1f} MB")


if __name__ == "__main__":
    main()
