#!/usr/bin/env python3
"""Chromium attacks from this computer: a cross-site fetch of the scan stream
from another loopback origin and a DNS-rebinding request are refused, while
the page's own fetch is served. Finder, attacker page and browser all run in
a namespace of their own with loopback only."""

import http.server
import os
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from lfe2e import Finder, Namespaces, fail, skip  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("LF_SOURCE_DIR") or os.path.join(HERE, "..", "..")


class Blank(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>elsewhere</title>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    if not shutil.which("node"):
        skip("node is not installed")
    if not shutil.which("chromium"):
        skip("no chromium on PATH")
    modules = [os.path.join(SOURCE, "node_modules", "playwright-core"),
               os.path.join(HERE, "..", "..", "node_modules", "playwright-core")]
    if not any(os.path.isdir(m) for m in modules):
        skip("playwright-core is not installed (run npm ci)")

    nss = Namespaces()
    nss.enter(nss.add("x"))
    finder = Finder()
    evil = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Blank)
    threading.Thread(target=evil.serve_forever, daemon=True).start()
    env = dict(os.environ, FINDER_URL=finder.address, EVIL_ORIGIN=f"http://127.0.0.1:{evil.server_port}",
               REBIND_NAME="finder.example.test")
    run = subprocess.run(["node", os.path.join(HERE, "lib", "cross_site.js")], env=env, timeout=120,
                         capture_output=True, text=True)
    evil.shutdown()
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        fail(run.stderr.strip() or f"node ended with {run.returncode}")
    if not finder.alive():
        fail("the finder died")
    finder.stop()


if __name__ == "__main__":
    main()
