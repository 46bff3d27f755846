// The LayerNorm kernels' records and entry points, for callers in process
// (the benchmark). Each function checks its shape, epsilon and lengths
// itself and answers a refusal as a record with the status and empty lists;
// the bits do not depend on the pool size. Only the wire calls refuse a
// result whose text could not fit one reply.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::normk::layernorm {

using Floats = std::vector<double>;

struct LayerNormOut {
  Floats y;
  Floats mean;
  Floats rstd;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t status = 0;
};
VORN_RECORD(LayerNormOut, y, mean, rstd, rows, cols, status)

struct LayerNormGrad {
  Floats dx;
  Floats dgamma;
  Floats dbeta;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t status = 0;
};
VORN_RECORD(LayerNormGrad, dx, dgamma, dbeta, rows, cols, status)

struct LayerNormAgreement {
  double max_abs_diff = 0.0;
  double tol = 0.0;
  bool agrees = false;
  int64_t compared = 0;
  int64_t status = 0;
};
VORN_RECORD(LayerNormAgreement, max_abs_diff, tol, agrees, compared, status)

LayerNormOut layernorm_fwd_flat(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows, int64_t cols,
                                double eps);
LayerNormGrad layernorm_bwd_flat(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& mean,
                                 const Floats& rstd, int64_t rows, int64_t cols);
LayerNormAgreement layernorm_variance_agrees_flat(const Floats& x, int64_t rows, int64_t cols);
LayerNormAgreement layernorm_gradcheck_flat(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows,
                                            int64_t cols, double eps, double step);

}  // namespace vorn::lib::normk::layernorm
