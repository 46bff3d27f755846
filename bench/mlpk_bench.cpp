// The MLP kernels in process: gemm_project_flat, the feed-forward block's
// projection, at square 2048 and at M = 8 (within its operand limits), and
// the four gates at 2^24 elements, each with the pool set to the given core
// count. Before timing, every shape is checked to give the same bits on one
// core as on the most cores measured.
//
//   mlpk_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "core/huge_pages.h"
#include "core/parallel.h"
#include "library/mlpk/gated_ffn.h"

namespace {

namespace ffn = vorn::lib::mlpk::gated_ffn;
using Floats = std::vector<double>;

// 2^24 doubles are 128 MiB, so a gate reads 256 MiB of operands in one call.
constexpr int64_t kGateN = int64_t{1} << 24;

// The values depend only on n, seed and the range, so a later run with the same standard library
// works on the same operands.
Floats uniform(std::size_t n, uint64_t seed, double lo, double hi) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(lo, hi);
  // Read once, on the first call, so all operands of a run get the same kind of allocation. Only
  // the exact value "1" selects the plain resize.
  static const char* const small = std::getenv("VORN_BENCH_SMALL_PAGES");
  Floats v;
  if (small && std::strcmp(small, "1") == 0)
    v.resize(n);
  else
    vorn::huge_pages::assign_zeros(v, n);
  // The loop runs over v itself, so v must already hold n elements here, whichever branch sized
  // it.
  for (double& x : v) x = val(rng);
  return v;
}

// For a projection, a holds m * k values and b holds k * n.
struct Operands {
  Floats a, b;
};

// Operands are built once per shape and kept until exit. The returned reference stays valid as
// other shapes are added, because std::map does not move its elements.
const Operands& operands(int64_t m, int64_t n, int64_t k) {
  static std::map<std::tuple<int64_t, int64_t, int64_t>, Operands> cache;
  auto it = cache.find({m, n, k});
  if (it == cache.end()) {
    // b takes the next seed, so the two matrices differ: 8, 4096, 4096 gives 56 + 12288 + 4096 =
    // 16440 for a and 16441 for b.
    const auto seed = static_cast<uint64_t>(m * 7 + n * 3 + k);
    it = cache.emplace(std::make_tuple(m, n, k), Operands{uniform(static_cast<std::size_t>(m * k), seed, -1, 1),
                                                          uniform(static_cast<std::size_t>(k * n), seed + 1, -1, 1)})
             .first;
  }
  return it->second;
}

const Operands& gate_operands() {
  static const Operands o{uniform(kGateN, 3, -6, 6), uniform(kGateN, 4, -2, 2)};
  return o;
}

using GateFn = ffn::GatedFfnResult (*)(const Floats&, const Floats&, int64_t, int64_t);
// kGateNames runs parallel to this array, and the loops over the gates use a literal 4: a new gate
// needs a change in each of these places.
constexpr GateFn kGates[] = {ffn::swiglu_gate, ffn::geglu_tanh_gate, ffn::geglu_tanh_fast_gate, ffn::geglu_erf_gate};
constexpr const char* kGateNames[] = {"swiglu", "geglu_tanh", "geglu_tanh_fast", "geglu_erf"};

// range: m, n, k, cores.
void BM_Project(benchmark::State& state) {
  const int64_t m = state.range(0), n = state.range(1), k = state.range(2);
  // Fetched before the timed loop, so building the operands never counts towards the result.
  const Operands& o = operands(m, n, k);
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(3)));
  for (auto _ : state) benchmark::DoNotOptimize(ffn::gemm_project_flat(o.a, o.b, 1.0, m, n, k));
  vorn::parallel::set_physical_cores_for_testing(0);
  // Counts one multiplication and one addition per m * n * k: the 2048 cube is about 17.2e9
  // operations, so 100 ms an iteration shows as about 172 G/s.
  state.counters["GFLOPs"] = benchmark::Counter(2.0 * static_cast<double>(m * n * k),
                                                benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// range: gate index, cores.
void BM_Gate(benchmark::State& state) {
  const Operands& o = gate_operands();
  const GateFn gate = kGates[state.range(0)];
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(gate(o.a, o.b, kGateN, 0));
  vorn::parallel::set_physical_cores_for_testing(0);
  // Every gate is registered under the same name, so the label tells them apart in the output.
  state.SetLabel(kGateNames[state.range(0)]);
}

constexpr int64_t kShapes[][3] = {{2048, 2048, 2048}, {8, 4096, 4096}, {8, 11008, 2032}, {8, 2032, 11008}};

// Carries on after a mismatch so that each differing shape or gate is reported. It also fills both
// operand caches before any benchmark runs.
bool same_bits(int cores) {
  bool ok = true;
  for (const auto& s : kShapes) {
    const Operands& o = operands(s[0], s[1], s[2]);
    vorn::parallel::set_physical_cores_for_testing(1);
    const auto one = ffn::gemm_project_flat(o.a, o.b, 1.0, s[0], s[1], s[2]).out;
    vorn::parallel::set_physical_cores_for_testing(cores);
    if (ffn::gemm_project_flat(o.a, o.b, 1.0, s[0], s[1], s[2]).out != one) {
      std::fprintf(stderr, "projection %lldx%lldx%lld: bits differ\n", static_cast<long long>(s[0]),
                   static_cast<long long>(s[1]), static_cast<long long>(s[2]));
      ok = false;
    }
  }
  const Operands& g = gate_operands();
  for (std::size_t i = 0; i < 4; ++i) {
    vorn::parallel::set_physical_cores_for_testing(1);
    const auto one = kGates[i](g.a, g.b, kGateN, 0).out;
    vorn::parallel::set_physical_cores_for_testing(cores);
    if (kGates[i](g.a, g.b, kGateN, 0).out != one) {
      std::fprintf(stderr, "gate %s: bits differ\n", kGateNames[i]);
      ok = false;
    }
  }
  vorn::parallel::set_physical_cores_for_testing(0);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before same_bits overrides the core count. A machine with 16 cores measures 1 and 8, one
  // with 4 measures 1 and 4.
  const int cores = vorn::parallel::physical_cores() < 8 ? vorn::parallel::physical_cores() : 8;
  if (!same_bits(cores)) return 1;
  for (const int c : {1, cores}) {
    // The order of Args must match the state.range indices in BM_Project. Real time is used
    // because the main thread's CPU time would miss work done on pool threads.
    for (const auto& s : kShapes)
      benchmark::RegisterBenchmark("project", BM_Project)->Args({s[0], s[1], s[2], c})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int64_t g = 0; g < 4; ++g)
      benchmark::RegisterBenchmark("gate", BM_Gate)->Args({g, c})->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
