// Module evaluation.scores: Brier score with its Murphy decomposition, log
// loss, calibration errors, reliability diagram, one metric by code and a
// report of all of them. Every result is a record with a status; a failed
// check zeroes the numbers and keeps the echoed arguments.
#include "library/evaluation/scores.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/evaluation/binning.h"
#include "library/evaluation/contract.h"

namespace vorn::lib::evaluation::scores {

namespace c = contract;
using binning::EvalBins;
using Values = std::vector<double>;

inline constexpr double kEpsilon = 1e-7;
inline constexpr double kThreshold = 0.5;

struct BrierDecomposition {
  int64_t status = 0;
  bool valid = false;
  double brier = 0.0;
  double reliability = 0.0;
  double resolution = 0.0;
  double uncertainty = 0.0;
  double base_rate = 0.0;
  double residual = 0.0;
  bool consistent = false;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t occupied_bins = 0;
  int64_t policy = 0;
};
VORN_RECORD(BrierDecomposition, status, valid, brier, reliability, resolution, uncertainty, base_rate, residual,
            consistent, n, bin_count, occupied_bins, policy)

struct LogLossResult {
  int64_t status = 0;
  bool valid = false;
  double log_loss = 0.0;
  double epsilon = kEpsilon;
  int64_t clipped_count = 0;
  int64_t n = 0;
};
VORN_RECORD(LogLossResult, status, valid, log_loss, epsilon, clipped_count, n)

struct CalibrationErrorResult {
  int64_t status = 0;
  bool valid = false;
  double ece = 0.0;
  double mce = 0.0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t occupied_bins = 0;
  int64_t policy = 0;
};
VORN_RECORD(CalibrationErrorResult, status, valid, ece, mce, n, bin_count, occupied_bins, policy)

struct ReliabilityDiagram {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t occupied_bins = 0;
  int64_t policy = 0;
  std::vector<double> bin_lo;
  std::vector<double> bin_hi;
  std::vector<double> mean_predicted;
  std::vector<double> observed_rate;
  std::vector<int64_t> counts;
  std::vector<bool> occupied;
};
VORN_RECORD(ReliabilityDiagram, status, n, bin_count, occupied_bins, policy, bin_lo, bin_hi, mean_predicted,
            observed_rate, counts, occupied)

struct EvalReport {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t occupied_bins = 0;
  int64_t policy = 0;
  double base_rate = 0.0;
  double accuracy = 0.0;
  double threshold = kThreshold;
  double brier = 0.0;
  bool scores_valid = false;
  double reliability = 0.0;
  double resolution = 0.0;
  double uncertainty = 0.0;
  double residual = 0.0;
  bool consistent = false;
  double log_loss = 0.0;
  bool log_loss_valid = false;
  double epsilon = kEpsilon;
  int64_t clipped_count = 0;
  double ece = 0.0;
  double mce = 0.0;
  bool calibration_valid = false;
};
VORN_RECORD(EvalReport, status, n, bin_count, occupied_bins, policy, base_rate, accuracy, threshold, brier,
            scores_valid, reliability, resolution, uncertainty, residual, consistent, log_loss, log_loss_valid,
            epsilon, clipped_count, ece, mce, calibration_valid)

namespace {

// The sums below read only the first n pairs, which the checks have
// validated (n >= 1, both lists at least n long).

double brier_score(const Values& p, const Values& y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double d = p[i] - y[i];
    s = rt::fma(d, d, s);
  }
  return s / static_cast<double>(n);
}

double base_rate(const Values& y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += y[i];
  return s / static_cast<double>(n);
}

double accuracy_at_half(const Values& p, const Values& y, int64_t n) {
  int64_t hits = 0;
  for (int64_t i = 0; i < n; ++i)
    if ((p[i] >= kThreshold) == (y[i] == 1.0)) ++hits;
  return static_cast<double>(hits) / static_cast<double>(n);
}

struct LogLoss {
  double value;
  int64_t clipped;
};

LogLoss log_loss(const Values& p, const Values& y, int64_t n) {
  constexpr double lo = kEpsilon, hi = 1.0 - kEpsilon;
  double s = 0.0;
  int64_t clipped = 0;
  for (int64_t i = 0; i < n; ++i) {
    double q = p[i];
    if (q < lo) {
      q = lo;
      ++clipped;
    } else if (q > hi) {
      q = hi;
      ++clipped;
    }
    s = s - rt::fma(y[i], rt::ln(q), (1.0 - y[i]) * rt::ln(1.0 - q));
  }
  return {s / static_cast<double>(n), clipped};
}

struct CalibrationErrors {
  double ece = 0.0;
  double mce = 0.0;
};

CalibrationErrors calibration_errors(const EvalBins& b, int64_t n) {
  CalibrationErrors e;
  const double dn = static_cast<double>(n);
  for (std::size_t k = 0; k < b.counts.size(); ++k) {
    const double gap = std::fabs(b.observed_rate[k] - b.mean_predicted[k]);
    e.ece += gap * static_cast<double>(b.counts[k]) / dn;
    if (b.counts[k] >= 1 && gap > e.mce) e.mce = gap;
  }
  return e;
}

struct Murphy {
  double brier, reliability, resolution, uncertainty, base_rate, residual;
  bool consistent;
};

Murphy murphy(const Values& p, const Values& y, int64_t n, const EvalBins& bins) {
  Murphy m{};
  const double dn = static_cast<double>(n);
  m.brier = brier_score(p, y, n);
  const double b = base_rate(y, n);
  m.base_rate = b;
  double r = 0.0, q = 0.0;
  for (std::size_t k = 0; k < bins.counts.size(); ++k) {
    if (bins.counts[k] < 1) continue;
    const double cnt = static_cast<double>(bins.counts[k]);
    const double u = bins.mean_predicted[k] - bins.observed_rate[k];
    const double v = bins.observed_rate[k] - b;
    r = rt::fma(u, u * cnt, r);
    q = rt::fma(v, v * cnt, q);
  }
  m.reliability = r / dn;
  m.resolution = q / dn;
  m.uncertainty = b * (1.0 - b);
  m.residual = m.brier - (m.uncertainty + (m.reliability - m.resolution));
  const double tolerance =
      0x1p-50 * (dn * m.brier + static_cast<double>(bins.occupied_bins) * (m.reliability + m.resolution) +
                 m.uncertainty);
  m.consistent = std::fabs(m.residual) <= tolerance;
  return m;
}

}  // namespace

// Brier score of the first n probability forecasts against 0/1 labels, mean (p - y)^2, with its
// Murphy decomposition over the given binning (policy 0 equal width, 1 equal count, bin_count
// 1..4096): reliability sum n_k (pbar_k - obar_k)^2 / n, resolution sum n_k (obar_k - base)^2 / n
// and uncertainty base (1 - base). Since the bins group forecasts that are not all equal, brier
// differs from reliability - resolution + uncertainty by a residual; consistent says it is within
// rounding. Input checks are those of `evaluation.binning.eval_bins_build`; a failure leaves every
// number 0 and valid false.
// Returns: a BrierDecomposition record: status (360 ok; codes: see the family's status table),
// valid, brier, reliability, resolution, uncertainty, base_rate (mean label), residual (brier -
// (uncertainty + reliability - resolution)), consistent, n, bin_count and policy (echoed) and
// occupied_bins.
BrierDecomposition brier_decomposition_flat(const Values& predictions, const Values& labels, int64_t n,
                                            int64_t bin_count, int64_t policy) {
  BrierDecomposition r;
  r.n = n;
  r.bin_count = bin_count;
  r.policy = policy;
  const EvalBins bins = binning::eval_bins_build(predictions, labels, n, bin_count, policy);
  r.status = bins.status;
  if (bins.status != c::kOk) return r;
  const Murphy m = murphy(predictions, labels, n, bins);
  r.valid = true;
  r.brier = m.brier;
  r.reliability = m.reliability;
  r.resolution = m.resolution;
  r.uncertainty = m.uncertainty;
  r.base_rate = m.base_rate;
  r.residual = m.residual;
  r.consistent = m.consistent;
  r.occupied_bins = bins.occupied_bins;
  return r;
}

// Mean binary cross-entropy (natural log) of the first n probability forecasts against 0/1 labels,
// each prediction first clipped to [1e-7, 1 - 1e-7] so a confident miss stays finite. Checks are
// those of `evaluation.contract.eval_pairs_status`; a failure leaves log_loss 0 and valid false.
// Returns: a LogLossResult record: status (360 ok; codes: see the family's status table), valid,
// log_loss (nats per forecast), epsilon (1e-7), clipped_count (predictions that were clipped) and n
// (echoed).
LogLossResult log_loss_flat(const Values& predictions, const Values& labels, int64_t n) {
  LogLossResult r;
  r.n = n;
  r.status = c::eval_pairs_status(predictions, labels, n);
  if (r.status != c::kOk) return r;
  const LogLoss l = log_loss(predictions, labels, n);
  r.valid = true;
  r.log_loss = l.value;
  r.clipped_count = l.clipped;
  return r;
}

// Expected and maximum calibration error of the first n probability forecasts over bin_count bins
// (policy 0 equal width over [0, 1], 1 equal count): ECE is the count-weighted mean of |observed
// rate - mean prediction| per bin, MCE the largest such gap over occupied bins. Checks are those of
// `evaluation.binning.eval_bins_build`; a failure leaves both 0 and valid false.
// Returns: a CalibrationErrorResult record: status (360 ok; codes: see the family's status table),
// valid, ece, mce, n, bin_count and policy (echoed) and occupied_bins.
CalibrationErrorResult calibration_error_flat(const Values& predictions, const Values& labels, int64_t n,
                                              int64_t bin_count, int64_t policy) {
  CalibrationErrorResult r;
  r.n = n;
  r.bin_count = bin_count;
  r.policy = policy;
  const EvalBins bins = binning::eval_bins_build(predictions, labels, n, bin_count, policy);
  r.status = bins.status;
  if (bins.status != c::kOk) return r;
  const CalibrationErrors e = calibration_errors(bins, n);
  r.valid = true;
  r.ece = e.ece;
  r.mce = e.mce;
  r.occupied_bins = bins.occupied_bins;
  return r;
}

// The points of a reliability diagram for the first n probability forecasts and 0/1 labels, over
// bin_count bins (policy 0 equal width over [0, 1], 1 equal count cut at order statistics); empty
// bins are kept with zero means and flagged unoccupied. Checks are those of
// `evaluation.binning.eval_bins_build`; a failure leaves every list empty.
// Returns: a ReliabilityDiagram record: status (360 ok; codes: see the family's status table), n,
// bin_count and policy (echoed), occupied_bins, then per bin in order bin_lo, bin_hi,
// mean_predicted, observed_rate (mean label), counts and occupied.
ReliabilityDiagram reliability_diagram_flat(const Values& predictions, const Values& labels, int64_t n,
                                            int64_t bin_count, int64_t policy) {
  ReliabilityDiagram r;
  r.n = n;
  r.bin_count = bin_count;
  r.policy = policy;
  EvalBins bins = binning::eval_bins_build(predictions, labels, n, bin_count, policy);
  r.status = bins.status;
  if (bins.status != c::kOk) return r;
  r.occupied_bins = bins.occupied_bins;
  r.occupied.reserve(bins.counts.size());
  for (std::size_t k = 0; k < bins.counts.size(); ++k) {
    const bool filled = bins.counts[k] >= 1;
    r.occupied.push_back(filled);
    if (!filled) bins.mean_predicted[k] = bins.observed_rate[k] = 0.0;
  }
  r.bin_lo = std::move(bins.bin_lo);
  r.bin_hi = std::move(bins.bin_hi);
  r.mean_predicted = std::move(bins.mean_predicted);
  r.observed_rate = std::move(bins.observed_rate);
  r.counts = std::move(bins.counts);
  return r;
}

// One metric of the first n probability forecasts against 0/1 labels, chosen by code: 0 Brier score
// (mean squared error), 1 log loss (natural log, predictions clipped to [1e-7, 1 - 1e-7]), 2
// accuracy with p >= 0.5 read as a positive, 3 base rate (mean label), 4 expected calibration error
// over the given binning. The checks run metric code (369), then the pairs as
// `evaluation.contract.eval_pairs_status`, then bin_count 1..4096 (367) and policy 0 or 1 (368)
// even for metrics that do not bin; a failure leaves value 0.0 and valid false.
// Returns: a MetricValue record: status (360 ok; codes: see the family's status table), valid,
// value, metric and n (echoed), and bin_count and policy (the arguments for a valid metric 4, else
// 0 and -1).
MetricValue metric_value_flat(const Values& predictions, const Values& labels, int64_t n, int64_t metric,
                              int64_t bin_count, int64_t policy) {
  MetricValue r;
  r.metric = metric;
  r.n = n;
  if (metric < c::kMetricBrier || metric > c::kMetricExpectedCalibrationError) {
    r.status = c::kUnknownMetric;
    return r;
  }
  r.status = c::eval_pairs_status(predictions, labels, n);
  if (r.status != c::kOk) return r;
  r.status = c::eval_bins_status(bin_count, policy);
  if (r.status != c::kOk) return r;
  switch (metric) {
    case c::kMetricBrier:
      r.value = brier_score(predictions, labels, n);
      break;
    case c::kMetricLogLoss:
      r.value = log_loss(predictions, labels, n).value;
      break;
    case c::kMetricAccuracyAtHalf:
      r.value = accuracy_at_half(predictions, labels, n);
      break;
    case c::kMetricBaseRate:
      r.value = base_rate(labels, n);
      break;
    default: {
      const EvalBins bins = binning::eval_bins_build(predictions, labels, n, bin_count, policy);
      if (bins.status != c::kOk) {
        r.status = bins.status;
        return r;
      }
      r.value = calibration_errors(bins, n).ece;
      r.bin_count = bin_count;
      r.policy = policy;
    }
  }
  r.valid = true;
  return r;
}

// Every evaluation metric of the first n probability forecasts against 0/1 labels in one pass over
// one binning (policy 0 equal width, 1 equal count, bin_count 1..4096): base rate, accuracy at
// threshold 0.5, Brier score with its Murphy decomposition, log loss with predictions clipped to
// [1e-7, 1 - 1e-7], and the expected and maximum calibration errors. Checks are those of
// `evaluation.binning.eval_bins_build`; a failure leaves every number 0 and the valid flags false.
// Returns: an EvalReport record: status (360 ok; codes: see the family's status table), n,
// bin_count, occupied_bins, policy, base_rate, accuracy, threshold (0.5), brier, scores_valid,
// reliability, resolution, uncertainty, residual (brier minus its decomposition), consistent
// (residual within rounding), log_loss, log_loss_valid, epsilon (1e-7), clipped_count, ece, mce and
// calibration_valid.
EvalReport evaluate_flat(const Values& predictions, const Values& labels, int64_t n, int64_t bin_count,
                         int64_t policy) {
  EvalReport r;
  r.n = n;
  r.bin_count = bin_count;
  r.policy = policy;
  const EvalBins bins = binning::eval_bins_build(predictions, labels, n, bin_count, policy);
  r.status = bins.status;
  if (bins.status != c::kOk) return r;
  r.occupied_bins = bins.occupied_bins;
  const Murphy m = murphy(predictions, labels, n, bins);
  r.base_rate = m.base_rate;
  r.accuracy = accuracy_at_half(predictions, labels, n);
  r.brier = m.brier;
  r.reliability = m.reliability;
  r.resolution = m.resolution;
  r.uncertainty = m.uncertainty;
  r.residual = m.residual;
  r.consistent = m.consistent;
  const LogLoss l = log_loss(predictions, labels, n);
  r.log_loss = l.value;
  r.clipped_count = l.clipped;
  const CalibrationErrors e = calibration_errors(bins, n);
  r.ece = e.ece;
  r.mce = e.mce;
  r.scores_valid = r.log_loss_valid = r.calibration_valid = true;
  return r;
}

const Module& module() {
  static const Module m{"evaluation.scores",
                        {
                            fn("brier_decomposition_flat", &brier_decomposition_flat),
                            fn("log_loss_flat", &log_loss_flat),
                            fn("calibration_error_flat", &calibration_error_flat),
                            fn("reliability_diagram_flat", &reliability_diagram_flat),
                            fn("metric_value_flat", &metric_value_flat),
                            fn("evaluate_flat", &evaluate_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::evaluation::scores
