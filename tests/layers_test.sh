#!/usr/bin/env bash
# The folders under src/ are layers, each above the ones before it: core,
# platform, scan, app. A file includes headers of its own layer and of lower
# ones, never of a higher one. Checks the source tree, after showing on small
# planted trees that each kind of breach is caught and a sound tree passes.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
layers=(core platform scan app)

# breaches TREE: prints every include in TREE/<layer> of a header of a higher layer.
breaches() {
  local tree=$1 i
  for i in "${!layers[@]}"; do
    local above=("${layers[@]:i+1}")
    [ ${#above[@]} -gt 0 ] && [ -d "$tree/${layers[i]}" ] || continue
    local names; names=$(IFS='|'; echo "${above[*]}")
    # "app/x.hpp", "../app/x.hpp", "src/app/x.hpp" and <app/x.hpp>; not <boost/beast/core/...>.
    grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"(\.\./)*(src/)?|<)($names)/" \
      "$tree/${layers[i]}" || true
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each row: the file, what it includes, and whether that is a breach.
cases=(
  "core/a.hpp|\"platform/b.hpp\"|yes"
  "core/a.cpp|\"../scan/b.hpp\"|yes"
  "core/a.cpp|<app/b.hpp>|yes"
  "platform/a.cpp|\"scan/b.hpp\"|yes"
  "platform/x/a.hpp|\"src/app/b.hpp\"|yes"
  "scan/a.cpp|  #  include \"app/b.hpp\"|yes"
  "app/a.cpp|\"scan/b.hpp\"|no"
  "scan/a.cpp|\"platform/b.hpp\"|no"
  "platform/a.cpp|\"core/b.hpp\"|no"
  "core/a.cpp|<boost/beast/core/b.hpp>|no"
  "core/a.cpp|\"core/b.hpp\"|no"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r file include breach <<<"$row"
  n=$((n + 1)); tree="$scratch/$n"
  mkdir -p "$(dirname "$tree/$file")"
  case "$include" in *include*) line=$include ;; *) line="#include $include" ;; esac
  printf '// planted\n%s\n' "$line" >"$tree/$file"
  found=$(breaches "$tree")
  if [ "$breach" = yes ] && [ -z "$found" ]; then echo "FAIL: not caught: $file: $line" >&2; exit 1; fi
  if [ "$breach" = no ] && [ -n "$found" ]; then echo "FAIL: caught wrongly: $found" >&2; exit 1; fi
done

[ -d "$src/core" ] || { echo "FAIL: no source tree at $src" >&2; exit 1; }
found=$(breaches "$src")
if [ -n "$found" ]; then
  echo "FAIL: a lower layer includes a higher one (core < platform < scan < app):" >&2
  echo "$found" >&2
  exit 1
fi
echo "layers kept: ${#cases[@]} planted cases, $(find "$src" -name '*.[ch]pp' | wc -l) source files"
