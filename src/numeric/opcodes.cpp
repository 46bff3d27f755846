/*
 * Evaluates single numeric operators on doubles and answers questions about operator codes,
 * keeping no state between calls. The header's inline apply_lenient handles the cheap operators
 * and passes other codes to detail::apply_lenient_function here, where an unhandled code ends as
 * 0.0. apply_exact replaces a few operators with unclamped or library versions and sends the rest
 * down that same lenient path, so a change to a lenient case can also change exact results.
 */
#include "numeric/opcodes.h"

#include <cmath>

#include "core/rtmath.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::numeric {

namespace {

// The trip through int64_t also drops the sign of a zero result: -0.5 gives +0.0.
double trunc64(double x) { return static_cast<double>(rt::to_int64_trunc(x)); }

}  // namespace

std::string opcode_name(int64_t op) {
  switch (op) {
    case op_literal: return "literal";
    case op_var_ref: return "var_ref";
    case op_add: return "add";
    case op_sub: return "sub";
    case op_mul: return "mul";
    case op_div: return "div";
    case op_neg: return "neg";
    case op_lt: return "lt";
    case op_le: return "le";
    case op_gt: return "gt";
    case op_ge: return "ge";
    case op_eq: return "eq";
    case op_ne: return "ne";
    case op_and: return "and";
    case op_or: return "or";
    case op_not: return "not";
    case op_is_null: return "is_null";
    case op_is_not_null: return "is_not_null";
    case op_coalesce: return "coalesce";
    case op_col_ref: return "col_ref";
    case op_cast_float: return "cast_float";
    case op_cast_bool: return "cast_bool";
    case op_case_when: return "case_when";
    default: break;
  }
  // The unsigned cast turns a negative code into a huge value, so -1 becomes "unknown_op_-1" and
  // not a frozen name.
  if (static_cast<uint64_t>(op) <= static_cast<uint64_t>(op_expm1)) return "frozen_op_" + std::to_string(op);
  return "unknown_op_" + std::to_string(op);
}

// Lists the same codes as opcode_name's switch; a new IR operator needs a case in both, and in
// ir_arity if it has children.
bool is_ir_op(int64_t op) {
  switch (op) {
    case op_literal: case op_var_ref: case op_add: case op_sub: case op_mul: case op_div: case op_neg:
    case op_lt: case op_le: case op_gt: case op_ge: case op_eq: case op_ne: case op_and: case op_or: case op_not:
    case op_is_null: case op_is_not_null: case op_coalesce: case op_col_ref: case op_cast_float:
    case op_cast_bool: case op_case_when:
      return true;
    default: return false;
  }
}

// Leaves and codes the IR does not name both give 0, so only is_ir_op tells them apart.
int ir_arity(int64_t op) {
  switch (op) {
    case op_add: case op_sub: case op_mul: case op_div: case op_lt: case op_le: case op_gt: case op_ge: case op_eq:
    case op_ne: case op_and: case op_or: case op_coalesce:
      return 2;
    case op_neg: case op_not: case op_is_null: case op_is_not_null: case op_cast_float: case op_cast_bool: return 1;
    case op_case_when: return 3;
    default: return 0;
  }
}

namespace detail {

double apply_lenient_function(int64_t op, double a, double b, double c) {
  switch (op) {
    case op_pow:
      // A negative base has a real power only for a whole exponent.
      return (std::isnan(a) || (a < 0.0 && b != std::trunc(b))) ? 0.0 : rt::pow(a, b);
    case op_log: return rt::ln(rt::max(a, 1e-300));
    case op_log10: return rt::ln(rt::max(a, 1e-300)) / 2.302585092994046;
    case op_log2: return rt::ln(rt::max(a, 1e-300)) / 0.6931471805599453;
    // exp(709) is about 8.2e307, still finite; a slightly larger operand would overflow to
    // infinity.
    case op_exp: return rt::exp(rt::min(a, 709.0));
    case op_floor: {
      double t = trunc64(a);
      // Truncation moves negative fractions up, so they need one step down: -2.5 truncates to -2
      // and gives -3.
      return a < t ? t - 1.0 : t;
    }
    case op_ceil: {
      double t = trunc64(a);
      return a > t ? t + 1.0 : t;
    }
    case op_round: return 0.0 <= a ? trunc64(a + 0.5) : trunc64(a - 0.5);
    case op_clip:
      // The lower bound is tested first, so it wins for a below both ends when b > c. A NaN
      // operand fails both tests and comes back unchanged.
      if (b > a) return b;
      if (c < a) return c;
      return a;
    case op_mod:
      if (b == 0.0) return 0.0;
      // The result takes the dividend's sign: -7 mod 3 has quotient -2 and gives 2 * 3 - 7 = -1.
      return rt::fma(-trunc64(a / b), b, a);
    case op_sin: return std::sin(a);
    case op_cos: return std::cos(a);
    case op_tan: return std::tan(a);
    case op_asin: return std::asin(rt::max(rt::min(a, 1.0), -1.0));
    case op_acos: return std::acos(rt::max(rt::min(a, 1.0), -1.0));
    case op_atan: return std::atan(a);
    case op_gamma: return numeric::gamma_lanczos_g7(rt::max(a, 1e-10));
    case op_erf: return numeric::erf_as_fma(a);
    case op_norm_cdf: return numeric::normal_cdf_erf_as_fma(a);
    case op_norm_pdf: return rt::exp(a * (a * -0.5)) / 2.5066282746310002;
    case op_factorial: return factorial_capped(a);
    case op_comb: {
      double fb = factorial_capped(b), fab = factorial_capped(a - b);
      // comb(5, 2) is 120 / (2 * 6) = 10. Choosing more than there are, as in comb(2, 5), makes a
      // - b negative, so its factorial is 0 and the answer 0.0.
      if (fb > 0.0 && fab > 0.0) return factorial_capped(a) / (fb * fab);
      return 0.0;
    }
    case op_fibonacci: {
      int64_t m = rt::to_int64_trunc(rt::max(a, 0.0));
      if (m <= 0) return 0.0;
      if (m == 1) return 1.0;
      double md = static_cast<double>(m);
      double phi = rt::pow(1.618033988749895, md), psi = rt::pow(-0.6180339887498948, md);
      // Binet's formula; adding 0.5 before truncating rounds to the nearest whole number, so m =
      // 10 gives 55.
      return trunc64((phi - psi) / 2.23606797749979 + 0.5);
    }
    case op_sign: return a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
    case op_hypot: return std::sqrt(rt::fma(a, a, b * b));
    case op_log1p: return log1p_series(a);
    case op_expm1: return expm1_series(a);
    default: return 0.0;
  }
}

}  // namespace detail

double apply_exact(int64_t op, double a, double b, double c) {
  switch (op) {
    case op_log: return rt::ln(a);
    case op_log10: return rt::ln(a) / 2.302585092994046;
    case op_log2: return rt::ln(a) / 0.6931471805599453;
    case op_sqrt: return std::sqrt(a);
    case op_floor: return std::floor(a);
    case op_ceil: return std::ceil(a);
    case op_round: return rt::round_half_away(a);
    case op_mod: return a - b * static_cast<double>(static_cast<int64_t>(a / b));
    default: return apply_lenient(op, a, b, c);
  }
}

double log1p_series(double x) {
  // For tiny x, 1.0 + x loses x's digits: at 1e-17 it rounds to 1 and the logarithm would be 0,
  // while the series keeps 1e-17.
  if (std::fabs(x) < 1e-10) return x - x * x * 0.5 + x * x * x / 3.0;
  return rt::ln(1.0 + x);
}

double expm1_series(double x) {
  if (std::fabs(x) < 1e-10) return x + x * x * 0.5 + x * x * x / 6.0;
  return rt::exp(x) - 1.0;
}

double factorial_capped(double v) {
  int64_t m = rt::to_int64_trunc(v);
  // 170! is the largest factorial a double can hold; the cap keeps larger arguments finite.
  if (m > 170) return 1e308;
  if (m < 0) return 0.0;
  if (m <= 1) return 1.0;
  double r = 1.0;
  for (int64_t k = 2; k <= m; ++k) r *= static_cast<double>(k);
  return r;
}

}  // namespace vorn::numeric
