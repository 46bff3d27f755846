// Module normk.contract: the norm kernels' status names and their shape,
// epsilon, work-fit and tolerance rules (see contract.h). Any Int input is
// an answer, never a failure.
#include "library/normk/contract.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "library/lossk/contract.h"

namespace vorn::lib::normk {

bool eps_ok(double eps) { return std::isfinite(eps) && eps >= 0.0; }

namespace {

// Steps 1 and 2 of the shape rule: 381, 383, or 380 when both pass.
int64_t size_status(int64_t rows, int64_t cols) {
  if (rows <= 0 || cols <= 0) return kEmptyDimension;
  if (rows > kMaxRows || cols > kMaxCols) return kDimensionTooLarge;
  return kOk;
}

int64_t budget_status(int64_t rows, int64_t cols) {
  return static_cast<uint64_t>(cols) > kMaxElements / static_cast<uint64_t>(rows) ? kWorkBudgetExceeded : kOk;
}

}  // namespace

int64_t shape_status(int64_t rows, int64_t cols) {
  const int64_t s = size_status(rows, cols);
  return s != kOk ? s : budget_status(rows, cols);
}

int64_t shape_status(int64_t rows, int64_t cols, double eps) {
  const int64_t s = size_status(rows, cols);
  if (s != kOk) return s;
  if (!eps_ok(eps)) return kBadEpsilon;
  return budget_status(rows, cols);
}

}  // namespace vorn::lib::normk

namespace vorn::lib::normk::contract {

// Name of a status code of the LayerNorm and RMSNorm kernels (`normk.layernorm`, `normk.rmsnorm`).
// Any Int is accepted.
// Returns: the code's name: "ok" for 380, the others as in the family's status table;
// "unknown_status" for a code outside 380..387.
std::string norm_status_name(int64_t code) {
  switch (code) {
    case 380: return "ok";                    // the sizes fit: the normalisation was computed
    case 381: return "empty_dimension";       // rows or cols is 0 or below
    case 382: return "length_mismatch";       // x holds fewer than rows * cols values, or gamma or beta fewer than cols
    case 383: return "dimension_too_large";   // rows past 2^24 or cols past 2^20
    case 384: return "work_budget_exceeded";  // rows * cols is past 2^34
    case 385: return "non_finite_scalar";     // kept for a non-finite scalar argument; no call answers it
    case 386: return "bad_epsilon";           // epsilon is negative, NaN or an infinity
    case 387: return "head_count_mismatch";   // kept for head counts that do not divide; no call answers it
    default: return "unknown_status";
  }
}

// Tests whether a rows x cols matrix fits a caller's work budget: rows in 1..2^24, cols in 1..2^20,
// a budget of at least 1, and rows * cols <= work_budget (checked without forming the product).
// Returns: true when the shape is admissible and fits the budget.
bool norm_work_fits(int64_t rows, int64_t cols, int64_t work_budget) {
  if (rows < 1 || rows > kMaxRows || cols < 1 || cols > kMaxCols || work_budget < 1) return false;
  return rows <= work_budget && cols <= work_budget / rows;
}

// Tests an epsilon as the norm kernels do: finite and not below zero (-0.0 passes).
// Returns: true for an admissible epsilon.
bool norm_eps_ok(double eps) { return eps_ok(eps); }

// The norm kernels' shape rule, in the kernels' order: rows and cols positive (381), rows <= 2^24
// and cols <= 2^20 (383), epsilon finite and >= 0 (386), then rows * cols <= 2^34 (384). Any Int
// input is an answer, never a failure.
// Returns: the status Int: 380 (ok) when the shape and epsilon pass, else the first failing code
// (codes: see the family's status table).
int64_t norm_dims_check(int64_t rows, int64_t cols, double eps) { return shape_status(rows, cols, eps); }

// Agreement tolerance the norm checks use for a value of size scale summed over n terms, the loss
// kernels' rule: (|scale| + 1) * 1e-14 * (n + 1), with n + 1 replaced by 2 when n < 1.
// Returns: the absolute tolerance.
double norm_tol_for(double scale, int64_t n) { return lossk::contract::tol_for(scale, n); }

const Module& module() {
  static const Module m{"normk.contract", {
      fn("norm_status_name", &norm_status_name),
      fn("norm_work_fits", &norm_work_fits),
      fn("norm_eps_ok", &norm_eps_ok),
      fn("norm_dims_check", &norm_dims_check),
      fn("norm_tol_for", &norm_tol_for),
  }};
  return m;
}

}  // namespace vorn::lib::normk::contract
