#include "numeric/band_lu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::numeric {

namespace {

constexpr double kSmallPivot = 1e-15;

// The last column of row i's window: i + reach, within the matrix.
std::size_t window_end(std::size_t i, std::size_t n, std::size_t reach) { return n - 1 - i > reach ? i + reach : n - 1; }

// A pass's pivot scan and factors: a magnitude, a compare, a division and
// the carried right-hand side's fma a row.
uint64_t scan_steps(std::size_t rows) { return guard::saturating_sum(guard::saturating_product(rows, 4), 8); }

}  // namespace

uint64_t band_lu_cells(uint64_t n, uint64_t lower, uint64_t upper) {
  const uint64_t reach = guard::saturating_sum(lower, upper);
  uint64_t cells = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t lo = i > lower ? i - lower : 0;
    const uint64_t hi = n - 1 - i > reach ? i + reach : n - 1;
    cells = guard::saturating_sum(cells, hi - lo + 1);
  }
  return cells;
}

BandLu band_lu(std::size_t n, std::size_t lower, std::size_t upper, std::span<const int64_t> row_ptr,
               std::span<const int64_t> cols, std::span<const double> vals, std::span<const double> b) {
  BandLu f;
  f.n = n;
  f.lower = lower;
  f.upper = upper;
  if (n == 0) return f;
  const std::size_t reach = lower + upper;
  const uint64_t cells = band_lu_cells(n, lower, upper);
  guard::check_allocation(cells, sizeof(double));
  guard::charge(guard::saturating_sum(cells, guard::saturating_product(n, 8)));
  f.start.resize(n);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    f.start[i] = offset;
    offset += window_end(i, n, reach) - f.first(i) + 1;
  }
  f.u.assign(offset, 0.0);
  auto cell = [&](std::size_t i, std::size_t j) { return f.u.data() + f.start[i] + (j - f.first(i)); };
  f.last.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t last = i;
    for (auto k = static_cast<std::size_t>(row_ptr[i]); k < static_cast<std::size_t>(row_ptr[i + 1]); ++k) {
      const auto j = static_cast<std::size_t>(cols[k]);
      double& c = *cell(i, j);
      c = vals[k] + c;  // as the dense expansion sums duplicates
      last = std::max(last, j);
    }
    f.last[i] = last;
  }
  f.perm.resize(n);
  for (std::size_t i = 0; i < n; ++i) f.perm[i] = static_cast<int64_t>(i);
  f.summed.assign(n, 0.0);
  f.carried.assign(b.begin(), b.end());
  std::vector<double> known(n, 0.0);  // each row's sum of L[i][j] * y[j] so far
  std::vector<double> factor(lower);
  // Whether a skipped update of a row below the band has turned a -0.0
  // right-hand side into +0.0: the zero factors' products then had a clear
  // sign bit, the same for every such row of that column.
  bool cleared = false;
  int64_t multipliers = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t end = n - 1 - k > lower ? k + lower : n - 1;
    if (k + lower < n && cleared) {
      double& g = f.carried[k + lower];  // the row that joins the band
      if (g == 0.0 && std::signbit(g)) g = 0.0;
    }
    guard::charge(scan_steps(end - k + 1));
    std::size_t p = k;
    double mag = 0.0;
    for (std::size_t r = k; r <= end; ++r) {
      const double a = std::fabs(*cell(r, k));
      if (a > mag) {
        mag = a;
        p = r;
      }
    }
    if (mag < kSmallPivot) continue;
    if (p != k) {
      const std::size_t hi = std::max(f.last[k], f.last[p]);
      std::swap_ranges(cell(k, k), cell(k, hi) + 1, cell(p, k));
      std::swap(f.last[k], f.last[p]);
      std::swap(f.perm[k], f.perm[p]);
      std::swap(f.carried[k], f.carried[p]);
      std::swap(known[k], known[p]);
    }
    const double pivot = *cell(k, k);
    const double y = b[static_cast<std::size_t>(f.perm[k])] - known[k];
    f.summed[k] = y;
    if (end + 1 < n && !std::signbit(rt::fma(-(0.0 / pivot), f.carried[k], -0.0))) cleared = true;
    const std::size_t pe = f.last[k];
    std::size_t updated = 0;
    for (std::size_t r = k + 1; r <= end; ++r) {
      const double m = *cell(r, k) / pivot;
      factor[r - k - 1] = m;
      f.carried[r] = rt::fma(-m, f.carried[k], f.carried[r]);
      if (m != 0.0) ++updated;
    }
    guard::charge(axpy_steps(updated, pe - k));
    const double* pivot_row = cell(k, k) + 1;
    for (std::size_t r = k + 1; r <= end; ++r) {
      const double m = factor[r - k - 1];
      if (m == 0.0) continue;
      if (!std::isfinite(m)) f.finite = false;
      if (std::fabs(m) > kSmallPivot) ++multipliers;
      known[r] = rt::fma(m, y, known[r]);
      if (pe > k) {
        fused_axpy(cell(r, k + 1), pivot_row, -m, pe - k);
        f.last[r] = std::max(f.last[r], pe);
      }
    }
  }
  guard::charge(cells);
  for (double v : f.u)
    if (!std::isfinite(v)) f.finite = false;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(f.carried[i]) || !std::isfinite(f.summed[i])) f.finite = false;
  f.min_pivot = std::fabs(*cell(0, 0));
  int64_t entries = multipliers;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::fabs(*cell(i, i));
    if (d < f.min_pivot) f.min_pivot = d;
    for (std::size_t j = i; j <= f.last[i]; ++j)
      if (std::fabs(*cell(i, j)) > kSmallPivot) ++entries;
  }
  f.factor_entries = entries;
  return f;
}

std::vector<double> BandLu::solve_summed() const {
  guard::charge(guard::saturating_sum(u.size(), guard::saturating_product(n, 8)));
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    const double* row = u.data() + start[i] + (i - first(i));
    const double s = last[i] > i ? fused_dot(row + 1, x.data() + i + 1, last[i] - i) : 0.0;
    const double d = row[0];
    x[i] = d == 0.0 ? 0.0 : (summed[i] - s) / d;
  }
  return x;
}

std::vector<double> BandLu::solve_carried() const {
  guard::charge(guard::saturating_sum(guard::saturating_product(u.size(), 2), guard::saturating_product(n, 8)));
  std::vector<double> x(n, 0.0);
  // The largest solved index whose x has its sign bit set: the dense loop's
  // zero terms past a row's last column add -0.0 * x[j], which turns a -0.0
  // sum into +0.0 exactly when some such x[j] has it.
  std::size_t signed_at = 0;
  bool any_signed = false;
  for (std::size_t i = n; i-- > 0;) {
    const double* row = u.data() + start[i] + (i - first(i));
    double s = carried[i];
    for (std::size_t j = i + 1; j <= last[i]; ++j) s = rt::fma(-row[j - i], x[j], s);
    if (s == 0.0 && std::signbit(s) && any_signed && signed_at > last[i]) s = 0.0;
    const double d = row[0];
    x[i] = std::fabs(d) < kSmallPivot ? 0.0 : s / d;
    if (!any_signed && std::signbit(x[i])) {
      any_signed = true;
      signed_at = i;
    }
  }
  return x;
}

}  // namespace vorn::numeric
