// ensembles and explainability on worker_s007 over generated inputs against
// NumPy: ridge stacking against numpy.linalg.solve of the normal equations,
// stacked predictions and blends against matrix products, weighted votes
// against numpy.bincount / argmax (first maximum), partial dependence and
// permutation importance against numpy's mean and population std; and the
// coalition masks of a wide draw (a 1 and a 0 in every row, weights from the
// exact binomial, equal arguments giving equal bits).
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;
class Ensembles : public LibrarySuite<kWorker> {};

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The numbers of a reply, a record's fields read in order.
std::vector<double> numbers(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":");
  return reply_numbers(at == std::string::npos ? reply : "{\"result\":" + reply.substr(at + 4));
}

struct Collected {
  std::vector<double> ours, tolerance;
  void take(const std::string& reply, double tol) {
    for (double v : numbers(reply)) {
      ours.push_back(v);
      tolerance.push_back(tol);
    }
  }
  void compare(const std::vector<double>& ref) const {
    ASSERT_EQ(ref.size(), ours.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(ours[i], ref[i], tolerance[i] * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
  }
};

TEST_F(Ensembles, StackingBlendingAndVotingAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  std::normal_distribution<double> z(0, 1);
  std::uniform_int_distribution<int64_t> label(-1, 4);
  std::string script = "import numpy as np\n";
  Collected got;
  for (int trial = 0; trial < 3; ++trial) {
    const std::size_t n = 40 + 60 * static_cast<std::size_t>(trial), m = 3 + 2 * static_cast<std::size_t>(trial);
    std::vector<double> x(n * m), y(n), coef(m), w(m);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < m; ++j) x[i * m + j] = z(rng) + static_cast<double>(j);
      y[i] = 0.7 * x[i * m] - 0.2 * x[i * m + m - 1] + 0.1 * z(rng);
    }
    for (std::size_t j = 0; j < m; ++j) {
      coef[j] = z(rng);
      w[j] = 0.5 + static_cast<double>(j);
    }
    const double lambda = 0.25 * trial;
    const std::string X = json_list(x), N = std::to_string(n), Mo = std::to_string(m);
    script += "X=np.array(" + X + ").reshape(" + N + "," + Mo + ");y=np.array(" + json_list(y) + ")\n";
    script += "A=X.T@X+" + json_number(lambda) + "*np.eye(" + Mo + ")\n";
    script += "for v in np.linalg.solve(A,X.T@y): print(repr(float(v)))\n";
    script += "for v in X@np.array(" + json_list(coef) + "): print(repr(float(v)))\n";
    // Read model-major, the same list is m models of n samples each.
    script += "P=np.array(" + X + ").reshape(" + Mo + "," + N + ")\n";
    script += "for v in np.average(P,axis=0,weights=np.array(" + json_list(w) + ")): print(repr(float(v)))\n";
    got.take(call("ensembles", "stack_fit_ridge", "[" + X + "," + N + "," + Mo + "," + json_list(y) + "," +
                                                      json_number(lambda) + "]"),
             1e-9);
    got.take(call("ensembles", "stack_predict", "[" + X + "," + N + "," + Mo + "," + json_list(coef) + "]"), 1e-12);
    got.take(call("ensembles", "blend_regression", "[" + X + "," + Mo + "," + N + "," + json_list(w) + "]"), 1e-12);

    std::vector<int64_t> labels(n * m);
    for (auto& l : labels) l = label(rng);
    const std::string L = int_list(labels);
    script += "L=np.array(" + L + ").reshape(" + Mo + "," + N + ");W=np.array(" + json_list(w) + ")\n";
    script += "for i in range(" + N + "):\n  ok=(L[:,i]>=0)&(L[:,i]<4)\n"
              "  print(int(np.argmax(np.bincount(L[ok,i],weights=W[ok],minlength=4))))\n";
    got.take(call("ensembles", "voting_classify", "[" + L + "," + Mo + "," + N + ",4," + json_list(w) + "]"), 0);
  }
  got.compare(python_numbers(script, "s007_ensembles_numpy"));
}

TEST_F(Ensembles, GroupStatisticsAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(11);
  std::normal_distribution<double> z(3, 2);
  std::string script = "import numpy as np\n";
  Collected got;
  for (int trial = 0; trial < 3; ++trial) {
    const std::size_t outer = 5 + 7 * static_cast<std::size_t>(trial);
    const std::size_t inner = 50 + 100 * static_cast<std::size_t>(trial);
    std::vector<double> v(outer * inner);
    for (double& e : v) e = z(rng);
    const double base = 0.125 * trial;
    const std::string V = json_list(v), O = std::to_string(outer), I = std::to_string(inner);
    script += "V=np.array(" + V + ").reshape(" + O + "," + I + ")\n";
    script += "for v in V.mean(axis=1): print(repr(float(v)))\nfor v in V.std(axis=1): print(repr(float(v)))\n";
    script += "for v in V.mean(axis=1)-" + json_number(base) + ": print(repr(float(v)))\n";
    script += "for v in V.std(axis=1): print(repr(float(v)))\n";
    got.take(call("explainability", "partial_dependence_grid", "[" + V + "," + O + "," + I + "]"), 1e-12);
    got.take(call("explainability", "permutation_importance_from_preds",
                  "[" + json_number(base) + "," + V + "," + O + "," + I + "]"),
             1e-12);
  }
  got.compare(python_numbers(script, "s007_group_stats_numpy"));
}

// The elimination pays for each column as it begins: a singular stack stops
// at its first pivot and answers [] however many models it has, while the
// 5,000 columns of a regular one (about 4e10 steps) are cut by the budget.
TEST_F(Ensembles, StackingEliminationPaysForTheColumnsItRuns) {
  auto zeros = [](std::size_t k) {
    std::string s = "[0";
    for (std::size_t j = 1; j < k; ++j) s += ",0";
    return s + "]";
  };
  EXPECT_EQ(call("ensembles", "stack_fit_ridge", "[" + zeros(400) + ",1,400,[1],0]"), R"({"result":[]})");
  EXPECT_EQ(call("ensembles", "stack_fit_ridge", "[" + zeros(2000) + ",1,2000,[1],0]"), R"({"result":[]})");
  EXPECT_EQ(call("ensembles", "stack_fit_ridge", "[" + zeros(5000) + ",1,5000,[1],1]"),
            R"({"error":"vorn_library_execution_failed: Vorn library execution failed for ensembles.stack_fit_ridge.",)"
            R"("error_code":"vorn_library_execution_failed",)"
            R"("error_message":"Vorn library execution failed for ensembles.stack_fit_ridge."})");
}

// Binomial coefficients exactly (as long double they are exact far enough).
double exact_weight(int64_t m, int64_t s) {
  long double c = 1;
  for (int64_t d = 1; d <= s; ++d) c = c * static_cast<long double>(m - d + 1) / static_cast<long double>(d);
  return static_cast<double>(static_cast<long double>(m - 1) / (c * s * (m - s)));
}

TEST_F(Ensembles, CoalitionMasksOfAWideDraw) {
  const int64_t m = 12, n = 400;
  const std::string args = "[" + std::to_string(m) + "," + std::to_string(n) + ",20261218]";
  const std::string reply = call("explainability", "shapley_sampling_weights", args);
  EXPECT_EQ(call("explainability", "shapley_sampling_weights", args), reply);
  EXPECT_EQ(call("explainability", "shapley_sampling_weights", "[12,400,-20261218]"), reply);
  const std::vector<double> v = numbers(reply);
  ASSERT_EQ(v.size(), static_cast<std::size_t>(n * m + n + 2));
  EXPECT_EQ(v[v.size() - 2], n);
  EXPECT_EQ(v[v.size() - 1], m);
  std::vector<int> by_count(m + 1, 0);
  for (int64_t i = 0; i < n; ++i) {
    int64_t ones = 0;
    for (int64_t j = 0; j < m; ++j) {
      const double b = v[static_cast<std::size_t>(i * m + j)];
      ASSERT_TRUE(b == 0 || b == 1);
      ones += static_cast<int64_t>(b);
    }
    ASSERT_GE(ones, 1);
    ASSERT_LT(ones, m);
    ++by_count[static_cast<std::size_t>(ones)];
    EXPECT_NEAR(v[static_cast<std::size_t>(n * m + i)], exact_weight(m, ones), 1e-14 * exact_weight(m, ones));
  }
  // Fair bits: the coalition size is binomial(12, 1/2) around 6.
  EXPECT_GT(by_count[5] + by_count[6] + by_count[7], n / 2);
  EXPECT_NE(call("explainability", "shapley_sampling_weights", "[12,400,20261219]"), reply);
}

}  // namespace
}  // namespace vorn::testing
