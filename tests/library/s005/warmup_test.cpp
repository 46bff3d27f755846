// The shared MSER warm-up routine, called the way the replications and the
// warm-up module of another build call it: the documented edge cases, the
// order of the checks, and generated series against the MSER rule written
// out in Python (tests/oracles/s005_event_runs.py, fused steps exact).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/discrete_event/warmup.h"
#include "event_model.h"
#include "support/reference.h"

namespace vorn::lib::discrete_event::warmup {
namespace {

// A refusal is expected to carry its status and no partial results. Even n reads 0 rather than the
// count that was passed in.
void expect_zeroed(const WarmupReport& r, int64_t status) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.n_batches, 0);
  EXPECT_FALSE(r.truncation_found);
  EXPECT_EQ(r.mser_statistic, 0.0);
  EXPECT_TRUE(r.batch_means.empty());
}

// Most of these calls break two rules at once, and the status shows which check comes first. The
// order pinned here is 403, 402, 418, 401.
TEST(WarmupMser, ChecksInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> eight(8, 1.0);
  // Nine values are asked of a list of eight. The second call also has batch size 0, which alone
  // gives 418, so the length check has to come first.
  expect_zeroed(warmup_mser_flat(eight, 9, 2), 403);
  expect_zeroed(warmup_mser_flat(eight, 9, 0), 403);
  expect_zeroed(warmup_mser_flat(std::vector<double>{nan}, 0, 1), 402);
  // A count below 1 gives 402 ahead of the batch size check, and the NaN above shows that it also
  // precedes the finiteness check.
  expect_zeroed(warmup_mser_flat(eight, -1, 0), 402);
  expect_zeroed(warmup_mser_flat(eight, 8, 0), 418);
  expect_zeroed(warmup_mser_flat(eight, 8, 65537), 418);
  expect_zeroed(warmup_mser_flat(std::vector<double>{1, 2, 3, 4, 5, 6, 7, nan}, 8, 65537), 418);
  expect_zeroed(warmup_mser_flat(std::vector<double>{1, 2, 3, 4, 5, 6, 7, nan}, 8, 2), 401);
  // the unbatched tail is tested for finiteness too
  expect_zeroed(warmup_mser_flat(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, nan}, 9, 2), 401);
  // Seven values in batches of 2 make three whole batches, which is too few. Four are enough in
  // the tests below.
  expect_zeroed(warmup_mser_flat(eight, 7, 2), 410);
  // finite values whose batch sum overflows
  std::vector<double> big(8, 1.7e308);
  // Each value is finite, but 1.7e308 + 1.7e308 passes the largest double, about 1.8e308, so the
  // overflow gets the same 401 as a non-finite input.
  expect_zeroed(warmup_mser_flat(big, 8, 2), 401);
}

// The list holds one value more than 2^20, so the first call meets the ceiling on n (404) and not
// the list length check (403). The second sits exactly on both ceilings: 2^20 / 65536 = 16
// batches.
TEST(WarmupMser, CeilingsAreInclusive) {
  std::vector<double> values((1u << 20) + 1, 0.5);
  expect_zeroed(warmup_mser_flat(values, (1 << 20) + 1, 1), 404);
  const WarmupReport all = warmup_mser_flat(values, 1 << 20, 65536);
  EXPECT_EQ(all.status, 400);
  EXPECT_EQ(all.n_batches, 16);
  EXPECT_EQ(all.work, 64);
}

TEST(WarmupMser, ConstantSeriesKeepsEverything) {
  const std::vector<double> values(10, 3.25);  // k = 4 batches of 2, L = 2; nothing after n is read
  const WarmupReport r = warmup_mser_flat(values, 9, 2);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.n, 9);
  EXPECT_EQ(r.batch_size, 2);
  EXPECT_EQ(r.n_batches, 4);
  // Deleting 0, 1 or 2 batches leaves zero spread each time, so this also pins the tie rule: the
  // smallest deletion wins.
  EXPECT_EQ(r.truncation_batches, 0);
  EXPECT_EQ(r.truncation_index, 0);
  EXPECT_EQ(r.retained_batches, 4);
  EXPECT_EQ(r.retained_observations, 8);
  EXPECT_EQ(r.unbatched_tail, 1);
  EXPECT_EQ(r.max_truncation_batches, 2);
  EXPECT_FALSE(r.at_search_limit);
  EXPECT_TRUE(r.truncation_found);
  EXPECT_EQ(r.mser_statistic, 0.0);
  EXPECT_TRUE(r.truncated_mean_valid);
  EXPECT_EQ(r.truncated_mean, 3.25);
  EXPECT_TRUE(r.batch_means_variance_valid);
  EXPECT_EQ(r.batch_means_variance, 0.0);
  EXPECT_EQ(r.work, 16);
  EXPECT_EQ(r.batch_means, std::vector<double>(4, 3.25));
}

// A minimum at the last allowed deletion, 4 / 2 = 2 batches, is still reported as found, but with
// status 411. The truncated mean is then withheld as 0.0 and marked invalid, although the two
// retained means are both 20. The variance stays valid, and batch_means still lists the deleted
// batches.
TEST(WarmupMser, MinimumAtTheSearchLimit) {
  // batch means 0, 10, 20, 20: deleting two batches leaves no spread
  const WarmupReport r = warmup_mser_flat(std::vector<double>{0, 10, 20, 20}, 4, 1);
  EXPECT_EQ(r.status, 411);
  EXPECT_TRUE(r.truncation_found);
  EXPECT_TRUE(r.at_search_limit);
  EXPECT_EQ(r.truncation_batches, 2);
  EXPECT_EQ(r.mser_statistic, 0.0);
  EXPECT_FALSE(r.truncated_mean_valid);
  EXPECT_EQ(r.truncated_mean, 0.0);
  EXPECT_TRUE(r.batch_means_variance_valid);
  EXPECT_EQ(r.batch_means_variance, 0.0);
  EXPECT_EQ(r.batch_means, (std::vector<double>{0, 10, 20, 20}));
}

TEST(WarmupMser, GeneratedSeriesMatchTheRule) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(2026);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int trial = 0; trial < 6; ++trial) {
    // n runs from 40 to 225 and m cycles through 1 to 4, so some trials leave a tail: 151 values
    // in batches of 4 make 37 batches with 3 left over.
    const int64_t n = 40 + 37 * trial;
    const int64_t m = 1 + trial % 4;
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i)  // a decaying transient over noise
      values[static_cast<std::size_t>(i)] = 8.0 * std::exp(-0.05 * static_cast<double>(i)) + noise(rng);
    std::string args = "mser " + std::to_string(n) + " " + std::to_string(m);
    for (double v : values) args += " " + vorn::testing::json_number(v);
    const std::vector<double> want = vorn::testing::event_model_numbers(args, "s005_mser_model");
    ASSERT_FALSE(want.empty()) << "the reference model did not run";
    // The whole report is compared without tolerance, so the text sent to the model has to give
    // back the same doubles that the routine reads here.
    EXPECT_EQ(vorn::testing::warmup_report_numbers(warmup_mser_flat(values, n, m)), want) << "n " << n << ", m " << m;
  }
}

}  // namespace
}  // namespace vorn::lib::discrete_event::warmup
