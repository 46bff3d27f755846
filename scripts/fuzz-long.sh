#!/usr/bin/env bash
# Long fuzzing outside CI: every target (or the ones named) runs for the given
# number of seconds, all in parallel, growing a corpus kept in the build
# directory between sessions. Reproducers land in <build>/artifacts/<target>/;
# copy each into tests/fuzz/corpus/<target>/crash-<name> once understood.
# A target written as name:N runs N processes sharing its corpus.
#   scripts/fuzz-long.sh <seconds per target> [target[:jobs] ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz-long.sh <seconds per target> [target ...]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(frames route codec library modules canonical pyjson query engine)
build="${VORN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorn-ccache}"
# A directory left by the former stand-alone fuzz project keeps its corpus.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Optimised for executions per second, unlike CI's build; CI checks warnings.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_FUZZ=ON \
  -DVORN_FUZZ_COVERAGE=-fsanitize=fuzzer-no-link -DVORN_TESTS=OFF -DVORN_WERROR=OFF >/dev/null
ninja -C "$build" fuzzers >/dev/null
fuzzers="$build/tests/fuzz"

dict_of() {
  case "$1" in
    frames | route | library | query | engine) echo requests.dict ;;
    *) echo json.dict ;;
  esac
}
pids=()
names=()
jobs_of=()
for spec in "${targets[@]}"; do
  t="${spec%%:*}"
  jobs=1
  [ "$spec" = "$t" ] || jobs="${spec#*:}"
  names+=("$t")
  jobs_of+=("$jobs")
  mkdir -p "$build/long-corpus/$t" "$build/artifacts/$t"
  for ((j = 0; j < jobs; j++)); do
    "$fuzzers/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
      -dict="$root/tests/fuzz/dict/$(dict_of "$t")" -artifact_prefix="$build/artifacts/$t/" \
      "$build/long-corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/artifacts/$t.$j.log" 2>&1 &
    pids+=($!)
  done
done
failed=0
k=0
for i in "${!names[@]}"; do
  t="${names[$i]}"
  status=ok
  runs=0
  for ((j = 0; j < ${jobs_of[$i]}; j++)); do
    wait "${pids[$k]}" || { status=FAILED; failed=1; }
    k=$((k + 1))
    n="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/artifacts/$t.$j.log" | grep -o '[0-9]*$' || echo 0)"
    runs=$((runs + n))
  done
  echo "fuzz_$t: $status, $runs runs in ${seconds}s over ${jobs_of[$i]} process(es) (logs: $build/artifacts/$t.*.log)"
done
exit "$failed"
