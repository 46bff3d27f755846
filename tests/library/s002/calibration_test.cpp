// calibration on worker_s002 over generated data: isotonic fits with many
// tied x values against scikit-learn's IsotonicRegression, and Platt fits
// against the minimum of the same objective found by SciPy.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Generates seeded random data, sends it to the worker's two fitting functions and compares the
// returned parameters with those a Python script computes from the same lists. record_numbers
// flattens a record reply into plain numbers, which both tests then index by position, so sizes
// are asserted before elements are read.
constexpr char kWorker[] = WORKER_S002_BIN;
class CalibrationFits : public LibrarySuite<kWorker> {};

// The numbers of a record reply's fields, in order.
std::vector<double> record_numbers(const std::string& reply) {
  // Rewraps the list after "v": as an ordinary result, leaving out the record's and the reply's
  // closing braces. The size check keeps the unsigned length from wrapping round on a truncated
  // reply.
  const std::size_t v = reply.find("\"v\":");
  if (v == std::string::npos || reply.size() < v + 6) return {};
  return reply_numbers("{\"result\":" + reply.substr(v + 4, reply.size() - (v + 4) - 2) + "}");
}

TEST_F(CalibrationFits, IsotonicMatchesScikitLearnWithTies) {
  VORN_NEED_REFERENCE(python_imports("sklearn"), "python3-sklearn");
  std::mt19937_64 rng(35);
  for (int round = 0; round < 4; ++round) {
    const std::size_t n = 50 + 150 * static_cast<std::size_t>(round);
    // Drawing n points from about n / 3 values forces ties: 50 points share at most 17 distinct x.
    std::uniform_int_distribution<int> grid(0, static_cast<int>(n / 3));
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Multiples of 0.25 are exact in binary, which lets the xs below be compared with EXPECT_EQ.
      x[i] = grid(rng) * 0.25 - 3;
      y[i] = std::tanh(x[i]) + 0.5 * noise(rng);
    }
    const std::vector<double> got = record_numbers(call("calibration", "isotonic_fit",
                                                       "[" + json_list(x) + "," + json_list(y) + "]"));
    // xs (the distinct x, ascending), then ys, one each.
    const std::vector<double> ref = python_numbers(
        "from sklearn.isotonic import IsotonicRegression\n"
        "x = " + json_list(x) + "\ny = " + json_list(y) + "\n"
        "xs = sorted(set(x))\n"
        "ys = IsotonicRegression().fit(x, y).predict(xs)\n"
        "print(*xs)\nprint(*('%.17g' % v for v in ys))\n",
        "s002_isotonic_reference");
    // Must come before the size comparison, since an unparsed reply also gives an empty list and
    // two empty lists would match.
    ASSERT_FALSE(ref.empty()) << "python3 with scikit-learn is needed";
    ASSERT_EQ(got.size(), ref.size());
    const std::size_t m = ref.size() / 2;
    for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(got[i], ref[i]) << "xs " << i;
    // Pooled means depend on summation order in the last bits, hence a tolerance here.
    for (std::size_t i = m; i < ref.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-12) << "ys " << i - m;
  }
}

TEST_F(CalibrationFits, PlattReachesTheObjectivesMinimum) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(11);
  for (int round = 0; round < 4; ++round) {
    const std::size_t n = 40 + 80 * static_cast<std::size_t>(round);
    std::normal_distribution<double> score(0, 1.5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> s(n), labels(n);
    const double slope = 0.5 + round;
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = score(rng);
      // Labels follow a logistic curve in the score, so the classes overlap and the fitted a
      // should lie near -slope.
      labels[i] = u(rng) < 1 / (1 + std::exp(-slope * s[i])) ? 1.0 : 0.0;
    }
    const std::vector<double> got =
        record_numbers(call("calibration", "platt_fit", "[" + json_list(s) + "," + json_list(labels) + "]"));
    // Targets are smoothed, so 20 positives give 21 / 22 instead of 1, which keeps the minimum
    // finite even for separable data. The two branches of f are the same function, split by sign
    // so that exp never gets a positive argument and cannot overflow.
    const std::vector<double> ref = python_numbers(
        "import math\nfrom scipy.optimize import minimize\n"
        "s = " + json_list(s) + "\nlab = " + json_list(labels) + "\n"
        "P = sum(1 for v in lab if v > 0.5); N = len(lab) - P\n"
        "t = [(P + 1) / (P + 2) if v > 0.5 else 1 / (N + 2) for v in lab]\n"
        "def f(v):\n"
        "    a, b = v\n"
        "    return sum(ti * (si * a + b) + math.log1p(math.exp(-(si * a + b))) if si * a + b >= 0 else\n"
        "               (ti - 1) * (si * a + b) + math.log1p(math.exp(si * a + b)) for si, ti in zip(s, t))\n"
        "r = minimize(f, [0.0, 0.0], method='BFGS', options={'gtol': 1e-11})\n"
        "print('%.17g %.17g' % tuple(r.x))\n",
        "s002_platt_reference");
    ASSERT_EQ(ref.size(), 2u) << "python3 with SciPy is needed";
    ASSERT_EQ(got.size(), 2u);
    // The model is 1 / (1 + exp(a * s + b)), so a rising probability needs a negative a.
    EXPECT_LT(got[0], 0) << "higher scores give higher probabilities";
    // The tolerance is relative above magnitude 1 and absolute below it: a reference of -3 allows
    // 3e-5, one of 0.1 allows 1e-5.
    EXPECT_NEAR(got[0], ref[0], 1e-5 * std::max(1.0, std::fabs(ref[0]))) << "a, round " << round;
    EXPECT_NEAR(got[1], ref[1], 1e-5 * std::max(1.0, std::fabs(ref[1]))) << "b, round " << round;
  }
}

}  // namespace
}  // namespace vorn::testing
