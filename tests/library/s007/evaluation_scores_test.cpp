// evaluation.scores on worker_s007 over generated forecasts: the Brier
// score, log loss and accuracy against scikit-learn, and Murphy's identity
// (Brier = uncertainty + reliability - resolution), which holds exactly when
// every bin holds a single prediction value.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "record_fields.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Scores seeded forecasts on the worker and checks the record fields by index. The first test
// collects the reports while it builds one Python script, then runs the script and compares five
// reference numbers per trial. The second needs no Python: it checks that the parts of a single
// reply add up.
constexpr char kWorker[] = WORKER_S007_BIN;
class EvaluationScores : public LibrarySuite<kWorker> {};

const std::string M = "evaluation.scores";

// Report fields: 5 base_rate, 6 accuracy, 8 brier, 10 reliability,
// 11 resolution, 12 uncertainty, 15 log_loss, 18 clipped_count.
TEST_F(EvaluationScores, ReportAgreesWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::string script =
      "from sklearn.metrics import brier_score_loss, log_loss, accuracy_score\n"
      "import numpy as np\n";
  std::vector<std::vector<double>> reports;
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t n = 40 + 300 * static_cast<std::size_t>(trial);
    std::vector<double> p(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The label is 1 with probability p, so a prediction of exactly 0 or 1 is never wrong and
      // the log loss stays moderate.
      p[i] = trial == 3 ? std::round(u(rng) * 10) / 10 : u(rng);  // exact 0, 0.5 and 1 in the last trial
      y[i] = u(rng) < p[i] ? 1.0 : 0.0;
    }
    const std::string P = json_list(p), Y = json_list(y);
    // Seven bins with the policy alternating by trial. The script knows neither, so the compared
    // scores must not depend on the binning.
    const std::string args = "[" + P + "," + Y + "," + std::to_string(n) + ",7," + std::to_string(trial % 2) + "]";
    reports.push_back(record_fields(call(M, "evaluate_flat", args)));
    ASSERT_EQ(reports.back().size(), 22u) << args;
    ASSERT_EQ(reports.back()[0], 360) << args;
    // A prediction of exactly 0.5 counts as class 1. The last number counts the predictions that
    // clipping at 1e-7 moves, and labels=[0,1] keeps the log loss defined if a sample holds a
    // single class.
    script += "p=np.array(" + P + ")\ny=np.array(" + Y +
              ")\nprint(repr(brier_score_loss(y,p)),repr(log_loss(y,p,eps=1e-7,labels=[0,1])),"
              "repr(accuracy_score(y,(p>=0.5).astype(float))),repr(float(np.mean(y))),"
              "int(np.sum((p<1e-7)|(p>1-1e-7))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s007_scores_sklearn");
  ASSERT_EQ(ref.size(), 5 * reports.size());
  for (std::size_t t = 0; t < reports.size(); ++t) {
    const std::vector<double>& r = reports[t];
    const double* s = &ref[5 * t];
    EXPECT_NEAR(r[8], s[0], 1e-12 * s[0]) << "trial " << t;
    EXPECT_NEAR(r[15], s[1], 1e-9 * s[1]) << "trial " << t;
    // Accuracy is a count divided by n, so it is compared without a tolerance.
    EXPECT_EQ(r[6], s[2]) << "trial " << t;
    EXPECT_NEAR(r[5], s[3], 1e-15) << "trial " << t;
    EXPECT_EQ(r[18], s[4]) << "trial " << t;
  }
}

TEST_F(EvaluationScores, MurphyIdentityWithOneValuePerBin) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> grid(0, 9);
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t n : {25u, 400u, 5000u}) {
    std::vector<double> p(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Values sit half a bin from the edges, so rounding cannot move them to a neighbour: grid 3
      // gives 0.35, and 0.35 * 10 = 3.5 falls in bin 3.
      p[i] = 0.05 + 0.1 * grid(rng);  // one value in each of ten equal-width bins
      y[i] = u(rng) < p[i] ? 1.0 : 0.0;
    }
    const std::vector<double> d = record_fields(
        call(M, "brier_decomposition_flat", "[" + json_list(p) + "," + json_list(y) + "," + std::to_string(n) + ",10,0]"));
    ASSERT_EQ(d.size(), 13u);
    ASSERT_EQ(d[0], 360);
    const double brier = d[2], reliability = d[3], resolution = d[4], uncertainty = d[5], residual = d[7];
    // Recomputed here from the four reported parts, apart from the worker's own residual checked
    // next.
    EXPECT_NEAR(brier, uncertainty + reliability - resolution, 1e-14) << n;
    EXPECT_LE(std::fabs(residual), 1e-14) << n;
    EXPECT_EQ(d[8], 1) << "consistent, n = " << n;
  }
}

}  // namespace
}  // namespace vorn::testing
