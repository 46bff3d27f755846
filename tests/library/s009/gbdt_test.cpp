// gbdt against scikit-learn on generated data: a one-split fit equals
// DecisionTreeRegressor(max_depth=1) (feature, threshold, predictions), and
// small ensembles equal GradientBoostingRegressor with squared error in node
// count and training-row predictions, which do not depend on which of two
// splits separating the same rows a tie picks (scikit-learn breaks such ties
// by a random feature order, so unseen rows may route differently). Features
// lie on a 1/64 grid below 2^14, exact in the float32 that scikit-learn's
// trees use, so the midpoints coincide.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Fits boosted regression trees in the worker on random tables, sends each returned model back for
// predictions on the training rows, and compares the outcome with scikit-learn scripts given the
// same data. make_data supplies a flat table that goes to the worker as it is and to Python
// through python_matrix as nested rows. model_of cuts the model out of the fit reply so that it
// can be sent again unchanged, while record_fields splits it where a test looks inside the tree.
// Each script prints its numbers in a fixed order, and the checks index them by position.
constexpr char kWorker[] = WORKER_S009_BIN;
class Gbdt : public LibrarySuite<kWorker> {};

// x is row-major: feature f of row i is x[i * features + f], and y holds one target for each row.
struct Data {
  std::vector<double> x, y;
  int rows = 0, features = 0;
};

Data make_data(std::mt19937_64& rng, int rows, int features) {
  Data d{{}, {}, rows, features};
  std::uniform_real_distribution<double> target(-50.0, 50.0);
  // The values are k / 64 with k below 2^20, and the midpoint of two of them needs 21 bits at
  // most, within float32's 24. All of x is drawn before y, so reordering the loops would change
  // the data.
  for (int i = 0; i < rows * features; ++i) d.x.push_back(static_cast<double>(rng() % (1u << 20)) / 64.0);
  for (int i = 0; i < rows; ++i) d.y.push_back(target(rng));
  return d;
}

// The top-level items of the record's "v" array, as texts.
std::vector<std::string> record_fields(const std::string& reply) {
  std::vector<std::string> out;
  std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return out;
  at += 5;
  // Counts the lists open inside the array, so that only commas between top-level items split:
  // [1,2],3] gives the texts [1,2] and 3.
  int depth = 0;
  std::size_t start = at;
  for (std::size_t i = at; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '[') ++depth;
    // The decrement runs for each closing bracket; only one met at depth zero ends the array
    // itself and stores the last item.
    if (c == ']' && depth-- == 0) {
      out.push_back(reply.substr(start, i - start));
      break;
    }
    if (c == ',' && depth == 0) {
      out.push_back(reply.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The record of a gbdt_fit reply, to send back.
std::string model_of(const std::string& reply) {
  const std::string head = "{\"result\":";
  // Anything but a result reply, such as an error, gives an empty string. back() is reached only
  // once the head has matched, so never on an empty reply.
  if (reply.rfind(head, 0) != 0 || reply.back() != '}') return "";
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}

std::string python_matrix(const Data& d) {
  std::string s = "[";
  for (int i = 0; i < d.rows; ++i) {
    std::vector<double> row(d.x.begin() + i * d.features, d.x.begin() + (i + 1) * d.features);
    s += (i ? "," : "") + json_list(row);
  }
  return s + "]";
}

// The largest magnitude in v but at least 1, so a tolerance built from it does not shrink to
// nothing for small targets.
double scale_of(const std::vector<double>& v) {
  double m = 1.0;
  for (double a : v) m = std::max(m, std::abs(a));
  return m;
}

TEST_F(Gbdt, SingleSplitsMatchDecisionStumps) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(909);
  // Rows, features and min_samples_leaf. Two rows with a leaf size of 1 is the smallest table that
  // can split at all.
  const int shapes[][3] = {{2, 1, 1}, {7, 1, 1}, {25, 2, 1}, {40, 3, 3}, {60, 4, 1}, {90, 2, 10}, {33, 5, 4}};
  for (const auto& shape : shapes) {
    const Data d = make_data(rng, shape[0], shape[1]);
    const int leaf = shape[2];
    // After the feature count come one tree, depth 1 and rate 1.0. With a full rate, each leaf
    // adds the mean residual to the starting constant, which gives the plain leaf mean of a stump
    // whatever that constant is.
    const std::string args = "[" + json_list(d.x) + "," + json_list(d.y) + "," + std::to_string(d.features) +
                             ",1,1,1.0," + std::to_string(leaf) + "]";
    const std::string fit = call("gbdt", "gbdt_fit", args);
    const std::vector<std::string> fields = record_fields(fit);
    ASSERT_EQ(fields.size(), 8u) << fit;
    const std::string preds = call("gbdt", "gbdt_predict_batch",
                                   "[" + model_of(fit) + "," + json_list(d.x) + "," + std::to_string(d.features) + "]");
    const std::vector<double> ours = reply_numbers(preds);

    const std::string script = "from sklearn.tree import DecisionTreeRegressor\nX = " + python_matrix(d) +
                               "\ny = " + json_list(d.y) +
                               "\nt = DecisionTreeRegressor(max_depth=1, min_samples_leaf=" + std::to_string(leaf) +
                               ", random_state=0).fit(X, y)\n"
                               "print(int(t.tree_.feature[0]), repr(float(t.tree_.threshold[0])))\n"
                               "for v in t.predict(X): print(repr(float(v)))\n";
    const std::vector<double> ref = python_numbers(script, "gbdt_stump");
    // The script prints the root's feature and threshold first, so the prediction for row i is
    // ref[i + 2].
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(d.rows) + 2) << "scikit-learn did not run";
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(d.rows)) << preds;
    // scikit-learn marks a leaf root with feature -2; ours writes -1.
    const std::string feature = ref[0] < 0 ? "[-1]" : "[" + std::to_string(static_cast<int>(ref[0])) + ",-1,-1]";
    EXPECT_EQ(fields[3], feature) << args;
    // A root that is a leaf has no real threshold to compare. For a split the match is exact,
    // since the grid makes both midpoints exact.
    if (ref[0] >= 0) {
      EXPECT_EQ(reply_numbers("{\"result\":" + fields[4] + "}").at(0), ref[1]) << args;
    }
    const double tol = 1e-12 * scale_of(d.y);
    for (int i = 0; i < d.rows; ++i) EXPECT_NEAR(ours[i], ref[i + 2], tol) << args << " row " << i;
  }
}

TEST_F(Gbdt, EnsemblesMatchGradientBoosting) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(2027);
  // rows, features, trees, depth, min_samples_leaf
  const int shapes[][5] = {{30, 2, 4, 2, 1}, {80, 3, 6, 3, 2}, {150, 4, 5, 4, 5}, {400, 3, 3, 6, 1}};
  for (const auto& shape : shapes) {
    const Data d = make_data(rng, shape[0], shape[1]);
    const std::string params = std::to_string(d.features) + "," + std::to_string(shape[2]) + "," +
                               std::to_string(shape[3]) + ",0.3," + std::to_string(shape[4]);
    const std::string fit = call("gbdt", "gbdt_fit", "[" + json_list(d.x) + "," + json_list(d.y) + "," + params + "]");
    const std::string model = model_of(fit);
    ASSERT_FALSE(model.empty()) << fit;
    // Starts with the node count and then takes the predictions, the order in which the script
    // prints its own.
    std::vector<double> ours = reply_numbers(call("gbdt", "gbdt_n_nodes", "[" + model + "]"));
    const std::vector<double> p = reply_numbers(
        call("gbdt", "gbdt_predict_batch", "[" + model + "," + json_list(d.x) + "," + std::to_string(d.features) + "]"));
    ours.insert(ours.end(), p.begin(), p.end());

    const std::string script =
        "from sklearn.ensemble import GradientBoostingRegressor\nX = " + python_matrix(d) + "\ny = " + json_list(d.y) + "\ng = GradientBoostingRegressor(n_estimators=" +
        std::to_string(shape[2]) + ", max_depth=" + std::to_string(shape[3]) +
        ", learning_rate=0.3, criterion='squared_error', min_samples_leaf=" + std::to_string(shape[4]) +
        ", random_state=0).fit(X, y)\n"
        "print(sum(int(e[0].tree_.node_count) for e in g.estimators_))\n"
        "for v in g.predict(X): print(repr(float(v)))\n";
    const std::vector<double> ref = python_numbers(script, "gbdt_boosting");
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(d.rows) + 1) << "scikit-learn did not run";
    ASSERT_EQ(ours.size(), ref.size()) << params;
    EXPECT_EQ(ours[0], ref[0]) << params << ": node count";
    // Looser than the 1e-12 for stumps: each tree fits what the earlier ones left over, so
    // rounding carries from tree to tree.
    const double tol = 1e-9 * scale_of(d.y);
    for (std::size_t i = 1; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], tol) << params << " value " << i;
  }
}

}  // namespace
}  // namespace vorn::testing
