// feature_selection on worker_s008 against scikit-learn (VarianceThreshold,
// f_regression, mutual_info_score on the binned values) over generated
// matrices, and the work budget of the quadratic scans.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class FeatureSelection : public LibrarySuite<kWorker> {};

const std::string M = "feature_selection";

std::string json_matrix(const std::vector<std::vector<double>>& x) {
  std::string s = "[";
  for (std::size_t i = 0; i < x.size(); ++i) s += (i ? "," : "") + json_list(x[i]);
  return s + "]";
}

// Every figure to 1e-9 relative: variances, kept features, F scores and
// mutual information (the engine's ln is good to about 1e-9, so 1e-8 there).
TEST_F(FeatureSelection, AgreesWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(8);
  std::normal_distribution<double> z(0, 1);
  std::string script =
      "import numpy as np\nfrom sklearn.feature_selection import VarianceThreshold, f_regression\n"
      "from sklearn.metrics import mutual_info_score\n"
      "def bins(v, b):\n"
      "    lo, hi = min(v), max(v); r = hi - lo\n"
      "    r = 1.0 if r < 1e-15 else r\n"
      "    return [min(max(int(((x - lo) / r) * (b - 1) + 0.5), 0), b - 1) for x in v]\n";
  std::vector<double> ours, tolerance;
  auto take = [&](const std::string& reply, double tol) {
    for (double v : reply_numbers(reply)) {
      ours.push_back(v);
      tolerance.push_back(tol);
    }
  };
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t m = 20 + 15 * static_cast<std::size_t>(trial), n = 6;
    std::vector<std::vector<double>> x(m, std::vector<double>(n));
    std::vector<double> y(m);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < n; ++j) x[i][j] = z(rng) * static_cast<double>(j + 1);
      y[i] = 0.8 * x[i][0] - 0.3 * x[i][2] + 0.5 * z(rng);
    }
    const std::string X = json_matrix(x), Y = json_list(y);
    const double threshold = 4.0 * trial;
    script += "X=np.array(" + X + ");y=np.array(" + Y + ")\n";
    // A zero threshold makes VarianceThreshold report min(variance, range).
    script += "for v in VarianceThreshold(1e-300).fit(X).variances_: print(repr(float(v)))\n";
    script += "vt=VarianceThreshold(" + json_number(threshold) + ").fit(X)\n";
    script += "for j in np.flatnonzero(vt.get_support()): print(int(j))\n";
    script += "for v in f_regression(X, y)[0]: print(repr(float(v)))\n";
    script += "print(repr(float(mutual_info_score(bins(list(X[:,0]), 7), bins(list(y), 7)))))\n";
    take(call(M, "column_variance", "[" + X + "]"), 1e-12);
    take(call(M, "variance_threshold", "[" + X + "," + json_number(threshold) + "]"), 0);
    take(call(M, "f_test_scores", "[" + X + "," + Y + "]"), 1e-9);
    std::vector<double> col(m);
    for (std::size_t i = 0; i < m; ++i) col[i] = x[i][0];
    take(call(M, "information_gain", "[" + json_list(col) + "," + Y + ",7]"), 1e-8);
  }
  const std::vector<double> ref = python_numbers(script, "s008_feature_selection_sklearn");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], tolerance[i] * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
}

std::string zeros(std::size_t rows, std::size_t cols) {
  std::string row = "[0";
  for (std::size_t j = 1; j < cols; ++j) row += ",0";
  row += "]";
  std::string s = "[" + row;
  for (std::size_t i = 1; i < rows; ++i) s += "," + row;
  return s + "]";
}

// The scans pay for their passes as they run: constant features are never
// dropped, so every pair of the 16384 (about 4e9 row steps) is scanned until
// the budget is spent; the greedy selection's 200 passes grow with the
// selected set (about 2.4e9 row steps in all), and the permutation's rotations
// are certain and refused before the first.
TEST_F(FeatureSelection, QuadraticScansRefusedPastTheBudget) {
  const std::string wide = zeros(30, 16384);
  EXPECT_EQ(call(M, "correlation_filter", "[" + wide + "]"), generic(M, "correlation_filter"));
  const std::string y600 = zeros(1, 600).substr(1, std::string::npos);
  const std::string square = zeros(600, 200);
  EXPECT_EQ(call(M, "forward_selection_greedy", "[" + square + "," + y600.substr(0, y600.size() - 1) + ",200]"),
            generic(M, "forward_selection_greedy"));
  const std::string tall = zeros(50000, 1);
  const std::string y50k = zeros(1, 50000).substr(1);
  EXPECT_EQ(call(M, "feature_importance_permutation", "[" + tall + "," + y50k.substr(0, y50k.size() - 1) + ",100000]"),
            generic(M, "feature_importance_permutation"));
  // Within the budget the same shapes answer.
  EXPECT_EQ(call(M, "forward_selection_greedy", "[" + square + "," + y600.substr(0, y600.size() - 1) + ",2]"),
            ok("[0,1]"));
  EXPECT_EQ(call(M, "feature_importance_permutation", "[" + tall + "," + y50k.substr(0, y50k.size() - 1) + ",2]"),
            ok("[0.0]"));
}

// The filter pays only for the features still kept: 4096 copies of one
// column (correlation 1, as numpy.corrcoef has it) all fall in the first pass,
// so the scan costs 4096 x 600 row steps, not the 5e9 of every pair.
TEST_F(FeatureSelection, CorrelationFilterPaysOnlyForKeptFeatures) {
  std::string x = "[";
  for (int i = 0; i < 600; ++i) {
    const std::string v = std::to_string(i % 7);
    std::string row = "[" + v;
    for (int j = 1; j < 4096; ++j) row += "," + v;
    x += (i ? "," : "") + row + "]";
  }
  x += "]";
  EXPECT_EQ(call(M, "correlation_filter", "[" + x + "]"), ok("[0]"));
}

}  // namespace
}  // namespace vorn::testing
