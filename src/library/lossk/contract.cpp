// Module lossk.contract: the loss kernels' status names, caps, work and
// chunk budgets, target check and agreement tolerance. Out-of-range sizes
// are answers (a status, -1.0 or false), never failures.
#include "library/lossk/contract.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::lossk::contract {

namespace {

uint64_t work_cap() { return guard::work_budget(uint64_t{1} << 46); }
double chunk_cell_cap() { return static_cast<double>(guard::work_budget(uint64_t{1} << 27)); }

}  // namespace

int64_t dims_check(int64_t n_rows, int64_t d_model, int64_t vocab) {
  if (n_rows < 1 || d_model < 1 || vocab < 1) return kEmptyDimension;
  if (n_rows > kMaxRows || d_model > kMaxDModel || vocab > kMaxVocab) return kDimensionTooLarge;
  const uint64_t per_row = work_cap() / static_cast<uint64_t>(n_rows);
  if (static_cast<uint64_t>(vocab) > per_row / static_cast<uint64_t>(d_model)) return kWorkBudgetExceeded;
  return kOk;
}

int64_t chunk_check(int64_t chunk_rows, int64_t vocab) {
  if (chunk_rows < 1 || vocab < 1) return kEmptyDimension;
  if (chunk_rows > kMaxRows || vocab > kMaxVocab) return kDimensionTooLarge;
  if (static_cast<double>(chunk_rows) * static_cast<double>(vocab) > chunk_cell_cap()) return kChunkExceedsLogitBudget;
  return kOk;
}

bool targets_in_range(std::span<const int64_t> targets, int64_t n_rows, int64_t vocab) {
  if (n_rows < 1 || vocab < 1) return false;
  if (targets.size() < static_cast<uint64_t>(n_rows)) return false;
  for (int64_t i = 0; i < n_rows; ++i)
    if (static_cast<uint64_t>(targets[static_cast<std::size_t>(i)]) >= static_cast<uint64_t>(vocab)) return false;
  return true;
}

double tol_for(double reference, int64_t n_terms) {
  const double f = n_terms >= 1 ? static_cast<double>(n_terms) + 1.0 : 2.0;
  return ((std::fabs(reference) + 1.0) * 1e-14) * f;
}

// Name of a status code of the loss kernels (`lossk.cross_entropy` and this module's checks): 580
// is "ok", 581-588 the refusals (codes: see the family's status table); any other code answers
// "unknown_status".
// Returns: the status name, such as "ok" for 580 or "target_id_out_of_range" for 586.
std::string loss_status_name(int64_t code) {
  switch (code) {
    case 580: return "ok";                          // the sizes fit: the loss (or its gradient) was computed
    case 581: return "empty_dimension";             // rows, hidden width, vocabulary or chunk rows is below 1
    case 582: return "length_mismatch";             // the logits hold fewer than rows * vocabulary values, or the
                                                    // targets fewer than rows
    case 583: return "dimension_too_large";         // rows past 2^24, hidden width past 2^20, or vocabulary past 2^22
    case 584: return "work_budget_exceeded";        // rows * hidden width * vocabulary is past 2^46
    case 585: return "non_finite_scalar";           // kept for a non-finite scalar argument; no call answers it
    case 586: return "target_id_out_of_range";      // a target id is negative or not below the vocabulary
    case 587: return "chunk_exceeds_logit_budget";  // chunk rows * vocabulary is past 2^27 logits
    case 588: return "unknown_objective";           // kept for an unknown objective; no call answers it
    default: return "unknown_status";
  }
}

// Number of logits a full (unchunked) cross-entropy holds, n_rows * vocab. A count below 1 or above
// its cap (2^24 rows, 2^22 vocabulary entries) answers -1.0.
// Returns: the logit cell count as a Float64, or -1.0 for sizes out of range.
double loss_logit_cells(int64_t n_rows, int64_t vocab) {
  if (n_rows < 1 || n_rows > kMaxRows || vocab < 1 || vocab > kMaxVocab) return -1.0;
  return static_cast<double>(n_rows) * static_cast<double>(vocab);
}

// Admission check of a logits chunk: chunk_rows and vocab at least 1, at most 2^24 rows and 2^22
// vocabulary entries, and chunk_rows * vocab at most 2^27 logits; the first failing condition in
// that order is reported. Never fails.
// Returns: a status Int: 580 (ok), else 581 empty dimension, 583 too large or 587 chunk over the
// logit budget (codes: see the family's status table).
int64_t loss_chunk_check(int64_t chunk_rows, int64_t vocab) { return chunk_check(chunk_rows, vocab); }

// Whether n_rows * d_model * vocab multiply-adds fit a caller's budget: every size and the budget
// at least 1, the sizes within their caps (2^24 rows, 2^20 width, 2^22 vocabulary), and the product
// at most budget, tested by division so nothing overflows.
// Returns: true when the work fits the budget.
bool loss_work_fits(int64_t n_rows, int64_t d_model, int64_t vocab, int64_t budget) {
  if (n_rows < 1 || d_model < 1 || vocab < 1 || budget < 1) return false;
  if (n_rows > kMaxRows || d_model > kMaxDModel || vocab > kMaxVocab) return false;
  if (n_rows > budget) return false;
  const int64_t q1 = budget / n_rows;
  return d_model <= q1 && vocab <= q1 / d_model;
}

// Admission check of a fused cross-entropy's sizes: n_rows, d_model and vocab at least 1, within
// their caps (2^24, 2^20 and 2^22), and n_rows * d_model * vocab within the work cap of 2^46; the
// first failing condition in that order is reported. Never fails.
// Returns: a status Int: 580 (ok), else 581 empty dimension, 583 too large or 584 work budget
// exceeded (codes: see the family's status table).
int64_t loss_dims_check(int64_t n_rows, int64_t d_model, int64_t vocab) { return dims_check(n_rows, d_model, vocab); }

// Whether the first n_rows target ids are valid 0-based token ids, each in 0..vocab-1 (a negative
// id is out of range). A list shorter than n_rows, or an n_rows or vocab below 1, answers false;
// ids past n_rows are not read.
// Returns: true when every read target id is in range.
bool loss_targets_in_range(const std::vector<int64_t>& targets, int64_t n_rows, int64_t vocab) {
  return targets_in_range(targets, n_rows, vocab);
}

// Whether a scalar argument of the loss kernels is usable, that is finite; as the wire refuses
// non-finite numbers before the call, every value that arrives answers true.
// Returns: true for a finite value.
//
// A non-finite value cannot reach here: the codec refuses it.
bool loss_scalars_ok(double value) { return std::isfinite(value); }

// Agreement tolerance for a loss summed over n_terms terms near a reference value, (|reference| +
// 1) * 1e-14 * (n_terms + 1), with n_terms below 1 counted as 1.
// Returns: the absolute tolerance.
double loss_tol_for(double reference, int64_t n_terms) { return tol_for(reference, n_terms); }

const Module& module() {
  static const Module m{"lossk.contract",
                        {
                            fn("loss_status_name", &loss_status_name),
                            fn("loss_logit_cells", &loss_logit_cells),
                            fn("loss_chunk_check", &loss_chunk_check),
                            fn("loss_work_fits", &loss_work_fits),
                            fn("loss_dims_check", &loss_dims_check),
                            fn("loss_targets_in_range", &loss_targets_in_range),
                            fn("loss_scalars_ok", &loss_scalars_ok),
                            fn("loss_tol_for", &loss_tol_for),
                        }};
  return m;
}

}  // namespace vorn::lib::lossk::contract
