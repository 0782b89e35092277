#!/usr/bin/env python3
"""Benchmarks of the finder binary on loopback; prints one table.

- serving the largest site file: wrk against the finder and against nginx
  (one worker, the same file, the same headers), alternating in one run;
- start-up: exec to the address on stdout, and to the first byte of index.html;
- stripped binary size and idle peak RSS.

Usage: bench/finder_bench.py [BUILD_DIR]   (default build/default)
"""
import os, re, shutil, signal, socket, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default")
BIN = os.path.join(BUILD, "lan-finder")
SITE = os.path.join(ROOT, "site")
ADDRESS = re.compile(r"^http://127\.0\.0\.1:(\d+)(/lan-finder/[0-9a-f]{48}/)$")
ROUNDS, WRK_SECONDS, STARTS = 3, 5, 21

SECURITY = [
    ("Cache-Control", "no-store"),
    ("Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"),
    ("Referrer-Policy", "no-referrer"),
    ("X-Content-Type-Options", "nosniff"),
    ("X-Frame-Options", "DENY"),
]


def largest_asset():
    best = None
    for folder, _, names in os.walk(SITE):
        for n in names:
            p = os.path.join(folder, n)
            if best is None or os.path.getsize(p) > os.path.getsize(best):
                best = p
    return os.path.relpath(best, SITE)


class finder:
    def __init__(self):
        self.t0 = time.perf_counter()
        self.proc = subprocess.Popen([BIN, "--no-browser"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.proc.stdout.readline()
        line = self.proc.stdout.readline().decode().rstrip("\n")
        self.t_address = time.perf_counter() - self.t0
        m = ADDRESS.match(line)
        if not m:
            raise SystemExit(f"unexpected address line: {line!r}")
        self.port, self.prefix, self.address = int(m.group(1)), m.group(2), line

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def first_byte(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        s.recv(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(tmp, name, sendfile):
    port = free_port()
    root = os.path.join(tmp, "root")
    if not os.path.isdir(root):
        shutil.copytree(SITE, root)
    os.chmod(tmp, 0o755)
    headers = "\n".join(f'            add_header {k} "{v}" always;' for k, v in SECURITY)
    conf = os.path.join(tmp, f"nginx-{port}.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 1;
daemon off;
pid {tmp}/nginx-{port}.pid;
error_log stderr crit;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile {"on" if sendfile else "off"};
    tcp_nopush on;
    keepalive_requests 1000000;
    server_tokens off;
    etag off;
    types {{ image/webp webp; font/woff2 woff2; text/html html; }}
    client_body_temp_path {tmp}/body; proxy_temp_path {tmp}/proxy; fastcgi_temp_path {tmp}/fcgi;
    uwsgi_temp_path {tmp}/uwsgi; scgi_temp_path {tmp}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        location / {{
{headers}
        }}
    }}
}}
""")
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", tmp], stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.02)
    return proc, f"http://127.0.0.1:{port}/{name}"


def wrk(url, threads, conns):
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{conns}", f"-d{WRK_SECONDS}s", "--latency", url],
                         capture_output=True, text=True, timeout=WRK_SECONDS + 60).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    return rps, float(p99.group(1)) * scale


def rss_and_size():
    stripped = tempfile.mktemp()
    shutil.copy(BIN, stripped)
    subprocess.run(["strip", stripped], check=True)
    size = os.path.getsize(stripped)
    os.unlink(stripped)
    site_bytes = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(SITE) for n in ns)
    f = finder()
    first_byte(f.port, f.prefix)
    time.sleep(0.5)
    with open(f"/proc/{f.proc.pid}/status") as st:
        hwm = int(re.search(r"VmHWM:\s+(\d+) kB", st.read()).group(1))
    f.stop()
    return size, site_bytes, hwm


def main():
    if not os.access(BIN, os.X_OK):
        raise SystemExit(f"build the finder first: {BIN}")
    name = largest_asset()
    rows = []

    # Start-up: the median of several cold starts.
    to_address, to_index = [], []
    for _ in range(STARTS):
        f = finder()
        first_byte(f.port, f.prefix)
        to_index.append(time.perf_counter() - f.t0)
        to_address.append(f.t_address)
        f.stop()
    rows.append(("start-up: exec to address on stdout (median ms)", f"{statistics.median(to_address) * 1000:.2f}", "< 10"))
    rows.append(("start-up: exec to first byte of index.html (median ms)", f"{statistics.median(to_index) * 1000:.2f}", "< 10"))

    size, site_bytes, hwm = rss_and_size()
    rows.append(("stripped binary (MB)", f"{size / 1e6:.2f}", f"< 4 + site {site_bytes / 1e6:.2f}"))
    rows.append(("idle peak RSS after serving index.html (MB)", f"{hwm / 1024:.2f}", "< 8"))

    # Serving: alternate the finder and nginx so all see the same machine load.
    # nginx serves its file either copied through its buffers (its default,
    # sendfile off, as the finder does from memory) or handed to the kernel
    # with sendfile, which skips the copy into the socket.
    if shutil.which("wrk") and shutil.which("nginx"):
        results = {"finder": [], "nginx": [], "nginx sendfile": []}
        with tempfile.TemporaryDirectory() as tmp:
            ng, ng_url = start_nginx(tmp, name, False)
            ngs, ngs_url = start_nginx(tmp, name, True)
            f = finder()
            try:
                for _ in range(ROUNDS):
                    results["finder"].append(wrk(f"http://127.0.0.1:{f.port}{f.prefix}{name}", 1, 8))
                    results["nginx"].append(wrk(ng_url, 1, 8))
                    results["nginx sendfile"].append(wrk(ngs_url, 1, 8))
            finally:
                f.stop()
                for p in (ng, ngs):
                    p.terminate()
                    p.wait(10)
        rps = {k: statistics.median(r for r, _ in v) for k, v in results.items()}
        p99 = {k: statistics.median(p for _, p in v) for k, v in results.items()}
        size = os.path.getsize(os.path.join(SITE, name))
        for k in results:
            rows.append((f"wrk -t1 -c8 {name} ({size} B): {k} req/s, p99 ms", f"{rps[k]:.0f}", f"p99 {p99[k]:.2f}"))
        rows.append(("finder / nginx requests/s (nginx default, sendfile off)", f"{rps['finder'] / rps['nginx']:.2f}", ">= 0.9"))
        rows.append(("finder / nginx requests/s (nginx sendfile on)", f"{rps['finder'] / rps['nginx sendfile']:.2f}", ">= 0.9"))
    else:
        rows.append(("wrk / nginx", "not installed", "dev/setup bench"))

    width = max(len(r[0]) for r in rows)
    print(f"{'measure'.ljust(width)}  {'value':>14}  goal")
    for label, value, goal in rows:
        print(f"{label.ljust(width)}  {value:>14}  {goal}")


if __name__ == "__main__":
    main()
