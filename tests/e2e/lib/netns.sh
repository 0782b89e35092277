# shellcheck shell=bash
# Test networks for the shell tests: network namespaces joined by veth pairs,
# torn down when the test ends, however it ends. Source it before making
# anything: without root or the ip tool the test ends here as skipped (77).
# It makes $work, a scratch folder, and fail MESSAGE.
#
#   netns_need TOOL...     skipped (77) unless every TOOL is installed
#   netns_add NAME...      namespaces with lo up; make each NAME unique with $netns_id
#   netns_veth NS_A IF_A ADDR_A NS_B IF_B [ADDR_B...]
#                          a veth pair, both ends up: IF_A in NS_A with ADDR_A
#                          (address/length), IF_B in NS_B with every ADDR_B
#   netns_devices NS LOG ARG...
#                          tests/e2e/lib/fake_devices.py ARG... inside NS, its
#                          output in LOG; returns once it listens
#   netns_wine_boot NS PREFIX
#                          boots a Wine prefix of its own inside NS (see below);
#                          then "${netns_wine[@]}" PROGRAM ARG... runs a Windows
#                          program with it inside NS (every step execs: a pid
#                          taken with $! is the Windows process's own)
#   netns_wine_confined    fails unless every process of that prefix lives in NS
#   netns_pids             an array: pids of processes the test started inside
#                          the namespaces
#
# The EXIT trap, netns_cleanup (a test that sets a trap of its own calls it
# there): first the processes in netns_pids and the prefix's wineserver end
# (a process still running inside a namespace would keep its network alive),
# then the namespaces and $work go. Link names made from $netns_id fit the
# 15 bytes a link name may have when the rest of the name is 7 bytes or less.

[ "$(id -u)" = 0 ] || { echo "skipped: making network namespaces needs root"; exit 77; }
command -v ip >/dev/null || { echo "skipped: the ip tool is missing"; exit 77; }

netns_src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck disable=SC2034  # the tests name their namespaces and links with it
netns_id=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
netns_made=()
netns_pids=()
netns_wine_prefix=""
netns_wine_net=""
netns_wine=()
work=$(mktemp -d)

fail() { echo "FAIL: $*" >&2; exit 1; }

# ip with its own error kept: a failed step ends the test saying what ip said.
netns_ip() {
  local said
  said=$(ip "$@" 2>&1 >/dev/null) || fail "ip $*: ${said:-exit status $?}"
}

netns_cleanup() {
  local p ns
  for p in ${netns_pids[@]+"${netns_pids[@]}"}; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null || true; done
  netns_pids=()
  [ -z "$netns_wine_prefix" ] || netns_wine_end
  for ns in ${netns_made[@]+"${netns_made[@]}"}; do ip netns del "$ns" 2>/dev/null || true; done
  netns_made=()
  rm -rf "$work"
}
trap netns_cleanup EXIT

# The throwaway prefix's server ends, and so does the folder in /tmp where
# Wine keeps that server's lock, named for the prefix's device and inode.
netns_wine_end() {
  local lock dir
  [ -d "$netns_wine_prefix" ] || return 0
  lock=$(printf 'server-%x-%x' "0x$(stat -c %D "$netns_wine_prefix")" "$(stat -c %i "$netns_wine_prefix")")
  WINEPREFIX="$netns_wine_prefix" wineserver -k 2>/dev/null && WINEPREFIX="$netns_wine_prefix" wineserver -w 2>/dev/null
  for dir in /tmp/wine-*/"$lock"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "${dir%/*}" 2>/dev/null || true
  done
}

netns_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

netns_add() {
  local ns said
  for ns in "$@"; do
    said=$(ip netns add "$ns" 2>&1) || { echo "skipped: network namespaces can't be made here: $said"; exit 77; }
    netns_made+=("$ns")
    netns_ip -n "$ns" link set lo up
  done
}

netns_veth() {
  local ns_a=$1 if_a=$2 addr_a=$3 ns_b=$4 if_b=$5 addr said
  shift 5
  said=$(ip link add "$if_a" type veth peer name "$if_b" 2>&1) \
    || { echo "skipped: veth links can't be made here: $said"; exit 77; }
  netns_ip link set "$if_a" netns "$ns_a"
  netns_ip link set "$if_b" netns "$ns_b"
  netns_ip -n "$ns_a" addr add "$addr_a" dev "$if_a"
  for addr in "$@"; do netns_ip -n "$ns_b" addr add "$addr" dev "$if_b"; done
  netns_ip -n "$ns_a" link set "$if_a" up
  netns_ip -n "$ns_b" link set "$if_b" up
}

netns_devices() {
  local ns=$1 log=$2 _
  shift 2
  ip netns exec "$ns" python3 "$netns_src/tests/e2e/lib/fake_devices.py" "$@" >"$log" &
  netns_pids+=($!)
  for _ in $(seq 200); do grep -q ready "$log" && return 0; sleep 0.05; done
  fail "the fake devices did not start"
}

# Wine's server and services make the sockets and list the adapters, so a
# prefix shared with the machine's namespace would scan the machine's own
# networks: the test's prefix is booted inside NS (bounded), and every process
# of it is checked to live there.
netns_wine_boot() {
  netns_need wine wineserver
  netns_wine_prefix=$2
  netns_wine=(ip netns exec "$1" env LF_WINEPREFIX="$2" "$netns_src/dev/wine-run")
  timeout 180 "${netns_wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1 || fail "the Wine prefix did not boot"
  netns_wine_net=$(ip netns exec "$1" readlink /proc/self/ns/net)
  netns_wine_confined
}

netns_wine_confined() {
  local n=0 p net
  while read -r p; do
    net=$(readlink "/proc/$p/ns/net" 2>/dev/null) || continue
    [ "$net" = "$netns_wine_net" ] \
      || fail "Wine process $p ($(tr '\0' ' ' <"/proc/$p/cmdline")) is outside the test namespace"
    n=$((n + 1))
  done < <(grep -lzx "WINEPREFIX=$netns_wine_prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
  [ "$n" -gt 0 ] || fail "no process of the test's Wine prefix found"
}
