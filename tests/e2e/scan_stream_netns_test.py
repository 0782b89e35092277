#!/usr/bin/env python3
"""The real binary scanning fake devices inside network namespaces made here.

A finder namespace and a device namespace are joined by veth pairs, one per
network. Scenario one: a /24 carrying the default route and a /30, with
devices of every kind; the normal scan is checked line by line, then a client
that goes away mid-scan must stop the probes and free the scan for the next
request. Scenario two: a lone /23 and the wide scan of its 510 addresses.
Nothing leaves the namespaces; they are deleted on every way out.
"""
import atexit, json, os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import lfe2e  # noqa: E402
from lfe2e import fail  # noqa: E402
from fake_devices import FakeDevices, possible_record, record  # noqa: E402

lfe2e.binary()  # skips unless LF_BINARY names the binary
if not shutil.which("curl"):
    lfe2e.skip("curl is not installed")
WORK = tempfile.mkdtemp()
atexit.register(shutil.rmtree, WORK, True)


class Lab:
    """Two namespaces; networks = [(finder address/len, default route?, {device address: kind})]."""

    def __init__(self, nss, tag, networks):
        self.nss = nss
        self.finder, self.devices = nss.add(tag + "f"), nss.add(tag + "d")
        world = {}
        for n, (own, default, devices) in enumerate(networks):
            bits = own.split("/")[1]
            nss.veth(f"{tag}{n}", self.finder, own, self.devices, [f"{a}/{bits}" for a in devices])
            world.update(devices)
            if default:
                nss.default_route(self.finder, own.split("/")[0].rsplit(".", 1)[0] + ".254")
        try:
            self.fakes = FakeDevices(self.devices, world, log=os.path.join(WORK, f"connections-{tag}.log"))
        except RuntimeError as e:
            fail(str(e))
        finder = lfe2e.Finder(self.finder)  # ended at exit, before the namespaces go
        self.address = finder.address

    def stream(self, path):
        """The scan's lines as curl receives them, curl still running."""
        return self.nss.spawn(self.finder, ["curl", "-sN", "--max-time", "90", self.address + path],
                              stdout=subprocess.PIPE)

    def scan(self, path):
        out, _ = self.stream(path).communicate(timeout=120)
        return out.decode("utf-8", "surrogateescape").splitlines()

    def connections(self):
        return self.fakes.connections()


def check_stream(lines, total, expected):
    """Exact first and last lines, exact key order, totals, checked never falling, the devices."""
    start = '{"type":"progress","checked":0,"total":%d}' % total
    end = '{"type":"done","checked":%d,"total":%d}' % (total, total)
    if not lines or lines[0] != start:
        fail(f"first line {lines[:1]!r}, wanted {start}")
    if lines[-1] != end:
        fail(f"last line {lines[-1:]!r}, wanted {end}")
    checked, found = 0, {}
    for line in lines:
        event = json.loads(line)
        keys = list(event)
        if event["type"] == "device":
            if keys != ["type", "checked", "total", "device"]:
                fail("device event keys " + line)
            device = event["device"]
            order = ["id", "name", "hostname", "addresses", "http_port", "https_port", "preferred_scheme"]
            if list(device) not in (order, order + ["status"]):
                fail("device keys " + line)
            found[device["addresses"][0]] = (device, event["checked"], line)
        elif event["type"] in ("progress", "done"):
            if keys != ["type", "checked", "total"]:
                fail("event keys " + line)
        else:
            fail("unexpected event " + line)
        if event["total"] != total or event["checked"] < checked or event["checked"] > total:
            fail(f"bad count after {checked}: {line}")
        checked = event["checked"]
        if event["type"] == "done" and line is not lines[-1]:
            fail("done before the end")
    if {a: d for a, (d, _, _) in found.items()} != expected:
        fail(f"devices {json.dumps({a: d for a, (d, _, _) in found.items()})}\nwanted {json.dumps(expected)}")
    return found


def main():
    # Scenario one: two networks, one grand total of 254 + 2.
    hostile_name = "Tom <&> Jerry\u2028"
    nss = lfe2e.Namespaces()
    one = Lab(nss, "n", [
        ("10.99.0.1/24", True, {"10.99.0.20": "ready", "10.99.0.21": "setup", "10.99.0.22": "policy",
                                "10.99.0.23": "web", "10.99.0.24": "drip_headers",
                                "10.99.0.25": {"kind": "ready", "name": hostile_name}, "10.99.0.26": "drip_status",
                                "10.99.0.250": "ready"}),
        ("10.98.0.1/30", False, {"10.98.0.2": "ready"}),
    ])
    lines = one.scan("api/find")
    found = check_stream(lines, 256, {
        "10.99.0.20": record("10.99.0.20"),
        "10.99.0.21": record("10.99.0.21", status="needs_setup"),
        "10.99.0.22": possible_record("10.99.0.22"),
        "10.99.0.25": record("10.99.0.25", name=hostile_name),
        "10.99.0.250": record("10.99.0.250"),
        "10.98.0.2": record("10.98.0.2"),
    })
    if '"name":"Tom \\u003c\\u0026\\u003e Jerry\\u2028"' not in found["10.99.0.25"][2]:
        fail("escaping: " + found["10.99.0.25"][2])
    if found["10.98.0.2"][1] < 255 or any(found[a][1] > 254 for a in found if a.startswith("10.99.")):
        fail("device counts do not follow the network order")

    # A client that goes away mid-scan stops the probes, and the next scan starts at
    # once; that one is dropped too, right after its first line.
    start = '{"type":"progress","checked":0,"total":256}'
    client = one.stream("api/find")
    if client.stdout.readline().decode().strip() != start:
        fail("second scan did not start")
    time.sleep(0.8)
    client.kill()
    client.wait()
    time.sleep(0.2)
    again = one.stream("api/find")
    first = again.stdout.readline().decode().strip()
    again.kill()
    again.wait()
    gone = time.time()
    if first != start:
        fail("the scan after a dropped client was refused: " + first)
    time.sleep(3.5)  # had the probes gone on, the last batch of the /24 (.193 on) would have been probed by now
    late = [(round(t - gone, 3), a) for t, a in one.connections() if t > gone + 0.5]
    if late:
        fail(f"probes went on after the client left: {late}")

    # Scenario two: the wide scan of a /23 probes all 510 addresses.
    two = Lab(nss, "w", [("10.97.0.1/23", True, {"10.97.0.30": "ready", "10.97.0.255": "setup", "10.97.1.40": "ready"})])
    check_stream(two.scan("api/find-full"), 510, {
        "10.97.0.30": record("10.97.0.30"),
        "10.97.0.255": record("10.97.0.255", status="needs_setup"),
        "10.97.1.40": record("10.97.1.40"),
    })
    print("ok")


if __name__ == "__main__":
    main()
