#!/usr/bin/env bash
# Long fuzzing outside CI: every target (or the ones named) runs for the given
# number of seconds, in parallel, growing a corpus kept in the build
# directory between sessions. Reproducers land in <build>/artifacts/<target>/;
# copy each into tests/fuzz/corpus/<target>/crash-<name> once understood.
# A target written as name:N runs N processes sharing its corpus.
#   scripts/fuzz-long.sh <seconds per target> [target[:jobs] ...]
# VORN_FUZZ_RUNS=<n>: a target also stops once its processes have run n
# inputs between them. VORN_FUZZ_PROCESSES=<n>: at most n processes at once,
# the next target starting when one ends (targets start in the order given).
# Interrupting a process (SIGINT) ends it with its figures so far ("stopped").
# VORN_FUZZ_BUILD_DIR: a build configured elsewhere (CI's build-ci, say),
# used as it is; without it the script keeps its own build in build-fuzz.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz-long.sh <seconds per target> [target ...]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codec canonical pyjson frames route engine query library modules)
runs_total="${VORN_FUZZ_RUNS:-0}"
max_processes="${VORN_FUZZ_PROCESSES:-0}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorn-ccache}"
if [ -n "${VORN_FUZZ_BUILD_DIR:-}" ]; then
  build="$VORN_FUZZ_BUILD_DIR"
  grep -qs "^VORN_FUZZ:BOOL=ON" "$build/CMakeCache.txt" || { echo "$build is not a fuzzing build" >&2; exit 2; }
else
  build="$root/build-fuzz"
  # A directory left by the former stand-alone fuzz project keeps its corpus.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  # Optimised for executions per second, unlike CI's build; CI checks warnings.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON -DVORN_FUZZ=ON \
    -DVORN_FUZZ_COVERAGE=-fsanitize=fuzzer-no-link -DVORN_TESTS=OFF -DVORN_WERROR=OFF >/dev/null
fi
ninja -C "$build" fuzzers >/dev/null
fuzzers="$build/tests/fuzz"

dict_of() {
  case "$1" in
    frames | route | library | query | engine) echo requests.dict ;;
    *) echo json.dict ;;
  esac
}
names=()
jobs_of=()
running=0
for spec in "${targets[@]}"; do
  t="${spec%%:*}"
  procs=1
  [ "$spec" = "$t" ] || procs="${spec#*:}"
  names+=("$t")
  jobs_of+=("$procs")
  mkdir -p "$build/long-corpus/$t" "$build/artifacts/$t"
  rm -f "$build/artifacts/$t".*.log "$build/artifacts/$t".*.rc
  limit=()
  [ "$runs_total" -gt 0 ] && limit=(-runs=$(((runs_total + procs - 1) / procs)))
  for ((j = 0; j < procs; j++)); do
    if [ "$max_processes" -gt 0 ] && [ "$running" -ge "$max_processes" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    running=$((running + 1))
    log="$build/artifacts/$t.$j.log"
    (
      start=$SECONDS
      status=0
      "$fuzzers/fuzz_$t" -max_total_time="$seconds" "${limit[@]}" -timeout=60 -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 -dict="$root/tests/fuzz/dict/$(dict_of "$t")" -artifact_prefix="$build/artifacts/$t/" \
        "$build/long-corpus/$t" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
      echo "$status $((SECONDS - start))" >"${log%.log}.rc"
    ) &
  done
done
wait
failed=0
for i in "${!names[@]}"; do
  t="${names[$i]}"
  status=ok
  runs=0
  longest=0
  for ((j = 0; j < ${jobs_of[$i]}; j++)); do
    log="$build/artifacts/$t.$j.log"
    read -r rc took <"${log%.log}.rc" || { rc=1; took=0; }
    if [ "$rc" = 72 ] && grep -q "run interrupted" "$log"; then
      [ "$status" = FAILED ] || status=stopped  # SIGINT: stopped by hand, its figures so far
    elif [ "$rc" != 0 ]; then
      status=FAILED
      failed=1
    fi
    [ "$took" -le "$longest" ] || longest=$took
    n="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
    runs=$((runs + n))
  done
  corpus="$(find "$build/long-corpus/$t" -type f | wc -l)"
  echo "fuzz_$t: $status, $runs runs in ${longest}s over ${jobs_of[$i]} process(es), corpus $corpus inputs (logs: $build/artifacts/$t.*.log)"
done
exit "$failed"
