// regularized_gamma (P) on worker_s022 for shapes past tgamma's range (from
// 170) far below the mean, down to 1e-300 and into the subnormals. Expected
// values from mpmath (mp.dps = 40): mpmath.gammainc(s, 0, x,
// regularized=True).
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class RegularizedGammaTails : public LibrarySuite<kWorker> {
 protected:
  // The Float64 of a {"result":<number>} reply; the test fails on another
  // reply.
  static double value(const char* function, const char* args) {
    const std::string reply = call("special_functions", function, args);
    const std::string head = "{\"result\":";
    EXPECT_EQ(reply.rfind(head, 0), 0u) << function << " " << args << ": " << reply;
    if (reply.rfind(head, 0) != 0) return std::nan("");
    return std::strtod(reply.c_str() + head.size(), nullptr);
  }
};

struct Probe {
  const char* function;
  const char* args;
  double expected;
};

// Relative to the true value, or to the smallest normal double below it.
void expect_close(double got, const Probe& p) {
  const double scale = std::fmax(std::fabs(p.expected), std::numeric_limits<double>::min());
  EXPECT_NEAR(got, p.expected, 1e-13 * scale) << p.function << " " << p.args;
}

// Far below the mean of a large shape the front factor x^s e^-x / Gamma(s +
// 1) is taken apart from its logarithm, whose rounding cost 1e-12 here.
TEST_F(RegularizedGammaTails, LowerTailOfLargeShapesKeepsItsDigits) {
  constexpr Probe kProbes[] = {
      {"regularized_gamma", "[174.886,2.03555285]", 2.0424176205180214e-265},
      {"regularized_gamma", "[170,1.1]", 5.0240410318936213e-301},
      {"regularized_gamma", "[170.5,1]", 3.9019579855327192e-309},  // subnormal
      {"regularized_gamma", "[172.910068771258,1.4309165084859112]", 8.3839240914723026e-288},
      {"regularized_gamma", "[171.82720557619862,1.096960916973517]", 3.0864238591486335e-305},
      {"regularized_gamma", "[212.5,4]", 2.3423267508499531e-278},
      {"regularized_gamma", "[213.35589791549705,6.0159871400084795]", 6.8649474806793966e-243},
      {"regularized_gamma", "[203.21605233204812,40]", 9.4476637513923347e-75},
      {"regularized_gamma", "[300,12]", 1.1876901713693284e-296},
      {"regularized_gamma", "[1000.5,300]", 1.3219285035817741e-221},
      {"regularized_gamma", "[50000,42000]", 2.3290465728800735e-314},  // subnormal
  };
  for (const Probe& p : kProbes) expect_close(value(p.function, p.args), p);
  // Q = 1 - P is 1 to the last place there.
  EXPECT_EQ(value("regularized_gamma_upper", "[174.886,2.03555285]"), 1.0);
}

}  // namespace
}  // namespace vorn::testing
