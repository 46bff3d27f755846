// Module gemm.contract: the GEMM status and backend names and the admission
// checks that gemm.blocked applies before it computes. Pure functions; a
// refused shape is an answer, never a failure.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "library/gemm/contract.h"

namespace vorn::lib::gemm::contract {

std::string gemm_status_name(int64_t code) { return status_name(code); }

std::string gemm_backend_name(int64_t code) { return backend_name(code); }

bool gemm_work_fits(int64_t m, int64_t n, int64_t k, int64_t work_budget) { return work_fits(m, n, k, work_budget); }

int64_t gemm_dims_check(int64_t m, int64_t n, int64_t k, int64_t a_len, int64_t b_len) {
  return dims_check(m, n, k, a_len, b_len);
}

// A non-finite scalar cannot reach here through the codec, which refuses it.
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
