#!/usr/bin/env bash
# Writes the function reference, docs/reference/, from the bindings of a build
# made with -DVORN_TESTS=ON:
#   scripts/gen-reference.sh <build-dir>            # write docs/reference
#   scripts/gen-reference.sh <build-dir> --check    # compare only
#   scripts/gen-reference.sh <build-dir> --coverage [--require-descriptions]
# Builds the signature listing there first (ninja, -j 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: gen-reference.sh <build-dir> [--check | --goals | --coverage [--require-descriptions] | --out DIR]" >&2
  exit 2
fi
build="$1"; shift
ninja -C "$build" -j 4 stress_signatures >/dev/null
exec python3 "$root/tools/reference/gen_reference.py" --signatures "$build/tests/stress/stress_signatures" "$@"
