// chi2_sf in inference.core on worker_s011 for a df near 0, where the upper
// tail is about (df / 2) E1(x / 2), down to 1e-300. Expected values from
// mpmath (mp.dps = 45): mpmath.gammainc(df / 2, x / 2, mpmath.inf,
// regularized=True). Each is held to 1e-13 of the true value, or of the
// smallest normal double below it.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
class ChiSquaredFarTails : public LibrarySuite<kWorker> {};

struct Point {
  const char* function;
  const char* args;
  double expected;
};

void expect_within(const Point& p, const std::string& reply) {
  const std::vector<double> v = reply_numbers(reply);
  ASSERT_EQ(v.size(), 1u) << p.function << " " << p.args << " " << reply;
  const double scale = std::fmax(std::fabs(p.expected), std::numeric_limits<double>::min());
  EXPECT_NEAR(v[0], p.expected, 1e-13 * scale) << p.function << " " << p.args << " " << reply;
}

// Q(s, x) for s = df / 2 from 1e-300 to 1e-3 and x / 2 up to s + 1 answered
// 1e-9 to 3e-5 off: ln Gamma(1 + s) carried the rounding of 1 + s by a
// digamma good to a few digits.
TEST_F(ChiSquaredFarTails, UpperTailOfATinyDf) {
  const std::vector<Point> points = {
      {"chi2_sf", "[1.0,2e-12]", 5.5977359477645418e-13},
      {"chi2_sf", "[2e-300,2e-300]", 6.9019831223331219e-298},
      {"chi2_sf", "[1.96,2e-300]", 2.2689116741400337e-301},
      {"chi2_sf", "[9.4e-12,2e-20]", 2.5506242942315701e-19},
      {"chi2_sf", "[9.12e-11,5e-263]", 5.8084744336380688e-262},
      {"chi2_sf", "[1e-100,2e-09]", 2.3037441427969601e-7},
      {"chi2_sf", "[1.123,2e-08]", 4.9149312786068273e-9},
      {"chi2_sf", "[1.94,2e-05]", 2.3076219870398552e-6},
      {"chi2_sf", "[2e-200,0.0018]", 0.33896367666628226},
      // past x / 2 = df / 2 + 1, the continued fraction
      {"chi2_sf", "[2.001,2e-150]", 2.1920008660648941e-151},
      {"chi2_sf", "[1300.0,0.002]", 7.9080735517914584e-289},
  };
  for (const Point& p : points) expect_within(p, call("inference.core", p.function, p.args));
}

}  // namespace
}  // namespace vorn::testing
