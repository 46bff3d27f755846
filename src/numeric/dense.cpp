/*
 * Runs the dense and CSR kernels by choosing, at each call, between a baseline build and an AVX2
 * build of the same loop body, so the order of operations is written once. The CSR product feeds
 * each row's gaps between entries to a helper that decides whether the skipped zeros could alter
 * the sum. Elimination and Gauss-Jordan share one pivot search and one row update, and work in
 * place through the caller's row pointers. Both charge the work meter before touching a column, so
 * a refused charge comes before that column's work.
 */
#include "numeric/dense.h"

#include <bit>
#include <cmath>
#include <utility>

#include "core/cpu_features.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::numeric {

namespace {

// The fused loops, built for the baseline target (std::fma is a library
// call there) and for AVX2 + FMA.
inline void axpy_body(double* __restrict y, const double* __restrict x, double a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) y[j] = std::fma(a, x[j], y[j]);
}
inline double dot_body(const double* a, const double* b, std::size_t n) {
  // Each step needs the sum before it, so the terms cannot be regrouped into lanes without
  // changing the bits. With n = 0 the answer is +0.0.
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s = std::fma(a[k], b[k], s);
  return s;
}
[[gnu::always_inline]] inline FusedSquares squares_body(const double* v, const double* w, std::size_t n) {
  FusedSquares s{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    s.vv = std::fma(v[i], v[i], s.vv);
    s.vw = std::fma(v[i], w[i], s.vw);
    s.ww = std::fma(w[i], w[i], s.ww);
  }
  return s;
}
// What the +0.0 entries a row skips add to its sum: nothing, unless x has
// an infinite or NaN entry or the sum is -0.0 (x's running counts of entries
// with the sign bit clear and of non-finite ones then tell, made on first
// need).
class FillTerms {
 public:
  // Reads all n entries once, so that the row loops can pick their cheaper form for a finite x.
  FillTerms(const double* x, std::size_t n) : x_(x), n_(n) {
    // x - x is +0.0 (all bits clear) for a finite x and a NaN for an
    // infinity or a NaN; the or of the bits vectorises.
    uint64_t bits = 0;
    for (std::size_t k = 0; k < n; ++k) bits |= std::bit_cast<uint64_t>(x[k] - x[k]);
    non_finite_ = bits != 0;
  }
  bool non_finite() const { return non_finite_; }
  // s plus the products of columns lo .. hi - 1.
  [[gnu::always_inline]] double add(double s, std::size_t lo, std::size_t hi) {
    // The bits are compared because == cannot tell -0.0 from +0.0; the single | leaves one branch
    // to predict.
    if ((std::bit_cast<uint64_t>(s) == kNegativeZero) | non_finite_) [[unlikely]]
      return add_counted(s, lo, hi);
    return s;
  }

 private:
  [[gnu::noinline]] double add_counted(double s, std::size_t lo, std::size_t hi) {
    // Neighbouring entries leave an empty gap, which adds nothing.
    if (lo >= hi) return s;
    if (clear_.empty()) {
      // Prefix counts: a range lo .. hi - 1 holds such an entry exactly when the counts at hi and
      // lo differ. For x = {-1, 2, -3}, clear_ is {0, 0, 1, 1}: columns 0 .. 0 have none, columns
      // 1 .. 2 have one.
      clear_.assign(n_ + 1, 0);
      bad_.assign(n_ + 1, 0);
      for (std::size_t k = 0; k < n_; ++k) {
        clear_[k + 1] = clear_[k] + !std::signbit(x_[k]);
        bad_[k + 1] = bad_[k] + !std::isfinite(x_[k]);
      }
    }
    // A zero times an infinity or a NaN is NaN, so this gap is run in full. Its cost grows with
    // the gap's width and not with the entries held, hence a charge of its own.
    if (bad_[hi] != bad_[lo]) {
      guard::charge(hi - lo, 2 * guard::kOp);
      for (std::size_t k = lo; k < hi; ++k) s = rt::fma(0.0, x_[k], s);
      return s;
    }
    // A clear sign bit makes the skipped product +0.0, and -0.0 + +0.0 rounds to +0.0. Where every
    // sign bit in the gap is set, the products are -0.0 and the sum stays -0.0.
    return s == 0.0 && std::signbit(s) && clear_[hi] != clear_[lo] ? 0.0 : s;
  }

  static constexpr uint64_t kNegativeZero = uint64_t{1} << 63;
  const double* x_;
  std::size_t n_;
  bool non_finite_ = false;
  // Both stay empty until add_counted first needs them, then serve the remaining rows of the same
  // product.
  std::vector<uint32_t> clear_, bad_;
};
// With kSquares, fused_squares(x, w, n) too, each row's three terms added
// as soon as its sum is made (the same steps in the same order). With every
// x finite, fill.add changes only a sum of -0.0, so it is called only for a
// sum equal to zero, and never for a row's first entry (its sum is +0.0).
template <bool kSquares, bool kFinite>
[[gnu::always_inline]] inline FusedSquares csr_rows(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                                                    std::span<const double> vals, const double* x, double* w,
                                                    FillTerms& fill) {
  const std::size_t n = row_ptr.size() - 1;
  FusedSquares sq{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    // next is the first column not yet accounted for. A row of 6 columns with entries at 1 and 4
    // has the gaps 0 .. 0, 2 .. 3 and 5 .. 5, the last one closed after the loop.
    std::size_t next = 0;
    auto k = static_cast<std::size_t>(row_ptr[i]);
    const auto end = static_cast<std::size_t>(row_ptr[i + 1]);
    if (kFinite && k < end) {
      const auto col = static_cast<std::size_t>(cols[k]);
      s = std::fma(vals[k], x[col], s);
      next = col + 1;
      ++k;
    }
    for (; k < end; ++k) {
      const auto col = static_cast<std::size_t>(cols[k]);
      // This test lets both zeros through; add then leaves +0.0 alone. A nonzero sum cannot be
      // moved by a zero product, so the finite build skips the call.
      if (!kFinite || s == 0.0) [[unlikely]]
        s = fill.add(s, next, col);
      s = std::fma(vals[k], x[col], s);
      next = col + 1;
    }
    if (!kFinite || s == 0.0) [[unlikely]]
      s = fill.add(s, next, n);
    // Later rows still read all of x, so w must not overlap it.
    w[i] = s;
    if constexpr (kSquares) {
      sq.vv = std::fma(x[i], x[i], sq.vv);
      sq.vw = std::fma(x[i], s, sq.vw);
      sq.ww = std::fma(s, s, sq.ww);
    }
  }
  return sq;
}
template <bool kSquares>
[[gnu::always_inline]] inline FusedSquares csr_product_body(std::span<const int64_t> row_ptr,
                                                           std::span<const int64_t> cols, std::span<const double> vals,
                                                           const double* x, double* w, FillTerms& fill) {
  if (fill.non_finite()) return csr_rows<kSquares, false>(row_ptr, cols, vals, x, w, fill);
  return csr_rows<kSquares, true>(row_ptr, cols, vals, x, w, fill);
}
// v[i] = w[i] / norm; whether every v[i] kept its bits.
[[gnu::always_inline]] inline bool scale_body(double* __restrict v, const double* __restrict w, double norm,
                                              std::size_t n) {
  // Differences are gathered without an early exit, since every v[i] has to be written whatever
  // the answer. Comparing bits makes +0.0 and -0.0 differ and lets an identical NaN count as
  // unchanged; n = 0 answers true.
  uint64_t diff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = w[i] / norm;
    diff |= std::bit_cast<uint64_t>(x) ^ std::bit_cast<uint64_t>(v[i]);
    v[i] = x;
  }
  return diff == 0;
}
#if defined(__x86_64__) || defined(__i386__)
// Inlined here, std::fma becomes a single instruction. A processor lacking AVX2 or FMA cannot run
// this build, so it is reached only behind the check in fused_axpy.
[[gnu::target("avx2,fma")]] void axpy_fma(double* y, const double* x, double a, std::size_t n) {
  axpy_body(y, x, a, n);
}
[[gnu::target("avx2,fma")]] double dot_fma(const double* a, const double* b, std::size_t n) {
  return dot_body(a, b, n);
}
template <bool kSquares>
[[gnu::target("avx2,fma")]] FusedSquares csr_product_fma(std::span<const int64_t> row_ptr,
                                                         std::span<const int64_t> cols, std::span<const double> vals,
                                                         const double* x, double* w, FillTerms& fill) {
  return csr_product_body<kSquares>(row_ptr, cols, vals, x, w, fill);
}
// Division needs no FMA, so the target and the check in scale_unchanged ask for AVX2 alone.
[[gnu::target("avx2")]] bool scale_avx2(double* v, const double* w, double norm, std::size_t n) {
  return scale_body(v, w, norm, n);
}
[[gnu::target("avx2,fma")]] FusedSquares squares_fma(const double* v, const double* w, std::size_t n) {
  return squares_body(v, w, n);
}
#else
// Elsewhere the same names wrap the plain bodies, so the dispatching functions need no conditional
// compilation.
void axpy_fma(double* y, const double* x, double a, std::size_t n) { axpy_body(y, x, a, n); }
double dot_fma(const double* a, const double* b, std::size_t n) { return dot_body(a, b, n); }
template <bool kSquares>
FusedSquares csr_product_fma(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                             std::span<const double> vals, const double* x, double* w, FillTerms& fill) {
  return csr_product_body<kSquares>(row_ptr, cols, vals, x, w, fill);
}
bool scale_avx2(double* v, const double* w, double norm, std::size_t n) { return scale_body(v, w, norm, n); }
FusedSquares squares_fma(const double* v, const double* w, std::size_t n) { return squares_body(v, w, n); }
#endif
void axpy_portable(double* y, const double* x, double a, std::size_t n) { axpy_body(y, x, a, n); }
double dot_portable(const double* a, const double* b, std::size_t n) { return dot_body(a, b, n); }

// Row and magnitude of the pivot of column c over rows c .. n-1.
std::pair<std::size_t, double> find_pivot(std::span<double* const> rows, std::size_t c, PivotScan scan) {
  const std::size_t n = rows.size();
  std::size_t best = c;
  double mag = 0.0;
  std::size_t r = c;
  // If the diagonal is NaN, every later a > mag is false, and so is the callers' mag <
  // pivot_tolerance: the column is then divided by NaN instead of being treated as small.
  if (scan == PivotScan::kFromDiagonal) {
    mag = std::fabs(rows[c][c]);
    r = c + 1;
  }
  for (; r < n; ++r) {
    const double a = std::fabs(rows[r][c]);
    // For magnitudes 2, 5, 5 the first 5 wins. A column of zeros or NaNs scanned from zero returns
    // row c with magnitude 0.
    if (a > mag) {
      mag = a;
      best = r;
    }
  }
  return {best, mag};
}

// y[j] -= f * x[j] for j < n, fused or not.
void row_update(double* y, const double* x, double f, std::size_t n, bool fused) {
  // The two forms can differ in the last bit, so the flag is part of a caller's result and not
  // just a matter of speed.
  if (fused) {
    fused_axpy(y, x, -f, n);
    return;
  }
  for (std::size_t j = 0; j < n; ++j) y[j] = y[j] - f * x[j];
}

}  // namespace

void fused_axpy(double* y, const double* x, double a, std::size_t n) {
  if (cpu::has_avx2_fma())
    axpy_fma(y, x, a, n);
  else
    axpy_portable(y, x, a, n);
}

double fused_dot(const double* a, const double* b, std::size_t n) {
  return cpu::has_avx2_fma() ? dot_fma(a, b, n) : dot_portable(a, b, n);
}

FusedSquares fused_squares(const double* v, const double* w, std::size_t n) {
  return cpu::has_avx2_fma() ? squares_fma(v, w, n) : squares_body(v, w, n);
}

namespace {
template <bool kSquares>
FusedSquares csr_product_any(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                             std::span<const double> vals, const double* x, double* w) {
  // With no row pointers at all, size() - 1 would wrap around to a huge row count.
  if (row_ptr.empty()) return {0.0, 0.0, 0.0};
  FillTerms fill(x, row_ptr.size() - 1);
  if (cpu::has_avx2_fma()) return csr_product_fma<kSquares>(row_ptr, cols, vals, x, w, fill);
  return csr_product_body<kSquares>(row_ptr, cols, vals, x, w, fill);
}
}  // namespace

void fused_csr_product(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                       std::span<const double> vals, const double* x, double* w) {
  csr_product_any<false>(row_ptr, cols, vals, x, w);
}

FusedSquares fused_csr_product_squares(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                                       std::span<const double> vals, const double* x, double* w) {
  return csr_product_any<true>(row_ptr, cols, vals, x, w);
}

bool scale_unchanged(double* v, const double* w, double norm, std::size_t n) {
  return cpu::has_avx2() ? scale_avx2(v, w, norm, n) : scale_body(v, w, norm, n);
}

void matmul_accumulate(std::span<const double* const> a, std::span<const double* const> b,
                       std::span<double* const> c, std::size_t k, std::size_t cols) {
  guard::charge(axpy_steps(guard::saturating_product(a.size(), k), cols));
  const uint64_t row_steps = axpy_steps(k, cols);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Taking p outside the column loop walks b's rows in storage order while each entry still sums
    // in increasing p. c must not overlap a or b, which later steps read again; k = 0 leaves c as
    // it was.
    for (std::size_t p = 0; p < k; ++p) fused_axpy(c[i], b[p], a[i][p], cols);
    guard::settle_paid(row_steps);
  }
}

// The pointers reach into flat, so they hold only until it is resized or destroyed, and flat must
// have rows * width values.
std::vector<double*> row_pointers(std::vector<double>& flat, std::size_t rows, std::size_t width) {
  std::vector<double*> out(rows);
  for (std::size_t i = 0; i < rows; ++i) out[i] = flat.data() + i * width;
  return out;
}

std::vector<const double*> row_pointers(const std::vector<double>& flat, std::size_t rows, std::size_t width) {
  std::vector<const double*> out(rows);
  for (std::size_t i = 0; i < rows; ++i) out[i] = flat.data() + i * width;
  return out;
}

bool eliminate(std::span<double*> rows, std::size_t width, const EliminationPolicy& policy,
               std::size_t* swaps, const LuRecord* lu) {
  const std::size_t n = rows.size();
  for (std::size_t c = 0; c < n; ++c) {
    // For n = 3 and width = 4 the columns pay 2 * (4 + 8) = 24, then 1 * (3 + 8) = 11, then 0. A
    // column that is later skipped has paid as well.
    guard::charge(axpy_steps(n - c - 1, width - c));
    const auto [p, mag] = find_pivot(rows, c, policy.scan);
    // With a tolerance of 0.0 nothing is small, so even a zero pivot goes on to the division.
    const bool small = mag < policy.pivot_tolerance;
    if (small && policy.small == SmallPivot::kFail) return false;
    if (small && policy.small == SmallPivot::kSkipBeforeSwap) continue;
    if (p != c) {
      std::swap(rows[c], rows[p]);
      if (swaps != nullptr) ++*swaps;
      if (lu != nullptr) {
        // Only the first c columns hold multipliers so far; swapping further would move the
        // identity's ones off the diagonal. The values are exchanged because lower's row pointers
        // are const.
        for (std::size_t j = 0; j < c; ++j) std::swap(lu->lower[c][j], lu->lower[p][j]);
        if (!lu->perm.empty()) std::swap(lu->perm[c], lu->perm[p]);
      }
    }
    // Reached by kSkipAfterSwap: the exchange has been made and counted, but no factors are
    // recorded for this column.
    if (small) continue;
    const double* pivot_row = rows[c];
    for (std::size_t r = c + 1; r < n; ++r) {
      double* row = rows[r];
      const double f = row[c] / pivot_row[c];
      // Recorded before the zero test, so that a skipped row still has its factor, sign included.
      if (lu != nullptr) lu->lower[r][c] = f;
      if (policy.skip_zero_factor && f == 0) continue;
      // Column c is updated too, not set to zero, so rounding may leave a tiny value below the
      // diagonal; back_substitute never reads there.
      row_update(row + c, pivot_row + c, f, width - c, policy.fused_update);
    }
  }
  return true;
}

std::vector<double> back_substitute(std::span<double* const> rows, ZeroDiagonal diagonal, double tol) {
  const std::size_t n = rows.size();
  // Each row needs n + 1 values. Since the right-hand side sits in the row itself, eliminate's
  // pointer swaps have already carried it along.
  return substitute(
      n, Triangle::kUpper, [&](std::size_t i, std::size_t j) { return rows[i][j]; },
      [&](std::size_t i) { return rows[i][n]; }, diagonal, tol);
}

bool gauss_jordan(std::span<double*> rows, std::size_t width, const GaussJordanPolicy& policy) {
  const std::size_t n = rows.size();
  for (std::size_t c = 0; c < n; ++c) {
    guard::charge(axpy_steps(n, width));
    const auto [p, mag] = find_pivot(rows, c, policy.scan);
    // Columns before c are already reduced in place at this point, so after false the block no
    // longer holds the input.
    if (mag < policy.pivot_tolerance) return false;
    if (p != c) std::swap(rows[c], rows[p]);
    double* pivot_row = rows[c];
    // The pivot is copied first because the loop overwrites pivot_row[c] with v / v, and the
    // columns after it still need the old value.
    const double v = pivot_row[c];
    bool finite = true;
    for (std::size_t j = 0; j < width; ++j) {
      pivot_row[j] = pivot_row[j] / v;
      if (!std::isfinite(pivot_row[j])) finite = false;
    }
    // With an infinity or NaN in the pivot row, a zero factor still produces NaN, which skipping
    // would hide; kSkipWhenPivotRowFinite therefore updates such rows.
    const bool skip_zero = policy.zero_factor == ZeroFactor::kSkip ||
                           (policy.zero_factor == ZeroFactor::kSkipWhenPivotRowFinite && finite);
    // Rows above the pivot are cleared as well, so no back substitution is needed. Pivot row {2,
    // 4, 6} becomes {1, 2, 3}; a row {1, 5, 4} has f = 1 and becomes {0, 3, 1}.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = rows[r][c];
      if (skip_zero && f == 0) continue;
      row_update(rows[r], pivot_row, f, width, policy.fused_update);
    }
  }
  return true;
}

}  // namespace vorn::numeric
