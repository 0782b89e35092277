#!/usr/bin/env bash
# The Windows build under Wine scans inside a network namespace made here:
# two adapters on /29s whose far ends hold fake devices at .3 and .5, one of
# them with a non-ASCII name given by -interface, the other carrying the
# default route. Wine gets a prefix of its
# own, booted inside the namespace, so its server and services (which make the
# sockets and list the adapters) see only the test's network; that is checked
# before any scan starts.
set -euo pipefail
exe="${LF_BINARY:?LF_BINARY names lan-finder.exe}"
src="${LF_SOURCE_DIR:?LF_SOURCE_DIR names the source tree}"
wine_run="$src/dev/wine-run"
[ "$(id -u)" = 0 ] || { echo "skipped: making network namespaces needs root"; exit 77; }
for tool in ip wine wineserver curl python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$exe" ] || { echo "skipped: $exe is not built"; exit 77; }

id=$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
ns="lf-w$id" far="lf-v$id" a="lf-ñ$id" b="lf-b$id" c="lf-c$id" d="lf-d$id"
work=$(mktemp -d)
prefix="$work/prefix"
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null || true; done
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$far" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ip netns add "$ns" 2>/dev/null || { echo "skipped: network namespaces can't be made here"; exit 77; }
ip netns add "$far"
ip link add "$a" type veth peer name "$b" 2>/dev/null || { echo "skipped: veth links can't be made here"; exit 77; }
ip link set "$a" netns "$ns"
ip link set "$b" netns "$far"
ip -n "$ns" addr add 10.95.0.1/29 dev "$a"
for n in 2 3 4 5 6; do ip -n "$far" addr add "10.95.0.$n/29" dev "$b"; done
for n in "$ns" "$far"; do ip -n "$n" link set lo up; done
ip -n "$ns" link set "$a" up
ip -n "$far" link set "$b" up
# A second adapter, which carries the default route.
ip link add "$c" type veth peer name "$d"
ip link set "$c" netns "$ns"
ip link set "$d" netns "$far"
ip -n "$ns" addr add 10.94.0.1/29 dev "$c"
for n in 2 3 4 5 6; do ip -n "$far" addr add "10.94.0.$n/29" dev "$d"; done
ip -n "$ns" link set "$c" up
ip -n "$far" link set "$d" up
ip -n "$ns" route add default via 10.94.0.6

# Boot the prefix inside the namespace (bounded), then make sure that every
# process of it lives there.
timeout 180 ip netns exec "$ns" env LF_WINEPREFIX="$prefix" "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1 \
  || fail "the Wine prefix did not boot"
want_net=$(ip netns exec "$ns" readlink /proc/self/ns/net)
in_prefix() { grep -lzx "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
check_confined() {
  local n=0
  for p in $(in_prefix); do
    local net; net=$(readlink "/proc/$p/ns/net" 2>/dev/null) || continue
    [ "$net" = "$want_net" ] || fail "Wine process $p ($(tr '\0' ' ' <"/proc/$p/cmdline")) is outside the test namespace"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || fail "no process of the test's Wine prefix found"
}
check_confined

# .3 and .5 of each network: devices whose access policy is unavailable; the rest reset at once.
ip netns exec "$far" python3 "$src/tests/e2e/lib/fake_devices.py" --others reset \
  10.94.0.3=policy 10.94.0.5=policy 10.95.0.3=policy 10.95.0.5=policy >"$work/devices" &
pids+=($!)
for _ in $(seq 200); do grep -q ready "$work/devices" && break; sleep 0.05; done
grep -q ready "$work/devices" || fail "the fake devices did not start"

# start NAME ARGS...: the .exe in the namespace; wine-run and ip both exec, so $! is the Windows process.
start() {
  local name=$1; shift
  ip netns exec "$ns" env LF_WINEPREFIX="$prefix" "$wine_run" "$exe" --no-browser "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  eval "pid_$name=$!"
  for _ in $(seq 600); do [ "$(wc -l <"$work/$name.out")" -ge 2 ] && break; sleep 0.05; done
  [ "$(wc -l <"$work/$name.out")" -ge 2 ] || fail "$name: no address: $(cat "$work/$name.out" "$work/$name.err")"
  [ "$(readlink "/proc/$(eval "echo \$pid_$name")/ns/net")" = "$want_net" ] || fail "$name runs outside the test namespace"
  check_confined
}
stop() {
  local pid; pid=$(eval "echo \$pid_$1")
  kill -INT "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$1 ended with status $rc after Ctrl+C"
  [ "$(wc -l <"$work/$1.out")" -eq 2 ] || fail "$1 printed more: $(cat "$work/$1.out")"
  [ ! -s "$work/$1.err" ] || fail "$1 wrote to stderr: $(cat "$work/$1.err")"
}
stream() { ip netns exec "$ns" curl -sN --max-time 60 "$1"; }

device() {
  printf '{"type":"device","checked":%s,"total":%s,"device":{"id":"%s","name":"Possible Tarvik Pylo","hostname":"","addresses":["%s"],"http_port":18080,"https_port":18443,"preferred_scheme":"http","status":"needs_console_repair"}}' "$1" "$2" "$3" "$3"
}

# check_scan FILE TOTAL NET...: progress, the devices at .3 and .5 of each /29
# named (network by network in that order, either order within one, each with
# the count when it was found), done; nothing else but progress.
check_scan() {
  local file=$1 total=$2; shift 2
  [ "$(head -1 "$file")" = '{"type":"progress","checked":0,"total":'"$total"'}' ] || fail "first line: $(head -1 "$file")"
  [ "$(tail -1 "$file")" = '{"type":"done","checked":'"$total"',"total":'"$total"'}' ] || fail "last line: $(tail -1 "$file")"
  local ids; ids=$(grep '"type":"device"' "$file" | sed 's/.*"id":"\([0-9.]*\)".*/\1/' | tr '\n' ' ') || true
  local want="" net
  for net in "$@"; do want+="$net.3 $net.5 "; done
  [ "$(tr ' ' '\n' <<<"$ids" | sort -V | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$want" | sort -V | tr '\n' ' ')" ] \
    || fail "found $ids, wanted $want: $(cat "$file")"
  local i=0 line checked
  while read -r line; do
    local ip; ip=$(sed 's/.*"id":"\([0-9.]*\)".*/\1/' <<<"$line")
    [ "${ip%.*}" = "${*:$((i / 2 + 1)):1}" ] || fail "devices out of network order: $ids"
    checked=$(sed 's/^{"type":"device","checked":\([0-9]*\),.*/\1/' <<<"$line")
    [ "$line" = "$(device "$checked" "$total" "$ip")" ] || fail "device line: $line"
    i=$((i + 1))
  done < <(grep '"type":"device"' "$file")
  ! grep -v '^{"type":"device",' "$file" | grep -qv '^{"type":"\(progress\|done\)","checked":[0-9]*,"total":'"$total"'}$' \
    || fail "a line that is not progress, device or done: $(cat "$file")"
}

# Both adapters: the network of the default route first, one grand total; the
# wide scan takes that network alone.
start f
addr=$(sed -n 2p "$work/f.out")
stream "${addr}api/find" >"$work/scan"
check_scan "$work/scan" 12 10.94.0 10.95.0
stream "${addr}api/find-full" >"$work/full"
check_scan "$work/full" 6 10.94.0
stop f

# The adapter named by -interface in UTF-8.
start g -interface "$a"
stream "$(sed -n 2p "$work/g.out")api/find" >"$work/named"
check_scan "$work/named" 6 10.95.0
stop g

# A name that only looks the same names no adapter.
start h -interface "lf-n$id"
stream "$(sed -n 2p "$work/h.out")api/find" >"$work/none"
[ "$(cat "$work/none")" = '{"type":"error","checked":0,"total":0,"message":"Connect this computer to the same local IPv4 network as your Pylo, then try again."}' ] \
  || fail "unknown adapter: $(cat "$work/none")"
stop h

echo "windows scan in a namespace passed"
