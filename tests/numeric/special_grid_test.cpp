// The plain special functions against mpmath on a grid: each stays within
// the error its comment in numeric/special.h states. The reference values
// (special_grid_reference.inc) are written by special_grid.py.
#include "numeric/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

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
  double at = 0.0;
  void see(double e, double x) {
    if (!(e <= error)) {
      error = e;
      at = x;
    }
  }
};

double absolute(double got, double want) { return std::fabs(got - want); }
double relative(double got, double want) { return want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want); }
// Absolute up to 1 in magnitude, relative above.
double scaled(double got, double want) { return std::fabs(got - want) / std::fmax(1.0, std::fabs(want)); }

void report(const char* name, const Worst& w, double bound) {
  std::printf("%s: largest error %.3g at %.17g (bound %.3g)\n", name, w.error, w.at, bound);
  EXPECT_LE(w.error, bound) << name << " at " << w.at;
}

TEST(SpecialGrid, Erf) {
  Worst w;
  for (const Point1& p : kErfGrid) w.see(absolute(erf(p.x), p.want), p.x);
  report("erf", w, 1.5e-7);
}

TEST(SpecialGrid, NormalCdf) {
  Worst w;
  for (const Point1& p : kNormalCdfGrid) w.see(absolute(normal_cdf(p.x), p.want), p.x);
  report("normal_cdf", w, 1.2e-16);
}

TEST(SpecialGrid, NormalSfTwoSided) {
  Worst w;
  for (const Point1& p : kNormalSfTwoSidedGrid) w.see(absolute(normal_sf_two_sided(p.x), p.want), p.x);
  report("normal_sf_two_sided", w, 1.5e-7);
}

TEST(SpecialGrid, NormalQuantile) {
  Worst w;
  for (const Point1& p : kNormalQuantileGrid) w.see(relative(normal_quantile(p.x), p.want), p.x);
  report("normal_quantile", w, 1.2e-9);
}

TEST(SpecialGrid, Gamma) {
  Worst w;
  for (const Point1& p : kGammaGrid) w.see(relative(gamma(p.x), p.want), p.x);
  report("gamma", w, 5e-8);
}

TEST(SpecialGrid, LogGamma) {
  Worst w;
  for (const Point1& p : kLogGammaGrid) w.see(scaled(log_gamma(p.x), p.want), p.x);
  report("log_gamma", w, 3e-9);
}

TEST(SpecialGrid, IncompleteBeta) {
  Worst w;
  for (const Point3& p : kIncompleteBetaGrid) w.see(absolute(incomplete_beta(p.x, p.a, p.b), p.want), p.x);
  report("incomplete_beta", w, 2e-8);
}

TEST(SpecialGrid, RegularizedGammaP) {
  Worst w;
  for (const Point2& p : kRegularizedGammaPGrid) w.see(absolute(regularized_gamma_p(p.x, p.y), p.want), p.y);
  report("regularized_gamma_p", w, 2.5e-8);
}

TEST(SpecialGrid, StudentTCdf) {
  Worst w;
  for (const Point2& p : kStudentTCdfGrid) w.see(absolute(student_t_cdf(p.x, p.y), p.want), p.x);
  report("student_t_cdf", w, 7e-9);
}

}  // namespace
}  // namespace vorn::numeric
