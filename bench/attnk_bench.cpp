// attnk.tiled's forward paths in process at B = 1, Hq / Hkv = 32 / 8,
// S = 2048, D = 128, causal and not, one slot per physical core.
//
//   attnk_bench [google benchmark flags]
//   attnk_bench --write DIR   q, k, v and the tiled outputs (not causal,
//                             causal) as raw files for bench/attnk_vs_numpy.py
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "library/attnk/tiled.h"
#include "raw_file.h"

namespace {

namespace tiled = vorn::lib::attnk::tiled;
using Floats = std::vector<double>;

// At these sizes q holds 1 * 32 * 2048 * 128 = 8,388,608 doubles (64 MiB), and k and v a quarter
// of that each, 16 MiB.
constexpr int64_t kB = 1, kHq = 32, kHkv = 8, kS = 2048, kD = 128;

// The generator is seeded by the caller, so the timed runs and --write work on the same values.
Floats uniform(std::size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Floats v(n);
  for (double& x : v) x = val(rng);
  return v;
}

// The seeds differ because k and v have the same length: with one seed they would be the same
// list.
struct Inputs {
  Floats q = uniform(static_cast<std::size_t>(kB * kHq * kS * kD), 1);
  Floats k = uniform(static_cast<std::size_t>(kB * kHkv * kS * kD), 2);
  Floats v = uniform(static_cast<std::size_t>(kB * kHkv * kS * kD), 3);
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// 1 / sqrt(128), about 0.0884.
const double kScale = 1.0 / std::sqrt(static_cast<double>(kD));

// Shared by the timed runs and write_all, so the written outputs come from the path that is timed.
// kS is passed twice because q and k have the same length here.
tiled::AttnResult run_tiled(bool causal, int64_t tile_q, int64_t tile_k) {
  const Inputs& in = inputs();
  return tiled::forward_tiled(in.q, in.k, in.v, kB, kHq, kHkv, kS, kS, kD, kScale, causal, tile_q, tile_k, 0);
}

// range(0): causal; range(1), range(2): the tiles.
void BM_Tiled(benchmark::State& state) {
  const bool causal = state.range(0) != 0;
  double flops = 0.0;
  for (auto _ : state) {
    auto r = run_tiled(causal, state.range(1), state.range(2));
    // Any status but 360 counts as a refusal. SkipWithError does not leave the loop by itself,
    // hence the break.
    if (r.status != 360) {
      state.SkipWithError("tiled run refused");
      break;
    }
    flops = r.flops;
    benchmark::DoNotOptimize(r.out.data());
  }
  state.counters["cores"] = vorn::parallel::physical_cores();
  // flops is the count of one run; the counter multiplies it by the iterations and divides by the
  // elapsed time. 2e9 a run at 0.5 s a run shows as 4.
  state.counters["GFLOPs"] = benchmark::Counter(flops / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Direct(benchmark::State& state) {
  const bool causal = state.range(0) != 0;
  // Fetched before the loop, so that building the inputs stays out of the timing.
  const Inputs& in = inputs();
  for (auto _ : state) {
    auto r = tiled::forward_direct(in.q, in.k, in.v, kB, kHq, kHkv, kS, kS, kD, kScale, causal, 0, true);
    if (r.status != 360) {
      state.SkipWithError("direct run refused");
      break;
    }
    benchmark::DoNotOptimize(r.out.data());
  }
  state.counters["cores"] = vorn::parallel::physical_cores();
}

// Two values for each of three arguments make eight runs. Wall time is used because the CPU time
// of the calling thread would miss work done on other threads.
BENCHMARK(BM_Tiled)
    ->ArgsProduct({{0, 1}, {32, 64}, {128, 256}})
    ->ArgNames({"causal", "tq", "tk"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Direct)->Arg(0)->Arg(1)->ArgName("causal")->Unit(benchmark::kMillisecond)->UseRealTime();

// Stops at the first failed write or refused run with status 1; files already written stay. The
// tiles, 64 and 256, are one of the timed pairs.
int write_all(const std::string& dir) {
  const Inputs& in = inputs();
  if (!write_raw(dir + "/q", in.q) || !write_raw(dir + "/k", in.k) || !write_raw(dir + "/v", in.v)) return 1;
  for (const bool causal : {false, true}) {
    const auto r = run_tiled(causal, 64, 256);
    if (r.status != 360 || !write_raw(dir + (causal ? "/out_causal" : "/out"), r.out)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
