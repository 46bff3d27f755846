#!/usr/bin/env bash
# Sets up the machine and runs CI. The layer check of src/ comes first
# (scripts/check-layers.sh). One clang build (scripts/configure-ci.sh:
# AddressSanitizer, UndefinedBehaviorSanitizer, libstdc++ assertions, warnings
# as errors) links the workers, the tests and the libFuzzer targets from the
# same objects; every fuzz corpus replays against it while every test runs.
# Beside that build and the tests, GCC 12 builds the workers and tools again
# as the plain build does (docs/building.md) (RelWithDebInfo, warnings as errors by
# default with GCC 12, no tests): a newcomer's first build is the one CI
# proves, and the optimiser's warnings and GCC's own are caught for every
# file it compiles. The stress sweep runs on those workers, and a slice of it
# on the clang build's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" test
build="${VORN_BUILD_DIR:-$root/build-ci}"
gcc_build="${VORN_GCC_BUILD_DIR:-$root/build-gcc}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorn-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# The module library is built against a precompiled header.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reference scripts (NumPy, cvxopt, SciPy) run one BLAS thread each: CTest runs
# one test per core, and idle BLAS threads spinning beside them starved the run.
# (Not OMP_NUM_THREADS: nproc reads it.)
export OPENBLAS_NUM_THREADS=1

timings=()
phase() {
  local name="$1" start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  timings+=("$name $((SECONDS - start))s")
  return "$rc"
}

# Includes between src/ folders keep to the layer table: checked before any build.
phase layers "$root/scripts/check-layers.sh"
phase configure "$root/scripts/configure-ci.sh" "$build"
# The plain build (docs/building.md): nothing set but the build directory, the machine's
# compiler (Debian 12's GCC 12) and every reference CMake finds. No option of an
# earlier configure of the directory carries over (cmake --fresh would also
# delete its objects).
gcc_check() {
  rm -f "$gcc_build/CMakeCache.txt"
  env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake -S "$root" -B "$gcc_build" -G Ninja >/dev/null || return 1
  local cxx
  cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$gcc_build/CMakeCache.txt")"
  if ! "$cxx" -v 2>&1 | grep -q '^gcc version 12\.' || ! grep -q '^VORN_WERROR:BOOL=ON$' "$gcc_build/CMakeCache.txt"; then
    echo "the plain build's compiler ($cxx) is not GCC 12 with warnings as errors"
    return 1
  fi
  # The workers first: the stress sweep runs on them while the tools compile.
  local workers
  workers="$(ninja -C "$gcc_build" -t targets all | sed -n 's/^\(worker_s[0-9]*\): .*/\1/p' | sort -u)"
  if ! ninja -C "$gcc_build" $workers >"$gcc_build/ci-build.log" 2>&1 || ! touch "$gcc_workers" ||
     ! ninja -C "$gcc_build" >>"$gcc_build/ci-build.log" 2>&1; then
    grep -v '^\[' "$gcc_build/ci-build.log" | head -200
    echo "GCC 12 build failed (log: $gcc_build/ci-build.log)"
    return 1
  fi
}
# The clang build's links and the tests leave much of the machine idle: the
# plain build compiles beside them from the start, at the lowest priority, so
# they keep the cores they ask for.
gcc_out="$(mktemp)"
gcc_workers="$(mktemp -u)"  # made once the GCC workers are linked
gcc_start=$SECONDS
(renice -n 19 -p "$BASHPID" >/dev/null && gcc_check) >"$gcc_out" 2>&1 &
gcc_pid=$!
# A failing step ends the run only once the build beside it has stopped.
trap 'wait' EXIT
phase build ninja -C "$build"
# The stress sweep's calls on this build's workers: the sanitizers and the
# debug checks (a call that runs admitted work without a row in docs/budget.md's
# long-call table, or charges after its last admitted scope closed, aborts;
# so does a reply past the frame) see none of its calls on the plain
# workers. A slice of every kind runs here from the start of the tests to
# the end of the baseline pass, 3 jobs at the lowest priority, with the
# limits of a sanitizer build (--sanitized) and no ratios to the yardstick,
# which rate the optimised workers (tests/stress/README.md). The library
# kinds take the modules of the long calls, of the worker pool and of
# results near the frame across nine builds (min_cost_max_flow's heavy call
# is a budget refusal of 31-36 s here); the engines kind, one unit of each
# request kind but the profiling engines'.
stress_debug() {
  local sweep=(python3 "$root/tests/stress/sweep.py" --build-dir "$build" --sanitized --yardstick-runs 0 --jobs 3)
  local rc=0
  "${sweep[@]}" --cases huge,mid,long,deep,type,empty,pairs,caps,heavy,frame --functions '^(?!min_cost_max_flow$)' \
    --modules '^(optimization\.(linear|flow)|graph_analytics\.centrality|attnk\.(tiled|flash)|sheet\.api|causal_inference\.panel|survival_analysis\.cox|inference\.resample|evaluation\.resample|compression\.lz77|checksum|survival)$' || rc=1
  "${sweep[@]}" --cases engines \
    --functions '^(monte_carlo|time_series|compare|scenario|decision_tree|mcmc|join_detect|query_execute|pipeline_execute|datasets|dataset references|column_rank_init)$' || rc=1
  return "$rc"
}
debug_log="$build/stress-debug.log"
debug_start=$SECONDS
(renice -n 19 -p "$BASHPID" >/dev/null && stress_debug) >"$debug_log" 2>&1 &
debug_pid=$!
# A fresh build directory has no timings of its own: seed CTest's with the
# kept ones, so the longest entries start first rather than last.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  { grep -v '^#' "$root/tests/ctest_costs.txt" | awk '{print $1, 1, $2}'; echo ---; } >"$costs"
fi
# Every corpus plus a short fixed run of each target, from this build. The
# nine targets leave cores free, so they run beside the tests.
fuzz_log="$build/fuzz-regression.log"
fuzz_start=$SECONDS
env VORN_FUZZ_BUILD_DIR="$build" bash "$root/scripts/fuzz-regression.sh" >"$fuzz_log" 2>&1 &
fuzz_pid=$!
ctest_status=0
phase ctest ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || ctest_status=$?
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$fuzz_log"
timings+=("fuzz(beside-ctest) $((SECONDS - fuzz_start))s")
if [ "$fuzz_status" -ne 0 ] || [ "$ctest_status" -ne 0 ]; then
  echo "fuzz exit $fuzz_status, ctest exit $ctest_status"
  exit 1
fi
# Kernels built for both the baseline target and AVX2+FMA (core/cpu_features.h)
# run their baseline path too, on the same build, with VORN_CPU_BASELINE=1:
# every library case entry and the C++ suites of the builds and core and
# engine kernels that have two paths, less their long suites of other work
# (LpPivotPaths and GemmTileWorkerPortable already run the portable LP and GEMM
# kernels themselves).
baseline_skip='^lib_s0(0[0-8]|10|14|1[7-9]|2[0-13-6])_tests\.|_tests\.(Gbdt|Geo[A-Za-z]*|GaussianProcess|Resampling'
baseline_skip+='|Regression|LpPivotPaths|GemmTileWorker|LpBatchedColumns|GlpkCrossCheck|Scheduling|OptionPricing|Ode|QuadraticCrossCheck'
baseline_skip+='|Routing|Robust|Optimize|Strategy[A-Za-z]*|Tournament[A-Za-z]*|Stochastic|AssignmentOracle)$'
phase ctest-baseline env VORN_CPU_BASELINE=1 ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
  -R '^lib_|^core_tests\.Rt|^engine_tests\.Simulation(KernelPaths|Engines|Parallel)$' -E "$baseline_skip"

# The stress sweep needs only the GCC workers: it runs while the rest of that
# build compiles at the lowest priority beside it.
while [ ! -e "$gcc_workers" ] && kill -0 "$gcc_pid" 2>/dev/null; do sleep 2; done
stress_status=0
if [ -e "$gcc_workers" ]; then
  timings+=("gcc-workers-linked $((SECONDS - gcc_start))s")
  # Huge counts in every numeric position of every function, the largest lists
  # beside the largest caps and zero tolerances, the cap check (a loop that
  # stops early answers the same under any cap) and results grown past the
  # frame, and the engines' and the other request kinds' worst shapes, on those
  # workers (tests/stress/README.md); every reply must be one JSON frame within
  # 64 MB, and every call within its memory bound. The signature listing comes
  # from the test build.
  # An idle worker after a large group-by: within its resident state plus 64
  # MB (resident sets, which the sweep's load beside it does not move).
  idle_log="$(mktemp)"
  idle_start=$SECONDS
  python3 "$root/tests/stress/idle_after_large.py" --build-dir "$gcc_build" idle --kinds group-by,group-by-2 \
    >"$idle_log" 2>&1 &
  idle_pid=$!
  phase stress python3 "$root/tests/stress/sweep.py" --build-dir "$gcc_build" \
    --signatures "$build/tests/stress/stress_signatures" --cases huge,pairs,caps,frame,engines,requests \
    --jobs "$(nproc)" || stress_status=$?
  # The Int sizes and caps of every function raised until the call is refused, on workers whose CPU
  # backstop is 200 ms: each call answered or refused within 400 ms of CPU.
  phase stress-backstop python3 "$root/tests/stress/sweep.py" --build-dir "$gcc_build" \
    --signatures "$build/tests/stress/stress_signatures" --cases backstop --backstop-ms 200 --yardstick-runs 0 \
    --jobs "$(nproc)" || stress_status=$?
  # Every function with one argument at a time at an edge of its type and name: a value answered where
  # it has none, or a refusal that does not name the argument, fails unless tests/stress/edges_kept.tsv
  # keeps it (and why); so does a register row whose edge no longer flags.
  phase stress-edges python3 "$root/tests/stress/edges.py" --build-dir "$gcc_build" \
    --signatures "$build/tests/stress/stress_signatures" --jobs "$(nproc)" --check || stress_status=$?
  idle_status=0
  wait "$idle_pid" || idle_status=$?
  cat "$idle_log"
  timings+=("stress-idle(beside-stress) $((SECONDS - idle_start))s")
  [ "$idle_status" -eq 0 ] || stress_status=1
fi
gcc_status=0
wait "$gcc_pid" || gcc_status=$?
cat "$gcc_out"
rm -f "$gcc_workers"
timings+=("gcc-build(beside-build-tests-and-stress) $((SECONDS - gcc_start))s")
debug_status=0
wait "$debug_pid" || debug_status=$?
cat "$debug_log"
timings+=("stress-debug(beside-tests) $((SECONDS - debug_start))s")
[ "$gcc_status" -eq 0 ] || exit 1
[ "$debug_status" -eq 0 ] || { echo "stress sweep on the sanitizer build failed (log: $debug_log)"; exit 1; }
[ "$stress_status" -eq 0 ] || exit 1
echo "phases: ${timings[*]}"
