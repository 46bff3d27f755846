// The evaluation vocabulary shared by every evaluation module: status codes
// 360..379 and their names, the bin-policy and metric codes, the input
// checks and the work-budget arithmetic.
//
// What callers rely on:
// - Nothing here throws or allocates; bad input is a status code or false.
// - eval_pairs_status / eval_scores_status check in this order, the first
//   failing test deciding: n == 0 (361), n < 0 (362), n > kMaxCount (374),
//   n beyond the predictions (362), n beyond the labels (363), then pair by
//   pair in index order: prediction non-finite (364), prediction outside
//   [0, 1] (365), label non-finite (364), label not exactly 0 or 1 (366).
//   Only the first n elements are read; the lists may be longer.
// - eval_bins_status tests the bin count (367) before the policy (368).
// - eval_work_fits and eval_resample_work_fits never form a product that
//   could wrap: they compare against integer quotients.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::lib::evaluation::contract {

// Status codes.
inline constexpr int64_t kOk = 360;
inline constexpr int64_t kEmptyInput = 361;
inline constexpr int64_t kCountExceedsPredictions = 362;
inline constexpr int64_t kCountExceedsLabels = 363;
inline constexpr int64_t kNonFiniteValue = 364;
inline constexpr int64_t kProbabilityOutOfRange = 365;
inline constexpr int64_t kLabelNotBinary = 366;
inline constexpr int64_t kInvalidBinCount = 367;
inline constexpr int64_t kUnknownBinPolicy = 368;
inline constexpr int64_t kUnknownMetric = 369;
inline constexpr int64_t kAlphaOutOfRange = 370;
inline constexpr int64_t kInvalidResampleCount = 371;
inline constexpr int64_t kNegativeSeed = 372;
inline constexpr int64_t kWorkBudgetExceeded = 373;
inline constexpr int64_t kDimensionTooLarge = 374;
inline constexpr int64_t kInvalidTolerance = 375;
inline constexpr int64_t kPsiIncompleteLowerBoundOnly = 376;
inline constexpr int64_t kNoOccupiedBins = 377;
inline constexpr int64_t kIncomparableBinning = 378;
inline constexpr int64_t kInvalidThreshold = 379;

// Bin policies.
inline constexpr int64_t kEqualWidth = 0;
inline constexpr int64_t kEqualCount = 1;

// Metric codes.
inline constexpr int64_t kMetricBrier = 0;
inline constexpr int64_t kMetricLogLoss = 1;
inline constexpr int64_t kMetricAccuracyAtHalf = 2;
inline constexpr int64_t kMetricBaseRate = 3;
inline constexpr int64_t kMetricExpectedCalibrationError = 4;

// Limits.
inline constexpr int64_t kMaxCount = int64_t{1} << 24;           // pairs or scores
inline constexpr int64_t kMaxBinCount = 4096;
inline constexpr int64_t kResampleBudget = int64_t{1} << 32;     // work units per call

std::string eval_status_name(int64_t code);
bool eval_status_is_ok(int64_t code);
std::string eval_bin_policy_name(int64_t policy);
std::string eval_metric_name(int64_t metric);
bool eval_metric_higher_is_better(int64_t metric);
bool eval_finite(double x);

int64_t eval_pairs_status(const std::vector<double>& predictions, const std::vector<double>& labels, int64_t n);
int64_t eval_scores_status(const std::vector<double>& predictions, int64_t n);
int64_t eval_bins_status(int64_t bin_count, int64_t policy);
bool eval_ece_comparable(int64_t bin_count_a, int64_t policy_a, int64_t bin_count_b, int64_t policy_b);

int64_t eval_log2_ceil(int64_t n);
bool eval_work_fits(int64_t items, int64_t cost_per_item, int64_t budget);
// Work units of one bootstrap replicate: n (1 + log2 n) for equal-count
// calibration error, n otherwise, plus the bins for calibration error; -1
// when negative input or above the budget.
int64_t eval_resample_replicate_work(int64_t n, int64_t bin_count, int64_t metric, int64_t policy);
bool eval_resample_work_fits(int64_t replicates, int64_t n, int64_t bin_count, int64_t metric, int64_t policy);

}  // namespace vorn::lib::evaluation::contract
