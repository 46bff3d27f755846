// attnk.backward, arima and anomaly on generated inputs against independent
// references: the attention gradients against a NumPy float64 autograd-style
// formula (P, dP, dS = P (dP - rowsum(dP P))) with repeated key/value heads;
// the gradient check against NumPy central differences; the ARIMA fits
// against statsmodels (yule_walker with method "mle", levinson_durbin,
// innovations_algo); percentile, median and MAD against numpy.percentile
// (linear) and numpy.median; isolation_score against the algorithm run over
// Random123's Philox-4x32-10 stream of a fresh worker (draw order and count
// included).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/random123_draws.h"
#include "support/record_replies.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

// Tests of three modules share one pattern: generate inputs, get reference numbers from a Python
// script, send the same inputs to the worker as JSON text and compare the two lists within a
// tolerance. The scripts print one flat sequence, so the C++ side slices it by offset and checks
// its length before indexing. Isolation scores depend on random draws instead, so there a C++
// model consumes a ProcessStream in step with the worker, and the order of calls is part of the
// test.
constexpr char kWorker[] = WORKER_S000_BIN;

// ref[from, from + count).
std::vector<double> part(const std::vector<double>& ref, std::size_t from, std::size_t count) {
  return std::vector<double>(ref.begin() + static_cast<std::ptrdiff_t>(from),
                             ref.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// dtype=float keeps the array float64 even where the list text holds whole numbers.
std::string py_list(const std::vector<double>& v) { return "np.array(" + json_list(v) + ", dtype=float)"; }

class AttentionGradients : public LibrarySuite<kWorker> {};

// Shape of one attention case: sq queries, sk keys, h query heads, kv key/value heads, d values
// per head. The reference takes h // kv as the group size, so kv has to divide h: with h = 6 and
// kv = 2, heads 0 to 2 read key/value head 0 and heads 3 to 5 read head 1. A scale of 0 or less
// selects 1 / sqrt(d).
struct AttnShape {
  int sq, sk, h, kv, d;
  double scale;
};

// Subtracting the row maximum before exp leaves the softmax unchanged but keeps exp from
// overflowing. dk and dv accumulate with += because several query heads can share one key/value
// head, while dq is assigned since a query head is visited once. forward_sum adds up the outputs,
// so its derivative by q is what grads returns for a dout of ones; the gradient check relies on
// that.
const char kNumpyAttention[] = R"(
import numpy as np
def grads(dout, q, k, v, Sq, Sk, H, KV, D, scale):
    if scale <= 0: scale = 1 / np.sqrt(D)
    q = q[:Sq*H*D].reshape(Sq, H, D); dout = dout[:Sq*H*D].reshape(Sq, H, D)
    k = k[:Sk*KV*D].reshape(Sk, KV, D); v = v[:Sk*KV*D].reshape(Sk, KV, D)
    dq = np.zeros_like(q); dk = np.zeros_like(k); dv = np.zeros_like(v)
    g = H // KV
    for h in range(H):
        c = h // g
        S = scale * q[:, h, :] @ k[:, c, :].T
        P = np.exp(S - S.max(axis=1, keepdims=True)); P /= P.sum(axis=1, keepdims=True)
        dP = dout[:, h, :] @ v[:, c, :].T
        dS = P * (dP - (dP * P).sum(axis=1, keepdims=True))
        dv[:, c, :] += P.T @ dout[:, h, :]
        dq[:, h, :] = scale * dS @ k[:, c, :]
        dk[:, c, :] += scale * dS.T @ q[:, h, :]
    return dq.ravel(), dk.ravel(), dv.ravel()
def forward_sum(q, k, v, Sq, Sk, H, KV, D, scale):
    q = q.reshape(Sq, H, D); k = k.reshape(Sk, KV, D); v = v.reshape(Sk, KV, D)
    g = H // KV; total = 0.0
    for h in range(H):
        c = h // g
        S = q[:, h, :] @ k[:, c, :].T
        S = scale * S if scale > 0 else S / np.sqrt(D)
        P = np.exp(S - S.max(axis=1, keepdims=True)); P /= P.sum(axis=1, keepdims=True)
        total += (P @ v[:, c, :]).sum()
    return total
)";

TEST_F(AttentionGradients, BackwardAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // The shapes cover one shared key/value head, groups of two and three, and one key/value head
  // per query head. Scales 0.0 and -1.0 both take the 1 / sqrt(d) default.
  const AttnShape shapes[] = {{3, 5, 2, 1, 4, 0.5}, {4, 3, 4, 2, 3, 0.0}, {2, 6, 3, 3, 2, -1.0}, {5, 5, 6, 2, 8, 0.35}};
  uint64_t seed = 17;
  for (const AttnShape& s : shapes) {
    // Queries and dout hold sq * h * d values, keys and values sk * kv * d. The first shape gives
    // nq = 24 and nk = 20, hence 24 + 2 * 20 = 64 gradients.
    const std::size_t nq = static_cast<std::size_t>(s.sq * s.h * s.d), nk = static_cast<std::size_t>(s.sk * s.kv * s.d);
    const auto dout = lcg_values(nq, seed++, 1.0), q = lcg_values(nq, seed++, 1.5), k = lcg_values(nk, seed++, 1.5),
               v = lcg_values(nk, seed++, 2.0);
    const std::string dims = std::to_string(s.sq) + "," + std::to_string(s.sk) + "," + std::to_string(s.h) + "," +
                             std::to_string(s.kv) + "," + std::to_string(s.d) + "," + json_number(s.scale);
    // The script prints dq, dk and dv one after another, the order in which the reply lists them.
    const auto ref = python_numbers(std::string(kNumpyAttention) + "r = grads(" + py_list(dout) + "," + py_list(q) +
                                        "," + py_list(k) + "," + py_list(v) + "," + dims +
                                        ")\nfor a in r:\n    for x in a: print(repr(float(x)))\n",
                                    "s000_sdpa_bwd");
    ASSERT_EQ(ref.size(), nq + 2 * nk) << "numpy did not run";
    auto got = record_numbers(call("attnk.backward", "sdpa_bwd_flat",
                                   "[" + json_list(dout) + "," + json_list(q) + "," + json_list(k) + "," +
                                       json_list(v) + "," + dims + "]"));
    // Three numbers follow the gradients in the reply: sq, sk and 360.
    ASSERT_EQ(got.size(), nq + 2 * nk + 3) << dims;
    EXPECT_EQ(got[nq + 2 * nk], s.sq);
    EXPECT_EQ(got[nq + 2 * nk + 1], s.sk);
    EXPECT_EQ(got[nq + 2 * nk + 2], 360);
    // Drops those three trailing numbers so that both lists have the same length for the
    // comparison.
    got.resize(nq + 2 * nk);
    expect_close_mixed(got, ref, 1e-12, "gradients " + dims);
  }
}

TEST_F(AttentionGradients, CheckAgreesWithNumpyDifferences) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  const AttnShape shapes[] = {{3, 4, 2, 1, 3, 0.7}, {2, 3, 4, 2, 2, 0.0}};
  uint64_t seed = 41;
  for (const AttnShape& s : shapes) {
    const std::size_t nq = static_cast<std::size_t>(s.sq * s.h * s.d), nk = static_cast<std::size_t>(s.sk * s.kv * s.d);
    const auto q = lcg_values(nq, seed++, 1.0), k = lcg_values(nk, seed++, 1.0), v = lcg_values(nk, seed++, 1.0);
    const std::string dims = std::to_string(s.sq) + "," + std::to_string(s.sk) + "," + std::to_string(s.h) + "," +
                             std::to_string(s.kv) + "," + std::to_string(s.d) + "," + json_number(s.scale);
    // One step serves both the script and the worker, since the error of a central difference
    // depends on it. The script's tolerance is (1 + |num|) * step^2 plus (1 + |num|) * 1e-8: for
    // num = 0.5 that is 1.5e-8 + 1.5e-8 = 3e-8. It belongs to the element with the largest error,
    // not to the largest tolerance, so a change in which element is worst changes it too.
    const double step = 1e-4;
    // The largest |analytic - numeric| and the tolerance of its element.
    const auto ref = python_numbers(
        std::string(kNumpyAttention) + "q = " + py_list(q) + "; k = " + py_list(k) + "; v = " + py_list(v) +
            "\nS = (" + dims + ")\ndq = grads(np.ones(len(q)), q, k, v, *S)[0]\nworst = 0.0; tol = 1e-8\n"
            "for t in range(len(q)):\n    a = q.copy(); a[t] += " + json_number(step) +
            "\n    b = q.copy(); b[t] -= " + json_number(step) +
            "\n    num = (forward_sum(a, k, v, *S) - forward_sum(b, k, v, *S)) / (2 * " + json_number(step) +
            ")\n    err = abs(dq[t] - num)\n    if err > worst: worst = err; tol = (1 + abs(num)) * " +
            json_number(step * step) + " + (1 + abs(num)) * 1e-8\nprint(repr(worst)); print(repr(tol))\n",
        "s000_gradcheck");
    ASSERT_EQ(ref.size(), 2u) << "numpy did not run";
    const auto got = record_numbers(call("attnk.backward", "attn_bwd_gradcheck_flat",
                                         "[" + json_list(q) + "," + json_list(k) + "," + json_list(v) + "," + dims +
                                             "," + json_number(step) + "]"));
    ASSERT_EQ(got.size(), 5u) << dims;
    // Differences of sums near 1 over 2e-4 carry about 1e-12 of rounding.
    EXPECT_LT(got[0], 1e-7) << dims;
    EXPECT_NEAR(got[0], ref[0], 5e-10) << dims;
    EXPECT_NEAR(got[1], ref[1], 1e-10) << dims;
    EXPECT_EQ(got[2], 1) << dims;
    // The reply's count is the length of q: 3 * 2 * 3 = 18 for the first shape and 2 * 4 * 2 = 16
    // for the second.
    EXPECT_EQ(got[3], static_cast<double>(nq));
    EXPECT_EQ(got[4], 360);
  }
}

class ArimaFits : public LibrarySuite<kWorker> {};

// Builds an autoregressive series of order 2 around the mean 3, with coefficients 0.6 and -0.25.
// Lags before the start are left out, so x[0] is 3 + e[0]. With noise 1, 0, 0 the values are 4,
// then 3 + 0.6 = 3.6, then 3 + 0.36 - 0.25 = 3.11.
std::vector<double> ar2_series(std::size_t n, uint64_t seed) {
  const auto e = lcg_values(n, seed, 1.0);
  std::vector<double> x(n, 0.0);
  for (std::size_t t = 0; t < n; ++t)
    x[t] = 3.0 + e[t] + (t >= 1 ? 0.6 * (x[t - 1] - 3.0) : 0.0) + (t >= 2 ? -0.25 * (x[t - 2] - 3.0) : 0.0);
  return x;
}

// The warning filter is set before the statsmodels imports so that it covers warnings raised while
// importing as well.
const char kStatsHead[] = "import warnings\nwarnings.simplefilter('ignore')\nimport numpy as np\n"
                          "from statsmodels.regression.linear_model import yule_walker\n"
                          "from statsmodels.tsa.stattools import levinson_durbin, innovations_algo\n";

TEST_F(ArimaFits, YuleWalkerAndLevinsonAgreeWithStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  for (uint64_t seed : {5u, 13u}) {
    const auto x = ar2_series(150 + seed, seed);
    const std::string xs = json_list(x);
    // The fits, then the recursion on statsmodels' own autocovariances.
    const auto ref = python_numbers(
        std::string(kStatsHead) + "from statsmodels.tsa.stattools import acovf\nx = np.array(" + xs +
            ")\nfor p in (1, 3, 6):\n    rho, sigma = yule_walker(x, order=p, method='mle')\n"
            "    for r in rho: print(repr(float(r)))\n    print(repr(float(sigma) ** 2))\n"
            "g = acovf(x, fft=False)[:8]\nfor v in g: print(repr(float(v)))\n"
            "s, phi, _, _, _ = levinson_durbin(g, nlags=5, isacov=True)\n"
            "for r in phi: print(repr(float(r)))\nprint(repr(float(s)))\n",
        "s000_yule_walker");
    // The fits for p = 1, 3 and 6 print p coefficients and a variance, 2 + 4 + 7 = 13 numbers.
    // Eight autocovariances follow, then five coefficients and a variance: 13 + 8 + 6 = 27.
    ASSERT_EQ(ref.size(), 27u) << "statsmodels did not run";
    std::size_t at = 0;
    for (int p : {1, 3, 6}) {
      const auto count = static_cast<std::size_t>(p) + 1;
      // The script squares statsmodels' sigma because the worker's last number is compared as a
      // variance, not as a standard deviation.
      expect_close_mixed(record_numbers(call("arima", "ar_fit_yule_walker", "[" + xs + "," + std::to_string(p) + "]")),
                         part(ref, at, count), 1e-10, "yule_walker p=" + std::to_string(p));
      at += count;
    }
    // Feeding the worker the printed autocovariances, from offset 13, tests the recursion alone: a
    // difference in how autocovariances are estimated can't reach this comparison.
    const std::string acov = json_list(part(ref, 13, 8));
    expect_close_mixed(record_numbers(call("arima", "durbin_levinson", "[" + acov + ",5]")), part(ref, 21, 6), 1e-10,
                       "durbin_levinson");
  }
}

TEST_F(ArimaFits, InnovationsAgreeWithStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  // An MA(2) series and, separately, the MA(1) autocovariances of the example.
  const auto e = lcg_values(300, 23, 1.0);
  std::vector<double> x(e.size());
  for (std::size_t t = 0; t < e.size(); ++t)
    x[t] = e[t] + (t >= 1 ? 0.5 * e[t - 1] : 0.0) + (t >= 2 ? 0.2 * e[t - 2] : 0.0);
  const std::string xs = json_list(x);
  // Recursion length max(q, m) is statsmodels' row nobs - 1.
  const auto ref = python_numbers(
      std::string(kStatsHead) + "from statsmodels.tsa.stattools import acovf\ng = acovf(np.array(" + xs +
          "), fft=False)[:21]\nfor v in g: print(repr(float(v)))\nfor m in (2, 8, 20):\n"
          "    th, s2 = innovations_algo(g, nobs=m + 1)\n"
          "    for r in th[-1][:2]: print(repr(float(r)))\n    print(repr(float(s2[-1])))\n"
          "th, s2 = innovations_algo(np.array([1.25, 0.5]), nobs=51)\n"
          "print(repr(float(th[-1][0]))); print(repr(float(s2[-1])))\n",
      "s000_innovations");
  // 21 autocovariances, three numbers for each of the three values of m, and two for the MA(1)
  // case make 21 + 9 + 2 = 32. Lags 0 to 20 are needed because the longest recursion here is m =
  // 20.
  ASSERT_EQ(ref.size(), 32u) << "statsmodels did not run";
  const std::string acov = json_list(part(ref, 0, 21));
  std::size_t at = 21;
  for (int m : {2, 8, 20}) {
    // Two coefficients and the innovation variance for this m, taken from offsets 21, 24 and 27.
    const auto want = part(ref, at, 3);
    at += 3;
    expect_close_mixed(
        record_numbers(call("arima", "innovations_algorithm", "[" + acov + ",2," + std::to_string(m) + "]")), want,
        1e-10, "innovations m=" + std::to_string(m));
    // The fit computes the same autocovariances (denominator n) itself.
    expect_close_mixed(record_numbers(call("arima", "ma_fit_innovations", "[" + xs + ",2," + std::to_string(m) + "]")),
                       want, 1e-10, "ma_fit m=" + std::to_string(m));
  }
  // 1.25 and 0.5 are the autocovariances of e[t] + 0.5 e[t-1] with unit noise variance: 1 + 0.5^2
  // = 1.25 at lag 0 and 0.5 at lag 1. After 50 steps the recursion is close to that 0.5 and 1.
  expect_close_mixed(record_numbers(call("arima", "innovations_algorithm", "[[1.25,0.5],1,50]")), part(ref, 30, 2),
                     1e-13, "MA(1)");
}

TEST_F(ArimaFits, CapsAndLongInputs) {
  // Up to 100000 forecast steps and 1000 MA coefficients are answered in
  // full; past them the call is refused rather than cut short.
  const auto f = reply_numbers(call("arima", "ar_forecast", "[[1,2,3],[0.5],100000]"));
  EXPECT_EQ(f.size(), 100000u);
  EXPECT_EQ(call("arima", "ar_forecast", "[[1,2,3],[0.5],1000000]"), generic("arima", "ar_forecast"));
  EXPECT_EQ(call("arima", "innovations_algorithm", "[[1.25,0.5],5000,3]"), generic("arima", "innovations_algorithm"));
  const auto ma = record_numbers(call("arima", "innovations_algorithm", "[[1.25,0.5],1000,3]"));
  // 1000 coefficients and the variance. The recursion runs max(1000, 3) steps here, so the small m
  // doesn't keep the first coefficient and the variance from settling at 0.5 and 1.
  ASSERT_EQ(ma.size(), 1001u);
  EXPECT_NEAR(ma[0], 0.5, 1e-12);
  // An MA(1) process has no dependence at lag 2, so this coefficient is exactly 0 and needs no
  // tolerance.
  EXPECT_EQ(ma[1], 0.0);
  EXPECT_NEAR(ma[1000], 1.0, 1e-12);
  // Work far beyond the budget is refused: 100000 steps over a history of
  // 100000 values and more, each step reading all of it; 70000 integrations
  // of a list at least as long.
  const std::string zeros = json_list(std::vector<double>(200000, 0.0));
  const std::string history = json_list(std::vector<double>(100000, 2.0));
  EXPECT_EQ(call("arima", "ar_forecast", "[" + history + "," + zeros + ",100000]"), generic("arima", "ar_forecast"));
  // The same 200000 coefficients are accepted with a short history and 100 steps, which shows that
  // the length of the list alone doesn't cause the refusal. With zero coefficients the forecast
  // stays at the mean of 1, 2, 3, which is 2.
  EXPECT_EQ(reply_numbers(call("arima", "ar_forecast", "[[1,2,3]," + zeros + ",100]")), std::vector<double>(100, 2.0));
  const std::string ones = json_list(std::vector<double>(70000, 1.0));
  EXPECT_EQ(call("arima", "undifference", "[[]," + ones + "]"), generic("arima", "undifference"));
}

TEST_F(ArimaFits, CssLikelihoodAgreesWithDirectSum) {
  // The residual recursion in plain NumPy floats (the log from math.log).
  const auto x = ar2_series(80, 3);
  const std::string xs = json_list(x);
  // The sum starts at t = 2, the larger of the two orders, so e[0] and e[1] stay 0 and M is 80 - 2
  // = 78 terms. Only the math module is imported, so no package is checked for beforehand.
  const auto ref = python_numbers(
      "import math\nx = " + xs + "\nphi = [0.55, -0.2]\ntheta = [0.3]\nmu = sum(x) / len(x)\nz = [v - mu for v in x]\n"
      "e = [0.0] * len(x)\nss = 0.0\nfor t in range(2, len(x)):\n"
      "    d = z[t] - phi[0] * z[t-1] - phi[1] * z[t-2] - theta[0] * e[t-1]\n    e[t] = d; ss += d * d\n"
      "M = len(x) - 2\nprint(repr(-M / 2 * (math.log(2 * math.pi) + math.log(ss / M) + 1)))\n",
      "s000_css");
  ASSERT_EQ(ref.size(), 1u);
  const auto got = reply_numbers(call("arima", "arma_loglik_css", "[" + xs + ",[0.55,-0.2],[0.3]]"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0], ref[0], 1e-8 * std::fabs(ref[0]));
  // A series equal to its mean: sigma^2 is the floor 1e-300.
  const auto flat = reply_numbers(call("arima", "arma_loglik_css", "[[2,2,2],[],[]]"));
  ASSERT_EQ(flat.size(), 1u);
  // With no coefficients the three values count in full, which gives the factor 3 / 2. The
  // residuals are zero, and without the floor the logarithm of the variance would be minus
  // infinity; with it the result is about 1031.9.
  EXPECT_NEAR(flat[0], -1.5 * (std::log(1e-300) + std::log(2 * M_PI) + 1), 1e-6);
}

class AnomalyStatistics : public LibrarySuite<kWorker> {};

TEST_F(AnomalyStatistics, PercentileMedianMadAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // Even sizes make the median the mean of the two middle values, odd sizes make it a single
  // element.
  for (std::size_t n : {2u, 5u, 64u, 301u}) {
    auto x = lcg_values(n, 100 + n, 50.0);
    if (n > 4) x[3] = x[1];  // a tie
    const std::string xs = json_list(x);
    // Linear interpolation places q at (n - 1) * q / 100 in the sorted values: for n = 5, 12.5
    // falls at 0.5, halfway between the two smallest. The script caps 130 at 100 because
    // numpy.percentile rejects anything higher, so the worker is expected to answer the maximum
    // there.
    const std::vector<double> qs = {0, 1, 12.5, 25, 50, 62.5, 75, 99, 100, 130};
    std::string qlist = "[";
    // The list is left open here; the script text below supplies its closing bracket.
    for (std::size_t i = 0; i < qs.size(); ++i) qlist += (i ? "," : "") + json_number(qs[i]);
    const auto ref = python_numbers("import numpy as np\nx = np.array(" + xs + ")\nfor q in " + qlist +
                                        "]:\n    print(repr(float(np.percentile(x, min(q, 100), method='linear'))))\n"
                                        "print(repr(float(np.median(x))))\n"
                                        "print(repr(float(np.median(np.abs(x - np.median(x))))))\n",
                                    "s000_percentile");
    ASSERT_EQ(ref.size(), qs.size() + 2) << "numpy did not run";
    for (std::size_t i = 0; i < qs.size(); ++i) {
      const auto got = reply_numbers(call("anomaly", "percentile", "[" + xs + "," + json_number(qs[i]) + "]"));
      ASSERT_EQ(got.size(), 1u);
      EXPECT_NEAR(got[0], ref[i], 1e-12 * (1 + std::fabs(ref[i]))) << "n=" << n << " q=" << qs[i];
    }
    // Median and MAD are compared exactly, unlike the percentiles. Their references are the last
    // two printed numbers, just after those for qs.
    EXPECT_EQ(reply_numbers(call("anomaly", "median", "[" + xs + "]")), std::vector<double>{ref[qs.size()]});
    EXPECT_EQ(reply_numbers(call("anomaly", "mad", "[" + xs + "]")), std::vector<double>{ref[qs.size() + 1]});
  }
}

#ifdef VORN_HAVE_RANDOM123
// isolation_score as specified, over the fresh worker's stream.
double isolation_model(ProcessStream& s, const std::vector<double>& values, double x, int64_t trees, int64_t size) {
  const auto n = static_cast<int64_t>(values.size());
  // Returns before the first draw, so the stream doesn't move for an empty list or a size of 0 or
  // less.
  if (size <= 0 || n == 0) return 0.5;
  const int64_t psi = size < n ? size : n;
  int64_t limit = 10;
  // Depth limit by sample size: 8 gives 3 + 1 = 4 and 32 gives 5 + 1 = 6, while sizes 1 and 2 keep
  // the 10 above.
  if (psi >= 3) limit = static_cast<int64_t>(std::floor(std::log2(static_cast<double>(psi)))) + 1;
  // Mean path length credited to m values that were not separated further. For m = 8 it is 2 * (ln
  // 7 + 0.5772156649) - 14 / 8, about 3.296. Size 2 is a case of its own because the formula would
  // give about 0.15 instead of 1.
  auto c = [](int64_t m) {
    if (m <= 1) return 0.0;
    if (m == 2) return 1.0;
    const auto md = static_cast<double>(m);
    return 2 * (std::log(md - 1) + 0.5772156649) - 2 * (md - 1) / md;
  };
  double total = 0;
  for (int64_t t = 0; t < trees; ++t) {
    std::vector<double> sample;
    for (int64_t i = 0; i < psi; ++i) {
      // Draws with replacement: 0.37 over 40 values gives 14.8 and so index 14. The remainder
      // guards the index should the product round up to n. These psi draws come before the tree's
      // splits, and changing that order would shift the later numbers of the stream.
      const auto k = static_cast<int64_t>(s.uniform() * static_cast<double>(n)) % n;
      sample.push_back(values[static_cast<std::size_t>(k)]);
    }
    double hi = sample[0], lo = sample[0];
    for (double v : sample) hi = std::max(hi, v), lo = std::min(lo, v);
    int64_t depth = 0, sz = psi;
    // A sample of one value, or one whose values are equal, takes no split draw and leaves the
    // depth at 0.
    while (psi >= 2 && hi - lo >= 1e-15) {
      // fma rounds once where a product and a sum would round twice, and a split that differs in
      // its last bit could fall on the other side of a value.
      const double split = std::fma(hi - lo, s.uniform(), lo);
      int64_t cnt = 0;
      for (double v : sample) cnt += v < split;
      ++depth;
      // No tree is stored: the walk narrows the range on the side that holds x, and an x equal to
      // the split goes right.
      if (split > x) {
        sz = cnt;
        hi = split;
      } else {
        sz -= cnt;
        lo = split;
      }
      if (depth >= limit || sz <= 1) break;
    }
    total += c(sz) + static_cast<double>(depth);
  }
  const double g = c(psi);
  // A sample size of 1 makes c(psi) 0, so this return avoids dividing by it. It comes after the
  // trees so that their draws are still taken.
  if (g < 1e-15) return 0.5;
  // A mean path equal to c(psi) scores 2^-1 = 0.5; half that length scores 2^-0.5, about 0.707, so
  // shorter paths mean higher scores.
  return std::exp2(-(total / static_cast<double>(trees)) / g);
}
#endif

// A new worker for every test: each starts from the stream's beginning.
class IsolationScores : public FreshWorker<kWorker> {
 protected:
  static double score(const std::vector<double>& values, double x, int64_t trees, int64_t size) {
    const auto r = reply_numbers(call_defaults(json_list(values), json_number(x) + "," + std::to_string(trees) + "," +
                                                                      std::to_string(size)));
    // -1 marks a reply that isn't a single number. A real score is a power of 2 and so positive,
    // which means the marker can't pass for one.
    return r.size() == 1 ? r[0] : -1.0;
  }
  // isolation_score with the values and the rest of the arguments as text.
  static std::string call_defaults(const std::string& values, const std::string& rest) {
    // Writing the request as text lets a test choose how many arguments to send, for instance to
    // leave out the tree count and sample size.
    return ask(R"({"type":"library_execute","module":"anomaly","function":"isolation_score","args":[)" + values + "," +
               rest + "]}");
  }
};

TEST_F(IsolationScores, GoldenValuesAndDrawCounts) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  const auto data = lcg_values(40, 7, 10.0);
  const double first = isolation_model(s, data, 25.0, 10, 8);
  EXPECT_NEAR(score(data, 25.0, 10, 8), first, 1e-8);
  // psi = 1 draws one sample per tree and still answers 0.5; no trees, or
  // an empty list, draw nothing.
  EXPECT_EQ(score(data, 0.0, 5, 1), 0.5);
  // Run for its five draws as much as for its value: s has to stay level with the worker's stream,
  // or the second and third comparisons would start from different numbers.
  EXPECT_EQ(isolation_model(s, data, 0.0, 5, 1), 0.5);
  // Fewer than no trees are refused as none are, drawing nothing either.
  EXPECT_EQ(call_defaults(json_list(data), "0.0,-3,8"),
            non_finite("anomaly", "isolation_score", "from the arguments 0 = a list of 40, 1 = 0.0, 2 = -3, 3 = 8"));
  // No model run goes with this call, because an empty list takes nothing from the stream.
  EXPECT_EQ(score({}, 0.0, 10, 8), 0.5);
  const double second = isolation_model(s, data, data[4], 20, 16);
  EXPECT_NEAR(score(data, data[4], 20, 16), second, 1e-8);
  const double third = isolation_model(s, data, -3.0, 100, 32);
  EXPECT_NEAR(score(data, -3.0, 100, 32), third, 1e-8);
#endif
}

TEST_F(IsolationScores, DefaultsAndProperties) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  const auto data = lcg_values(200, 11, 1.0);
  const std::string args = json_list(data);
  // Two arguments: 100 trees of 32 samples.
  const double expected = isolation_model(s, data, 50.0, 100, 32);
  const auto got = reply_numbers(call_defaults(args, "50.0"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0], expected, 1e-8);
  // A far outlier isolates quickly, a central value does not.
  EXPECT_GT(expected, 0.6);
  // From here s is no longer advanced along with the worker. A model comparison added below would
  // first have to replay the draws of these calls.
  EXPECT_LT(score(data, 0.0, 200, 32), 0.5);
  // Equal values never split: every path is c(psi) and the score about 0.5.
  EXPECT_NEAR(score(std::vector<double>(50, 3.0), 3.0, 100, 32), 0.5, 1e-12);
#endif
}

}  // namespace
}  // namespace vorn::testing
