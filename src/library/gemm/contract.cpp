// Module gemm.contract: the GEMM status and backend names and the admission
// checks that gemm.blocked applies before it computes. Pure functions; a
// refused shape is an answer, never a failure.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "library/gemm/contract.h"

namespace vorn::lib::gemm::contract {

// Names a GEMM status code: 320 ok, 321 empty_dimension, 322 a_length_mismatch, 323
// b_length_mismatch, 324 dimension_too_large, 325 work_budget_exceeded, 326 non_finite_scalar, 327
// scale_length_mismatch, 328 invalid_block_size, 329 code_out_of_range.
// Returns: the code's name, or "unknown_status" outside 320..329.
std::string gemm_status_name(int64_t code) { return status_name(code); }

// Names a GEMM backend code, as the product records report it: 0 cpu_scalar, 1 cpu_simd, 2 metal, 3
// cuda, 4 rocm.
// Returns: the backend's name, or "unknown_backend" outside 0..4.
std::string gemm_backend_name(int64_t code) { return backend_name(code); }

// Tells whether a product of m x k by k x n, m * n * k multiply-adds, fits work_budget, by floor
// divisions so no product wraps; any argument below 1, or m above the budget, answers false.
// Returns: true when m * n * k <= work_budget.
bool gemm_work_fits(int64_t m, int64_t n, int64_t k, int64_t work_budget) { return work_fits(m, n, k, work_budget); }

// The admission check `gemm.blocked.sgemm_flat` applies to C = A B with A m x k and B k x n (flat
// row-major lists of a_len and b_len values); the first failing rule decides: a size below 1 (321),
// a size above 22,369,621 or m * k or k * n above it (324), m * n * k above 2^36 multiply-adds
// (325), a_len != m * k (322), b_len != k * n (323).
// Returns: the status Int, 320 (ok) when admitted; codes: see the family's status table.
int64_t gemm_dims_check(int64_t m, int64_t n, int64_t k, int64_t a_len, int64_t b_len) {
  return dims_check(m, n, k, a_len, b_len);
}

// Tells whether the alpha and beta scalars of a GEMM call are both finite. A non-finite scalar
// cannot arrive through a request, which the codec refuses first, so over the wire this always
// answers true.
// Returns: true when alpha and beta are finite.
bool gemm_scalars_ok(double alpha, double beta) { return std::isfinite(alpha) && std::isfinite(beta); }

const Module& module() {
  static const Module m{"gemm.contract",
                        {
                            fn("gemm_status_name", &gemm_status_name),
                            fn("gemm_backend_name", &gemm_backend_name),
                            fn("gemm_work_fits", &gemm_work_fits),
                            fn("gemm_dims_check", &gemm_dims_check),
                            fn("gemm_scalars_ok", &gemm_scalars_ok),
                        }};
  return m;
}

}  // namespace vorn::lib::gemm::contract
