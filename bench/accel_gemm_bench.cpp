// The CPU reference product of accel.gemm_metal's agreement check (the GEMM
// tile worker as row-band tasks of the pool, denormals flushed in the tasks)
// at m = n = k in {1024, 2048, 4096} on one core and on eight.
//
//   accel_gemm_bench [google benchmark flags]
//   accel_gemm_bench --check   one core and eight give the same bits at
//                              every size (exit status 1 otherwise); prints
//                              an FNV-1a hash of each product's bytes
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "library/accel/gemm_metal.h"
#include "library/detail/gemm.h"

namespace {

namespace gm = vorn::lib::accel::gemm_metal;

constexpr int64_t kSizes[] = {1024, 2048, 4096};

struct Operands {
  std::vector<double> a, b;
  explicit Operands(int64_t n) : a(static_cast<std::size_t>(n * n)), b(static_cast<std::size_t>(n * n)) {
    std::mt19937_64 rng(42 + static_cast<uint64_t>(n));
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (double& v : a) v = val(rng);
    for (double& v : b) v = val(rng);
  }
};

const Operands& operands(int64_t n) {
  static std::unique_ptr<Operands> cache[3];
  const int slot = n == 1024 ? 0 : n == 2048 ? 1 : 2;
  if (!cache[slot]) cache[slot] = std::make_unique<Operands>(n);
  return *cache[slot];
}

// range(0) = n, range(1) = the pool's core count.
void BM_Reference(benchmark::State& state) {
  const int64_t n = state.range(0);
  const Operands& o = operands(n);
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::vector<double> c = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["tasks"] = static_cast<double>(vorn::lib::gemm::blocked_workers(n, n));
  vorn::parallel::set_physical_cores_for_testing(0);
  state.counters["GFLOPS"] =
      benchmark::Counter(2.0 * static_cast<double>(n * n * n), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::kIs1000);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes)
    for (int64_t cores : {1, 8}) b->Args({n, cores});
  b->ArgNames({"n", "cores"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Reference)->Apply(sizes);

uint64_t fnv1a(const std::vector<double>& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  for (std::size_t i = 0; i < v.size() * sizeof(double); ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

int check() {
  for (int64_t n : kSizes) {
    const Operands& o = operands(n);
    vorn::parallel::set_physical_cores_for_testing(1);
    const std::vector<double> one = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
    vorn::parallel::set_physical_cores_for_testing(8);
    const std::vector<double> eight = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
    vorn::parallel::set_physical_cores_for_testing(0);
    if (std::memcmp(one.data(), eight.data(), one.size() * sizeof(double)) != 0) {
      std::fprintf(stderr, "n = %lld: one core and eight differ\n", static_cast<long long>(n));
      return 1;
    }
    std::printf("n = %lld: one core and eight give the same bits, hash %016llx\n", static_cast<long long>(n),
                static_cast<unsigned long long>(fnv1a(one)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return check();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
