// inference.glm and inference.robust against statsmodels on generated data:
// unpenalised logistic and Poisson fits equal GLM(Binomial / Poisson) in
// coefficients, standard errors, Wald z, log-likelihood and deviance; ridge
// fits sit at the optimum SciPy finds for the same penalised likelihood;
// the Huber fit equals RLM(HuberT) with the median-centred MAD scale
// re-estimated each iteration. Tolerances allow for the runtime's exp and ln
// (about 1e-9); the p-values of strong effects are checked against mpmath
// to 1e-9 relative. The size
// ceilings that need long inputs are here too, and the elimination shared
// with linear_models, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "library/linear_models.h"
#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Fit replies arrive as one JSON record, which record_fields cuts into texts that the GlmField and
// RobustField enumerators index, so the field order is part of what is tested. The reference tests
// send generated data to the worker, give the same lists to a Python script, and compare field by
// field. References put the intercept last while the worker reports it apart, so it is pushed
// behind the coefficients before comparing. The separation and work ceiling tests need no Python,
// and the elimination test calls the library in process.
constexpr char kWorker[] = WORKER_S011_BIN;
class Regression : public LibrarySuite<kWorker> {};

// The top-level items of a record reply's "v" array, as texts.
std::vector<std::string> record_fields(const std::string& reply) {
  std::vector<std::string> out;
  std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return out;
  // Skips the five characters of the marker, so that scanning starts at the first item.
  at += 5;
  // Depth counts the arrays open inside "v", so a nested list stays one item: "v":[320,[1,2],true]
  // gives the texts 320, [1,2] and true.
  int depth = 0;
  bool quoted = false;
  std::size_t start = at;
  for (std::size_t i = at; i < reply.size(); ++i) {
    const char c = reply[i];
    // Commas and brackets between quotes belong to a string and must not split or close anything.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '[') ++depth;
    // At depth 0 this bracket closes "v" itself, and the last item, which no comma follows, is
    // stored here. For an inner array the same test steps the depth back by one. An empty "v"
    // gives one empty text, not an empty vector.
    if (c == ']' && depth-- == 0) {
      out.push_back(reply.substr(start, i - start));
      break;
    }
    if (c == ',' && depth == 0) {
      out.push_back(reply.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Dresses a nested field up as a whole reply, so that the parser for plain replies can read it.
std::vector<double> numbers(const std::string& field) { return reply_numbers("{\"result\":" + field + "}"); }
// std::stod throws when the text does not start with a number, so a list or a word in a scalar
// field ends the test with an exception.
double number(const std::string& field) { return std::stod(field); }

std::string py_list(const std::vector<double>& v) { return json_list(v); }

// n rows of p features on a 1/16 grid (exact in every text form).
std::vector<double> grid_features(std::mt19937_64& rng, int n, int p, int span) {
  std::vector<double> x;
  // The remainder is cast to int before the subtraction, since unsigned arithmetic would wrap
  // below zero. With span 3 the draws 0 to 95 become -48 to 47, that is -3 to 2.9375. With p = 0
  // the result is empty.
  for (int i = 0; i < n * p; ++i) x.push_back(static_cast<double>(static_cast<int>(rng() % (32 * span)) - 16 * span) / 16);
  return x;
}

// GlmFit fields by position.
enum GlmField { kStatus, kFamily, kN, kP, kOk, kIter, kMaxIter, kIntercept, kCoef, kSe, kZ, kPv, kLl, kDev, kSep, kMargin };

// statsmodels GLM fit of y on [x | 1]: params (intercept last), bse,
// tvalues, pvalues, llf, deviance.
std::vector<double> statsmodels_glm(const std::vector<double>& x, const std::vector<double>& y, int p,
                                    const char* family) {
  // Both dimensions are spelled out because p can be 0: an empty list reshapes to (80, 0), and
  // column_stack then leaves just the column of ones. A -1 could not be inferred there.
  std::string script = "import numpy as np, statsmodels.api as sm\n"
                       "x = np.array(" + py_list(x) + ").reshape(" + std::to_string(y.size()) + ", " + std::to_string(p) + ")\n"
                       "y = np.array(" + py_list(y) + ")\n"
                       "X = np.column_stack([x, np.ones(len(y))])\n"
                       "r = sm.GLM(y, X, family=sm.families." + family + "()).fit(tol=1e-14, maxiter=500)\n"
                       "for v in [*r.params, *r.bse, *r.tvalues, *r.pvalues, r.llf, r.deviance]: print(repr(float(v)))\n";
  return python_numbers(script, std::string("glm_") + family);
}

// Reads ref as four blocks of q values followed by two scalars. With p = 2, q is 3: coefficients
// at 0 to 2, standard errors at 3 to 5, z at 6 to 8, p-values at 9 to 11, log-likelihood at 12 and
// deviance at 13. A failed ASSERT leaves this helper, while the calling test goes on.
void compare_glm(const std::vector<std::string>& f, const std::vector<double>& ref, int p) {
  const std::size_t q = static_cast<std::size_t>(p) + 1;
  ASSERT_EQ(ref.size(), 4 * q + 2) << "statsmodels did not run";
  std::vector<double> coef = numbers(f[kCoef]), se = numbers(f[kSe]), z = numbers(f[kZ]), pv = numbers(f[kPv]);
  ASSERT_EQ(coef.size(), q - 1);
  ASSERT_EQ(se.size(), q);
  // From here coef has q entries in the reference's order, intercept last, like the other three
  // lists.
  coef.push_back(number(f[kIntercept]));
  for (std::size_t j = 0; j < q; ++j) {
    expect_close_rel(coef[j], ref[j], 1e-7, "coefficient");
    expect_close_rel(se[j], ref[q + j], 1e-7, "standard error");
    expect_close_rel(z[j], ref[2 * q + j], 1e-7, "z");
    // The bound is absolute, so it says little about tiny p-values; WaldPValuesOfStrongEffects
    // checks their relative digits.
    EXPECT_NEAR(pv[j], ref[3 * q + j], 5e-7) << "p-value " << j;
  }
  expect_close_rel(number(f[kLl]), ref[4 * q], 1e-8, "log-likelihood");
  expect_close_rel(number(f[kDev]), ref[4 * q + 1], 1e-8, "deviance");
}

TEST_F(Regression, LogisticFitEqualsStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  std::mt19937_64 rng(11);
  // p = 0 covers the fit with nothing but an intercept, where x is an empty list.
  for (int p : {0, 1, 3, 4, 8}) {
    const int n = 80;
    std::vector<double> x = grid_features(rng, n, p, 3), y;
    for (int i = 0; i < n; ++i) {
      double eta = 0.3;
      for (int j = 0; j < p; ++j) eta += (j % 2 ? -0.7 : 0.9) * x[static_cast<std::size_t>(i * p + j)];
      double pi = 1 / (1 + std::exp(-eta));
      // Draws a class by comparing a uniform value on a 1/1000 grid with the model's probability,
      // so the classes overlap and an unpenalised optimum can exist.
      y.push_back(static_cast<double>(rng() % 1000) / 1000 < pi ? 1.0 : 0.0);
    }
    // After the sizes come the penalty (0 here), the iteration limit and the tolerance.
    auto f = record_fields(call("inference.glm", "glm_logistic_fit_flat",
                                "[" + json_list(x) + "," + json_list(y) + "," + std::to_string(n) + "," +
                                    std::to_string(p) + ",0,100,1e-10]"));
    ASSERT_EQ(f.size(), 16u);
    ASSERT_EQ(f[kStatus], "320") << "p = " << p;
    EXPECT_EQ(f[kFamily], "\"binomial_logit\"");
    EXPECT_EQ(f[kSep], "false");
    // The field is compared as text, so the form of the number matters too: -1 without the
    // decimals would fail.
    EXPECT_EQ(f[kMargin], "-1.0");
    compare_glm(f, statsmodels_glm(x, y, p, "Binomial"), p);
  }
}

TEST_F(Regression, PoissonFitEqualsStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  std::mt19937_64 rng(12);
  for (int p : {0, 2}) {
    const int n = 70;
    std::vector<double> x = grid_features(rng, n, p, 1), y;
    std::poisson_distribution<int> draw;
    for (int i = 0; i < n; ++i) {
      double eta = 0.8;
      for (int j = 0; j < p; ++j) eta += (j % 2 ? -0.4 : 0.6) * x[static_cast<std::size_t>(i * p + j)];
      // The narrow feature range keeps the means small: for p = 2, eta lies between -0.175 and
      // 1.7625, so the mean count runs from about 0.84 to 5.8.
      y.push_back(std::poisson_distribution<int>(std::exp(eta))(rng));
    }
    auto f = record_fields(call("inference.glm", "glm_poisson_fit_flat",
                                "[" + json_list(x) + "," + json_list(y) + "," + std::to_string(n) + "," +
                                    std::to_string(p) + ",0,100,1e-10]"));
    ASSERT_EQ(f.size(), 16u);
    ASSERT_EQ(f[kStatus], "320") << "p = " << p;
    EXPECT_EQ(f[kFamily], "\"poisson_log\"");
    EXPECT_EQ(f[kSep], "false");
    EXPECT_EQ(f[kMargin], "-1.0");
    compare_glm(f, statsmodels_glm(x, y, p, "Poisson"), p);
    if (p == 0) {
      // The start is the maximum-likelihood intercept: one iteration, and
      // the standard error is 1 / sqrt(sum of the responses).
      double s = 0;
      for (double v : y) s += v;
      // Holds for p = 0 because a start already at the optimum leaves the first step nothing to
      // change.
      EXPECT_EQ(f[kIter], "1");
      expect_close_rel(numbers(f[kSe])[0], 1 / std::sqrt(s), 1e-9, "intercept-only standard error");
    }
  }
}

// Wald p-values of strong effects keep their digits: intercept-only Poisson
// fits of m counts c have z = ln(c) sqrt(c m), and each p-value is within
// 1e-9 relative of mpmath's erfc(|z| / sqrt 2) at the z the reply gives,
// from 1e-3 down to 1e-300; past the smallest double it is 0.
TEST_F(Regression, WaldPValuesOfStrongEffects) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  std::string script = "import mpmath as mp\nmp.mp.dps = 40\n";
  std::vector<double> ours;
  // The pairs climb through the range of doubles: (4, 3) has z near 4.80 and a p-value near
  // 1.6e-6, while (20, 10) has z near 42.4, whose tail is too small for a double and comes out as
  // 0.
  for (const auto& [c, m] : std::vector<std::pair<int, int>>{{4, 3}, {4, 10}, {6, 20}, {10, 20}, {11, 20}, {20, 10}}) {
    const std::vector<double> y(static_cast<std::size_t>(m), static_cast<double>(c));
    auto f = record_fields(call("inference.glm", "glm_poisson_fit_flat",
                                "[[]," + json_list(y) + "," + std::to_string(m) + ",0,0,50,1e-10]"));
    ASSERT_EQ(f.size(), 16u);
    ASSERT_EQ(f[kStatus], "320");
    ours.push_back(numbers(f[kPv])[0]);
    // The worker's own z goes into the reference so that just the tail function is judged. An
    // error of 1e-9 in a z near 35 would move the p-value by about 3.5e-8 relative, far more than
    // the tolerance allows.
    script += "print(repr(float(mp.erfc(abs(mp.mpf(float(" + json_number(numbers(f[kZ])[0]) + "))) / mp.sqrt(2)))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s011_glm_wald_tails_mpmath");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // Zero needs its own branch: it would fail the lower limit below, and a relative tolerance
    // around it has no width.
    if (ref[i] == 0) {
      EXPECT_EQ(ours[i], 0) << "fit " << i;
      continue;
    }
    EXPECT_LE(ref[i], 1e-3) << "fit " << i;
    EXPECT_GE(ref[i], 1e-300) << "fit " << i;
    EXPECT_NEAR(ours[i], ref[i], 1e-9 * ref[i]) << "fit " << i;
  }
}

// Penalised fits: the optimum of the ridge likelihood (features penalised,
// intercept not) found by SciPy, and standard errors from the inverse of
// the penalised information at that optimum.
TEST_F(Regression, RidgeFitsMatchThePenalisedOptimum) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(13);
  const int n = 60, p = 2;
  const double lambda = 2.5;
  std::vector<double> x = grid_features(rng, n, p, 2), yl, yp;
  for (int i = 0; i < n; ++i) {
    // The responses do not depend on x: classes 0 or 1 for the logistic fit, counts 0 to 4 for the
    // Poisson fit.
    yl.push_back(static_cast<double>(rng() % 2));
    yp.push_back(static_cast<double>(rng() % 5));
  }
  for (const char* family : {"logistic", "poisson"}) {
    const bool logistic = family[0] == 'l';
    const std::vector<double>& y = logistic ? yl : yp;
    // The request writes n, p and lambda out again as 60, 2 and 2.5, so a change to the constants
    // above must be made here too.
    auto f = record_fields(call("inference.glm", logistic ? "glm_logistic_fit_flat" : "glm_poisson_fit_flat",
                                "[" + json_list(x) + "," + json_list(y) + ",60,2,2.5,200,1e-12]"));
    ASSERT_EQ(f.size(), 16u);
    ASSERT_EQ(f[kStatus], "320") << family;
    // The last 0 on the diagonal of D leaves the intercept unpenalised. The term 0.5 * w @ D @ w
    // has the gradient D @ w and the second derivative D, so the same D appears in nll, grad and
    // the information matrix I. logaddexp(0, e) gives ln(1 + exp(e)) without overflow for a large
    // e.
    std::string script =
        "import numpy as np\nfrom scipy.optimize import minimize\n"
        "x = np.array(" + py_list(x) + ").reshape(-1, 2)\ny = np.array(" + py_list(y) + ")\n"
        "X = np.column_stack([x, np.ones(len(y))])\nlam = " + std::to_string(lambda) + "\n"
        "D = np.diag([lam, lam, 0.0])\n" +
        (logistic ? "def nll(w):\n  e = X @ w\n  return np.sum(np.logaddexp(0, e) - y * e) + 0.5 * w @ D @ w\n"
                    "def grad(w):\n  m = 1 / (1 + np.exp(-(X @ w)))\n  return X.T @ (m - y) + D @ w\n"
                    "def weight(w):\n  m = 1 / (1 + np.exp(-(X @ w)))\n  return m * (1 - m)\n"
                  : "def nll(w):\n  e = X @ w\n  return np.sum(np.exp(e) - y * e) + 0.5 * w @ D @ w\n"
                    "def grad(w):\n  return X.T @ (np.exp(X @ w) - y) + D @ w\n"
                    "def weight(w):\n  return np.exp(X @ w)\n") +
        "r = minimize(nll, np.zeros(3), jac=grad, method='BFGS', options={'gtol': 1e-12, 'maxiter': 10000})\n"
        "w = r.x\nI = X.T @ (X * weight(w)[:, None]) + D\nse = np.sqrt(np.diag(np.linalg.inv(I)))\n"
        "for v in [*w, *se]: print(repr(float(v)))\n";
    std::vector<double> ref = python_numbers(script, std::string("ridge_") + family);
    ASSERT_EQ(ref.size(), 6u) << "scipy did not run";
    std::vector<double> coef = numbers(f[kCoef]), se = numbers(f[kSe]);
    coef.push_back(number(f[kIntercept]));
    for (std::size_t j = 0; j < 3; ++j) {
      expect_close_rel(coef[j], ref[j], 1e-6, family);
      expect_close_rel(se[j], ref[3 + j], 1e-6, family);
    }
  }
}

// A cut between x = 2 and x = 3 splits these classes perfectly. The penalty still gives the slope
// a finite optimum, so the first fit succeeds and merely reports the separation.
TEST_F(Regression, PenalisedFitOfSeparatedClassesReportsTheMargin) {
  auto f = record_fields(call("inference.glm", "glm_logistic_fit_flat", "[[1,2,3,4],[0,0,1,1],4,1,1,50,1e-8]"));
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[kStatus], "320");
  EXPECT_EQ(f[kSep], "true");
  // The gap along the fitted predictor: (x = 3) - (x = 2), one coefficient.
  expect_close_rel(number(f[kMargin]), numbers(f[kCoef])[0], 1e-12, "margin");
  // The same data without a penalty: the likelihood keeps rising as the slope grows, so no finite
  // optimum exists. The reply must carry another status and no coefficients, yet still report a
  // positive margin.
  auto g = record_fields(call("inference.glm", "glm_logistic_fit_flat", "[[1,2,3,4],[0,0,1,1],4,1,0,50,1e-8]"));
  ASSERT_EQ(g.size(), 16u);
  EXPECT_EQ(g[kStatus], "329");
  EXPECT_EQ(g[kSep], "true");
  EXPECT_GT(number(g[kMargin]), 0);
  EXPECT_EQ(g[kCoef], "[]");
}

// count zero bytes in the "@u8:" Base64 form.
std::string zero_bytes(std::size_t count) {
  // Three zero bytes encode as four letters A, and a remainder of one or two bytes needs a padded
  // tail. For count = 20000 that is 6666 full groups, 26,664 letters, then the two-byte tail. The
  // division comes before the multiplication so that it counts whole groups.
  const char* tail[] = {"", "AA==", "AAA="};
  return "\"@u8:" + std::string(count / 3 * 4, 'A') + tail[count % 3] + "\"";
}

TEST_F(Regression, WorkCeilingsOnFullSizedInputs) {
  // n = 2^20, p = 1: n * max_iter may reach floor(2^30 / 4) = 2^28.
  const std::string x = zero_bytes(1048576);
  // 2^20 rows times 256 iterations is exactly 2^28 and still passes; 257 iterations make
  // 269,484,032 and must be refused.
  EXPECT_EQ(call("inference.glm", "glm_input_defect", "[" + x + "," + x + ",1048576,1,256,1e-8]"), "{\"result\":320}");
  EXPECT_EQ(call("inference.glm", "glm_input_defect", "[" + x + "," + x + ",1048576,1,257,1e-8]"), "{\"result\":322}");
  // p = 0: the ceiling never binds.
  EXPECT_EQ(call("inference.glm", "glm_input_defect", "[[]," + x + ",1048576,0,1000,1e-8]"), "{\"result\":320}");
  // Huber: n * max_iter above 16,777,216 although 2^30 would allow it.
  const std::string y = zero_bytes(20000);
  // 20,000 rows times 1000 passes is 20,000,000, over the limit.
  auto f = record_fields(call("inference.robust", "huber_fit_flat", "[[]," + y + ",20000,0,1.5,1000,1e-8]"));
  ASSERT_EQ(f.size(), 16u);
  // Plain indices stand in for rStatus and, further down, rExact, because RobustField is declared
  // after this test.
  EXPECT_EQ(f[0], "322");
  // 838 passes (16,760,000): all-zero responses are an exact fit.
  f = record_fields(call("inference.robust", "huber_fit_flat", "[[]," + y + ",20000,0,1.5,838,1e-8]"));
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[0], "320");
  EXPECT_EQ(f[5], "true");
}

// RobustFit fields by position.
enum RobustField { rStatus, rN, rP, rC, rOk, rExact, rIter, rMaxIter, rIntercept, rCoef, rWeights, rScale, rDown, rMinW,
                   rMaxRes, rLoss };

TEST_F(Regression, HuberFitEqualsStatsmodelsRlm) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  std::mt19937_64 rng(14);
  for (int p : {0, 2}) {
    const int n = 50;
    const double c = 1.345;
    std::vector<double> x = grid_features(rng, n, p, 4), y;
    for (int i = 0; i < n; ++i) {
      // The noise is a multiple of 1/32 from -1 to 31/32, small beside the shift of 25 that the
      // outliers get.
      double v = 1.5 + static_cast<double>(static_cast<int>(rng() % 64) - 32) / 32;
      for (int j = 0; j < p; ++j) v += (j ? -2.0 : 0.5) * x[static_cast<std::size_t>(i * p + j)];
      // Hits i = 4, 13, 22, 31, 40 and 49, six of the 50 rows.
      if (i % 9 == 4) v += 25;  // outliers
      y.push_back(v);
    }
    auto f = record_fields(call("inference.robust", "huber_fit_flat",
                                "[" + json_list(x) + "," + json_list(y) + ",50," + std::to_string(p) +
                                    ",1.345,200,1e-12]"));
    ASSERT_EQ(f.size(), 16u);
    ASSERT_EQ(f[rStatus], "320") << "p = " << p;
    EXPECT_EQ(f[rExact], "false");
    // The subclass replaces the scale step, so each iteration calls scale.mad with its default
    // centre, the median. The s computed after the fit must use the same call, or the weights and
    // the loss would rest on another scale. The two branches of the loss meet at u = c, where both
    // equal c * c / 2. std::to_string writes six decimals, enough for 1.345; a constant with more
    // would be cut in the script but not in the request.
    std::string script =
        "import numpy as np, statsmodels.api as sm\nfrom statsmodels.robust import scale\n"
        "class Rlm(sm.RLM):\n"
        "  def _estimate_scale(self, resid):\n    return scale.mad(resid, c=0.6744897501960817)\n"
        "x = np.array(" + py_list(x) + ").reshape(" + std::to_string(y.size()) + ", " + std::to_string(p) + ")\n"
        "y = np.array(" + py_list(y) + ")\nX = np.column_stack([x, np.ones(len(y))])\n"
        "r = Rlm(y, X, M=sm.robust.norms.HuberT(t=" + std::to_string(c) + ")).fit(conv='coefs', tol=1e-14, maxiter=1000)\n"
        "e = y - X @ r.params\ns = scale.mad(e, c=0.6744897501960817)\nw = sm.robust.norms.HuberT(t=" +
        std::to_string(c) + ").weights(e / s)\nu = np.abs(e) / s\n"
        "loss = np.sum(np.where(u <= " + std::to_string(c) + ", 0.5 * u * u, " + std::to_string(c) + " * (u - 0.5 * " +
        std::to_string(c) + ")))\n"
        "for v in [*r.params, s, np.max(np.abs(e)), loss, np.sum(w < 1), np.min(w), *w]: print(repr(float(v)))\n";
    std::vector<double> ref = python_numbers(script, "huber_rlm");
    const std::size_t q = static_cast<std::size_t>(p) + 1;
    // The layout is q parameters, five scalars (scale, largest residual, loss, count of weights
    // below 1, smallest weight), then one weight per row: 3 + 5 + 50 = 58 values for p = 2.
    ASSERT_EQ(ref.size(), q + 5 + n) << "statsmodels did not run";
    std::vector<double> coef = numbers(f[rCoef]), w = numbers(f[rWeights]);
    coef.push_back(number(f[rIntercept]));
    for (std::size_t j = 0; j < q; ++j) expect_close_rel(coef[j], ref[j], 1e-9, "coefficient");
    expect_close_rel(number(f[rScale]), ref[q], 1e-9, "scale");
    expect_close_rel(number(f[rMaxRes]), ref[q + 1], 1e-9, "largest residual");
    expect_close_rel(number(f[rLoss]), ref[q + 2], 1e-9, "loss");
    // A count of rows is a whole number, so it is compared exactly.
    EXPECT_EQ(number(f[rDown]), ref[q + 3]);
    expect_close_rel(number(f[rMinW]), ref[q + 4], 1e-9, "smallest weight");
    ASSERT_EQ(w.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      expect_close_rel(w[static_cast<std::size_t>(i)], ref[q + 5 + static_cast<std::size_t>(i)], 1e-9, "weight");
  }
}

TEST(GaussSolve, EliminationKeepsSingularComponentsAtZero) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  namespace lm = vorn::lib::linear_models;
  // The second row eliminates to zeros: x_1 stays 0, x_0 = (2 - 1 * 0) / 1.
  EXPECT_EQ(lm::gauss_solve({{1, 1}, {1, 1}}, {2, 2}), (std::vector<double>{2, 0}));
  EXPECT_TRUE(lm::gauss_solve({}, {}).empty());
  // A row count that differs from the length of b, or a row shorter than n, must throw instead of
  // being solved in part.
  EXPECT_ANY_THROW(lm::gauss_solve({{1, 1}}, {2, 2}));
  EXPECT_ANY_THROW(lm::gauss_solve({{1, 1}, {1}}, {2, 2}));
  // Only the first n values of each row are read.
  EXPECT_EQ(lm::gauss_solve({{2, 0, 99}, {0, 4, 99}}, {1, 1}), (std::vector<double>{0.5, 0.25}));
  // A well-conditioned system agrees with LAPACK.
  std::mt19937_64 rng(15);
  std::vector<std::vector<double>> a(6, std::vector<double>(6));
  std::vector<double> b(6), flat;
  for (auto& row : a)
    for (double& v : row) {
      // Entries are multiples of 1/8 from -12.5 to 12.375. The flat copy takes them row by row,
      // the order in which reshape(6, 6) rebuilds the matrix.
      v = static_cast<double>(static_cast<int>(rng() % 200) - 100) / 8;
      flat.push_back(v);
    }
  for (double& v : b) v = static_cast<double>(static_cast<int>(rng() % 200) - 100) / 4;
  std::vector<double> ref = numpy_numbers("a = np.array(" + json_list(flat) + ").reshape(6, 6)\nb = np.array(" +
                                              json_list(b) + ")\nfor v in np.linalg.solve(a, b): print(repr(float(v)))\n",
                                          "gauss_solve");
  ASSERT_EQ(ref.size(), 6u) << "numpy did not run";
  std::vector<double> x = lm::gauss_solve(a, b);
  // The tolerance is relative for solutions larger than 1 and absolute below that, so a component
  // near zero is not held to an impossible bound.
  for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(x[j], ref[j], 1e-10 * std::fmax(1.0, std::fabs(ref[j])));
}

}  // namespace
}  // namespace vorn::testing
