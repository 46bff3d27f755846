// Module mlpk.contract: the MLP kernels' status names, backend names and
// admission rules (see contract.h).
#include "library/mlpk/contract.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::mlpk {

namespace {

// a * b <= limit for a, b >= 1, by division.
bool product_fits(int64_t a, int64_t b, int64_t limit) { return b <= limit / a; }

// a * b * c <= limit for a, b, c >= 1.
bool product3_fits(int64_t a, int64_t b, int64_t c, int64_t limit) { return c <= (limit / a) / b; }

}  // namespace

int64_t pair_check(int64_t n, std::size_t a_len, std::size_t b_len) {
  if (n < 1) return kEmptyDimension;
  if (n > kWorkBudget) return kDimensionTooLarge;
  const auto need = static_cast<std::size_t>(n);
  if (a_len < need || b_len < need) return kLengthMismatch;
  return kOk;
}

int64_t block_check(int64_t rows, int64_t d_model, int64_t d_ff, std::size_t x_len, std::size_t gate_len,
                    std::size_t up_len, std::size_t down_len) {
  if (rows < 1 || d_model < 1 || d_ff < 1) return kEmptyDimension;
  if (rows > kMaxRows || d_model > kMaxWidth || d_ff > kMaxWidth) return kDimensionTooLarge;
  if (!product3_fits(rows, d_model, d_ff, kWorkBudget)) return kWorkBudgetExceeded;
  // Both products are at most 2^38 here.
  const auto xs = static_cast<std::size_t>(rows * d_model);
  const auto ws = static_cast<std::size_t>(d_model * d_ff);
  if (x_len < xs || gate_len < ws || up_len < ws || down_len < ws) return kLengthMismatch;
  return kOk;
}

}  // namespace vorn::lib::mlpk

namespace vorn::lib::mlpk::contract {

// Name of a status code of the MLP kernels (`mlpk.gated_ffn`, `mlpk.activation`, `mlpk.embedding`):
// 390 is "ok", 391-398 the refusals (codes: see the family's status table); any other code answers
// "unknown_status".
// Returns: the status name, such as "ok" for 390 or "token_id_out_of_range" for 396.
std::string mlp_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                       // the sizes fit: the block, activation or lookup was computed
      "empty_dimension",          // rows, a width, tokens, vocabulary or n is below 1
      "length_mismatch",          // an operand holds fewer values than the shape asks (or, for the gradient check, eps
                                  // is not finite and positive)
      "dimension_too_large",      // rows or tokens past 2^24, a width past 2^20, vocabulary past 2^22, or n past 2^38
      "work_budget_exceeded",     // rows * d_model * d_ff (or rows * cols) is past 2^38
      "non_finite_scalar",        // kept for a non-finite scalar argument; no call answers it
      "token_id_out_of_range",    // a token id is negative or not below the vocabulary
      "unknown_activation",       // the activation kind is none of 0, 1, 2
      "gemm_projection_failed"};  // a gate, up or down projection was refused by the matrix product
  if (code < kOk || code > kGemmProjectionFailed) return "unknown_status";
  return names[code - kOk];
}

// Name of a backend code of the MLP kernels: 0 "cpu_simd" (the calling thread), 1
// "cpu_simd_parallel" (the CPU pool); any other code answers "unknown_backend".
// Returns: the backend name.
std::string mlp_backend_name(int64_t backend) {
  if (backend == kBackendCallingThread) return "cpu_simd";
  if (backend == kBackendPool) return "cpu_simd_parallel";
  return "unknown_backend";
}

// Whether an MLP block of rows x d_model x d_ff fits a caller's budget: all four at least 1, the
// sizes within their caps (2^24 rows, 2^20 widths), and both rows * d_model and rows * d_model *
// d_ff at most budget, tested by division so nothing overflows.
// Returns: true when the block fits the budget.
bool mlp_work_fits(int64_t rows, int64_t d_model, int64_t d_ff, int64_t budget) {
  if (rows < 1 || d_model < 1 || d_ff < 1 || budget < 1) return false;
  if (rows > kMaxRows || d_model > kMaxWidth || d_ff > kMaxWidth) return false;
  if (rows > budget) return false;
  return product_fits(rows, d_model, budget) && product3_fits(rows, d_model, d_ff, budget);
}

// Admission check of an MLP block's sizes: rows, d_model and d_ff at least 1, rows at most 2^24 and
// widths at most 2^20, and rows * d_model * d_ff at most 2^38; the first failing rule in that order
// is reported. Never fails.
// Returns: a status Int: 390 (ok), else 391 empty dimension, 393 too large or 394 work budget
// exceeded (codes: see the family's status table).
int64_t mlp_dims_check(int64_t rows, int64_t d_model, int64_t d_ff) {
  if (rows < 1 || d_model < 1 || d_ff < 1) return kEmptyDimension;
  if (rows > kMaxRows || d_model > kMaxWidth || d_ff > kMaxWidth) return kDimensionTooLarge;
  if (!product3_fits(rows, d_model, d_ff, kWorkBudget)) return kWorkBudgetExceeded;
  return kOk;
}

// Admission check of an embedding's sizes: tokens, vocab and d_model at least 1, within their caps
// (2^24 tokens, 2^22 vocabulary, 2^20 width), and tokens * d_model and vocab * d_model each at most
// 2^38; the first failing rule is reported. Never fails.
// Returns: a status Int: 390 (ok), else 391, 393 or 394 (codes: see the family's status table).
int64_t mlp_vocab_check(int64_t tokens, int64_t vocab, int64_t d_model) {
  if (tokens < 1 || vocab < 1 || d_model < 1) return kEmptyDimension;
  if (tokens > kMaxRows || vocab > kMaxVocab || d_model > kMaxWidth) return kDimensionTooLarge;
  if (!product_fits(tokens, d_model, kWorkBudget) || !product_fits(vocab, d_model, kWorkBudget))
    return kWorkBudgetExceeded;
  return kOk;
}

// Whether an activation code is one the gated kernels know: 0 SiLU (SwiGLU), 1 GELU tanh form, 2
// GELU erf form.
// Returns: true for codes 0, 1 and 2.
bool mlp_activation_known(int64_t code) { return code >= 0 && code <= 2; }

// Whether a scalar argument is usable, that is finite; as the wire refuses non-finite numbers
// before the call, every value that arrives answers true.
// Returns: true for a finite value.
bool mlp_scalars_ok(double x) { return std::isfinite(x); }

// Agreement tolerance for a result of magnitude scale built from n terms, (|scale| + 1) * 1e-14 *
// (n + 1), with n below 1 counted as 1.
// Returns: the absolute tolerance.
double mlp_tol_for(double scale, int64_t n) {
  const double t = (std::fabs(scale) + 1.0) * 1e-14;
  const double m = n >= 1 ? static_cast<double>(n) + 1.0 : 2.0;
  return t * m;
}

// Admission check of an elementwise kernel on two lists of n elements: n at least 1 and at most
// 2^38, and both lists at least n long (longer lists are admitted); the first failing rule is
// reported. Never fails.
// Returns: a status Int: 390 (ok), else 391 empty dimension, 393 too large or 392 length mismatch
// (codes: see the family's status table).
int64_t mlp_pair_ok(int64_t n, const std::vector<double>& a, const std::vector<double>& b) {
  return pair_check(n, a.size(), b.size());
}

// Admission check of a SwiGLU FFN block (`mlpk.gated_ffn.swiglu_ffn_block`): the sizes as
// `mlpk.contract.mlp_dims_check`, then x at least rows * d_model long and each weight list at least
// d_model * d_ff long. Never fails.
// Returns: a status Int: 390 (ok), else 391, 393, 394 or 392 length mismatch (codes: see the
// family's status table).
int64_t mlp_block_dims_ok(int64_t rows, int64_t d_model, int64_t d_ff, const std::vector<double>& x,
                          const std::vector<double>& w_gate, const std::vector<double>& w_up,
                          const std::vector<double>& w_down) {
  return block_check(rows, d_model, d_ff, x.size(), w_gate.size(), w_up.size(), w_down.size());
}

// Worker count an MLP kernel uses for n items: a requested count of 1 or more, capped at max(n, 1);
// otherwise 1 below 32,768 items and min(n, cores) from there (cores below 1 counted as 1).
// Returns: the number of workers, at least 1.
int64_t mlp_workers_for(int64_t n, int64_t requested, int64_t cores) {
  const int64_t items = n > 1 ? n : 1;
  if (requested >= 1) return requested < items ? requested : items;
  if (n < kParallelElements) return 1;
  const int64_t c = cores > 1 ? cores : 1;
  return c < items ? c : items;
}

const Module& module() {
  static const Module m{"mlpk.contract", {
      fn("mlp_status_name", &mlp_status_name),
      fn("mlp_backend_name", &mlp_backend_name),
      fn("mlp_work_fits", &mlp_work_fits),
      fn("mlp_dims_check", &mlp_dims_check),
      fn("mlp_vocab_check", &mlp_vocab_check),
      fn("mlp_activation_known", &mlp_activation_known),
      fn("mlp_scalars_ok", &mlp_scalars_ok),
      fn("mlp_tol_for", &mlp_tol_for),
      fn("mlp_pair_ok", &mlp_pair_ok),
      fn("mlp_block_dims_ok", &mlp_block_dims_ok),
      fn("mlp_workers_for", &mlp_workers_for),
  }};
  return m;
}

}  // namespace vorn::lib::mlpk::contract
