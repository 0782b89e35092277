#!/usr/bin/env bash
# Ctrl+C during a scan, inside a network namespace made here: one veth pair
# whose far end answers nobody, so the scan runs long. The -interface option
# reaches the scan (one /24: 254 targets); the interrupt ends the finder at
# once with status 0 and nothing more printed.
set -euo pipefail
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
[ "$(id -u)" = 0 ] || { echo "skipped: making network namespaces needs root"; exit 77; }
command -v ip >/dev/null || { echo "skipped: the ip tool is missing"; exit 77; }
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }

id=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
ns="lf-i$id" far="lf-j$id" a="lf-a$id" b="lf-b$id"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$far" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ip netns add "$ns" 2>/dev/null || { echo "skipped: network namespaces can't be made here"; exit 77; }
ip netns add "$far"
ip link add "$a" type veth peer name "$b"
ip link set "$a" netns "$ns"
ip link set "$b" netns "$far"
ip -n "$ns" addr add 10.97.0.1/24 dev "$a"
for n in "$ns" "$far"; do ip -n "$n" link set lo up; done
ip -n "$ns" link set "$a" up
ip -n "$far" link set "$b" up

ip netns exec "$ns" "$bin" -interface "$a" --no-browser >"$work/out" 2>"$work/err" &
finder=$!
pids+=("$finder")
for _ in $(seq 200); do [ "$(wc -l <"$work/out")" -ge 2 ] && break; sleep 0.05; done
address=$(sed -n 2p "$work/out")
[ -n "$address" ] || fail "no address: $(cat "$work/out" "$work/err")"

ip netns exec "$ns" curl -sN --max-time 60 "${address}api/find" >"$work/stream" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/stream" ] && break; sleep 0.05; done
[ "$(head -1 "$work/stream")" = '{"type":"progress","checked":0,"total":254}' ] \
  || fail "first stream line: $(head -1 "$work/stream")"
sleep 0.5

kill -INT "$finder"
for _ in $(seq 100); do kill -0 "$finder" 2>/dev/null || break; sleep 0.05; done
kill -0 "$finder" 2>/dev/null && fail "the finder still runs 5 s after SIGINT during a scan"
rc=0; wait "$finder" || rc=$?
[ "$rc" -eq 0 ] || fail "status $rc after SIGINT during a scan"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "more on stdout: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
grep -q '"type":"done"' "$work/stream" && fail "the scan finished before the interrupt"
echo "interrupt during a scan passed"
