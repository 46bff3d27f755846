// Operator codes shared by the query expression IR, the model-formula
// language and the optimisation model's expressions; their names; and the
// kernels that apply one operator to Float64 operands.
//
// Codes 0..38 are the formula language's (the model evaluates the same set);
// the query IR evaluates 0 and 2..6 of them, accepts 7..38 in validation only
// and adds its own codes from 100 on.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "core/rtmath.h"

namespace vorn::numeric {

enum Opcode : int64_t {
  op_literal = 0, op_var_ref = 1, op_add = 2, op_sub = 3, op_mul = 4, op_div = 5, op_neg = 6,
  // Functions of the formula language and the model.
  op_pow = 7, op_log = 8, op_log10 = 9, op_log2 = 10, op_exp = 11, op_sqrt = 12, op_abs = 13,
  op_floor = 14, op_ceil = 15, op_round = 16, op_min = 17, op_max = 18, op_clip = 19, op_if = 20,
  op_mod = 21, op_sin = 22, op_cos = 23, op_tan = 24, op_asin = 25, op_acos = 26, op_atan = 27,
  op_gamma = 28, op_erf = 29, op_norm_cdf = 30, op_norm_pdf = 31, op_factorial = 32, op_comb = 33,
  op_fibonacci = 34, op_sign = 35, op_hypot = 36, op_log1p = 37, op_expm1 = 38,
  // The query IR's own.
  op_lt = 100, op_le = 101, op_gt = 102, op_ge = 103, op_eq = 104, op_ne = 105,
  op_and = 110, op_or = 111, op_not = 112,
  op_is_null = 120, op_is_not_null = 121, op_coalesce = 122,
  op_col_ref = 130, op_cast_float = 140, op_cast_bool = 141, op_case_when = 150,
};

// The functions 7..38, which the query IR knows by number only.
constexpr bool is_formula_function(int64_t op) { return op >= op_pow && op <= op_expm1; }

// The IR's name of a code: its own operators by name, the formula functions
// as "frozen_op_<code>", anything else as "unknown_op_<code>".
std::string opcode_name(int64_t op);

// The codes the query IR names (0..6 and its own from 100 on).
bool is_ir_op(int64_t op);
// Children of an IR-named operator: 0 to 3; 0 for every other code.
int ir_arity(int64_t op);
// Operands of a formula operator (0 for literal and var_ref, 3 for clip and
// if); -1 for a code outside 0..38.
constexpr int64_t formula_arity(int64_t op);

// The two scalar kernels: one operator applied to operand values a, b, c (an
// operand the operator does not take is ignored). Leaves (literal, var_ref,
// col_ref), the lazy if and the IR's null-aware operators (and, or, is_null,
// is_not_null, coalesce, case_when) are their evaluators' own business and
// answer 0.0 here, as do unknown codes.
//
// Lenient: the formula language's operators, total on every input. Division
// and mod by zero give 0.0; pow of a NaN base, or of a negative base to an
// exponent that is not whole (NaN included), gives 0.0; log, log10 and
// log2 clamp their operand to at least 1e-300, sqrt to at least 0.0, exp to
// at most 709.0, asin and acos to [-1, 1], gamma to at least 1e-10; floor,
// ceil and round (half away from zero) go through 64-bit truncation; mod
// is a - trunc(a / b) * b with one fused multiply-add; c is clip's upper
// end. The query IR's arithmetic, comparisons (1.0 or 0.0), not, cast_bool
// (any value but 0.0 is true) and cast_float are here too.
inline double apply_lenient(int64_t op, double a, double b, double c);

// Exact: the optimisation model's operators, for callers that refuse the
// operands outside each operator's domain first (no zero divisor, a
// non-negative base, positive log operands, and so on; see the model). Log,
// log10, log2 and sqrt take their operand unclamped; floor and ceil are
// std::floor and std::ceil, round is rounding half away from zero with
// |a| >= 2^52 passed through; mod is a - b * trunc(a / b), unfused. Every
// other operator is the lenient one, which inside those domains computes the
// same bits.
double apply_exact(int64_t op, double a, double b, double c);

// Special functions of the formula language (erf and gamma are
// numeric::erf_as_fma and numeric::gamma_lanczos_g7).
double log1p_series(double x);
double expm1_series(double x);
// Truncates, 0 below 0, 1e308 above 170.
double factorial_capped(double v);

// ---- Inline definitions: the evaluators apply these per node and per row.

constexpr int64_t formula_arity(int64_t op) {
  switch (op) {
    case op_literal: case op_var_ref: return 0;
    case op_add: case op_sub: case op_mul: case op_div: case op_pow: case op_min: case op_max: case op_mod:
    case op_comb: case op_hypot:
      return 2;
    case op_clip: case op_if: return 3;
    default: return is_formula_function(op) || op == op_neg ? 1 : -1;
  }
}

namespace detail {
// The lenient kernel's other operators.
double apply_lenient_function(int64_t op, double a, double b, double c);
}  // namespace detail

inline double apply_lenient(int64_t op, double a, double b, double c) {
  switch (op) {
    case op_add: return a + b;
    case op_sub: return a - b;
    case op_mul: return a * b;
    case op_div: return b == 0.0 ? 0.0 : a / b;
    case op_neg: return -a;
    case op_sqrt: return std::sqrt(rt::max(a, 0.0));
    case op_abs: return std::fabs(a);
    case op_min: return rt::min(a, b);
    case op_max: return rt::max(a, b);
    case op_lt: return a < b ? 1.0 : 0.0;
    case op_le: return a <= b ? 1.0 : 0.0;
    case op_gt: return a > b ? 1.0 : 0.0;
    case op_ge: return a >= b ? 1.0 : 0.0;
    case op_eq: return a == b ? 1.0 : 0.0;
    case op_ne: return a != b ? 1.0 : 0.0;
    case op_not: return a != 0.0 ? 0.0 : 1.0;
    case op_cast_bool: return a != 0.0 ? 1.0 : 0.0;
    case op_cast_float: return a;
    default: return detail::apply_lenient_function(op, a, b, c);
  }
}

}  // namespace vorn::numeric
