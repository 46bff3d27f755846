// transform's rank_transform and quantile_transform in process at n = 10^6
// values with ties (a grid of 10^5 levels), the module's routines without
// the reply. Run beside scipy.stats.rankdata by bench/transform_vs_scipy.sh.
//
//   transform_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "library/transform.h"

namespace {

constexpr std::size_t kN = 1000000;

const std::vector<double>& data() {
  static const std::vector<double> v = [] {
    std::vector<double> out(kN);
    uint64_t s = 42;
    for (double& x : out) {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      x = static_cast<double>((s >> 33) % 100000) * 0.5;
    }
    return out;
  }();
  return v;
}

void BM_rank_transform(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::transform::rank_transform(data()));
}
void BM_quantile_transform(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::transform::quantile_transform(data()));
}
BENCHMARK(BM_rank_transform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_quantile_transform)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
