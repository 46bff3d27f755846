// The logistic function and the logistic fits' Newton solve (see
// numeric/logistic.h).
#include "numeric/logistic.h"

#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::numeric {

namespace {

using Vec = std::vector<double>;

// a * b + c as an unsigned count of steps, saturating.
uint64_t work(uint64_t a, uint64_t b, uint64_t c = 0) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r) || __builtin_add_overflow(r, c, &r)) return UINT64_MAX;
  return r;
}

// Newton steps: 1e-15 from the diagonal, skipped after the exchange,
// unfused row updates.
constexpr EliminationPolicy kNewtonElimination{1e-15, PivotScan::kFromDiagonal, SmallPivot::kSkipAfterSwap, false,
                                               false};

}  // namespace

Vec solve_augmented(Vec& a, std::size_t k) {
  std::vector<double*> rows = row_pointers(a, k, k + 1);
  eliminate(rows, k + 1, kNewtonElimination);
  guard::charge(k, work(k / 2, guard::kFewOps, 8));  // a library fma a term
  return back_substitute(rows, ZeroDiagonal::kZeroUnlessAbove, 1e-15);
}

Vec gauss_solve(const std::vector<Vec>& rows, const Vec& b) {
  std::size_t n = b.size();
  if (n == 0) return {};
  if (rows.size() < n) fail("gauss_solve: fewer rows than right-hand sides");
  if (work(n, n + 1) > kMaxAugmentedValues) fail("linear_models: too many features");
  Vec a(n * (n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    if (rows[i].size() < n) fail("gauss_solve: a row shorter than the system");
    for (std::size_t j = 0; j < n; ++j) a[i * (n + 1) + j] = rows[i][j];
    a[i * (n + 1) + n] = b[i];
  }
  return solve_augmented(a, n);
}

double sigmoid(double z) {
  if (z >= 0) return 1.0 / (1.0 + rt::exp(-z));
  double e = rt::exp(z);
  return e / (1.0 + e);
}

}  // namespace vorn::numeric
