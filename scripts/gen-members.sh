#!/usr/bin/env bash
# Writes docs/members.md from the member tables (src/core/member_tables.h),
# with the members_page program of a build made with -DVORN_TESTS=ON:
#   scripts/gen-members.sh <build-dir>            # write docs/members.md
#   scripts/gen-members.sh <build-dir> --check    # compare only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != "--check" ]; }; then
  echo "usage: gen-members.sh <build-dir> [--check]" >&2
  exit 2
fi
build="$1"
ninja -C "$build" -j 4 members_page >/dev/null
mode=--write
[ $# -eq 2 ] && mode=--check
exec "$build/tests/members_page" "$mode" "$root/docs/members.md"
