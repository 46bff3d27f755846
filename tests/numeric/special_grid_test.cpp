// The special functions against mpmath on a grid: each plain function stays
// within the error its comment in numeric/special.h states, and each earlier
// form now in numeric/special_pinned.h within the error stated there. The
// reference values (special_grid_reference.inc) are written by
// special_grid.py.
#include "numeric/special.h"
#include "numeric/special_pinned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace vorn::numeric {
namespace {

struct Point1 {
  double x, want;
};
struct Point2 {
  double x, y, want;
};
struct Point3 {
  double x, a, b, want;
};

#include "special_grid_reference.inc"

// The largest error over a grid, and where it is.
struct Worst {
  double error = 0.0;
  double at[3] = {0.0, 0.0, 0.0};
  void see(double e, double x, double y = 0.0, double z = 0.0) {
    if (!(e <= error)) {
      error = e;
      at[0] = x;
      at[1] = y;
      at[2] = z;
    }
  }
};

using Metric = double (*)(double got, double want);

double absolute(double got, double want) { return std::fabs(got - want); }
// Against the true value, or the smallest normal double where that is smaller.
double relative(double got, double want) {
  return std::fabs(got - want) / std::fmax(std::fabs(want), std::numeric_limits<double>::min());
}
// Absolute up to 1 in magnitude, relative above.
double scaled(double got, double want) { return std::fabs(got - want) / std::fmax(1.0, std::fabs(want)); }

void report(const char* name, const Worst& w, double bound) {
  std::printf("%s: largest error %.3g at (%.17g, %.17g, %.17g) (bound %.3g)\n", name, w.error, w.at[0], w.at[1],
              w.at[2], bound);
  EXPECT_LE(w.error, bound) << name << " at " << w.at[0] << ", " << w.at[1] << ", " << w.at[2];
}

template <std::size_t N, class F>
void check(const char* name, const Point1 (&grid)[N], F f, Metric metric, double bound) {
  Worst w;
  for (const Point1& p : grid) w.see(metric(f(p.x), p.want), p.x);
  report(name, w, bound);
}

template <std::size_t N, class F>
void check(const char* name, const Point2 (&grid)[N], F f, Metric metric, double bound) {
  Worst w;
  for (const Point2& p : grid) w.see(metric(f(p.x, p.y), p.want), p.x, p.y);
  report(name, w, bound);
}

template <std::size_t N, class F>
void check(const char* name, const Point3 (&grid)[N], F f, Metric metric, double bound) {
  Worst w;
  for (const Point3& p : grid) w.see(metric(f(p.x, p.a, p.b), p.want), p.x, p.a, p.b);
  report(name, w, bound);
}

// The relative error in units of (1 + x^2) 2^-52: rounding x / sqrt 2 costs
// normal_cdf about x^2 / 2 units in the last place, on top of erfc's own.
template <std::size_t N, class F>
void check_per_x2(const char* name, const Point1 (&grid)[N], F f, double bound) {
  Worst w;
  for (const Point1& p : grid) w.see(relative(f(p.x), p.want) / (0x1p-52 * (1.0 + p.x * p.x)), p.x);
  report(name, w, bound);
}

TEST(SpecialGrid, Erf) {
  check("erf", kErfGrid, erf, relative, 2.5e-16);
  check("erf_as_fma", kErfGrid, erf_as_fma, absolute, 1.5e-7);
}

TEST(SpecialGrid, Erfc) { check("erfc", kErfcGrid, erfc, relative, 3.5e-16); }

// The lower tail grid reaches the subnormals and the zeros below them, where
// (erf(x / sqrt 2) + 1) / 2 has long since cancelled to 0. The random points
// hold the stated error between grid points (the tail's stop at the
// subnormals).
TEST(SpecialGrid, NormalCdf) {
  const double per_x2 = 3e-16 / 0x1p-52;
  check_per_x2("normal_cdf, in (1 + x^2) 2^-52", kNormalCdfGrid, normal_cdf, per_x2);
  check_per_x2("normal_cdf, lower tail, in (1 + x^2) 2^-52", kNormalCdfTailGrid, normal_cdf, per_x2);
  check_per_x2("normal_cdf, random, in (1 + x^2) 2^-52", kNormalCdfRandom, normal_cdf, per_x2);
  check_per_x2("normal_cdf, random lower tail, in (1 + x^2) 2^-52", kNormalCdfTailRandom, normal_cdf, per_x2);
  check("normal_cdf, random", kNormalCdfRandom, normal_cdf, relative, 1.5e-14);
  check("normal_cdf, random lower tail", kNormalCdfTailRandom, normal_cdf, relative, 2.5e-13);
  check("normal_cdf_erf", kNormalCdfGrid, normal_cdf_erf, absolute, 1.2e-16);
  check("normal_cdf_erf, lower tail", kNormalCdfTailGrid, normal_cdf_erf, absolute, 1.2e-16);
}

TEST(SpecialGrid, NormalSfTwoSided) {
  check("normal_sf_two_sided", kNormalSfTwoSidedGrid, normal_sf_two_sided, relative, 1e-14);
}

TEST(SpecialGrid, NormalQuantile) {
  const auto acklam_fma = [](double p) { return normal_quantile_acklam_fma(p, 1e300); };
  check("normal_quantile", kNormalQuantileGrid, normal_quantile, relative, 5e-16);
  check("normal_quantile_acklam", kNormalQuantileGrid, normal_quantile_acklam, relative, 1.2e-9);
  check("normal_quantile_acklam_fma", kNormalQuantileGrid, acklam_fma, relative, 1.2e-9);
  check("normal_quantile, subnormal p", kNormalQuantileSubnormalGrid, normal_quantile, relative, 5e-16);
  check("normal_quantile_acklam, subnormal p", kNormalQuantileSubnormalGrid, normal_quantile_acklam, relative, 1.8e-9);
  check("normal_quantile_acklam_fma, subnormal p", kNormalQuantileSubnormalGrid, acklam_fma, relative, 1.8e-9);
}

TEST(SpecialGrid, Gamma) {
  check("gamma", kGammaGrid, gamma, relative, 5e-16);
  check("gamma_lanczos_g7", kGammaGrid, gamma_lanczos_g7, relative, 5e-8);
}

TEST(SpecialGrid, LogGamma) {
  check("log_gamma", kLogGammaGrid, log_gamma, scaled, 5e-16);
  check("log_gamma_lanczos_g7", kLogGammaGrid, log_gamma_lanczos_g7, scaled, 3e-9);
}

TEST(SpecialGrid, IncompleteBeta) {
  check("incomplete_beta", kIncompleteBetaGrid, incomplete_beta, relative, 4e-15);
  check("incomplete_beta_lentz_grouped", kIncompleteBetaGrid, incomplete_beta_lentz_grouped, absolute, 2e-8);
}

TEST(SpecialGrid, RegularizedGammaP) {
  check("regularized_gamma_p", kRegularizedGammaPGrid, regularized_gamma_p, relative, 1e-15);
}

TEST(SpecialGrid, StudentTCdf) {
  check("student_t_cdf", kStudentTCdfGrid, student_t_cdf, relative, 6e-15);
  check("student_t_cdf_grouped", kStudentTCdfGrid, student_t_cdf_grouped, absolute, 7e-9);
}

}  // namespace
}  // namespace vorn::numeric
