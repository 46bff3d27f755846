// evaluation.resample on worker_s007 against Random123's Philox-4x64-10:
// for the base rate and the accuracy at 0.5 every replicate value is a count
// over n, exact in any summation order, so the interval ends follow from the
// indices that Random123's words pick, the linear quantile rule and nothing
// else. Small calls run on one thread, large ones on the pool; both must
// give these bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "record_fields.h"
#include "support/library_fixture.h"
#include "support/random123_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;
class EvaluationResample : public LibrarySuite<kWorker> {};

const std::string M = "evaluation.resample";

TEST_F(EvaluationResample, CountMetricsFollowRandom123Draws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0, 1);
  struct Run {
    std::size_t n;
    int64_t metric;  // 2 accuracy at 0.5, 3 base rate
    int64_t replicates;
    double alpha;
    uint64_t seed;
  };
  const Run runs[] = {
      {37, 3, 500, 0.05, 0},                        // one thread
      {13, 2, 333, 0.1, 77},                        // one thread
      {61, 3, 4000, 0.01, 9223372036854775807ull},  // the pool
      {200, 2, 1500, 0.2, 123456789},               // the pool
  };
  for (const Run& run : runs) {
    std::vector<double> p(run.n), y(run.n);
    for (std::size_t i = 0; i < run.n; ++i) {
      p[i] = std::round(u(rng) * 100) / 100;
      y[i] = u(rng) < 0.4 ? 1.0 : 0.0;
    }
    auto hit = [&](std::size_t j) { return run.metric == 3 ? y[j] : ((p[j] >= 0.5) == (y[j] == 1.0)) ? 1.0 : 0.0; };
    double point_hits = 0;
    for (std::size_t j = 0; j < run.n; ++j) point_hits += hit(j);
    std::vector<double> values;
    for (int64_t r = 0; r < run.replicates; ++r) {
      double hits = 0;
      for (std::size_t i = 0; i < run.n; ++i)
        hits += hit(random123_index(run.seed, 33544, static_cast<uint64_t>(r) * run.n + i, run.n));
      values.push_back(hits / static_cast<double>(run.n));
    }
    std::sort(values.begin(), values.end());
    const double point = point_hits / static_cast<double>(run.n);
    const double lower = interpolated_quantile(values, run.alpha * 0.5);
    const double upper = interpolated_quantile(values, 1 - run.alpha * 0.5);
    const double distinct =
        static_cast<double>(std::unique(values.begin(), values.end()) - values.begin());

    const std::string args = "[" + json_list(p) + "," + json_list(y) + "," + std::to_string(run.n) + "," +
                             std::to_string(run.metric) + ",10,0," + std::to_string(run.replicates) + "," +
                             json_number(run.alpha) + "," + std::to_string(run.seed) + "]";
    const std::string reply = call(M, "bootstrap_metric_ci_flat", args);
    const std::vector<double> f = record_fields(reply);
    ASSERT_EQ(f.size(), 16u) << reply;
    EXPECT_EQ(f[0], 360) << reply;
    EXPECT_EQ(f[2], point) << reply;
    EXPECT_EQ(f[3], lower) << reply;
    EXPECT_EQ(f[4], upper) << reply;
    EXPECT_EQ(f[13], static_cast<double>(run.n) * static_cast<double>(run.replicates)) << reply;
    EXPECT_EQ(f[14], distinct) << reply;
    EXPECT_EQ(f[15], lower <= point && point <= upper ? 1 : 0) << reply;
    // the same request gives the same bits
    EXPECT_EQ(call(M, "bootstrap_metric_ci_flat", args), reply);
  }
#endif
}

}  // namespace
}  // namespace vorn::testing
