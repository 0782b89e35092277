#!/usr/bin/env bash
# The manual page: groff finds nothing to warn about in it, and it documents,
# as the bash completion offers, every option that the binary's usage lists.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${LF_BINARY:?LF_BINARY names the lan-finder binary}"
page="$src/packaging/lan-finder.1"
completion="$src/packaging/lan-finder.bash-completion"
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff warns: $warnings"

# Every option of the usage text, as "-name".
usage=$("$bin" -h 2>&1 >/dev/null) || fail "-h failed"
mapfile -t names < <(sed -n 's/^  \(-[a-z-]*\).*/\1/p' <<<"$usage")
[ ${#names[@]} -ge 5 ] || fail "read only ${#names[@]} options from the usage text"
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
offered=$(sed -n 's/^ *local options="\(.*\)"$/\1/p' "$completion")
for name in "${names[@]}"; do
  grep -qE "^\.(B|BI|BR) ${name//-/\\\\-}( |,|$)" <<<"$options" || fail "the manual page's OPTIONS lack $name"
  [[ " $offered " == *" $name "* ]] || fail "the completion does not offer $name"
done

[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
