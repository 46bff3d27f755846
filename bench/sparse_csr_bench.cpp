// csr_matvec, csr_transpose and csr_coalesce of sparse_numerics.csr on
// matrices of 10,000,000 stored entries, called in-process (the record
// forms: validation, the work, fresh result lists).
//
//   sparse_csr_bench [google benchmark flags]
//   sparse_csr_bench --write DIR     the same matrices as raw files, for
//                                    bench/sparse_csr_vs_scipy.py
//
// Both matrices have 1,000,000 rows and columns and 10 entries per row in
// random column order. "spread" draws columns from the whole row (almost no
// repeated positions); "clustered" draws them from 5 neighbouring columns,
// so about half of the entries repeat a position and coalescing merges them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/sparse_numerics/csr.h"
#include "raw_file.h"

namespace {

using vorn::lib::sparse_numerics::csr::CSRMatrix;
namespace csr = vorn::lib::sparse_numerics::csr;

constexpr int64_t kRows = 1'000'000;
constexpr int64_t kPerRow = 10;

CSRMatrix make(bool clustered, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> any_col(0, kRows - 1);
  std::uniform_int_distribution<int64_t> near(0, 4);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  CSRMatrix m;
  m.nrows = m.ncols = kRows;
  m.indptr.reserve(kRows + 1);
  m.indptr.push_back(0);
  m.indices.reserve(kRows * kPerRow);
  m.values.reserve(kRows * kPerRow);
  for (int64_t r = 0; r < kRows; ++r) {
    const int64_t base = any_col(rng) % (kRows - 5);
    for (int64_t k = 0; k < kPerRow; ++k) {
      m.indices.push_back(clustered ? base + near(rng) : any_col(rng));
      m.values.push_back(val(rng));
    }
    m.indptr.push_back(static_cast<int64_t>(m.indices.size()));
  }
  return m;
}

struct Data {
  CSRMatrix spread = make(false, 42);
  CSRMatrix clustered = make(true, 43);
  std::vector<double> x;
  Data() {
    std::mt19937_64 rng(44);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    x.resize(kRows);
    for (double& v : x) v = val(rng);
  }
};

const Data& data() {
  static const Data d;
  return d;
}

void BM_CsrMatvec(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(csr::csr_matvec(d.spread, d.x));
  state.SetItemsProcessed(state.iterations() * kRows * kPerRow);
}

void BM_CsrMatvecKernel(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(csr::csr_matvec_values(d.spread, d.x));
  state.SetItemsProcessed(state.iterations() * kRows * kPerRow);
}

void BM_CsrTranspose(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(csr::csr_transpose(d.spread));
  state.SetItemsProcessed(state.iterations() * kRows * kPerRow);
}

void BM_CsrCoalesce(benchmark::State& state) {
  const Data& d = data();
  for (auto _ : state) benchmark::DoNotOptimize(csr::csr_coalesce(d.clustered));
  state.SetItemsProcessed(state.iterations() * kRows * kPerRow);
}

BENCHMARK(BM_CsrMatvec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsrMatvecKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsrTranspose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsrCoalesce)->Unit(benchmark::kMillisecond);

bool write_matrix(const std::string& dir, const std::string& name, const CSRMatrix& m) {
  return write_raw(dir + "/" + name + ".indptr", m.indptr) && write_raw(dir + "/" + name + ".indices", m.indices) &&
         write_raw(dir + "/" + name + ".values", m.values);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const Data& d = data();
    const std::string dir = argv[2];
    const bool ok = write_matrix(dir, "spread", d.spread) && write_matrix(dir, "clustered", d.clustered) &&
                    write_raw(dir + "/x.values", d.x);
    if (!ok) std::fprintf(stderr, "cannot write the matrices to %s\n", dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
