// The numerical routines behind the forecasting modules, called directly:
// log-gamma, the incomplete beta, the Student-t central series and
// distribution function against SciPy, the replication interval against
// scipy.stats.t (all to the precision the runtime's ln and exp allow), the Yule-Walker fit against statsmodels, the paired test
// against scipy.stats.ttest_rel, and the worked examples of the series,
// seasonal, ARIMA and tournament routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "library/discrete_event/replicate_ci.h"
#include "library/forecasting/detail/series_fit.h"
#include "library/forecasting/point.h"
#include "library/series.h"
#include "library/strategy/core.h"
#include "numeric/arima.h"
#include "numeric/seasonal.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

namespace fc = vorn::lib::forecasting;
namespace rep = vorn::lib::discrete_event::replicate;
namespace st = vorn::lib::strategy;

// The tolerance is absolute while both values are below 1 in size and relative above that: with
// rel = 1e-7, a pair near 4.3 may differ by about 4.3e-7. A NaN on either side makes the
// comparison false, so it fails the check.
bool close(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b))); }

// A JSON array of finite numbers is also a valid Python list literal, so the samples can be pasted
// straight into the reference scripts.
std::string py_list(const std::vector<double>& v) { return json_list(v); }

// The runtime's ln is good to about 1.2e-9 absolute, so a value built on
// exp(a ln x + b ln(1 - x) + three log-gammas) is good to about this
// relative error (each log-gamma adds about its argument times the ln
// error).
double runtime_budget(double a, double b) { return 1.5e-9 * (3.0 * (a + b) + 4.0); }

// The smaller side of I_x(a, b) that the continued fraction computes: the
// value itself, or 1 - value where the shapes are swapped.
double beta_side(double x, double a, double b, double value) {
  // For (x, a, b) = (0.7, 2, 3) the threshold is 3/7, so the side is 1 - 0.9163 = 0.0837; at x =
  // 0.3 the value 0.3483 is itself the side. A relative error on the small side carries over to
  // the result as that same absolute error, which is why callers scale their allowance by it.
  return x > (a + 1.0) / ((a + b) + 2.0) ? 1.0 - value : value;
}

// log-gamma to the runtime logarithm's precision, with its own constant and
// pole value; the incomplete beta and both t functions likewise.
TEST(ForecastingNumeric, SpecialFunctionsAgreeWithSciPy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  // Negative non-integers are included because gammaln is ln|gamma|: gamma(-0.5) is about -3.545
  // and the expected answer is ln 3.545 = 1.2655.
  const std::vector<double> xs = {0.5, 0.75, 1.0, 1.5, 2.0, 3.7, 10.0, 55.5, 171.3, 0.25, 0.1, -0.5, -2.5, -7.3};
  std::vector<double> mine;
  for (double x : xs) mine.push_back(numeric::log_gamma_lanczos_g7(x));
  auto ref = python_numbers("from scipy.special import gammaln\nfor x in " + py_list(xs) + ": print(repr(float(gammaln(x))))\n",
                            "s008_fc_gammaln");
  // The script prints one number per input, in input order. The size is asserted so that short
  // output stops the test before ref is indexed past its end.
  ASSERT_EQ(ref.size(), xs.size());
  // The allowance is absolute because log-gamma crosses zero at 1 and 2, where a relative one
  // would shrink to nothing. It grows with the argument: at 171.3 it is about 2.6e-7.
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_LE(std::fabs(mine[i] - ref[i]), 1.5e-9 * (std::fabs(xs[i] - 1.0) + 2.0)) << xs[i] << " " << mine[i] << " " << ref[i];
  // The poles are checked apart from the SciPy list, since SciPy answers infinity there while this
  // routine answers the finite value 700.
  EXPECT_EQ(numeric::log_gamma_lanczos_g7(0.0), 700.0);
  EXPECT_EQ(numeric::log_gamma_lanczos_g7(-2.0), 700.0);
  // The true value at 1 and 2 is zero. These two checks pin the small residue the routine leaves
  // there, so special-casing these arguments to an exact zero would fail the test.
  EXPECT_NE(numeric::log_gamma_lanczos_g7(1.0), 0.0);
  EXPECT_NE(numeric::log_gamma_lanczos_g7(2.0), 0.0);
  EXPECT_LT(std::fabs(numeric::log_gamma_lanczos_g7(1.0)), 1e-9);

  // The field order is x, a, b, as incomplete_beta takes them; SciPy's betainc wants a, b, x, so
  // the script below reorders them.
  struct B { double x, a, b; };
  // The rows fall on both sides of the swap threshold used by beta_side, and {0.5, 1, 1} sits
  // exactly on it (2/4), where the value is taken unswapped.
  const std::vector<B> bs = {{0.3, 2, 3}, {0.7, 2, 3}, {0.5, 1, 1}, {0.01, 0.5, 0.5}, {0.99, 5, 0.5},
                             {0.2, 40, 0.5}, {0.95, 1000, 0.5}, {0.5, 2.5, 7.5}, {0.999, 0.3, 12}};
  std::string script = "from scipy.special import betainc\n";
  for (const B& b : bs) script += "print(repr(float(betainc(" + json_number(b.a) + "," + json_number(b.b) + "," + json_number(b.x) + "))))\n";
  ref = python_numbers(script, "s008_fc_betainc");
  ASSERT_EQ(ref.size(), bs.size());
  for (std::size_t i = 0; i < bs.size(); ++i) {
    // The 1e-15 floor matters where the small side nearly vanishes: for (0.999, 0.3, 12) the
    // distance from 1 is far below one rounding step of a double near 1, so the scaled part alone
    // would allow next to nothing.
    const double allowed = runtime_budget(bs[i].a, bs[i].b) * beta_side(bs[i].x, bs[i].a, bs[i].b, ref[i]) + 1e-15;
    const double got = numeric::incomplete_beta(bs[i].x, bs[i].a, bs[i].b);
    EXPECT_LE(std::fabs(got - ref[i]), allowed) << i << " " << got << " " << ref[i];
  }
  EXPECT_EQ(numeric::incomplete_beta(0, 2, 3), 0.0);
  EXPECT_EQ(numeric::incomplete_beta(1, 2, 3), 1.0);
  // Non-positive shapes and a NaN argument must come back as NaN, not as a probability a caller
  // could go on using.
  EXPECT_TRUE(std::isnan(numeric::incomplete_beta(0.5, 0, 0.5)));
  EXPECT_TRUE(std::isnan(numeric::incomplete_beta(0.5, -1, 0.5)));
  EXPECT_TRUE(std::isnan(numeric::incomplete_beta(std::numeric_limits<double>::quiet_NaN(), 1, 1)));
  EXPECT_NEAR(numeric::incomplete_beta(0.5, 1, 1), 0.5, runtime_budget(1, 1));

  // P(T <= x) everywhere, and P(0 <= T <= t) in the series' own range.
  struct T { double x, df; };
  // Both signs appear, with heavy tails at df = 1 and a nearly normal case at df = 1e6.
  const std::vector<T> ts = {{-10000, 1}, {-3.2, 2}, {-0.4, 5}, {0.0, 3}, {1e-5, 7}, {-2e-4, 1e6}, {0.7, 30},
                             {2.5, 4}, {4.302652729749462, 2}, {12.0, 1}, {1e-3, 20000}};
  script = "from scipy.stats import t\n";
  for (const T& v : ts) script += "print(repr(float(t.cdf(" + json_number(v.x) + "," + json_number(v.df) + "))))\n";
  ref = python_numbers(script, "s008_fc_tcdf");
  ASSERT_EQ(ref.size(), ts.size());
  for (std::size_t i = 0; i < ts.size(); ++i) {
    // Through I_(df / (df + x^2))(df / 2, 1 / 2), which is 2 min(F, 1 - F).
    const double df = ts[i].df;
    // For x = 2.5 and df = 4, xb = 4 / 10.25 = 0.39, below the threshold 3 / 4.5, so the two-sided
    // tail 0.0668 itself scales the allowance.
    const double xb = df / (df + ts[i].x * ts[i].x);
    // Taking the smaller of F and 1 - F makes the same formula serve negative and positive x.
    const double tail = 2.0 * std::fmin(ref[i], 1.0 - ref[i]);
    const double allowed = runtime_budget(df / 2.0, 0.5) * beta_side(xb, df / 2.0, 0.5, tail) + 1e-15;
    const double got = numeric::student_t_cdf_grouped(ts[i].x, df);
    EXPECT_LE(std::fabs(got - ref[i]), allowed) << ts[i].x << " " << df << " " << got << " " << ref[i];
  }
  // What is small in these rows is x^2 / df, at most 4e-11 here, not x itself. That is why 2.5
  // belongs in the list when df is 1e12.
  const std::vector<T> small = {{1e-5, 7}, {3e-4, 1e6}, {0.02, 1e7}, {1e-4, 20000}, {2.5, 1e12}};
  script = "from scipy.stats import t\n";
  // Subtracting 0.5 from a value close to 0.5 leaves an absolute rounding error of about 1e-16 in
  // the reference; the comparison below adds that much to its relative budget.
  for (const T& v : small) script += "print(repr(float(t.cdf(" + json_number(v.x) + "," + json_number(v.df) + ") - 0.5)))\n";
  ref = python_numbers(script, "s008_fc_tcentral");
  ASSERT_EQ(ref.size(), small.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    const double got = numeric::t_central_series(small[i].x, small[i].df);
    // The density constant takes log-gammas of about df / 2 below df = 10000.
    const double budget = small[i].df < 10000 ? runtime_budget(small[i].df / 2.0, 0.5) : 1e-12;
    EXPECT_LE(std::fabs(got - ref[i]), budget * std::fabs(ref[i]) + 1e-16) << small[i].x << " " << got << " " << ref[i];
    // A second call with the same arguments must repeat the result exactly, so nothing kept from
    // the first call may change it.
    EXPECT_EQ(numeric::t_central_series(small[i].x, small[i].df), got);
  }
  EXPECT_EQ(numeric::t_central_series(0.0, 3.0), 0.0);
  EXPECT_EQ(numeric::t_central_series(-0.0, 3.0), 0.0);
  // The series covers t >= 0. Even a tiny negative t gives NaN, so a caller has to use the
  // symmetry of the distribution itself.
  EXPECT_TRUE(std::isnan(numeric::t_central_series(-1e-9, 3.0)));
  EXPECT_TRUE(std::isnan(numeric::t_central_series(0.1, 0.0)));
  EXPECT_TRUE(std::isnan(numeric::t_central_series(0.1, -1.0)));
}

// The exact cases come first and need no Python; the comparison with statsmodels follows on a
// generated series.
TEST(ForecastingNumeric, SmoothingLevelAndYuleWalker) {
  // ses_level answers a list holding one level, and an empty list stands for no answer: for an
  // empty series, or when the level overflows, as with weight 2.5 on 1e308 and -1e308.
  EXPECT_TRUE(fc::ses_level({}, 0.5).empty());
  EXPECT_EQ(fc::ses_level(std::vector<double>{3}, 0.7), std::vector<double>{3});
  EXPECT_EQ(fc::ses_level(std::vector<double>{1, 2}, 0.5), std::vector<double>{1.5});
  EXPECT_TRUE(fc::ses_level(std::vector<double>{1e308, -1e308}, 2.5).empty());

  // The deviations from the mean 2.5 are -1.5, -0.5, 0.5, 1.5. Dividing by n = 4 at both lags
  // gives r0 = 1.25 and r1 = 0.3125, so phi = 0.25 and the variance is 1.25 - 0.25 x 0.3125 =
  // 1.171875.
  fc::YuleWalkerFit fit = fc::yule_walker_ar(std::vector<double>{1, 2, 3, 4}, 1);
  ASSERT_EQ(fit.phi.size(), 1u);
  EXPECT_EQ(fit.phi[0], 0.25);
  EXPECT_EQ(fit.variance, 1.171875);
  // Two values support one lag. Carrying the recursion to lag 2 would give -1/3 there, so the
  // zeros show that the fit stops early and pads phi to the requested order.
  fit = fc::yule_walker_ar(std::vector<double>{1, 3}, 3);
  ASSERT_EQ(fit.phi.size(), 3u);
  EXPECT_NE(fit.phi[0], 0.0);
  EXPECT_EQ(fit.phi[1], 0.0);
  EXPECT_EQ(fit.phi[2], 0.0);
  fit = fc::yule_walker_ar(std::vector<double>{5}, 2);
  EXPECT_EQ(fit.phi, (std::vector<double>{0, 0}));
  EXPECT_EQ(fit.variance, 0.0);
  // A constant series has r0 = 0, which would make phi 0/0; the required answer is zeros for phi
  // and for the variance.
  fit = fc::yule_walker_ar(std::vector<double>{2, 2, 2}, 2);
  EXPECT_EQ(fit.phi, (std::vector<double>{0, 0}));
  EXPECT_EQ(fit.variance, 0.0);
  EXPECT_TRUE(fc::yule_walker_ar(std::vector<double>{1, 2}, 0).phi.empty());

  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  // The seed is fixed, but std::normal_distribution may yield different values under another
  // standard library. The reference is therefore computed from the same y rather than stored as
  // golden numbers.
  std::mt19937_64 rng(23);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> y(300);
  double a = 0, b = 0;
  for (double& v : y) {
    // An autoregression of order 2 around the mean 4: a is the last deviation and b the one before
    // it, so b must take a's old value before a is overwritten.
    v = 0.6 * a - 0.3 * b + noise(rng) + 4.0;
    b = a;
    a = v - 4.0;
  }
  // The orders lie below and above the true order of 2, so both an underfitted and an overfitted
  // recursion are compared.
  for (int64_t order : {1, 3, 8}) {
    const fc::YuleWalkerFit f = fc::yule_walker_ar(y, order);
    // method='mle' divides every autocovariance by n, as the worked example above does; the
    // statsmodels default divides by n - k and would not match. Sigma is a standard deviation,
    // hence the squaring before it is compared with the variance.
    const auto ref = python_numbers("import numpy as np\nfrom statsmodels.regression.linear_model import yule_walker\n"
                                    "rho, sigma = yule_walker(np.array(" + py_list(y) + "), order=" + std::to_string(order) +
                                        ", method='mle')\nfor r in rho: print(repr(float(r)))\nprint(repr(float(sigma)**2))\n",
                                    "s008_fc_yule_walker");
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(order) + 1);
    for (int64_t k = 0; k < order; ++k) EXPECT_TRUE(close(f.phi[k], ref[k], 1e-9)) << order << " " << k;
    EXPECT_TRUE(close(f.variance, ref[order], 1e-9)) << order;
  }
}

// Refusals differ in how much they fill in: a bad count leaves n at 0, a bad confidence level
// keeps n but no mean, and a single replication keeps the mean but no variance.
TEST(ForecastingNumeric, ReplicationIntervalStatuses) {
  const std::vector<double> v = {1, 2, 3};
  rep::ReplicationCI r = rep::replicate_ci_flat(v, 4, 0.95);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.confidence, 0.95);
  r = rep::replicate_ci_flat(v, 0, 0.95);
  EXPECT_EQ(r.status, 402);
  EXPECT_EQ(r.n, 0);
  r = rep::replicate_ci_flat(v, 1, 0.95);
  EXPECT_EQ(r.status, 412);
  EXPECT_TRUE(r.has_mean);
  EXPECT_EQ(r.mean, 1.0);
  EXPECT_FALSE(r.has_variance);
  // Confidence must lie strictly inside (0, 1): 0, -0, negatives and 1 fail.
  for (double level : {1.0, 0.0, -0.0, -0.5, 1.5}) {
    r = rep::replicate_ci_flat(v, 3, level);
    EXPECT_EQ(r.status, 413) << level;
    EXPECT_EQ(r.n, 3);
    EXPECT_FALSE(r.has_mean);
  }
  // The count limit is inclusive: 4096 replications are accepted and 4097 refused.
  std::vector<double> big(4097, 1.0);
  EXPECT_EQ(rep::replicate_ci_flat(big, 4097, 0.9).status, 404);
  EXPECT_EQ(rep::replicate_ci_flat(big, 4096, 0.9).status, 400);
  const std::vector<double> bad = {1, std::numeric_limits<double>::infinity(), 3};
  EXPECT_EQ(rep::replicate_ci_flat(bad, 3, 0.9).status, 401);
  EXPECT_EQ(rep::replicate_ci_flat(bad, 1, 0.9).status, 412);  // only the first n values count
  // Both values used are finite, but their sum 2e308 overflows, so the status is the same 401 as
  // for a non-finite input and no mean is reported.
  const std::vector<double> huge = {1e308, 1e308, -1e308};
  r = rep::replicate_ci_flat(huge, 2, 0.9);
  EXPECT_EQ(r.status, 401);
  EXPECT_FALSE(r.has_mean);
  // A constant sample: zero spread, a zero-width interval.
  r = rep::replicate_ci_flat(std::vector<double>{7, 7, 7, 7}, 4, 0.9);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.lower, 7.0);
  EXPECT_EQ(r.upper, 7.0);
  EXPECT_EQ(r.half_width, 0.0);
}

// The t quantile of the bisection against scipy.stats.t.ppf (to the
// runtime's exp/ln precision), and the whole interval against t.interval.
TEST(ForecastingNumeric, ReplicationIntervalAgreesWithSciPy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  // The squared deviations sum to 2 and are divided by n - 1 = 2, giving variance 1. The half
  // width is then sqrt(1/3) x 4.302653 = 2.484138.
  rep::ReplicationCI r = rep::replicate_ci_flat(std::vector<double>{1, 2, 3}, 3, 0.95);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.mean, 2.0);
  EXPECT_EQ(r.variance, 1.0);
  EXPECT_EQ(r.std_error, std::sqrt(1.0 / 3.0));
  // 0.95 / sqrt(2 * 0.975 * 0.025), to the runtime logarithm's precision.
  EXPECT_TRUE(close(r.t_critical, 4.302652729749462, 1e-7)) << r.t_critical;
  EXPECT_TRUE(close(r.half_width, 2.484138, 1e-6)) << r.half_width;
  EXPECT_TRUE(r.has_interval && r.has_half_width && r.has_t_critical);

  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-50, 50);
  // These counts give 1, 4, 30 and 399 degrees of freedom, from the heaviest tail to a nearly
  // normal one.
  for (int64_t n : {2, 5, 31, 400}) {
    for (double level : {0.5, 0.9, 0.99}) {
      std::vector<double> x(static_cast<std::size_t>(n));
      for (double& v : x) v = u(rng);
      r = rep::replicate_ci_flat(x, n, level);
      ASSERT_EQ(r.status, 400);
      // scipy's distribution function at our t*, and scipy's mean and
      // standard error; t* must hit 1 - (1 - level) / 2 within the budget.
      const auto ref = python_numbers("import numpy as np\nfrom scipy import stats\nx = np.array(" + py_list(x) + ")\n"
                                      "print(repr(float(stats.t.sf(" + json_number(r.t_critical) + ", len(x) - 1))))\n"
                                      "print(repr(float(x.mean()))); print(repr(float(stats.sem(x))))\n",
                                      "s008_fc_tinterval");
      ASSERT_EQ(ref.size(), 3u);
      const double tail = (1.0 - level) / 2.0;
      const double df = static_cast<double>(n - 1);
      // The quantile is judged by the tail probability it yields, because runtime_budget bounds
      // errors in probability, not in t. At n = 400 the relative allowance is about 9.1e-7.
      EXPECT_LE(std::fabs(ref[0] - tail), runtime_budget(df / 2.0, 0.5) * tail) << n << " " << level << " " << ref[0];
      EXPECT_TRUE(close(r.mean, ref[1], 1e-12)) << n;
      EXPECT_TRUE(close(r.std_error, ref[2], 1e-12)) << n;
      // Exact equality fixes the order of rounding: the half width is the rounded product of the
      // two reported fields, and both bounds use that rounded value. Fusing the product into the
      // sum could change the last bit.
      EXPECT_EQ(r.half_width, r.std_error * r.t_critical);
      EXPECT_EQ(r.lower, r.mean - r.half_width);
      EXPECT_EQ(r.upper, r.mean + r.half_width);
    }
  }
}

// Small inputs worked by hand, compared exactly, with the answers for empty series, zero periods
// and zero horizons pinned beside them.
TEST(ForecastingNumeric, SeriesSeasonalAndArimaRoutines) {
  namespace sc = vorn::lib::series;
  // The result is intercept then slope, with time counted from 0: 1 + 2t gives 1, 3, 5, 7. A
  // single value gets slope 0.
  EXPECT_EQ(sc::linear_trend_fit(std::vector<double>{1, 3, 5, 7}), (std::vector<double>{1, 2}));
  EXPECT_EQ(sc::linear_trend_fit(std::vector<double>{4}), (std::vector<double>{4, 0}));
  // A period longer than the series is cut to the series length, so all three values repeat. With
  // no data or period 0 the forecast is zeros of the requested length, not an empty list.
  EXPECT_EQ(sc::seasonal_naive(std::vector<double>{1, 2, 3}, 5, 4), (std::vector<double>{1, 2, 3, 1}));
  EXPECT_EQ(sc::seasonal_naive(std::vector<double>{1, 2, 3, 4}, 2, 3), (std::vector<double>{3, 4, 3}));
  EXPECT_EQ(sc::seasonal_naive({}, 2, 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(sc::seasonal_naive(std::vector<double>{1, 2}, 0, 2), (std::vector<double>{0, 0}));
  EXPECT_TRUE(sc::seasonal_naive(std::vector<double>{1, 2}, 1, 0).empty());

  namespace sn = vorn::numeric;
  // Each position receives the mean of its phase: (1 + 4 + 16) / 3 = 7 and (2 + 8) / 2 = 5. The
  // overall mean is not subtracted.
  EXPECT_EQ(sn::seasonal_component(std::vector<double>{1, 2, 4, 8, 16}, 2), (std::vector<double>{7, 5, 7, 5, 7}));
  EXPECT_EQ(sn::seasonal_component(std::vector<double>{1, 2}, 5), (std::vector<double>{1, 2}));
  EXPECT_TRUE(sn::seasonal_component(std::vector<double>{1, 2}, 0).empty());
  EXPECT_TRUE(sn::seasonal_component({}, 3).empty());

  namespace ar = vorn::numeric;
  EXPECT_EQ(ar::arima_mean({}), 0.0);
  EXPECT_EQ(ar::arima_mean(std::vector<double>{1, 2, 6}), 3.0);
  // Mean 2.5; z = [-1.5, -0.5, 0.5, 1.5]; 0.5 z[last] + 0.25 z[last - 1].
  EXPECT_EQ(ar::ar_forecast(std::vector<double>{1, 2, 3, 4}, std::vector<double>{0.5, 0.25}, 2),
            (std::vector<double>{2.5 + 0.875, 2.5 + 0.8125}));
  // Terms before the start of the series are skipped.
  EXPECT_EQ(ar::ar_forecast(std::vector<double>{3}, std::vector<double>{1, 1, 1}, 1), (std::vector<double>{3}));
  EXPECT_TRUE(ar::ar_forecast({}, std::vector<double>{1}, 3).empty());
  EXPECT_TRUE(ar::ar_forecast(std::vector<double>{1}, std::vector<double>{1}, 0).empty());
  // A horizon of 250000 is cut to 100000 steps rather than refused.
  EXPECT_EQ(ar::ar_forecast(std::vector<double>{1, 2}, std::vector<double>{0.5}, 250000).size(), 100000u);
}

TEST(ForecastingNumeric, TournamentRoutines) {
  // The accepted charges here all equal 2^20 k + 2048 k(k - 1)/2 + 16 k^2 n for arguments (k, n).
  // For (10, 100) that is 10485760 + 92160 + 160000 = 10737920.
  EXPECT_EQ(st::tourney_work_charge(2, 2), 2099328);
  EXPECT_EQ(st::tourney_work_charge(2, 4096), 2361344);
  EXPECT_EQ(st::tourney_work_charge(10, 100), 10737920);
  EXPECT_EQ(st::tourney_work_charge(372, 2), 535822848);
  // By the same sum, (373, 2) would cost 537657120 against 535822848 for (372, 2); the ceiling
  // lies between them, and -1 marks a refusal.
  EXPECT_EQ(st::tourney_work_charge(373, 2), -1);
  EXPECT_EQ(st::tourney_work_charge(82, 4096), 533448704);
  EXPECT_EQ(st::tourney_work_charge(83, 4096), -1);
  // One entrant, or a length of 4097, would cost far less than the ceiling, so these refusals come
  // from limits on the arguments themselves.
  EXPECT_EQ(st::tourney_work_charge(1, 10), -1);
  EXPECT_EQ(st::tourney_work_charge(1025, 2), -1);
  EXPECT_EQ(st::tourney_work_charge(2, 4097), -1);

  const std::vector<double> v = {1, 2, 3, 4, 5};
  EXPECT_TRUE(st::flat_row_copy(v, 1, 0).empty());
  EXPECT_TRUE(st::flat_row_copy(v, -1, 2).empty());
  // Three values from offset 3 would run past the fifth element. The answer is empty, never a
  // shortened row.
  EXPECT_TRUE(st::flat_row_copy(v, 3, 3).empty());
  EXPECT_EQ(st::flat_row_copy(v, 3, 2), (std::vector<double>{4, 5}));
  EXPECT_TRUE(st::strat_all_finite(v, 5));
  // The count must fit the data: asking about six of five values is false even though all five are
  // finite. Values beyond the count are not judged, so a NaN there does no harm.
  EXPECT_FALSE(st::strat_all_finite(v, 6));
  EXPECT_FALSE(st::strat_all_finite(std::vector<double>{1, NAN}, 2));
  EXPECT_TRUE(st::strat_all_finite(std::vector<double>{1, NAN}, 1));

  st::PairTest p = st::tourney_paired_diff(v, v, 3, 3, 2.5, 2.5, 0.0, 1);
  EXPECT_EQ(p.status, 453);
  EXPECT_FALSE(p.computed);
  p = st::tourney_paired_diff(v, v, 3, 3, 2.5, 2.5, 0.0, 5);
  EXPECT_EQ(p.status, 450);
  EXPECT_TRUE(p.zero_spread);
  EXPECT_FALSE(p.has_t);
  EXPECT_EQ(p.p_value, 1.0);
  const std::vector<double> a = {2, 3, 4, 5};
  const std::vector<double> b = {1, 2, 3, 4};
  // Every difference is 1, so there is no spread to divide by and the p-value is decided by the
  // seventh argument, the difference being tested: 0 when it is 0.5, and 1 when it is 1.0.
  p = st::tourney_paired_diff(a, b, 3.5, 2.5, 1.25, 1.25, 0.5, 4);
  EXPECT_EQ(p.status, 450);
  EXPECT_TRUE(p.zero_spread);
  EXPECT_EQ(p.p_value, 0.0);
  p = st::tourney_paired_diff(a, b, 3.5, 2.5, 1.25, 1.25, 1.0, 4);
  EXPECT_EQ(p.p_value, 1.0);
  EXPECT_EQ(p.differences, (std::vector<double>{1, 1, 1, 1}));
  // The negative fifth argument is the sole change from the call before, and it is enough to turn
  // 450 into 451 with no differences returned.
  p = st::tourney_paired_diff(a, b, 3.5, 2.5, -1.0, 1.25, 1.0, 4);
  EXPECT_EQ(p.status, 451);
  EXPECT_FALSE(p.computed);
  EXPECT_TRUE(p.differences.empty());
  EXPECT_EQ(st::inference_t_sf_two_sided(0.0, 1.0), 1.0);
  EXPECT_EQ(st::inference_t_sf_two_sided(0.0, 4000.0), 1.0);
  EXPECT_TRUE(std::isnan(st::inference_t_sf_two_sided(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(st::inference_t_sf_two_sided(1.0, -1.0)));
  // With df = 2 the two-sided tail is about 1 / t^2, here 1e-12, so the bound leaves room for
  // rounding.
  EXPECT_LT(st::inference_t_sf_two_sided(1e6, 2.0), 1e-10);

  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g(0, 1);
  for (int n : {3, 12, 64, 700}) {
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = g(rng);
      y[i] = x[i] * 0.8 + g(rng) * 0.5 + 0.1;
    }
    // The summary arguments 0, 0, 1, 1 do not describe x and y, yet t must match ttest_rel: the
    // statistic has to come from the differences themselves.
    p = st::tourney_paired_diff(x, y, 0, 0, 1, 1, 0.0, n);
    ASSERT_EQ(p.status, 450);
    const auto ref = python_numbers("from scipy import stats\nr = stats.ttest_rel(" + py_list(x) + "," + py_list(y) +
                                        ")\nprint(repr(float(r.statistic))); print(repr(float(r.pvalue)))\n",
                                    "s008_fc_ttest_rel");
    ASSERT_EQ(ref.size(), 2u);
    EXPECT_TRUE(close(p.t, ref[0], 1e-9)) << n << " " << p.t << " " << ref[0];
    const double xb = (n - 1.0) / ((n - 1.0) + p.t * p.t);
    const double allowed = runtime_budget((n - 1.0) / 2.0, 0.5) * beta_side(xb, (n - 1.0) / 2.0, 0.5, ref[1]);
    EXPECT_LE(std::fabs(p.p_value - ref[1]), allowed + 1e-15) << n << " " << p.p_value << " " << ref[1];
  }
}

// Ceilings that need inputs too long for a case table.
TEST(ForecastingNumeric, PointForecastCeilings) {
  namespace pt = vorn::lib::forecasting::point;
  // One value more than 2^22; the baseline forecast below is given exactly 2^22 and accepts it.
  const std::vector<double> longest(4194305, 1.0);
  EXPECT_EQ(pt::ets_ann_forecast(longest, 0.5, 1).status, 303);
  EXPECT_EQ(pt::deseasonalise_flat(longest, 3).status, 303);
  EXPECT_EQ(pt::baseline_forecast(std::span<const double>(longest).first(4194304), 0, 1, 0).status, 300);
  // order above floor(2^28 / (n + order)): with n = 300000 that is 893 (892 x 300892 still fits).
  std::vector<double> y(300000);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::sin(0.01 * static_cast<double>(i));
  EXPECT_EQ(pt::ar_forecast_checked(y, 1024, 1).status, 303);
  EXPECT_EQ(pt::ar_forecast_checked(y, 893, 1).status, 303);
  // Here 891 x 3891 is about 3.5 million, well under 2^28, so a high order is accepted when the
  // series is short enough.
  EXPECT_EQ(pt::ar_forecast_checked(std::span<const double>(y).first(3000), 891, 2).status, 300);
  // n above 2^30 / period gives 310 before any seasonal work.
  const std::vector<double> season(268436, 2.0);
  EXPECT_EQ(pt::deseasonalise_flat(season, 4000).status, 310);
  EXPECT_EQ(pt::ets_aaa_forecast(season, 0.5, 0.5, 0.5, 4000, 1).status, 310);
  // 2^30 / 4000 is 268435.456, so 268435 values are the most this period allows.
  EXPECT_EQ(pt::deseasonalise_flat(std::span<const double>(season).first(268435), 4000).status, 300);
}

// Identities the point forecasts state between their methods, over
// generated series.
TEST(ForecastingNumeric, PointForecastIdentities) {
  namespace pt = vorn::lib::forecasting::point;
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(-20, 20);
  std::uniform_real_distribution<double> w(0.05, 1.0);
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 2 to 119 and the horizon from 1 to 7, staying below the length in every
    // round.
    std::vector<double> y(static_cast<std::size_t>(2 + round * 3));
    for (double& v : y) v = u(rng);
    const int64_t h = 1 + round % 7 < static_cast<int64_t>(y.size()) ? 1 + round % 7 : 1;
    const double alpha = w(rng), beta = w(rng), phi = w(rng);
    // Period 1: the additive seasonal forecast is the damped trend forecast.
    const pt::PointForecast aaa = pt::ets_aaa_forecast(y, alpha, beta, phi, 1, h);
    const pt::PointForecast aan = pt::ets_aan_forecast(y, alpha, beta, phi, h);
    ASSERT_EQ(aaa.status, 300);
    // The equality is exact, so at period 1 the seasonal arithmetic must cancel without leaving
    // even a rounding difference.
    EXPECT_EQ(aaa.forecast, aan.forecast);
    EXPECT_EQ(aaa.level, aan.level);
    EXPECT_EQ(aaa.trend, aan.trend);
    EXPECT_EQ(aaa.components, 3);
    EXPECT_EQ(aan.components, 2);
    // phi = 1: level + k trend, up to the rounding of the running sum.
    const pt::PointForecast holt = pt::ets_aan_forecast(y, alpha, beta, 1.0, h);
    // std::fma rounds once. Writing k * trend + level with two roundings could differ in the last
    // bit and fail the exact comparison.
    for (int64_t k = 1; k <= h; ++k) EXPECT_EQ(holt.forecast[k - 1], std::fma(static_cast<double>(k), holt.trend, holt.level));
    // theta = 1: the theta line is the series and the forecast its smoothed level.
    const pt::PointForecast theta = pt::theta_forecast(y, 1.0, alpha, h);
    const pt::PointForecast ses = pt::ets_ann_forecast(y, alpha, h);
    ASSERT_EQ(theta.status, 300);
    EXPECT_EQ(theta.level, ses.level);
    // At theta = 1 no drift is added, so every step of the horizon repeats the level.
    for (double v : theta.forecast) EXPECT_EQ(v, ses.level);
  }
  // A pattern repeated exactly: every moving-average window holds one cycle,
  // so the indices are the pattern less its mean and the adjusted series is
  // that mean, up to rounding.
  for (int64_t period : {2, 3, 4, 7, 12}) {
    std::vector<double> cycle(static_cast<std::size_t>(period));
    for (double& v : cycle) v = u(rng);
    double mean = 0;
    for (double v : cycle) mean += v;
    mean /= static_cast<double>(period);
    std::vector<double> y;
    for (int rep = 0; rep < 5; ++rep) y.insert(y.end(), cycle.begin(), cycle.end());
    const pt::SeasonalAdjust sa = pt::deseasonalise_flat(y, period);
    ASSERT_EQ(sa.status, 300);
    // Half a period is lost at each end of the moving average: for period 4, (20 - 4) / 4 = 4
    // cycles; for period 3, 13 / 3 also truncates to 4.
    EXPECT_EQ(sa.cycles, (5 * period - 2 * (period / 2)) / period);
    for (int64_t j = 0; j < period; ++j) EXPECT_NEAR(sa.indices[j], cycle[j] - mean, 1e-12) << period << " " << j;
    for (double v : sa.adjusted) EXPECT_NEAR(v, mean, 1e-12);
    EXPECT_NEAR(sa.index_mean, 0.0, 1e-12);
    EXPECT_TRUE(sa.reconstruction_ok);
  }
}

}  // namespace
}  // namespace vorn::testing
