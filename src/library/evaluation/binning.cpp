// Module evaluation.binning: equal-width and equal-count bins of predicted
// probabilities, with per-bin summaries, counts, assignments and edges.
#include "library/evaluation/binning.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/evaluation/contract.h"
#include "numeric/calibration_curve.h"
#include "numeric/sort.h"

namespace vorn::lib::evaluation::binning {

namespace {

using numeric::calibration_bin;
using numeric::calibration_curve;
using contract::kOk;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The status after the input check, the bin count and the policy, and the n
// a record reports (0 when the input check failed).
int64_t check(int64_t input_status, int64_t n, int64_t k, int64_t policy, int64_t& n_report) {
  if (input_status != kOk) {
    n_report = 0;
    return input_status;
  }
  n_report = n;
  return contract::eval_bins_status(k, policy);
}

std::span<const double> head(const std::vector<double>& values, int64_t n) {
  return std::span<const double>(values).first(static_cast<std::size_t>(n));
}

// The smallest double whose equal-width bin is at least i, searched from the
// quotient i / k a few units in the last place either way.
double width_edge(int64_t i, int64_t k) {
  double q = static_cast<double>(i) / static_cast<double>(k);
  if (calibration_bin(q, k) >= i) {
    for (int step = 0; step < 4; ++step) {
      double lower = std::nextafter(q, -kInf);
      if (calibration_bin(lower, k) < i) break;
      q = lower;
    }
    return q;
  }
  double up = q;
  for (int step = 0; step < 3; ++step) {
    up = std::nextafter(up, kInf);
    if (calibration_bin(up, k) >= i) return up;
  }
  return std::nextafter(up, kInf);
}

std::vector<double> width_edges(int64_t k) {
  std::vector<double> e(static_cast<std::size_t>(k) + 1);
  e[0] = 0.0;
  e[static_cast<std::size_t>(k)] = 1.0;
  for (int64_t i = 1; i < k; ++i) e[static_cast<std::size_t>(i)] = width_edge(i, k);
  return e;
}

// The k - 1 interior edges of the equal-count bins of the first n values.
std::vector<double> count_cuts(const std::vector<double>& predictions, int64_t n, int64_t k) {
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  std::vector<double> sorted =
      static_cast<std::size_t>(n) == predictions.size()
          ? numeric::heapsort(predictions)
          : numeric::heapsort(std::vector<double>(predictions.begin(), predictions.begin() + n));
  std::vector<double> cuts;
  cuts.reserve(static_cast<std::size_t>(k - 1));
  int64_t jn = 0;  // j * n, at most 4095 * 2^24
  for (int64_t j = 1; j < k; ++j) {
    jn += n;
    cuts.push_back(sorted[static_cast<std::size_t>(jn / k)]);
  }
  return cuts;
}

// The number of cuts at or below p, by binary search over the ascending cuts.
int64_t cut_bin(const std::vector<double>& cuts, double p) {
  std::size_t lo = 0;
  std::size_t hi = cuts.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (p >= cuts[mid])
      lo = mid + 1;
    else
      hi = mid;
  }
  return static_cast<int64_t>(lo);
}

void per_bin_edges(int64_t policy, int64_t k, const std::vector<double>& cuts, std::vector<double>& lo,
                   std::vector<double>& hi) {
  auto kk = static_cast<std::size_t>(k);
  lo.resize(kk);
  hi.resize(kk);
  if (policy == contract::kEqualWidth) {
    std::vector<double> e = width_edges(k);
    for (std::size_t j = 0; j < kk; ++j) {
      lo[j] = e[j];
      hi[j] = e[j + 1];
    }
    return;
  }
  for (std::size_t j = 0; j < kk; ++j) {
    lo[j] = j == 0 ? 0.0 : cuts[j - 1];
    hi[j] = j + 1 == kk ? 1.0 : cuts[j];
  }
}

int64_t occupied(const std::vector<int64_t>& counts) {
  int64_t m = 0;
  for (int64_t c : counts) m += c > 0 ? 1 : 0;
  return m;
}

// Per-bin counts of the first n predictions under either policy.
std::vector<int64_t> bin_counts(const std::vector<double>& predictions, int64_t n, int64_t k, int64_t policy,
                                const std::vector<double>& cuts) {
  if (policy == contract::kEqualWidth) {
    std::span<const double> p = head(predictions, n);
    return calibration_curve(p, p, k).counts;
  }
  std::vector<int64_t> counts(static_cast<std::size_t>(k), 0);
  for (int64_t i = 0; i < n; ++i) counts[static_cast<std::size_t>(cut_bin(cuts, predictions[i]))] += 1;
  return counts;
}

}  // namespace

// Bins the first n (prediction, label) pairs into bin_count bins for a reliability summary. Policy
// 0 is equal width over [0, 1] (bin floor(p k), 1.0 in the last bin); policy 1 is equal count,
// cutting the sorted predictions at sorted[floor(j n / k)], j = 1..k-1, with a value going to the
// number of cuts at or below it (ties go above a cut; equal cuts leave empty bins between them).
// Inputs are checked as `evaluation.contract.eval_pairs_status` does, then bin_count in 1..4096
// (367), then the policy (368); a failed record has n 0 (for an input failure), occupied_bins 0 and
// every list empty.
// Returns: an EvalBins record: status (360 ok; codes: see the family's status table), n (pairs
// read), bin_count and policy (echoed), occupied_bins (bins with at least one pair), and per bin in
// order bin_lo and bin_hi (edges), counts, mean_predicted and observed_rate (mean label), the means
// 0.0 for an empty bin.
EvalBins eval_bins_build(const std::vector<double>& predictions, const std::vector<double>& labels, int64_t n,
                         int64_t bin_count, int64_t policy) {
  EvalBins r;
  r.bin_count = bin_count;
  r.policy = policy;
  r.status = check(contract::eval_pairs_status(predictions, labels, n), n, bin_count, policy, r.n);
  if (r.status != kOk) return r;
  const int64_t k = bin_count;
  const auto kk = static_cast<std::size_t>(k);
  std::vector<double> cuts;
  if (policy == contract::kEqualCount) cuts = count_cuts(predictions, n, k);
  per_bin_edges(policy, k, cuts, r.bin_lo, r.bin_hi);
  if (policy == contract::kEqualWidth) {
    std::span<const double> p = head(predictions, n);
    numeric::CalibrationCurve by_label = calibration_curve(p, head(labels, n), k);
    r.counts = std::move(by_label.counts);
    r.observed_rate = std::move(by_label.mean_outcome);
    r.mean_predicted = calibration_curve(p, p, k).mean_outcome;
  } else {
    r.counts.assign(kk, 0);
    std::vector<double> p_sum(kk, 0.0);
    std::vector<double> y_sum(kk, 0.0);
    for (int64_t i = 0; i < n; ++i) {
      auto b = static_cast<std::size_t>(cut_bin(cuts, predictions[i]));
      r.counts[b] += 1;
      p_sum[b] += predictions[i];
      y_sum[b] += labels[i];
    }
    r.mean_predicted.assign(kk, 0.0);
    r.observed_rate.assign(kk, 0.0);
    for (std::size_t j = 0; j < kk; ++j) {
      if (r.counts[j] < 1) continue;
      auto c = static_cast<double>(r.counts[j]);
      r.mean_predicted[j] = p_sum[j] / c;
      r.observed_rate[j] = y_sum[j] / c;
    }
  }
  r.occupied_bins = occupied(r.counts);
  return r;
}

// Counts the first n predicted probabilities per bin, with no labels: policy 0 equal-width bins
// over [0, 1], policy 1 equal-count bins cut at order statistics (as
// `evaluation.binning.eval_bins_build`). The scores are checked as
// `evaluation.contract.eval_scores_status` does, then bin_count in 1..4096 (367) and the policy
// (368); a failed record has occupied_bins 0 and empty lists.
// Returns: a BinCounts record: status (360 ok; codes: see the family's status table), n (0 when the
// scores failed their check), bin_count and policy (echoed), occupied_bins, and per bin bin_lo,
// bin_hi and counts.
BinCounts eval_bin_counts_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                               int64_t policy) {
  BinCounts r;
  r.bin_count = bin_count;
  r.policy = policy;
  r.status = check(contract::eval_scores_status(predictions, n), n, bin_count, policy, r.n);
  if (r.status != kOk) return r;
  std::vector<double> cuts;
  if (policy == contract::kEqualCount) cuts = count_cuts(predictions, n, bin_count);
  per_bin_edges(policy, bin_count, cuts, r.bin_lo, r.bin_hi);
  r.counts = bin_counts(predictions, n, bin_count, policy, cuts);
  r.occupied_bins = occupied(r.counts);
  return r;
}

// Assigns each of the first n predicted probabilities its bin, 0-based, under policy 0 (equal width
// over [0, 1]) or 1 (equal count, cut at order statistics of the same n values), with the same
// checks as `evaluation.binning.eval_bin_counts_flat`.
// Returns: a BinAssignment record: status (360 ok; codes: see the family's status table), n,
// bin_count and policy (echoed), occupied_bins (distinct bins used) and bin_index (each
// prediction's bin, in input order; empty on failure).
BinAssignment eval_bin_assign_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                                   int64_t policy) {
  BinAssignment r;
  r.bin_count = bin_count;
  r.policy = policy;
  r.status = check(contract::eval_scores_status(predictions, n), n, bin_count, policy, r.n);
  if (r.status != kOk) return r;
  std::vector<double> cuts;
  if (policy == contract::kEqualCount) cuts = count_cuts(predictions, n, bin_count);
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(int64_t));
  r.bin_index.reserve(static_cast<std::size_t>(n));
  std::vector<char> marked(static_cast<std::size_t>(bin_count), 0);
  for (int64_t i = 0; i < n; ++i) {
    double p = predictions[static_cast<std::size_t>(i)];
    int64_t b = policy == contract::kEqualWidth ? calibration_bin(p, bin_count) : cut_bin(cuts, p);
    r.bin_index.push_back(b);
    if (!marked[static_cast<std::size_t>(b)]) {
      marked[static_cast<std::size_t>(b)] = 1;
      r.occupied_bins += 1;
    }
  }
  return r;
}

// The bin edges the binning functions use for the first n predicted probabilities: for policy 0 the
// smallest doubles whose equal-width bin reaches each index (so they agree exactly with the bin
// rule), for policy 1 the k - 1 order-statistic cuts; the first edge is always 0.0 and the last
// 1.0. Same checks as `evaluation.binning.eval_bin_counts_flat`, but a failure answers an empty
// list rather than a status.
// Returns: the bin_count + 1 edges in ascending order, or [] when a check fails.
std::vector<double> eval_bin_edges_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                                        int64_t policy) {
  int64_t n_report = 0;
  if (check(contract::eval_scores_status(predictions, n), n, bin_count, policy, n_report) != kOk) return {};
  if (policy == contract::kEqualWidth) return width_edges(bin_count);
  std::vector<double> edges = count_cuts(predictions, n, bin_count);
  edges.insert(edges.begin(), 0.0);
  edges.push_back(1.0);
  return edges;
}

const Module& module() {
  static const Module m{"evaluation.binning", {
                                                  fn("eval_bins_build", &eval_bins_build),
                                                  fn("eval_bin_counts_flat", &eval_bin_counts_flat),
                                                  fn("eval_bin_assign_flat", &eval_bin_assign_flat),
                                                  fn("eval_bin_edges_flat", &eval_bin_edges_flat),
                                              }};
  return m;
}

}  // namespace vorn::lib::evaluation::binning
