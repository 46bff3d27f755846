// bayesian.bayesian_ab_test on worker_s001, each test on a fresh worker so
// that the process-wide stream starts at key 0, counter 0:
//   - golden estimates from Random123's Philox-4x32-10 words and a
//     Marsaglia-Tsang model written here from the documented draw order
//     (u1 floored at 1e-15, u2, Box-Muller cos(2 pi u2 - pi), u3 when w > 0;
//     one uniform per step of a shape below 1, innermost first);
//   - the stream continues from call to call and is never reseeded;
//   - estimates within a statistical tolerance of the exact P(p_B > p_A) of
//     the Beta posteriors (closed-form sum with Python's math.lgamma,
//     recomputed by tests/oracles/s001_modules.py).
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S001_BIN;
class BayesianAbTest : public FreshWorker<kWorker> {
 protected:
  static std::string call(const std::string& args) {
    return ask(R"({"type":"library_execute","module":"bayesian","function":"bayesian_ab_test","args":)" + args + "}");
  }
  static double estimate(const std::string& args) {
    const std::string reply = call(args);
    const std::string head = "{\"result\":";
    EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
    return std::strtod(reply.c_str() + head.size(), nullptr);
  }
};

#ifdef VORN_HAVE_RANDOM123
// Philox-4x32-10 words at key 0 from counter 0, four per block in output
// order, the 128-bit counter (word 0 lowest) advancing per block.
class Stream {
 public:
  uint32_t word() {
    if (next_ == 4) {
      block_ = philox_(counter_, r123::Philox4x32::key_type{{0, 0}});
      for (int i = 0; i < 4 && ++counter_.v[i] == 0; ++i) {
      }
      next_ = 0;
    }
    return block_.v[next_++];
  }
  double uniform() {
    const uint64_t a = word(), b = word();
    return static_cast<double>(((a << 32) | b) >> 11) * 0x1p-53;
  }

 private:
  r123::Philox4x32 philox_;
  r123::Philox4x32::ctr_type counter_{{0, 0, 0, 0}};
  r123::Philox4x32::ctr_type block_{};
  int next_ = 4;
};

double floored(Stream& s) { return std::fmax(s.uniform(), 1e-15); }

double gamma(Stream& s, double shape) {
  std::vector<double> lower;
  while (shape < 1) {
    lower.push_back(shape);
    shape += 1.0;
  }
  const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
  double v;
  for (;;) {
    const double u1 = floored(s), u2 = s.uniform();
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2 - M_PI);
    const double w = 1.0 + c * z;
    if (w <= 0) continue;
    v = w * w * w;
    const double u3 = floored(s);
    if (u3 < 1.0 - 0.0331 * ((z * z) * (z * z))) break;
    if (std::log(u3) < 0.5 * (z * z) + d * (1.0 - v + std::log(v))) break;
  }
  double g = d * v;
  while (!lower.empty()) {
    g = g * std::exp(std::log(floored(s)) / lower.back());
    lower.pop_back();
  }
  return g;
}

double model(Stream& s, int64_t sa, int64_t ta, int64_t sb, int64_t tb, int64_t samples) {
  auto rate = [](double x, double y) { return x + y < 1e-300 ? 0.5 : x / (x + y); };
  int64_t wins = 0;
  for (int64_t i = 0; i < samples; ++i) {
    const double a1 = gamma(s, double(sa + 1)), a2 = gamma(s, double(ta - sa + 1));
    const double b1 = gamma(s, double(sb + 1)), b2 = gamma(s, double(tb - sb + 1));
    if (rate(b1, b2) > rate(a1, a2)) ++wins;
  }
  return double(wins) / double(samples);
}
#endif

TEST_F(BayesianAbTest, GoldenFromRandom123Stream) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  Stream s;
  const double first = model(s, 3, 10, 5, 10, 200);
  EXPECT_EQ(first, 0.76);  // 152 of 200: the model's value, kept so that a change to it shows
  EXPECT_EQ(estimate("[3,10,5,10,200]"), first);
  // The next call continues the same stream.
  EXPECT_EQ(estimate("[40,100,45,100,500]"), model(s, 40, 100, 45, 100, 500));
  // Counts above their totals, or below 0, are refused and draw nothing.
  EXPECT_EQ(call("[12,10,1,3,300]"),
            generic("bayesian", "bayesian_ab_test", "successes_a = 12 is more than trials_a = 10"));
  EXPECT_EQ(call("[0,0,-3,-3,100]"), generic("bayesian", "bayesian_ab_test", "successes_b must not be negative, got -3"));
  EXPECT_EQ(call("[0,-1000001,0,0,2]"),
            generic("bayesian", "bayesian_ab_test", "trials_a must not be negative, got -1000001"));
  EXPECT_EQ(estimate("[3,10,5,10,200]"), model(s, 3, 10, 5, 10, 200));
#endif
}

TEST_F(BayesianAbTest, FourArgumentsRunTenThousandIterations) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  Stream s;
  EXPECT_EQ(estimate("[7,20,9,20]"), model(s, 7, 20, 9, 20, 10000));
#endif
}

TEST_F(BayesianAbTest, FailuresDrawNothing) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Refused calls leave the stream where it was.
  EXPECT_EQ(call("[0,-9223372036854775807,0,0,1]"),
            generic("bayesian", "bayesian_ab_test", "trials_a must not be negative, got -9223372036854775807"));
  EXPECT_EQ(call("[3,10,5,10,0]"), generic("bayesian", "bayesian_ab_test", "samples must be at least 1, got 0"));
  EXPECT_EQ(call("[3,10,5,10,-1]"), generic("bayesian", "bayesian_ab_test", "samples must be at least 1, got -1"));
  Stream s;
  EXPECT_EQ(estimate("[3,10,5,10,50]"), model(s, 3, 10, 5, 10, 50));
#endif
}

// Exact P(p_B > p_A) for Beta(s + 1, t - s + 1) posteriors.
struct Exact {
  const char* args;
  double probability;
};

TEST_F(BayesianAbTest, WithinStatisticalToleranceOfExactProbability) {
  const int samples = 20000;
  const Exact cases[] = {
      {"[30,100,45,100,20000]", 0.9854764919961713},
      {"[0,0,0,0,20000]", 0.5000000000000002},
      {"[5,10,5,10,20000]", 0.49999999999999895},
      {"[12,40,20,40,20000]", 0.9645561223892911},
  };
  for (const Exact& c : cases) {
    const double p = c.probability;
    const double tolerance = 5.0 * std::sqrt(p * (1 - p) / samples) + 1e-3;
    EXPECT_NEAR(estimate(c.args), p, tolerance) << c.args;
  }
}

}  // namespace
}  // namespace vorn::testing
