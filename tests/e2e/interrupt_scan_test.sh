#!/usr/bin/env bash
# Ctrl+C during a scan, inside a network namespace made here: one veth pair
# whose far end answers nobody, so the scan runs long. The -interface option
# reaches the scan (one /24: 254 targets); the interrupt ends the finder at
# once with status 0 and nothing more printed.
set -euo pipefail
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
# shellcheck source=lib/netns.sh
. "$(dirname "$0")/lib/netns.sh"
netns_need curl

ns="lf-i$netns_id" far="lf-j$netns_id"
netns_add "$ns" "$far"
a="lf-a$netns_id"
netns_veth "$ns" "$a" 10.97.0.1/24 "$far" "lf-b$netns_id"

ip netns exec "$ns" "$bin" -interface "$a" --no-browser >"$work/out" 2>"$work/err" &
finder=$!
netns_pids+=("$finder")
for _ in $(seq 200); do [ "$(wc -l <"$work/out")" -ge 2 ] && break; sleep 0.05; done
address=$(sed -n 2p "$work/out")
[ -n "$address" ] || fail "no address: $(cat "$work/out" "$work/err")"

ip netns exec "$ns" curl -sN --max-time 60 "${address}api/find" >"$work/stream" &
netns_pids+=($!)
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
