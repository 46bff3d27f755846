// The embeddings kernels in process at n = 10^4 vectors of d = 384: the
// pairwise similarity matrix (the module's matrix routine without the reply,
// which at 10^8 entries the reply frame refuses) and k_nearest_neighbors for
// one query with k = 10 and k = n; the matrix on one core and on eight. Before
// timing, the matrix is checked bit for bit against the plain per-pair loop on
// a sample of rows, and one core against eight on every entry.
//
//   embeddings_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "library/embeddings.h"

namespace {

namespace emb = vorn::lib::embeddings;
using Vectors = std::vector<std::vector<double>>;

constexpr std::size_t kN = 10000, kD = 384;

const Vectors& data() {
  static const Vectors v = [] {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> val(0.0, 1.0);
    Vectors out(kN, std::vector<double>(kD));
    for (auto& row : out)
      for (double& x : row) x = val(rng);
    return out;
  }();
  return v;
}

double norm(const std::vector<double>& v) {
  double lane[4] = {0, 0, 0, 0};
  std::size_t s = 0;
  for (; s + 4 <= v.size(); s += 4)
    for (int j = 0; j < 4; ++j) lane[j] = std::fma(v[s + j], v[s + j], lane[j]);
  double sum = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  for (; s < v.size(); ++s) sum = std::fma(v[s], v[s], sum);
  return std::sqrt(sum);
}

bool matrix_matches_plain_loop() {
  const Vectors& v = data();
  vorn::parallel::set_physical_cores_for_testing(8);
  const auto m = emb::cosine_matrix_flat(v);
  vorn::parallel::set_physical_cores_for_testing(1);
  if (emb::cosine_matrix_flat(v) != m) {
    std::fprintf(stderr, "one core and eight give different matrices\n");
    return false;
  }
  vorn::parallel::set_physical_cores_for_testing(0);
  for (std::size_t i = 0; i < kN; i += 997)
    for (std::size_t j = 0; j < kN; ++j) {
      double want = 1.0;
      if (i != j) {
        double dot = 0;
        for (std::size_t k = 0; k < kD; ++k) dot = std::fma(v[i][k], v[j][k], dot);
        want = dot / (norm(v[i]) * norm(v[j]));
      }
      if (std::memcmp(&want, &m[i * kN + j], sizeof want) != 0) {
        std::fprintf(stderr, "entry (%zu, %zu) differs from the plain loop\n", i, j);
        return false;
      }
    }
  return true;
}

// range: cores.
void BM_cosine_matrix(benchmark::State& state) {
  const Vectors& v = data();
  vorn::parallel::set_physical_cores_for_testing(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(emb::cosine_matrix_flat(v).data());
  vorn::parallel::set_physical_cores_for_testing(0);
}
BENCHMARK(BM_cosine_matrix)->Name("matrix")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_knn(benchmark::State& state) {
  const Vectors& v = data();
  const std::vector<double> q = v[7];
  const int64_t k = state.range(0) == 0 ? static_cast<int64_t>(kN) : state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(emb::k_nearest_neighbors(q, v, k).data());
}
BENCHMARK(BM_knn)->Name("knn")->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!matrix_matches_plain_loop()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
