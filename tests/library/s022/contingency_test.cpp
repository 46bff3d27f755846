// stat_tests.chi2_contingency and stat_tests.fisher_exact on worker_s022
// against scipy 1.10 (scipy.stats.chi2_contingency, scipy.stats.fisher_exact)
// and mpmath at 40 digits. Each row carries the reference call that gave its
// numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class Contingency : public LibrarySuite<kWorker> {};

// The fields of a record reply in order, nested lists flattened, true as 1
// and false as 0; empty when the reply is not a record.
std::vector<double> record_values(const std::string& reply) {
  std::vector<double> out;
  std::size_t p = reply.find("\"v\":[");
  if (reply.rfind("{\"result\":", 0) != 0 || p == std::string::npos) return out;
  const char* s = reply.c_str() + p + 5;
  while (*s && *s != '}') {
    if (*s == '[' || *s == ']' || *s == ',') {
      ++s;
    } else if (std::string_view(s).starts_with("true")) {
      out.push_back(1.0);
      s += 4;
    } else if (std::string_view(s).starts_with("false")) {
      out.push_back(0.0);
      s += 5;
    } else {
      char* end = nullptr;
      out.push_back(std::strtod(s, &end));
      if (end == s) return {};
      s = end;
    }
  }
  return out;
}

bool within(double got, double want, double rel) {
  if (want == 0) return got == 0;
  return std::fabs(got - want) <= rel * std::fabs(want);
}

struct ChiProbe {
  std::string args;
  double statistic, p_value;
  int64_t dof;
  double first_expected, last_expected;  // expected[0][0], expected[r-1][c-1]
};

// statistic and expected from scipy.stats.chi2_contingency(table, correction);
// p from mpmath.gammainc(dof/2, statistic/2, inf, regularized=True), of which
// SciPy's chi2.sf is within 1e-13.
TEST_F(Contingency, Chi2ContingencyAgreesWithScipy) {
  const std::vector<ChiProbe> probes = {
      // Yates' correction at one degree of freedom, and without it
      {"[[[12,5],[3,9]],true]", 4.171457749766574, 0.04111041419430706, 1, 8.793103448275861, 5.793103448275862},
      {"[[[12,5],[3,9]],false]", 5.85483193277311, 0.015534341414683489, 1, 8.793103448275861, 5.793103448275862},
      {"[[[1,2,3],[4,5,6]]]", 0.2799999999999999, 0.8693582353988059, 2, 1.4285714285714286, 6.428571428571429},
      // 5 x 6 with zeros in it
      {"[[[2,0,5,1,3,0],[1,4,0,2,2,3],[0,1,1,6,0,2],[3,3,2,0,1,1],[1,0,4,2,5,0]]]", 41.0196608946609,
       0.00370363852409051, 20, 1.4, 1.309090909090909},
      // counts need not be whole
      {"[[[0.5,2.25],[3.75,1.0]]]", 0.7289073155946219, 0.39323759946378334, 1, 1.5583333333333333,
       2.058333333333333},
      // far tails: 4e-189 and 2.3e-296; below the smallest double, 0
      {"[[[648,324,243,405],[162,486,324,648],[405,243,648,162]]]", 890.6123076923078, 4.0200602486879935e-189, 6,
       418.9655172413793, 377.0689655172414},
      {"[[[1200,360,4],[40,880,120]]]", 1361.4263230375764, 2.3443917989027253e-296, 2, 744.7619047619048,
       49.523809523809526},
      {"[[[3000,40],[25,2800]]]", 5603.819065988111, 0.0, 1, 1567.9454390451833, 1367.9454390451833},
  };
  for (const ChiProbe& p : probes) {
    const std::string reply = call("stat_tests", "chi2_contingency", p.args);
    const std::vector<double> v = record_values(reply);
    ASSERT_GE(v.size(), 5u) << p.args << " " << reply;
    EXPECT_TRUE(within(v[0], p.statistic, 1e-14)) << p.args << " statistic " << v[0];
    EXPECT_TRUE(within(v[1], p.p_value, 1e-12)) << p.args << " p " << v[1];
    EXPECT_EQ(v[2], static_cast<double>(p.dof)) << p.args;
    EXPECT_TRUE(within(v[3], p.first_expected, 1e-15)) << p.args << " expected[0][0] " << v[3];
    EXPECT_TRUE(within(v.back(), p.last_expected, 1e-15)) << p.args << " expected[-1][-1] " << v.back();
  }
}

struct FisherProbe {
  std::string args;
  double odds_ratio;  // infinite: NAN here
  double p_value;
};

// scipy.stats.fisher_exact(table, alternative), whose p-values agree with the
// exact sum of the hypergeometric probabilities (fractions of Python's
// math.comb) to 1e-15 on these tables.
TEST_F(Contingency, FisherExactAgreesWithScipy) {
  const std::vector<FisherProbe> probes = {
      // the docstring's table, three ways
      {"[[[6,2],[1,4]]]", 12.0, 0.10256410256410256},
      {"[[[6,2],[1,4]],\"less\"]", 12.0, 0.9953379953379954},
      {"[[[6,2],[1,4]],\"greater\"]", 12.0, 0.08624708624708625},
      // equal margins: the mirrored table ties the observed one exactly
      {"[[[10,30],[30,10]]]", 0.1111111111111111, 1.4874803071085417e-05},
      // b c = 0, then a d = 0
      {"[[[5,0],[3,2]]]", NAN, 0.4444444444444445},
      {"[[[0,7],[4,2]],\"greater\"]", 0.0, 1.0},
      // counts in the thousands, p down to 1e-289
      {"[[[1000,2000],[3000,1500]]]", 0.25, 2.1461132061583985e-179},
      {"[[[1000,2000],[3000,1500]],\"less\"]", 0.25, 1.6873639949165123e-179},
      {"[[[1541,1133],[465,2482]],\"greater\"]", 7.25974812326206, 1.7161309164662658e-243},
      {"[[[1800,1300],[540,2900]]]", 7.435897435897436, 2.679855521012949e-289},
      {"[[[1800,1300],[540,2900]],\"greater\"]", 7.435897435897436, 1.3680565902483809e-289},
      // near the middle of a wide law, and a complement near 1
      {"[[[2500,2400],[2450,2550]]]", 1.0841836734693877, 0.04657705650417807},
      {"[[[20,15],[1,60]],\"less\"]", 80.0, 0.9999999999970347},
  };
  for (const FisherProbe& p : probes) {
    const std::string reply = call("stat_tests", "fisher_exact", p.args);
    const std::vector<double> v = record_values(reply);
    ASSERT_EQ(v.size(), 3u) << p.args << " " << reply;
    if (std::isnan(p.odds_ratio)) {
      EXPECT_EQ(v[1], 0.0) << p.args << " odds_ratio_finite";
    } else {
      EXPECT_EQ(v[1], 1.0) << p.args << " odds_ratio_finite";
      EXPECT_TRUE(within(v[0], p.odds_ratio, 1e-15)) << p.args << " odds ratio " << v[0];
    }
    EXPECT_TRUE(within(v[2], p.p_value, 1e-12)) << p.args << " p " << v[2];
  }
}

}  // namespace
}  // namespace vorn::testing
