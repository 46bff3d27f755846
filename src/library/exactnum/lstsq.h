// The flat least-squares solvers of module exactnum.lstsq, for code that
// calls them directly (the benchmark).
//
// Both minimise |A x - b| for a row-major A with rows >= cols by Householder
// reflections: dd_lstsq_flat in double-double with up to 8 refinement steps
// against the unchanged input, f64_lstsq_flat in Float64 with every sum
// accumulated by fused multiply-adds. Bad sizes, non-finite inputs and rank
// deficiency are statuses inside the record (810 solved, 811..819 refused),
// never errors.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::exactnum::lstsq {

struct DDLstsq {
  std::vector<double> coef_hi;
  std::vector<double> coef_lo;
  int64_t status = 0;
  int64_t rank = 0;
  double min_abs_pivot = 0;
  double min_pivot_ratio = 0;
  double residual_norm = 0;
  int64_t refine_iters = 0;
};
VORN_RECORD(DDLstsq, coef_hi, coef_lo, status, rank, min_abs_pivot, min_pivot_ratio, residual_norm, refine_iters)

DDLstsq dd_lstsq_flat(const std::vector<double>& a, int64_t rows, int64_t cols, const std::vector<double>& b,
                      int64_t refine_steps);
DDLstsq f64_lstsq_flat(const std::vector<double>& a, int64_t rows, int64_t cols, const std::vector<double>& b);

}  // namespace vorn::lib::exactnum::lstsq
