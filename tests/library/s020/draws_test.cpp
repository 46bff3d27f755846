// The drawing functions of robustness and sampling over the process-wide
// stream: how many uniforms each call takes (compared with a perturbation of
// zero amplitude, which takes one per element), the strata of the stratified
// and Latin hypercube samplers, and the estimates that a linear model fixes
// (Morris means 1, 2, 3; first-order Sobol indices 1/n and (i + 1)^2 / 14).
#include <cmath>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S020_BIN;

class Draws : public LibrarySuite<kWorker> {
 protected:
  static void reseed() {
    const std::string reply = ask(
        R"({"engine_type":"column_rank","seed":0,"hint_words":["price"],"candidates":[{"column":"price"}]})");
    ASSERT_EQ(reply.rfind("{\"error\"", 0), std::string::npos) << reply;
  }
  static std::vector<double> run(const char* module, const std::string& function, const std::string& args) {
    return reply_numbers(call(module, function, args));
  }
  // The next uniform-based value after the call, from a reseeded stream.
  static std::vector<double> next_after(const char* module, const std::string& function, const std::string& args) {
    reseed();
    const std::string reply = call(module, function, args);
    EXPECT_EQ(reply.rfind("{\"result\"", 0), 0u) << reply;
    return run("sampling", "stratified_sample_1d", "[1]");
  }
  // The same after exactly `draws` uniforms.
  static std::vector<double> next_after_draws(int draws) {
    std::string zeros = "[";
    for (int i = 0; i < draws; ++i) zeros += i ? ",0" : "0";
    return next_after("robustness", "perturbation_test", "[" + zeros + "],0]");
  }
};

TEST_F(Draws, EachCallTakesItsDocumentedNumberOfUniforms) {
  EXPECT_EQ(next_after("robustness", "morris_screening", "[3,0,4,0.1]"), next_after_draws(12));
  EXPECT_EQ(next_after("robustness", "sobol_first_order_estimate", "[2,0,5]"), next_after_draws(20));
  EXPECT_EQ(next_after("sampling", "latin_hypercube_sample", "[5,3]"), next_after_draws(27));
  EXPECT_EQ(next_after("sampling", "stratified_sample_1d", "[7]"), next_after_draws(7));
  EXPECT_EQ(next_after("sampling", "halton_2d", "[7]"), next_after_draws(0));
  EXPECT_NE(next_after_draws(1), next_after_draws(2));
}

TEST_F(Draws, EveryStratumHoldsOneValue) {
  const int n = 50, d = 3;
  const std::vector<double> lhs = run("sampling", "latin_hypercube_sample", "[50,3]");
  ASSERT_EQ(lhs.size(), static_cast<std::size_t>(n * d));
  for (int j = 0; j < d; ++j) {
    std::vector<int> hits(n, 0);
    for (int r = 0; r < n; ++r) {
      const double v = lhs[r * d + j];
      ASSERT_GE(v, 0.0);
      ASSERT_LT(v, 1.0);
      ++hits[static_cast<int>(v * n)];
    }
    for (int k = 0; k < n; ++k) EXPECT_EQ(hits[k], 1) << "column " << j << " stratum " << k;
  }
  const std::vector<double> strat = run("sampling", "stratified_sample_1d", "[40]");
  ASSERT_EQ(strat.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_GE(strat[i], i / 40.0);
    EXPECT_LT(strat[i], (i + 1) / 40.0);
  }
}

TEST_F(Draws, LinearModelsFixTheEstimates) {
  const std::vector<double> mu = run("robustness", "morris_screening", "[3,2,25,0.1]");
  ASSERT_EQ(mu.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mu[i], i + 1.0, 1e-9);
  const std::vector<double> even = run("robustness", "sobol_first_order_estimate", "[2,0,20000]");
  ASSERT_EQ(even.size(), 2u);
  for (double s : even) EXPECT_NEAR(s, 0.5, 0.05);
  const std::vector<double> weighted = run("robustness", "sobol_first_order_estimate", "[3,2,20000]");
  ASSERT_EQ(weighted.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(weighted[i], (i + 1.0) * (i + 1.0) / 14.0, 0.05);
}

}  // namespace
}  // namespace vorn::testing
