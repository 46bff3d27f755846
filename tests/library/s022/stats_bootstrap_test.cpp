// stats_bootstrap on worker_s022: the shared sample statistics, properties of
// the resampling replies over many draws, agreement with scipy.stats.bootstrap
// to within resampling noise, and the work bounds.
#include "library/stats_bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/numtext.h"
#include "numeric/descriptive.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

namespace sb = vorn::lib::stats_bootstrap;

constexpr char kWorker[] = WORKER_S022_BIN;
class Bootstrap : public LibrarySuite<kWorker> {};
class BootstrapFresh : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":"stats_bootstrap","function":")" + function + R"(","args":)" +
               args + "}");
  }
};

const std::string M = "stats_bootstrap";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> result_list(const std::string& reply) {
  return json::parse_float64_array(json::get_array_text(reply, "result"));
}

double result_number(const std::string& reply) { return json::get_float(reply, "result", kNaN); }

TEST(BootstrapStatistics, SharedSampleStatistics) {
  // statistics.mean / stdev / median
  EXPECT_EQ(numeric::mean(std::vector<double>{}), 0.0);
  EXPECT_EQ(numeric::mean(std::vector<double>{1, 2, 3, 4}), 2.5);
  EXPECT_EQ(sb::stats_bootstrap_sample_std({7}), 0.0);
  EXPECT_EQ(sb::stats_bootstrap_sample_std({1, 2, 3, 4}), 1.2909944487358056);
  EXPECT_EQ(sb::stats_bootstrap_median({}), 0.0);
  EXPECT_EQ(sb::stats_bootstrap_median({3, 1, 2}), 2.0);
  EXPECT_EQ(sb::stats_bootstrap_median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(sb::stats_bootstrap_median({-0.0, 5}), 2.5);
  // the argument is left as it was
  const std::vector<double> v = {9, 1, 5};
  EXPECT_EQ(sb::stats_bootstrap_median(v), 5.0);
  EXPECT_EQ(v, (std::vector<double>{9, 1, 5}));
  // a NaN never moves in the sort and nothing passes it: [NaN, 3, 1] sorts
  // to [NaN, 1, 3], median 1
  EXPECT_EQ(sb::stats_bootstrap_median({kNaN, 3, 1}), 1.0);
}

// Over many draws: a resample has the sample's length and only its values;
// an interval lies inside the sample's range, lower end first for levels in
// (0, 1); the permutation p-value is a count over n_perm.
TEST_F(Bootstrap, ResamplingRepliesKeepTheirShape) {
  std::mt19937_64 rng(23106);
  for (int round = 0; round < 60; ++round) {
    std::vector<double> sample(1 + rng() % 12);
    for (double& x : sample) x = static_cast<double>(static_cast<int>(rng() % 41) - 20) * 0.25;
    const double lo = *std::min_element(sample.begin(), sample.end());
    const double hi = *std::max_element(sample.begin(), sample.end());
    const std::string s = json_list(sample);

    const std::vector<double> r = result_list(call(M, "bootstrap_replicate", "[" + s + "]"));
    ASSERT_EQ(r.size(), sample.size()) << s;
    for (double x : r) EXPECT_NE(std::find(sample.begin(), sample.end(), x), sample.end()) << s;

    const double level = 0.5 + 0.45 * static_cast<double>(rng() % 100) / 100.0;
    for (const char* f : {"bootstrap_mean_ci", "bootstrap_median_ci", "bca_correction"}) {
      const std::string args = "[" + s + "," + std::to_string(1 + rng() % 200) + "," + num::format_float64(level) + "]";
      const std::vector<double> ci = result_list(call(M, f, args));
      ASSERT_EQ(ci.size(), 2u) << f << args;
      EXPECT_LE(ci[0], ci[1]) << f << args;
      EXPECT_GE(ci[0], lo) << f << args;
      EXPECT_LE(ci[1], hi) << f << args;
    }
    const std::vector<double> sd = result_list(call(M, "bootstrap_std_ci", "[" + s + ",50]"));
    ASSERT_EQ(sd.size(), 2u);
    EXPECT_LE(sd[0], sd[1]);
    EXPECT_GE(sd[0], 0.0);
    EXPECT_LE(sd[1], hi - lo);

    const int n_perm = 1 + static_cast<int>(rng() % 30);
    const std::string y = json_list({1.0, 2.0, 3.5});
    const double p = result_number(call(M, "bootstrap_test", "[" + s + "," + y + "," + std::to_string(n_perm) + "]"));
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    EXPECT_NEAR(p * n_perm, std::round(p * n_perm), 1e-9) << p;
  }
}

// A sample of 30. Reference: scipy.stats.bootstrap with 200,000 resamples
// (numpy default_rng(7)): percentile intervals of the mean [4.8883, 5.54],
// of the median [4.85, 5.65] and of the sample standard deviation
// [0.70941, 1.08919]; BCa for the mean [4.89, 5.54]; standard error of the
// mean 0.16616. The worker takes at most 10,000 resamples from its own
// stream, so agreement is to resampling noise (about 0.005 at the interval
// ends, 0.003 for the standard error): tolerances are five times that.
TEST_F(BootstrapFresh, AgreesWithScipyBootstrapToResamplingNoise) {
  const std::string x =
      "[4.2,5.1,3.9,6.3,5.5,4.8,7.1,5.0,4.4,6.0,5.7,3.5,4.9,5.3,6.8,4.1,5.9,5.2,4.6,6.5,5.4,4.0,5.8,6.1,4.7,5.6,3.8,"
      "6.2,5.05,4.95]";
  auto near = [](const std::string& reply, double lo, double hi, double tol) {
    const std::vector<double> ci = result_list(reply);
    ASSERT_EQ(ci.size(), 2u) << reply;
    EXPECT_NEAR(ci[0], lo, tol) << reply;
    EXPECT_NEAR(ci[1], hi, tol) << reply;
  };
  near(call("bootstrap_mean_ci", "[" + x + ",20000]"), 4.8883333333333345, 5.54, 0.025);
  near(call("bootstrap_median_ci", "[" + x + ",10000]"), 4.85, 5.65, 0.1);  // medians are coarse
  near(call("bootstrap_std_ci", "[" + x + ",10000,0.95]"), 0.7094112825548323, 1.0891896966994274, 0.025);
  near(call("bca_correction", "[" + x + ",10000]"), 4.89, 5.540000000000001, 0.025);
  EXPECT_NEAR(result_number(call("bootstrap_se", "[" + x + ",4000]")), 0.16616441980601906, 0.015);
  EXPECT_NEAR(result_number(call("bootstrap_bias", "[" + x + ",4000]")), 0.0, 0.015);
  // The jackknife error of the mean is s / sqrt(n): statistics.stdev / sqrt(30)
  EXPECT_NEAR(result_number(call("jackknife_se", "[" + x + "]")), 0.9236297710787523 / std::sqrt(30.0), 1e-12);
}

// Counts and sizes a request chooses are bounded before anything is drawn or
// allocated: a replicate list against 1 GiB, the draws of a call against its
// work budget of 2^32 steps (each call below asks ten times that or more).
TEST_F(Bootstrap, RequestSizedWorkIsRefusedUpFront) {
  std::vector<double> big(100000), huge(1000000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>(i % 977);
  for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<double>(i % 977);
  const std::string b = json_list(big);
  // 10,000 resamples of 1,000,000 values
  EXPECT_EQ(call(M, "bootstrap_median_ci", "[" + json_list(huge) + ",10000]"), generic(M, "bootstrap_median_ci"));
  EXPECT_EQ(call(M, "bootstrap_bias", "[" + b + ",100000]"), generic(M, "bootstrap_bias"));
  EXPECT_EQ(call(M, "bootstrap_test", "[" + b + ",[1],100000]"), generic(M, "bootstrap_test"));
  EXPECT_EQ(call(M, "bootstrap_se", "[[1,2],9223372036854775807]"), generic(M, "bootstrap_se"));
  // Within the bounds the same sizes answer.
  EXPECT_EQ(result_list(call(M, "bootstrap_mean_ci", "[" + b + ",20]")).size(), 2u);
  // The worker stays up and its stream is intact.
  EXPECT_EQ(call(M, "jackknife_mean", "[[1,2,3,4]]"), ok("[3.0,2.6666666666666665,2.3333333333333335,2.0]"));
}

}  // namespace
}  // namespace vorn::testing
