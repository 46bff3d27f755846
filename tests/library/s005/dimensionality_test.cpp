// dimensionality on worker_s005 against NumPy over generated data: the
// components' eigenvalues and directions against numpy.linalg.eigh of
// numpy.cov (signs and iteration order aside), the ratios against the trace,
// and the projections against a NumPy matrix product; then the work limits.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Dimensionality : public LibrarySuite<kWorker> {};

const std::string M = "dimensionality";

std::string json_matrix(const std::vector<std::vector<double>>& x) {
  std::string s = "[";
  for (std::size_t i = 0; i < x.size(); ++i) s += (i ? "," : "") + json_list(x[i]);
  return s + "]";
}

// The numbers of a PCAResult reply: components row by row, eigenvalues,
// ratios, means.
std::vector<double> record_numbers(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":");
  if (at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

std::string zeros(std::size_t rows, std::size_t cols) {
  std::string row = "[0";
  for (std::size_t j = 1; j < cols; ++j) row += ",0";
  row += "]";
  std::string s = "[" + row;
  for (std::size_t i = 1; i < rows; ++i) s += "," + row;
  return s + "]";
}

TEST_F(Dimensionality, ComponentsAgreeWithEigh) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(54101);
  std::normal_distribution<double> z(0, 1);
  for (std::size_t p : {2u, 4u, 6u}) {
    const std::size_t n = 40 + 10 * p;
    // Well separated variances along a rotated basis, so that 200 steps
    // converge to working precision.
    std::vector<std::vector<double>> basis(p, std::vector<double>(p));
    for (auto& row : basis)
      for (double& v : row) v = z(rng);
    std::vector<std::vector<double>> x(n, std::vector<double>(p, 0.0));
    for (auto& row : x)
      for (std::size_t k = 0; k < p; ++k) {
        const double c = z(rng) * 6.0 / static_cast<double>(1 + 2 * k);
        for (std::size_t j = 0; j < p; ++j) row[j] += c * basis[k][j] + 0.5;
      }
    const std::string X = json_matrix(x);
    const std::string fit = call(M, "pca", "[" + X + "," + std::to_string(p) + "]");
    const std::vector<double> got = record_numbers(fit);
    ASSERT_EQ(got.size(), p * p + 3 * p) << fit;
    const std::vector<double> ref = numpy_numbers(
        "x=np.array(" + X + ")\nc=np.cov(x,rowvar=False)\nw,v=np.linalg.eigh(c)\n"
        "for k in range(" + std::to_string(p) + "-1,-1,-1):\n"
        "  print(repr(float(w[k])))\n  print(*[repr(float(t)) for t in v[:,k]])\n"
        "print(repr(float(np.trace(c))))\nprint(*[repr(float(t)) for t in x.mean(axis=0)])\n",
        "s005_pca_eigh");
    ASSERT_EQ(ref.size(), p * (p + 1) + 1 + p);
    const double trace = ref[p * (p + 1)];
    for (std::size_t k = 0; k < p; ++k) {
      const double lambda = ref[k * (p + 1)];
      double dot = 0.0;
      for (std::size_t j = 0; j < p; ++j) dot += got[k * p + j] * ref[k * (p + 1) + 1 + j];
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-7) << "component " << k << " of " << p;
      EXPECT_NEAR(got[p * p + k], lambda, 1e-8 * std::fabs(ref[0])) << "eigenvalue " << k;
      EXPECT_NEAR(got[p * p + p + k], lambda / trace, 1e-8) << "ratio " << k;
      EXPECT_NEAR(got[p * p + 2 * p + k], ref[p * (p + 1) + 1 + k], 1e-12 * (1 + std::fabs(got[p * p + 2 * p + k])))
          << "mean " << k;
    }

    // Projections with the fitted record against (x - mean) @ components.T.
    const std::string fitted = fit.substr(10, fit.size() - 11);
    const std::vector<double> proj = reply_numbers(call(M, "transform_pca", "[" + X + "," + fitted + "]"));
    std::string comps = "[";
    for (std::size_t k = 0; k < p; ++k) {
      comps += k ? ",[" : "[";
      for (std::size_t j = 0; j < p; ++j) comps += (j ? "," : "") + json_number(got[k * p + j]);
      comps += "]";
    }
    comps += "]";
    const std::vector<double> want = numpy_numbers(
        "x=np.array(" + X + ")\nc=np.array(" + comps + ")\n"
        "for t in ((x-x.mean(axis=0))@c.T).ravel(): print(repr(float(t)))\n",
        "s005_pca_projection");
    ASSERT_EQ(proj.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(proj[i], want[i], 1e-10 * (1 + std::fabs(want[i])));
  }
}

// Covariance sums far past the call's budget are refused; iterations pay as
// they run, so a power iteration that stops early answers whatever its cap,
// and one that never settles is cut by the budget.
TEST_F(Dimensionality, WorkPastTheBudgetIsRefusedButEarlyStopsAnswer) {
  const std::string wide = zeros(20, 40000);  // 20 x 40000^2 covariance sums
  EXPECT_EQ(call(M, "covariance_matrix", "[" + wide + "]"), generic(M, "covariance_matrix"));
  EXPECT_EQ(call(M, "pca", "[" + wide + ",1]"), generic(M, "pca"));
  // Every component of a zero matrix stops at its first step.
  const std::string pcs = call(M, "pca", "[" + zeros(400, 400) + ",400]");
  EXPECT_EQ(pcs.rfind("{\"result\":{\"__corvane_struct\":\"PCAResult\"", 0), 0u) << pcs.substr(0, 200);
  const std::string wide_square = zeros(200, 200);
  const std::vector<double> uniform = reply_numbers(call(M, "power_iteration", "[" + wide_square + ",2147483647]"));
  ASSERT_EQ(uniform.size(), 200u);
  EXPECT_EQ(uniform[0], 1 / std::sqrt(200.0));
  // Fifty quarter turns on pairs of coordinates turn the iterate for ever.
  std::string turns = "[";
  for (int i = 0; i < 100; ++i) {
    turns += i ? ",[" : "[";
    const int partner = i ^ 1;
    for (int j = 0; j < 100; ++j)
      turns += std::string(j ? "," : "") + (j != partner ? "0" : i % 2 == 0 ? "-1" : "1");
    turns += "]";
  }
  turns += "]";
  EXPECT_EQ(call(M, "power_iteration", "[" + turns + ",1000000000000]"), generic(M, "power_iteration"));
}

// The covariance pays a multiply-add for each entry of the triangle a row,
// not each of the square: 4,097 rows of 600 columns (about 7.4e8
// multiply-adds) answer. Row k is t_k s_j with t_k in {1, 2} and column
// signs s_j, so every sum is exact: entry (i, j) is s_i s_j (sum of t_k^2) /
// 4096.
TEST_F(Dimensionality, CovarianceWithinTheBudgetAnswersExactSums) {
  constexpr std::size_t n = 4097, p = 600;
  std::vector<int> sign(p), scale(n);
  std::mt19937_64 rng(60017);
  for (int& s : sign) s = rng() % 2 ? 1 : -1;
  double squares = 0;
  for (int& t : scale) {
    t = rng() % 3 == 0 ? 2 : 1;
    squares += t * t;
  }
  std::string x = "[";
  for (std::size_t k = 0; k < n; ++k) {
    x += k ? ",[" : "[";
    for (std::size_t j = 0; j < p; ++j) x += (j ? "," : "") + std::to_string(scale[k] * sign[j]);
    x += "]";
  }
  x += "]";
  const std::vector<double> got = reply_numbers(call(M, "covariance_matrix", "[" + x + "]"));
  ASSERT_EQ(got.size(), p * p);
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      ASSERT_EQ(got[i * p + j], sign[i] * sign[j] * squares / 4096.0) << i << "," << j;
}

}  // namespace
}  // namespace vorn::testing
