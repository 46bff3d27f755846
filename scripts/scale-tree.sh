#!/usr/bin/env bash
# Makes a scratch copy of the tree with N generated copies of one library
# module (default: 600 copies of sketch) spread over the 27 builds, each with
# its own case file, to time CI at the size of the whole library:
#   scripts/scale-tree.sh <dest> [copies] [module path] [build of its cases]
#   CCACHE_DIR=$(mktemp -d) VORN_BUILD_DIR=<dest>/build-ci <dest>/scripts/test.sh
# The copy is for measuring only; nothing in it is meant to be committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:?usage: scale-tree.sh <dest> [copies] [module path] [build]}"
copies="${2:-600}"
module="${3:-sketch}"   # path under src/library without .cpp, e.g. net/url
build="${4:-s021}"      # the build whose case file of the module is copied
ns="${module//\//::}"
wire="${module//\//.}"
[ ! -e "$dest" ] || { echo "$dest exists" >&2; exit 1; }
mkdir -p "$dest"
(cd "$root" && git ls-files --cached --others --exclude-standard | while IFS= read -r f; do
  [ -f "$f" ] && printf '%s\0' "$f"
done | xargs -0 cp --parents -t "$dest")
mkdir -p "$dest/src/library/scale"
declare -a extra
for ((i = 0; i < copies; i++)); do
  name="$(printf 'm%03d' "$i")"
  # the copy still sees what the module's own header declares
  sed -e "s/^namespace vorn::lib::${ns} {/namespace vorn::lib::scale::${name} {\nusing namespace ::vorn::lib::${ns};/" \
      -e "s/}  \/\/ namespace vorn::lib::${ns}\$/}  \/\/ namespace vorn::lib::scale::${name}/" \
      -e "s/Module m{\"${wire}\"/Module m{\"scale.${name}\"/" \
      "$root/src/library/${module}.cpp" >"$dest/src/library/scale/${name}.cpp"
  # records the module itself declares get a tag of their own per copy
  recs="$(grep -o '^VORN_RECORD([A-Za-z_0-9]*' "$dest/src/library/scale/${name}.cpp" | sed 's/VORN_RECORD(//' || true)"
  for r in $recs; do
    sed -i "s/^VORN_RECORD(${r},/VORN_RECORD_TAGGED(${r}, \"${r}_${name}\",/" "$dest/src/library/scale/${name}.cpp"
  done
  b="$(printf 's%03d' $((i % 27)))"
  extra[$((i % 27))]+=", scale::${name}"
  mkdir -p "$dest/tests/library/$b"
  sed -e "s/^module ${wire}\$/module scale.${name}/" "$root/tests/library/${build}/${wire}.cases" \
    >"$dest/tests/library/$b/scale.${name}.cases"
  for r in $recs; do
    sed -i "s/\"__corvane_struct\":\"${r}\"/\"__corvane_struct\":\"${r}_${name}\"/g" "$dest/tests/library/$b/scale.${name}.cases"
  done
done
for ((b = 0; b < 27; b++)); do
  f="$dest/src/builds/$(printf 's%03d' "$b").cpp"
  [ -n "${extra[$b]:-}" ] || continue
  if grep -q 'VORN_BUILD()' "$f"; then
    sed -i "s/VORN_BUILD()/VORN_BUILD(${extra[$b]#, })/" "$f"
  else
    # the list may span lines: add before the closing parenthesis of VORN_BUILD(...)
    python3 - "$f" "${extra[$b]}" <<'PY'
import re, sys
path, extra = sys.argv[1], sys.argv[2]
s = open(path).read()
i = s.index('VORN_BUILD(')
j = s.index(')', i)
open(path, 'w').write(s[:j] + extra + s[j:])
PY
  fi
done
echo "$dest: $copies copies of $wire as scale.mNNN over 27 builds"
