// matrix_decomp.is_positive_definite on matrices large enough for the
// factor's blocks, tiles and threads: the answer against NumPy's Cholesky,
// with the first failing pivot placed anywhere, and matrices of thousands of
// rows answered within the work budget.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S013_BIN;
class MatrixDecomp : public LibrarySuite<kWorker> {};

std::string rows_text(const std::vector<double>& m, std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    s += i ? ",[" : "[";
    for (std::size_t j = 0; j < n; ++j) s += (j ? "," : "") + json_number(m[i * n + j]);
    s += "]";
  }
  return s + "]";
}

// B B^T + n I scaled so that the pivot `broken` (n for none) is the first
// to fail: its diagonal entry drops to half what the leading block needs.
TEST_F(MatrixDecomp, IsPositiveDefiniteAgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(4242);
  std::normal_distribution<double> g(0.0, 1.0);
  const std::size_t sizes[] = {5, 13, 38, 101, 260};
  for (const std::size_t n : sizes) {
    for (const std::size_t broken : {n, n - 1, n / 2, std::size_t{1}}) {
      std::vector<double> b(n * n), m(n * n, 0.0);
      for (double& x : b) x = g(rng);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          double s = 0.0;
          for (std::size_t k = 0; k < n; ++k) s += b[i * n + k] * b[j * n + k];
          m[i * n + j] = s + (i == j ? static_cast<double>(n) : 0.0);
        }
      const std::string text = rows_text(m, n);
      // The Schur complement at `broken`, computed by NumPy, says how far to
      // lower its diagonal entry.
      std::string script = "import numpy as np\nA = np.array(" + text + ", dtype=float)\nn = " +
                           std::to_string(n) + "\nk = " + std::to_string(broken) + "\n" + R"(
if k < n:
    S = A[k, k] - A[k, :k] @ np.linalg.solve(A[:k, :k], A[:k, k]) if k else A[k, k]
    A[k, k] -= 1.5 * S
try:
    np.linalg.cholesky(A)
    ok = 1
except np.linalg.LinAlgError:
    ok = 0
print(ok)
for v in A.ravel():
    print(repr(float(v)))
)";
      const std::vector<double> ref = numpy_numbers(script, "matrix_decomp_pd_reference");
      ASSERT_EQ(ref.size(), n * n + 1) << "reference script failed n=" << n;
      const std::vector<double> a(ref.begin() + 1, ref.end());
      EXPECT_EQ(call("matrix_decomp", "is_positive_definite", "[" + rows_text(a, n) + "]"),
                ref[0] != 0 ? R"({"result":true})" : R"({"result":false})")
          << "n=" << n << " broken=" << broken;
      if (broken < n) {
        EXPECT_EQ(ref[0], 0.0) << "the broken pivot should fail in NumPy too, n=" << n;
      }
    }
  }
}

// I + J (every entry 1, the diagonal 2) has eigenvalues 1 and n + 1; with its
// last diagonal entry 0 the last pivot is (n + 1) / n - 2 < 0.
TEST_F(MatrixDecomp, IsPositiveDefiniteAnswersThousandsOfRows) {
  const std::size_t n = 3000;
  for (const bool last_zero : {false, true}) {
    std::string text = "[[";
    text.reserve(2 * n * n + 4 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) text += "],[";
      for (std::size_t j = 0; j < n; ++j) {
        if (j) text += ',';
        text += i != j ? '1' : (last_zero && i == n - 1 ? '0' : '2');
      }
    }
    text += "]]";
    EXPECT_EQ(call("matrix_decomp", "is_positive_definite", "[" + text + "]"),
              last_zero ? R"({"result":false})" : R"({"result":true})");
  }
}

}  // namespace
}  // namespace vorn::testing
