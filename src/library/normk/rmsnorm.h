// The RMSNorm kernels' records and entry points, for callers in process (the
// benchmark). Each function checks its shape, epsilon and lengths itself and
// answers a refusal as a record with the status and empty lists; the bits do
// not depend on the pool size. Only the wire calls refuse a result whose
// text could not fit one reply.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::normk::rmsnorm {

using Floats = std::vector<double>;

struct NormOut {
  Floats y;
  Floats rstd;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t status = 0;
};
VORN_RECORD(NormOut, y, rstd, rows, cols, status)

struct NormGrad {
  Floats dx;
  Floats dgamma;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t status = 0;
};
VORN_RECORD(NormGrad, dx, dgamma, rows, cols, status)

struct NormAgreement {
  double max_abs_diff = 0.0;
  double tol = 0.0;
  bool agrees = false;
  int64_t compared = 0;
  int64_t status = 0;
};
VORN_RECORD(NormAgreement, max_abs_diff, tol, agrees, compared, status)

NormOut rmsnorm_fwd_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps);
NormGrad rmsnorm_bwd_flat(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& rstd, int64_t rows,
                          int64_t cols);
NormAgreement rmsnorm_agrees_with_frozen_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols,
                                              double eps);
NormAgreement rmsnorm_gradcheck_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps,
                                     double step);

}  // namespace vorn::lib::normk::rmsnorm
