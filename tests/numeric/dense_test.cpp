// The shared dense kernels: each variant's distinguishing bits, with values
// from NumPy 1.24 / SciPy 1.10 (numpy.linalg.solve, inv, det, cholesky,
// scipy.linalg.lu) and exact rational rounding from Python's fractions.
#include "numeric/dense.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/work_meter.h"

namespace vorn::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

::testing::AssertionResult same(double got, double want) {
  if ((std::isnan(got) && std::isnan(want)) || std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// A flat row-major copy with its row pointers.
struct Block {
  std::vector<double> v;
  std::vector<double*> rows;
  Block(std::vector<double> values, std::size_t n, std::size_t w) : v(std::move(values)), rows(row_pointers(v, n, w)) {}
};

uint64_t charged(uint64_t budget, auto&& run) {
  guard::CallScope scope(budget);
  run();
  return budget - guard::call_steps_left();
}

constexpr EliminationPolicy kFailFromZero{1e-15, PivotScan::kFromZero, SmallPivot::kFail, true, false};
constexpr GaussJordanPolicy kInverse{1e-15, PivotScan::kFromZero, true, ZeroFactor::kUpdate};
constexpr EliminationPolicy kSkipUnfused{1e-15, PivotScan::kFromDiagonal, SmallPivot::kSkipAfterSwap, false, false};

TEST(DenseFused, DotRoundsOncePerStep) {
  // fractions: round(1 * -1 + (1 + 2^-30)^2) = 2^-29 + 2^-60; unfused gives 2^-29.
  const double x = 1.0 + 0x1p-30;
  const double a[] = {1.0, x}, b[] = {-1.0, x};
  EXPECT_TRUE(same(fused_dot(a, b, 2), 0x1.00000002p-29));
  double y[] = {1.0, 2.0, 3.0};
  const double xs[] = {3.0, 3.0, 3.0};
  fused_axpy(y, xs, -(1.0 / 3.0), 3);
  // fractions: round(1 - 3 * fl(1/3)) = 2^-54.
  EXPECT_TRUE(same(y[0], 0x1p-54));
}

// Rows given by their entries keep the dense rows' bits: the skipped +0.0
// products still turn a -0.0 sum into +0.0 where x's entry is +0.0 or
// positive, and 0 times an infinite x is NaN. Row 0 is (0, -2^-1074, 0):
// -2^-1074 * 0.5 rounds to -0.0. Row 1 is (3, 0, 0), row 2 all zeros.
TEST(DenseFused, CsrProductKeepsTheDenseRowsBits) {
  const std::vector<int64_t> row_ptr{0, 1, 2, 2}, cols{1, 0};
  const std::vector<double> vals{-std::numeric_limits<double>::denorm_min(), 3.0};
  struct Case {
    std::vector<double> x;
    double w0, w1, w2;
  };
  const Case cases[] = {
      {{-1.0, 0.5, -1.0}, -0.0, -3.0, 0.0},
      {{-1.0, 0.5, 1.0}, 0.0, -3.0, 0.0},
      {{-1.0, 0.5, -0.0}, -0.0, -3.0, 0.0},
      {{1.0, 0.5, 0.0}, 0.0, 3.0, 0.0},
      {{-1.0, 0.5, kInf}, kNaN, kNaN, kNaN},
      {{kNaN, 0.5, -1.0}, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    std::vector<double> w(3, 7.0);
    fused_csr_product(row_ptr, cols, vals, c.x.data(), w.data());
    EXPECT_TRUE(same(w[0], c.w0)) << c.x[0] << " " << c.x[2];
    EXPECT_TRUE(same(w[1], c.w1)) << c.x[0] << " " << c.x[2];
    EXPECT_TRUE(same(w[2], c.w2)) << c.x[0] << " " << c.x[2];
  }
}

// Random sparse rows over values whose products underflow to -0.0 or are
// signed zeros, against fused_dot over the same rows held dense: every sum
// and the squares taken with it keep the dense bits, finite x or not.
TEST(DenseFused, CsrProductMatchesDenseRowsOnSignedZeros) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double pool[] = {0.0, -0.0, tiny, -tiny, 0.5, -0.5, 1e-300, -1e-300, 3.0, -2.0};
  std::mt19937_64 next(20270101);
  const std::size_t n = 24;
  for (int round = 0; round < 400; ++round) {
    std::vector<double> dense(n * n, 0.0), vals, x(n);
    std::vector<int64_t> row_ptr{0}, cols;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j)
        if (next() % 4 == 0) {
          const double v = pool[next() % 10];
          dense[i * n + j] = v;
          vals.push_back(v);
          cols.push_back(static_cast<int64_t>(j));
        }
      row_ptr.push_back(static_cast<int64_t>(cols.size()));
    }
    for (double& e : x) e = pool[next() % 10];
    if (round % 10 == 9) x[next() % n] = round % 20 == 9 ? kInf : kNaN;
    std::vector<double> w(n, 7.0), w2(n, 7.0);
    fused_csr_product(row_ptr, cols, vals, x.data(), w.data());
    const FusedSquares sq = fused_csr_product_squares(row_ptr, cols, vals, x.data(), w2.data());
    for (std::size_t i = 0; i < n; ++i) {
      const double want = fused_dot(dense.data() + i * n, x.data(), n);
      ASSERT_TRUE(same(w[i], want)) << "round " << round << " row " << i;
      ASSERT_TRUE(same(w2[i], want)) << "round " << round << " row " << i;
    }
    const FusedSquares want = fused_squares(x.data(), w.data(), n);
    EXPECT_TRUE(same(sq.vv, want.vv) && same(sq.vw, want.vw) && same(sq.ww, want.ww)) << "round " << round;
  }
}

// The scaled values, and whether each kept its bits: -0.0 against +0.0
// counts as a change, a NaN as one too.
TEST(DenseFused, ScaleTellsAnUnchangedVector) {
  std::vector<double> v{1.0, 0.5, -0.25, 0.0, 3.0};
  const std::vector<double> w{2.0, 1.0, -0.5, 0.0, 6.0};
  EXPECT_TRUE(scale_unchanged(v.data(), w.data(), 2.0, v.size()));
  std::vector<double> z{1.0, 0.5, -0.25, 0.0, 3.0};
  const std::vector<double> wz{2.0, 1.0, -0.5, -0.0, 6.0};
  EXPECT_FALSE(scale_unchanged(z.data(), wz.data(), 2.0, z.size()));
  EXPECT_TRUE(same(z[3], -0.0));
  std::vector<double> q(9, kNaN);
  const std::vector<double> wq(9, 3.0);
  EXPECT_FALSE(scale_unchanged(q.data(), wq.data(), 3.0, q.size()));
  for (double e : q) EXPECT_TRUE(same(e, 1.0));
  EXPECT_TRUE(scale_unchanged(q.data(), wq.data(), 3.0, q.size()));
}

TEST(DenseElimination, StrictSolveMatchesNumpy) {
  // numpy.linalg.solve([[4,-2,1],[-2,4,-2],[1,-2,4]], [11,-16,17]) = [1, -2, 3].
  Block a({4, -2, 1, 11, -2, 4, -2, -16, 1, -2, 4, 17}, 3, 4);
  ASSERT_TRUE(eliminate(a.rows, 4, kStrictElimination));
  const std::vector<double> x = back_substitute(a.rows, ZeroDiagonal::kZeroBelow, 1e-15);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], -2.0, 1e-15);
  EXPECT_NEAR(x[2], 3.0, 1e-15);
}

TEST(DenseElimination, NearSingularPivotFailsOrSkips) {
  // scipy.linalg.lu([[1,1],[1,1+2^-52]]): U[1][1] = 2^-52, below 1e-15.
  Block strict({1, 1, 2, 1, 1 + 0x1p-52, 2}, 2, 3);
  EXPECT_FALSE(eliminate(strict.rows, 3, kFailFromZero));
  Block skip({1, 1, 2, 1, 1 + 0x1p-52, 2}, 2, 3);
  ASSERT_TRUE(eliminate(skip.rows, 3, kSkipUnfused));
  EXPECT_TRUE(same(skip.rows[1][1], 0x1p-52));
  const std::vector<double> x = back_substitute(skip.rows, ZeroDiagonal::kZeroUnlessAbove, 1e-15);
  EXPECT_TRUE(same(x[1], 0.0));
  EXPECT_TRUE(same(x[0], 2.0));
}

TEST(DenseElimination, FusedAndUnfusedUpdatesDiffer) {
  // Row 1 minus fl(1/3) times row 0 = [3, 3]: fractions give 1 - 3 fl(1/3) =
  // 2^-54 fused; the rounded product 1.0 leaves 0 unfused.
  EliminationPolicy fused = kSkipUnfused;
  fused.fused_update = true;
  Block f({3, 3, 1, 1}, 2, 2), u({3, 3, 1, 1}, 2, 2);
  eliminate(f.rows, 2, fused);
  eliminate(u.rows, 2, kSkipUnfused);
  EXPECT_TRUE(same(f.rows[1][1], 0x1p-54));
  EXPECT_TRUE(same(u.rows[1][1], 0.0));
}

TEST(DenseElimination, PivotScanAndSkipOrder) {
  // A NaN on the diagonal: from zero it is passed over, from the diagonal it stays.
  std::size_t swaps = 0;
  Block z({kNaN, 1, 2, 1}, 2, 2);
  eliminate(z.rows, 2, kFailFromZero, &swaps);
  EXPECT_EQ(swaps, 1u);
  swaps = 0;
  Block d({kNaN, 1, 2, 1}, 2, 2);
  eliminate(d.rows, 2, kSkipUnfused, &swaps);
  EXPECT_EQ(swaps, 0u);
  // A small column: skipped after the exchange, or before it.
  EliminationPolicy before = kSkipUnfused;
  before.small = SmallPivot::kSkipBeforeSwap;
  swaps = 0;
  Block s({1e-16, 1, 5e-16, 2}, 2, 2);
  eliminate(s.rows, 2, kSkipUnfused, &swaps);
  EXPECT_EQ(swaps, 1u);
  swaps = 0;
  Block t({1e-16, 1, 5e-16, 2}, 2, 2);
  eliminate(t.rows, 2, before, &swaps);
  EXPECT_EQ(swaps, 0u);
  // A zero factor against an infinite pivot row: updated (NaN) or skipped.
  EliminationPolicy skip_zero = kFailFromZero;
  skip_zero.skip_zero_factor = true;
  Block g({2, kInf, 0, 1}, 2, 2), h({2, kInf, 0, 1}, 2, 2);
  eliminate(g.rows, 2, kFailFromZero);
  eliminate(h.rows, 2, skip_zero);
  EXPECT_TRUE(std::isnan(g.rows[1][1]));
  EXPECT_TRUE(same(h.rows[1][1], 1.0));
}

TEST(DenseElimination, LuRecordsMultipliersAndOrder) {
  // scipy.linalg.lu([[2,1,1],[4,3,3],[8,7,9]]): rows 2, 0, 1; L = [[1],[0.25,1],
  // [0.5, 2/3, 1]]; U = [[8,7,9],[0,-0.75,-1.25],[0,0,-2/3]].
  Block u({2, 1, 1, 4, 3, 3, 8, 7, 9}, 3, 3), l({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 3);
  std::vector<int64_t> perm{0, 1, 2};
  const LuRecord record{l.rows, perm};
  eliminate(u.rows, 3, kStrictElimination, nullptr, &record);
  EXPECT_EQ(perm, (std::vector<int64_t>{2, 0, 1}));
  EXPECT_TRUE(same(l.rows[1][0], 0.25));
  EXPECT_TRUE(same(l.rows[2][0], 0.5));
  EXPECT_NEAR(l.rows[2][1], 2.0 / 3.0, 1e-16);
  EXPECT_TRUE(same(u.rows[1][1], -0.75));
  EXPECT_TRUE(same(u.rows[1][2], -1.25));
  EXPECT_NEAR(u.rows[2][2], -0.6666666666666667, 1e-16);
}

TEST(DenseSubstitution, DiagonalRules) {
  // x = s / d, or 0 below / unless above the tolerance; a NaN diagonal
  // divides under kZeroBelow and gives 0 under kZeroUnlessAbove.
  Block a({kNaN, 3}, 1, 2);
  EXPECT_TRUE(std::isnan(back_substitute(a.rows, ZeroDiagonal::kZeroBelow, 1e-15)[0]));
  EXPECT_TRUE(same(back_substitute(a.rows, ZeroDiagonal::kZeroUnlessAbove, 1e-15)[0], 0.0));
  Block b({1e-15, 3}, 1, 2);
  EXPECT_TRUE(same(back_substitute(b.rows, ZeroDiagonal::kZeroBelow, 1e-15)[0], 3e15));
  EXPECT_TRUE(same(back_substitute(b.rows, ZeroDiagonal::kZeroUnlessAbove, 1e-15)[0], 0.0));
  EXPECT_TRUE(same(back_substitute(b.rows, ZeroDiagonal::kDivide, 0.0)[0], 3e15));
  // numpy.linalg.solve([[2,1],[0,4]], [4,8]) = [1, 2], and for the
  // transpose [[2,0],[1,4]] = [2, 1.5]; a zero diagonal gives 0.
  const double u[2][2] = {{2, 1}, {0, 4}}, z[2][2] = {{2, 1}, {0, 0}};
  const double rhs[2] = {4, 8};
  auto rhs_at = [&](std::size_t i) { return rhs[i]; };
  EXPECT_EQ(substitute_summed(2, Triangle::kUpper, [&](std::size_t i, std::size_t j) { return u[i][j]; }, rhs_at),
            (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(substitute_summed(2, Triangle::kLower, [&](std::size_t i, std::size_t j) { return u[j][i]; }, rhs_at),
            (std::vector<double>{2.0, 1.5}));
  EXPECT_EQ(substitute_summed(2, Triangle::kUpper, [&](std::size_t i, std::size_t j) { return z[i][j]; }, rhs_at),
            (std::vector<double>{2.0, 0.0}));
  // The same lower system from the right-hand side (fma(-a, x, s) per term).
  EXPECT_EQ(substitute(
                2, Triangle::kLower, [&](std::size_t i, std::size_t j) { return u[j][i]; }, rhs_at,
                ZeroDiagonal::kDivide, 0.0),
            (std::vector<double>{2.0, 1.5}));
}

TEST(DenseGaussJordan, InverseMatchesNumpy) {
  // numpy.linalg.inv([[4,-2,1],[-2,4,-2],[1,-2,4]]) = [[1/3,1/6,0],[1/6,5/12,1/6],[0,1/6,1/3]].
  Block a({4, -2, 1, 1, 0, 0, -2, 4, -2, 0, 1, 0, 1, -2, 4, 0, 0, 1}, 3, 6);
  ASSERT_TRUE(gauss_jordan(a.rows, 6, kInverse));
  const double want[3][3] = {{1.0 / 3, 1.0 / 6, 0}, {1.0 / 6, 5.0 / 12, 1.0 / 6}, {0, 1.0 / 6, 1.0 / 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.rows[i][3 + j], want[i][j], 1e-16) << i << "," << j;
  // The near-singular matrix of scipy.linalg.lu above fails at its second pivot.
  Block s({1, 1, 1, 0, 1, 1 + 0x1p-52, 0, 1}, 2, 4);
  EXPECT_FALSE(gauss_jordan(s.rows, 4, kInverse));
  GaussJordanPolicy looser = kInverse;
  looser.pivot_tolerance = 1e-16;
  Block t({1, 1, 1, 0, 1, 1 + 0x1p-52, 0, 1}, 2, 4);
  EXPECT_TRUE(gauss_jordan(t.rows, 4, looser));
}

TEST(DenseGaussJordan, ZeroFactors) {
  // A zero factor against a pivot row holding an infinity: kSkip leaves the
  // row, kSkipWhenPivotRowFinite updates it (fma(-0, inf, 1) is NaN).
  GaussJordanPolicy skip = kInverse, finite = kInverse;
  skip.zero_factor = ZeroFactor::kSkip;
  finite.zero_factor = ZeroFactor::kSkipWhenPivotRowFinite;
  Block a({1, kInf, 1, 0, 0, 1, 0, 1}, 2, 4), b({1, kInf, 1, 0, 0, 1, 0, 1}, 2, 4);
  gauss_jordan(a.rows, 4, skip);
  gauss_jordan(b.rows, 4, finite);
  EXPECT_TRUE(same(a.rows[1][1], 1.0));
  EXPECT_TRUE(std::isnan(b.rows[1][1]));
}

TEST(DenseCholesky, FlooredDivisor) {
  // numpy.linalg.cholesky([[1e-32, 0], [0, 1]]) = [[1e-16, 0], [0, 1]]; the
  // floored rule refuses to divide by the pivot 1e-16.
  const std::vector<double> a{1e-32, 0, 0, 1};
  std::vector<double> l(4, 0.0);
  EXPECT_TRUE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kStrict));
  EXPECT_EQ(l, (std::vector<double>{1e-16, 0, 0, 1}));
  l.assign(4, 0.0);
  EXPECT_FALSE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kStrictFloored));
}

TEST(DenseCholesky, RulesAgreeOnPositiveDefinite) {
  // numpy.linalg.cholesky([[4,1,1],[1,3,0.5],[1,0.5,2]]).
  const double want[3][3] = {{2.0, 0, 0}, {0.5, 1.6583123951777, 0}, {0.5, 0.15075567228888181, 1.3142574813455419}};
  const std::vector<double> s{4, 1, 1, 1, 3, 0.5, 1, 0.5, 2};
  for (CholeskyRule rule : {CholeskyRule::kStrict, CholeskyRule::kClamped, CholeskyRule::kDowndate}) {
    std::vector<double> l(9, 0.0);
    ASSERT_TRUE(cholesky(row_pointers(s, 3, 3), row_pointers(l, 3, 3), rule));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(l[i * 3 + j], want[i][j], 2e-16) << i << "," << j;
  }
}

TEST(DenseCholesky, NotPositiveDefinite) {
  // numpy.linalg.cholesky([[1,2],[2,1]]) raises LinAlgError (eigenvalues -1, 3).
  const std::vector<double> a{1, 2, 2, 1};
  std::vector<double> l(4, 0.0);
  EXPECT_FALSE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kStrict));
  l.assign(4, 0.0);
  EXPECT_FALSE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kDowndate));
  // Clamped: the negative pivot 1 - 4 becomes 0, and so does a NaN.
  l.assign(4, 0.0);
  EXPECT_TRUE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kClamped));
  EXPECT_EQ(l, (std::vector<double>{1, 0, 2, 0}));
  const std::vector<double> n{kNaN, 0, 1, 1};
  l.assign(4, 0.0);
  EXPECT_TRUE(cholesky(row_pointers(n, 2, 2), row_pointers(l, 2, 2), CholeskyRule::kClamped));
  EXPECT_EQ(l, (std::vector<double>{0, 0, 0, 1}));
}

TEST(DenseCholesky, DowndateRoundsFromTheEntry) {
  // [[1, x], [x, 1 + 2^-29 + 2^-40]] with x = 1 + 2^-30. Summing first rounds
  // x^2 to 1 + 2^-29: pivot 2^-40, L[1][1] = 2^-20 (numpy.linalg.cholesky gives
  // the same); from the entry the pivot is 2^-40 - 2^-60 and L[1][1] =
  // sqrt of it, 0x1.ffffefffffc00p-21 (fractions, math.sqrt).
  const double x = 1.0 + 0x1p-30;
  const std::vector<double> a{1, x, x, 1 + 0x1p-29 + 0x1p-40};
  for (CholeskyRule rule : {CholeskyRule::kStrict, CholeskyRule::kClamped, CholeskyRule::kDowndate}) {
    std::vector<double> l(4, 0.0);
    ASSERT_TRUE(cholesky(row_pointers(a, 2, 2), row_pointers(l, 2, 2), rule));
    EXPECT_TRUE(same(l[2], x));
    EXPECT_TRUE(same(l[3], rule == CholeskyRule::kDowndate ? 0x1.ffffefffffc00p-21 : 0x1p-20));
  }
}

TEST(DenseCharges, PerColumnAndPerRow) {
  // 3 x 4: axpy_steps(2, 4) + axpy_steps(1, 3) + axpy_steps(0, 2) = 35; a
  // column stopped by a small pivot has paid for itself only.
  const std::vector<double> m{4, -2, 1, 11, -2, 4, -2, -16, 1, -2, 4, 17};
  EXPECT_EQ(charged(1000,
                    [&] {
                      Block a(m, 3, 4);
                      eliminate(a.rows, 4, kStrictElimination);
                    }),
            35u);
  EXPECT_EQ(charged(1000,
                    [&] {
                      Block a({0, 1, 1, 0, 2, 2}, 2, 3);
                      EXPECT_FALSE(eliminate(a.rows, 3, kFailFromZero));
                    }),
            11u);
  // Gauss-Jordan: axpy_steps(3, 6) a column; Cholesky: one block of 3 x 3
  // chains, each 3 * 3 / 8 + 8 steps.
  EXPECT_EQ(charged(1000,
                    [&] {
                      Block a({4, -2, 1, 1, 0, 0, -2, 4, -2, 0, 1, 0, 1, -2, 4, 0, 0, 1}, 3, 6);
                      gauss_jordan(a.rows, 6, kInverse);
                    }),
            126u);
  const std::vector<double> s{4, 1, 1, 1, 3, 0.5, 1, 0.5, 2};
  std::vector<double> l(9, 0.0);
  auto factor = [&] { cholesky(row_pointers(s, 3, 3), row_pointers(l, 3, 3), CholeskyRule::kStrict); };
  EXPECT_EQ(charged(1000, factor), 81u);
}

}  // namespace
}  // namespace vorn::numeric
