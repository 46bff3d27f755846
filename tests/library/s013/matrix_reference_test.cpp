// matrix_decomp and matrix_ops on random matrices against NumPy and SciPy
// (scipy.linalg.cholesky, lu, expm; numpy.linalg.solve, det, eigh,
// matrix_power, norm; numpy.kron, outer), within tolerance where the
// reference rounds differently; and the work refusals of large requests.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Draws small random matrices from fixed seeds, gives the same text of each to a Python script and
// to a worker call, and compares the flat lists of numbers that come back. One script per round
// prints the expected values in a fixed order, and slice cuts that list into the part that belongs
// to a call, so the prints, the offsets and the size assertions must change together. Exact
// equality is asked where both sides do the same single operations, a tolerance elsewhere. The
// last tests build zero matrices from byte rows, check the refusals for work, and then check that
// the worker still answers.
constexpr char kWorker[] = WORKER_S013_BIN;

class MatrixReference : public LibrarySuite<kWorker> {};

using Mat = std::vector<std::vector<double>>;

// Entries are drawn row by row from the caller's generator, which moves on with each call. Adding,
// removing or reordering calls in a test therefore changes the matrices drawn after that point,
// even though the seed stays the same.
Mat random_matrix(std::mt19937_64& rng, std::size_t rows, std::size_t cols, double scale) {
  std::uniform_real_distribution<double> u(-scale, scale);
  Mat m(rows, std::vector<double>(cols));
  for (auto& row : m)
    for (double& x : row) x = u(rng);
  return m;
}

// The text is both a JSON argument for the worker and a Python list literal for the script, so
// both sides start from the same digits. An empty matrix gives "[]".
std::string rows_json(const Mat& m) {
  std::string s = "[";
  for (std::size_t i = 0; i < m.size(); ++i) s += (i ? "," : "") + json_list(m[i]);
  return s + "]";
}

// A range that runs past the end gives an empty vector instead of iterators outside v: with 6
// values, from 4 and count 3 ask for 7, so nothing is returned.
std::vector<double> slice(const std::vector<double>& v, std::size_t from, std::size_t count) {
  if (from + count > v.size()) return {};
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST_F(MatrixReference, DecompositionsMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(1301);
  for (int round = 0; round < 10; ++round) {
    // Sizes run from 1 to 6, so both outcomes of det_3x3 can come up: a value from 3 upwards, a
    // refusal for 1 and 2.
    const std::size_t n = 1 + rng() % 6;
    const Mat a = random_matrix(rng, n, n, 2.0);
    const Mat b = random_matrix(rng, n, n, 1.0);
    Mat s(n, std::vector<double>(n, 0.0));  // b * b^T + n * I, positive definite
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) s[i][j] += b[i][k] * b[j][k];
        if (i == j) s[i][j] += static_cast<double>(n);
      }
    const std::vector<double> rhs = random_matrix(rng, 1, n, 3.0)[0];
    const std::string label = "round " + std::to_string(round) + " n " + std::to_string(n);
    // SciPy factors A as P L U and the script leaves P out, so L and U agree only if the worker
    // picks the same pivot rows. The determinant is that of the leading 3 x 3 block, also when A
    // is larger.
    const std::vector<double> want = python_numbers(
        "import numpy as np, scipy.linalg as sl\nA = np.array(" + rows_json(a) + ")\nS = np.array(" +
            rows_json(s) + ")\nb = np.array(" + json_list(rhs) +
            ")\n"
            "print(*sl.cholesky(S, lower=True).ravel())\n"
            "P, L, U = sl.lu(A)\nprint(*L.ravel())\nprint(*np.triu(U).ravel())\n"
            "print(*np.linalg.solve(A, b))\n"
            "print(np.linalg.det(A[:3, :3]) if len(A) >= 3 else 0.0)\n",  // 0.0: a placeholder, not compared
        "matrix_decomp_reference");
    // Offsets into want: the Cholesky factor at 0, L at nn, U at 2 * nn, the solution at 3 * nn,
    // the determinant at 3 * nn + n. For n = 4 they are 0, 16, 32, 48 and 52, 53 numbers in all.
    const std::size_t nn = n * n;
    ASSERT_EQ(want.size(), 3 * nn + n + 1) << label;

    expect_close_rel(reply_numbers(call("matrix_decomp", "cholesky", "[" + rows_json(s) + "]")), slice(want, 0, nn),
                     1e-12, label + " cholesky");
    EXPECT_EQ(call("matrix_decomp", "is_positive_definite", "[" + rows_json(s) + "]"), R"({"result":true})");

    const std::vector<double> lu = reply_numbers(call("matrix_decomp", "lu_decompose", "[" + rows_json(a) + "]"));
    ASSERT_EQ(lu.size(), 2 * nn) << label;
    expect_close_rel(slice(lu, 0, nn), slice(want, nn, nn), 1e-10, label + " L");
    std::vector<double> upper = slice(lu, nn, nn);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < i; ++j) {
        // The elimination residue below the diagonal is a rounding error.
        EXPECT_LE(std::fabs(upper[i * n + j]), 1e-13) << label << " residue " << i << "," << j;
        // Cleared once checked, because np.triu left exact zeros here and a relative comparison
        // has no room for a residue against zero.
        upper[i * n + j] = 0.0;
      }
    expect_close_rel(upper, slice(want, 2 * nn, nn), 1e-10, label + " U");

    expect_close_rel(reply_numbers(call("matrix_decomp", "solve_lu", "[" + rows_json(a) + "," + json_list(rhs) + "]")),
                     slice(want, 3 * nn, n), 1e-8, label + " solve_lu");
    // A matrix below 3 x 3 holds no 3 x 3 block: refused.
    if (n >= 3)
      expect_close_rel(reply_numbers(call("matrix_decomp", "det_3x3", "[" + rows_json(a) + "]")),
                       slice(want, 3 * nn + n, 1), 1e-12, label + " det_3x3");
    else
      EXPECT_NE(call("matrix_decomp", "det_3x3", "[" + rows_json(a) + "]").find("vorn_library_execution_failed"),
                std::string::npos)
          << label;
  }
}

TEST_F(MatrixReference, SymmetricEigenPairsMatchEigh) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(1302);
  for (int round = 0; round < 12; ++round) {
    Mat a = random_matrix(rng, 2, 2, 5.0);
    // eigh reads just the lower triangle by default. Without this copy it would solve a different
    // matrix from the one the worker is sent.
    a[1][0] = a[0][1];
    const std::string label = "round " + std::to_string(round);
    // eigh: ascending eigenvalues, then the eigenvectors as rows.
    const std::vector<double> want = python_numbers(
        "import numpy as np\nw, v = np.linalg.eigh(np.array(" + rows_json(a) + "))\nprint(*w)\nprint(*v.T.ravel())\n",
        "matrix_eigh_reference");
    ASSERT_EQ(want.size(), 6u) << label;
    const std::vector<double> got = reply_numbers(call("matrix_decomp", "eigen_2x2", "[" + rows_json(a) + "]"));
    ASSERT_EQ(got.size(), 6u) << label;
    // The worker puts the larger eigenvalue first and eigh the smaller, hence the crossed indices:
    // got[0] with want[1], and the vector got[2..3] with want[4..5]. The tolerance is absolute up
    // to size 1 and relative above it, so an eigenvalue of 8 may be off by 8e-12.
    EXPECT_NEAR(got[0], want[1], 1e-12 * std::fmax(1.0, std::fabs(want[1]))) << label;
    EXPECT_NEAR(got[1], want[0], 1e-12 * std::fmax(1.0, std::fabs(want[0]))) << label;
    // Eigenvectors agree up to sign: |e . v| = 1 for the matching pair.
    EXPECT_NEAR(std::fabs(got[2] * want[4] + got[3] * want[5]), 1.0, 1e-9) << label;
    EXPECT_NEAR(std::fabs(got[4] * want[2] + got[5] * want[3]), 1.0, 1e-9) << label;
  }
}

TEST_F(MatrixReference, OperationsMatchNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(1303);
  for (int round = 0; round < 10; ++round) {
    // Independent row and column counts make most shapes rectangular, where swapped dimensions
    // would show in the results.
    const std::size_t m = 1 + rng() % 4, n = 1 + rng() % 4, p = 1 + rng() % 3, q = 1 + rng() % 3;
    const Mat a = random_matrix(rng, m, n, 3.0);
    const Mat b = random_matrix(rng, p, q, 3.0);
    const std::size_t k = 1 + rng() % 5;
    const Mat c = random_matrix(rng, k, k, 1.0);
    const Mat d = random_matrix(rng, k, k, 1.0);
    // Exponents run from 0 to 7; 0 asks for the identity matrix.
    const auto e = static_cast<int64_t>(rng() % 8);
    const std::vector<double> u = random_matrix(rng, 1, m, 2.0)[0], v = random_matrix(rng, 1, q, 2.0)[0];
    const std::string label = "round " + std::to_string(round);
    const std::vector<double> want = python_numbers(
        "import numpy as np, scipy.linalg as sl\nA = np.array(" + rows_json(a) + ")\nB = np.array(" + rows_json(b) +
            ")\nC = np.array(" + rows_json(c) + ")\nD = np.array(" + rows_json(d) + ")\nu = np.array(" +
            json_list(u) + ")\nv = np.array(" + json_list(v) +
            ")\n"
            "print(*np.kron(A, B).ravel())\nprint(*np.outer(u, v).ravel())\n"
            "print(np.linalg.norm(A, 1), np.linalg.norm(A, np.inf))\n"
            "print(*sl.expm(C).ravel())\nprint(*np.linalg.matrix_power(C, " +
            std::to_string(e) +
            ").ravel())\n"
            "print(*(C @ D - D @ C).ravel())\nprint(*A.T.ravel())\n",
        "matrix_ops_reference");
    const std::size_t kron = m * p * n * q, outer = m * q, kk = k * k;
    ASSERT_EQ(want.size(), kron + outer + 2 + 3 * kk + m * n) << label;
    std::size_t at = 0;
    // A cursor over want: each take starts where the last one ended, so the checks below must stay
    // in the order of the script's prints, with one take per statement.
    const auto take = [&](std::size_t count) {
      std::vector<double> part = slice(want, at, count);
      at += count;
      return part;
    };
    // One multiplication per entry in both: equal to the last bit.
    EXPECT_EQ(reply_numbers(call("matrix_ops", "kronecker_product", "[" + rows_json(a) + "," + rows_json(b) + "]")),
              take(kron))
        << label;
    EXPECT_EQ(reply_numbers(call("matrix_ops", "outer_product", "[" + json_list(u) + "," + json_list(v) + "]")),
              take(outer))
        << label;
    // Norm 1 is the largest column sum and norm inf the largest row sum. The order of the
    // additions may differ between the two sides, so the last bits may too.
    expect_close_rel(reply_numbers(call("matrix_ops", "matrix_norm_1", "[" + rows_json(a) + "]")), take(1), 1e-14,
                     label + " norm 1");
    expect_close_rel(reply_numbers(call("matrix_ops", "matrix_norm_inf", "[" + rows_json(a) + "]")), take(1), 1e-14,
                     label + " norm inf");
    // Entries are at most 1 in size and k is at most 5, so the norm is at most 5 and a Taylor term
    // of order 40 is at most 5^40 / 40!, about 1e-20, far below the tolerance.
    expect_close_rel(reply_numbers(call("matrix_ops", "matrix_exp_approx", "[" + rows_json(c) + ",40]")), take(kk),
                     1e-12, label + " expm");
    expect_close_rel(
        reply_numbers(call("matrix_ops", "matrix_power", "[" + rows_json(c) + "," + std::to_string(e) + "]")), take(kk),
        1e-12, label + " power");
    expect_close_rel(reply_numbers(call("matrix_ops", "commutator", "[" + rows_json(c) + "," + rows_json(d) + "]")),
                     take(kk), 1e-13, label + " commutator");
    // vec stacks columns, which is the transpose read row by row: [[1,2],[3,4]] gives 1, 3, 2, 4.
    EXPECT_EQ(reply_numbers(call("matrix_ops", "vec", "[" + rows_json(a) + "]")), take(m * n)) << label;
  }
}

// n rows of n zero bytes in the "@u8:" list form (four base64 characters
// per three bytes).
std::string zero_rows(std::size_t n) {
  std::string row = "\"@u8:" + std::string((n + 2) / 3 * 4, 'A');
  // Padding replaces the last characters, so it has to happen before the closing quote is added.
  // For n = 4 there are 8 characters and 2 pads: "AAAAAA==".
  for (std::size_t pad = (3 - n % 3) % 3, i = 0; i < pad; ++i) row[row.size() - 1 - i] = '=';
  row += "\"";
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + row;
  return s + "]";
}

// Rows of 2 bytes end in one pad character and rows of 4 bytes in two, so both padded forms are
// read here.
TEST_F(MatrixReference, ByteRowsReadAsZeroMatrices) {
  EXPECT_EQ(call("matrix_ops", "matrix_power", "[" + zero_rows(2) + ",2]"), R"({"result":[[0.0,0.0],[0.0,0.0]]})");
  EXPECT_EQ(call("matrix_decomp", "trace", "[" + zero_rows(4) + "]"), R"({"result":0.0})");
}

// Work that no size of reply bounds is refused once it has spent the call's
// budget (each product and each elimination column pays as it begins); the
// requests below ask for ten times the budget or more.
TEST_F(MatrixReference, WorkAboveTheBudgetIsRefused) {
  // 999 products of 350 x 350 matrices: about 4.4e10 multiply-adds.
  EXPECT_EQ(call("matrix_ops", "matrix_exp_approx", "[" + zero_rows(350) + ",1000]"),
            generic("matrix_ops", "matrix_exp_approx"));
  // 15 products of 1500 x 1500 matrices for the exponent 1000: about 5e10.
  EXPECT_EQ(call("matrix_ops", "matrix_power", "[" + zero_rows(1500) + ",1000]"),
            generic("matrix_ops", "matrix_power"));
  // Elimination over 5100 rows: about 4.4e10 multiply-adds (zero columns
  // are paid for and skipped, so the refusal comes quickly).
  const std::string b = "\"@u8:" + std::string(6800, 'A') + "\"";
  // The 6800 characters of b decode to 5100 bytes, one per row, so the shapes agree and the
  // refusal is about work.
  EXPECT_EQ(call("matrix_decomp", "solve_lu", "[" + zero_rows(5100) + "," + b + "]"),
            generic("matrix_decomp", "solve_lu"));
  // The worker goes on serving.
  EXPECT_EQ(call("matrix_ops", "matrix_exp_approx", "[[[0]],1000]"), R"({"result":[[1.0]]})");
  // The same 1000 as in the refused call passes at 20 rows, about 8e6 multiply-adds. rfind from
  // position 0 gives 0 just when the reply starts with this text.
  EXPECT_EQ(call("matrix_ops", "matrix_exp_approx", "[" + zero_rows(20) + ",1000]").rfind(R"({"result":[[1.0,)", 0),
            0u);
}

}  // namespace
}  // namespace vorn::testing
