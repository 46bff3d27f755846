#include "core/rtmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vorn;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

std::string show(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%a)", v, v);
  return buf;
}

// Bit-identical, except that any NaN matches any NaN.
::testing::AssertionResult Same(double expected, double actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (std::bit_cast<uint64_t>(expected) == std::bit_cast<uint64_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << show(expected) << ", got " << show(actual);
}

struct Unary {
  double x;
  double expected;
};

TEST(RtExpTest, ValuesAndRangeEnds) {
  const Unary cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {1.0, 2.718281828459813},  // not the correctly rounded 2.718281828459045
      {-1.0, 0.3678794411713385},
      {5.0, 148.41315910286994},
      // Overflow: +inf from 709.436139303104 on, long before the double range ends.
      {709.4361393031, 1.2711610065157639e+308},
      {std::nextafter(709.436139303104, 0.0), 1.2711610065206774e+308},
      {709.436139303104, kInf},
      {709.437, kInf},
      {800.0, kInf},
      {kInf, kInf},
      // Underflow: exactly 0 at or below -708.7429921225441; just above it the
      // result is subnormal, not flushed.
      {std::nextafter(-708.7429921225441, 0.0), 1.573364813537428e-308},
      {-708.7429921225441, 0.0},
      {-708.75, 0.0},
      {-800.0, 0.0},
      {-kInf, 0.0},
      {kNaN, kNaN},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.expected, rt::exp(c.x))) << "exp(" << show(c.x) << ")";
  }
}

TEST(RtExpTest, RelativeErrorGrowsWithTheExponentOfTwo) {
  // About |k|·2.8e-13 from the shortened ln 2, so near 3e-10 at the range
  // ends and only rounding while k = 0 (|x| up to about 0.35).
  for (int i = 0; i <= 20000; ++i) {
    double x = -708.0 + (709.43 + 708.0) * i / 20000.0;
    double rel = std::fabs(rt::exp(x) / std::exp(x) - 1.0);
    ASSERT_LE(rel, 3e-10) << "x = " << show(x);
  }
  for (int i = 0; i <= 2000; ++i) {
    double x = -0.34 + 0.68 * i / 2000.0;
    double rel = std::fabs(rt::exp(x) / std::exp(x) - 1.0);
    ASSERT_LE(rel, 5e-16) << "x = " << show(x);
  }
}

TEST(RtExpTest, BatchGivesTheScalarBits) {
  // Range ends, the zero and infinity thresholds, subnormal results, NaN,
  // and a sweep; odd lengths leave a scalar tail.
  std::vector<double> x = {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, 1.0, -1.0, 709.437, 709.436139303104,
                           709.4361393031, 709.5, -709.436139303, -709.5, -708.7429921225441, -708.74299212254,
                           -708.0, -745.0, 1e-300, kMinSubnormal, kMaxDouble, -kMaxDouble};
  for (int i = -30000; i <= 30000; i += 7) x.push_back(i * 0.023737);
  for (std::size_t n : {x.size(), x.size() - 1, std::size_t{3}, std::size_t{0}}) {
    std::vector<double> y(n, 1.5);
    rt::exp_n(x.data(), y.data(), static_cast<int64_t>(n));
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(rt::exp(x[i]))) << show(x[i]);
  }
  std::vector<double> same = x;
  rt::exp_n(same.data(), same.data(), static_cast<int64_t>(same.size()));
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(same[i]), std::bit_cast<uint64_t>(rt::exp(x[i]))) << show(x[i]);
}

TEST(RtLnTest, ValuesAndSpecialArguments) {
  const Unary cases[] = {
      {1.0, 0.0},  // +0
      {2.0, 0.6931471805599453},
      {0.5, -0.6931471805599453},
      {1024.0, 6.931471805599453},  // exact at powers of two
      {10.0, 2.3025850927331404},   // the true ln 10 is 2.302585092994046
      {2.718281828459045, 1.0000000002738736},
      {kMinNormal, -708.3964185322641},
      {kMaxDouble, 709.782712893384},
      {0.0, -kInf},
      {-0.0, -kInf},
      {-1.0, kNaN},
      {-kMinSubnormal, kNaN},
      {-kInf, kNaN},
      {kNaN, kNaN},
      {kInf, kInf},  // not the bit split's 709.782712893384
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.expected, rt::ln(c.x))) << "ln(" << show(c.x) << ")";
  }
}

TEST(RtLnTest, SubnormalArgumentsGiveTheirTrueLogarithm) {
  const double xs[] = {kMinSubnormal, 1e-310, 3.0e-320, std::nextafter(kMinNormal, 0.0),
                       0x1.8p-1050};
  for (double x : xs) {
    double v = rt::ln(x);
    EXPECT_NEAR(v, std::log(x), 1.2e-9) << "ln(" << show(x) << ")";
    EXPECT_LE(v, rt::ln(kMinNormal)) << "ln(" << show(x) << ")";
  }
  // A power of two stays exact below the normal range too.
  EXPECT_TRUE(Same(-744.4400719213812, rt::ln(kMinSubnormal)));
}

TEST(RtLnTest, AbsoluteErrorStaysWithinSinglePrecisionPolynomial) {
  // Normal arguments from 2^-1021 to 2^1023 and a dense band around 1.
  for (int e = -1021; e <= 1023; e += 7) {
    for (double m : {0.5, 0.6, 0.7071, 0.70711, 0.75, 0.9, 0.999999}) {
      double x = std::ldexp(m, e + 1);
      ASSERT_NEAR(rt::ln(x), std::log(x), 1.2e-9) << "x = " << show(x);
    }
  }
  for (int i = 0; i <= 20000; ++i) {
    double x = 0.5 + 1.5 * i / 20000.0;
    ASSERT_NEAR(rt::ln(x), std::log(x), 1.2e-9) << "x = " << show(x);
  }
}

struct PowCase {
  double x;
  double y;
  double expected;           // pow
  double expected_unbounded; // pow_squaring_unbounded
};

TEST(RtPowTest, BothVariants) {
  const double two31 = 0x1p31;
  const PowCase cases[] = {
      // Whole exponents below 2^31: square-and-multiply in both.
      {2.0, 10.0, 1024.0, 1024.0},
      {2.0, -2.0, 0.25, 0.25},
      {2.0, -1.0, 0.5, 0.5},
      {1.1, 10.0, 2.593742460100002, 2.593742460100002},
      {-2.0, 3.0, -8.0, -8.0},
      {0.0, 3.0, 0.0, 0.0},
      {0.0, -1.0, kInf, kInf},
      {-0.0, 3.0, -0.0, -0.0},
      {-0.0, -1.0, -kInf, -kInf},
      {kNaN, 0.0, 1.0, 1.0},
      {kInf, -0.0, 1.0, 1.0},
      // Other exponents through exp(y·ln x).
      {4.0, 0.5, 2.000000000000565, 2.000000000000565},
      {1.1, 2.5, 1.26905870634169, 1.26905870634169},
      {0.0, 2.4, 0.0, 0.0},
      {0.0, -2.5, kInf, kInf},
      {-8.0, 1.0 / 3.0, kNaN, kNaN},
      {-2.0, 0.5, kNaN, kNaN},
      {2.0, kNaN, kNaN, kNaN},
      {-2.0, kNaN, kNaN, kNaN},
      // Whole exponents of 2^31 and more: computed, never a fixed 1.0. pow
      // takes exp(y·ln|x|) with the sign of an odd power; the unbounded
      // variant keeps multiplying, which shows in the last digits.
      {1.5, two31, kInf, kInf},
      {1.0 + 0x1p-40, two31, 1.001955033591002, 1.0019550335764054},
      {-(1.0 + 0x1p-40), two31 + 1.0, -1.0019550335919132, -1.0019550335773166},
      {0.9999999999, two31, 0.8067444055881016, 0.8067444042065419},
      {0.9999999999, -two31, 1.2395499653586302, 1.2395499674813746},
      {1.0 + 0x1p-52, 0x1p60, 1.5114276651615335e+111, 1.5114247788004424e+111},
      {-(1.0 + 0x1p-52), 0x1p60, 1.5114276651615335e+111, 1.5114247788004424e+111},
      {-1.0, two31 + 1.0, -1.0, -1.0},
      {-1.0, -0x1p53, 1.0, 1.0},
      {-1.0, 1e25, 1.0, 1.0},
      {1.0, 1e300, 1.0, 1.0},
      {1.0 - 0x1p-53, 1e20, 0.0, 0.0},
      {2.0, 1e25, kInf, kInf},
      {0.5, -1e25, kInf, kInf},
      {-2.0, two31 + 1.0, -kInf, -kInf},
      {-0.5, two31 + 1.0, -0.0, -0.0},
      {0.0, two31, 0.0, 0.0},
      {0.0, -two31, kInf, kInf},
      {-0.0, -(two31 + 1.0), -kInf, -kInf},
      {kNaN, 0x1p40, kNaN, kNaN},
      // Infinite exponents behave as the largest even whole ones.
      {2.0, kInf, kInf, kInf},
      {0.5, kInf, 0.0, 0.0},
      {2.0, -kInf, 0.0, 0.0},
      {-2.0, kInf, kInf, kInf},
      {1.0, kInf, 1.0, 1.0},
      {-1.0, -kInf, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.expected, rt::pow(c.x, c.y)))
        << "pow(" << show(c.x) << ", " << show(c.y) << ")";
    EXPECT_TRUE(Same(c.expected_unbounded, rt::pow_squaring_unbounded(c.x, c.y)))
        << "pow_squaring_unbounded(" << show(c.x) << ", " << show(c.y) << ")";
  }
}

TEST(RtPowTest, WholeRunGivesTheScalarBits) {
  // Bases that overflow, underflow, alternate in sign or stay put; runs
  // that end on, just before and just after a power of two.
  const double bases[] = {1.1,  0.9,  1.0 + 0x1p-40, 1.0 - 0x1p-53, 2.0,     0.5,     -2.0,     -0.5, -1.0,
                          1.0,  0.0,  -0.0,          1e-300,        1e300,   kInf,    -kInf,    kNaN, 1.001,
                          -1.7, 3.0, 0.999999, kMinSubnormal, kMaxDouble, -1.0000001};
  for (double x : bases) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1023},
                          std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
      std::vector<double> p(n + 1, 1.5);
      rt::pow_whole_run(x, p.data(), n);
      for (std::size_t t = 0; t < n; ++t)
        ASSERT_TRUE(Same(rt::pow(x, static_cast<double>(t)), p[t])) << "pow(" << show(x) << ", " << t << ")";
      EXPECT_EQ(p[n], 1.5) << "wrote past the run";
    }
  }
  std::vector<double> p(11);
  rt::pow_whole_run(1.1, p.data(), p.size());
  EXPECT_TRUE(Same(2.593742460100002, p[10]));
  rt::pow_whole_run(2.0, p.data(), p.size());
  EXPECT_TRUE(Same(1024.0, p[10]));
}

// e^(y ln x) with no whole-number path; a NaN exponent is the upper clamp
// end. Expected values from tests/oracles/simcore.py (eexp, eln).
TEST(RtPowTest, ThroughExpAndLnOnly) {
  const PowCase cases[] = {
      {4.0, 0.5, 2.000000000000565, 0},
      {2.0, 10.0, 1024.0000000028913, 0},  // not the exact 1024 of pow
      {10000.0, 0.5, 99.99999999113703, 0},
      {1.0, 1e300, 1.0, 0},
      {-8.0, 3.0, kInf, 0},  // ln of a negative base is NaN
      {-8.0, 0.0, kInf, 0},
      {kNaN, 0.0, kInf, 0},
      {0.0, 0.0, kInf, 0},  // 0 * -inf
      {0.0, 3.0, 0.0, 0},
      {0.0, -1.0, kInf, 0},
      {2.0, 1024.0, kInf, 0},
      {2.0, -1100.0, 0.0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.expected, rt::pow_exp_ln(c.x, c.y))) << "pow_exp_ln(" << show(c.x) << ", " << show(c.y) << ")";
  }
}

TEST(RtDerivedTest, LogarithmsAndPowersOfTen) {
  const Unary cases[] = {
      {rt::log10(10.0), 1.0},
      {rt::log10(100.0), 2.0000000003392775},
      {rt::exp10(1.0), 9.999999997399417},
      {rt::exp10(2.0), 99.9999999480166},
      {rt::log2(8.0), 3.0},
      {rt::log2(10.0), 3.3219280945109557},
      // Divided by the correctly rounded ln 10 instead.
      {-rt::log10_exact_ln10(0.1), 0.9999999999197363},
      {-rt::log10_exact_ln10(1.0), -0.0},
      {rt::log10_exact_ln10(0.0), -kInf},
      {rt::log10(-1.0), kNaN},
  };
  for (const auto& c : cases) EXPECT_TRUE(Same(c.expected, c.x));
}

// The fused base-2 logarithm: ln's reduction finished in base 2. Expected
// values from tests/oracles/simcore.py (elog2).
TEST(RtDerivedTest, FusedBaseTwoLogarithm) {
  const Unary cases[] = {
      {8.0, 3.0},  // exact at powers of two
      {0.25, -2.0},
      {kMinSubnormal, -1074.0},
      {kMaxDouble, 1024.0},
      {10.0, 3.3219280945109557},
      {0.7, -0.5145731741088131},
      {3.0, 1.5849625006021448},
      {0.0, -kInf},
      {-0.0, -kInf},
      {-2.0, kNaN},
      {kNaN, kNaN},
      {kInf, kInf},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.expected, rt::log2_fused(c.x))) << "log2_fused(" << show(c.x) << ")";
  }
  for (int i = 0; i <= 20000; ++i) {
    double x = 0.5 + 1.5 * i / 20000.0;
    ASSERT_NEAR(rt::log2_fused(x), std::log2(x), 1.8e-9) << "x = " << show(x);
  }
}

// Module formulas whose published values rest on these routines.
struct FormulaCase {
  const char* name;
  std::function<double()> value;
  double expected;
};

TEST(RtFormulaTest, PublishedModuleValues) {
  using rt::exp;
  using rt::ln;
  using rt::pow;
  const std::vector<FormulaCase> cases = {
      {"dynamic_edge_weight_decay(10, 0.5, 2)", [] { return exp((-2.0) * 0.5) * 10.0; },
       3.6787944117133846},
      {"decision_graph_utility(0.5, 100, 0.9, 3)",
       [] { return (0.5 * 100.0) * exp(3.0 * ln(0.9)); }, 36.44999999778183},
      {"decision_graph_utility(1, 1, 2, 10)", [] { return (1.0 * 1.0) * exp(10.0 * ln(2.0)); },
       1024.0000000028913},
      {"decision_graph_utility(1, 1, 0, 0)", [] { return (1.0 * 1.0) * exp(0.0 * ln(1e-300)); },
       1.0},
      {"decision_graph_utility(1, 1, -2, 2)", [] { return (1.0 * 1.0) * exp(2.0 * ln(1e-300)); },
       0.0},
      {"decision_graph_utility(1, 1, 0.5, -2000)",
       [] { return (1.0 * 1.0) * exp(-2000.0 * ln(0.5)); }, kInf},
      {"dissolution_rate_limestone(-0.5, 2)", [] { return (1.0 - pow(10.0, -0.5)) * 2.0; },
       1.367544467884176},
      {"dissolution_rate_limestone(-1, 0.5)", [] { return (1.0 - pow(10.0, -1.0)) * 0.5; }, 0.45},
      {"mamba_delta_softplus(0)", [] { return ln(exp(0.0) + 1.0); }, 0.6931471805599453},
      {"mamba_delta_softplus(1)", [] { return ln(exp(1.0) + 1.0); }, 1.3132616875166976},
      {"mamba_delta_softplus(20)", [] { return ln(exp(20.0) + 1.0); }, 20.000000002052474},
      {"mamba_delta_softplus(-40)", [] { return ln(exp(-40.0) + 1.0); }, 0.0},
      // exp overflows and ln(+inf) is +inf: a non-finite result, not 709.78.
      {"mamba_delta_softplus(709.5)", [] { return ln(exp(709.5) + 1.0); }, kInf},
      {"infonce_loss(0.5, 10)", [] { return ln(10.0) - 0.5; }, 1.8025850927331404},
      {"nt_xent_denominator_term(0.5, 0.1)", [] { return exp(0.5 / 0.1); }, 148.41315910286994},
      {"annual_return(100, 200, 10)", [] { return (pow(200.0 / 100.0, 1.0 / 10.0) - 1.0) * 100.0; },
       7.177346253629313},
      {"annual_return(100, 400, 2)", [] { return (pow(400.0 / 100.0, 1.0 / 2.0) - 1.0) * 100.0; },
       100.00000000005649},
      {"annual_return(100, 200, 0.5)", [] { return (pow(200.0 / 100.0, 1.0 / 0.5) - 1.0) * 100.0; },
       300.0},
      {"exponential quantile(rate 2, u 0.5)", [] { return -ln(1.0 - 0.5) / 2.0; },
       0.34657359027997264},
  };
  for (const auto& c : cases) EXPECT_TRUE(Same(c.expected, c.value())) << c.name;
}

TEST(RtMinMaxTest, TiesAndNaNAnswerTheSecondOperand) {
  struct Case {
    double a, b, min, max;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, 2.0},
      {2.0, 1.0, 1.0, 2.0},
      {kNaN, 709.437, 709.437, 709.437},  // so the exp clamp alone would map NaN to 709.437
      {709.437, kNaN, kNaN, kNaN},
      {0.0, kNaN, kNaN, kNaN},
      {kNaN, 0.0, 0.0, 0.0},
      {-0.0, 0.0, 0.0, 0.0},
      {0.0, -0.0, -0.0, -0.0},
      {-kInf, kInf, -kInf, kInf},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(c.min, rt::min(c.a, c.b))) << "min(" << show(c.a) << ", " << show(c.b) << ")";
    EXPECT_TRUE(Same(c.max, rt::max(c.a, c.b))) << "max(" << show(c.a) << ", " << show(c.b) << ")";
  }
}

TEST(RtConvertTest, TruncationWithMostNegativeIntOutOfRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    double x;
    int64_t expected;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.0, 0},
      {0x1.fffffffffffffp62, 9223372036854774784},
      {-0x1p63, kMin},
      {0x1p63, kMin},
      {1e300, kMin},
      {-1e300, kMin},
      {kInf, kMin},
      {-kInf, kMin},
      {kNaN, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, rt::to_int64_trunc(c.x)) << show(c.x);
}

TEST(RtConvertTest, SixteenBitFormatsRoundOnceToNearestEven) {
  struct Case {
    double x;
    uint16_t bf16, f16;
  };
  const Case cases[] = {
      {1.0, 0x3F80, 0x3C00},
      {-2.5, 0xC020, 0xC100},
      {-0.0, 0x8000, 0x8000},
      {65504.0, 0x4780, 0x7BFF},  // binary16's largest finite
      {65520.0, 0x4780, 0x7C00},         // its overflow midpoint ties up to +inf
      {3.3895313892515355e38, 0x7F7F, 0x7C00},
      {0x1.ffp127, 0x7F80, 0x7C00},
      {0x1p-24, 0x3380, 0x0001},  // smallest binary16 subnormal
      {0x1p-25, 0x3300, 0x0000},  // half of it ties to even: zero
      {0x1.0000000000001p-25, 0x3300, 0x0001},
      {0x1p-133, 0x0001, 0x0000},  // smallest bfloat16 subnormal
      {0x1p-134, 0x0000, 0x0000},
      {5e-324, 0x0000, 0x0000},
      // One rounding from the double, not two through binary32.
      {1.0 + 0x1p-8 + 0x1p-30, 0x3F81, 0x3C04},
      {1.0 + 0x1p-11 + 0x1p-40, 0x3F80, 0x3C01},
      {kInf, 0x7F80, 0x7C00},
      {-kInf, 0xFF80, 0xFC00},
      {kNaN, 0x7FC0, 0x7E00},
      {-kNaN, 0xFFC0, 0xFE00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bf16, rt::to_bfloat16_bits(c.x)) << show(c.x);
    EXPECT_EQ(c.f16, rt::to_binary16_bits(c.x)) << show(c.x);
  }
}

TEST(RtConvertTest, SixteenBitFormatsAtEveryMidpoint) {
  // For each pair of neighbouring finite values: the exact midpoint goes to
  // the even pattern, one double either side to the nearer value, and every
  // pattern widens and narrows back to itself.
  struct Format {
    const char* name;
    uint16_t (*narrow)(double);
    double (*widen)(uint16_t);
    uint16_t last_finite;
  };
  const Format formats[] = {
      {"bfloat16", rt::to_bfloat16_bits, rt::from_bfloat16_bits, 0x7F7F},
      {"binary16", rt::to_binary16_bits, rt::from_binary16_bits, 0x7BFF},
  };
  for (const auto& f : formats) {
    for (uint32_t b = 0; b < f.last_finite; ++b) {
      for (uint16_t sign : {uint16_t{0}, uint16_t{0x8000}}) {
        const auto lo = static_cast<uint16_t>(b | sign);
        const auto hi = static_cast<uint16_t>((b + 1) | sign);
        const double a = f.widen(lo);
        const double c = f.widen(hi);
        ASSERT_EQ(lo, f.narrow(a)) << f.name << " " << show(a);
        const double mid = (a + c) / 2;  // exact
        ASSERT_EQ((b & 1) ? hi : lo, f.narrow(mid)) << f.name << " " << show(mid);
        ASSERT_EQ(lo, f.narrow(std::nextafter(mid, a))) << f.name << " " << show(mid);
        ASSERT_EQ(hi, f.narrow(std::nextafter(mid, c))) << f.name << " " << show(mid);
      }
    }
  }
}

#ifdef __FLT16_MANT_DIG__
uint16_t reference_binary16_bits(double x) { return std::bit_cast<uint16_t>(static_cast<_Float16>(x)); }
#else
// Without _Float16 (clang 14 on x86): scaling by a power of two is exact, so
// nearbyint rounds the significand once, to nearest even, at binary16's
// quantum (2^-24 for every subnormal).
uint16_t reference_binary16_bits(double x) {
  const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
  int e = 0;
  std::frexp(std::fabs(x), &e);
  int exponent = std::max(e - 1, -14);
  double q = std::nearbyint(std::ldexp(std::fabs(x), 10 - exponent));
  if (q == 2048) {
    q = 1024;
    ++exponent;
  }
  if (exponent > 15) return sign | 0x7C00;
  const auto m = static_cast<uint16_t>(q);
  return sign | (m < 1024 ? m : static_cast<uint16_t>(((exponent + 15) << 10) | (m - 1024)));
}
#endif

TEST(RtConvertTest, Binary16MatchesTheCompilerConversion) {
  uint64_t s = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 200000; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // Exponents from far below the subnormals to past the overflow point.
    const uint64_t field = 1023 - 40 + (s >> 58) % 60;
    const double x = std::bit_cast<double>((s & 0x800FFFFFFFFFFFFFu) | (field << 52));
    const uint16_t expected = reference_binary16_bits(x);
    ASSERT_EQ(expected, rt::to_binary16_bits(x)) << show(x);
  }
}

}  // namespace
