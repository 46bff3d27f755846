// optimize on worker_s016 over generated polynomials and data: minimisers
// against scipy.optimize's golden and brent, roots against bisect and
// newton, the line against numpy.polyfit. Points and values are compared,
// never iteration counts.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Generates problems whose answers are known by construction, solves them in Python and in the
// worker, and compares the two within tolerances. The minimiser and root tests first build one
// script for all their problems, run it once, and then index its flat output by problem while
// calling the worker. The worker's replies for these pass through opt, which turns a malformed
// record into a failing result. The regression test runs Python once per data set and reads its
// record directly. Fixed seeds keep the problems the same from run to run.
constexpr char kWorker[] = WORKER_S016_BIN;
class Optimize : public LibrarySuite<kWorker> {};

const std::string M = "optimize";

// Expanded coefficients of (x - m)^2 (x^2 + q) + s with q > 0: one minimum
// at m; the bracket [m - 1.3, m + 0.9] holds it and nothing else low.
struct Quartic {
  // The derivative is 2(x - m)(2x^2 - mx + q), and its quadratic factor never changes sign while
  // m^2 <= 8q. The test draws m from [-2, 2) and q from 0.5 up, so m^2 <= 4 <= 8q holds; wider
  // ranges could add a second minimum.
  double m, q, s;
  std::vector<double> coeffs() const {
    // Constant term first, the order numpy's Polynomial takes. With m = 1, q = 2, s = 0 this gives
    // {2, -4, 3, -2, 1}, which sums to 0 at x = 1.
    return {m * m * q + s, -2 * m * q, q + m * m, -2 * m, 1};
  }
};

// (x - r)(x^2 + q): one real root r.
std::vector<double> cubic(double r, double q) { return {-r * q, q, -r, 1}; }

struct Result {
  double x = std::nan(""), value = std::nan("");
  bool converged = false;
};

// Reads x, value and the converged flag from a record of four numbers, leaving the third unread.
// Any other count yields the defaults, NaN and false, which fail both EXPECT_NEAR and EXPECT_TRUE.
Result opt(const std::string& reply) {
  const std::vector<double> v = record_numbers(reply);
  if (v.size() != 4) return {};
  return {v[0], v[1], v[3] != 0};
}

TEST_F(Optimize, MinimisersAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(104);
  std::uniform_real_distribution<double> u(-2, 2);
  std::string script = "import numpy as np\nfrom scipy import optimize as so\n";
  std::vector<Quartic> qs;
  for (int i = 0; i < 24; ++i) {
    qs.push_back({u(rng), 0.5 + std::fabs(u(rng)), u(rng)});
    const auto& q = qs.back();
    // A three-point bracket for scipy needs a middle point lower than both ends, and m is that by
    // construction. The worker is given only the two ends.
    script += "p = np.polynomial.Polynomial(" + json_list(q.coeffs()) + ")\nb = (" + json_number(q.m - 1.3) + ", " +
              json_number(q.m) + ", " + json_number(q.m + 0.9) + ")\n";
    script += "for f in (so.golden, so.brent):\n    x = f(p, brack=b, tol=1e-12)\n    print(repr(float(x)), "
              "repr(float(p(x))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "optimize_minimisers");
  ASSERT_EQ(ref.size(), 4 * qs.size()) << "scipy did not run";
  for (std::size_t i = 0; i < qs.size(); ++i) {
    const auto& q = qs[i];
    const std::string args =
        "[" + json_list(q.coeffs()) + "," + json_number(q.m - 1.3) + "," + json_number(q.m + 0.9) + "]";
    const Result g = opt(call(M, "minimize_scalar_golden", args));
    const Result b = opt(call(M, "minimize_brent", args));
    for (int k = 0; k < 2; ++k) {
      const Result& r = k ? b : g;
      EXPECT_TRUE(r.converged) << args;
      // a smooth minimum is located to about the square root of the values' precision
      EXPECT_NEAR(r.x, ref[4 * i + 2 * k], 1e-6) << (k ? "brent " : "golden ") << args;
      // The value can be held tighter than x because the curve is flat at its minimum: an x off by
      // 1e-6 moves it by about (m^2 + q) * 1e-12, at most some 6.5e-12 here.
      EXPECT_NEAR(r.value, ref[4 * i + 2 * k + 1], 1e-10 * std::max(1.0, std::fabs(r.value))) << args;
    }
  }
}

TEST_F(Optimize, RootsAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(105);
  std::uniform_real_distribution<double> u(-3, 3);
  std::string script = "import numpy as np\nfrom scipy import optimize as so\n";
  std::vector<std::vector<double>> polys;
  std::vector<double> roots, starts;
  for (int i = 0; i < 24; ++i) {
    roots.push_back(u(rng));
    polys.push_back(cubic(roots.back(), 0.2 + std::fabs(u(rng))));
    // The start lies within 1.5 of the root. Roots come from [-3, 3), so the bracket from -4 to 4
    // below has a sign change for each cubic.
    starts.push_back(roots.back() + 0.5 * u(rng));
    script += "p = np.polynomial.Polynomial(" + json_list(polys.back()) + ")\n";
    script += "print(repr(float(so.bisect(p, -4, 4, xtol=1e-14))))\n";
    script += "print(repr(float(so.newton(p, " + json_number(starts.back()) + ", fprime=p.deriv(), tol=1e-14))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "optimize_roots");
  ASSERT_EQ(ref.size(), 2 * polys.size()) << "scipy did not run";
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const Result bis = opt(call(M, "root_bisection", "[" + json_list(polys[i]) + ",-4,4]"));
    EXPECT_TRUE(bis.converged);
    EXPECT_NEAR(bis.x, ref[2 * i], 1e-9) << json_list(polys[i]);
    // both orientations of the bracket find the same root
    const Result back = opt(call(M, "root_bisection", "[" + json_list(polys[i]) + ",4,-4]"));
    EXPECT_NEAR(back.x, ref[2 * i], 1e-9);
    const Result nt = opt(call(M, "root_newton", "[" + json_number(starts[i]) + "," + json_list(polys[i]) + "]"));
    EXPECT_TRUE(nt.converged);
    EXPECT_NEAR(nt.x, ref[2 * i + 1], 1e-9) << json_list(polys[i]) << " from " << starts[i];
  }
}

TEST_F(Optimize, LineAgreesWithPolyfit) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(106);
  std::normal_distribution<double> noise(0, 1);
  for (int run = 0; run < 8; ++run) {
    const std::size_t n = 3 + 7 * run;
    // y is up to two values longer than x: run 2 has 17 and 19. The reference cuts y to the length
    // of x, so the worker has to leave the surplus out to agree.
    std::vector<double> x(n), y(n + run % 3);
    for (std::size_t i = 0; i < n; ++i) x[i] = 10 * noise(rng);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 1.5 - 0.7 * (i < n ? x[i] : 0) + noise(rng);
    const std::vector<double> ref = numpy_numbers(
        "x = np.array(" + json_list(x) + ")\ny = np.array(" + json_list(y) + ")[:len(x)]\n" +
            "s, b = np.polyfit(x, y, 1)\nprint(repr(float(s)), repr(float(b)), repr(float(np.corrcoef(x, y)[0, 1] ** 2)))\n",
        "optimize_polyfit");
    ASSERT_EQ(ref.size(), 3u) << "numpy did not run";
    const std::vector<double> got = record_numbers(call(M, "linear_regression", "[" + json_list(x) + "," + json_list(y) + "]"));
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], ref[k], 1e-10 * std::max(1.0, std::fabs(ref[k]))) << k;
  }
}

}  // namespace
}  // namespace vorn::testing
