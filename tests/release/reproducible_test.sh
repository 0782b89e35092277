#!/usr/bin/env bash
# Two release builds of the same commit, in folders of different names and
# depths, must give byte-identical files.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$src" rev-parse HEAD)"

for dir in "$work/a" "$work/deeper/folder/b"; do
  mkdir -p "$(dirname "$dir")"
  git clone -q --no-hardlinks "$src" "$dir"
  git -C "$dir" checkout -q "$commit"
  # The npm tree is not needed for a release build.
  (cd "$dir" && LF_DIST="$dir/dist" dev/release >/dev/null)
done

status=0
for f in tarvik-pylo-lan-finder-windows.exe tarvik-pylo-lan-finder-linux.zip THIRD-PARTY-NOTICES.txt SHA256SUMS; do
  if cmp -s "$work/a/dist/$f" "$work/deeper/folder/b/dist/$f"; then
    echo "same: $f"
  else
    echo "DIFFERENT: $f"; status=1
  fi
done
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
