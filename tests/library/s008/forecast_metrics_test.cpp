// forecast_metrics on worker_s008 against scikit-learn (brier_score_loss,
// log_loss) and SciPy (spearmanr) over generated forecasts, the Murphy
// identity where it holds exactly, and the size limits.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class ForecastMetrics : public LibrarySuite<kWorker> {};

const std::string M = "forecast_metrics";

double scalar(const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  return v.size() == 1 ? v[0] : NAN;
}

// Brier score and log loss to 1e-12 and 1e-9 (the engine's ln), Spearman's
// rho with many ties to 1e-12.
TEST_F(ForecastMetrics, AgreesWithScikitLearnAndSciPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, sklearn"), "python3-numpy", "python3-scipy", "python3-sklearn");
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(0, 1);
  std::string script =
      "import numpy as np\nfrom sklearn.metrics import brier_score_loss, log_loss\n"
      "from scipy.stats import spearmanr\n";
  std::vector<double> ours, tolerance;
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t n = 50 + 150 * static_cast<std::size_t>(trial);
    std::vector<double> p(n), y(n), a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
      p[i] = trial == 3 ? std::round(u(rng) * 10) / 10 : u(rng);  // exact 0 and 1 in the last trial
      y[i] = u(rng) < p[i] ? 1.0 : 0.0;
      a[i] = std::round(u(rng) * 8);  // ties
      b[i] = a[i] + std::round(u(rng) * 6);
    }
    const double eps = trial == 0 ? 0.0 : 1e-6;
    const std::string P = json_list(p), Y = json_list(y), A = json_list(a), B = json_list(b);
    script += "p=np.array(" + P + ");y=np.array(" + Y + ")\n";
    script += "print(repr(float(brier_score_loss(y, p))))\n";
    script += "m=" + json_number(eps == 0.0 ? 1e-15 : eps) + "\n";
    script += "print(repr(float(log_loss(y, np.clip(p, m, 1 - m), labels=[0, 1]))))\n";
    script += "print(repr(float(spearmanr(" + A + ", " + B + ").correlation)))\n";
    ours.push_back(scalar(call(M, "brier_score", "[" + P + "," + Y + "]")));
    tolerance.push_back(1e-12);
    ours.push_back(scalar(call(M, "log_loss", "[" + P + "," + Y + "," + json_number(eps) + "]")));
    tolerance.push_back(1e-9);
    ours.push_back(scalar(call(M, "spearman_rho", "[" + A + "," + B + "]")));
    tolerance.push_back(1e-12);
  }
  const std::vector<double> ref = python_numbers(script, "s008_forecast_metrics_refs");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], tolerance[i] * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
}

// With every forecast of a bin equal and outcomes 0 or 1, Brier = reliability
// - resolution + uncertainty exactly in rational arithmetic.
TEST_F(ForecastMetrics, MurphyTermsAddUpWhenBinsAreConstant) {
  std::mt19937_64 rng(21);
  std::uniform_int_distribution<int> bin(0, 9);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> p(400), y(400);
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = (bin(rng) + 0.5) / 10;
    y[i] = u(rng) < p[i] * p[i] ? 1.0 : 0.0;
  }
  const std::vector<double> t =
      record_numbers(call(M, "murphy_decomposition", "[" + json_list(p) + "," + json_list(y) + ",10]"));
  ASSERT_EQ(t.size(), 6u);
  EXPECT_NEAR(t[0], t[1] - t[2] + t[3], 1e-13);
  EXPECT_EQ(t[4], 400.0);
}

// Ranking sorts in n log n: a long list answers; limits refuse before work.
TEST_F(ForecastMetrics, LongListsAndLimits) {
  std::vector<double> x(200000), y(200000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>((i * 7919) % 1000);
    y[i] = x[i];
  }
  EXPECT_EQ(call(M, "spearman_rho", "[" + json_list(x) + "," + json_list(y) + "]"), ok("1.0"));
  std::string big = "[0";
  big.reserve(2 * 4194305 + 2);
  for (int i = 1; i < 4194305; ++i) big += ",0";
  big += "]";
  EXPECT_EQ(call(M, "brier_score", "[" + big + ",[1]]"), generic(M, "brier_score"));
  EXPECT_EQ(call(M, "base_rate", "[" + big + "]"), generic(M, "base_rate"));
  EXPECT_EQ(call(M, "reliability_bins", "[[0.5],[1],1000000000000]"), generic(M, "reliability_bins"));
  EXPECT_EQ(call(M, "murphy_decomposition", "[[0.5],[1],2097153]"), generic(M, "murphy_decomposition"));
}

}  // namespace
}  // namespace vorn::testing
