// causal_inference.propensity on worker_s002 against independent references:
// the logistic propensity fit against scikit-learn's LogisticRegression
// (C = 1 / penalty, intercept unpenalised) and, without a penalty, against
// statsmodels' Logit (standard errors, log-likelihood); optimal matching
// against SciPy's linear_sum_assignment on generated instances, which also
// shows that no solver self-check failure ever reads as a caliper failure.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/json_text.h"
#include "core/work_meter.h"
#include "support/record_replies.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::lib::causal_inference::propensity {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;
class Propensity : public LibrarySuite<kWorker> {};

const std::string M = "causal_inference.propensity";

std::string json_ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Scores, coefficients, intercept, and (penalty 0) standard errors and the
// log-likelihood, to the fit's tolerance.
TEST_F(Propensity, FitAgreesWithScikitLearnAndStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn, statsmodels"),
                      "python3-numpy", "python3-sklearn", "python3-statsmodels");
  std::mt19937_64 rng(2002);
  std::normal_distribution<double> z(0, 1);
  std::uniform_real_distribution<double> u(0, 1);
  std::string script =
      "import numpy as np, warnings\nwarnings.filterwarnings('ignore')\n"
      "from sklearn.linear_model import LogisticRegression\nimport statsmodels.api as sm\n";
  std::vector<double> ours;
  std::vector<double> tol;
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t m = 80 + 40 * static_cast<std::size_t>(trial), p = 2 + static_cast<std::size_t>(trial % 2);
    const double penalty = trial < 2 ? 0.0 : 0.75 * trial;
    std::vector<double> x(m * p);
    std::vector<int> t(m);
    for (std::size_t i = 0; i < m; ++i) {
      double eta = 0.3;
      for (std::size_t j = 0; j < p; ++j) {
        x[i * p + j] = z(rng) * (1.0 + static_cast<double>(j));
        eta += (j % 2 ? -0.4 : 0.6) * x[i * p + j];
      }
      t[i] = u(rng) < 1.0 / (1.0 + std::exp(-eta)) ? 1 : 0;
    }
    const std::string args = "[" + json_list(x) + "," + std::to_string(m) + "," + std::to_string(p) + "," +
                             json_ints(t) + "," + json_number(penalty) + ",200,1e-12]";
    const std::vector<double> v = record_numbers(call(M, "propensity_fit", args));
    ASSERT_EQ(v.size(), 2 + m + p + 1 + (p + 1) + 3 + 4 + 1 + 4) << args;
    ASSERT_EQ(v[0], 340);
    script += "X=np.array(" + json_list(x) + ").reshape(" + std::to_string(m) + "," + std::to_string(p) +
              ");t=np.array(" + json_ints(t) + ")\n";
    script += penalty > 0 ? "f=LogisticRegression(C=1/" + json_number(penalty) + ",solver='newton-cg',tol=1e-14,max_iter=10000).fit(X,t)\n"
                          : "f=LogisticRegression(penalty=None,solver='newton-cg',tol=1e-14,max_iter=10000).fit(X,t)\n";
    script += "for s in f.predict_proba(X)[:,1]: print(repr(float(s)))\n";
    script += "for c in list(f.coef_[0])+[f.intercept_[0]]: print(repr(float(c)))\n";
    for (std::size_t k = 0; k < m + p + 1; ++k) {
      ours.push_back(v[2 + k]);
      tol.push_back(1e-5);
    }
    if (penalty == 0.0) {
      script += "r=sm.Logit(t, np.column_stack([X, np.ones(len(t))])).fit(disp=0, method='newton', tol=1e-14)\n";
      script += "for s in r.bse: print(repr(float(s)))\nprint(repr(float(r.llf)))\n";
      for (std::size_t k = 0; k < p + 1; ++k) {
        ours.push_back(v[2 + m + p + 1 + k]);
        tol.push_back(1e-5);
      }
      ours.push_back(v[2 + m + p + 1 + p + 1 + 2]);
      tol.push_back(1e-8);
    }
  }
  const std::vector<double> ref = python_numbers(script, "s002_propensity_fit");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], tol[i] * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
}

// The work limit admits the fit and the standard errors after it: a fit
// whose work spends the call's budget many times over still answers whole.
TEST_F(Propensity, AnAdmittedFitThatSpendsTheBudgetAnswersWithItsStandardErrors) {
  std::mt19937_64 rng(32768);
  std::bernoulli_distribution coin(0.5);
  const std::size_t m = 4096, p = 16;
  std::vector<double> x(m * p);
  std::vector<int> t(m);
  for (double& v : x) v = coin(rng) ? 1.0 : 0.0;
  for (int& v : t) v = coin(rng) ? 1 : 0;
  const std::string args = "[" + json_list(x) + "," + std::to_string(m) + "," + std::to_string(p) + "," +
                           json_ints(t) + ",1.0,1,1e300]";
  const lib::Module& module = lib::causal_inference::propensity::module();
  const std::string whole = lib::dispatch(module, "propensity_fit", args);
  const std::vector<std::string_view> fields =
      json::split_array(json::get_array_text(json::get_object_text(whole, "result"), "v"));
  ASSERT_GT(fields.size(), 5u) << whole.substr(0, 200);
  EXPECT_EQ(fields[0], "340");  // ok
  EXPECT_EQ(json::parse_float64_array(fields[5]).size(), p + 1);  // the standard errors
  guard::CallScope call(uint64_t{1} << 16);
  EXPECT_EQ(lib::dispatch(module, "propensity_fit", args), whole);
}

// The distance sum of every optimal matching is SciPy's optimum over the
// cells within the caliper; when SciPy needs a forbidden cell the answer is
// "no_unit_matched_within_caliper", and never any other failure.
TEST_F(Propensity, OptimalMatchingAgreesWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(0, 1);
  std::string script = "import numpy as np\nfrom scipy.optimize import linear_sum_assignment\n";
  std::vector<std::vector<double>> replies;
  for (int trial = 0; trial < 40; ++trial) {
    const int n_t = 2 + trial % 5, n_c = n_t + trial % 4;
    std::vector<int> t;
    for (int i = 0; i < n_t; ++i) t.push_back(1);
    for (int i = 0; i < n_c; ++i) t.push_back(0);
    std::shuffle(t.begin(), t.end(), rng);
    std::vector<double> e(t.size()), y(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      e[i] = std::round(u(rng) * 1000.0) / 1000.0;
      y[i] = std::round(u(rng) * 100.0);
    }
    const double caliper = 0.05 + 0.3 * u(rng);
    replies.push_back(record_numbers(
        call(M, "match_optimal", "[" + json_list(y) + "," + json_ints(t) + "," + json_list(e) + "," +
                                     json_number(caliper) + "]")));
    script += "e=" + json_list(e) + ";t=" + json_ints(t) + ";cal=" + json_number(caliper) + "\n";
    script +=
        "tr=[i for i in range(len(t)) if t[i]==1];co=[i for i in range(len(t)) if t[i]==0]\n"
        "m=np.array([[abs(e[a]-e[b]) if abs(e[a]-e[b])<=cal else 1e6 for b in co] for a in tr])\n"
        "r,c=linear_sum_assignment(m);s=float(m[r,c].sum())\nprint(repr(s) if s<1e6 else -1)\n";
  }
  const std::vector<double> ref = python_numbers(script, "s002_match_optimal");
  ASSERT_EQ(ref.size(), replies.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ASSERT_FALSE(replies[i].empty());
    if (ref[i] < 0) {
      EXPECT_EQ(replies[i][0], 355) << "instance " << i;
      continue;
    }
    ASSERT_EQ(replies[i][0], 340) << "instance " << i;
    // status, ok, att, then the two index lists of n_matched entries each
    const std::size_t pairs = (replies[i].size() - 14) / 2;
    EXPECT_NEAR(replies[i][3 + 2 * pairs + 6], ref[i], 1e-9) << "instance " << i;
  }
}

}  // namespace
}  // namespace vorn::testing
