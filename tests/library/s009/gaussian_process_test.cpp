// gaussian_process against SciPy (cho_factor / cho_solve / solve_triangular)
// on generated noisy fits that need no jitter, properties of every fit and
// prediction, and the size and work limits of requests too large to answer.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends fits, predictions and likelihood requests to a worker and compares the numbers in its
// replies with a SciPy script, with known limits of the model and with exact error texts. A fit
// reply is split by record_fields into ten number lists, rebuilt as a record by fit_record, and
// sent back with the training inputs for a prediction or with the targets for a likelihood. The
// parser, the writer and the checks therefore share one field order and have to change together.
// The script receives the same inputs as text and returns one flat list that is cut up by offsets.
constexpr char kWorker[] = WORKER_S009_BIN;
class GaussianProcess : public LibrarySuite<kWorker> {};

// The fields of a record reply, each as its numbers (a scalar as one, true
// as 1 and false as 0); empty when the reply is not a record.
std::vector<std::vector<double>> record_fields(const std::string& reply) {
  // An error reply gives an empty result, and so does a number that cannot be read, so the
  // callers' checks on the field count stop the test before any field is indexed.
  std::vector<std::vector<double>> fields;
  std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return fields;
  // The search text is five characters long, so p starts at the first field. From there
  // [1,2],3,true] becomes {1,2}, {3} and {1}.
  const char* p = reply.c_str() + at + 5;
  while (*p && *p != ']') {
    std::vector<double> field;
    if (*p == '[') {
      ++p;
      while (*p && *p != ']') {
        if (*p == ',') ++p;
        char* end = nullptr;
        field.push_back(std::strtod(p, &end));
        // strtod leaves end at p when it reads nothing; without this return the loop would never
        // advance.
        if (end == p) return {};
        p = end;
      }
      ++p;
    } else if (std::string(p, 4) == "true") {
      field.push_back(1);
      p += 4;
    } else if (std::string(p, 5) == "false") {
      field.push_back(0);
      p += 5;
    } else {
      char* end = nullptr;
      field.push_back(std::strtod(p, &end));
      if (end == p) return {};
      p = end;
    }
    fields.push_back(field);
    if (*p == ',') ++p;
  }
  return fields;
}

// Draws from the caller's generator, so the order of the calls decides the data. The standard
// leaves the distribution's algorithm open, so other standard libraries may give other values; the
// checks don't depend on particular ones.
std::vector<double> uniform_list(std::mt19937_64& rng, std::size_t count, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(count);
  for (double& x : v) x = u(rng);
  return v;
}

// Needs all ten fields, since it indexes them unchecked; both callers assert the count first.
// Fields 2, 3 and 7 are written as integers (25.0 goes out as 25), and field 9 turns from 1 or 0
// back into true or false.
std::string fit_record(const std::vector<std::vector<double>>& f) {
  auto num = [](double x) { return json_number(x); };
  return R"({"__corvane_struct":"GPFit","v":[)" + json_list(f[0]) + "," + json_list(f[1]) + "," +
         std::to_string(static_cast<long long>(f[2][0])) + "," + std::to_string(static_cast<long long>(f[3][0])) +
         "," + num(f[4][0]) + "," + num(f[5][0]) + "," + num(f[6][0]) + "," +
         std::to_string(static_cast<long long>(f[7][0])) + "," + num(f[8][0]) + "," + (f[9][0] != 0 ? "true" : "false") +
         "]}";
}

// Prints L (n*n, row-major), alpha, then per test point mean and latent
// variance, then the log marginal likelihood.
constexpr char kReference[] = R"(
import numpy as np
from scipy.linalg import cho_factor, cho_solve, solve_triangular
X = np.array(X, dtype=float).reshape(-1, d); Z = np.array(Z, dtype=float).reshape(-1, d)
y = np.array(y, dtype=float)
def cov(A, B):
    D = np.sqrt(((A[:, None, :] - B[None, :, :]) ** 2).sum(-1))
    if kind == 0:
        return sv * np.exp(-0.5 * (D / ls) ** 2)
    a = np.sqrt(3.0) * D / ls
    return sv * (1 + a) * np.exp(-a)
K = cov(X, X) + nv * np.eye(len(X))
c, low = cho_factor(K, lower=True)
L = np.tril(c)
alpha = cho_solve((c, low), y)
Ks = cov(X, Z)
mean = Ks.T @ alpha
V = solve_triangular(L, Ks, lower=True)
var = np.maximum(sv - (V * V).sum(0), 0.0)
ll = -0.5 * y @ alpha - np.log(np.diag(L)).sum() - 0.5 * len(X) * np.log(2 * np.pi)
for v in list(L.ravel()) + list(alpha) + [x for pair in zip(mean, var) for x in pair] + [ll]:
    print(repr(float(v)))
)";

TEST_F(GaussianProcess, AgreesWithSciPyOnJitterFreeFits) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  // The fixed seed repeats the same draws on each run, so n, d and kind in a failure message are
  // enough to find the case again.
  std::mt19937_64 rng(909);
  // n, d, test points
  const int shapes[][3] = {{1, 1, 3}, {2, 2, 4}, {5, 1, 6}, {12, 3, 5}, {25, 2, 8}, {40, 4, 6}, {150, 3, 10}};
  for (const auto& shape : shapes) {
    // Kind 0 is the squared-exponential kernel and kind 1 the Matern 3/2 form, matching the
    // branches of cov in the reference script.
    for (int kind = 0; kind <= 1; ++kind) {
      const auto n = static_cast<std::size_t>(shape[0]), d = static_cast<std::size_t>(shape[1]),
                 m = static_cast<std::size_t>(shape[2]);
      const std::vector<double> x = uniform_list(rng, n * d, 0.0, 3.0);
      const std::vector<double> y = uniform_list(rng, n, -2.0, 2.0);
      // The test points reach half a unit beyond the training range on both sides, so some
      // predictions extrapolate.
      const std::vector<double> z = uniform_list(rng, m * d, -0.5, 3.5);
      const double ls = uniform_list(rng, 1, 0.6, 2.0)[0];
      const double sv = uniform_list(rng, 1, 0.5, 2.0)[0];
      // Noise of at least a tenth of the signal variance keeps every eigenvalue of K at 0.05 or
      // more, so the Cholesky factorisation needs no jitter.
      const double nv = sv * uniform_list(rng, 1, 0.1, 0.5)[0];
      const std::string where = "n=" + std::to_string(n) + " d=" + std::to_string(d) + " kind=" + std::to_string(kind);

      const std::string fit_reply =
          call("gaussian_process", "gp_fit",
               "[" + json_list(x) + "," + json_list(y) + "," + std::to_string(d) + "," + json_number(ls) + "," +
                   json_number(sv) + "," + json_number(nv) + "," + std::to_string(kind) + "]");
      const auto fit = record_fields(fit_reply);
      ASSERT_EQ(fit.size(), 10u) << fit_reply.substr(0, 200) << " " << where;
      ASSERT_EQ(fit[9][0], 1.0) << where;
      // The reference adds no jitter to K; with any here the two sides would factor different
      // matrices.
      EXPECT_EQ(fit[8][0], 0.0) << "jitter " << where;
      ASSERT_EQ(fit[0].size(), n * n) << where;
      ASSERT_EQ(fit[1].size(), n) << where;
      EXPECT_EQ(fit[2][0], static_cast<double>(n));
      EXPECT_EQ(fit[3][0], static_cast<double>(d));
      // Exact equality: the parameters travel as text in both directions, and each has to return
      // as the same double.
      EXPECT_EQ(fit[4][0], ls);
      EXPECT_EQ(fit[5][0], sv);
      EXPECT_EQ(fit[6][0], nv);
      EXPECT_EQ(fit[7][0], kind);

      // The inputs x go along with the record because none of its ten fields holds them, and the
      // covariance with the new points needs them.
      const auto pred = record_fields(call("gaussian_process", "gp_predict",
                                           "[" + json_list(x) + "," + fit_record(fit) + "," + json_list(z) + "]"));
      ASSERT_EQ(pred.size(), 3u) << where;
      ASSERT_EQ(pred[0].size(), m) << where;
      ASSERT_EQ(pred[1].size(), m) << where;
      EXPECT_EQ(pred[2][0], 1.0) << where;
      const std::vector<double> ll =
          reply_numbers(call("gaussian_process", "gp_loglik", "[" + fit_record(fit) + "," + json_list(y) + "]"));
      ASSERT_EQ(ll.size(), 1u) << where;

      const std::vector<double> ref = numpy_numbers(
          "X = " + json_list(x) + "\nZ = " + json_list(z) + "\ny = " + json_list(y) + "\nd = " + std::to_string(d) +
              "\nkind = " + std::to_string(kind) + "\nls = " + json_number(ls) + "\nsv = " + json_number(sv) +
              "\nnv = " + json_number(nv) + "\n" + kReference,
          "gaussian_process_reference");
      // L, alpha, a mean and variance for each test point, then the likelihood: for n = 2 and m =
      // 4 that is 4 + 2 + 8 + 1 = 15 numbers.
      ASSERT_EQ(ref.size(), n * n + n + 2 * m + 1) << "reference script failed " << where;

      // Errors are measured against the largest entry of L and of alpha, since a small entry can
      // be the difference of larger ones and carry their rounding.
      double lmax = 0, amax = 0;
      for (std::size_t i = 0; i < n * n; ++i) lmax = std::fmax(lmax, std::fabs(ref[i]));
      for (std::size_t i = 0; i < n; ++i) amax = std::fmax(amax, std::fabs(ref[n * n + i]));
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          if (j > i) {
            EXPECT_EQ(fit[0][i * n + j], 0.0) << "above the diagonal " << i << "," << j << " " << where;
          } else {
            EXPECT_NEAR(fit[0][i * n + j], ref[i * n + j], 1e-9 * lmax) << "L " << i << "," << j << " " << where;
          }
        }
        EXPECT_NEAR(fit[1][i], ref[n * n + i], 1e-9 * amax) << "alpha " << i << " " << where;
      }
      for (std::size_t t = 0; t < m; ++t) {
        // Means and variances alternate after L and alpha: with n = 2, point t = 1 has its mean at
        // 4 + 2 + 2 = 8 and its variance at 9.
        const double mean = ref[n * n + n + 2 * t], var = ref[n * n + n + 2 * t + 1];
        EXPECT_NEAR(pred[0][t], mean, 1e-9 * std::fmax(1.0, std::fabs(mean))) << "mean " << t << " " << where;
        // The variance is sv minus a sum of squares, so its rounding error scales with sv even
        // where the result is close to zero.
        EXPECT_NEAR(pred[1][t], var, 1e-9 * sv) << "variance " << t << " " << where;
        EXPECT_GE(pred[1][t], 0.0) << where;
        EXPECT_LE(pred[1][t], sv) << where;
      }
      // The runtime's ln is within about 1.2e-9 of the true one per term.
      const double r = ref.back();
      // Allows 2e-9 for each of the n logarithms of L's diagonal: 3e-7 at n = 150, plus a relative
      // part for the other sums.
      EXPECT_NEAR(ll[0], r, 2e-9 * static_cast<double>(n) + 1e-9 * std::fabs(r)) << "log likelihood " << where;
    }
  }
}

// At the training points with little noise the mean follows the targets and
// the variance nearly vanishes; far from them it is the prior.
TEST_F(GaussianProcess, InterpolatesAndRevertsToThePrior) {
  const std::vector<double> x = {0.0, 0.7, 1.9, 3.2, 4.0};
  const std::vector<double> y = {0.3, -1.1, 0.8, 2.0, 1.4};
  const auto fit = record_fields(
      call("gaussian_process", "gp_fit", "[" + json_list(x) + "," + json_list(y) + ",1,0.9,1.5,1e-6,0]"));
  ASSERT_EQ(fit.size(), 10u);
  std::vector<double> z = x;
  // Far from all the data: the last training point is 496 away, about 551 length scales.
  z.push_back(500.0);
  const auto pred = record_fields(
      call("gaussian_process", "gp_predict", "[" + json_list(x) + "," + fit_record(fit) + "," + json_list(z) + "]"));
  ASSERT_EQ(pred.size(), 3u);
  ASSERT_EQ(pred[0].size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    // At a training point the mean equals y minus nv times alpha, so with nv = 1e-6 an alpha below
    // 100 stays within this tolerance.
    EXPECT_NEAR(pred[0][i], y[i], 1e-4) << i;
    EXPECT_NEAR(pred[1][i], 0.0, 1e-5) << i;
  }
  // The exponent is near -152,000, far below where exp underflows to zero, so the covariances
  // vanish and the prior's 0 and 1.5 come back exactly.
  EXPECT_EQ(pred[0][5], 0.0);
  EXPECT_EQ(pred[1][5], 1.5);
}

// Whole numbers cycling through 0 to 96, used as inputs and as targets alike; past 97 points the
// inputs repeat.
std::string points(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(i % 97);
  return s + "]";
}

// Requests whose reply could not fit a frame are refused as too large,
// those whose work passes the budget fail generically; the worker stays up.
TEST_F(GaussianProcess, RefusesFitsAndPredictionsTooLargeToAnswer) {
  // 4,100 points: a factor of 16.8 million entries.
  EXPECT_EQ(call("gaussian_process", "gp_fit", "[" + points(4100) + "," + points(4100) + ",1,1,1,0.5,0]")
                .rfind(R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
  // 4,000 points: the tiled factor runs well within the budget, and the
  // factor's text (74 MB) is what cannot fit.
  EXPECT_EQ(call("gaussian_process", "gp_fit", "[" + points(4000) + "," + points(4000) + ",1,1,1,0.5,0]")
                .rfind(R"({"error":"result_too_large: the result would hold at least 74098062 bytes)", 0),
            0u);
  // A hand-made 1,500-point record asked for 20,000 points: ten times the
  // budget, refused before the first.
  std::string chol = "[";
  // An all-zero factor of 2,250,000 entries is enough, because the request is to be refused before
  // the factor is used.
  for (std::size_t i = 0; i < 1500u * 1500u; ++i) chol += i ? ",0" : "0";
  chol += "]";
  const std::string record = R"({"__corvane_struct":"GPFit","v":[)" + chol + "," + points(1500) +
                             ",1500,1,1.0,1.0,0.0,0,0.0,true]}";
  EXPECT_EQ(call("gaussian_process", "gp_predict", "[" + points(1500) + "," + record + "," + points(20000) + "]"),
            R"({"error":"vorn_library_execution_failed: Vorn library execution failed for gaussian_process.gp_predict.",)"
            R"("error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for )"
            R"(gaussian_process.gp_predict."})");
  // Comes after the refusals on purpose: a normal answer here shows that the worker survived them.
  EXPECT_EQ(call("gaussian_process", "kernel_rbf", "[0,1,2]"), R"({"result":2.0})");
}

}  // namespace
}  // namespace vorn::testing
