// The shared special functions, plain and pinned, against mpmath 1.3.0 (mp.dps = 40: erf,
// ncdf, sqrt(2) erfinv(2p - 1), gamma, loggamma, betainc(regularized),
// gammainc), each pinned variant to its approximation's accuracy plus the
// runtime's exp and ln (about 3e-10 relative and 1.2e-9 absolute), the plain
// forms to their stated relative errors in far tails the grid test does not
// reach, and each form's own edges where they part.
#include "numeric/special.h"
#include "numeric/special_pinned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Point {
  double x, want;
};

// mpmath erf.
constexpr Point kErf[] = {{0.1, 0.1124629160182849}, {0.5, 0.5204998778130465}, {1.0, 0.8427007929497149},
                          {2.5, 0.999593047982555},  {-0.7, -0.6778011938374184}};

TEST(SpecialErf, EveryVariantWithinTheApproximation) {
  for (const Point& p : kErf) {
    EXPECT_NEAR(erf_as_fma(p.x), p.want, 2e-7) << p.x;
    EXPECT_NEAR(erf_as(p.x), p.want, 2e-7) << p.x;
    EXPECT_NEAR(erf_as_powers(p.x), p.want, 2e-7) << p.x;
  }
  // The fit does not pass through 0: about 1e-9 at 0, odd elsewhere.
  for (double v : {erf_as_fma(0.0), erf_as(0.0), erf_as_powers(0.0)}) EXPECT_NEAR(v, 1e-9, 1e-9);
  EXPECT_EQ(erf_as(-1.0), -erf_as(1.0));
  EXPECT_EQ(erf_as_fma(-1.0), -erf_as_fma(1.0));
  EXPECT_EQ(erf_as_powers(-1.0), -erf_as_powers(1.0));
}

// mpmath ncdf.
constexpr Point kCdf[] = {{-2.0, 0.02275013194817921}, {-0.5, 0.3085375387259869}, {0.0, 0.5},
                          {1.3, 0.9031995154143897},   {3.0, 0.9986501019683699}};

TEST(SpecialNormalCdf, EveryVariantWithinTheApproximation) {
  for (const Point& p : kCdf) {
    EXPECT_NEAR(normal_cdf_hastings(p.x), p.want, 1e-7) << p.x;
    EXPECT_NEAR(normal_cdf_hastings_clamped(p.x), p.want, 1e-7) << p.x;
    EXPECT_NEAR(normal_cdf_hastings_fma(p.x), p.want, 1e-7) << p.x;
    EXPECT_NEAR(normal_cdf_hastings_powers(p.x), p.want, 1e-7) << p.x;
    EXPECT_NEAR(normal_cdf(p.x), p.want, 1e-15) << p.x;
    EXPECT_NEAR(normal_cdf_erf(p.x), p.want, 1e-15) << p.x;
    EXPECT_NEAR(normal_cdf_erf_as_fma(p.x), p.want, 1e-7) << p.x;
    EXPECT_NEAR(normal_cdf_erf_as(p.x), p.want, 1e-7) << p.x;
  }
  EXPECT_EQ(normal_cdf_hastings(0.0), 0.5000000005248086);
}

TEST(SpecialNormalCdf, OnlyTheUnclampedFormKeepsTheFarTail) {
  // mpmath ncdf(-9) = 1.1285884059538405e-19.
  EXPECT_NEAR(normal_cdf_hastings(-9.0), 1.1285884059538405e-19, 2e-21);
  for (double (*f)(double) : {normal_cdf_hastings_clamped, normal_cdf_hastings_fma, normal_cdf_hastings_powers}) {
    EXPECT_EQ(f(-9.0), 0.0);
    EXPECT_EQ(f(9.0), 1.0);
    EXPECT_EQ(f(-kInf), 0.0);
  }
}

// mpmath sqrt(2) erfinv(2p - 1).
constexpr Point kPpf[] = {{0.001, -3.0902323061678136}, {0.01, -2.326347874040841}, {0.025, -1.9599639845400543},
                          {0.3, -0.5244005127080408},   {0.7, 0.5244005127080407},  {0.975, 1.9599639845400538},
                          {0.999, 3.090232306167813}};

TEST(SpecialNormalQuantile, HastingsVariantsWithinTheApproximation) {
  for (const Point& p : kPpf) {
    EXPECT_NEAR(normal_quantile_hastings_raw(p.x), p.want, 4.6e-4) << p.x;
    EXPECT_NEAR(normal_quantile_hastings(p.x), p.want, 4.6e-4) << p.x;
    EXPECT_NEAR(normal_quantile_hastings_libm(p.x), p.want, 4.6e-4) << p.x;
    EXPECT_NEAR(normal_quantile_hastings_fma(p.x), p.want, 4.6e-4) << p.x;
  }
}

TEST(SpecialNormalQuantile, HastingsEdgesPartTheVariants) {
  // The bare formula misses 0 at one half; the edged ones answer 0 there.
  const double above_half = std::nextafter(0.5, 1.0);
  EXPECT_NE(normal_quantile_hastings_raw(0.5), 0.0);
  EXPECT_LT(std::fabs(normal_quantile_hastings_raw(0.5)), 4.5e-4);
  EXPECT_EQ(normal_quantile_hastings(0.5), 0.0);
  EXPECT_EQ(normal_quantile_hastings_fma(0.5), 0.0);
  // Only the libm form takes "within 1e-15 of one half" as one half.
  EXPECT_NE(normal_quantile_hastings(above_half), 0.0);
  EXPECT_EQ(normal_quantile_hastings_libm(above_half), 0.0);
  // Ends: +-6, +-8, or the clamped probability.
  EXPECT_EQ(normal_quantile_hastings(0.0), -6.0);
  EXPECT_EQ(normal_quantile_hastings(1.0), 6.0);
  EXPECT_TRUE(std::isnan(normal_quantile_hastings(kNaN)));
  EXPECT_EQ(normal_quantile_hastings_libm(0.0), -8.0);
  EXPECT_EQ(normal_quantile_hastings_libm(1.0), 8.0);
  EXPECT_EQ(normal_quantile_hastings_libm(1e-310), normal_quantile_hastings_libm(1e-300));
  EXPECT_EQ(normal_quantile_hastings_fma(0.0), normal_quantile_hastings_fma(1e-10));
  EXPECT_EQ(normal_quantile_hastings_fma(1.0), normal_quantile_hastings_fma(0.9999999999));
  // mpmath: the quantile of 1e-10 is -6.361340902404057.
  EXPECT_NEAR(normal_quantile_hastings_fma(0.0), -6.361340902404057, 4.6e-4);
}

TEST(SpecialNormalQuantile, AcklamAndMoroWithinTheirApproximations) {
  for (const Point& p : kPpf) {
    const double tol = 5e-9 * std::fabs(p.want) + 2e-9;
    EXPECT_NEAR(normal_quantile_acklam_fma(p.x, 1e300), p.want, tol) << p.x;
    EXPECT_NEAR(normal_quantile_acklam(p.x), p.want, tol) << p.x;
    // The central numerator's first coefficient is 2.506628277459 (1.5e-8
    // above Moro's 2.50662823884).
    EXPECT_NEAR(normal_quantile_bsm(p.x), p.want, 3e-8 * std::fabs(p.want) + 2e-9) << p.x;
  }
  EXPECT_NEAR(normal_quantile_acklam(1e-10), -6.361340902404057, 5e-8);
  EXPECT_NEAR(normal_quantile_bsm(1e-10), -6.361340902404057, 5e-8);
}

TEST(SpecialNormalQuantile, AcklamAndMoroEdges) {
  EXPECT_EQ(normal_quantile_acklam_fma(0.0, 1e300), -1e300);
  EXPECT_EQ(normal_quantile_acklam_fma(1.0, 1e300), 1e300);
  EXPECT_EQ(normal_quantile_acklam_fma(-1.0, 1e10), -1e10);
  EXPECT_EQ(normal_quantile_acklam_fma(2.0, 1e10), 1e10);
  EXPECT_EQ(normal_quantile_acklam_fma(0.5, 1e10), 0.0);
  EXPECT_EQ(normal_quantile_acklam(0.0), -1e300);
  EXPECT_EQ(normal_quantile_acklam(1.0), 1e300);
  EXPECT_EQ(normal_quantile_acklam(0.5), 0.0);
  // Moro clamps instead of answering a marker.
  EXPECT_EQ(normal_quantile_bsm(0.0), normal_quantile_bsm(1e-10));
  EXPECT_EQ(normal_quantile_bsm(1.0), normal_quantile_bsm(0.9999999999));
}

TEST(SpecialGamma, LanczosWithinTheRuntimeError) {
  // mpmath gamma.
  constexpr Point kGamma[] = {{0.5, 1.772453850905516}, {5.0, 24.0},        {7.3, 1271.4236336639087},
                              {-0.5, -3.544907701811032}, {0.1, 9.51350769866873}};
  for (const Point& p : kGamma) {
    EXPECT_NEAR(gamma_lanczos_g7(p.x), p.want, 1e-7 * std::fabs(p.want)) << p.x;
    EXPECT_NEAR(gamma_lanczos_g7_split(p.x), p.want, 1e-7 * std::fabs(p.want)) << p.x;
  }
  // Only the split form answers 1e308 at a pole.
  EXPECT_EQ(gamma_lanczos_g7_split(-1.0), 1e308);
  EXPECT_EQ(gamma_lanczos_g7_split(0.0), 1e308);
  EXPECT_TRUE(std::isfinite(gamma_lanczos_g7(-1.0)));
  EXPECT_GT(std::fabs(gamma_lanczos_g7(-1.0)), 1e15);
}

TEST(SpecialLogGamma, LanczosWithinTheRuntimeError) {
  // mpmath loggamma; ln|Gamma(-2.5)| = -0.056243716497674054.
  constexpr Point kLogGamma[] = {{0.3, 1.0957979948180756},  {1.0, 0.0},
                                 {2.0, 0.0},                 {10.0, 12.801827480081469},
                                 {100.5, 361.4355404677776}, {1e5, 1051287.7089736569}};
  for (const Point& p : kLogGamma) {
    const double tol = 3e-9 * std::fmax(1.0, std::fabs(p.want));
    EXPECT_NEAR(log_gamma_lanczos_g7(p.x), p.want, tol) << p.x;
    EXPECT_NEAR(log_gamma_lanczos_g7_split(p.x), p.want, tol) << p.x;
    EXPECT_NEAR(log_gamma_lanczos_g7_unfused(p.x), p.want, tol) << p.x;
  }
  EXPECT_NEAR(log_gamma_lanczos_g7(-2.5), -0.056243716497674054, 1e-8);
  EXPECT_NEAR(log_gamma_lanczos_g7_split(-2.5), -0.056243716497674054, 1e-8);
}

TEST(SpecialLogGamma, PolesPartTheVariants) {
  // |sin(pi x)| < 1e-15 near small integers: 700 in both Lanczos forms.
  EXPECT_EQ(log_gamma_lanczos_g7(-2.0), 700.0);
  EXPECT_EQ(log_gamma_lanczos_g7_split(-2.0), 700.0);
  // At -1e6 the computed sin(pi x) is about 2.2e-10: only the split form
  // knows the integer.
  EXPECT_EQ(log_gamma_lanczos_g7_split(-1e6), 700.0);
  EXPECT_TRUE(std::isfinite(log_gamma_lanczos_g7(-1e6)));
  EXPECT_NE(log_gamma_lanczos_g7(-1e6), 700.0);
  // The unfused form answers 1e300 for every x <= 0.
  for (double x : {0.0, -0.0, -2.5, -1e6, -kInf}) EXPECT_EQ(log_gamma_lanczos_g7_unfused(x), 1e300) << x;
  EXPECT_TRUE(std::isnan(log_gamma_lanczos_g7_unfused(kNaN)));
}

struct BetaCase {
  double x, a, b, want;
};

// mpmath betainc(a, b, 0, x, regularized=True).
constexpr BetaCase kBeta[] = {{0.3, 2, 3, 0.3483},
                              {0.9, 0.5, 0.5, 0.7951672353008665},
                              {0.5, 10, 20, 0.9692858271300793},
                              {0.01, 1.5, 40, 0.15269206115199868},
                              {0.999, 5, 0.5, 0.9222819921009667}};

TEST(SpecialIncompleteBeta, EveryVariantAgainstMpmath) {
  for (const BetaCase& c : kBeta) {
    const double tol = 1e-7 * c.want;
    EXPECT_NEAR(incomplete_beta_lentz_grouped(c.x, c.a, c.b), c.want, tol) << c.x << " " << c.a << " " << c.b;
    EXPECT_NEAR(incomplete_beta_nr(c.x, c.a, c.b), c.want, tol) << c.x << " " << c.a << " " << c.b;
  }
}

TEST(SpecialIncompleteBeta, RefusedArgumentsPartTheVariants) {
  // -inf: NaN where x must be finite, 0 where only NaN and +inf are refused.
  EXPECT_TRUE(std::isnan(incomplete_beta(-kInf, 2, 3)));
  EXPECT_EQ(incomplete_beta_lentz_grouped(-kInf, 2, 3), 0.0);
  EXPECT_EQ(incomplete_beta_nr(-kInf, 2, 3), 0.0);
  // +inf: 1 only in the unchecked form.
  EXPECT_TRUE(std::isnan(incomplete_beta_lentz_grouped(kInf, 2, 3)));
  EXPECT_EQ(incomplete_beta_nr(kInf, 2, 3), 1.0);
  for (double (*f)(double, double, double) : {incomplete_beta, incomplete_beta_lentz_grouped}) {
    EXPECT_TRUE(std::isnan(f(0.5, 0.0, 3)));
    EXPECT_TRUE(std::isnan(f(kNaN, 2, 3)));
    EXPECT_EQ(f(0.0, 2, 3), 0.0);
    EXPECT_EQ(f(1.0, 2, 3), 1.0);
  }
  EXPECT_TRUE(std::isnan(incomplete_beta_nr(kNaN, 2, 3)));
}

TEST(SpecialIncompleteGamma, SeriesAndFractionAgainstMpmath) {
  struct Case {
    double a, x, want, tol;
  };
  // mpmath gammainc(a, 0, x, regularized=True).
  constexpr Case kP[] = {{2, 3, 0.8008517265285442, 1e-8},
                         {0.5, 0.1, 0.345279153981423, 1e-8},
                         {10, 5, 0.03182805730620481, 1e-9},
                         {50, 60, 0.9155933189063081, 2e-7}};
  for (const Case& c : kP) {
    EXPECT_NEAR(regularized_gamma_p(c.a, c.x), c.want, c.tol) << c.a << " " << c.x;
    EXPECT_NEAR(regularized_gamma_q(c.a, c.x), 1.0 - c.want, c.tol) << c.a << " " << c.x;
  }
  EXPECT_EQ(regularized_gamma_p(2, 250), 1.0);
  EXPECT_EQ(regularized_gamma_p(2, 0), 0.0);
  EXPECT_EQ(regularized_gamma_q(2, 0), 1.0);
  // mpmath gammainc(a, x, inf) e^x x^-a: no exp or ln inside the fraction.
  constexpr Case kQ[] = {{2, 3, 0.4444444444444444, 1e-14}, {0.5, 4, 0.2263385249905873, 1e-14},
                         {10, 20, 0.0858863316875, 1e-14}};
  for (const Case& c : kQ) EXPECT_NEAR(gamma_upper_fraction_lentz(c.a, c.x), c.want, c.tol) << c.a << " " << c.x;
}

TEST(SpecialStudentT, SeriesAndDistributionFunctionAgainstMpmath) {
  struct Case {
    double t, df, want, tol;
  };
  // mpmath 1 - betainc(df/2, 1/2, 0, df/(df + t^2))/2 (minus 1/2 for the series).
  constexpr Case kCentral[] = {{1e-5, 3, 3.6755259693969356e-06, 1e-14},
                               {2e-4, 1000, 7.976851093044978e-05, 1e-12},
                               {1e-3, 50000, 0.00039894021920365016, 1e-11}};
  for (const Case& c : kCentral) EXPECT_NEAR(t_central_series(c.t, c.df), c.want, c.tol) << c.t << " " << c.df;
  EXPECT_TRUE(std::isnan(t_central_series(-1e-9, 3)));
  EXPECT_TRUE(std::isnan(t_central_series(0.1, 0)));
  constexpr Case kCdf[] = {{2, 5, 0.9490302605850708, 1e-8},
                           {-1.5, 3, 0.11529193262241152, 1e-8},
                           {0.7, 30, 0.7553397782501642, 1e-8},
                           // Tiny against df and beyond 3: the normal approximation.
                           {4, 1e9, 0.9999683287558918, 1e-7},
                           {-3.5, 1e10, 0.00023262908004729153, 1e-7}};
  for (const Case& c : kCdf) EXPECT_NEAR(student_t_cdf_grouped(c.t, c.df), c.want, c.tol) << c.t << " " << c.df;
  for (double (*f)(double, double) : {student_t_cdf, student_t_cdf_grouped}) {
    EXPECT_TRUE(std::isnan(f(kNaN, 3)));
    EXPECT_TRUE(std::isnan(f(1, 0)));
    EXPECT_TRUE(std::isnan(f(kInf, 3)));
  }
}


TEST(SpecialPlain, ErfAndTheTwoSidedTail) {
  EXPECT_EQ(erf(0.0), 0.0);
  EXPECT_EQ(erf(-1.0), -erf(1.0));
  EXPECT_EQ(erfc(0.0), 1.0);
  EXPECT_EQ(erfc(-kInf), 2.0);
  EXPECT_EQ(normal_sf_two_sided(0.0), 1.0);
  EXPECT_EQ(normal_sf_two_sided(-2.0), normal_sf_two_sided(2.0));
  // mpmath erfc(20 / sqrt(2)), where 1 - Phi(20) is 0 in doubles.
  EXPECT_NEAR(normal_sf_two_sided(20.0), 5.5072482372124675e-89, 1e-13 * 5.5072482372124675e-89);
}

TEST(SpecialPlain, NormalCdfEdges) {
  EXPECT_EQ(normal_cdf(-kInf), 0.0);
  EXPECT_EQ(normal_cdf(kInf), 1.0);
  EXPECT_TRUE(std::isnan(normal_cdf(kNaN)));
  EXPECT_EQ(normal_cdf(0.0), 0.5);
  EXPECT_EQ(normal_cdf(-0.0), 0.5);
  // The earlier form answers 0 from about -8.37 down; the plain one keeps
  // the least subnormal at -38.47 and reaches 0 only below it.
  EXPECT_EQ(normal_cdf_erf(-8.4), 0.0);
  EXPECT_GT(normal_cdf(-38.47), 0.0);
  EXPECT_EQ(normal_cdf(-38.48), 0.0);
  EXPECT_EQ(normal_cdf_erf(-kInf), 0.0);
  EXPECT_EQ(normal_cdf_erf(kInf), 1.0);
  EXPECT_TRUE(std::isnan(normal_cdf_erf(kNaN)));
}

TEST(SpecialPlain, NormalQuantileEdgesAndFarTails) {
  for (double p : {0.0, -1.0, -kInf}) EXPECT_EQ(normal_quantile(p), -1e300) << p;
  for (double p : {1.0, 2.0, kInf}) EXPECT_EQ(normal_quantile(p), 1e300) << p;
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_TRUE(std::isnan(normal_quantile(kNaN)));
  // The least subnormal, a subnormal, and the largest double below 1.
  constexpr Point kFar[] = {
      {5e-324, -38.467405617144344}, {1e-310, -37.663060331949524}, {1.0 - 0x1p-53, 8.209536151601387}};
  for (const Point& p : kFar) EXPECT_NEAR(normal_quantile(p.x), p.want, 5e-16 * std::fabs(p.want)) << p.x;
}

TEST(SpecialPlain, GammaAndLogGammaAtPolesAndEnds) {
  EXPECT_TRUE(std::isnan(gamma(-1.0)));
  EXPECT_TRUE(std::isnan(gamma(-kInf)));
  EXPECT_EQ(gamma(0.0), kInf);
  EXPECT_EQ(gamma(-0.0), -kInf);
  EXPECT_EQ(gamma(172.0), kInf);
  // mpmath gamma: near the top of the range and near its bottom.
  EXPECT_NEAR(gamma(171.5), 9.4833675668248e+307, 5e-16 * 9.4833675668248e+307);
  EXPECT_NEAR(gamma(-170.5), -3.3127395215386074e-308, 5e-16 * 3.3127395215386074e-308);
  EXPECT_EQ(log_gamma(1.0), 0.0);
  EXPECT_EQ(log_gamma(2.0), 0.0);
  for (double x : {0.0, -2.0, -1e6, -kInf}) EXPECT_EQ(log_gamma(x), kInf) << x;
  EXPECT_NEAR(log_gamma(-2.5), -0.056243716497674054, 5e-16);
  EXPECT_NEAR(log_gamma(1e-300), 690.7755278982137, 5e-16 * 690.7755278982137);
}

TEST(SpecialPlain, IncompleteBetaFarTailsAndRefusals) {
  // b is refused as a is.
  for (double b : {0.0, -1.0, kInf, kNaN}) EXPECT_TRUE(std::isnan(incomplete_beta(0.5, 2, b))) << b;
  EXPECT_TRUE(std::isnan(incomplete_beta(kInf, 2, 3)));
  // mpmath betainc: far lower tails and a value near 1.
  constexpr BetaCase kFar[] = {
      {0.001, 50, 0.5, 7.962828044075768e-152}, {1e-100, 2, 3, 6e-200}, {0.999999, 0.5, 0.5, 0.9993633801215199}};
  for (const BetaCase& c : kFar)
    EXPECT_NEAR(incomplete_beta(c.x, c.a, c.b), c.want, 4e-15 * c.want) << c.x << " " << c.a << " " << c.b;
  // I_x(a, b) + I_(1 - x)(b, a) = 1, 1 - x exact.
  EXPECT_NEAR(incomplete_beta(0.75, 3.5, 2) + incomplete_beta(0.25, 2, 3.5), 1.0, 4e-16);
}

TEST(SpecialPlain, RegularizedGammaPSmallValuesAndRefusals) {
  for (double a : {0.0, -1.0, kInf, kNaN}) EXPECT_TRUE(std::isnan(regularized_gamma_p(a, 1.0))) << a;
  EXPECT_TRUE(std::isnan(regularized_gamma_p(1.0, kNaN)));
  for (double x : {0.0, -1.0, -kInf}) EXPECT_EQ(regularized_gamma_p(2, x), 0.0) << x;
  EXPECT_EQ(regularized_gamma_p(2, kInf), 1.0);
  // mpmath gammainc: 1 - e^-x and erf(sqrt(x)) where both are tiny.
  constexpr Point kTiny[] = {{1e-10, 9.999999999500001e-11}, {1e-20, 1.1283791670955126e-10}};
  EXPECT_NEAR(regularized_gamma_p(1.0, kTiny[0].x), kTiny[0].want, 1e-15 * kTiny[0].want);
  EXPECT_NEAR(regularized_gamma_p(0.5, kTiny[1].x), kTiny[1].want, 1e-15 * kTiny[1].want);
}

TEST(SpecialPlain, StudentTFarTailsAndCentre) {
  EXPECT_EQ(student_t_cdf(0.0, 3), 0.5);
  EXPECT_NEAR(student_t_cdf(-2.5, 7) + student_t_cdf(2.5, 7), 1.0, 2.3e-16);
  struct Case {
    double t, df, want;
  };
  // mpmath betainc(df/2, 1/2, 0, df/(df + t^2))/2 (and 1 minus that for t > 0).
  constexpr Case kFar[] = {{-1e10, 1, 3.1830988618379065e-11},
                           {-30, 4, 3.6764280488306612e-06},
                           {-8, 1e6, 6.22753171660126e-16},
                           {1e-8, 3, 0.500000003675526}};
  for (const Case& c : kFar) EXPECT_NEAR(student_t_cdf(c.t, c.df), c.want, 6e-15 * c.want) << c.t << " " << c.df;
  // df / t^2 subnormal (about 1.8e-322): the point's logarithm carries it.
  EXPECT_NEAR(student_t_cdf(-6.885532265426162e160, 0.8543277314804888), 1.2178957447029991e-138,
              1e-13 * 1.2178957447029991e-138);
}

}  // namespace
}  // namespace vorn::numeric
