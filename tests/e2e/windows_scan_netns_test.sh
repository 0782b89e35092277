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
[ -f "$exe" ] || { echo "skipped: $exe is not built"; exit 77; }
# shellcheck source=lib/netns.sh
. "$(dirname "$0")/lib/netns.sh"
netns_need curl python3

ns="lf-w$netns_id" far="lf-v$netns_id"
netns_add "$ns" "$far"
a="lf-ñ$netns_id"
netns_veth "$ns" "$a" 10.95.0.1/29 "$far" "lf-b$netns_id" 10.95.0.{2..6}/29
# A second adapter, which carries the default route.
netns_veth "$ns" "lf-c$netns_id" 10.94.0.1/29 "$far" "lf-d$netns_id" 10.94.0.{2..6}/29
netns_ip -n "$ns" route add default via 10.94.0.6

# Every process of the prefix, booted inside the namespace, must live there.
netns_wine_boot "$ns" "$work/prefix"

# .3 and .5 of each network: devices whose access policy is unavailable; the rest reset at once.
netns_devices "$far" "$work/devices" --others reset 10.94.0.3=policy 10.94.0.5=policy 10.95.0.3=policy 10.95.0.5=policy

# start NAME ARGS...: the .exe in the namespace; wine-run and ip both exec, so $! is the Windows process.
start() {
  local name=$1; shift
  "${netns_wine[@]}" "$exe" --no-browser "$@" >"$work/$name.out" 2>"$work/$name.err" &
  netns_pids+=($!)
  eval "pid_$name=$!"
  for _ in $(seq 600); do [ "$(wc -l <"$work/$name.out")" -ge 2 ] && break; sleep 0.05; done
  [ "$(wc -l <"$work/$name.out")" -ge 2 ] || fail "$name: no address: $(cat "$work/$name.out" "$work/$name.err")"
  [ "$(readlink "/proc/$(eval "echo \$pid_$name")/ns/net")" = "$netns_wine_net" ] || fail "$name runs outside the test namespace"
  netns_wine_confined
}
# stop NAME [ERR]: Ctrl+C, status 0, nothing more on standard output, ERR (or nothing) on standard error.
stop() {
  local pid; pid=$(eval "echo \$pid_$1")
  kill -INT "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  local rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$1 ended with status $rc after Ctrl+C"
  [ "$(wc -l <"$work/$1.out")" -eq 2 ] || fail "$1 printed more: $(cat "$work/$1.out")"
  if [ $# -gt 1 ]; then
    [ "$(cat "$work/$1.err")" = "$2" ] || fail "$1: standard error $(cat "$work/$1.err"), wanted $2"
  else
    [ ! -s "$work/$1.err" ] || fail "$1 wrote to stderr: $(cat "$work/$1.err")"
  fi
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
stream "${addr}api/find-full" >"$work/wide"
check_scan "$work/wide" 6 10.94.0
stop f

# The adapter named by -interface in UTF-8.
start g -interface "$a"
stream "$(sed -n 2p "$work/g.out")api/find" >"$work/named"
check_scan "$work/named" 6 10.95.0
stop g

# A name that only looks the same names no adapter: the page gets the sentence, the console the adapters there are.
start h -interface "lf-n$netns_id"
stream "$(sed -n 2p "$work/h.out")api/find" >"$work/none"
[ "$(cat "$work/none")" = '{"type":"error","checked":0,"total":0,"message":"Connect this computer to the same local IPv4 network as your Pylo, then try again."}' ] \
  || fail "unknown adapter: $(cat "$work/none")"
grep -qF "lf-c$netns_id, $a." "$work/h.err" && here="lf-c$netns_id, $a" || here="$a, lf-c$netns_id"
stop h "No adapter is named \"lf-n$netns_id\". Adapters here: $here."

echo "windows scan in a namespace passed"
