// Module evaluation.gates: pass/fail gates on metric values, a regression
// gate that scores both sides first, and a population-stability drift gate,
// answered as EvaluationGateResult records (tagged GateResult before, as
// mlpk.gated_ffn's were).
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/evaluation/binning.h"
#include "library/evaluation/contract.h"
#include "library/evaluation/scores.h"

namespace vorn::lib::evaluation::gates {

struct EvaluationGateResult {
  int64_t status = 0;
  bool valid = false;
  bool passed = false;
  double baseline = 0.0;
  double candidate = 0.0;
  double delta = 0.0;
  double margin = 0.0;
  double tolerance = 0.0;
  bool higher_is_better = false;
  int64_t metric = -1;
  int64_t bin_count = 0;
  int64_t policy = -1;
};
VORN_RECORD(EvaluationGateResult, status, valid, passed, baseline, candidate, delta, margin, tolerance, higher_is_better,
            metric, bin_count, policy)

struct DriftResult {
  int64_t status = 0;
  bool complete = false;
  double psi = 0.0;
  double psi_lower_bound = 0.0;
  double threshold = 0.0;
  bool decided = false;
  bool drift = false;
  int64_t reference_n = 0;
  int64_t current_n = 0;
  int64_t bin_count = 0;
  int64_t bins_compared = 0;
  int64_t one_sided_bins = 0;
  int64_t policy = contract::kEqualWidth;
};
VORN_RECORD(DriftResult, status, complete, psi, psi_lower_bound, threshold, decided, drift, reference_n, current_n,
            bin_count, bins_compared, one_sided_bins, policy)

namespace {

using contract::kOk;

// One relative rounding step of the difference widens the tolerance.
constexpr double kRoundingStep = 0x1p-52;

// The decision on finite-or-not values; only status and the value fields.
EvaluationGateResult decide(double baseline, double candidate, double tolerance, bool higher_is_better) {
  EvaluationGateResult r;
  if (!std::isfinite(baseline) || !std::isfinite(candidate)) {
    r.status = contract::kNonFiniteValue;
    return r;
  }
  if (!std::isfinite(tolerance) || tolerance < 0.0) {
    r.status = contract::kInvalidTolerance;
    return r;
  }
  double delta = candidate - baseline;
  if (!std::isfinite(delta)) {
    r.status = contract::kNonFiniteValue;
    return r;
  }
  double degradation = higher_is_better ? -delta : delta;
  double margin = tolerance - degradation;
  if (!std::isfinite(margin)) {
    r.status = contract::kNonFiniteValue;
    return r;
  }
  r.status = kOk;
  r.valid = true;
  r.passed = rt::fma(std::fabs(delta), kRoundingStep, tolerance) >= degradation;
  r.baseline = baseline;
  r.candidate = candidate;
  r.delta = delta;
  r.margin = margin;
  r.tolerance = tolerance;
  r.higher_is_better = higher_is_better;
  return r;
}

}  // namespace

// Decides whether a candidate metric value is no worse than a baseline by more than tolerance: the
// degradation is candidate - baseline when lower is better, baseline - candidate when
// higher_is_better, and the gate passes when degradation <= tolerance + |delta| 2^-52 (one rounding
// step of slack). A non-finite value or difference answers 364 and a negative or non-finite
// tolerance 375, with valid false and the value fields 0.
// Returns: an EvaluationGateResult record: status (360 ok; codes: see the family's status table), valid,
// passed, baseline, candidate, delta (candidate - baseline), margin (tolerance - degradation),
// tolerance, higher_is_better, and metric -1, bin_count 0, policy -1 (no metric is scored here).
EvaluationGateResult metric_gate(double baseline, double candidate, double tolerance, bool higher_is_better) {
  return decide(baseline, candidate, tolerance, higher_is_better);
}

// Scores a baseline and a candidate prediction/label set with the same metric (0 Brier, 1 log loss,
// 2 accuracy at 0.5, 4 expected calibration error with the given bin_count and policy; base rate 3
// and other codes answer 369) as `evaluation.scores.metric_value_flat` does, then applies
// `evaluation.gates.metric_gate` with accuracy counted higher-is-better. The first side that fails
// its checks gives the status.
// Returns: an EvaluationGateResult record: status (360 ok; codes: see the family's status table), valid,
// passed, baseline and candidate (the two metric values), delta (candidate - baseline), margin
// (tolerance - degradation), tolerance, higher_is_better, metric (echoed), and bin_count and policy
// (the arguments for metric 4 when the gate ran, else 0 and -1).
EvaluationGateResult metric_regression_gate_flat(const std::vector<double>& baseline_predictions,
                                       const std::vector<double>& baseline_labels, int64_t baseline_n,
                                       const std::vector<double>& candidate_predictions,
                                       const std::vector<double>& candidate_labels, int64_t candidate_n,
                                       int64_t metric, int64_t bin_count, int64_t policy, double tolerance) {
  EvaluationGateResult r;
  r.metric = metric;
  if (metric < contract::kMetricBrier || metric > contract::kMetricExpectedCalibrationError ||
      metric == contract::kMetricBaseRate) {
    r.status = contract::kUnknownMetric;
    return r;
  }
  scores::MetricValue base =
      scores::metric_value_flat(baseline_predictions, baseline_labels, baseline_n, metric, bin_count, policy);
  if (!base.valid) {
    r.status = base.status;
    return r;
  }
  scores::MetricValue cand =
      scores::metric_value_flat(candidate_predictions, candidate_labels, candidate_n, metric, bin_count, policy);
  if (!cand.valid) {
    r.status = cand.status;
    return r;
  }
  r = decide(base.value, cand.value, tolerance, metric == contract::kMetricAccuracyAtHalf);
  r.metric = metric;
  if (r.status == kOk) {
    r.bin_count = base.bin_count;
    r.policy = base.policy;
  }
  return r;
}

// Population stability index between the first reference_n reference scores and the first current_n
// current scores, binned into bin_count equal-width bins over [0, 1]: the sum over bins of (c - r)
// ln(c / r) of the two bin fractions. Bins empty on both sides are skipped; a bin empty on one side
// only makes PSI infinite, so it is left out, counted in one_sided_bins, and the sum is only a
// lower bound (status 376). Drift is psi > threshold; with a lower bound it is decided only when
// the bound already exceeds the threshold. Refused: either score set failing
// `evaluation.contract.eval_scores_status`, a bin count outside 1..4096 (367), a negative or
// non-finite threshold (379).
// Returns: a DriftResult record: status (360 ok, or 376 with a lower bound only; codes: see the
// family's status table), complete, psi (0 unless complete), psi_lower_bound (the sum over bins
// both sides occupy), threshold, decided, drift, reference_n, current_n and bin_count (echoed),
// bins_compared, one_sided_bins and policy (always 0, equal width).
DriftResult psi_drift_gate_flat(const std::vector<double>& reference, int64_t reference_n,
                                const std::vector<double>& current, int64_t current_n, int64_t bin_count,
                                double threshold) {
  DriftResult r;
  r.reference_n = reference_n;
  r.current_n = current_n;
  r.bin_count = bin_count;
  r.status = contract::eval_scores_status(reference, reference_n);
  if (r.status == kOk) r.status = contract::eval_scores_status(current, current_n);
  if (r.status == kOk) r.status = contract::eval_bins_status(bin_count, contract::kEqualWidth);
  if (r.status == kOk && (!std::isfinite(threshold) || threshold < 0.0)) r.status = contract::kInvalidThreshold;
  if (r.status != kOk) return r;

  std::vector<int64_t> r_count =
      binning::eval_bin_counts_flat(reference, reference_n, bin_count, contract::kEqualWidth).counts;
  std::vector<int64_t> c_count = binning::eval_bin_counts_flat(current, current_n, bin_count, contract::kEqualWidth).counts;
  const auto rn = static_cast<double>(reference_n);
  const auto cn = static_cast<double>(current_n);
  double s = 0.0;
  for (std::size_t j = 0; j < r_count.size(); ++j) {
    double rf = static_cast<double>(r_count[j]) / rn;
    double cf = static_cast<double>(c_count[j]) / cn;
    if (rf <= 0.0 && cf <= 0.0) continue;
    if (rf <= 0.0 || cf <= 0.0) {
      r.one_sided_bins += 1;
      continue;
    }
    r.bins_compared += 1;
    s = rt::fma(rt::ln(cf / rf), cf - rf, s);
  }
  r.drift = s > threshold;
  r.psi_lower_bound = s;
  r.threshold = threshold;
  if (r.one_sided_bins == 0) {
    r.complete = true;
    r.psi = s;
    r.decided = true;
  } else {
    r.status = contract::kPsiIncompleteLowerBoundOnly;
    r.decided = r.drift;
  }
  return r;
}

const Module& module() {
  static const Module m{"evaluation.gates", {
                                                fn("metric_gate", &metric_gate),
                                                fn("metric_regression_gate_flat", &metric_regression_gate_flat),
                                                fn("psi_drift_gate_flat", &psi_drift_gate_flat),
                                            }};
  return m;
}

}  // namespace vorn::lib::evaluation::gates
