// The linear_models fits called directly, the way other builds call them:
// optimality of the fits and the likelihood's clamp and preconditions.
#include "library/linear_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/rtmath.h"

namespace {

namespace lm = vorn::lib::linear_models;

// Five rows, one feature, labels not separable.
const std::vector<double> kX = {-2, -1, 0, 1, 2};
const std::vector<int64_t> kY = {0, 1, 0, 1, 1};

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
