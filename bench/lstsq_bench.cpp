// f64_lstsq_flat and dd_lstsq_flat of module exactnum.lstsq at 645 x 645 and
// 65536 x 64 (the largest square and the tallest 64-column problems the work
// limit admits), called in-process (checks, copies, factorisation, back
// substitution, the result record; no request text). The double-double
// solver runs with 2 refinement steps.
//
//   lstsq_bench [google benchmark flags]
//   lstsq_bench --write DIR   A, b and both solutions as raw doubles
//                             (a_<m>x<n>.f64, b_..., f64_..., ddhi_...,
//                             ddlo_...), for bench/lstsq_vs_numpy.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/exactnum/lstsq.h"

namespace {

namespace lstsq = vorn::lib::exactnum::lstsq;

constexpr int64_t kRefine = 2;
constexpr int64_t kShapes[][2] = {{645, 645}, {65536, 64}};

std::vector<double> uniform(std::size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = val(rng);
  return x;
}

struct Problem {
  std::vector<double> a, b;
};

Problem problem(int64_t m, int64_t n) {
  return {uniform(static_cast<std::size_t>(m * n), static_cast<uint64_t>(m * 7 + n)),
          uniform(static_cast<std::size_t>(m), static_cast<uint64_t>(m * 11 + n))};
}

void BM_F64Lstsq(benchmark::State& state) {
  const Problem p = problem(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(lstsq::f64_lstsq_flat(p.a, state.range(0), state.range(1), p.b));
}

void BM_DdLstsq(benchmark::State& state) {
  const Problem p = problem(state.range(0), state.range(1));
  for (auto _ : state)
    benchmark::DoNotOptimize(lstsq::dd_lstsq_flat(p.a, state.range(0), state.range(1), p.b, kRefine));
}

BENCHMARK(BM_F64Lstsq)->Args({645, 645})->Args({65536, 64})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdLstsq)->Args({645, 645})->Args({65536, 64})->Unit(benchmark::kMillisecond)->Iterations(1);

bool write(const std::string& path, const std::vector<double>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

int write_all(const std::string& dir) {
  for (const auto& shape : kShapes) {
    const int64_t m = shape[0], n = shape[1];
    const Problem p = problem(m, n);
    const lstsq::DDLstsq f = lstsq::f64_lstsq_flat(p.a, m, n, p.b);
    const lstsq::DDLstsq d = lstsq::dd_lstsq_flat(p.a, m, n, p.b, kRefine);
    if (f.status != 810 || d.status != 810) return 1;
    const std::string tag = "_" + std::to_string(m) + "x" + std::to_string(n) + ".f64";
    if (!write(dir + "/a" + tag, p.a) || !write(dir + "/b" + tag, p.b) || !write(dir + "/f64" + tag, f.coef_hi) ||
        !write(dir + "/ddhi" + tag, d.coef_hi) || !write(dir + "/ddlo" + tag, d.coef_lo))
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
