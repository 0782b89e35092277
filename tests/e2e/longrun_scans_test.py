#!/usr/bin/env python3
"""Many scans one after another in a test-made namespace, with clients that
vanish at random points and rivals that ask for a second scan meanwhile.

After every scan the finder's descriptors and threads are back where they
began; its RSS stops growing after a warm-up; no two scans ever run at once
(a rival gets 409, and no device address sees two live probes); every device
that answers is reported exactly once in every pass that runs to its end.

The network is a /29 (six targets: three devices of three kinds, two
refusing addresses and the finder's own), so a pass takes a fraction of a second and 200 of them fit
in CI. LONGRUN_SCANS and LONGRUN_SEED change the count and the dice."""

import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from fake_devices import FakeDevices  # noqa: E402
from lfe2e import Finder, Namespaces, Stream, binary, check, sanitized  # noqa: E402

SCANS = int(os.environ.get("LONGRUN_SCANS", "200"))
SEED = int(os.environ.get("LONGRUN_SEED", str(int(time.time()))))
# Address, kind for the fake, and the status the page must see.
DEVICES = {"10.96.0.2": ("ready", None), "10.96.0.3": ("policy", "needs_console_repair"),
           "10.96.0.5": ("setup", "needs_setup")}
DELAY = 0.15  # each device answers after this, so a pass lasts long enough to be raced
WARMUP = 10
RSS_GROWTH_KB = 2048


def settle(finder, fds, threads, limit=10.0):
    """Seconds until descriptors and threads are back at their start."""
    start = time.monotonic()
    while finder.fds() > fds or finder.threads() > threads:
        if time.monotonic() - start > limit:
            check(False, f"resources did not come back: {finder.fds()} fds (start {fds}), "
                         f"{finder.threads()} threads (start {threads})")
        time.sleep(0.01)
    return time.monotonic() - start


def open_stream(finder, retry):
    """A scan request; after a vanished client the old scan may still be
    winding down, so 409 is retried for a bounded while."""
    deadline = time.monotonic() + (5.0 if retry else 0.0)
    while True:
        s = Stream(finder)
        if s.status != 409 or time.monotonic() >= deadline:
            return s
        s.close()
        time.sleep(0.02)


def main():
    rng = random.Random(SEED)
    nss = Namespaces()
    finder_ns, device_ns = nss.add("lf"), nss.add("ld")
    nss.veth("l", finder_ns, "10.96.0.1/29", device_ns, [f"10.96.0.{n}/29" for n in range(2, 7)])
    # The other addresses reset the connection as soon as the request arrives.
    devices = FakeDevices(device_ns, {a: kind for a, (kind, _) in DEVICES.items()}, others="reset", delay=DELAY)
    complete = vanished = raced = 0
    worst_settle = 0.0
    try:
        nss.enter(finder_ns)
        finder = Finder()
        time.sleep(0.2)
        fds, threads = finder.fds(), finder.threads()
        rss_after_warmup = None
        retry = False
        for i in range(SCANS):
            s = open_stream(finder, retry)
            check(s.status == 200, f"scan {i}: refused with {s.status} (seed {SEED})")
            fate = rng.random()
            if fate < 0.5:
                # To the end, perhaps with a rival asking meanwhile.
                events = [s.next_event()]
                if rng.random() < 0.3:
                    rival = Stream(finder)
                    check(rival.status == 409, f"scan {i}: a second scan got {rival.status} (seed {SEED})")
                    rival.close()
                    raced += 1
                events += s.events()
                s.close()
                kinds = [e["type"] for e in events]
                found = sorted((e["device"]["addresses"][0], e["device"].get("status"))
                               for e in events if e["type"] == "device")
                check(kinds[0] == "progress" and kinds[-1] == "done", f"scan {i}: events {kinds} (seed {SEED})")
                check(found == sorted((a, status) for a, (_, status) in DEVICES.items()),
                      f"scan {i}: found {found} (seed {SEED})")
                check(events[-1]["checked"] == events[-1]["total"] == 6, f"scan {i}: done {events[-1]}")
                complete += 1
                retry = False
            else:
                # Gone after a random number of events, perhaps before the first.
                for _ in range(rng.randrange(0, 4)):
                    if s.next_event() is None:
                        break
                s.close()
                vanished += 1
                retry = True
            worst_settle = max(worst_settle, settle(finder, fds, threads))
            if i + 1 == WARMUP:
                rss_after_warmup = finder.rss_kb()
        check(finder.alive(), "the finder died")
        rss_end = finder.rss_kb()
        if not sanitized(binary()) and rss_after_warmup:
            check(rss_end - rss_after_warmup <= RSS_GROWTH_KB,
                  f"RSS grew from {rss_after_warmup} kB to {rss_end} kB over {SCANS - WARMUP} scans")
        finder.stop()
    finally:
        counts = devices.stop()
    check(counts.get("most at once", 0) <= 1, f"an address saw {counts['most at once']} live probes at once")
    print(f"ok: {SCANS} scans (seed {SEED}): {complete} to the end ({raced} raced and refused 409), "
          f"{vanished} left early; descriptors and threads back each time (slowest {worst_settle:.2f} s); "
          f"RSS {rss_after_warmup} kB after {WARMUP}, {rss_end} kB at the end")


if __name__ == "__main__":
    main()
