// Admission rules of the loss kernels, shared by lossk.contract and
// lossk.cross_entropy so both answer the same statuses from the same caps.
//
// Statuses 580..588 (kOk ...). Caps: rows 2^24, hidden width 2^20,
// vocabulary 2^22; the work cap (rows x width x vocabulary, 2^46) and the
// per-chunk logit cap (chunk rows x vocabulary, 2^27) are read through
// guard::work_budget. dims_check and chunk_check test in a fixed order and
// answer the first failing status; targets_in_range reads only the first
// n_rows ids and compares them unsigned.
#pragma once
#include <cstdint>
#include <span>

namespace vorn::lib::lossk::contract {

inline constexpr int64_t kOk = 580;
inline constexpr int64_t kEmptyDimension = 581;
inline constexpr int64_t kLengthMismatch = 582;
inline constexpr int64_t kDimensionTooLarge = 583;
inline constexpr int64_t kWorkBudgetExceeded = 584;
inline constexpr int64_t kTargetIdOutOfRange = 586;
inline constexpr int64_t kChunkExceedsLogitBudget = 587;

inline constexpr int64_t kMaxRows = int64_t{1} << 24;
inline constexpr int64_t kMaxDModel = int64_t{1} << 20;
inline constexpr int64_t kMaxVocab = int64_t{1} << 22;

// 581, 583, 584 or 580 for (n_rows, d_model, vocab).
int64_t dims_check(int64_t n_rows, int64_t d_model, int64_t vocab);
// 581, 583, 587 or 580 for (chunk_rows, vocab).
int64_t chunk_check(int64_t chunk_rows, int64_t vocab);
bool targets_in_range(std::span<const int64_t> targets, int64_t n_rows, int64_t vocab);
// ((|reference| + 1) x 1e-14) x (n_terms + 1), with 2 for n_terms below 1.
double tol_for(double reference, int64_t n_terms);

}  // namespace vorn::lib::lossk::contract
