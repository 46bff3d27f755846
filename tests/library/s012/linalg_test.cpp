// The linalg and linalg_ext routines other builds call directly, and the
// decompositions against NumPy on random matrices.
#include "library/linalg.h"
#include "library/linalg_ext.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using vorn::lib::linalg::Matrix;
namespace la = vorn::lib::linalg;
using vorn::testing::have_numpy;
using vorn::testing::numpy_numbers;
namespace lx = vorn::lib::linalg_ext;

// Wraps row-major values as an r x c matrix. The size of d is not compared with r * c, which the
// stride and range cases below depend on. A caller that passes a named vector keeps its own copy,
// since d is taken by value and only the parameter is moved from.
Matrix mk(std::vector<double> d, int64_t r, int64_t c) { return Matrix{std::move(d), r, c}; }

// Access is by flat position i * cols + j, and only that position is checked against the data.
// With 3 columns, (2, -1) is 2*3 - 1 = 5, the last element, while (2, 0) is 6, one past the end.
TEST(LinalgHeader, FlatIndexAccess) {
  Matrix m = mk({1, 2, 3, 4, 5, 6}, 2, 3);
  EXPECT_EQ(la::mat_get(m, 0, 3), 4.0);  // (i, cols) is (i + 1, 0)
  EXPECT_EQ(la::mat_get(m, 1, 2), 6.0);
  EXPECT_EQ(la::mat_get(m, 2, -1), 6.0);
  EXPECT_THROW(la::mat_get(m, 2, 0), std::exception);
  EXPECT_THROW(la::mat_get(m, 0, -1), std::exception);
  // The product INT64_MAX * 3 does not fit in 64 bits; it has to be reported, not wrapped round to
  // some valid position.
  EXPECT_THROW(la::mat_get(m, INT64_MAX, 2), std::exception);
  Matrix s = la::mat_set(m, 1, 0, 9.5);
  EXPECT_EQ(s.data, (std::vector<double>{1, 2, 3, 9.5, 5, 6}));
  EXPECT_EQ(m.data[3], 4.0);  // the argument is unchanged
  EXPECT_THROW(la::mat_set(m, 0, 6, 1.0), std::exception);
}

// Checks L * U against the rows of a in pivot order: perm[i] names the row of a that ended up as
// row i. The unit diagonal of L and the zeros above it are compared exactly because they are set
// values, while the product carries rounding and gets a tolerance.
TEST(LinalgHeader, LuReconstructsPermutedRows) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 5, 8}) {
    std::vector<double> d(n * n);
    for (double& x : d) x = u(rng);
    Matrix a = mk(d, n, n);
    auto r = la::mat_lu(a);
    Matrix lu = la::mat_mul(r.lower, r.upper);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(la::mat_get(r.lower, i, i), 1.0);
      for (int j = 0; j < n; ++j) {
        if (j > i) {
          EXPECT_EQ(la::mat_get(r.lower, i, j), 0.0);
        }
        EXPECT_NEAR(la::mat_get(lu, i, j), la::mat_get(a, r.perm[i], j), 1e-12);
      }
    }
  }
}

// Two independent checks on the same random matrix: a times its inverse is the identity, and
// putting the solution of a x = b back into each row returns b. Neither needs a reference result.
TEST(LinalgHeader, InverseTimesMatrixIsIdentityAndSolveAgrees) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 3, 4, 6, 9}) {
    std::vector<double> d(n * n), b(n);
    for (double& x : d) x = u(rng);
    for (double& x : b) x = u(rng);
    Matrix a = mk(d, n, n);
    Matrix p = la::mat_mul(a, la::mat_inv(a));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(la::mat_get(p, i, j), i == j ? 1.0 : 0.0, 1e-10);
    auto x = la::mat_solve(a, b);
    for (int i = 0; i < n; ++i) {
      std::vector<double> row(d.begin() + i * n, d.begin() + (i + 1) * n);
      EXPECT_NEAR(la::vec_dot(row, x), b[i], 1e-10);
    }
  }
}

TEST(LinalgHeader, FusedSumsKeepIndexOrder) {
  // 1e16 + 1 - 1e16 in order loses the 1; the fused sum starts at 0.0.
  EXPECT_EQ(la::vec_dot({1e16, 1, -1e16}, {1, 1, 1}), 0.0);
  // 1 + 1e16 rounds back to 1e16, so the sum ends at 0. Code that added the two large terms first,
  // as a reordered or split loop might, would return 1.
  EXPECT_EQ(la::vec_dot({1, 1e16, -1e16}, {1, 1, 1}), 0.0);
  EXPECT_EQ(la::vec_dot({1e16, -1e16, 1}, {1, 1, 1}), 1.0);
  // -1 + 0.1 * 10 in one rounding keeps the representation error of 0.1.
  EXPECT_EQ(la::vec_dot({-1, 0.1}, {1, 10}), 5.551115123125783e-17);
  // The third component is 0.1 * 10 - 1 * 1. Rounding the first product on its own would give
  // exactly 1 and a result of 0, so this value shows that the subtraction is fused with it.
  EXPECT_EQ(la::vec_cross({0.1, 1, 0}, {1, 10, 0})[2], 5.551115123125783e-17);
}

TEST(LinalgHeader, PositiveDefiniteAndPowerIterationForOtherBuilds) {
  EXPECT_TRUE(lx::mat_is_positive_definite(mk({4, 2, 2, 3}, 2, 2)));
  // Symmetry is required as well: 2 and 2.1 differ, although the determinant 4*3 - 2*2.1 = 7.8 is
  // positive.
  EXPECT_FALSE(lx::mat_is_positive_definite(mk({4, 2, 2.1, 3}, 2, 2)));
  // The matrix has trace 7 and determinant 11, so its larger eigenvalue is (7 + sqrt(49 - 44)) /
  // 2.
  auto r = lx::mat_power_iteration(mk({4, 1, 1, 3}, 2, 2), 200);
  EXPECT_NEAR(r.eigenvalue, (7 + std::sqrt(5.0)) / 2, 1e-12);
  ASSERT_EQ(r.eigenvector.size(), 2u);
  EXPECT_NEAR(r.eigenvector[0] * r.eigenvector[0] + r.eigenvector[1] * r.eigenvector[1], 1.0, 1e-15);
  // cols is only the row stride: data 2,0,7,0,1 at stride 3 reads [[2,0],[0,1]].
  auto strided = lx::mat_power_iteration(mk({2, 0, 7, 0, 1}, 2, 3), 1);
  // One step from (1,1)/sqrt(2) gives (2,1)/sqrt(5) as the vector, while the eigenvalue 1.5 is the
  // quotient for the vector before that step; the new vector would give 1.8. Changing the order of
  // those two stages changes this result.
  EXPECT_EQ(strided.eigenvalue, 1.5000000000000002);
  EXPECT_EQ(strided.eigenvector, (std::vector<double>{0.8944271909999159, 0.4472135954999579}));
  // At stride 3 element (1, 1) is at position 4, and four values end at position 3.
  EXPECT_THROW(lx::mat_power_iteration(mk({2, 0, 7, 0}, 2, 3), 1), std::exception);
  EXPECT_THROW(lx::mat_power_iteration(mk({1, 2, 3}, 2, -1), 1), std::exception);
}

// ---- Against NumPy -----------------------------------------------------------

std::string repr(double x) {
  // Seventeen significant digits let Python read back exactly the same double. The longest such
  // text is 24 characters, so the buffer has room to spare.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Writes the values as one flat list and lets reshape restore the rows, matching the row-major
// storage. It reads rows * cols values, so the data must hold at least that many.
std::string py_matrix(const Matrix& m) {
  std::string s = "np.array([";
  for (int64_t k = 0; k < m.rows * m.cols; ++k) s += (k ? "," : "") + repr(m.data[k]);
  return s + "]).reshape(" + std::to_string(m.rows) + "," + std::to_string(m.cols) + ")";
}

// The largest magnitude in v, but at least 1, so a tolerance multiplied by it does not shrink
// towards zero when all the values are small.
double scale_of(const std::vector<double>& v) {
  double s = 1.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

TEST(LinalgHeader, CholeskyAndZeroVectorForOtherBuilds) {
  using Rows = std::vector<std::vector<double>>;
  EXPECT_EQ(vorn::numeric::cholesky_rows({{4, 2}, {2, 3}}), (Rows{{2.0, 0.0}, {1.0, 1.4142135623730951}}));
  // Only the diagonal and the part below it are read.
  EXPECT_EQ(vorn::numeric::cholesky_rows({{4, 99}, {2, 3}}), (Rows{{2.0, 0.0}, {1.0, 1.4142135623730951}}));
  EXPECT_EQ(vorn::numeric::cholesky_rows({{4}, {2, 3}}), (Rows{{2.0, 0.0}, {1.0, 1.4142135623730951}}));
  // A pivot <= 0 gives the empty list, as does no row.
  EXPECT_EQ(vorn::numeric::cholesky_rows({{0}}), Rows{});
  EXPECT_EQ(vorn::numeric::cholesky_rows({{-1}}), Rows{});
  // The first pivot is 1, but the second is 1 - 2*2 = -3, so a failure in a later row also
  // discards the rows already computed.
  EXPECT_EQ(vorn::numeric::cholesky_rows({{1, 2}, {2, 1}}), Rows{});
  EXPECT_EQ(vorn::numeric::cholesky_rows({}), Rows{});
  // [[9, 3, 6], [3, 5, 4], [6, 4, 21]] = L L^T with L = [[3], [1, 2], [2, 1, 4]].
  EXPECT_EQ(vorn::numeric::cholesky_rows({{9, 3, 6}, {3, 5, 4}, {6, 4, 21}}), (Rows{{3, 0, 0}, {1, 2, 0}, {2, 1, 4}}));
  // Row i needs i + 1 values.
  EXPECT_THROW(vorn::numeric::cholesky_rows({{4}, {2}}), std::exception);
  EXPECT_EQ(la::zero_vector(3), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(la::zero_vector(0), std::vector<double>{});
  // A negative length counts as zero, whereas one too large to allocate is an error.
  EXPECT_EQ(la::zero_vector(-2), std::vector<double>{});
  EXPECT_THROW(la::zero_vector(INT64_MAX), std::exception);
}

// The script prints one number per line, and ours collects the same quantities in the same order;
// the two are matched by position alone. A quantity added to one side must be added to the other
// at the same point.
TEST(LinalgNumpy, RandomMatricesAgree) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> u(-1, 1);
  std::string script;
  std::vector<double> ours;
  for (int n : {1, 2, 3, 4, 5, 6, 8, 12}) {
    std::vector<double> d(n * n), b(n);
    for (double& x : d) x = u(rng);
    for (double& x : b) x = u(rng);
    Matrix a = mk(d, n, n);
    std::string A = py_matrix(a), B = py_matrix(mk(b, n, 1));
    script += "A=" + A + "\nb=" + B + ".ravel()\n";
    script += "print(np.linalg.det(A))\nfor x in np.linalg.inv(A).ravel(): print(x)\n";
    script += "for x in np.linalg.solve(A,b): print(x)\n";
    script += "print(np.linalg.cond(A, np.inf))\nprint(np.linalg.norm(A,'fro'))\nprint(np.linalg.norm(A,np.inf))\n";
    script += "print(np.trace(A))\n";
    script += "S=A@A.T+np.eye(" + std::to_string(n) + ")\nprint(max(np.linalg.eigvalsh(S)))\n";
    ours.push_back(la::mat_det(a));
    for (double x : la::mat_inv(a).data) ours.push_back(x);
    for (double x : la::mat_solve(a, b)) ours.push_back(x);
    ours.push_back(lx::mat_condition_number(a));
    ours.push_back(lx::mat_norm_frobenius(a));
    ours.push_back(lx::mat_norm_inf(a));
    ours.push_back(lx::mat_trace(a));
    Matrix s = la::mat_add(la::mat_mul(a, la::mat_transpose(a)), la::mat_identity(n));
    ours.push_back(lx::mat_power_iteration(s, 5000).eigenvalue);
  }
  // Tall QR, compared after making NumPy's diagonal of r non-negative.
  for (auto [m, n] : {std::pair{5, 3}, std::pair{7, 7}, std::pair{9, 2}}) {
    std::vector<double> d(m * n);
    for (double& x : d) x = u(rng);
    Matrix a = mk(d, m, n);
    // QR is fixed only up to the sign of each column of Q and the matching row of R. D holds those
    // signs and D * D = I, so Q D and D R still multiply to the same matrix.
    script += "Q,R=np.linalg.qr(" + py_matrix(a) + ")\nD=np.diag(np.sign(np.diag(R)))\n";
    script += "for x in (Q@D).ravel(): print(x)\nfor x in (D@R).ravel(): print(x)\n";
    auto qr = lx::mat_qr(a);
    for (double x : qr.q.data) ours.push_back(x);
    for (double x : qr.r.data) ours.push_back(x);
  }
  for (int k = 0; k < 5; ++k) {
    Matrix a = mk({u(rng), u(rng), u(rng), u(rng)}, 2, 2);
    a.data[2] = a.data[1];  // symmetric: real eigenvalues
    // eigvalsh returns ascending values; reversing them puts the larger first, as lambda1.
    script += "for x in sorted(np.linalg.eigvalsh(" + py_matrix(a) + "), reverse=True): print(x)\n";
    auto e = la::mat_eigenvalues_2x2(a);
    ours.push_back(e.lambda1);
    ours.push_back(e.lambda2);
  }
  std::vector<double> ref = numpy_numbers(script, "s012_linalg");
  // This must stop the test, because the loop below indexes ours by the length of ref.
  ASSERT_EQ(ref.size(), ours.size());
  double tol = 1e-9 * scale_of(ref);
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], tol) << "value " << i;
}

// The condition number at the sizes where the elimination's rows outgrow the
// caches: random dense matrices, ones whose zero columns force row exchanges
// at every step, and a graded (badly scaled) one, against NumPy's
// cond(A, inf). Each is held to 1e-12 * cond relative (the inverse's
// rounding grows with the condition).
TEST(LinalgNumpy, ConditionNumberOfLargerMatrices) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(-1, 1);
  std::string script;
  std::vector<double> ours;
  for (int n : {40, 97, 160}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<double> d(static_cast<std::size_t>(n) * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // Drawn before the shape is applied, so an entry set to zero still uses up a random
          // number.
          double x = u(rng);
          if (shape == 1 && j < i && (i + j) % 3 != 0) x = 0.0;  // the pivot sits below the diagonal
          if (shape == 2) x *= std::pow(10.0, (i % 7) - 3);      // rows scaled by 1e-3 .. 1e3
          d[static_cast<std::size_t>(i) * n + j] = x;
        }
      // Swaps rows 0 and 1, 2 and 3, and so on; an odd last row stays in place. Row 1 starts with
      // a zero, as (1 + 0) % 3 is not 0, so after the swap the first pivot position holds 0 and
      // elimination has to exchange rows.
      if (shape == 1)
        for (int i = 0; i + 1 < n; i += 2) std::swap_ranges(d.begin() + i * n, d.begin() + (i + 1) * n, d.begin() + (i + 1) * n);
      Matrix a = mk(d, n, n);
      script += "print(np.linalg.cond(" + py_matrix(a) + ", np.inf))\n";
      ours.push_back(lx::mat_condition_number(a));
    }
  }
  std::vector<double> ref = numpy_numbers(script, "s012_condition");
  ASSERT_EQ(ref.size(), ours.size());
  // One factor of ref makes the bound relative, the other is the growth with the condition: for a
  // condition of 1000 the allowed difference is 1e-6, or 1e-9 relative.
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], 1e-12 * ref[i] * ref[i]) << "matrix " << i;
}

}  // namespace
