/*
 * Tests an analytic gradient against central differences, one input at a time, and folds the
 * results into one verdict. gradient_check shifts one entry in a copy of a row, has the callback
 * recompute that row alone, and rebuilds the loss around it from the stored outputs. Each
 * difference and its tolerance then go to AgreementReduction.
 */
#include "library/normk/detail/checks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"
#include "library/normk/detail/blocks.h"
#include "core/rtmath.h"

namespace vorn::lib::normk {

void AgreementReduction::add(double d, double t) {
  if (std::isnan(d)) {
    saw_nan_ = true;
    return;
  }
  // A zero difference never enters here, so tol_at_max_ stays 0 until a positive one arrives;
  // finish relies on that to pick the fallback.
  if (max_ < d) {
    tol_at_max_ = t;
    max_ = d;
  }
}

AgreementSums AgreementReduction::finish(double fallback_tol) const {
  AgreementSums s;
  s.max_abs_diff = max_;
  s.tol = tol_at_max_ == 0.0 ? fallback_tol : tol_at_max_;
  s.agrees = !saw_nan_ && s.max_abs_diff <= s.tol;
  return s;
}

void check_gradient_work(int64_t n) {
  const uint64_t un = static_cast<uint64_t>(n);
  // An element of a pass (an add, its row's forward share) measured 0.5 to
  // 0.8 ns in the Release build.
  guard::charge(guard::saturating_product(2, un), un, guard::kOp);
}

AgreementSums gradient_check(std::span<const double> x, std::span<const double> y, std::span<const double> dx,
                             int64_t rows, int64_t cols, double step, const RowOutputs& row_outputs) {
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const std::size_t width = static_cast<std::size_t>(cols);
  guard::check_allocation(static_cast<uint64_t>(rows) + 2 * width, sizeof(double));
  // before[r]: the loss accumulator after the rows above r.
  std::vector<double> before(static_cast<std::size_t>(rows));
  double acc = 0.0;
  for (std::size_t r = 0; r < before.size(); ++r) {
    before[r] = acc;
    for (std::size_t k = r * width; k < (r + 1) * width; ++k) acc = acc + y[k];
  }
  std::vector<double> xp(width), out(width);
  auto loss = [&](std::size_t r) {
    in_block_mode([&] { row_outputs(xp.data(), static_cast<int64_t>(r), out.data()); });
    double l = before[r];
    for (double v : out) l = l + v;
    // The rows below are added again one by one: a precomputed tail sum would group the additions
    // differently and could change the rounding.
    for (std::size_t k = (r + 1) * width; k < n; ++k) l = l + y[k];
    return l;
  };
  const double h2 = step * step;
  const double two_step = step + step;
  AgreementReduction red;
  for (std::size_t r = 0; r < before.size(); ++r) {
    for (std::size_t j = 0; j < width; ++j) xp[j] = x[r * width + j];
    for (std::size_t j = 0; j < width; ++j) {
      const double v = xp[j];
      xp[j] = v + step;
      const double up = loss(r);
      xp[j] = v - step;
      const double down = loss(r);
      // Puts back the saved value, because undoing the step by arithmetic could leave a rounding
      // error.
      xp[j] = v;
      const double fd = (up - down) / two_step;
      const double a = std::fabs(fd) + 1.0;
      // For fd = 3 and step = 1e-3, a is 4 and the tolerance 4e-6 + 4e-9.
      red.add(std::fabs(dx[r * width + j] - fd), rt::fma(a, h2, a * 1e-9));
    }
  }
  return red.finish(1e-9);
}

}  // namespace vorn::lib::normk
