// stochastic on worker_s022: properties of long paths and many draws that a
// case file cannot state. The draws come from the worker's shared stream, so
// the checks hold for any state: shapes and steps exactly, distributions
// within five standard errors (the stream is fixed, so a pass is stable).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class Stochastic : public LibrarySuite<kWorker> {};

const std::string M = "stochastic";

struct Moments {
  double mean = 0, var = 0;
};

Moments moments(const std::vector<double>& v) {
  Moments m;
  for (double x : v) m.mean += x;
  m.mean /= static_cast<double>(v.size());
  for (double x : v) m.var += (x - m.mean) * (x - m.mean);
  m.var /= static_cast<double>(v.size() - 1);
  return m;
}

// Standard normal draws: mean 0, variance 1 (standard error of the variance
// sqrt(2/n)), and the share within one standard deviation 0.6827.
void expect_standard_normal(const std::vector<double>& z) {
  const double n = static_cast<double>(z.size());
  const Moments m = moments(z);
  EXPECT_NEAR(m.mean, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(m.var, 1.0, 5 * std::sqrt(2 / n));
  double within = 0;
  for (double x : z) within += std::fabs(x) < 1 ? 1 : 0;
  const double p = 0.6826894921370859;
  EXPECT_NEAR(within / n, p, 5 * std::sqrt(p * (1 - p) / n));
}

// Three million steps: the reply is measured before it is sent (its upper
// bound would not fit a frame) and still goes out whole.
TEST_F(Stochastic, LongWalksStepByOne) {
  const std::vector<double> w = reply_numbers(call(M, "random_walk_1d", "[3000000]"));
  ASSERT_EQ(w.size(), 3000001u);
  EXPECT_EQ(w[0], 0.0);
  double ups = 0;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const double d = w[i] - w[i - 1];
    ASSERT_TRUE(d == 1 || d == -1) << "step " << i;
    ups += d > 0;
  }
  EXPECT_NEAR(ups / 3e6, 0.5, 5 * 0.5 / std::sqrt(3e6));
}

TEST_F(Stochastic, LatticeWalksMoveOneCoordinate) {
  const int steps = 40000;
  const std::vector<double> v = reply_numbers(call(M, "random_walk_2d", "[" + std::to_string(steps) + "]"));
  ASSERT_EQ(v.size(), 2u * (steps + 1));
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 0.0);
  double moves[4] = {0, 0, 0, 0};  // +x, -x, +y, -y
  for (int i = 1; i <= steps; ++i) {
    const double dx = v[2 * i] - v[2 * i - 2], dy = v[2 * i + 1] - v[2 * i - 1];
    ASSERT_EQ(std::fabs(dx) + std::fabs(dy), 1.0) << "step " << i;
    moves[dx > 0 ? 0 : dx < 0 ? 1 : dy > 0 ? 2 : 3] += 1;
  }
  for (double m : moves) EXPECT_NEAR(m / steps, 0.25, 5 * std::sqrt(0.25 * 0.75 / steps));
}

TEST_F(Stochastic, BrownianIncrementsAreNormal) {
  const int steps = 100000;
  const std::vector<double> w = reply_numbers(call(M, "brownian_motion", "[" + std::to_string(steps) + ",0.25]"));
  ASSERT_EQ(w.size(), steps + 1u);
  EXPECT_EQ(w[0], 0.0);
  std::vector<double> z;
  for (std::size_t i = 1; i < w.size(); ++i) z.push_back((w[i] - w[i - 1]) / 0.5);
  expect_standard_normal(z);
}

// Each log step is dt (mu - sigma^2 / 2) + sigma sqrt(dt) Z.
TEST_F(Stochastic, GeometricLogReturnsAreNormal) {
  const int steps = 50000;
  const double mu = 0.3, sigma = 0.4, dt = 0.01;
  const std::vector<double> s =
      reply_numbers(call(M, "geometric_brownian_motion", "[50,0.3,0.4,0.01," + std::to_string(steps) + "]"));
  ASSERT_EQ(s.size(), steps + 1u);
  EXPECT_EQ(s[0], 50.0);
  std::vector<double> z;
  for (std::size_t i = 1; i < s.size(); ++i) {
    ASSERT_GT(s[i], 0.0);
    z.push_back((std::log(s[i] / s[i - 1]) - dt * (mu - sigma * sigma / 2)) / (sigma * std::sqrt(dt)));
  }
  expect_standard_normal(z);
}

// Euler steps: what the drift does not explain is sigma sqrt(dt) Z.
TEST_F(Stochastic, OrnsteinUhlenbeckResidualsAreNormal) {
  const int steps = 50000;
  const double theta = 2, mu = -1, sigma = 0.7, dt = 0.05;
  const std::vector<double> x =
      reply_numbers(call(M, "ornstein_uhlenbeck", "[3,2,-1,0.7,0.05," + std::to_string(steps) + "]"));
  ASSERT_EQ(x.size(), steps + 1u);
  EXPECT_EQ(x[0], 3.0);
  std::vector<double> z, late;
  for (std::size_t i = 1; i < x.size(); ++i) {
    z.push_back((x[i] - (x[i - 1] + theta * (mu - x[i - 1]) * dt)) / (sigma * std::sqrt(dt)));
    if (i > 1000) late.push_back(x[i]);
  }
  expect_standard_normal(z);
  // The chain settles around mu (its stationary spread is about 0.37; the
  // samples are correlated, so the mean is checked loosely).
  EXPECT_NEAR(moments(late).mean, mu, 0.1);
}

TEST_F(Stochastic, PoissonArrivalsIncreaseBelowTheHorizon) {
  const double rate = 50, horizon = 200;
  const std::vector<double> t = reply_numbers(call(M, "poisson_process", "[50,200]"));
  const double expected = rate * horizon;
  EXPECT_NEAR(static_cast<double>(t.size()), expected, 5 * std::sqrt(expected));
  ASSERT_FALSE(t.empty());
  EXPECT_GT(t[0], 0.0);
  EXPECT_LT(t.back(), horizon);
  std::vector<double> gaps{t[0]};
  for (std::size_t i = 1; i < t.size(); ++i) {
    ASSERT_GT(t[i], t[i - 1]) << "arrival " << i;
    gaps.push_back(t[i] - t[i - 1]);
  }
  // Exponential gaps: mean and standard deviation 1 / rate.
  const Moments m = moments(gaps);
  const double n = static_cast<double>(gaps.size());
  EXPECT_NEAR(m.mean, 1 / rate, 5 / rate / std::sqrt(n));
  EXPECT_NEAR(std::sqrt(m.var), 1 / rate, 5 / rate / std::sqrt(n / 2));
}

// A chain with p = 0.3 drifts to 0 and sits there between births: it never
// goes negative, moves by one, and from above 0 grows with probability p.
TEST_F(Stochastic, BirthDeathMovesByOne) {
  const int steps = 100000;
  const std::string reply = call(M, "birth_death_process", "[3,7,5," + std::to_string(steps) + "]");
  const std::vector<double> n = reply_numbers(reply);
  ASSERT_EQ(n.size(), steps + 1u);
  EXPECT_EQ(reply.find('.'), std::string::npos) << "Int list";
  EXPECT_EQ(n[0], 5.0);
  double births = 0, chances = 0;
  for (std::size_t i = 1; i < n.size(); ++i) {
    const double d = n[i] - n[i - 1];
    ASSERT_GE(n[i], 0.0);
    ASSERT_TRUE(d == 1 || d == -1 || (d == 0 && n[i] == 0)) << "step " << i;
    if (n[i - 1] > 0) {
      chances += 1;
      births += d > 0;
    }
  }
  ASSERT_GT(chances, 1000.0);
  EXPECT_NEAR(births / chances, 0.3, 5 * std::sqrt(0.21 / chances));
}

// The symmetric walk leaves (-3, 3) after 9 steps on average (variance of
// one exit time 48); every trial count is whole.
TEST_F(Stochastic, FirstPassageMeansTheExitTime) {
  const double trials = 4000;
  const std::vector<double> r = reply_numbers(call(M, "first_passage_time", "[4000,3]"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0], 9.0, 5 * std::sqrt(48 / trials));
  EXPECT_EQ(r[0] * trials, std::round(r[0] * trials));
  EXPECT_EQ(call(M, "first_passage_time", "[3,1e6]"), generic(M, "first_passage_time"));
}

TEST_F(Stochastic, MonteCarloPiCountsWholeSamples) {
  const double samples = 400000;
  const std::vector<double> r = reply_numbers(call(M, "monte_carlo_pi", "[400000]"));
  ASSERT_EQ(r.size(), 1u);
  const double inside = r[0] * samples / 4;
  EXPECT_EQ(inside, std::round(inside));
  const double pi = 3.141592653589793;
  EXPECT_NEAR(r[0], pi, 5 * std::sqrt(pi * (4 - pi) / samples));
}

// Calls continue the stream: the same call twice draws different paths.
TEST_F(Stochastic, RepeatedCallsDrawAnew) {
  for (const char* f : {"random_walk_1d", "brownian_motion"}) {
    const std::string a = call(M, f, "[64]"), b = call(M, f, "[64]");
    EXPECT_EQ(reply_numbers(a).size(), 65u) << f;
    EXPECT_NE(a, b) << f;
  }
}

}  // namespace
}  // namespace vorn::testing
