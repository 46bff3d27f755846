// ml.clustering.kmeans against the call budget on worker_s014, with inputs
// too long to write out: ten starts of Lloyd passes on 20,000 uniform points
// of 8 coordinates, k = 50, run until no centroid moves, take well under a
// yardstick and are answered. The answer is checked for what a converged
// clustering is: every point labelled with its nearest centroid, every
// centroid the mean of its points, the inertia their squared distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

TEST(KMeansBudget, UniformPointsRunToTheirFixedPoint) {
  const std::size_t n = 20000, d = 8, k = 50;
  uint64_t state = 2027;
  std::vector<double> x(n * d);
  std::string rows = "[";
  for (std::size_t i = 0; i < n; ++i) {
    rows += i ? ",[" : "[";
    for (std::size_t j = 0; j < d; ++j) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Six decimals in [-1, 1), as written.
      x[i * d + j] = static_cast<double>(static_cast<int64_t>(state >> 44) - 524288) / 524288.0;
      char b[32];
      std::snprintf(b, sizeof b, "%.17g", x[i * d + j]);
      rows += (j ? "," : "") + std::string(b);
    }
    rows += "]";
  }
  rows += "]";
  WorkerProcess worker(WORKER_S014_BIN, "", true);
  Client client = worker.connect();
  const std::optional<std::string> got = client.request(
      R"({"type":"library_execute","module":"ml.clustering","function":"kmeans","args":[)" + rows + "," +
      std::to_string(k) + ",2147483647,0]}");
  ASSERT_TRUE(got.has_value());
  // The record's fields: centroids, labels, inertia, n_iter.
  const std::size_t at = got->find(R"("v":)");
  ASSERT_NE(at, std::string::npos) << got->substr(0, 300);
  const std::vector<double> v = reply_numbers("{\"result\":" + got->substr(at + 4));
  ASSERT_EQ(v.size(), k * d + n + 2) << got->substr(0, 300);
  const double* centroid = v.data();
  const double* label = v.data() + k * d;
  std::vector<double> sum(k * d, 0.0), count(k, 0.0);
  double inertia = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(label[i]);
    ASSERT_LT(c, k);
    double best = INFINITY, own = 0.0;
    for (std::size_t q = 0; q < k; ++q) {
      double s = 0.0;
      for (std::size_t j = 0; j < d; ++j) s += (x[i * d + j] - centroid[q * d + j]) * (x[i * d + j] - centroid[q * d + j]);
      best = std::min(best, s);
      if (q == c) own = s;
    }
    ASSERT_LE(own, best * (1 + 1e-12) + 1e-300) << "point " << i;
    inertia += own;
    count[c] += 1;
    for (std::size_t j = 0; j < d; ++j) sum[c * d + j] += x[i * d + j];
  }
  for (std::size_t q = 0; q < k; ++q) {
    ASSERT_GT(count[q], 0) << q;
    for (std::size_t j = 0; j < d; ++j) EXPECT_NEAR(centroid[q * d + j], sum[q * d + j] / count[q], 1e-12) << q;
  }
  EXPECT_NEAR(v[k * d + n], inertia, 1e-9 * inertia);
  EXPECT_GE(v[k * d + n + 1], 1.0);
}

}  // namespace
}  // namespace vorn::testing
