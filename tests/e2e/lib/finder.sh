# Shared by the shell tests that run the finder in the background. Source it
# after setting `launch`, the command that starts the finder (an array), and
# optionally `start_seconds`, how long its first lines may take (default 10).
# It makes $work (removed on exit, with every finder still running ended).

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
address_re='^http://127\.0\.0\.1:[0-9]{1,5}/lan-finder/[0-9a-f]{48}/$'

# start NAME [ENV...] -- ARGS...: the finder in the background, output in
# $work/NAME.{out,err}, its pid in $pid_NAME.
start() {
  local name=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env "${envs[@]}" "${launch[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  eval "pid_$name=$!"
}

# wait_lines NAME N: until stdout holds N lines.
wait_lines() {
  local _
  for _ in $(seq $(( ${start_seconds:-10} * 20 ))); do
    [ "$(wc -l <"$work/$1.out")" -ge "$2" ] && return 0
    sleep 0.05
  done
  fail "$1 printed $(wc -l <"$work/$1.out") lines, wanted $2: $(cat "$work/$1.out" "$work/$1.err")"
}
