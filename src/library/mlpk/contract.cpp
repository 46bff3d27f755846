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

std::string mlp_backend_name(int64_t backend) {
  if (backend == kBackendCallingThread) return "cpu_simd";
  if (backend == kBackendPool) return "cpu_simd_parallel";
  return "unknown_backend";
}

bool mlp_work_fits(int64_t rows, int64_t d_model, int64_t d_ff, int64_t budget) {
  if (rows < 1 || d_model < 1 || d_ff < 1 || budget < 1) return false;
  if (rows > kMaxRows || d_model > kMaxWidth || d_ff > kMaxWidth) return false;
  if (rows > budget) return false;
  return product_fits(rows, d_model, budget) && product3_fits(rows, d_model, d_ff, budget);
}

int64_t mlp_dims_check(int64_t rows, int64_t d_model, int64_t d_ff) {
  if (rows < 1 || d_model < 1 || d_ff < 1) return kEmptyDimension;
  if (rows > kMaxRows || d_model > kMaxWidth || d_ff > kMaxWidth) return kDimensionTooLarge;
  if (!product3_fits(rows, d_model, d_ff, kWorkBudget)) return kWorkBudgetExceeded;
  return kOk;
}

int64_t mlp_vocab_check(int64_t tokens, int64_t vocab, int64_t d_model) {
  if (tokens < 1 || vocab < 1 || d_model < 1) return kEmptyDimension;
  if (tokens > kMaxRows || vocab > kMaxVocab || d_model > kMaxWidth) return kDimensionTooLarge;
  if (!product_fits(tokens, d_model, kWorkBudget) || !product_fits(vocab, d_model, kWorkBudget))
    return kWorkBudgetExceeded;
  return kOk;
}

bool mlp_activation_known(int64_t code) { return code >= 0 && code <= 2; }

bool mlp_scalars_ok(double x) { return std::isfinite(x); }

double mlp_tol_for(double scale, int64_t n) {
  const double t = (std::fabs(scale) + 1.0) * 1e-14;
  const double m = n >= 1 ? static_cast<double>(n) + 1.0 : 2.0;
  return t * m;
}

int64_t mlp_pair_ok(int64_t n, const std::vector<double>& a, const std::vector<double>& b) {
  return pair_check(n, a.size(), b.size());
}

int64_t mlp_block_dims_ok(int64_t rows, int64_t d_model, int64_t d_ff, const std::vector<double>& x,
                          const std::vector<double>& w_gate, const std::vector<double>& w_up,
                          const std::vector<double>& w_down) {
  return block_check(rows, d_model, d_ff, x.size(), w_gate.size(), w_up.size(), w_down.size());
}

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
