// linear_models: end to end on worker_s012 and the shared header called
// directly the way other builds call it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/rtmath.h"
#include "core/numtext.h"
#include "library/linear_models.h"
#include "s012_client.h"

namespace {

namespace lm = vorn::lib::linear_models;
using s012::ok;

std::string logistic(std::string_view coef, std::string_view b, bool conv, int it, std::string_view ll) {
  return ok("{\"__corvane_struct\":\"LogisticResult\",\"v\":[" + std::string(coef) + "," + std::string(b) + "," +
            (conv ? "true" : "false") + "," + std::to_string(it) + "," + std::string(ll) + "]}");
}
std::string enet(std::string_view coef, std::string_view b, bool conv, int64_t it) {
  return ok("{\"__corvane_struct\":\"ElasticNetResult\",\"v\":[" + std::string(coef) + "," + std::string(b) + "," +
            (conv ? "true" : "false") + "," + std::to_string(it) + "]}");
}
std::string f64(double x) { return vorn::num::format_float64(x); }

// Five rows, one feature, labels not separable.
const std::vector<double> kX = {-2, -1, 0, 1, 2};
const std::vector<int64_t> kY = {0, 1, 0, 1, 1};

TEST(LinearModels, EmptyAndDegenerateFits) {
  const std::string empty_logistic = logistic("[]", "0.0", false, 0, "0.0");
  const std::string empty_enet = enet("[]", "0.0", false, 0);
  // Cap 0: zero weights and the clamped starting intercept ln(q / (1 - q)).
  const double b0 = vorn::rt::ln(0.6 / (1 - 0.6));
  const double ll0 = lm::logistic_log_likelihood(kX, kY, 5, 1, {0.0, b0});
  const double all_pos = vorn::rt::ln(0.999 / (1 - 0.999));
  const double all_neg = vorn::rt::ln(0.001 / (1 - 0.001));
  s012::expect_replies(
      "linear_models",
      {
          {"logistic_fit", "[[],[],0,10,1e-8]", empty_logistic},
          {"logistic_fit", "[[1,2,3,4,5,6,7],[0,1],0,10,1e-8]", empty_logistic},
          {"logistic_fit", "[[-2,-1,0,1,2],[0,1,0,1,1],0,0,1e-8]", logistic("[0.0]", f64(b0), false, 0, f64(ll0))},
          {"logistic_fit", "[[],[1,1],0,0,1e-8]",
           logistic("[]", f64(all_pos), false, 0, f64(lm::logistic_log_likelihood({}, {1, 1}, 2, 0, {all_pos})))},
          // true and false are not Ints: they read 0, all negative.
          {"logistic_fit", "[[],[true,false],0,0,1e-8]",
           logistic("[]", f64(all_neg), false, 0, f64(lm::logistic_log_likelihood({}, {0, 0}, 2, 0, {all_neg})))},
          {"logistic_fit", "[[1,2],[0,1],0,10]", s012::arity("linear_models", "logistic_fit", "5", 4)},
          {"logistic_fit", "[[1,2],[0,1],1e999,10,1e-8]", s012::generic("linear_models", "logistic_fit")},
          {"logistic_predict_proba", "[[1,2,3,4,5],[1,2],0]", ok("[]")},
          {"logistic_predict_proba", "[[1,2],[],0]", ok("[]")},
          {"logistic_predict_proba", "[[0,0],[1],0]", ok("[0.5,0.5]")},
          {"logistic_predict_proba", "[[1,2],[1]]", s012::arity("linear_models", "logistic_predict_proba", "3", 2)},
          {"logistic_std_errors", "[[1,2,3],[0,1],[1],0,0]", ok("[]")},
          // A zero feature column: singular without a penalty, 1/sqrt(lambda) with one.
          {"logistic_std_errors", "[[0,0,0],[0,1,0],[0],0,0]", ok("[]")},
          {"logistic_std_errors", "[[0,0,0],[0,1,0],[0],0,4]",
           ok("[0.5," + f64(std::sqrt(1 / (3 * 0.25))) + "]")},
          {"logistic_std_errors", "[[0,0,0],[0,1,0],[0],0]", s012::arity("linear_models", "logistic_std_errors", "5", 4)},
          {"elasticnet_fit", "[[],[],0,0,10]", empty_enet},
          {"elasticnet_fit", "[[1,2,3],[1,2],0,0,10]", empty_enet},
          {"elasticnet_fit", "[[1,2,3],[1,2,3],0,0,10,1e-10,1]",
           s012::arity("linear_models", "elasticnet_fit", "5 or 6", 7)},
          // An L1 penalty above every |rho| keeps the weights at zero; the intercept is the target mean.
          {"elasticnet_fit", "[[1,2,3],[1,2,6],100,0,10]", enet("[0.0]", "3.0", true, 2)},
          {"elasticnet_fit", "[[0,0,0],[1,2,6],0,0,10]", enet("[0.0]", "3.0", true, 2)},
          // A tolerance of 0 never converges: the cap is reached (a fixed point skips the repeats).
          {"elasticnet_fit", "[[0,0,0],[1,2,6],0,0,1000000000000,0]", enet("[0.0]", "3.0", false, 1000000000000)},
          {"nope", "[]", s012::unknown("linear_models", "nope")},
      });
}

TEST(LinearModels, LibraryFitsMatchDirectCalls) {
  // The wire adds nothing: the reply is the direct call's result encoded.
  auto fit = lm::logistic_fit(kX, kY, 0.5, 50, 1e-10);
  EXPECT_EQ(s012::call("linear_models", "logistic_fit", "[[-2,-1,0,1,2],[0,1,0,1,1],0.5,50,1e-10]"),
            ok(vorn::codec::encode(fit)));
  auto en = lm::elasticnet_fit(kX, {1, 2, 2, 4, 5}, 0.1, 0.2, 500);
  EXPECT_EQ(s012::call("linear_models", "elasticnet_fit", "[[-2,-1,0,1,2],[1,2,2,4,5],0.1,0.2,500]"),
            ok(vorn::codec::encode(en)));
  auto se = lm::logistic_std_errors(kX, kY, fit.coefficients, fit.intercept, 0.5);
  EXPECT_EQ(s012::call("linear_models", "logistic_std_errors",
                       "[[-2,-1,0,1,2],[0,1,0,1,1]," + vorn::codec::encode(fit.coefficients) + "," +
                           f64(fit.intercept) + ",0.5]"),
            ok(vorn::codec::encode(se)));
}

TEST(LinearModelsHeader, LogisticFitReachesThePenalisedOptimum) {
  auto r = lm::logistic_fit(kX, kY, 0.5, 100, 1e-12);
  ASSERT_TRUE(r.converged);
  ASSERT_EQ(r.coefficients.size(), 1u);
  // Gradient of the penalised log-likelihood vanishes at the fit.
  double g0 = -0.5 * r.coefficients[0], g1 = 0;
  for (std::size_t i = 0; i < kX.size(); ++i) {
    double mu = lm::sigmoid(r.intercept + kX[i] * r.coefficients[0]);
    g0 += (kY[i] - mu) * kX[i];
    g1 += kY[i] - mu;
  }
  EXPECT_NEAR(g0, 0, 1e-9);
  EXPECT_NEAR(g1, 0, 1e-9);
  EXPECT_EQ(r.log_likelihood, lm::logistic_log_likelihood(kX, kY, 5, 1, {r.coefficients[0], r.intercept}));
  double pen = lm::logistic_penalized_log_likelihood(kX, kY, 0.5, 5, 1, {r.coefficients[0], r.intercept});
  EXPECT_EQ(pen, std::fma(-0.25, r.coefficients[0] * r.coefficients[0], r.log_likelihood));
  // A tolerance of 0 runs to the cap.
  auto capped = lm::logistic_fit(kX, kY, 0.5, 7, 0);
  EXPECT_FALSE(capped.converged);
  EXPECT_EQ(capped.iterations, 7);
}

TEST(LinearModelsHeader, LikelihoodClampAndPreconditions) {
  // A certain prediction is clamped at 1e-12 away from 0 and 1.
  EXPECT_EQ(lm::logistic_log_likelihood({1000}, {0}, 1, 1, {1, 0}), vorn::rt::ln(1 - (1 - 1e-12)));
  EXPECT_EQ(lm::logistic_log_likelihood({}, {}, 0, 3, {}), 0.0);
  EXPECT_EQ(lm::sigmoid(0), 0.5);
  EXPECT_EQ(lm::sigmoid(-800), 0.0);  // the runtime exp underflows to exactly 0
  EXPECT_THROW(lm::logistic_log_likelihood({1, 2}, {0, 1}, 2, 2, {0, 0, 0}), std::exception);
  EXPECT_THROW(lm::logistic_log_likelihood({1, 2}, {0}, 2, 1, {0, 0}), std::exception);
  EXPECT_THROW(lm::logistic_penalized_log_likelihood({1, 2}, {0, 1}, 1, 2, 1, {0}), std::exception);
}

TEST(LinearModelsHeader, ElasticNetMinimisesItsObjective) {
  const std::vector<double> X = {1, 0, 0, 1, 1, 1, 2, 1};  // 4 rows, 2 features
  const std::vector<double> y = {1, 2, 3, 5};
  auto r = lm::elasticnet_fit(X, y, 0.0, 0.0, 100000, 1e-13);
  ASSERT_TRUE(r.converged);
  // Without penalties the fit is least squares: residuals orthogonal to each column and sum to 0.
  double s0 = 0, s1 = 0, s = 0;
  for (int i = 0; i < 4; ++i) {
    double res = y[i] - r.intercept - X[i * 2] * r.coefficients[0] - X[i * 2 + 1] * r.coefficients[1];
    s0 += res * X[i * 2];
    s1 += res * X[i * 2 + 1];
    s += res;
  }
  EXPECT_NEAR(s0, 0, 1e-9);
  EXPECT_NEAR(s1, 0, 1e-9);
  EXPECT_NEAR(s, 0, 1e-9);
}

}  // namespace
