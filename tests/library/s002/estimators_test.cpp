// causal_inference.estimators on worker_s002 against scikit-learn: the two
// per-arm elastic-net fits of outcome_regression_ate over generated data,
// and the effect as the mean difference of the two fitted models (numpy).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;
class Estimators : public LibrarySuite<kWorker> {};

bool have_sklearn() { return python_numbers("import sklearn\nprint(1)\n", "s002_have_sklearn").size() == 1; }

// The top-level field texts of a tagged record reply.
std::vector<std::string> record_fields(const std::string& reply) {
  std::vector<std::string> out;
  const auto at = reply.find("\"v\":[");
  if (at == std::string::npos) return out;
  int depth = 0;
  std::string cur;
  for (std::size_t i = at + 5; i < reply.size(); ++i) {
    const char c = reply[i];
    if (depth == 0 && (c == ',' || c == ']')) {
      out.push_back(cur);
      cur.clear();
      if (c == ']') break;
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']') --depth;
    cur += c;
  }
  return out;
}

std::vector<double> numbers(const std::string& field) { return reply_numbers("{\"result\":" + field + "}"); }

std::string ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// ElasticNet(alpha = l1 + l2, l1_ratio = l1 / (l1 + l2)) minimises the same
// objective as the per-arm fit: squared error / 2n + l1 |w| + l2 |w|^2 / 2.
TEST_F(Estimators, OutcomeRegressionAgreesWithScikitLearn) {
  if (!have_sklearn()) GTEST_SKIP() << "python3-sklearn is not installed";
  std::mt19937_64 rng(25201);
  std::normal_distribution<double> z(0, 1);
  std::bernoulli_distribution coin(0.45);
  std::string script = "import numpy as np\nfrom sklearn.linear_model import ElasticNet\n";
  std::vector<double> ours;
  const double penalties[][2] = {{0.02, 0.05}, {0.0, 0.1}, {0.1, 0.0}};
  for (int trial = 0; trial < 3; ++trial) {
    const std::size_t n = 50 + 20 * static_cast<std::size_t>(trial), p = 3;
    std::vector<double> x(n * p), y(n);
    std::vector<int> t(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < p; ++j) x[i * p + j] = std::round(z(rng) * 1000) / 1000;
      t[i] = coin(rng) ? 1 : 0;
      y[i] = 2.0 + 1.5 * x[i * p] - 0.7 * x[i * p + 2] + (t[i] ? 1.0 + 0.5 * x[i * p + 1] : 0.0) + 0.3 * z(rng);
    }
    t[0] = 1;
    t[1] = 0;
    const double l1 = penalties[trial][0], l2 = penalties[trial][1];
    const std::string args = "[" + json_list(x) + "," + std::to_string(n) + "," + std::to_string(p) + "," + ints(t) +
                             "," + json_list(y) + "," + json_number(l1) + "," + json_number(l2) + ",100000,1e-13]";
    const std::vector<std::string> f = record_fields(call("causal_inference.estimators", "outcome_regression_ate", args));
    ASSERT_EQ(f.size(), 15u);
    ASSERT_EQ(f[0], "340");
    ours.push_back(numbers(f[2]).at(0));
    for (int k : {5, 7, 6, 8})
      for (double v : numbers(f[static_cast<std::size_t>(k)])) ours.push_back(v);
    script += "X=np.array(" + json_list(x) + ").reshape(-1,3);y=np.array(" + json_list(y) + ");t=np.array(" +
              ints(t) + ")\n";
    script += "fit=lambda m: ElasticNet(alpha=" + json_number(l1 + l2) + ",l1_ratio=" +
              json_number(l1 / (l1 + l2)) + ",tol=1e-14,max_iter=1000000).fit(X[m],y[m])\n";
    script += "a=fit(t==1);b=fit(t==0)\n";
    script += "print(repr(float(np.mean(a.predict(X)-b.predict(X)))))\n";
    script += "for m in (a,b):\n    [print(repr(float(v))) for v in m.coef_]; print(repr(float(m.intercept_)))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s002_outcome_regression_sklearn");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-8) << "value " << i;
}

}  // namespace
}  // namespace vorn::testing
