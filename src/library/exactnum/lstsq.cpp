// Module exactnum.lstsq: dense least squares by Householder reflections, in
// double-double (with iterative refinement) and in Float64 (every sum by
// fused multiply-adds), plus polynomial fits that build a design matrix of
// powers for either solver.
//
// Invariants:
// - Refusals are statuses in the DDLstsq record (the empty result: no
//   coefficients, rank 0, zero diagnostics); only a non-finite value in a
//   successful result fails the call, in the record encoder.
// - Sizes are checked without forming products: cols <= 4096,
//   rows*cols <= 2^22 cells, rows*cols^2 <= 2^28 steps, so each solver's
//   arrays stay within 64 MB and its work within seconds.
// - Every sum runs one term at a time in ascending index order; each
//   double-double step is the exactnum.eft operation named. The working
//   matrix is kept column by column internally, which changes no operation.
// - A reflector's squared norm depends only on the reflector, so it is formed
//   once per reflector and reused for every vector it reflects.
#include "library/exactnum/lstsq.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_LSTSQ_AVX2 1
#endif

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "library/exactnum/eft.h"

namespace vorn::lib::exactnum::lstsq {

using eft::DD;

namespace {

constexpr int64_t OK = 810;
constexpr int64_t EMPTY_DIMENSION = 811;
constexpr int64_t DESIGN_LENGTH = 812;
constexpr int64_t RESPONSE_LENGTH = 813;
constexpr int64_t FEWER_ROWS = 814;
constexpr int64_t CELLS_TOO_LARGE = 815;
constexpr int64_t WORK_TOO_LARGE = 816;
constexpr int64_t NON_FINITE = 817;
constexpr int64_t RANK_DEFICIENT = 818;
constexpr int64_t NOT_APPLICABLE = 819;

constexpr int64_t LSTSQ_MAX_COLS = 4096;
constexpr int64_t LSTSQ_MAX_CELLS = int64_t{1} << 22;
constexpr int64_t LSTSQ_MAX_WORK = int64_t{1} << 28;
constexpr int64_t LSTSQ_MAX_REFINE = 8;
constexpr int64_t LSTSQ_MAX_DEGREE = 64;

DDLstsq empty(int64_t status) {
  DDLstsq r;
  r.status = status;
  return r;
}

// Under fuzzing limits the work bound shrinks with every other budget.
int64_t max_work() { return static_cast<int64_t>(guard::work_budget(uint64_t{LSTSQ_MAX_WORK})); }

// h^2 + 2 h l; l^2 is dropped.
DD sq(DD x) {
  const double p = x.hi * x.hi;
  const double e = rt::fma(x.hi, x.hi, -p) + 2.0 * (x.hi * x.lo);
  return eft::eft_fast_two_sum(p, e);
}

DD sum_of_squares(const DD* z, std::size_t from, std::size_t to) {
  DD s{0.0, 0.0};
  for (std::size_t i = from; i < to; ++i) s = eft::dd_add(s, sq(z[i]));
  return s;
}

// sqrt of a double-double as one Float64: the correction is fused into the
// last step, where dd_sqrt would round it first.
double norm_of(DD s) {
  if (s.hi == 0 && s.lo == 0) return 0.0;
  const double y = 1.0 / std::sqrt(s.hi);
  const double e = s.hi * y;
  const double d = eft::dd_sub(s, eft::eft_two_product(e, e)).hi;
  return rt::fma(d, y / 2, e);
}

DD twice(DD d) { return eft::eft_fast_two_sum(2.0 * d.hi, 2.0 * d.lo); }

// Each z of zs: z[k..m) minus 2 (v.z / t) v; entries above k untouched.
// Four vectors at a time, each with its own chain of sums in index order, so
// the chains overlap; hardware FMA where the processor has it. Identical bits
// either way.
__attribute__((target_clones("fma", "default"))) void reflect(const DD* v, DD t, DD* const* zs, std::size_t count,
                                                               std::size_t k, std::size_t m) {
  std::size_t q = 0;
  for (; q + 4 <= count; q += 4) {
    DD* z0 = zs[q];
    DD* z1 = zs[q + 1];
    DD* z2 = zs[q + 2];
    DD* z3 = zs[q + 3];
    DD s0{0.0, 0.0}, s1{0.0, 0.0}, s2{0.0, 0.0}, s3{0.0, 0.0};
    for (std::size_t i = k; i < m; ++i) {
      const DD vi = v[i];
      s0 = eft::dd_add(s0, eft::dd_mul(vi, z0[i]));
      s1 = eft::dd_add(s1, eft::dd_mul(vi, z1[i]));
      s2 = eft::dd_add(s2, eft::dd_mul(vi, z2[i]));
      s3 = eft::dd_add(s3, eft::dd_mul(vi, z3[i]));
    }
    const DD f0 = eft::dd_div(twice(s0), t), f1 = eft::dd_div(twice(s1), t);
    const DD f2 = eft::dd_div(twice(s2), t), f3 = eft::dd_div(twice(s3), t);
    for (std::size_t i = k; i < m; ++i) {
      const DD vi = v[i];
      z0[i] = eft::dd_sub(z0[i], eft::dd_mul(f0, vi));
      z1[i] = eft::dd_sub(z1[i], eft::dd_mul(f1, vi));
      z2[i] = eft::dd_sub(z2[i], eft::dd_mul(f2, vi));
      z3[i] = eft::dd_sub(z3[i], eft::dd_mul(f3, vi));
    }
  }
  for (; q < count; ++q) {
    DD* z = zs[q];
    DD s{0.0, 0.0};
    for (std::size_t i = k; i < m; ++i) s = eft::dd_add(s, eft::dd_mul(v[i], z[i]));
    const DD f = eft::dd_div(twice(s), t);
    for (std::size_t i = k; i < m; ++i) z[i] = eft::dd_sub(z[i], eft::dd_mul(f, v[i]));
  }
}

#ifdef VORN_LSTSQ_AVX2
// The double-double steps of eft.h on four lanes, operation for operation.
struct DD4 {
  __m256d hi, lo;
};

[[gnu::target("avx2,fma"), gnu::always_inline]] inline DD4 two_sum4(__m256d a, __m256d b) {
  const __m256d s = _mm256_add_pd(a, b);
  const __m256d z = _mm256_sub_pd(s, a);
  const __m256d e = _mm256_add_pd(_mm256_sub_pd(b, z), _mm256_sub_pd(a, _mm256_sub_pd(s, z)));
  return {s, e};
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline DD4 fast_two_sum4(__m256d a, __m256d b) {
  const __m256d s = _mm256_add_pd(a, b);
  return {s, _mm256_sub_pd(b, _mm256_sub_pd(s, a))};
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline DD4 dd_add4(DD4 a, DD4 b) {
  DD4 s = two_sum4(a.hi, b.hi);
  const DD4 t = two_sum4(a.lo, b.lo);
  s.lo = _mm256_add_pd(s.lo, t.hi);
  s = fast_two_sum4(s.hi, s.lo);
  s.lo = _mm256_add_pd(s.lo, t.lo);
  return fast_two_sum4(s.hi, s.lo);
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline DD4 dd_mul4(DD4 a, DD4 b) {
  const __m256d p = _mm256_mul_pd(a.hi, b.hi);
  const __m256d e = _mm256_fmsub_pd(a.hi, b.hi, p);
  const __m256d c = _mm256_fmadd_pd(a.hi, b.lo, _mm256_mul_pd(a.lo, b.hi));
  return fast_two_sum4(p, _mm256_add_pd(e, c));
}

// Entry i of four columns, one column a lane.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline DD4 gather4(DD* const* z, std::size_t i) {
  const __m256d a02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&z[0][i].hi)),
                                           _mm_loadu_pd(&z[2][i].hi), 1);
  const __m256d a13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&z[1][i].hi)),
                                           _mm_loadu_pd(&z[3][i].hi), 1);
  return {_mm256_unpacklo_pd(a02, a13), _mm256_unpackhi_pd(a02, a13)};
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline void scatter4(DD* const* z, std::size_t i, DD4 x) {
  const __m256d a02 = _mm256_unpacklo_pd(x.hi, x.lo);
  const __m256d a13 = _mm256_unpackhi_pd(x.hi, x.lo);
  _mm_storeu_pd(&z[0][i].hi, _mm256_castpd256_pd128(a02));
  _mm_storeu_pd(&z[2][i].hi, _mm256_extractf128_pd(a02, 1));
  _mm_storeu_pd(&z[1][i].hi, _mm256_castpd256_pd128(a13));
  _mm_storeu_pd(&z[3][i].hi, _mm256_extractf128_pd(a13, 1));
}

// G groups of four vectors, a vector a lane: the G sums run as independent
// chains, each lane's in index order.
template <int G>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void reflect_block(const DD* v, DD t, DD* const* z,
                                                                            std::size_t k, std::size_t m) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  DD4 s[G];
  for (int g = 0; g < G; ++g) s[g] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  for (std::size_t i = k; i < m; ++i) {
    const DD4 vi{_mm256_set1_pd(v[i].hi), _mm256_set1_pd(v[i].lo)};
    for (int g = 0; g < G; ++g) s[g] = dd_add4(s[g], dd_mul4(vi, gather4(z + 4 * g, i)));
  }
  DD4 f[G];
  for (int g = 0; g < G; ++g) {
    double sh[4], sl[4], fh[4], fl[4];
    _mm256_storeu_pd(sh, s[g].hi);
    _mm256_storeu_pd(sl, s[g].lo);
    for (int l = 0; l < 4; ++l) {
      const DD q = eft::dd_div(twice(DD{sh[l], sl[l]}), t);
      fh[l] = q.hi;
      fl[l] = q.lo;
    }
    f[g] = {_mm256_loadu_pd(fh), _mm256_loadu_pd(fl)};
  }
  for (std::size_t i = k; i < m; ++i) {
    const DD4 vi{_mm256_set1_pd(v[i].hi), _mm256_set1_pd(v[i].lo)};
    for (int g = 0; g < G; ++g) {
      const DD4 p = dd_mul4(f[g], vi);
      scatter4(z + 4 * g, i,
               dd_add4(gather4(z + 4 * g, i), DD4{_mm256_xor_pd(p.hi, sign), _mm256_xor_pd(p.lo, sign)}));
    }
  }
}

[[gnu::target("avx2,fma")]] void reflect_avx2(const DD* v, DD t, DD* const* zs, std::size_t count, std::size_t k,
                                              std::size_t m) {
  std::size_t q = 0;
  for (; q + 8 <= count; q += 8) reflect_block<2>(v, t, zs + q, k, m);
  for (; q + 4 <= count; q += 4) reflect_block<1>(v, t, zs + q, k, m);
  for (; q < count; ++q) {
    DD* z = zs[q];
    DD s{0.0, 0.0};
    for (std::size_t i = k; i < m; ++i) s = eft::dd_add(s, eft::dd_mul(v[i], z[i]));
    const DD f = eft::dd_div(twice(s), t);
    for (std::size_t i = k; i < m; ++i) z[i] = eft::dd_sub(z[i], eft::dd_mul(f, v[i]));
  }
}
#endif

void reflect_any(const DD* v, DD t, DD* const* zs, std::size_t count, std::size_t k, std::size_t m) {
#ifdef VORN_LSTSQ_AVX2
  if (cpu::has_avx2_fma()) return reflect_avx2(v, t, zs, count, k, m);
#endif
  reflect(v, t, zs, count, k, m);
}

// acc = fma(a[i], b[i], acc) for i in [from, to), from 0.
__attribute__((target_clones("fma", "default"))) double fma_dot(const double* a, const double* b, std::size_t from,
                                                                 std::size_t to) {
  double acc = 0.0;
  for (std::size_t i = from; i < to; ++i) acc = std::fma(a[i], b[i], acc);
  return acc;
}

// The Float64 step for each z of zs: tau = (2 v.z) / g, z[i] = fma(-tau,
// v[i], z[i]) on [k, m); four vectors at a time as in reflect.
__attribute__((target_clones("fma", "default"))) void f64_reflect(const double* v, double g, double* const* zs,
                                                                   std::size_t count, std::size_t k, std::size_t m) {
  std::size_t q = 0;
  for (; q + 4 <= count; q += 4) {
    double* z0 = zs[q];
    double* z1 = zs[q + 1];
    double* z2 = zs[q + 2];
    double* z3 = zs[q + 3];
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    for (std::size_t i = k; i < m; ++i) {
      const double vi = v[i];
      a0 = std::fma(vi, z0[i], a0);
      a1 = std::fma(vi, z1[i], a1);
      a2 = std::fma(vi, z2[i], a2);
      a3 = std::fma(vi, z3[i], a3);
    }
    const double t0 = -((a0 * 2.0) / g), t1 = -((a1 * 2.0) / g);
    const double t2 = -((a2 * 2.0) / g), t3 = -((a3 * 2.0) / g);
    for (std::size_t i = k; i < m; ++i) {
      const double vi = v[i];
      z0[i] = std::fma(t0, vi, z0[i]);
      z1[i] = std::fma(t1, vi, z1[i]);
      z2[i] = std::fma(t2, vi, z2[i]);
      z3[i] = std::fma(t3, vi, z3[i]);
    }
  }
  for (; q < count; ++q) {
    double* z = zs[q];
    const double tau = -((fma_dot(v, z, k, m) * 2.0) / g);
    for (std::size_t i = k; i < m; ++i) z[i] = std::fma(tau, v[i], z[i]);
  }
}

// The smallest |pivot| and |pivot| / column norm over R's diagonal.
void pivot_diagnostics(const std::vector<double>& pivots, const std::vector<double>& norms, DDLstsq& r) {
  double min_abs = std::fabs(pivots[0]), min_ratio = 1.0;
  for (std::size_t j = 0; j < pivots.size(); ++j) {
    const double a = std::fabs(pivots[j]);
    if (norms[j] > 0) {
      const double q = a / norms[j];
      min_ratio = j == 0 ? q : (q < min_ratio ? q : min_ratio);
    }
    min_abs = a < min_abs ? a : min_abs;
  }
  r.min_abs_pivot = min_abs;
  r.min_pivot_ratio = min_ratio;
}

// Column-major copy of a row-major rows x cols matrix.
template <class T>
std::vector<T> by_columns(const std::vector<T>& a, std::size_t m, std::size_t n) {
  std::vector<T> w(m * n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) w[j * m + i] = a[i * n + j];
  return w;
}

// Upper-triangular solve on the first n rows of column-major W; false at a
// pivot whose parts are both zero.
bool dd_back_substitute(const std::vector<DD>& w, const std::vector<DD>& c, std::size_t m, std::size_t n,
                        std::vector<DD>& x) {
  x.assign(n, DD{0.0, 0.0});
  for (std::size_t k = n; k-- > 0;) {
    const DD pivot = w[k * m + k];
    if (pivot.hi == 0 && pivot.lo == 0) return false;
    DD s = c[k];
    for (std::size_t j = k + 1; j < n; ++j) s = eft::dd_sub(s, eft::dd_mul(w[j * m + k], x[j]));
    x[k] = eft::dd_div(s, pivot);
  }
  return true;
}

}  // namespace

// The rank-deficiency threshold the least-squares solvers apply to a column: |scale| halved 100
// times, |scale| * 2^-100 (0 for a tiny scale that underflows). A Householder pivot at or below
// this floor of its column's norm makes the fit rank deficient.
// Returns: |scale| * 2^-100.
double lstsq_pivot_floor(double scale) {
  double v = -scale <= scale ? scale : -scale;
  for (int i = 0; i < 100; ++i) v = v * 0.5;
  return v;
}

// Tells whether a rows x cols matrix has at most max_cells cells, checked by integer quotient so
// the product never wraps; rows or cols below 1, max_cells below 1 or below rows answer false.
// Returns: true when rows * cols <= max_cells.
bool lstsq_cells_fit(int64_t rows, int64_t cols, int64_t max_cells) {
  if (max_cells < 1 || max_cells < rows || rows < 1 || cols < 1) return false;
  return max_cells / rows >= cols;
}

// Tells whether a Householder least-squares solve of rows x cols stays within max_work steps, rows
// * cols^2, by integer quotients so no product wraps; any argument below 1, or max_work below rows,
// answers false.
// Returns: true when rows * cols^2 <= max_work.
bool lstsq_work_fits(int64_t rows, int64_t cols, int64_t max_work) {
  if (max_work < 1 || cols < 1 || rows < 1 || max_work < rows) return false;
  const int64_t q = max_work / rows;
  if (q < cols) return false;
  return q / cols >= cols;
}

// Names an exactnum.lstsq status code: 810 ok, 811 empty_dimension, 812
// design_matrix_length_mismatch, 813 response_length_mismatch, 814 fewer_rows_than_columns, 815
// cells_too_large, 816 work_too_large, 817 non_finite_input, 818 rank_deficient_no_unique_solution,
// 819 basis_transform_not_applicable; any other code answers "unknown_status".
// Returns: the code's snake_case name, or "unknown_status".
std::string lstsq_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                                 // solved: the double-double least-squares answer is complete
      "empty_dimension",                    // rows, columns or points below 1, or the refinement steps outside their
                                            // range
      "design_matrix_length_mismatch",      // the design matrix's length is not rows * cols, or x or y holds fewer than
                                            // n points
      "response_length_mismatch",           // the response's length is not the row count
      "fewer_rows_than_columns",            // fewer rows (or points) than columns (or coefficients): no unique fit
      "cells_too_large",                    // more than 4,096 columns, or rows * cols past 2^22 cells
      "work_too_large",                     // rows * cols * cols is past 2^28 work units
      "non_finite_input",                   // a matrix, response or point value is NaN or an infinity
      "rank_deficient_no_unique_solution",  // a Householder column's norm falls to the pivot floor: the columns are
                                            // dependent
      "basis_transform_not_applicable"};    // every x is the same: the map onto [-1, 1] is undefined
  const uint64_t index = static_cast<uint64_t>(code) - 810u;
  return index < std::size(names) ? names[index] : "unknown_status";
}

// Row-major rows x cols W and c of rows values, already checked.
DDLstsq dd_lstsq_solve(std::vector<DD> a0, std::vector<DD> c, std::size_t m, std::size_t n, int64_t refine_steps) {
  const int64_t check = eft::eft_selfcheck_code();
  if (check != eft::EFT_OK) return empty(check);
  const std::vector<DD> b0 = c;
  std::vector<DD> w = by_columns(a0, m, n);

  std::vector<double> norms(n);
  for (std::size_t j = 0; j < n; ++j) norms[j] = norm_of(sum_of_squares(&w[j * m], 0, m));

  std::vector<DD> v(m * n, DD{0.0, 0.0});
  std::vector<DD> t(n);  // each reflector's squared norm
  std::vector<DD*> targets;
  targets.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    DD* col = &w[k * m];
    const DD s = sum_of_squares(col, k, m);
    if (s.hi == 0) return empty(RANK_DEFICIENT);
    const DD sigma = eft::dd_sqrt(s);
    if (sigma.hi <= lstsq_pivot_floor(norms[k])) return empty(RANK_DEFICIENT);
    const DD alpha = col[k].hi < 0 ? sigma : eft::dd_neg(sigma);
    DD* vk = &v[k * m];
    vk[k] = eft::dd_sub(col[k], alpha);
    for (std::size_t i = k + 1; i < m; ++i) vk[i] = col[i];
    t[k] = sum_of_squares(vk, k, m);
    targets.clear();
    for (std::size_t j = k + 1; j < n; ++j) targets.push_back(&w[j * m]);
    targets.push_back(c.data());
    reflect_any(vk, t[k], targets.data(), targets.size(), k, m);
    col[k] = alpha;
    for (std::size_t i = k + 1; i < m; ++i) col[i] = DD{0.0, 0.0};
  }

  DDLstsq r;
  std::vector<double> pivots(n);
  for (std::size_t j = 0; j < n; ++j) pivots[j] = w[j * m + j].hi;
  pivot_diagnostics(pivots, norms, r);

  std::vector<DD> x;
  if (!dd_back_substitute(w, c, m, n, x)) return empty(RANK_DEFICIENT);

  std::vector<DD> rho(m), delta;
  for (int64_t step = 0; step < refine_steps; ++step) {
    for (std::size_t i = 0; i < m; ++i) {
      DD ri = b0[i];
      const DD* row = &a0[i * n];
      for (std::size_t j = 0; j < n; ++j) ri = eft::dd_sub(ri, eft::dd_mul(row[j], x[j]));
      rho[i] = ri;
    }
    DD* const target = rho.data();
    for (std::size_t k = 0; k < n; ++k) reflect(&v[k * m], t[k], &target, 1, k, m);
    if (!dd_back_substitute(w, rho, m, n, delta)) break;
    for (std::size_t j = 0; j < n; ++j) x[j] = eft::dd_add(x[j], delta[j]);
    ++r.refine_iters;
  }

  r.residual_norm = norm_of(sum_of_squares(c.data(), n, m));
  r.status = OK;
  r.rank = static_cast<int64_t>(n);
  r.coef_hi.resize(n);
  r.coef_lo.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    r.coef_hi[j] = x[j].hi;
    r.coef_lo[j] = x[j].lo;
  }
  return r;
}

// Row-major rows x cols W and c of rows values, already checked.
DDLstsq f64_lstsq_solve(const std::vector<double>& a, std::vector<double> c, std::size_t m, std::size_t n) {
  std::vector<double> w = by_columns(a, m, n);
  std::vector<double> norms(n);
  for (std::size_t j = 0; j < n; ++j) norms[j] = std::sqrt(fma_dot(&w[j * m], &w[j * m], 0, m));

  std::vector<double> v(m, 0.0);
  std::vector<double*> targets;
  targets.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    double* col = &w[k * m];
    const double s = fma_dot(col, col, k, m);
    if (s == 0) return empty(RANK_DEFICIENT);
    const double sigma = std::sqrt(s);
    if (sigma <= lstsq_pivot_floor(norms[k])) return empty(RANK_DEFICIENT);
    const double alpha = col[k] < 0 ? sigma : -sigma;
    v[k] = col[k] - alpha;
    for (std::size_t i = k + 1; i < m; ++i) v[i] = col[i];
    const double g = fma_dot(v.data(), v.data(), k, m);
    targets.clear();
    for (std::size_t j = k + 1; j < n; ++j) targets.push_back(&w[j * m]);
    targets.push_back(c.data());
    f64_reflect(v.data(), g, targets.data(), targets.size(), k, m);
    col[k] = alpha;
    for (std::size_t i = k + 1; i < m; ++i) col[i] = 0.0;
  }

  DDLstsq r;
  std::vector<double> pivots(n);
  for (std::size_t j = 0; j < n; ++j) pivots[j] = w[j * m + j];
  pivot_diagnostics(pivots, norms, r);

  std::vector<double> x(n, 0.0);
  for (std::size_t k = n; k-- > 0;) {
    const double pivot = w[k * m + k];
    if (pivot == 0) return empty(RANK_DEFICIENT);
    double s = c[k];
    for (std::size_t j = k + 1; j < n; ++j) s = rt::fma(-w[j * m + k], x[j], s);
    x[k] = s / pivot;
  }

  r.residual_norm = m == n ? 0.0 : std::sqrt(fma_dot(c.data(), c.data(), n, m));
  r.status = OK;
  r.rank = static_cast<int64_t>(n);
  r.coef_hi = std::move(x);
  r.coef_lo.assign(n, 0.0);
  return r;
}

namespace {

// The size checks of the flat entries, in their order; 0 when all pass.
int64_t flat_shape_status(const std::vector<double>& a, int64_t rows, int64_t cols, const std::vector<double>& b) {
  if (rows < 1 || cols < 1) return EMPTY_DIMENSION;
  if (cols > LSTSQ_MAX_COLS) return CELLS_TOO_LARGE;
  if (!lstsq_cells_fit(rows, cols, LSTSQ_MAX_CELLS)) return CELLS_TOO_LARGE;
  if (!lstsq_work_fits(rows, cols, max_work())) return WORK_TOO_LARGE;
  if (rows < cols) return FEWER_ROWS;
  if (a.size() != static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols)) return DESIGN_LENGTH;
  if (b.size() != static_cast<uint64_t>(rows)) return RESPONSE_LENGTH;
  return 0;
}

bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// The size, count and order checks shared by the polynomial fits; 0 when
// all pass. u columns, n rows.
int64_t poly_shape_status(std::size_t x_len, std::size_t y_len, int64_t n, int64_t u) {
  if (x_len < static_cast<uint64_t>(n) || y_len < static_cast<uint64_t>(n)) return DESIGN_LENGTH;
  if (!lstsq_cells_fit(n, u, LSTSQ_MAX_CELLS)) return CELLS_TOO_LARGE;
  if (!lstsq_work_fits(n, u, max_work())) return WORK_TOO_LARGE;
  if (n < u) return FEWER_ROWS;
  return 0;
}

bool refine_ok(int64_t steps) { return steps >= 0 && steps <= LSTSQ_MAX_REFINE; }

// x_i, then y_i, for i ascending.
bool points_finite(const std::vector<double>& x, const std::vector<double>& y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
  return true;
}

// Powers min_power..max_power of each x_i, row-major, by the double-double
// recurrence (dd_powers) or plain products; false at a non-finite entry.
bool design_powers(const std::vector<double>& x, std::size_t n, int64_t min_power, int64_t max_power, bool dd_powers,
                   std::vector<DD>& d) {
  const auto u = static_cast<std::size_t>(max_power - min_power + 1);
  d.assign(n * u, DD{0.0, 0.0});
  for (std::size_t i = 0; i < n; ++i) {
    DD* row = &d[i * u];
    DD v{1.0, 0.0};
    double f = 1.0;
    for (int64_t p = 0; p <= max_power; ++p) {
      if (p >= min_power) row[p - min_power] = dd_powers ? v : DD{f, 0.0};
      if (dd_powers)
        v = eft::dd_mul_d(v, x[i]);
      else
        f = f * x[i];
    }
    for (std::size_t j = 0; j < u; ++j)
      if (!std::isfinite(row[j].hi)) return false;
  }
  return true;
}

}  // namespace

// Least-squares solution of A x ~ b in double-double precision by Householder QR, then refine_steps
// (0..8) rounds of iterative refinement against the unchanged input (each residual b - A x formed
// in double-double). a is the rows x cols design matrix flat and row-major (len rows * cols), b has
// rows values, and rows >= cols. Refusals are statuses, in this order: rows or cols below 1 (811),
// cols over 4096 or more than 2^22 cells (815), rows * cols^2 over 2^28 (816), rows < cols (814), a
// not rows * cols long (812), b not rows long (813), refine_steps outside 0..8 (811), a non-finite
// value (817), a column whose remaining norm falls to 2^-100 of its own norm or less (818, rank
// deficient). A refused record has no coefficients and zero diagnostics; a failing floating-point
// self-check answers its 801/803 code.
// Returns: a DDLstsq record: coef_hi and coef_lo (each coefficient as hi + lo, in column order),
// status (810 ok; codes: see the family's status table), rank (cols when solved, else 0),
// min_abs_pivot (smallest |R_jj|), min_pivot_ratio (smallest |R_jj| over its column's norm),
// residual_norm (norm of the part of Q^T b outside the column space, before refinement) and
// refine_iters (refinement rounds done).
DDLstsq dd_lstsq_flat(const std::vector<double>& a, int64_t rows, int64_t cols, const std::vector<double>& b,
                      int64_t refine_steps) {
  if (const int64_t status = flat_shape_status(a, rows, cols, b)) return empty(status);
  if (!refine_ok(refine_steps)) return empty(EMPTY_DIMENSION);
  if (!all_finite(a) || !all_finite(b)) return empty(NON_FINITE);
  std::vector<DD> w(a.size()), c(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) w[i] = DD{a[i], 0.0};
  for (std::size_t i = 0; i < b.size(); ++i) c[i] = DD{b[i], 0.0};
  return dd_lstsq_solve(std::move(w), std::move(c), static_cast<std::size_t>(rows), static_cast<std::size_t>(cols),
                        refine_steps);
}

// Least-squares solution of A x ~ b in plain Float64 by Householder QR, every dot product
// accumulated by fused multiply-adds, with no refinement (the baseline
// `exactnum.lstsq.dd_lstsq_flat` is compared with). Same layout (a flat row-major rows x cols, b of
// rows values, rows >= cols) and the same statuses in the same order, except that no refinement
// count is taken.
// Returns: a DDLstsq record: coef_hi (the coefficients in column order), coef_lo (all 0.0), status
// (810 ok; codes: see the family's status table), rank (cols when solved), min_abs_pivot,
// min_pivot_ratio, residual_norm (|b - A x| as the tail of Q^T b; 0 for a square system) and
// refine_iters (0).
DDLstsq f64_lstsq_flat(const std::vector<double>& a, int64_t rows, int64_t cols, const std::vector<double>& b) {
  if (const int64_t status = flat_shape_status(a, rows, cols, b)) return empty(status);
  if (!all_finite(a) || !all_finite(b)) return empty(NON_FINITE);
  return f64_lstsq_solve(a, b, static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
}

// Polynomial least-squares fit of the first n points (x_i, y_i) on the powers x^min_power ..
// x^max_power (0 <= min_power <= max_power <= 64), solved in double-double as
// `exactnum.lstsq.dd_lstsq_flat` with refine_steps refinement rounds. dd_powers builds the design
// matrix by double-double multiplication, else by plain products. Refused with a status: n < 1 or
// bad powers (811), x or y shorter than n (812), too many cells (815) or too much work (816), fewer
// points than coefficients (814), refine_steps outside 0..8 (811), a non-finite point or power
// (817), a rank-deficient design (818).
// Returns: a DDLstsq record: coef_hi and coef_lo (the coefficients as hi + lo, lowest power first),
// status (810 ok; codes: see the family's status table), rank, min_abs_pivot, min_pivot_ratio,
// residual_norm and refine_iters, as `exactnum.lstsq.dd_lstsq_flat`.
DDLstsq dd_poly_lstsq(const std::vector<double>& x, const std::vector<double>& y, int64_t n, int64_t min_power,
                      int64_t max_power, bool dd_powers, int64_t refine_steps) {
  if (n < 1 || max_power > LSTSQ_MAX_DEGREE || min_power < 0 || max_power < min_power) return empty(EMPTY_DIMENSION);
  const int64_t u = max_power - min_power + 1;
  if (const int64_t status = poly_shape_status(x.size(), y.size(), n, u)) return empty(status);
  if (!refine_ok(refine_steps)) return empty(EMPTY_DIMENSION);
  const auto rows = static_cast<std::size_t>(n);
  if (!points_finite(x, y, rows)) return empty(NON_FINITE);
  std::vector<DD> d;
  if (!design_powers(x, rows, min_power, max_power, dd_powers, d)) return empty(NON_FINITE);
  std::vector<DD> c(rows);
  for (std::size_t i = 0; i < rows; ++i) c[i] = DD{y[i], 0.0};
  return dd_lstsq_solve(std::move(d), std::move(c), rows, static_cast<std::size_t>(u), refine_steps);
}

// Polynomial least-squares fit of the first n points on the powers x^min_power .. x^max_power (0 <=
// min_power <= max_power <= 64), solved in Float64 as `exactnum.lstsq.f64_lstsq_flat`; dd_powers
// builds the powers in double-double (then rounded), else by plain products. Same statuses as
// `exactnum.lstsq.dd_poly_lstsq`, without the refinement check.
// Returns: a DDLstsq record: coef_hi (the coefficients, lowest power first), coef_lo (0.0), status
// (810 ok; codes: see the family's status table), rank, min_abs_pivot, min_pivot_ratio,
// residual_norm and refine_iters (0).
DDLstsq f64_poly_lstsq(const std::vector<double>& x, const std::vector<double>& y, int64_t n, int64_t min_power,
                       int64_t max_power, bool dd_powers) {
  if (n < 1 || max_power > LSTSQ_MAX_DEGREE || min_power < 0 || max_power < min_power) return empty(EMPTY_DIMENSION);
  const int64_t u = max_power - min_power + 1;
  if (const int64_t status = poly_shape_status(x.size(), y.size(), n, u)) return empty(status);
  const auto rows = static_cast<std::size_t>(n);
  if (!points_finite(x, y, rows)) return empty(NON_FINITE);
  std::vector<DD> d;
  if (!design_powers(x, rows, min_power, max_power, dd_powers, d)) return empty(NON_FINITE);
  std::vector<double> a(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) a[i] = d[i].hi;
  return f64_lstsq_solve(a, std::vector<double>(y.begin(), y.begin() + n), rows, static_cast<std::size_t>(u));
}

// Polynomial least-squares fit of degree 0..64 to the first n points, better conditioned: x is
// mapped affinely onto t in [-1, 1] (from the points' own min and max), powers 0..degree of t are
// fitted in double-double as `exactnum.lstsq.dd_poly_lstsq`, and the coefficients are expanded back
// to powers of x through the binomial table, in double-double when dd_transform, else in Float64.
// All x equal answers 819 (no map onto [-1, 1]); the other statuses are those of
// `exactnum.lstsq.dd_poly_lstsq`.
// Returns: a DDLstsq record: coef_hi and coef_lo (coefficients of powers of x, lowest first;
// coef_lo 0.0 without dd_transform), status (810 ok; codes: see the family's status table), and
// rank, min_abs_pivot, min_pivot_ratio, residual_norm and refine_iters of the fit in t (as in
// `exactnum.lstsq.dd_lstsq_flat`).
DDLstsq dd_poly_lstsq_scaled(const std::vector<double>& x, const std::vector<double>& y, int64_t n, int64_t degree,
                             bool dd_powers, bool dd_transform, int64_t refine_steps) {
  if (n < 1 || degree < 0 || degree > LSTSQ_MAX_DEGREE) return empty(EMPTY_DIMENSION);
  if (const int64_t status = poly_shape_status(x.size(), y.size(), n, degree + 1)) return empty(status);
  if (!refine_ok(refine_steps)) return empty(EMPTY_DIMENSION);
  const auto rows = static_cast<std::size_t>(n);
  if (!points_finite(x, y, rows)) return empty(NON_FINITE);

  double xmin = x[0], xmax = x[0];
  for (std::size_t i = 1; i < rows; ++i) {
    if (x[i] < xmin) xmin = x[i];
    if (x[i] > xmax) xmax = x[i];
  }
  const double span = xmax - xmin;
  if (span == 0) return empty(NOT_APPLICABLE);
  const double beta = -(xmin + xmax) / span;
  const double alpha = 2.0 / span;
  if (!std::isfinite(beta) || !std::isfinite(alpha)) return empty(NON_FINITE);
  std::vector<double> t(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    t[i] = rt::fma(x[i], alpha, beta);
    if (!std::isfinite(t[i])) return empty(NON_FINITE);
  }

  DDLstsq r = dd_poly_lstsq(t, y, n, 0, degree, dd_powers, refine_steps);
  if (r.status != OK) return empty(r.status);

  const auto u = static_cast<std::size_t>(degree + 1);
  std::vector<double> binom(u * u, 0.0);  // C[k][j] at k * u + j
  for (std::size_t k = 0; k < u; ++k) binom[k * u] = 1.0;
  for (std::size_t k = 1; k < u; ++k)
    for (std::size_t j = 1; j <= k; ++j) binom[k * u + j] = binom[(k - 1) * u + j - 1] + binom[(k - 1) * u + j];

  std::vector<double> hi(u), lo(u);
  if (dd_transform) {
    std::vector<DD> bpow(u), apow(u);
    bpow[0] = apow[0] = DD{1.0, 0.0};
    for (std::size_t k = 1; k < u; ++k) {
      bpow[k] = eft::dd_mul_d(bpow[k - 1], beta);
      apow[k] = eft::dd_mul_d(apow[k - 1], alpha);
    }
    for (std::size_t j = 0; j < u; ++j) {
      DD s{0.0, 0.0};
      for (std::size_t k = j; k < u; ++k) {
        const DD ak{r.coef_hi[k], r.coef_lo[k]};
        s = eft::dd_add(s, eft::dd_mul(eft::dd_mul_d(ak, binom[k * u + j]), bpow[k - j]));
      }
      const DD cj = eft::dd_mul(s, apow[j]);
      hi[j] = cj.hi;
      lo[j] = cj.lo;
    }
  } else {
    std::vector<double> bpow(u), apow(u);
    bpow[0] = apow[0] = 1.0;
    for (std::size_t k = 1; k < u; ++k) {
      bpow[k] = bpow[k - 1] * beta;
      apow[k] = apow[k - 1] * alpha;
    }
    for (std::size_t j = 0; j < u; ++j) {
      double s = 0.0;
      for (std::size_t k = j; k < u; ++k) s = rt::fma(r.coef_hi[k] * binom[k * u + j], bpow[k - j], s);
      hi[j] = s * apow[j];
      lo[j] = 0.0;
    }
  }
  r.coef_hi = std::move(hi);
  r.coef_lo = std::move(lo);
  return r;
}

const Module& module() {
  static const Module m{"exactnum.lstsq",
                        {
                            fn("dd_lstsq_flat", &dd_lstsq_flat),
                            fn("f64_lstsq_flat", &f64_lstsq_flat),
                            fn("dd_poly_lstsq", &dd_poly_lstsq),
                            fn("f64_poly_lstsq", &f64_poly_lstsq),
                            fn("dd_poly_lstsq_scaled", &dd_poly_lstsq_scaled),
                            fn("lstsq_cells_fit", &lstsq_cells_fit),
                            fn("lstsq_work_fits", &lstsq_work_fits),
                            fn("lstsq_pivot_floor", &lstsq_pivot_floor),
                            fn("lstsq_status_name", &lstsq_status_name),
                        }};
  return m;
}

}  // namespace vorn::lib::exactnum::lstsq
