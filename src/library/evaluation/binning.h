// Binning of predicted probabilities for the evaluation modules: equal-width
// bins over [0, 1] and equal-count bins cut at order statistics.
//
// What callers rely on:
// - Validation comes first and its first failure is the status: the pair
//   check (eval_bins_build) or the score check (the others) of the
//   evaluation contract, reported with n = 0; then the bin count (367),
//   then the policy (368), reported with the argument n. A failed record
//   has occupied_bins 0 and every list empty; bin_count and policy always
//   echo the arguments.
// - Equal width uses calibration_bin; its edges are the smallest doubles
//   whose bin reaches each index, so edges and bin rule agree exactly.
// - Equal count sorts a copy of the first n predictions with heapsort and
//   cuts at sorted[floor(j n / k)], j = 1 .. k - 1; a value goes to the
//   number of cuts at or below it (ties go above a cut, equal cuts leave
//   the bins between them empty).
// - Per-bin sums run in input order; means are sum / count, 0.0 when empty.
// - The argument lists are never changed.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::evaluation::binning {

struct EvalBins {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t policy = 0;
  int64_t occupied_bins = 0;
  std::vector<double> bin_lo;
  std::vector<double> bin_hi;
  std::vector<int64_t> counts;
  std::vector<double> mean_predicted;
  std::vector<double> observed_rate;
};
VORN_RECORD(EvalBins, status, n, bin_count, policy, occupied_bins, bin_lo, bin_hi, counts, mean_predicted,
            observed_rate)

struct BinCounts {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t policy = 0;
  int64_t occupied_bins = 0;
  std::vector<double> bin_lo;
  std::vector<double> bin_hi;
  std::vector<int64_t> counts;
};
VORN_RECORD(BinCounts, status, n, bin_count, policy, occupied_bins, bin_lo, bin_hi, counts)

struct BinAssignment {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t policy = 0;
  int64_t occupied_bins = 0;
  std::vector<int64_t> bin_index;
};
VORN_RECORD(BinAssignment, status, n, bin_count, policy, occupied_bins, bin_index)

EvalBins eval_bins_build(const std::vector<double>& predictions, const std::vector<double>& labels, int64_t n,
                         int64_t bin_count, int64_t policy);
BinCounts eval_bin_counts_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                               int64_t policy);
BinAssignment eval_bin_assign_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                                   int64_t policy);
// The k + 1 edges; [] when a check fails.
std::vector<double> eval_bin_edges_flat(const std::vector<double>& predictions, int64_t n, int64_t bin_count,
                                        int64_t policy);

}  // namespace vorn::lib::evaluation::binning
