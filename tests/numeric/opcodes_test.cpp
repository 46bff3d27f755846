// The shared operator codes: names, arities and the two scalar kernels.
#include "numeric/opcodes.h"
#include "numeric/special_pinned.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorn::numeric {
namespace {

// Tables of operator codes, operands and expected results drive the name and arity queries and
// then both scalar kernels, apply_lenient and apply_exact. Table rows for the kernels are judged
// by same, so the sign of a zero counts as part of the result; logarithms and the exponential get
// a tolerance instead. The last test spot-checks a few special functions directly. The tests share
// only kNaN and same and can run in any order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal bit for bit (so -0.0 differs from 0.0), or both NaN.
::testing::AssertionResult same(double got, double want) {
  // NaN is tested first because two NaNs may differ in sign or payload bits. If just one side is
  // NaN, the bit comparison fails as it should.
  if ((std::isnan(got) && std::isnan(want)) || std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << (std::signbit(got) ? " (sign set)" : "") << ", want "
                                       << want << (std::signbit(want) ? " (sign set)" : "");
}

// The expected name shows which group a code is in: IR operators have their own word, codes with
// only a formula arity read frozen_op_N, and codes in neither group read unknown_op_N, negative
// numbers included.
TEST(Opcodes, NamesAndArities) {
  struct Case {
    int64_t op;
    const char* name;
    bool ir;
    // 0 means either a leaf, such as literal, or a code outside the IR, such as op_pow, so the
    // arity says little without is_ir_op.
    int ir_children;
    // Here -1 marks a code that is no formula operator, which keeps it apart from the true zero of
    // literal and var_ref.
    int64_t formula_operands;
  } cases[] = {
      {op_literal, "literal", true, 0, 0},      {op_var_ref, "var_ref", true, 0, 0},
      {op_div, "div", true, 2, 2},              {op_neg, "neg", true, 1, 1},
      {op_pow, "frozen_op_7", false, 0, 2},     {op_sqrt, "frozen_op_12", false, 0, 1},
      {op_clip, "frozen_op_19", false, 0, 3},   {op_if, "frozen_op_20", false, 0, 3},
      {op_mod, "frozen_op_21", false, 0, 2},    {op_comb, "frozen_op_33", false, 0, 2},
      {op_hypot, "frozen_op_36", false, 0, 2},  {op_expm1, "frozen_op_38", false, 0, 1},
      {39, "unknown_op_39", false, 0, -1},      {-1, "unknown_op_-1", false, 0, -1},
      {op_lt, "lt", true, 2, -1},               {op_coalesce, "coalesce", true, 2, -1},
      {op_not, "not", true, 1, -1},             {op_col_ref, "col_ref", true, 0, -1},
      {op_cast_bool, "cast_bool", true, 1, -1}, {op_case_when, "case_when", true, 3, -1},
      {151, "unknown_op_151", false, 0, -1},
  };
  for (const Case& c : cases) {
    // Comparing by content relies on opcode_name returning a string class: EXPECT_EQ compares two
    // plain char pointers by address.
    EXPECT_EQ(opcode_name(c.op), c.name) << c.op;
    EXPECT_EQ(is_ir_op(c.op), c.ir) << c.op;
    EXPECT_EQ(ir_arity(c.op), c.ir_children) << c.op;
    EXPECT_EQ(formula_arity(c.op), c.formula_operands) << c.op;
  }
}

// Out-of-domain operands mostly give finite values, as in 1/0 = 0, but NaN handling depends on the
// operator and on operand order: min(NaN, 1) is 1 while min(1, NaN) is NaN. The remainder
// truncates its quotient: -7.5 / 2 gives -3, leaving -1.5.
TEST(Opcodes, LenientKernel) {
  // Expected for asin(2.0), the value at the upper end of the domain, and for asin(NaN) too.
  constexpr double kHalfPi = 1.5707963267948966;
  struct Case {
    int64_t op;
    double a, b, c, want;
  } cases[] = {
      {op_add, 1.5, 2.25, 0, 3.75},
      {op_sub, 0.0, 0.0, 0, 0.0},
      {op_neg, 0.0, 0, 0, -0.0},
      {op_div, 1.0, 4.0, 0, 0.25},
      {op_div, 1.0, 0.0, 0, 0.0},
      {op_div, 1.0, -0.0, 0, 0.0},
      {op_div, 1.0, kNaN, 0, kNaN},
      {op_pow, 2.0, 10.0, 0, 1024.0},
      {op_pow, -2.0, 2.0, 0, 4.0},   // a negative base's whole powers have their value
      {op_pow, -2.0, 3.0, 0, -8.0},
      {op_pow, -2.0, -1.0, 0, -0.5},
      {op_pow, -8.0, 1.0 / 3.0, 0, 0.0},  // no real value: 0
      {op_pow, -2.0, kNaN, 0, 0.0},
      {op_pow, kNaN, 0.0, 0, 0.0},
      {op_sqrt, -4.0, 0, 0, 0.0},
      {op_sqrt, -0.0, 0, 0, 0.0},
      {op_floor, -2.5, 0, 0, -3.0},
      {op_floor, -0.0, 0, 0, 0.0},
      {op_ceil, -0.5, 0, 0, 0.0},
      {op_ceil, 2.1, 0, 0, 3.0},
      {op_round, -2.5, 0, 0, -3.0},
      {op_round, -0.2, 0, 0, 0.0},
      {op_min, kNaN, 1.0, 0, 1.0},
      {op_min, 1.0, kNaN, 0, kNaN},
      {op_max, -0.0, 0.0, 0, 0.0},
      {op_clip, 5.0, 0.0, 3.0, 3.0},
      {op_clip, -1.0, 0.0, 3.0, 0.0},
      {op_clip, kNaN, 0.0, 3.0, kNaN},
      {op_mod, -7.5, 2.0, 0, -1.5},
      {op_mod, 0.7, 0.1, 0, 0.09999999999999992},  // one rounding: fma(-6, 0.1, 0.7)
      {op_mod, 3.0, 0.0, 0, 0.0},
      {op_asin, 2.0, 0, 0, kHalfPi},
      {op_asin, kNaN, 0, 0, kHalfPi},
      {op_factorial, 5.9, 0, 0, 120.0},
      {op_factorial, 171.0, 0, 0, 1e308},
      {op_factorial, -1.0, 0, 0, 0.0},
      {op_comb, 5.0, 2.0, 0, 10.0},
      {op_comb, 2.0, 5.0, 0, 0.0},
      {op_fibonacci, 10.0, 0, 0, 55.0},
      {op_fibonacci, -3.0, 0, 0, 0.0},
      {op_sign, -0.0, 0, 0, 0.0},
      {op_sign, -2.0, 0, 0, -1.0},
      {op_hypot, 3.0, 4.0, 0, 5.0},
      {op_lt, kNaN, 1.0, 0, 0.0},
      {op_ge, 1.0, 1.0, 0, 1.0},
      {op_eq, -0.0, 0.0, 0, 1.0},
      {op_ne, kNaN, kNaN, 0, 1.0},
      {op_not, kNaN, 0, 0, 0.0},
      {op_not, -0.0, 0, 0, 1.0},
      {op_cast_bool, kNaN, 0, 0, 1.0},
      {op_cast_bool, -0.0, 0, 0, 0.0},
      {op_cast_float, -0.0, 0, 0, -0.0},
      // Not operators of the kernel.
      {op_literal, 1.0, 2.0, 3.0, 0.0},
      {op_if, 1.0, 2.0, 3.0, 0.0},
      {op_and, 1.0, 1.0, 0, 0.0},
      {999, 1.0, 1.0, 1.0, 0.0},
  };
  // EXPECT_EQ would reject every NaN row and accept a zero of the wrong sign.
  for (const Case& c : cases)
    EXPECT_TRUE(same(apply_lenient(c.op, c.a, c.b, c.c), c.want)) << opcode_name(c.op) << "(" << c.a << ", " << c.b
                                                                   << ", " << c.c << ")";
  // Clamped operands: the value at the clamp end.
  EXPECT_NEAR(apply_lenient(op_log, 1e-310, 0, 0), -690.7755278982137, 1e-6);
  // A negative operand meets the same floor as a tiny positive one: the expected value is
  // ln(1e-300).
  EXPECT_NEAR(apply_lenient(op_log, -5.0, 0, 0), -690.7755278982137, 1e-6);
  // The expected value is e^709. Dividing by it makes the tolerance relative, since an absolute
  // 1e-9 is far below the spacing of doubles at this size.
  EXPECT_NEAR(apply_lenient(op_exp, 1000.0, 0, 0) / 8.218407461554972e307, 1.0, 1e-9);
}

// The exact kernel where it differs from the lenient one; elsewhere the two
// agree inside the domains the model checks.
TEST(Opcodes, ExactKernel) {
  struct Case {
    int64_t op;
    double a, b, want;
  } cases[] = {
      {op_sqrt, -0.0, 0, -0.0},
      {op_floor, -0.0, 0, -0.0},
      {op_floor, -2.5, 0, -3.0},
      {op_ceil, -0.5, 0, -0.0},
      {op_round, -0.2, 0, -0.0},
      {op_round, 2.5, 0, 3.0},
      {op_round, -2.5, 0, -3.0},
      {op_mod, -7.5, 2.0, -1.5},
      {op_mod, 0.7, 0.1, 0.09999999999999987},  // 6 * 0.1 rounded, then subtracted
      {op_div, 1.0, 4.0, 0.25},
      {op_pow, 2.0, 10.0, 1024.0},
      {op_min, 2.0, 1.0, 1.0},
      {op_hypot, 3.0, 4.0, 5.0},
  };
  // The third operand is a filler, as no row here uses a three-operand operator.
  for (const Case& c : cases)
    EXPECT_TRUE(same(apply_exact(c.op, c.a, c.b, 0.0), c.want)) << opcode_name(c.op) << "(" << c.a << ", " << c.b
                                                                << ")";
  // The same operand gives about -690.78 in the lenient kernel; here the subnormal reaches the
  // logarithm unclamped.
  EXPECT_NEAR(apply_exact(op_log, 1e-310, 0, 0), -713.8013788281542, 1e-6);
  EXPECT_NEAR(apply_exact(op_log10, 1e-310, 0, 0), -310.0, 1e-6);
  // 2^-1030 lies below the smallest normal double, 2^-1022, so flushing subnormals to zero would
  // break this.
  EXPECT_NEAR(apply_exact(op_log2, 0x1p-1030, 0, 0), -1030.0, 1e-6);
}

TEST(Opcodes, SpecialFunctions) {
  // Accepts 0 to 2e-9, because the fit does not pass exactly through 0.
  EXPECT_NEAR(numeric::erf_as_fma(0.0), 1e-9, 1e-9);
  // Below -1 the logarithm has no real value, and the answer is NaN rather than a clamped number.
  EXPECT_TRUE(std::isnan(log1p_series(-2.0)));
  EXPECT_EQ(expm1_series(0.0), 0.0);
  EXPECT_EQ(factorial_capped(3.0), 6.0);
  // Gamma(5) is 4! = 24; the Lanczos form is approximate, hence the tolerance.
  EXPECT_NEAR(numeric::gamma_lanczos_g7(5.0), 24.0, 1e-6);
}

}  // namespace
}  // namespace vorn::numeric
