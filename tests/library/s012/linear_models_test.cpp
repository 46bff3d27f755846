// The linear_models fits called directly, the way other builds call them:
// optimality of the fits and the likelihood's clamp and preconditions. The
// suite runs again in a child process on the portable path
// (VORN_CPU_BASELINE=1).
#include "library/linear_models.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/rtmath.h"
#include "support/baseline_pass.h"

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

// Twelve rows of four features (five Newton columns, past a four-lane
// block), penalty 0.05: the iteration that halves its step once reads the
// logistic function and likelihood of the trial it keeps. Reference:
// Newton's method with the same start, step rule and tolerance in NumPy
// double precision, 12 iterations.
TEST(LinearModelsHeader, LogisticFitThroughAHalvedStepMatchesAnIndependentNewton) {
  const std::vector<double> X = {-3, 7,  6, 1,  7,  -9, 1,  7, -2, -7, 5, -5, 9,  -6, -5, -5,
                                 -9, -3, 4, 0,  5,  -9, -7, 9, -2, 6,  -8, -4, 6, 3,  2,  7,
                                 3,  -9, 6, -4, -3, -1, 4,  1, -9, 5,  2, -2, 8, 8,  2,  -7};
  const std::vector<int64_t> y = {1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0};
  const double ref[] = {0.3669523404758235, 0.18348332875030804, 0.8103542933676849, 3.0223868115109243,
                        10.524534759375113};
  auto r = lm::logistic_fit(X, y, 0.05, 100, 1e-12);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 12);
  ASSERT_EQ(r.coefficients.size(), 4u);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(r.coefficients[j], ref[j], 1e-9) << j;
  EXPECT_NEAR(r.intercept, ref[4], 1e-9);
  std::vector<double> w = r.coefficients;
  w.push_back(r.intercept);
  EXPECT_EQ(r.log_likelihood, lm::logistic_log_likelihood(X, y, 12, 4, w));
}

// All-zero feature columns add exact zeros to every sum and elimination
// step and keep their weights at 0 under a penalty: the one-feature fit,
// bit for bit, with 299 such columns after its feature (the wide systems
// take the plain loop).
TEST(LinearModelsHeader, ZeroColumnsLeaveTheFitAsItIs) {
  const std::size_t wide = 300;
  std::vector<double> X(kX.size() * wide, 0.0);
  for (std::size_t i = 0; i < kX.size(); ++i) X[i * wide] = kX[i];
  auto one = lm::logistic_fit(kX, kY, 0.5, 100, 1e-12);
  auto r = lm::logistic_fit(X, kY, 0.5, 100, 1e-12);
  ASSERT_EQ(r.coefficients.size(), wide);
  EXPECT_EQ(r.coefficients[0], one.coefficients[0]);
  for (std::size_t j = 1; j < wide; ++j) EXPECT_EQ(r.coefficients[j], 0.0) << j;
  EXPECT_EQ(r.intercept, one.intercept);
  EXPECT_EQ(r.iterations, one.iterations);
  EXPECT_EQ(r.log_likelihood, one.log_likelihood);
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

// The sum is the rows' terms in row order, each ln of the clamped logistic
// function of the fused predictor. 600 rows of ln(1e-12) make the sum large
// enough that each of the next four terms, ln(1 - 1e-12), is under half its
// unit in the last place: added one by one they leave it, added in pairs
// first they would not. A tail of three rows, predictors -0 and NaN too.
TEST(LinearModelsHeader, LikelihoodSumsTheRowsInOrder) {
  std::vector<double> X;
  std::vector<int64_t> y;
  for (int i = 0; i < 600; ++i) X.insert(X.end(), {-800, 0});
  for (int i = 0; i < 4; ++i) X.insert(X.end(), {800, 0});
  X.insert(X.end(), {-0.0, 0.0, std::nan(""), 1, 2.25, -0.75});
  y.assign(607, 1);
  y[605] = 0;
  const std::vector<double> w = {1, 0.5, -0.0};
  double expect = 0.0;
  for (std::size_t i = 0; i < 607; ++i) {
    double z = std::fma(X[2 * i + 1], w[1], std::fma(X[2 * i], w[0], w[2]));
    double pi = vorn::rt::min(vorn::rt::max(lm::sigmoid(z), 1e-12), 1.0 - 1e-12);
    expect += y[i] != 0 ? vorn::rt::ln(pi) : vorn::rt::ln(1.0 - pi);
  }
  EXPECT_EQ(lm::logistic_log_likelihood(X, y, 607, 2, w), expect);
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

// The suite again in a child on the portable path, which must pass alike.
TEST(LinearModelsPortable, PortablePathPassesTheSuite) {
  vorn::testing::expect_baseline_pass("LinearModelsHeader.*");
}

}  // namespace
