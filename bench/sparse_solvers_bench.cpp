// Time per solver iteration of sparse_numerics.iterative's CG, PCG with the
// Jacobi preconditioner and GMRES(30) on the 5-point Poisson matrix of a
// 512 x 512 grid (262,144 unknowns, 1,308,672 stored entries); the same
// iterations of scipy.sparse.linalg are timed by sparse_solvers_vs_scipy.py,
// and bench/sparse_solvers_vs_scipy.sh runs both side by side.
//
// Each measurement calls the module in-process (argument decoding included)
// with an iteration cap K and tolerance 0, so the run takes exactly K
// iterations, once with K = lo and once with K = hi; the reported time is
// (t(hi) - t(lo)) / (hi - lo), which leaves out decoding, the checks before
// the first iteration and the encoding of the answer. Counter `iterations`
// holds hi - lo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/bind.h"

namespace vorn::lib::sparse_numerics::iterative {
const Module& module();
}

namespace {

// {"v":[indptr, indices, values, n, n, false, false]} of the k x k grid.
std::string poisson_record(int k) {
  std::string ip = "[0", ix = "[", vals = "[";
  int64_t nnz = 0;
  bool first = true;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const int p = i * k + j;
      auto add = [&](int col, const char* v) {
        ix += (first ? "" : ",") + std::to_string(col);
        vals += (first ? "" : ",") + std::string(v);
        first = false;
        ++nnz;
      };
      if (i > 0) add(p - k, "-1");
      if (j > 0) add(p - 1, "-1");
      add(p, "4");
      if (j + 1 < k) add(p + 1, "-1");
      if (i + 1 < k) add(p + k, "-1");
      ip += "," + std::to_string(nnz);
    }
  const std::string n = std::to_string(k * k);
  return R"({"v":[)" + ip + "]," + ix + "]," + vals + "]," + n + "," + n + ",false,false]}";
}

// b_i = 1 + (i mod 7) / 7.
std::string rhs(int n) {
  std::string b = "[";
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", 1.0 + (i % 7) / 7.0);
    b += buf;
  }
  return b + "]";
}

const std::string& args_prefix() {
  static const std::string p = "[" + poisson_record(512) + "," + rhs(512 * 512) + ",0,";
  return p;
}

double seconds(std::string_view function, const std::string& tail) {
  const auto& m = vorn::lib::sparse_numerics::iterative::module();
  const std::string args = args_prefix() + tail + "]";
  auto t0 = std::chrono::steady_clock::now();
  std::string reply = vorn::lib::dispatch(m, function, args);
  auto t1 = std::chrono::steady_clock::now();
  // Status 1 (iteration_limit) is the expected answer of every run here.
  if (reply.find(R"("v":[1,)") == std::string::npos) std::fprintf(stderr, "unexpected reply: %.200s\n", reply.c_str());
  benchmark::DoNotOptimize(reply);
  return std::chrono::duration<double>(t1 - t0).count();
}

void per_iteration(benchmark::State& state, std::string_view function, const std::string& lo_tail,
                   const std::string& hi_tail, int steps) {
  args_prefix();
  for (auto _ : state) {
    const double lo = seconds(function, lo_tail);
    const double hi = seconds(function, hi_tail);
    state.SetIterationTime((hi - lo) / steps);
  }
  state.counters["iterations"] = steps;
}

void BM_Cg(benchmark::State& state) { per_iteration(state, "csr_cg", "20", "220", 200); }
void BM_PcgJacobi(benchmark::State& state) { per_iteration(state, "csr_pcg", "20,1", "220,1", 200); }
void BM_Gmres30(benchmark::State& state) { per_iteration(state, "csr_gmres", "30,30", "240,30", 210); }

}  // namespace

BENCHMARK(BM_Cg)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcgJacobi)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gmres30)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
