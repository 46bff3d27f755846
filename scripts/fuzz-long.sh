#!/usr/bin/env bash
# Long fuzzing outside CI: every target (or the ones named) runs for the given
# number of seconds, all in parallel, growing a corpus kept in the build
# directory between sessions. Reproducers land in <build>/artifacts/<target>/;
# copy each into tests/fuzz/corpus/<target>/crash-<name> once understood.
#   scripts/fuzz-long.sh <seconds per target> [target ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz-long.sh <seconds per target> [target ...]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(frames route codec library canonical pyjson query engine)
build="${VORN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorn-ccache}"
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" fuzzers >/dev/null

dict_of() {
  case "$1" in
    frames | route | library | query | engine) echo requests.dict ;;
    *) echo json.dict ;;
  esac
}
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/long-corpus/$t" "$build/artifacts/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
    -dict="$root/tests/fuzz/dict/$(dict_of "$t")" -artifact_prefix="$build/artifacts/$t/" \
    "$build/long-corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/artifacts/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=ok
  wait "${pids[$i]}" || { status=FAILED; failed=1; }
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/artifacts/$t.log" | grep -o '[0-9]*$' || echo "?")"
  echo "fuzz_$t: $status, $runs runs in ${seconds}s (log: $build/artifacts/$t.log)"
done
exit "$failed"
