// inference.assume on worker_s011 against SciPy and statsmodels: the
// median-centred Levene test, the chi-square goodness of fit, Welch's t,
// the Anderson-Darling statistic before its small-sample factor, the pooled
// two-proportion z; the small p-values of strong effects against mpmath; the
// Wilson bounds as roots of their defining quadratic; and a t test whose
// equal-variance check exceeds its ceiling.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/inference/core.h"
#include "numeric/proportions.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
class InferenceAssume : public LibrarySuite<kWorker> {};

const std::string M = "inference.assume";

// The text of field i of a record reply whose fields hold no lists.
std::string field_text(const std::string& reply, std::size_t i) {
  std::size_t p = reply.find("\"v\":[");
  if (p == std::string::npos) return "";
  p += 5;
  for (std::size_t k = 0; k < i; ++k) {
    p = reply.find(',', p);
    if (p == std::string::npos) return "";
    ++p;
  }
  const std::size_t e = reply.find_first_of(",]", p);
  return reply.substr(p, e - p);
}
double field(const std::string& reply, std::size_t i) { return std::strtod(field_text(reply, i).c_str(), nullptr); }

std::vector<double> sample(std::mt19937_64& rng, std::size_t n, double mean, double sd, bool skewed) {
  std::normal_distribution<double> z(0, 1);
  std::vector<double> v(n);
  for (auto& x : v) {
    const double e = z(rng);
    x = mean + sd * (skewed ? e * e : e);
  }
  return v;
}

std::string joined(const std::vector<std::vector<double>>& groups, std::string& sizes) {
  std::vector<double> all;
  sizes = "[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    all.insert(all.end(), groups[i].begin(), groups[i].end());
    sizes += (i ? "," : "") + std::to_string(groups[i].size());
  }
  sizes += "]";
  return json_list(all);
}

TEST_F(InferenceAssume, AgreesWithScipyAndStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(30106);
  std::string script =
      "import numpy as np, math\nfrom scipy import stats\n"
      "from statsmodels.stats.proportion import proportions_ztest\n"
      "def p(v): print(repr(float(v)))\n"
      "def phi(z): return 0.5*(1+math.erf(z/math.sqrt(2)))\n"
      // Bound on the statistic's error from the 7.1.26 erf (1.5e-7 absolute
      // in Phi), carried through the logarithms of the Anderson-Darling sum.
      "def ad_bound(x):\n"
      "    y = sorted(x); n = len(y); m = np.mean(y); s = np.std(y, ddof=1)\n"
      "    e = sum((2*i+1)*(1.5e-7/phi((y[i]-m)/s) + 1.5e-7/(1-phi((y[n-1-i]-m)/s))) for i in range(n))\n"
      "    return e/n + 1e-9\n";
  std::vector<double> ours, tol;
  auto expect = [&](double v, double t) {
    ours.push_back(v);
    tol.push_back(t);
  };
  // Levene (median-centred), two to four groups of unequal sizes and spreads.
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<std::vector<double>> groups;
    for (int g = 0; g < 2 + trial % 3; ++g)
      groups.push_back(sample(rng, 5 + 7 * g + trial, 10.0 * g, 1.0 + g * trial * 0.7, trial == 3));
    std::string sizes;
    const std::string values = joined(groups, sizes);
    const std::string r = call(M, "variance_homogeneity_flat", "[" + values + "," + sizes + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    expect(field(r, 5), 1e-12);
    expect(field(r, 6), 1e-7);
    script += "g = np.array(" + values + "); s = np.cumsum(" + sizes + ")[:-1]\n";
    script += "res = stats.levene(*np.split(g, s), center='median'); p(res.statistic); p(res.pvalue)\n";
  }
  // Chi-square goodness of fit with equal totals.
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<double> obs(4 + 3 * trial), ex(obs.size());
    double total = 0;
    for (std::size_t i = 0; i < obs.size(); ++i) {
      obs[i] = static_cast<double>(rng() % 40 + 1);
      total += obs[i];
    }
    for (std::size_t i = 0; i < ex.size(); ++i) ex[i] = total / static_cast<double>(ex.size());
    const std::string r = call(M, "expected_counts_flat", "[" + json_list(obs) + "," + json_list(ex) + ",5]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    expect(field(r, 3), 1e-12);
    expect(field(r, 4), 1e-8);
    script += "res = stats.chisquare(" + json_list(obs) + ", " + json_list(ex) + "); p(res.statistic); p(res.pvalue)\n";
  }
  // Welch's t and the Anderson-Darling statistic of each group.
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t n1 = 6 + 5 * trial, n2 = 9 + 3 * trial;
    const std::vector<double> a = sample(rng, n1, 0.0, 1.0, trial == 2);
    const std::vector<double> b = sample(rng, n2, 0.4 * trial, 1.5, false);
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    const std::string r = call(M, "t_test_checked_flat",
                               "[" + json_list(all) + "," + std::to_string(n1) + "," + std::to_string(n2) + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    EXPECT_EQ(field_text(r, 10), "true") << r;
    EXPECT_EQ(field_text(r, 14), "true") << r;
    EXPECT_EQ(field_text(r, 18), "true") << r;
    expect(field(r, 9), 1e-12);
    expect(field(r, 12), 1e-7);
    expect(field(r, 11), 1e-12);
    script += "a = " + json_list(a) + "; b = " + json_list(b) + "\n";
    script += "res = stats.ttest_ind(a, b, equal_var=False); p(res.statistic); p(res.pvalue)\n";
    script += "va = np.var(a, ddof=1)/len(a); vb = np.var(b, ddof=1)/len(b)\n";
    script += "p((va+vb)**2/(va**2/(len(a)-1) + vb**2/(len(b)-1)))\n";
    for (const auto* g : {&a, &b}) {
      const std::string nr =
          call(M, "residual_normality_flat", "[" + json_list(*g) + "," + std::to_string(g->size()) + ",0.05]");
      ASSERT_EQ(field_text(nr, 0), "320") << nr;
      const double n = static_cast<double>(g->size());
      expect(field(nr, 7) / ((0.75 / n + 1.0) + 2.25 / (n * n)), -1);
      script += "x = " + json_list(*g) + "; p(stats.anderson(x).statistic); p(ad_bound(x))\n";
    }
  }
  // Pooled two-proportion z and its two-sided normal tail.
  const int counts[][4] = {{50, 1000, 70, 1000}, {3, 40, 12, 35}, {17, 20, 9, 25}, {0, 30, 4, 30}};
  for (const auto& c : counts) {
    const std::string r = call(M, "proportion_test_checked_flat",
                               "[" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
                                   "," + std::to_string(c[3]) + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    EXPECT_EQ(field_text(r, 10), "true") << r;
    expect(field(r, 7), 1e-12);
    expect(field(r, 8), 0);
    expect(field(r, 9), 0);
    script += "z, pv = proportions_ztest([" + std::to_string(c[0]) + "," + std::to_string(c[2]) + "], [" +
              std::to_string(c[1]) + "," + std::to_string(c[3]) + "]); p(z); p(pv); p(pv)\n";
  }
  const std::vector<double> ref = python_numbers(script, "s011_inference_assume_scipy");
  // The Anderson-Darling rows carry their bound after the reference value,
  // and the z rows compare both p-values at the 26.2.17 accuracy of the
  // second evaluation.
  std::size_t j = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_LT(j, ref.size());
    if (tol[i] < 0) {
      EXPECT_NEAR(ours[i], ref[j], ref[j + 1]) << "value " << i;
      j += 2;
    } else {
      const double t = tol[i] == 0 ? 3e-7 : tol[i] * std::max(1.0, std::fabs(ref[j]));
      EXPECT_NEAR(ours[i], ref[j], t) << "value " << i;
      ++j;
    }
  }
  EXPECT_EQ(j, ref.size());
}

// The Wilson bounds b solve (p - b)^2 = z^2 b (1 - b) / n with z the
// 26.2.23 quantile of 1 - alpha/2.
TEST_F(InferenceAssume, WilsonBoundsSolveTheirQuadratic) {
  const int counts[][4] = {{0, 20, 3, 20}, {7, 9, 40, 100}, {120, 400, 4096, 4096}};
  for (const auto& c : counts) {
    for (double alpha : {0.05, 0.2}) {
      const std::string r =
          call(M, "proportion_test_checked_flat",
               "[" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
                   std::to_string(c[3]) + "," + json_number(alpha) + "]");
      ASSERT_EQ(field_text(r, 0), "320") << r;
      const double z = lib::inference::core::normal_quantile_hastings(1.0 - alpha / 2.0);
      for (int g = 0; g < 2; ++g) {
        const double n = c[2 * g + 1], p = c[2 * g] / n;
        for (int k = 0; k < 2; ++k) {
          const double b = field(r, 14 + 2 * g + k);
          EXPECT_NEAR((p - b) * (p - b), z * z * b * (1 - b) / n, 1e-14) << r;
        }
        EXPECT_LE(field(r, 14 + 2 * g), p);
        EXPECT_GE(field(r, 15 + 2 * g), p);
      }
    }
  }
  // The shared routine: no successes give a zero lower bound.
  const std::vector<double> ci = numeric::confidence_interval_proportion(0, 25, 0.9);
  EXPECT_NEAR(ci[0], 0.0, 1e-17);
  EXPECT_GT(ci[1], 0.0);
  // All four counts 0: a NaN pooled rate, z = 0 and p = 2 (1 - Phi(0)).
  const std::vector<double> zt = numeric::z_test_proportions(0, 0, 0, 0);
  EXPECT_EQ(zt[0], 0.0);
  EXPECT_EQ(zt[1], 0.9999999989503827);
}

// 3,000 values per group: the equal-variance check exceeds its ceiling, the
// normality checks still run.
TEST_F(InferenceAssume, LargeGroupsSkipTheVarianceCheck) {
  std::mt19937_64 rng(3000);
  std::vector<double> all = sample(rng, 3000, 0.0, 1.0, false);
  const std::vector<double> b = sample(rng, 3000, 0.1, 1.0, false);
  all.insert(all.end(), b.begin(), b.end());
  const std::string r = call(M, "t_test_checked_flat", "[" + json_list(all) + ",3000,3000,0.05]");
  EXPECT_EQ(field_text(r, 0), "320") << r;
  EXPECT_EQ(field_text(r, 16), "-1.0");
  EXPECT_EQ(field_text(r, 17), "false");
  EXPECT_EQ(field_text(r, 18), "true");
}

// Strong effects keep their p-values: Welch's t (against the t tail at the
// statistic and df the reply gives), the Brown-Forsythe F (against the F
// tail at its F and degrees of freedom) and the pooled z (against the normal
// tail), each within 1e-9 relative of mpmath at 40 digits from 1e-3 down to
// 1e-300, and 0 where the tail is below the smallest double.
TEST_F(InferenceAssume, SmallPValuesKeepTheirDigits) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  std::string script =
      "import mpmath as mp\nmp.mp.dps = 40\n"
      "def tsf2(t, df):\n"
      "    t, df = mp.mpf(float(t)), mp.mpf(float(df))\n"
      "    print(repr(float(mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True))))\n"
      "def fsf(f, d1, d2):\n"
      "    f, d1, d2 = mp.mpf(float(f)), mp.mpf(float(d1)), mp.mpf(float(d2))\n"
      "    print(repr(float(mp.betainc(d2 / 2, d1 / 2, 0, d2 / (d2 + d1 * f), regularized=True))))\n"
      "def nsf2(z):\n"
      "    print(repr(float(mp.erfc(abs(mp.mpf(float(z))) / mp.sqrt(2)))))\n";
  std::vector<double> ours;
  std::vector<std::string> what;
  const double pattern[] = {-1.0, 0.0, 1.0, 0.5, -0.5, 0.25, -0.25, 0.75};
  for (const auto& [n, shift] : std::vector<std::pair<int, double>>{{8, 2.5}, {8, 45}, {8, 1e9}, {30, 3}, {60, 150}}) {
    std::vector<double> all;
    for (int i = 0; i < n; ++i) all.push_back(pattern[i % 8] * (1 + i / 100.0));
    for (int i = 0; i < n; ++i) all.push_back(shift + pattern[(i + 3) % 8] * (1 + i / 50.0));
    const std::string r = call(M, "t_test_checked_flat",
                               "[" + json_list(all) + "," + std::to_string(n) + "," + std::to_string(n) + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    ours.push_back(field(r, 12));
    what.push_back(r);
    script += "tsf2('" + field_text(r, 9) + "', '" + field_text(r, 11) + "')\n";
  }
  // Two groups whose deviations from the median are 1 +- 0.1 and b +- e.
  const auto group = [](int n, double b, double e) {
    std::vector<double> g;
    for (int i = 0; i < n / 2; ++i) g.push_back(-(b + e * (i % 3)));
    for (int i = n / 2; i < n; ++i) g.push_back(b + e * ((i + 1) % 3));
    return g;
  };
  for (const auto& [n, b, e] : std::vector<std::tuple<int, double, double>>{
           {6, 4.0, 0.5}, {6, 300.0, 0.01}, {20, 2e3, 1.0}, {20, 3e6, 1.0}, {40, 1e5, 1.0}}) {
    std::vector<double> all = group(n, 1.0, 0.1);
    const std::vector<double> g2 = group(n, b, e);
    all.insert(all.end(), g2.begin(), g2.end());
    const std::string sizes = "[" + std::to_string(n) + "," + std::to_string(n) + "]";
    const std::string r = call(M, "variance_homogeneity_flat", "[" + json_list(all) + "," + sizes + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    ours.push_back(field(r, 6));
    what.push_back(r);
    script += "fsf('" + field_text(r, 5) + "', '" + field_text(r, 7) + "', '" + field_text(r, 8) + "')\n";
  }
  const int counts[][4] = {{40, 1000, 75, 1000}, {100, 1000, 300, 1000}, {200, 2000, 800, 2000},
                           {150, 4096, 1250, 4096}, {100, 4096, 1500, 4096}};
  for (const auto& c : counts) {
    const std::string r = call(M, "proportion_test_checked_flat",
                               "[" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
                                   "," + std::to_string(c[3]) + ",0.05]");
    ASSERT_EQ(field_text(r, 0), "320") << r;
    ours.push_back(field(r, 8));
    what.push_back(r);
    script += "nsf2('" + field_text(r, 7) + "')\n";
  }
  const std::vector<double> ref = python_numbers(script, "s011_inference_assume_tails_mpmath");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] == 0) {
      EXPECT_EQ(ours[i], 0) << what[i];
      continue;
    }
    EXPECT_LE(ref[i], 1e-3) << what[i];
    EXPECT_GE(ref[i], 1e-300) << what[i];
    EXPECT_NEAR(ours[i], ref[i], 1e-9 * ref[i]) << what[i];
  }
}

}  // namespace
}  // namespace vorn::testing
