// causal_inference.estimators on worker_s002 against independent references:
// the two per-arm elastic-net fits of outcome_regression_ate against
// scikit-learn (the effect as the mean difference of the two fitted models,
// numpy), and the resampling of aipw_bootstrap_ci against Random123's
// Philox-4x64-10 on the bootstrap stream 31130.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/random123_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;
class Estimators : public LibrarySuite<kWorker> {};

std::vector<double> numbers(const std::string& field) { return reply_numbers("{\"result\":" + field + "}"); }

std::string ints(const std::vector<int>& v) { return int_list_text(v); }

// ElasticNet(alpha = l1 + l2, l1_ratio = l1 / (l1 + l2)) minimises the same
// objective as the per-arm fit: squared error / 2n + l1 |w| + l2 |w|^2 / 2.
TEST_F(Estimators, OutcomeRegressionAgreesWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(25201);
  std::normal_distribution<double> z(0, 1);
  std::bernoulli_distribution coin(0.45);
  std::string script = "import numpy as np\nfrom sklearn.linear_model import ElasticNet\n";
  std::vector<double> ours;
  const double penalties[][2] = {{0.02, 0.05}, {0.0, 0.1}, {0.1, 0.0}};
  for (int trial = 0; trial < 3; ++trial) {
    const std::size_t n = 50 + 20 * static_cast<std::size_t>(trial), p = 3;
    std::vector<double> x(n * p), y(n);
    std::vector<int> t(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < p; ++j) x[i * p + j] = std::round(z(rng) * 1000) / 1000;
      t[i] = coin(rng) ? 1 : 0;
      y[i] = 2.0 + 1.5 * x[i * p] - 0.7 * x[i * p + 2] + (t[i] ? 1.0 + 0.5 * x[i * p + 1] : 0.0) + 0.3 * z(rng);
    }
    t[0] = 1;
    t[1] = 0;
    const double l1 = penalties[trial][0], l2 = penalties[trial][1];
    const std::string args = "[" + json_list(x) + "," + std::to_string(n) + "," + std::to_string(p) + "," + ints(t) +
                             "," + json_list(y) + "," + json_number(l1) + "," + json_number(l2) + ",100000,1e-13]";
    const std::vector<std::string> f = record_fields(call("causal_inference.estimators", "outcome_regression_ate", args));
    ASSERT_EQ(f.size(), 15u);
    ASSERT_EQ(f[0], "340");
    ours.push_back(numbers(f[2]).at(0));
    for (int k : {5, 7, 6, 8})
      for (double v : numbers(f[static_cast<std::size_t>(k)])) ours.push_back(v);
    script += "X=np.array(" + json_list(x) + ").reshape(-1,3);y=np.array(" + json_list(y) + ");t=np.array(" +
              ints(t) + ")\n";
    script += "fit=lambda m: ElasticNet(alpha=" + json_number(l1 + l2) + ",l1_ratio=" +
              json_number(l1 / (l1 + l2)) + ",tol=1e-14,max_iter=1000000).fit(X[m],y[m])\n";
    script += "a=fit(t==1);b=fit(t==0)\n";
    script += "print(repr(float(np.mean(a.predict(X)-b.predict(X)))))\n";
    script += "for m in (a,b):\n    [print(repr(float(v))) for v in m.coef_]; print(repr(float(m.intercept_)))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s002_outcome_regression_sklearn");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-8) << "value " << i;
}

// With e = 0.5 and both outcome models 0 a unit's AIPW score is 2y (treated)
// or -2y (control), and every replicate mean of small integers is exact in
// any summation order: the interval ends, the failed count and the point
// estimate follow from the units Random123's words pick and nothing else.
TEST_F(Estimators, BootstrapFollowsRandom123Draws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  struct Run {
    std::size_t n, treated;
    int64_t replicates;
    double alpha;
    uint64_t seed;
  };
  const Run runs[] = {
      {10, 1, 50, 0.05, 0},                          // many resamples without a treated unit
      {7, 3, 400, 0.1, 12345},                       //
      {23, 11, 1000, 0.01, 9223372036854775807ull},  // the largest seed
      {2, 1, 64, 0.5, 77},                           // two units: half the resamples fail
  };
  std::mt19937_64 rng(25132);
  for (const Run& run : runs) {
    std::vector<double> y(run.n), score(run.n);
    std::vector<int> t(run.n, 0);
    for (std::size_t i = 0; i < run.n; ++i) {
      y[i] = static_cast<double>(rng() % 41) - 20.0;
      if (i < run.treated) t[i] = 1;
      score[i] = t[i] ? 2.0 * y[i] : -2.0 * y[i];
    }
    double total = 0;
    for (double s : score) total += s;
    std::vector<double> values;
    int64_t failed = 0;
    for (int64_t r = 0; r < run.replicates; ++r) {
      double sum = 0;
      bool arm[2] = {false, false};
      for (std::size_t k = 0; k < run.n; ++k) {
        const std::size_t j = random123_index(run.seed, 31130, static_cast<uint64_t>(r) * run.n + k, run.n);
        sum += score[j];
        arm[t[j]] = true;
      }
      if (arm[0] && arm[1])
        values.push_back(sum / static_cast<double>(run.n));
      else
        ++failed;
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0, sq = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    for (double v : values) sq += (v - mean) * (v - mean);
    const double se = std::sqrt(sq / static_cast<double>(values.size() - 1));

    const std::vector<double> half(run.n, 0.5), zero(run.n, 0.0);
    const std::string args = "[" + json_list(y) + "," + ints(t) + "," + json_list(half) + "," + json_list(zero) + "," +
                             json_list(zero) + "," + std::to_string(run.replicates) + "," + std::to_string(run.seed) +
                             "," + json_number(run.alpha) + "]";
    const std::string reply = call("causal_inference.estimators", "aipw_bootstrap_ci", args);
    const std::vector<double> f = record_numbers(reply);
    ASSERT_EQ(f.size(), 11u) << reply;
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(f[0], 340) << reply;
    EXPECT_EQ(f[2], total / static_cast<double>(run.n)) << reply;
    EXPECT_EQ(f[3], interpolated_quantile(sorted, run.alpha / 2.0)) << reply;
    EXPECT_EQ(f[4], interpolated_quantile(sorted, 1.0 - run.alpha / 2.0)) << reply;
    EXPECT_NEAR(f[5], se, 1e-12 * std::max(1.0, se)) << reply;
    EXPECT_EQ(f[7], static_cast<double>(run.replicates)) << reply;
    EXPECT_EQ(f[8], static_cast<double>(values.size())) << reply;
    EXPECT_EQ(f[9], static_cast<double>(failed)) << reply;
  }
#endif
}

}  // namespace
}  // namespace vorn::testing
