// The CPU reference product of accel.gemm_metal's agreement check (the GEMM
// tile worker as row-band tasks of the pool, denormals flushed in the tasks)
// at m = n = k in {1024, 2048, 4096} on one core and on eight.
//
//   accel_gemm_bench [google benchmark flags]
//   accel_gemm_bench --check   one core and eight give the same bits at
//                              every size (exit status 1 otherwise); prints
//                              an FNV-1a hash of each product's bytes
//   accel_gemm_bench --hash    FNV-1a hashes of blocked_product on the
//                              bench shapes and odd and edge shapes (specials
//                              in the inputs), on 1, 8 and 15 cores
//   accel_gemm_bench --hash-unset  the same shapes: blocked_product_unset over
//                              a C of junk against blocked_product over
//                              +0.0 (exit status 1 when any differ)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/parallel.h"
#include "library/accel/gemm_metal.h"
#include "numeric/gemm.h"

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
    const auto c = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["tasks"] = static_cast<double>(vorn::numeric::gemm::blocked_workers(n, n));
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

uint64_t fnv1a(std::span<const double> v) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  for (std::size_t i = 0; i < v.size() * sizeof(double); ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

int check() {
  for (int64_t n : kSizes) {
    const Operands& o = operands(n);
    vorn::parallel::set_physical_cores_for_testing(1);
    const auto one = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
    vorn::parallel::set_physical_cores_for_testing(8);
    const auto eight = gm::gemm_metal_cpu_product(o.a, o.b, n, n, n);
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

// Values in [-1, 1); about one in 61 is NaN, an infinity, -0 or a denormal
// when specials is set (so that NaN factors of distinct payloads meet).
std::vector<double> hash_values(std::size_t count, uint64_t seed, bool specials) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> v(count);
  for (double& e : v) {
    e = val(rng);
    if (!specials) continue;
    const uint64_t x = rng();
    if (x % 61 != 0) continue;
    // Each operand's NaNs carry their own payload and sign.
    const uint64_t nan_bits = 0x7ff8000000000000ull | (seed & 0xff) | ((seed & 1) << 63);
    double nan;
    std::memcpy(&nan, &nan_bits, sizeof nan);
    const double special[] = {nan, __builtin_inf(), -__builtin_inf(), -0.0, 3.0e-310, -4.9e-324};
    e = special[(x >> 8) % 6];
  }
  return v;
}

struct HashShape {
  int64_t m, n, k;
};
const HashShape kHashShapes[] = {{1024, 1024, 1024}, {2048, 2048, 2048}, {4096, 4096, 4096}, {1, 1, 1},
                                  {3, 5, 7},          {4, 12, 256},       {16, 2048, 2048},   {17, 2048, 300},
                                  {128, 1020, 256},   {129, 1021, 257},   {255, 97, 513},     {300, 4100, 61},
                                  {1000, 999, 1001},  {64, 4096, 4096},   {513, 2047, 1025},  {8, 4096, 4096},
                                  {2049, 2048, 2047}, {5, 11008, 2032}, {8, 3001, 1500},
                                  {6, 16500, 70}};
const double kHashAlphas[] = {1.0, -0.5};

int hash() {
  const auto& kShapes = kHashShapes;
  const auto& kAlphas = kHashAlphas;
  int id = 0;
  for (const HashShape& s : kShapes)
    for (double alpha : kAlphas) {
      const bool specials = s.m * s.n * s.k < (int64_t{1} << 30);
      const std::vector<double> a = hash_values(static_cast<std::size_t>(s.m * s.k), 11 + 3 * id, specials);
      const std::vector<double> b = hash_values(static_cast<std::size_t>(s.k * s.n), 12 + 3 * id, specials);
      const std::vector<double> c0 = hash_values(static_cast<std::size_t>(s.m * s.n), 13 + 3 * id, specials);
      ++id;
      for (int cores : {1, 8, 15}) {
        vorn::parallel::set_physical_cores_for_testing(cores);
        std::vector<double> c = c0;
        vorn::numeric::gemm::blocked_product(a, b, alpha, s.m, s.n, s.k, c);
        vorn::parallel::set_physical_cores_for_testing(0);
        std::printf("%lld x %lld x %lld alpha %g cores %d: %016llx\n", static_cast<long long>(s.m),
                    static_cast<long long>(s.n), static_cast<long long>(s.k), alpha, cores,
                    static_cast<unsigned long long>(fnv1a(c)));
      }
    }
  return 0;
}

// blocked_product_unset over a C full of the hash inputs (never read) against
// blocked_product over +0.0, for every shape, alpha and core count.
int hash_unset() {
  int id = 0, differ = 0;
  for (const HashShape& s : kHashShapes)
    for (double alpha : kHashAlphas) {
      const bool specials = s.m * s.n * s.k < (int64_t{1} << 30);
      const std::vector<double> a = hash_values(static_cast<std::size_t>(s.m * s.k), 11 + 3 * id, specials);
      const std::vector<double> b = hash_values(static_cast<std::size_t>(s.k * s.n), 12 + 3 * id, specials);
      const std::vector<double> junk = hash_values(static_cast<std::size_t>(s.m * s.n), 13 + 3 * id, true);
      ++id;
      for (int cores : {1, 8, 15}) {
        vorn::parallel::set_physical_cores_for_testing(cores);
        std::vector<double> zero(junk.size(), 0.0), unset = junk;
        vorn::numeric::gemm::blocked_product(a, b, alpha, s.m, s.n, s.k, zero);
        vorn::numeric::gemm::blocked_product_unset(a, b, alpha, s.m, s.n, s.k, unset);
        vorn::parallel::set_physical_cores_for_testing(0);
        const uint64_t hz = fnv1a(zero), hu = fnv1a(unset);
        differ += hz != hu;
        std::printf("%lld x %lld x %lld alpha %g cores %d: %016llx %016llx%s\n", static_cast<long long>(s.m),
                    static_cast<long long>(s.n), static_cast<long long>(s.k), alpha, cores,
                    static_cast<unsigned long long>(hz), static_cast<unsigned long long>(hu), hz == hu ? "" : " DIFFER");
      }
    }
  return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return check();
  if (argc == 2 && std::strcmp(argv[1], "--hash") == 0) return hash();
  if (argc == 2 && std::strcmp(argv[1], "--hash-unset") == 0) return hash_unset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
