// Module privacy of worker_s018 beyond its case table: the noise is taken
// from the operating system, so only its properties are checked (the clamp
// bound, a Kolmogorov-Smirnov test against SciPy's Laplace, the mean and
// spread of the Gaussian, two fresh workers giving different noise), and,
// in process, that each call still advances the process-wide random state
// by exactly two words per uniform.
#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/random_state.h"
#include "support/library_fixture.h"
#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::lib::privacy {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S018_BIN;
constexpr int kDraws = 2000;

// A fresh worker for each test.
class PrivacyNoise : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
  static std::vector<double> draws(const std::string& function, const std::string& args, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
      const std::vector<double> v = reply_numbers(call("privacy", function, args));
      if (v.size() != 1) return {};
      out.push_back(v[0]);
    }
    return out;
  }
};

TEST_F(PrivacyNoise, LaplaceIsBoundedAndLaplaceDistributed) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  const std::vector<double> x = draws("laplace_mechanism", "[0,1,1]", kDraws);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kDraws));
  for (double v : x) EXPECT_LE(std::fabs(v), 33.846428811742555);
  // Scale 2 around 10: sensitivity 3, epsilon 1.5.
  const std::vector<double> y = draws("laplace_mechanism", "[10,3,1.5]", kDraws);
  ASSERT_EQ(y.size(), static_cast<std::size_t>(kDraws));
  for (double v : y) EXPECT_LE(std::fabs(v - 10), 33.846428811742555 * 2);
  const std::vector<double> p = python_numbers(
      "from scipy import stats\nx = " + json_list(x) + "\ny = " + json_list(y) +
          "\nprint(stats.kstest(x, stats.laplace(0, 1).cdf).pvalue)"
          "\nprint(stats.kstest(y, stats.laplace(10, 2).cdf).pvalue)\n",
      "privacy_ks");
  ASSERT_EQ(p.size(), 2u) << "SciPy unavailable";
  EXPECT_GT(p[0], 1e-4);
  EXPECT_GT(p[1], 1e-4);
}

TEST_F(PrivacyNoise, GaussianMeanAndSpread) {
  const double sigma = std::sqrt(2 * std::log(125000.0));  // about 4.8448052626
  const std::vector<double> x = draws("gaussian_mechanism", "[5,1,1,1e-5]", kDraws);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kDraws));
  double s = 0, q = 0;
  for (double v : x) s += v;
  const double mean = s / kDraws;
  for (double v : x) q += (v - mean) * (v - mean);
  const double sd = std::sqrt(q / (kDraws - 1));
  EXPECT_NEAR(mean, 5.0, 5 * sigma / std::sqrt(static_cast<double>(kDraws)));
  EXPECT_NEAR(sd, sigma, 0.1 * sigma);
}

TEST_F(PrivacyNoise, AggregatesAndResponsesVary) {
  // Noise negligible: the clamped mean and the count.
  EXPECT_NEAR(reply_numbers(call("privacy", "dp_mean", "[[5,-5],0,1,1e300]")).at(0), 0.5, 1e-12);
  EXPECT_NEAR(reply_numbers(call("privacy", "dp_count", "[10,1e300]")).at(0), 10.0, 1e-12);
  int truthful = 0;
  for (int i = 0; i < 400; ++i) truthful += call("privacy", "randomized_response", "[true,0.75]") == R"({"result":true})";
  EXPECT_GT(truthful, 240);
  EXPECT_LT(truthful, 360);
}

// Two fresh workers start from the same process random state; their noise
// still differs.
TEST(PrivacyWorkers, TwoWorkersGiveDifferentNoise) {
  WorkerProcess a(kWorker), b(kWorker);
  Client ca = a.connect(), cb = b.connect();
  const std::string req = R"({"type":"library_execute","module":"privacy","function":"laplace_mechanism","args":[0,1,1]})";
  std::string ra, rb;
  for (int i = 0; i < 4; ++i) {
    ra += ca.request(req).value_or("?");
    rb += cb.request(req).value_or("?");
  }
  EXPECT_NE(ra.find("result"), std::string::npos) << ra;
  EXPECT_NE(ra, rb);
}

// Each call advances the process-wide state by its documented words.
TEST(PrivacyDraws, EachCallAdvancesTheProcessStateByItsWords) {
  struct Call {
    const char* function;
    const char* args;
    int words;
  };
  const Call calls[] = {
      {"laplace_mechanism", "[0,1,1]", 2},
      {"laplace_mechanism", "[0,1,0]", 2},  // non-finite result after its draw
      {"laplace_mechanism", "[0,1e999,1]", 0},
      {"gaussian_mechanism", "[0,1,1,1e-5]", 4},
      {"gaussian_mechanism", "[0,1,1,2]", 4},
      {"randomized_response", "[true,0.5]", 2},
      {"randomized_response", "[7,0.5]", 0},
      {"dp_mean", "[[1,2,3],0,5,1]", 2},
      {"dp_mean", "[[],0,5,1]", 0},
      {"dp_count", "[10,1]", 2},
      {"exponential_mechanism_scores", "[[0,1],1,2]", 0},
      {"composition_epsilon", "[[0.5]]", 0},
      {"advanced_composition", "[0.1,1e-5,10]", 0},
      {"sensitivity_l1", "[[1]]", 0},
      {"sensitivity_l2", "[[1]]", 0},
      {"laplace_mechanism", "[0,1]", 0},
  };
  random::RandomState& live = random::process_random_state();
  random::reseed(live, 12345);
  random::next_word(live);  // start mid-block
  for (const Call& c : calls) {
    random::RandomState expected = live;
    for (int i = 0; i < c.words; ++i) random::next_word(expected);
    const std::string reply = lib::dispatch(lib::privacy::module(), c.function, c.args);
    EXPECT_EQ(live.key, expected.key) << c.function << " " << c.args;
    EXPECT_EQ(live.counter, expected.counter) << c.function << " " << c.args;
    EXPECT_EQ(live.next, expected.next) << c.function << " " << c.args << " " << reply;
    EXPECT_EQ(random::next_word(live), random::next_word(expected)) << c.function << " " << c.args;
  }
}

}  // namespace
}  // namespace vorn::testing
