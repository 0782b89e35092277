#!/usr/bin/env bash
# The manual page: groff finds nothing to warn about in it, man renders it
# within 80 columns at MANWIDTH=80, and its OPTIONS name every option that
# the binary's usage lists (the completion test checks the completions so).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
page="$src/packaging/lan-finder.1"
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
export LC_ALL=C.UTF-8  # so that a line's length counts characters, not bytes
err=$(mktemp)
trap 'rm -f "$err"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff warns: $warnings"

rendered=$(env -u MANOPT MANWIDTH=80 man -l "$page" 2>"$err") || fail "man failed: $(cat "$err")"
[ -n "$rendered" ] || fail "man rendered nothing"
while IFS= read -r line; do
  [ ${#line} -le 80 ] || fail "a line of ${#line} columns at MANWIDTH=80: $line"
done <<<"$rendered"

# Every option of the usage text, as "-name".
usage=$("$bin" -h 2>&1 >/dev/null) || fail "-h failed"
mapfile -t names < <(sed -n 's/^  \(-[a-z-]*\).*/\1/p' <<<"$usage")
[ ${#names[@]} -ge 5 ] || fail "read only ${#names[@]} options from the usage text"
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
for name in "${names[@]}"; do
  grep -qE "^\.(B|BI|BR) ${name//-/\\\\-}( |,|$)" <<<"$options" || fail "the manual page's OPTIONS lack $name"
done

[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
