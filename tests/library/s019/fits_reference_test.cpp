// worker_s019's fits and ranking scores against independent references on
// generated data: grown trees node for node against scikit-learn's
// DecisionTreeRegressor (feature values distinct per feature and on a 1/64
// grid, exact in the float32 its trees use, so midpoints coincide), least
// squares against numpy.linalg.lstsq, ridge against scikit-learn's Ridge
// (unpenalised intercept), and nDCG against scikit-learn's ndcg_score given
// the ideal ranking.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Each test draws seeded data, sends it to the worker as JSON text and compares the reply with
// numbers printed by a Python script that holds the same data. Replies that are records go through
// record_fields, which turns them into lists indexed by field position; plain numbers go through
// reply_numbers. Three tests append a block per case to one script, run it once after the loop and
// walk its flat output with a cursor, so prints and reads must keep the same order. The
// least-squares test runs one script per shape.
constexpr char kWorker[] = WORKER_S019_BIN;
class Fits : public LibrarySuite<kWorker> {};

using Matrix = std::vector<std::vector<double>>;

// The rows are written by json_list for the worker and the script alike, so both sides read the
// same decimal text for each value. No rows give "[]".
std::string json_matrix(const Matrix& rows) {
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + json_list(rows[i]);
  return s + "]";
}

// The fields of the record in a {"result":{...,"v":[...]}} reply: each list
// field as its numbers, a scalar field as one number.
std::vector<std::vector<double>> record_fields(const std::string& reply) {
  std::vector<std::vector<double>> out;
  std::size_t at = reply.find("\"v\":[");
  // A reply that does not begin with a result record gives no fields, which the callers' size
  // assertions turn into a failure showing the start of the reply or of its arguments.
  if (reply.rfind("{\"result\":{", 0) != 0 || at == std::string::npos) return out;
  // The marker is five characters long, so p starts just inside the bracket that opens v, and
  // depth counts the brackets opened within it. For [[1,2],3] the comma after 1 is at depth 1 and
  // is skipped, the comma after the inner list is at depth 0 and stores {1,2}, and 3 is stored
  // after the loop.
  const char* p = reply.c_str() + at + 5;
  int depth = 0;
  std::vector<double> field;
  while (*p) {
    if (*p == '[') {
      ++depth;
      ++p;
    } else if (*p == ']') {
      // The comparison reads depth before it is lowered: a closing bracket met at depth 0 ends v
      // itself, and the text after it is not parsed.
      if (depth-- == 0) break;
      ++p;
    } else if (*p == ',') {
      if (depth == 0) {
        out.push_back(field);
        field.clear();
      }
      ++p;
    } else {
      char* end = nullptr;
      field.push_back(std::strtod(p, &end));
      // strtod leaves end at p when the text is no number, null for instance. Returning here also
      // keeps the loop from standing still on that character.
      if (end == p) return {};
      p = end;
    }
  }
  // No comma follows the last field, so it is stored here.
  out.push_back(field);
  return out;
}

double scale_of(const std::vector<double>& v) {
  // Starting at 1 makes a tolerance times this scale absolute for small values and relative for
  // large ones: {0.2} gives 1, {3, -40} gives 40.
  double m = 1.0;
  for (double a : v) m = std::max(m, std::abs(a));
  return m;
}

// rows x features values, each column a shuffled set of distinct grid values.
Matrix distinct_columns(std::mt19937_64& rng, int rows, int features) {
  Matrix x(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(features)));
  for (int f = 0; f < features; ++f) {
    // The integers -2048 to 2047 over 64 give values from -32 to 31.984375. A column takes the
    // first entries of the shuffled grid, so its values are distinct without redrawing, and rows
    // must not exceed 4096.
    std::vector<int> grid(4096);
    std::iota(grid.begin(), grid.end(), -2048);
    std::shuffle(grid.begin(), grid.end(), rng);
    for (int i = 0; i < rows; ++i)
      x[static_cast<std::size_t>(i)][static_cast<std::size_t>(f)] = grid[static_cast<std::size_t>(i)] / 64.0;
  }
  return x;
}

std::vector<double> uniform_values(std::mt19937_64& rng, std::size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (double& a : v) a = u(rng);
  return v;
}

// With one feature the trees agree node for node. With several, a small
// node may be separated the same way by two features (a gain tie that
// scikit-learn breaks by a random feature order), so there the node count
// and the predictions for the training rows, which only depend on the
// partitions, are compared.
TEST_F(Fits, GrownTreesMatchDecisionTreeRegressor) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  // The fixed seed repeats the data from run to run with one standard library. Shuffles and
  // distributions may differ between libraries, so no expected value is written down here.
  std::mt19937_64 rng(19);
  std::string script = "from sklearn.tree import DecisionTreeRegressor\n";
  struct Grown {
    std::vector<std::vector<double>> fields;
    std::vector<double> predictions, y;
    int features;
  };
  std::vector<Grown> grown;
  // Rows, features and maximum depth. The three shapes with one feature are the ones compared node
  // for node.
  const int shapes[][3] = {{12, 1, 3}, {200, 1, 8}, {90, 1, 64}, {40, 2, 4}, {80, 3, 5}, {150, 4, 6}, {60, 5, 64}};
  for (const auto& shape : shapes) {
    const Matrix x = distinct_columns(rng, shape[0], shape[1]);
    const std::vector<double> y = uniform_values(rng, static_cast<std::size_t>(shape[0]), -100, 100);
    const std::string depth = std::to_string(shape[2]);
    const std::string tree =
        call("regression_tree", "build_tree", "[" + json_matrix(x) + "," + json_list(y) + "," + depth + "]");
    // The six fields are, by position, feature, threshold, left child, right child and value per
    // node, then the node count.
    Grown g{record_fields(tree), {}, y, shape[1]};
    ASSERT_EQ(g.fields.size(), 6u) << tree.substr(0, 300);
    // Cuts the ten characters of {"result": from the front and the closing brace from the end,
    // leaving the bare record to hand back to predict_batch. The size assertion above has already
    // shown that the reply starts with that prefix.
    const std::string record = tree.substr(10, tree.size() - 11);
    g.predictions = reply_numbers(call("regression_tree", "predict_batch", "[" + record + "," + json_matrix(x) + "]"));
    ASSERT_EQ(g.predictions.size(), x.size());
    grown.push_back(g);
    // The block prints the node count, five numbers per node and one prediction per row. Leaves
    // are printed as feature -1 and threshold 0.0, because scikit-learn marks them with -2 in both
    // arrays while the worker uses -1 and 0.0.
    script += "X = " + json_matrix(x) + "\ny = " + json_list(y) + "\nm = DecisionTreeRegressor(max_depth=" + depth +
              ", random_state=0).fit(X, y)\nt = m.tree_\nprint(t.node_count)\n"
              "for k in range(t.node_count):\n"
              "    leaf = t.children_left[k] < 0\n"
              "    print(-1 if leaf else int(t.feature[k]), 0.0 if leaf else repr(float(t.threshold[k])),\n"
              "          int(t.children_left[k]), int(t.children_right[k]), repr(float(t.value[k][0][0])))\n"
              "for v in m.predict(X): print(repr(float(v)))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s019_tree");
  std::size_t at = 0;
  for (std::size_t c = 0; c < grown.size(); ++c) {
    const Grown& g = grown[c];
    ASSERT_LT(at, ref.size()) << "scikit-learn did not run";
    const auto nodes = static_cast<std::size_t>(ref[at]);
    // A case takes 1 + 5 x nodes + rows numbers. The first, with 12 rows and at most 15 nodes at
    // depth 3, takes at most 88.
    ASSERT_GE(ref.size(), at + 1 + 5 * nodes + g.y.size());
    ASSERT_EQ(g.fields[5].at(0), ref[at]) << "node count, case " << c;
    const double tol = 1e-12 * scale_of(g.y);
    if (g.features == 1) {
      for (std::size_t k = 0; k < nodes; ++k) {
        // Features, thresholds and links must be equal exactly, as midpoints of grid values are
        // multiples of 1/128 that a double holds. Only the node value, a mean whose rounding
        // depends on the order of summing, gets a tolerance.
        const double* r = &ref[at + 1 + 5 * k];
        EXPECT_EQ(g.fields[0][k], r[0]) << "feature of node " << k << ", case " << c;
        EXPECT_EQ(g.fields[1][k], r[1]) << "threshold of node " << k;
        EXPECT_EQ(g.fields[2][k], r[2]) << "left child of node " << k;
        EXPECT_EQ(g.fields[3][k], r[3]) << "right child of node " << k;
        EXPECT_NEAR(g.fields[4][k], r[4], tol) << "value of node " << k;
      }
    }
    // The node records are stepped over even when several features left them uncompared, or the
    // predictions would be read from the wrong place.
    at += 1 + 5 * nodes;
    for (std::size_t i = 0; i < g.y.size(); ++i)
      EXPECT_NEAR(g.predictions[i], ref[at + i], tol) << "row " << i << ", case " << c;
    at += g.y.size();
  }
  // Left-over numbers would mean that the prints and the reads no longer agree on the layout.
  EXPECT_EQ(ref.size(), at);
}

TEST_F(Fits, LeastSquaresMatchLstsq) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  // Rows and predictors; the single predictor of the first shape also brings in ols_simple below.
  const int shapes[][2] = {{5, 1}, {30, 3}, {60, 6}, {200, 10}};
  for (const auto& shape : shapes) {
    const auto n = static_cast<std::size_t>(shape[0]), p = static_cast<std::size_t>(shape[1]);
    Matrix x(n);
    for (auto& row : x) row = uniform_values(rng, p, -5, 5);
    const std::vector<double> y = uniform_values(rng, n, -20, 20);
    const std::string args = "[" + json_matrix(x) + "," + json_list(y) + "]";
    const auto fit = record_fields(call("regression", "ols_multiple", args));
    ASSERT_EQ(fit.size(), 4u) << args.substr(0, 200);
    // The column of ones stands for the intercept that ols_multiple fits unasked, so b[0] is the
    // intercept. The output is intercept, p slopes, R^2 and n residuals, p + 2 + n numbers, or 8
    // for the 5 x 1 shape, whereas the worker's record puts the slopes before the intercept.
    const std::string script = "X = np.array(" + json_matrix(x) + ")\ny = np.array(" + json_list(y) +
                               ")\nA = np.hstack([np.ones((len(y), 1)), X])\n"
                               "b = np.linalg.lstsq(A, y, rcond=None)[0]\nr = y - A @ b\n"
                               "r2 = 1 - (r @ r) / ((y - y.mean()) @ (y - y.mean()))\n"
                               "for v in list(b) + [r2] + list(r): print(repr(float(v)))\n";
    const std::vector<double> ref = numpy_numbers(script, "s019_lstsq");
    ASSERT_EQ(ref.size(), p + 2 + n) << "NumPy did not run";
    EXPECT_NEAR(fit[1].at(0), ref[0], 1e-9 * scale_of({ref[0]})) << "intercept";
    for (std::size_t j = 0; j < p; ++j)
      EXPECT_NEAR(fit[0].at(j), ref[1 + j], 1e-9 * scale_of({ref[1 + j]})) << "slope " << j;
    EXPECT_NEAR(fit[2].at(0), ref[p + 1], 1e-9) << "r_squared";
    // A residual is a difference of numbers the size of y, so its rounding error follows y and not
    // its own, possibly tiny, value.
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(fit[3].at(i), ref[p + 2 + i], 1e-9 * scale_of(y)) << "residual " << i;

    // With one predictor both functions fit the same line, so the reference is used again.
    // ols_simple returns slope and intercept as scalars, in that order, and R^2 sits at ref[2]
    // because p is 1.
    if (p == 1) {
      std::vector<double> column(n);
      for (std::size_t i = 0; i < n; ++i) column[i] = x[i][0];
      const auto line =
          record_fields(call("regression", "ols_simple", "[" + json_list(column) + "," + json_list(y) + "]"));
      ASSERT_EQ(line.size(), 4u);
      EXPECT_NEAR(line[0].at(0), ref[1], 1e-9 * scale_of({ref[1]}));
      EXPECT_NEAR(line[1].at(0), ref[0], 1e-9 * scale_of({ref[0]}));
      EXPECT_NEAR(line[2].at(0), ref[2], 1e-9);
    }
  }
}

TEST_F(Fits, RidgeMatchesScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(11);
  std::string script = "from sklearn.linear_model import Ridge\nfrom sklearn.metrics import r2_score\n";
  std::vector<std::vector<std::vector<double>>> fits;
  std::vector<double> penalties;
  const int shapes[][2] = {{10, 2}, {40, 4}, {120, 8}};
  for (const auto& shape : shapes) {
    for (double penalty : {0.5, 3.0, 40.0}) {
      const auto n = static_cast<std::size_t>(shape[0]), p = static_cast<std::size_t>(shape[1]);
      Matrix x(n);
      for (auto& row : x) row = uniform_values(rng, p, -3, 7);
      const std::vector<double> y = uniform_values(rng, n, -10, 30);
      const std::string args = "[" + json_matrix(x) + "," + json_list(y) + "," + json_number(penalty) + "]";
      fits.push_back(record_fields(call("regression", "ridge_regression", args)));
      ASSERT_EQ(fits.back().size(), 4u) << args.substr(0, 200);
      penalties.push_back(penalty);
      // The Cholesky solver is direct, so the reference carries no error from an iteration stopped
      // early.
      script += "X = np.array(" + json_matrix(x) + ")\ny = np.array(" + json_list(y) +
                ")\nm = Ridge(alpha=" + json_number(penalty) +
                ", fit_intercept=True, solver='cholesky').fit(X, y)\n"
                "for v in [m.intercept_] + list(m.coef_) + [r2_score(y, m.predict(X))]: print(repr(float(v)))\n";
    }
  }
  const std::vector<double> ref = numpy_numbers(script, "s019_ridge");
  std::size_t at = 0;
  for (std::size_t c = 0; c < fits.size(); ++c) {
    const auto& fit = fits[c];
    // The slope count comes from the worker's own fit. A wrong count would shift the cursor, which
    // the closing size check catches: the nine fits should use 3 x (4 + 6 + 10) = 60 numbers.
    const std::size_t p = fit[0].size();
    ASSERT_GE(ref.size(), at + p + 2) << "scikit-learn did not run";
    EXPECT_NEAR(fit[1].at(0), ref[at], 1e-9 * scale_of({ref[at]})) << "intercept, case " << c;
    for (std::size_t j = 0; j < p; ++j)
      EXPECT_NEAR(fit[0][j], ref[at + 1 + j], 1e-9 * scale_of({ref[at + 1 + j]}))
          << "slope " << j << ", penalty " << penalties[c];
    EXPECT_NEAR(fit[2].at(0), ref[at + p + 1], 1e-9) << "r_squared, case " << c;
    at += p + 2;
  }
  EXPECT_EQ(ref.size(), at);
}

TEST_F(Fits, NdcgMatchesNdcgScoreGivenTheIdealRanking) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(133);
  std::string script = "from sklearn.metrics import ndcg_score\n";
  std::vector<double> ours;
  for (std::size_t n : {2u, 5u, 12u, 40u}) {
    for (int k : {1, 3, 10, 100}) {
      // gains[0] is rounded down, so it is 0 whenever it was drawn below 1. At k = 1 the score is
      // then 0 and so is its tolerance, and the worker must return exactly 0. Some k exceed n,
      // such as 3 for two items, where the whole list counts.
      std::vector<double> gains = uniform_values(rng, n, 0, 4);
      for (std::size_t i = 0; i < n; i += 3) gains[i] = std::floor(gains[i]);  // some zeros and ties
      std::vector<double> ideal = gains;
      std::sort(ideal.begin(), ideal.end(), [](double a, double b) { return a > b; });
      const std::vector<double> r = reply_numbers(call(
          "rerank_eval", "ndcg_at_k", "[" + json_list(gains) + "," + json_list(ideal) + "," + std::to_string(k) + "]"));
      ASSERT_EQ(r.size(), 1u);
      ours.push_back(r[0]);
      // The scores fall strictly, 5,4,3,2,1 for n = 5, so scikit-learn ranks the items in the
      // order given and has no tied scores to average over.
      script += "print(repr(float(ndcg_score([" + json_list(gains) + "], [list(range(" + std::to_string(n) +
                ", 0, -1))], k=" + std::to_string(k) + "))))\n";
    }
  }
  const std::vector<double> ref = numpy_numbers(script, "s019_ndcg");
  ASSERT_EQ(ref.size(), ours.size()) << "scikit-learn did not run";
  // Both sums take the runtime's ln; the ratio keeps its error near 1e-9.
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-9 * ref[i]) << "case " << i;
}

}  // namespace
}  // namespace vorn::testing
