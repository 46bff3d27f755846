// Module scipy_optimize_ops: single-step formulas of line search and
// one-dimensional optimisation; the caller runs the loop. Tests answer 1.0
// or 0.0.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::scipy_optimize_ops {

namespace {
constexpr double kGolden = 0.6180339887498949;
}

// The scalar factor rho = 1 / (y . s) of a BFGS update from the curvature y . s; the first two
// arguments are read (and must be finite) but do not enter. A curvature <= 0 (the update would lose
// positive definiteness) answers 0.0, meaning skip the update.
// Returns: 1 / curvature, or 0.0.
//
// The first two values are read (and must be finite) but do not enter.
double bfgs_hessian_update_term([[maybe_unused]] double a1, [[maybe_unused]] double a2, double curvature) {
  return curvature > 0 ? 1 / curvature : 0.0;
}

// The Fletcher-Reeves conjugate-gradient coefficient beta = |g_new|^2 / |g_old|^2, the arguments
// being the two squared gradient norms. g_old <= 0 answers 0.0 (restart with steepest descent).
// Returns: beta, or 0.0.
double conjugate_gradient_beta_fr(double g_new, double g_old) { return g_old > 0 ? g_new / g_old : 0.0; }

// The Polak-Ribiere coefficient in one dimension, beta = g_new (g_new - g_old) / norm_old, norm_old
// being |g_old|^2; not clipped at 0 (no PR+). norm_old <= 0 answers 0.0.
// Returns: beta (may be negative), or 0.0.
double conjugate_gradient_beta_pr(double g_new, double g_old, double norm_old) {
  return norm_old > 0 ? (g_new * (g_new - g_old)) / norm_old : 0.0;
}

// The Armijo sufficient-decrease test of a line-search step: f_trial <= f_now + c1 * step * slope,
// slope the directional derivative at the start (negative for a descent direction).
// Returns: 1.0 when the condition holds, else 0.0.
double armijo_condition(double f_trial, double f_now, double decrease_const, double step, double slope) {
  return f_trial <= rt::fma(step, slope * decrease_const, f_now) ? 1.0 : 0.0;
}

// The strong Wolfe curvature test: |slope_trial| <= |c2 * slope_now|, the directional derivatives
// at the trial point and at the start.
// Returns: 1.0 when the condition holds, else 0.0.
double wolfe_curvature_condition(double slope_trial, double curvature_const, double slope_now) {
  return std::fabs(slope_trial) <= std::fabs(slope_now * curvature_const) ? 1.0 : 0.0;
}

// An interior point of golden-section search on [lo, hi]: hi - 0.618 (hi - lo) when selector > 0.5,
// else lo + 0.618 (hi - lo) (the two probe points).
// Returns: the probe point.
double golden_section_midpoint(double lo, double hi, double selector) {
  const double u = (hi - lo) * kGolden;
  return selector > 0.5 ? hi - u : lo + u;
}

// The Newton-Raphson step -f / f' for root finding (add it to x). A zero derivative gives no step
// and is refused.
// Returns: the step -value / derivative.
double newton_step(double value, double derivative) {
  if (derivative == 0) fail("derivative must not be zero");
  return (-value) / derivative;
}

// The next iterate of the secant method, x_now - f_now (x_now - x_prev) / (f_now - f_prev). Equal
// function values give no secant and are refused.
// Returns: the new x (an iterate, not a step).
double secant_step(double x_prev, double x_now, double f_prev, double f_now) {
  const double w = f_now - f_prev;
  if (w == 0) fail("f_now and f_prev must differ");
  return x_now - ((x_now - x_prev) * f_now) / w;
}

// The midpoint (a + b) / 2 of a bisection bracket.
// Returns: the midpoint.
double bisection_midpoint(double a, double b) { return (a + b) * 0.5; }

// The length of the Cauchy-like step in a trust region, min(radius, |g| / curvature). A curvature
// <= 0 answers the radius (step to the boundary).
// Returns: the step length.
double trust_region_step_norm(double grad_norm, double curvature, double radius) {
  if (curvature <= 0) return radius;
  return rt::min(radius, grad_norm / curvature);
}

const Module& module() {
  static const Module m{"scipy_optimize_ops", {
      fn("bfgs_hessian_update_term", &bfgs_hessian_update_term),
      fn("conjugate_gradient_beta_fr", &conjugate_gradient_beta_fr),
      fn("conjugate_gradient_beta_pr", &conjugate_gradient_beta_pr),
      fn("armijo_condition", &armijo_condition),
      fn("wolfe_curvature_condition", &wolfe_curvature_condition),
      fn("golden_section_midpoint", &golden_section_midpoint),
      fn("newton_step", &newton_step),
      fn("secant_step", &secant_step),
      fn("bisection_midpoint", &bisection_midpoint),
      fn("trust_region_step_norm", &trust_region_step_norm),
  }};
  return m;
}

}  // namespace vorn::lib::scipy_optimize_ops
