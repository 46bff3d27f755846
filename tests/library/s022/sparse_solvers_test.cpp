// The direct and iterative sparse solvers of worker_s022 on systems whose
// solutions numpy.linalg and scipy.sparse.linalg agree on
// (sparse_solvers_reference.h, from tests/oracles/sparse_solvers_scipy.py),
// and the size limits of the dense routes and of the GMRES basis, on inputs
// too long to write out in a case file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/json_text.h"
#include "sparse_solvers_reference.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"

namespace vorn::lib::sparse_numerics::iterative {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
using sparse_reference::System;

class SparseSolvers : public LibrarySuite<kWorker> {
 protected:
  static std::string factor(std::string_view function, const std::string& args) {
    return call("sparse_numerics.factor", function, "[" + args + "]");
  }
  static std::string iterative(std::string_view function, const std::string& args) {
    return call("sparse_numerics.iterative", function, "[" + args + "]");
  }
};

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + number(v[i]);
  return s + "]";
}

std::string list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The five CSR arguments, and the same as a CSRMatrix record (flags false).
std::string arrays(const System& s) {
  return list(s.indptr) + "," + list(s.indices) + "," + list(s.values) + "," + std::to_string(s.nrows) + "," +
         std::to_string(s.ncols);
}
std::string record(const System& s) { return R"({"v":[)" + arrays(s) + ",false,false]}"; }

double relative_error(const std::vector<double>& x, const std::vector<double>& ref) {
  double d = 0, r = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    d += (x[i] - ref[i]) * (x[i] - ref[i]);
    r += ref[i] * ref[i];
  }
  return std::sqrt(d) / std::max(1.0, std::sqrt(r));
}

// ||b - A x|| in long double, independent of the worker's arithmetic.
double residual(const System& s, const std::vector<double>& x) {
  long double total = 0;
  for (int64_t r = 0; r < s.nrows; ++r) {
    long double acc = 0;
    for (int64_t k = s.indptr[r]; k < s.indptr[r + 1]; ++k) acc += static_cast<long double>(s.values[k]) * x[s.indices[k]];
    long double d = s.b[r] - acc;
    total += d * d;
  }
  return static_cast<double>(std::sqrt(total));
}

double norm(const std::vector<double>& v) {
  long double t = 0;
  for (double e : v) t += static_cast<long double>(e) * e;
  return static_cast<double>(std::sqrt(t));
}

// A solver answer: status, iterations (or -1) and x.
struct Answer {
  int64_t status = -1;
  int64_t iterations = -1;
  std::vector<double> x;
  std::vector<std::string> f;
};

Answer solve_answer(const std::string& reply) {  // SparseSolve
  Answer a;
  a.f = record_fields(reply);
  if (a.f.size() != 9) return a;
  a.status = std::stoll(a.f[0]);
  a.x = json::parse_float64_array(a.f[8]);
  return a;
}

Answer iterative_answer(const std::string& reply, std::size_t count) {  // IterativeResult (8) or LeastSquaresResult (9)
  Answer a;
  a.f = record_fields(reply);
  if (a.f.size() != count) return a;
  a.status = std::stoll(a.f[0]);
  a.iterations = std::stoll(a.f[3]);
  a.x = json::parse_float64_array(a.f[count - 1]);
  return a;
}

TEST_F(SparseSolvers, DirectSolvesMatchNumpy) {
  for (const System* s : {&sparse_reference::kPoisson, &sparse_reference::kConvection, &sparse_reference::kRandom,
                          &sparse_reference::kArrow}) {
    Answer a = solve_answer(factor("csr_solve", arrays(*s) + "," + list(s->b)));
    ASSERT_EQ(a.status, 0) << a.f.size();
    EXPECT_EQ(a.f[1], std::to_string(s->nrows));
    EXPECT_LT(relative_error(a.x, s->x), 1e-10);
    // The reported residual is the residual of the returned x.
    EXPECT_NEAR(std::stod(a.f[5]), residual(*s, a.x), 1e-13 * std::max(1.0, norm(s->b)));
  }
  Answer spd = solve_answer(factor("csr_solve_spd", arrays(sparse_reference::kPoisson) + "," +
                                                        list(sparse_reference::kPoisson.b)));
  ASSERT_EQ(spd.status, 0);
  EXPECT_EQ(spd.f[2], "2");  // cholesky
  EXPECT_LT(relative_error(spd.x, sparse_reference::kPoisson.x), 1e-10);
  // A non-symmetric matrix is refused by the Cholesky route.
  EXPECT_EQ(solve_answer(factor("csr_solve_spd", arrays(sparse_reference::kConvection) + "," +
                                                     list(sparse_reference::kConvection.b)))
                .status,
            6);
}

TEST_F(SparseSolvers, RouteChoiceOfTheGeneralSolve) {
  // The arrow matrix fills its factors completely: 10,000 factor entries
  // against 298 stored, so the dense route with reason 2.
  const System& arrow = sparse_reference::kArrow;
  ASSERT_EQ(arrow.values.size(), 298u);
  Answer a = solve_answer(factor("csr_solve", arrays(arrow) + "," + list(arrow.b)));
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.f[2], "1");
  EXPECT_EQ(a.f[3], "2");
  EXPECT_EQ(a.f[7], "9702");
  // Banded Poisson factors stay within 8 times the stored entries.
  const System& p = sparse_reference::kPoisson;
  Answer b = solve_answer(factor("csr_solve", arrays(p) + "," + list(p.b)));
  EXPECT_EQ(b.f[2], "0");
  EXPECT_EQ(b.f[3], "0");
  EXPECT_LE(std::stoll(b.f[7]), 8 * static_cast<int64_t>(p.values.size()));
}

// The five-point Laplacian of a k x k grid in natural order and b = A x for
// whole-number x, so that the exact solution is known.
System grid_system(int64_t k) {
  System s;
  const int64_t n = k * k;
  s.nrows = s.ncols = n;
  s.indptr.push_back(0);
  for (int64_t i = 0; i < k; ++i)
    for (int64_t j = 0; j < k; ++j) {
      const int64_t p = i * k + j;
      for (int64_t q : {p - k, p - 1, p, p + 1, p + k}) {
        if (q < 0 || q >= n || (q == p - 1 && j == 0) || (q == p + 1 && j == k - 1)) continue;
        s.indices.push_back(q);
        s.values.push_back(q == p ? 4.0 : -1.0);
      }
      s.indptr.push_back(static_cast<int64_t>(s.indices.size()));
    }
  for (int64_t p = 0; p < n; ++p) s.x.push_back(static_cast<double>(p % 11 - 5));
  for (int64_t r = 0; r < n; ++r) {
    double acc = 0;
    for (int64_t k2 = s.indptr[r]; k2 < s.indptr[r + 1]; ++k2) acc += s.values[k2] * s.x[s.indices[k2]];
    s.b.push_back(acc);
  }
  return s;
}

TEST_F(SparseSolvers, GridSystemsAnswerWithinTheBudget) {
  // Grids of 2,025 and 4,096 unknowns: their factors fill about 2k entries a
  // row against 5 stored, past the limit, so the dense route answers.
  for (int64_t k : {45, 64}) {
    const System s = grid_system(k);
    Answer a = solve_answer(factor("csr_solve", arrays(s) + "," + list(s.b)));
    ASSERT_EQ(a.status, 0) << k;
    EXPECT_EQ(a.f[2], "1");
    EXPECT_EQ(a.f[3], "2");
    EXPECT_LT(relative_error(a.x, s.x), 1e-12) << k;
    EXPECT_LT(residual(s, a.x), 1e-9) << k;
  }
}

TEST_F(SparseSolvers, FactorOnceSolveWithTheRecord) {
  for (const System* s : {&sparse_reference::kConvection, &sparse_reference::kRandom}) {
    std::string lu = factor("csr_lu_factor", arrays(*s));
    std::vector<std::string> f = record_fields(lu);
    ASSERT_EQ(f.size(), 13u);
    ASSERT_EQ(f[0], "0");
    std::string token(json::get_object_text(lu, "result"));
    Answer a = solve_answer(factor("csr_lu_solve", token + "," + list(s->b)));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.f[2], "0");  // sparse_lu
    EXPECT_LT(relative_error(a.x, s->x), 1e-10);
    // L * U = P * A, checked on the dense factors.
    const int64_t n = s->nrows;
    std::vector<double> l = json::parse_float64_array(f[6]), u = json::parse_float64_array(f[7]);
    std::vector<double> perm = json::parse_float64_array(f[8]);
    std::vector<double> dense(static_cast<std::size_t>(n * n), 0.0);
    for (int64_t r = 0; r < n; ++r)
      for (int64_t k = s->indptr[r]; k < s->indptr[r + 1]; ++k) dense[r * n + s->indices[k]] += s->values[k];
    double worst = 0;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) {
        long double acc = 0;
        for (int64_t k = 0; k <= std::min(i, j); ++k) acc += static_cast<long double>(l[i * n + k]) * u[k * n + j];
        worst = std::max(worst, std::fabs(static_cast<double>(acc) - dense[static_cast<int64_t>(perm[i]) * n + j]));
      }
    EXPECT_LT(worst, 1e-12);
  }
}

TEST_F(SparseSolvers, LeastSquaresMatchLstsq) {
  const System& t = sparse_reference::kTall;
  Answer ne = solve_answer(factor("csr_least_squares", arrays(t) + "," + list(t.b)));
  ASSERT_EQ(ne.status, 0);
  EXPECT_EQ(ne.f[2], "3");
  EXPECT_LT(relative_error(ne.x, t.x), 1e-9);
  Answer cgls = iterative_answer(iterative("csr_cgls", record(t) + "," + list(t.b) + ",1e-13,1000"), 9);
  ASSERT_EQ(cgls.status, 0);
  EXPECT_LT(relative_error(cgls.x, t.x), 1e-9);
  EXPECT_NEAR(std::stod(cgls.f[4]), residual(t, cgls.x), 1e-12);
  EXPECT_LE(cgls.iterations, 1000);
}

TEST_F(SparseSolvers, KrylovSolversMatchScipy) {
  const System& p = sparse_reference::kPoisson;
  const std::string rhs = list(p.b);
  for (int kind : {0, 1, 2}) {
    Answer a = iterative_answer(
        iterative("csr_pcg", record(p) + "," + rhs + ",1e-12,2000," + std::to_string(kind)), 8);
    ASSERT_EQ(a.status, 0) << "kind " << kind;
    EXPECT_LT(relative_error(a.x, p.x), 1e-9) << "kind " << kind;
    EXPECT_GT(a.iterations, 0);
    // residual_norm is ||b - A x|| of the returned x, below tol * ||b||.
    EXPECT_NEAR(std::stod(a.f[4]), residual(p, a.x), 1e-14 * norm(p.b));
    EXPECT_LE(std::stod(a.f[5]), 1e-12);
    EXPECT_DOUBLE_EQ(std::stod(a.f[6]), norm(p.b));
  }
  for (const System* s : {&sparse_reference::kPoisson, &sparse_reference::kConvection}) {
    for (int restart : {5, 30}) {
      Answer a = iterative_answer(
          iterative("csr_gmres", record(*s) + "," + list(s->b) + ",1e-12,5000," + std::to_string(restart)), 8);
      ASSERT_EQ(a.status, 0) << "restart " << restart;
      EXPECT_LT(relative_error(a.x, s->x), 1e-9);
      EXPECT_NEAR(std::stod(a.f[4]), residual(*s, a.x), 1e-14 * norm(s->b));
    }
  }
  // CG needs symmetry; the convection matrix is refused.
  EXPECT_EQ(iterative_answer(iterative("csr_cg", record(sparse_reference::kConvection) + "," +
                                                     list(sparse_reference::kConvection.b)),
                             8)
                .status,
            4);
}

TEST_F(SparseSolvers, DriverFormsAnswerAsTheRecordForms) {
  const System& p = sparse_reference::kPoisson;
  const std::string tail = "," + list(p.b) + ",1e-10,300";
  EXPECT_EQ(iterative("csr_cg_driver", arrays(p) + tail), iterative("csr_cg", record(p) + tail));
  EXPECT_EQ(iterative("csr_pcg_driver", arrays(p) + tail + ",2"), iterative("csr_pcg", record(p) + tail + ",2"));
  EXPECT_EQ(iterative("csr_cgls_driver", arrays(p) + tail), iterative("csr_cgls", record(p) + tail));
  EXPECT_EQ(iterative("csr_gmres_driver", arrays(p) + tail + ",7"), iterative("csr_gmres", record(p) + tail + ",7"));
  EXPECT_EQ(iterative("csr_symmetry_driver", arrays(p) + ",0"), iterative("csr_symmetry", record(p) + ",0"));
  EXPECT_EQ(iterative("csr_sgs_apply_driver", arrays(p) + "," + list(p.b)),
            iterative("csr_sgs_apply", record(p) + "," + list(p.b)));
}

// An n x n matrix without entries, as the five CSR arguments.
std::string empty_square(int64_t n, int64_t m) {
  std::string ip = "[0";
  for (int64_t i = 0; i < n; ++i) ip += ",0";
  return ip + "],[],[]," + std::to_string(n) + "," + std::to_string(m);
}

std::string ones(int64_t n) {
  std::string s = "[";
  for (int64_t i = 0; i < n; ++i) s += i ? ",1" : "1";
  return s + "]";
}

TEST_F(SparseSolvers, DenseRoutesRefuseOrdersAboveTheirLimit) {
  const std::string refused = R"({"result":{"__corvane_struct":"SparseSolve","v":[2,0,5,0,false,-1.0,0.0,0,[]]}})";
  const std::string lu_refused =
      R"({"result":{"__corvane_struct":"SparseLU","v":[2,0,false,0.0,0,0,[],[],[],[],[],[],[]]}})";
  EXPECT_EQ(factor("csr_lu_factor", empty_square(4097, 4097)), lu_refused);
  EXPECT_EQ(factor("csr_solve", empty_square(4097, 4097) + "," + ones(4097)), refused);
  EXPECT_EQ(factor("csr_solve_spd", empty_square(4097, 4097) + "," + ones(4097)), refused);
  // Least squares: n columns above 4096, or m * n above 2^24.
  EXPECT_EQ(factor("csr_least_squares", empty_square(1, 4097) + ",[1]"), refused);
  EXPECT_EQ(factor("csr_least_squares", empty_square(5000, 4000) + "," + ones(5000)), refused);
  // A factorisation whose two n x n factors could not fit one reply.
  EXPECT_EQ(factor("csr_lu_factor", empty_square(2896, 2896)), lu_refused);
  // Below the limits the same shapes are answered.
  EXPECT_EQ(solve_answer(factor("csr_least_squares", empty_square(4096, 1) + "," + ones(4096))).status, 7);
  EXPECT_EQ(solve_answer(factor("csr_solve", empty_square(200, 200) + "," + ones(200))).status, 4);
  // The largest order with no stored entry: singular within the budget.
  Answer zero = solve_answer(factor("csr_solve", empty_square(4096, 4096) + "," + ones(4096)));
  EXPECT_EQ(zero.status, 4);
  EXPECT_EQ(zero.f[1], "4096");
}

TEST_F(SparseSolvers, GmresBasisAboveTheAllocationGuardIsAnInvalidParameter) {
  const int64_t n = 100000;
  std::string ip = "[0", ix = "[", vals = "[";
  for (int64_t i = 0; i < n; ++i) {
    ip += "," + std::to_string(i + 1);
    ix += (i ? "," : "") + std::to_string(i);
    vals += i ? ",2" : "2";
  }
  const std::string identity2 = R"({"v":[)" + ip + "]," + ix + "]," + vals + "]," + std::to_string(n) + "," +
                                std::to_string(n) + ",false,false]}";
  // 2,001 basis vectors of 100,000 values are above 1 GiB.
  Answer big = iterative_answer(iterative("csr_gmres", identity2 + "," + ones(n) + ",1e-10,2000,2000"), 8);
  EXPECT_EQ(big.status, 11);
  // The basis follows the iteration cap: 11 vectors are fine.
  Answer capped = iterative_answer(iterative("csr_gmres", identity2 + "," + ones(n) + ",1e-10,10,2000"), 8);
  EXPECT_EQ(capped.status, 0);
  EXPECT_EQ(capped.iterations, 1);
  ASSERT_EQ(capped.x.size(), static_cast<std::size_t>(n));
  EXPECT_NEAR(capped.x[0], 0.5, 1e-12);
}

// The iteration budget, in-process under the fuzz targets' reduced limits
// (the full budget takes minutes to spend). Nothing else in this executable
// calls the library in-process, so the process-wide setting stays here.
TEST(SparseSolverBudget, AStagnatingRunFailsOnceTheBudgetIsSpent) {
  guard::set_fuzzing_limits();
  const auto& m = lib::sparse_numerics::iterative::module();
  // GMRES(1) on [[0, 1], [1, 0]] never moves from x = 0.
  const std::string prefix = R"([{"v":[[0,1,2],[1,0],[1,1],2,2,false,false]},[1,0],1e-10,)";
  EXPECT_EQ(lib::dispatch(m, "csr_gmres", prefix + "1000,1]"),
            ok(R"({"__corvane_struct":"IterativeResult","v":[1,false,false,1000,1.0,1.0,1.0,[0.0,0.0]]})"));
  EXPECT_EQ(lib::dispatch(m, "csr_gmres", prefix + "1000000000,1]"),
            generic("sparse_numerics.iterative", "csr_gmres", "call work budget spent"));
  EXPECT_EQ(lib::dispatch(m, "csr_gmres_driver", R"([[0,1,2],[1,0],[1,1],2,2,[1,0],0,4611686018427387904,1])"),
            generic("sparse_numerics.iterative", "csr_gmres_driver", "call work budget spent"));
}

}  // namespace
}  // namespace vorn::testing
