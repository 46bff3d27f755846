// Module evaluation.contract: status, policy and metric names and the input
// checks every evaluation module runs first.
#include "library/evaluation/contract.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::evaluation::contract {

namespace {

constexpr const char* kStatusNames[] = {
    "ok",                               // the metric, interval or gate was computed in full
    "empty_input",                      // the count of pairs is 0
    "count_exceeds_predictions",        // the count is negative or more than the predictions list holds
    "count_exceeds_labels",             // the count is more than the labels list holds
    "non_finite_value",                 // a prediction, label, baseline or candidate value is NaN or an infinity
    "probability_out_of_range",         // a predicted probability is outside [0, 1]
    "label_not_binary",                 // a label is neither 0 nor 1
    "invalid_bin_count",                // the bin count is outside 1 .. 4,096
    "unknown_bin_policy",               // the bin policy is none of 0 equal_width, 1 equal_count
    "unknown_metric",                   // the metric is none of 0 brier, 1 log_loss, 2 accuracy_at_half, 3 base_rate, 4
                                        // expected_calibration_error
    "alpha_out_of_range",               // alpha is not strictly between 0 and 1
    "invalid_resample_count",           // the replicate count is outside 1 .. 2^20, or alpha * replicates is below 2
    "negative_seed",                    // the seed is negative
    "work_budget_exceeded",             // replicates times the metric's work is past 2^32 units
    "dimension_too_large",              // the count is past 2^24 pairs
    "invalid_tolerance",                // the gate's tolerance is negative, NaN or an infinity
    "psi_incomplete_lower_bound_only",  // a bin is empty on one side: the PSI is only a lower bound (drift is decided
                                        // only when that bound passes the threshold)
    "no_occupied_bins",                 // kept for a binning with no occupied bin; no call answers it
    "incomparable_binning",             // kept for binnings that cannot be compared; no call answers it
    "invalid_threshold",                // the threshold is negative, NaN or an infinity
};

constexpr const char* kMetricNames[] = {"brier", "log_loss", "accuracy_at_half", "base_rate",
                                        "expected_calibration_error"};

bool valid_bin_count(int64_t k) { return k >= 1 && k <= kMaxBinCount; }
bool valid_policy(int64_t p) { return p == kEqualWidth || p == kEqualCount; }

// Steps shared by both list checks: the count against the limits and the
// prediction list.
int64_t count_status(const std::vector<double>& predictions, int64_t n) {
  if (n == 0) return kEmptyInput;
  if (n < 0) return kCountExceedsPredictions;
  if (n > kMaxCount) return kDimensionTooLarge;
  if (static_cast<uint64_t>(n) > predictions.size()) return kCountExceedsPredictions;
  return kOk;
}

int64_t prediction_status(double p) {
  if (!std::isfinite(p)) return kNonFiniteValue;
  if (p < 0.0 || p > 1.0) return kProbabilityOutOfRange;
  return kOk;
}

}  // namespace

// Names an evaluation status code (360 ok through 379 invalid_threshold), for logs and messages;
// any code outside 360..379 is answered "unknown_status_code" rather than refused.
// Returns: the code's snake_case name ("ok" for 360, "empty_input" for 361, ...), or
// "unknown_status_code".
std::string eval_status_name(int64_t code) {
  if (code < kOk || code > kInvalidThreshold) return "unknown_status_code";
  return kStatusNames[code - kOk];
}

// Tells whether an evaluation status code is the success code 360; every other value, known or not,
// is not ok.
// Returns: true only for 360 (ok).
bool eval_status_is_ok(int64_t code) { return code == kOk; }

// Names a calibration bin policy code: 0 is equal-width bins over [0, 1], 1 is equal-count
// (quantile) bins over the sorted predictions.
// Returns: "equal_width" for 0, "equal_count" for 1, "unknown_bin_policy" for any other code.
std::string eval_bin_policy_name(int64_t policy) {
  if (policy == kEqualWidth) return "equal_width";
  if (policy == kEqualCount) return "equal_count";
  return "unknown_bin_policy";
}

// Names an evaluation metric code: 0 Brier score, 1 log loss, 2 accuracy at threshold 0.5, 3 base
// rate, 4 expected calibration error.
// Returns: "brier", "log_loss", "accuracy_at_half", "base_rate" or "expected_calibration_error", or
// "unknown_metric" for a code outside 0..4.
std::string eval_metric_name(int64_t metric) {
  if (metric < 0 || metric > kMetricExpectedCalibrationError) return "unknown_metric";
  return kMetricNames[metric];
}

// Tells the direction of an evaluation metric code: only accuracy at 0.5 (code 2) improves upward;
// Brier, log loss, base rate and calibration error answer false. A code outside 0..4 is refused
// (invalid_arguments): an unknown metric has no direction, and false would read as "lower is
// better".
// Returns: true for metric 2, false for the other metrics.
bool eval_metric_higher_is_better(int64_t metric) {
  if (metric < 0 || metric > kMetricExpectedCalibrationError)
    refuse_invalid("evaluation.contract.eval_metric_higher_is_better: unknown metric code " +
                   std::to_string(metric) +
                   " for metric (argument 1); known: 0 brier, 1 log_loss, 2 accuracy_at_half, 3 base_rate, "
                   "4 expected_calibration_error");
  return metric == kMetricAccuracyAtHalf;
}

// Tells whether a Float64 is finite, the check every evaluation input goes through.
// Returns: false for NaN and either infinity, true otherwise.
bool eval_finite(double x) { return std::isfinite(x); }

// Checks a prediction/label pair set before scoring: only the first n elements of each list are
// read (the lists may be longer). The first failing test decides, in this order: n == 0 (361), n <
// 0 (362), n > 2^24 (374), n past the predictions (362), n past the labels (363), then pair by
// pair: a non-finite prediction (364), a prediction outside [0, 1] (365), a non-finite label (364),
// a label not exactly 0 or 1 (366).
// Returns: the status Int, 360 (ok) when the pairs may be scored; codes: see the family's status
// table.
int64_t eval_pairs_status(const std::vector<double>& predictions, const std::vector<double>& labels, int64_t n) {
  if (int64_t s = count_status(predictions, n); s != kOk) return s;
  if (static_cast<uint64_t>(n) > labels.size()) return kCountExceedsLabels;
  for (int64_t i = 0; i < n; ++i) {
    if (int64_t s = prediction_status(predictions[i]); s != kOk) return s;
    const double y = labels[i];
    if (!std::isfinite(y)) return kNonFiniteValue;
    if (y != 0.0 && y != 1.0) return kLabelNotBinary;
  }
  return kOk;
}

// Checks a list of probability scores with no labels (as the drift gate reads them): only the first
// n are read, and the first failing test decides: n == 0 (361), n < 0 (362), n > 2^24 (374), n past
// the list (362), then a non-finite score (364) or one outside [0, 1] (365), in index order.
// Returns: the status Int, 360 (ok) when the scores may be used; codes: see the family's status
// table.
int64_t eval_scores_status(const std::vector<double>& predictions, int64_t n) {
  if (int64_t s = count_status(predictions, n); s != kOk) return s;
  for (int64_t i = 0; i < n; ++i)
    if (int64_t s = prediction_status(predictions[i]); s != kOk) return s;
  return kOk;
}

// Checks a calibration binning: the bin count must lie in 1..4096 (else 367), tested before the
// policy, which must be 0 equal-width or 1 equal-count (else 368).
// Returns: the status Int, 360 (ok), 367 or 368; codes: see the family's status table.
int64_t eval_bins_status(int64_t bin_count, int64_t policy) {
  if (!valid_bin_count(bin_count)) return kInvalidBinCount;
  if (!valid_policy(policy)) return kUnknownBinPolicy;
  return kOk;
}

// Tells whether two calibration errors were binned alike and may be compared: same bin count and
// same policy, each count in 1..4096 and each policy 0 (equal-width) or 1 (equal-count).
// Returns: true when the two binnings are identical and valid, false otherwise.
bool eval_ece_comparable(int64_t bin_count_a, int64_t policy_a, int64_t bin_count_b, int64_t policy_b) {
  return bin_count_a == bin_count_b && policy_a == policy_b && valid_bin_count(bin_count_a) &&
         valid_bin_count(bin_count_b) && valid_policy(policy_a) && valid_policy(policy_b);
}

// The ceiling of log2 n, used to cost the sort in equal-count binning; n below 2 (including 0 and
// negatives) answers 0.
// Returns: the smallest k with 2^k >= n, or 0 for n < 2.
int64_t eval_log2_ceil(int64_t n) {
  if (n < 2) return 0;
  return static_cast<int64_t>(std::bit_width(static_cast<uint64_t>(n - 1)));
}

// Tells whether items * cost_per_item stays within budget, computed with an integer quotient so the
// product never wraps; any negative argument answers false, and zero items or zero cost always fit.
// Returns: true when the work fits the budget.
bool eval_work_fits(int64_t items, int64_t cost_per_item, int64_t budget) {
  if (items < 0 || cost_per_item < 0 || budget < 0) return false;
  if (items == 0 || cost_per_item == 0) return true;
  return items <= budget / cost_per_item;
}

int64_t eval_resample_replicate_work(int64_t n, int64_t bin_count, int64_t metric, int64_t policy) {
  constexpr int64_t B = kResampleBudget;
  if (n < 0 || bin_count < 0) return -1;
  const bool ece = metric == kMetricExpectedCalibrationError;
  const int64_t extra = ece ? bin_count : 0;
  if (extra > B) return -1;
  const int64_t factor = (ece && policy == kEqualCount && n >= 2) ? 1 + eval_log2_ceil(n) : 1;
  if (n > 0 && n > B / factor) return -1;
  const int64_t w = n * factor + extra;  // both terms at most B: no overflow
  return w > B ? -1 : w;
}

// Tells whether a bootstrap of the given number of replicates fits the per-call budget of 2^32 work
// units. One replicate costs n units, n (1 + ceil(log2 n)) for calibration error (metric 4) with
// equal-count bins (policy 1), plus bin_count for calibration error; no product is formed that
// could wrap. Negative replicates, n or bin count answer false; zero replicates always fit.
// Returns: true when replicates times the replicate cost is at most 2^32.
bool eval_resample_work_fits(int64_t replicates, int64_t n, int64_t bin_count, int64_t metric, int64_t policy) {
  if (replicates < 0) return false;
  const int64_t w = eval_resample_replicate_work(n, bin_count, metric, policy);
  if (w < 0) return false;
  if (replicates == 0 || w == 0) return true;
  return replicates <= kResampleBudget / w;
}

const Module& module() {
  static const Module m{"evaluation.contract",
                        {
                            fn("eval_status_name", &eval_status_name),
                            fn("eval_status_is_ok", &eval_status_is_ok),
                            fn("eval_bin_policy_name", &eval_bin_policy_name),
                            fn("eval_metric_name", &eval_metric_name),
                            fn("eval_metric_higher_is_better", &eval_metric_higher_is_better),
                            fn("eval_finite", &eval_finite),
                            fn("eval_pairs_status", &eval_pairs_status),
                            fn("eval_scores_status", &eval_scores_status),
                            fn("eval_bins_status", &eval_bins_status),
                            fn("eval_ece_comparable", &eval_ece_comparable),
                            fn("eval_log2_ceil", &eval_log2_ceil),
                            fn("eval_work_fits", &eval_work_fits),
                            fn("eval_resample_work_fits", &eval_resample_work_fits),
                        }};
  return m;
}

}  // namespace vorn::lib::evaluation::contract
