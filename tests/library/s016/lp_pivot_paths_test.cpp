// lp_solve over generated LPs, in process and on worker_s016: every way the
// pivot pass can run gives the same record, bit for bit. The serial pass
// updating every column at every pivot is the reference; the column strips
// on 1, 2, 3 and 8 pool workers (threshold forced down), the portable
// kernels, every pivot testing every cell, phase 2's artificial columns
// updated in batches, the default thresholds and the worker's reply must all
// match it. The families:
// dense feasible LPs (one above the default parallel threshold), degenerate
// LPs with small integer data and zero right-hand sides, LPs whose pivots
// overflow (numerical_breakdown), and iteration limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/parallel.h"
#include "library/lp/core.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::optimization::linear {
const Module& module();
}

namespace vorn::testing {
namespace {

namespace lp = lib::lp;

constexpr char kWorker[] = WORKER_S016_BIN;
class LpPivotPaths : public LibrarySuite<kWorker> {};

struct Lp {
  std::string what;
  std::string args;
};

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

std::string lp_args(const std::vector<double>& c, const std::vector<double>& a, int64_t m, int64_t n,
                    const std::vector<int64_t>& senses, const std::vector<double>& b, bool maximize,
                    int64_t max_iterations) {
  return "[" + json_list(c) + ",0.5," + json_list(a) + "," + std::to_string(m) + "," + std::to_string(n) + "," +
         int_list(senses) + "," + json_list(b) + "," + (maximize ? "true" : "false") + "," +
         std::to_string(max_iterations) + ",1e-9,1e-9]";
}

// Positive coefficients, rows <= / = / >= in turn around A.x0: feasible and bounded.
Lp dense(std::mt19937_64& rng, int64_t m, int64_t n, int64_t max_iterations = 100000) {
  std::uniform_real_distribution<double> coef(0.1, 1.0), unit(0.0, 1.0);
  std::vector<double> c(static_cast<std::size_t>(n)), a, b, x0(static_cast<std::size_t>(n));
  std::vector<int64_t> senses;
  for (double& v : c) v = coef(rng);
  for (double& v : x0) v = unit(rng);
  for (int64_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      a.push_back(coef(rng));
      act += a.back() * x0[static_cast<std::size_t>(j)];
    }
    senses.push_back(i % 3);
    b.push_back(i % 3 == 0 ? act + 0.5 : i % 3 == 1 ? act : act - 0.5);
  }
  return {"dense " + std::to_string(m) + "x" + std::to_string(n), lp_args(c, a, m, n, senses, b, true, max_iterations)};
}

// Coefficients in {-1, 0, 1, 2}, right-hand sides mostly 0: many ties and
// degenerate pivots.
Lp degenerate(std::mt19937_64& rng, int64_t m, int64_t n) {
  std::vector<double> c(static_cast<std::size_t>(n)), a(static_cast<std::size_t>(m * n)),
      b(static_cast<std::size_t>(m));
  std::vector<int64_t> senses(static_cast<std::size_t>(m));
  for (double& v : c) v = -static_cast<double>(rng() % 3);
  for (double& v : a) v = static_cast<double>(static_cast<int>(rng() % 4) - 1);
  for (double& v : b) v = rng() % 4 == 0 ? 1.0 : 0.0;
  for (int64_t& s : senses) s = rng() % 5 == 0 ? 2 : 0;
  return {"degenerate " + std::to_string(m) + "x" + std::to_string(n), lp_args(c, a, m, n, senses, b, false, 100000)};
}

// Coefficients of magnitude 2^-1000 .. 2^1000: pivots overflow.
Lp wide_range(std::mt19937_64& rng, int64_t m, int64_t n, int64_t max_iterations) {
  std::uniform_real_distribution<double> u(-1, 2);
  std::vector<double> c(static_cast<std::size_t>(n)), a(static_cast<std::size_t>(m * n)),
      b(static_cast<std::size_t>(m));
  std::vector<int64_t> senses(static_cast<std::size_t>(m));
  for (double& v : c) v = u(rng);
  for (double& v : a)
    v = (rng() % 2 ? 1.0 : -1.0) *
        std::ldexp(1.0 + static_cast<double>(rng() % 100) / 100.0, static_cast<int>(rng() % 2000) - 1000);
  for (double& v : b) v = u(rng) * 3.0;
  for (int64_t& s : senses) s = static_cast<int64_t>(rng() % 3);
  return {"wide range " + std::to_string(m) + "x" + std::to_string(n),
          lp_args(c, a, m, n, senses, b, rng() % 2 == 0, max_iterations)};
}

std::string solve(const Lp& lp) { return lib::dispatch(lib::optimization::linear::module(), "lp_solve", lp.args); }

void reset() {
  lp::set_lp_parallel_cells_for_testing(0);
  lp::set_lp_portable_kernels_for_testing(false);
  lp::set_lp_always_test_cells_for_testing(false);
  lp::set_lp_deferred_columns_for_testing(0);
  parallel::set_physical_cores_for_testing(0);
}

// The reply of every path against the serial one, whose pivots update every
// column as they go; `cheap` adds the slow portable kernels. Each path runs
// with phase 2's artificial columns updated by every pivot and in batches
// of three pivots.
void expect_same_bits(const Lp& lp, bool cheap) {
  lp::set_lp_deferred_columns_for_testing(2);
  lp::set_lp_parallel_cells_for_testing(int64_t{1} << 62);
  const std::string serial = solve(lp);
  ASSERT_EQ(serial.rfind(R"({"result":{"__corvane_struct":"LPSolution")", 0), 0u) << lp.what << " " << serial;
  for (int deferred : {2, 1}) {
    const std::string how = deferred == 1 ? ", artificial columns in batches" : "";
    lp::set_lp_deferred_columns_for_testing(deferred);
    lp::set_lp_parallel_cells_for_testing(int64_t{1} << 62);
    if (deferred == 1) {
      EXPECT_EQ(solve(lp), serial) << lp.what << " serial" << how;
    }
    lp::set_lp_parallel_cells_for_testing(1);
    for (int cores : {1, 2, 3, 8}) {
      parallel::set_physical_cores_for_testing(cores);
      EXPECT_EQ(solve(lp), serial) << lp.what << " in strips for " << cores << " cores" << how;
    }
    parallel::set_physical_cores_for_testing(0);
    lp::set_lp_always_test_cells_for_testing(true);
    EXPECT_EQ(solve(lp), serial) << lp.what << " testing every cell" << how;
    lp::set_lp_always_test_cells_for_testing(false);
    if (cheap) {
      lp::set_lp_portable_kernels_for_testing(true);
      EXPECT_EQ(solve(lp), serial) << lp.what << " portable kernels, in strips" << how;
      lp::set_lp_parallel_cells_for_testing(int64_t{1} << 62);
      EXPECT_EQ(solve(lp), serial) << lp.what << " portable kernels, serial" << how;
      lp::set_lp_portable_kernels_for_testing(false);
    }
  }
  reset();
  EXPECT_EQ(solve(lp), serial) << lp.what << " default threshold";
}

// The status of a record reply (its first field).
int64_t status_of(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":[");
  return at == std::string::npos ? -1 : std::stoll(reply.substr(at + 5));
}

TEST_F(LpPivotPaths, SmallLpsGiveTheSameBitsOnEveryPath) {
  std::mt19937_64 rng(5003);
  std::vector<Lp> lps;
  for (int64_t size : {1, 2, 5, 12, 31}) lps.push_back(dense(rng, size, size + 3));
  lps.push_back(dense(rng, 40, 9));
  lps.push_back(dense(rng, 20, 20, 7));
  for (int k = 0; k < 12; ++k)
    lps.push_back(degenerate(rng, 3 + static_cast<int64_t>(rng() % 25), 3 + static_cast<int64_t>(rng() % 25)));
  for (int k = 0; k < 24; ++k)
    lps.push_back(wide_range(rng, 2 + static_cast<int64_t>(rng() % 20), 2 + static_cast<int64_t>(rng() % 20),
                             k % 4 == 0 ? 3 : 100000));
  int optimal = 0, breakdowns = 0, limits = 0;
  for (const Lp& lp : lps) {
    expect_same_bits(lp, true);
    const std::string reply = call("optimization.linear", "lp_solve", lp.args);
    EXPECT_EQ(reply, solve(lp)) << lp.what << " on the worker";
    const int64_t st = status_of(reply);
    optimal += st == 0;
    breakdowns += st == 63;
    limits += st == 62;
  }
  reset();
  // The families reach the outcomes they are for.
  EXPECT_GE(optimal, 6);
  EXPECT_GE(breakdowns, 3);
  EXPECT_GE(limits, 1);
}

// Larger tableaux on their default paths: 70 rows of 4000 columns (70 x
// 4118 cells, above the parallel threshold, so in strips); 260 rows (260 x
// 260 artificial cells, enough for phase 2 to update them in batches), in a
// suite of its own so the two run side by side.
class LpBatchedColumns : public LpPivotPaths {};

TEST_F(LpPivotPaths, LargeTableauInStripsMatchesTheSerialPass) {
  static_assert(70 * (4000 + 47 + 70 + 1) >= lp::kParallelPivotCells);
  std::mt19937_64 rng(7919);
  const Lp lp = dense(rng, 70, 4000);
  expect_same_bits(lp, false);
  const std::string reply = call("optimization.linear", "lp_solve", lp.args);
  EXPECT_EQ(status_of(reply), 0) << reply.substr(0, 300);
  EXPECT_EQ(reply, solve(lp));
  reset();
}

// The default batches of 32 pivots, serial and in strips, against the
// pivot-by-pivot pass (every other path already runs in batches of three
// on the LPs above).
TEST_F(LpBatchedColumns, BatchedArtificialColumnsMatchThePivotByPivotUpdate) {
  std::mt19937_64 rng(104729);
  const Lp lp = dense(rng, 260, 300);
  lp::set_lp_deferred_columns_for_testing(2);
  lp::set_lp_parallel_cells_for_testing(int64_t{1} << 62);
  const std::string serial = solve(lp);
  EXPECT_EQ(status_of(serial), 0) << serial.substr(0, 300);
  lp::set_lp_deferred_columns_for_testing(0);
  EXPECT_EQ(solve(lp), serial) << "batched, serial";
  lp::set_lp_parallel_cells_for_testing(1);
  parallel::set_physical_cores_for_testing(3);
  EXPECT_EQ(solve(lp), serial) << "batched, in strips";
  reset();
  EXPECT_EQ(call("optimization.linear", "lp_solve", lp.args), serial) << "on the worker";
}

}  // namespace
}  // namespace vorn::testing
