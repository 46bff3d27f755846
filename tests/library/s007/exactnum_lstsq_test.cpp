// exactnum.lstsq on worker_s007 over generated problems: both solvers
// against numpy.linalg.lstsq and numpy.linalg.qr (LAPACK), and the
// double-double solutions against the exact least-squares solution (normal
// equations solved in Python fractions), where the Float64 solver cannot
// follow.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;
class ExactnumLstsq : public LibrarySuite<kWorker> {};

const std::string M = "exactnum.lstsq";

struct Fit {
  std::vector<double> hi, lo;
  std::vector<double> tail;  // status, rank, min_abs_pivot, min_pivot_ratio, residual_norm, refine_iters
};

std::vector<double> numbers_until(const char*& p, char stop) {
  std::vector<double> out;
  while (*p && *p != stop) {
    if (*p == ',' || *p == '[') {
      ++p;
      continue;
    }
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    if (end == p) return {};
    p = end;
  }
  return out;
}

// The fields of a DDLstsq reply; tail empty when the reply is no record.
Fit fit_of(const std::string& reply) {
  Fit f;
  const std::size_t at = reply.find("\"v\":[[");
  if (reply.rfind("{\"result\":{\"__corvane_struct\":\"DDLstsq\"", 0) != 0 || at == std::string::npos) return f;
  const char* p = reply.c_str() + at + 5;
  f.hi = numbers_until(p, ']');
  p += 2;  // "],"
  f.lo = numbers_until(p, ']');
  p += 1;
  f.tail = numbers_until(p, ']');
  return f;
}

std::vector<double> uniform(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

struct Problem {
  int rows, cols;
  std::vector<double> a, b;
};

TEST_F(ExactnumLstsq, BothSolversAgreeWithLapack) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  std::vector<Problem> problems;
  for (auto [m, n] : {std::pair{1, 1}, {12, 3}, {64, 64}, {300, 25}, {2000, 8}})
    problems.push_back({m, n, uniform(rng, static_cast<std::size_t>(m) * n), uniform(rng, m)});
  std::string script;
  for (const Problem& p : problems) {
    script += "A=np.array(" + json_list(p.a) + ").reshape(" + std::to_string(p.rows) + "," + std::to_string(p.cols) +
              ")\nb=np.array(" + json_list(p.b) + ")\nx=np.linalg.lstsq(A,b,rcond=None)[0]\n" +
              "for v in x: print(repr(float(v)))\nprint(repr(float(np.linalg.norm(A@x-b))))\n" +
              "d=np.abs(np.diag(np.linalg.qr(A,mode='r')))\n" +
              "print(repr(float(d.min())))\nprint(repr(float((d/np.linalg.norm(A,axis=0)).min())))\n";
  }
  const std::vector<double> ref = numpy_numbers(script, "s007_lstsq_numpy");
  std::size_t at = 0;
  for (const Problem& p : problems) {
    SCOPED_TRACE(std::to_string(p.rows) + " x " + std::to_string(p.cols));
    const std::string shape = json_list(p.a) + "," + std::to_string(p.rows) + "," + std::to_string(p.cols) + "," +
                              json_list(p.b);
    const Fit f64 = fit_of(call(M, "f64_lstsq_flat", "[" + shape + "]"));
    const Fit dd = fit_of(call(M, "dd_lstsq_flat", "[" + shape + ",2]"));
    ASSERT_EQ(f64.tail.size(), 6u);
    ASSERT_EQ(dd.tail.size(), 6u);
    EXPECT_EQ(f64.tail[0], 810);
    EXPECT_EQ(dd.tail[0], 810);
    EXPECT_EQ(dd.tail[5], 2);
    ASSERT_LE(at + p.cols + 3, ref.size());
    double scale = 1;
    for (int j = 0; j < p.cols; ++j) scale = std::max(scale, std::fabs(ref[at + j]));
    for (int j = 0; j < p.cols; ++j) {
      EXPECT_NEAR(f64.hi[j], ref[at + j], 1e-11 * scale) << "coefficient " << j;
      EXPECT_NEAR(dd.hi[j] + dd.lo[j], ref[at + j], 1e-11 * scale) << "coefficient " << j;
      EXPECT_EQ(f64.lo[j], 0.0);
    }
    // Square systems have no residual by definition (NumPy's is round-off).
    const double residual = p.rows == p.cols ? 0.0 : ref[at + p.cols];
    EXPECT_NEAR(f64.tail[4], residual, 1e-12 * residual);
    EXPECT_NEAR(dd.tail[4], residual, 1e-12 * residual);
    // The pivots are R's diagonal, unique up to sign.
    for (const Fit* f : {&f64, &dd}) {
      EXPECT_NEAR(f->tail[2], ref[at + p.cols + 1], 1e-11 * ref[at + p.cols + 1]);
      EXPECT_NEAR(f->tail[3], ref[at + p.cols + 2], 1e-11 * ref[at + p.cols + 2]);
    }
    at += p.cols + 3;
  }
  EXPECT_EQ(at, ref.size());
}

// A degree-9 fit on [0, 1] (badly conditioned): the double-double
// coefficients match the exact least-squares solution of the same design to
// 1e-20 relative, the Float64 ones only to 1e-6.
TEST_F(ExactnumLstsq, DoubleDoublePolynomialFitFollowsTheExactSolution) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = 40, degree = 9;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = u(rng);
    y[i] = std::sin(3 * x[i]) + 0.01 * u(rng);
  }
  const std::string pts = json_list(x) + "," + json_list(y) + "," + std::to_string(n) + ",0," + std::to_string(degree);
  const Fit dd = fit_of(call(M, "dd_poly_lstsq", "[" + pts + ",true,2]"));
  const Fit f64 = fit_of(call(M, "f64_poly_lstsq", "[" + pts + ",false]"));
  ASSERT_EQ(dd.hi.size(), static_cast<std::size_t>(degree + 1));
  ASSERT_EQ(f64.hi.size(), dd.hi.size());

  // Exact powers of the doubles and the normal equations in fractions; the
  // largest error of each solution relative to the largest coefficient.
  std::string script = "from fractions import Fraction as F\n";
  script += "x=[F(v) for v in " + json_list(x) + "]\ny=[F(v) for v in " + json_list(y) + "]\n";
  script += "hi=" + json_list(dd.hi) + "\nlo=" + json_list(dd.lo) + "\nf=" + json_list(f64.hi) + "\n";
  script += R"(n=len(hi)
g=[[sum(xi**(i+j) for xi in x) for j in range(n)]+[sum(yi*xi**i for xi,yi in zip(x,y))] for i in range(n)]
for k in range(n):
    for i in range(n):
        if i != k:
            m = g[i][k] / g[k][k]
            g[i] = [a - m * b for a, b in zip(g[i], g[k])]
c=[g[i][n] / g[i][i] for i in range(n)]
s=max(abs(v) for v in c)
print(float(max(abs(F(h) + F(l) - v) for h, l, v in zip(hi, lo, c)) / s))
print(float(max(abs(F(h) - v) for h, v in zip(f, c)) / s))
)";
  const std::vector<double> err = python_numbers(script, "s007_lstsq_exact");
  ASSERT_EQ(err.size(), 2u);
  EXPECT_LT(err[0], 1e-20);
  EXPECT_LT(err[1], 1e-6);
  EXPECT_GT(err[1], 1e4 * err[0]);
}

}  // namespace
}  // namespace vorn::testing
