#!/usr/bin/env bash
# Runs each libFuzzer target (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) over its seed corpus, every crash reproducer included, plus a
# fixed number of mutations from a fixed seed. Exits non-zero when any target
# crashes, leaks, times out or reports undefined behaviour. The targets come
# from CI's build (VORN_FUZZ_BUILD_DIR, else VORN_BUILD_DIR, else build-ci),
# configured by scripts/configure-ci.sh when it has no fuzz targets yet.
#   scripts/fuzz-regression.sh [runs per target, default 2000]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-2000}"
build="${VORN_FUZZ_BUILD_DIR:-${VORN_BUILD_DIR:-$root/build-ci}}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorn-ccache}"
grep -qs "^VORN_FUZZ:BOOL=ON" "$build/CMakeCache.txt" || "$root/scripts/configure-ci.sh" "$build"
ninja -C "$build" fuzzers >/dev/null

targets=(frames route codec library modules canonical pyjson query engine)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
dict_of() {
  case "$1" in
    frames | route | library | query | engine) echo requests.dict ;;
    *) echo json.dict ;;
  esac
}
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/new"
  # New inputs go to the scratch directory, never into the kept corpus.
  "$build/tests/fuzz/fuzz_$t" -runs="$runs" -seed=1 -print_final_stats=1 -timeout=60 -rss_limit_mb=4096 \
    -max_len=65536 -dict="$root/tests/fuzz/dict/$(dict_of "$t")" -artifact_prefix="$out/$t/" \
    "$out/$t/new" "$root/tests/fuzz/corpus/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/$t.log" | grep -o '[0-9]*$' || echo "?") runs)"
  else
    failed=1
    echo "fuzz_$t: FAILED"
    grep -a -E -A30 'ERROR|reply check|SUMMARY' "$out/$t.log" | head -60
    for a in "$out/$t"/crash-* "$out/$t"/leak-* "$out/$t"/timeout-* "$out/$t"/oom-*; do
      [ -e "$a" ] && echo "  reproducer: $(base64 -w0 "$a" | head -c 2000)"
    done
  fi
done
exit "$failed"
