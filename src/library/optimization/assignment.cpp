// Module optimization.assignment: the dense rectangular assignment solver
// with its dual certificate and greedy bound, a greedy baseline, the cost of
// a given assignment and a stand-alone dual check.
//
// Costs are row-major (agent i, task j at i * n_cols + j). Bad data never
// raises: every outcome is the status of the answered record.
#include "library/optimization/assignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_ASSIGN_AVX2 1
#endif

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/scratch.h"
#include "core/work_meter.h"
#include "library/combinatorial.h"

namespace vorn::lib::optimization::assignment {

namespace {

using Values = std::vector<double>;
using IntList = std::vector<int64_t>;
using Flags = std::vector<bool>;

constexpr int64_t kMaxSide = int64_t{1} << 26;
constexpr double kNeverTaken = 1e308;
// The scratch slot (core/scratch.h) of the task-major copy of the costs,
// kept by the worker so that its pages are faulted in once.
constexpr int kCostCopySlot = 12;

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// Whether x[0..n) are all finite.
inline bool all_finite_body(const double* x, std::size_t n) {
  bool ok = true;
  for (std::size_t i = 0; i < n; ++i) ok &= std::fabs(x[i]) <= std::numeric_limits<double>::max();
  return ok;
}
#ifdef VORN_ASSIGN_AVX2
[[gnu::target("avx2,fma")]] bool all_finite_avx2(const double* x, std::size_t n) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  __m256d bad = _mm256_setzero_pd();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(x + i), magnitude), largest, _CMP_NLE_UQ));
  return _mm256_movemask_pd(bad) == 0 && all_finite_body(x + i, n - i);
}
#endif
bool all_finite(const double* x, std::size_t n) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return all_finite_avx2(x, n);
#endif
  return all_finite_body(x, n);
}

int64_t dense_problem_status(const Values& cost, int64_t n_rows, int64_t n_cols, const Flags& mask,
                             bool use_mask) {
  if (n_rows < 0 || n_cols < 0) return kAssignShapeInvalid;
  if (n_rows > kMaxSide || n_cols > kMaxSide) return kAssignDimensionTooLarge;
  // Both sides are at most 2^26 here, so the product cannot wrap.
  const uint64_t cells = static_cast<uint64_t>(n_rows) * static_cast<uint64_t>(n_cols);
  if (cost.size() != cells) return kAssignShapeInvalid;
  if (use_mask && mask.size() != cost.size()) return kAssignLengthMismatch;
  if (!all_finite(cost.data(), cost.size())) return kAssignNonFiniteCost;
  return kAssignOk;
}

bool mask_cell_allowed(const Flags& mask, bool use_mask, int64_t row, int64_t col, int64_t n_cols) {
  return !use_mask || mask[at(row * n_cols + col)];
}

double certificate_tolerance(double s) {
  if (std::isfinite(s) && s > 0) return 1e-9 + s * 0x1p-42;
  return 1e-9;
}

double dual_row_tolerance(const Values& cost, int64_t n_cols, const IntList& task_of_agent, const Values& agent_duals,
                          const Values& task_duals, int64_t row) {
  double s = std::fabs(agent_duals[at(row)]);
  const int64_t t = task_of_agent[at(row)];
  if (t >= 0 && t < n_cols) s += std::fabs(cost[at(row * n_cols + t)]) + std::fabs(task_duals[at(t)]);
  return certificate_tolerance(s);
}

Assignment failed(int64_t status, int64_t n_rows, int64_t n_cols) {
  Assignment r;
  r.status = status;
  r.n_rows = n_rows;
  r.n_cols = n_cols;
  return r;
}

// Whether some (row[j] - ui) - v[j] is below 0.
inline bool row_has_negative_body(const double* row, double ui, const double* v, std::size_t n) {
  bool any = false;
  for (std::size_t j = 0; j < n; ++j) any |= (row[j] - ui) - v[j] < 0;
  return any;
}
#ifdef VORN_ASSIGN_AVX2
[[gnu::target("avx2,fma")]] bool row_has_negative_avx2(const double* row, double ui, const double* v, std::size_t n) {
  const __m256d vu = _mm256_set1_pd(ui), zero = _mm256_setzero_pd();
  __m256d any = zero;
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(row + j), vu), _mm256_loadu_pd(v + j));
    any = _mm256_or_pd(any, _mm256_cmp_pd(r, zero, _CMP_LT_OQ));
  }
  return _mm256_movemask_pd(any) != 0 || row_has_negative_body(row + j, ui, v + j, n - j);
}
#endif
bool row_has_negative_portable(const double* row, double ui, const double* v, std::size_t n) {
  return row_has_negative_body(row, ui, v, n);
}
bool row_has_negative(const double* row, double ui, const double* v, std::size_t n) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return row_has_negative_avx2(row, ui, v, n);
#endif
  return row_has_negative_portable(row, ui, v, n);
}

// The certificate of a solved assignment: W, R and whether it holds.
struct Certificate {
  double max_dual_violation = 0.0;
  double max_slackness_residual = 0.0;
  bool holds = false;
};

Certificate check_certificate(const Values& cost, int64_t n_rows, int64_t n_cols, const Flags& mask, bool use_mask,
                              const IntList& task_of_agent, const Values& u, const Values& v) {
  Certificate c;
  bool feasible = true;
  for (int64_t i = 0; i < n_rows; ++i) {
    if (!use_mask && !row_has_negative(cost.data() + i * n_cols, u[at(i)], v.data(), at(n_cols))) continue;
    for (int64_t j = 0; j < n_cols; ++j) {
      if (!mask_cell_allowed(mask, use_mask, i, j, n_cols)) continue;
      const double cij = cost[at(i * n_cols + j)];
      const double r = (cij - u[at(i)]) - v[at(j)];
      if (r < 0) {
        if (-r > c.max_dual_violation) c.max_dual_violation = -r;
        if (-r > certificate_tolerance(std::fabs(cij) + std::fabs(u[at(i)]) + std::fabs(v[at(j)]))) feasible = false;
      }
    }
  }
  for (int64_t i = 0; i < n_rows; ++i) {
    if (u[at(i)] > c.max_dual_violation) c.max_dual_violation = u[at(i)];
    if (u[at(i)] > dual_row_tolerance(cost, n_cols, task_of_agent, u, v, i)) feasible = false;
  }
  bool slack = true;
  int64_t idle_with_dual = 0;
  for (int64_t i = 0; i < n_rows; ++i) {
    const int64_t t = task_of_agent[at(i)];
    if (t < 0) {
      if (u[at(i)] != 0) ++idle_with_dual;
      continue;
    }
    const double cit = cost[at(i * n_cols + t)];
    const double d = std::fabs((cit - u[at(i)]) - v[at(t)]);
    if (d > c.max_slackness_residual) c.max_slackness_residual = d;
    if (d > certificate_tolerance(std::fabs(cit) + std::fabs(u[at(i)]) + std::fabs(v[at(t)]))) slack = false;
  }
  c.holds = feasible && slack && idle_with_dual == 0;
  return c;
}

// ct[j * R + i] = cost[i * C + j], in blocks of rows so that reads and
// writes both stay within a few cache lines and pages.
void transpose_costs_portable(const Values& cost, std::size_t R, std::size_t C, double* ct) {
  constexpr std::size_t kBlock = 32;
  for (std::size_t i0 = 0; i0 < R; i0 += kBlock) {
    const std::size_t i1 = std::min(R, i0 + kBlock);
    for (std::size_t j = 0; j < C; ++j) {
      double* out = ct + j * R;
      for (std::size_t i = i0; i < i1; ++i) out[i] = cost[i * C + j];
    }
  }
}

#ifdef VORN_ASSIGN_AVX2
// The same copy in 4 x 4 tiles of AVX registers; the ragged edges as above.
[[gnu::target("avx2,fma")]] void transpose_costs_avx2(const Values& cost, std::size_t R, std::size_t C, double* ct) {
  constexpr std::size_t kBlock = 32;
  const double* a = cost.data();
  const std::size_t R4 = R & ~std::size_t{3}, C4 = C & ~std::size_t{3};
  for (std::size_t i0 = 0; i0 < R4; i0 += kBlock) {
    const std::size_t i1 = std::min(R4, i0 + kBlock);
    for (std::size_t j = 0; j < C4; j += 4)
      for (std::size_t i = i0; i < i1; i += 4) {
        const __m256d r0 = _mm256_loadu_pd(a + i * C + j), r1 = _mm256_loadu_pd(a + (i + 1) * C + j);
        const __m256d r2 = _mm256_loadu_pd(a + (i + 2) * C + j), r3 = _mm256_loadu_pd(a + (i + 3) * C + j);
        const __m256d lo01 = _mm256_unpacklo_pd(r0, r1), hi01 = _mm256_unpackhi_pd(r0, r1);
        const __m256d lo23 = _mm256_unpacklo_pd(r2, r3), hi23 = _mm256_unpackhi_pd(r2, r3);
        _mm256_storeu_pd(ct + j * R + i, _mm256_permute2f128_pd(lo01, lo23, 0x20));
        _mm256_storeu_pd(ct + (j + 1) * R + i, _mm256_permute2f128_pd(hi01, hi23, 0x20));
        _mm256_storeu_pd(ct + (j + 2) * R + i, _mm256_permute2f128_pd(lo01, lo23, 0x31));
        _mm256_storeu_pd(ct + (j + 3) * R + i, _mm256_permute2f128_pd(hi01, hi23, 0x31));
      }
    for (std::size_t j = C4; j < C; ++j)
      for (std::size_t i = i0; i < i1; ++i) ct[j * R + i] = a[i * C + j];
  }
  for (std::size_t j = 0; j < C; ++j)
    for (std::size_t i = R4; i < R; ++i) ct[j * R + i] = a[i * C + j];
}
#endif

void transpose_costs(const Values& cost, std::size_t R, std::size_t C, double* ct) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return transpose_costs_avx2(cost, R, C, ct);
#endif
  transpose_costs_portable(cost, R, C, ct);
}

// The first least of x[0..n), n >= 1, finite values: by value, then the
// first equal one, so that of equal zeros the first sign is kept.
inline double first_least_body(const double* x, std::size_t n) {
  double least = x[0];
  for (std::size_t i = 1; i < n; ++i) least = x[i] < least ? x[i] : least;
  return least;
}
#ifdef VORN_ASSIGN_AVX2
[[gnu::target("avx2,fma")]] double first_least_avx2(const double* x, std::size_t n) {
  if (n < 8) return first_least_body(x, n);
  __m256d m = _mm256_loadu_pd(x);
  std::size_t i = 4;
  for (; i + 4 <= n; i += 4) m = _mm256_min_pd(m, _mm256_loadu_pd(x + i));
  double lanes[4];
  _mm256_storeu_pd(lanes, m);
  double least = lanes[0];
  for (int l = 1; l < 4; ++l) least = lanes[l] < least ? lanes[l] : least;
  for (; i < n; ++i) least = x[i] < least ? x[i] : least;
  if (least != 0) return least;  // equal nonzero values have equal bits
  for (i = 0; x[i] != 0; ++i) {
  }
  return x[i];
}
#endif
double first_least(const double* x, std::size_t n) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return first_least_avx2(x, n);
#endif
  return first_least_body(x, n);
}

// out[i] = col[i] - vj, or 1e308 where agent i is taken.
inline void reduced_column_body(const double* col, double vj, const uint8_t* taken, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = taken[i] ? kNeverTaken : col[i] - vj;
}
#ifdef VORN_ASSIGN_AVX2
[[gnu::target("avx2,fma")]] void reduced_column_avx2(const double* col, double vj, const uint8_t* taken, std::size_t n,
                                                     double* out) {
  const __m256d vv = _mm256_set1_pd(vj), never = _mm256_set1_pd(kNeverTaken);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t bytes;
    std::memcpy(&bytes, taken + i, sizeof bytes);
    const __m256i flags = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(bytes));
    const __m256d free_lane = _mm256_castsi256_pd(_mm256_cmpeq_epi64(flags, _mm256_setzero_si256()));
    _mm256_storeu_pd(out + i, _mm256_blendv_pd(never, _mm256_sub_pd(_mm256_loadu_pd(col + i), vv), free_lane));
  }
  reduced_column_body(col + i, vj, taken + i, n - i, out + i);
}
#endif
void reduced_column(const double* col, double vj, const uint8_t* taken, std::size_t n, double* out) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return reduced_column_avx2(col, vj, taken, n, out);
#endif
  reduced_column_body(col, vj, taken, n, out);
}

// One step of the unmasked search over agent slots 1..R: every unused slot's
// minv (owing last_delta unless first) meets its reduced cost, way records
// the step where it improves, and delta is the first smallest minv in slot
// order. The AVX2 scan keeps the same operations per slot and the same pick.
struct Scan {
  bool have_delta = false;
  double delta = 0.0;
  std::size_t j1 = 0;
};

// The pick of delta over the minv already written.
Scan pick_delta(const double* minv, const uint8_t* used, std::size_t R) {
  Scan sc;
  for (std::size_t k = 1; k <= R; ++k) {
    if (used[k]) continue;
    if (!sc.have_delta || minv[k] < sc.delta) {
      sc.delta = minv[k];
      sc.j1 = k;
      sc.have_delta = true;
    }
  }
  return sc;
}

Scan scan_portable(const double* col, double vt, const double* u, double* minv, const uint8_t* used, std::size_t* way,
                   std::size_t R, std::size_t j0, bool first, double last_delta) {
  Scan sc;
  for (std::size_t k = 1; k <= R; ++k) {
    if (used[k]) continue;
    double m = first ? 0.0 : minv[k] - last_delta;
    const double cur = (col[k - 1] - vt) - u[k];
    if (first || cur < m) {
      m = cur;
      way[k] = j0;
    }
    minv[k] = m;
    if (!sc.have_delta || m < sc.delta) {
      sc.delta = m;
      sc.j1 = k;
      sc.have_delta = true;
    }
  }
  return sc;
}

#ifdef VORN_ASSIGN_AVX2
// All ones in the lanes of slots k..k+3 not yet used.
[[gnu::target("avx2,fma")]] inline __m256d open_lanes(const uint8_t* used, std::size_t k) {
  int32_t bytes;
  std::memcpy(&bytes, used + k, sizeof bytes);
  const __m256i flags = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(bytes));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(flags, _mm256_setzero_si256()));
}

// Four slots a lane each, in two passes. The first writes every slot's minv
// (a used slot's is never read again in this search) and way (kept where
// used) with plain stores, and takes the least minv of the unused slots;
// the second finds the first unused slot holding it, whose minv is delta,
// as in the scalar pick (equal zeros included). A NaN step is picked again
// by the scalar rule over the minv just written. With finite potentials
// throughout the search (and finite costs and deltas) no minv can be NaN,
// and the Watch = false build does not look for one.
template <bool Watch>
[[gnu::target("avx2,fma")]] Scan scan_avx2(const double* col, double vt, const double* u, double* minv,
                                           const uint8_t* used, std::size_t* way, std::size_t R, std::size_t j0,
                                           bool first, double last_delta) {
  const double inf = std::numeric_limits<double>::infinity();
  const __m256d vvt = _mm256_set1_pd(vt), vld = _mm256_set1_pd(last_delta), vinf = _mm256_set1_pd(inf);
  const __m256d vj0 = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(j0)));
  __m256d best = vinf;
  __m256d odd = _mm256_setzero_pd();
  std::size_t k = 1;
  for (; k + 3 <= R; k += 4) {
    const __m256d open = open_lanes(used, k);
    const __m256d cur = _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(col + k - 1), vvt), _mm256_loadu_pd(u + k));
    __m256d m = cur, take = open;
    if (!first) {
      const __m256d owed = _mm256_sub_pd(_mm256_loadu_pd(minv + k), vld);
      const __m256d lt = _mm256_cmp_pd(cur, owed, _CMP_LT_OQ);
      m = _mm256_blendv_pd(owed, cur, lt);
      take = _mm256_and_pd(lt, open);
    }
    _mm256_storeu_pd(minv + k, m);
    double* const wk = reinterpret_cast<double*>(way + k);
    _mm256_storeu_pd(wk, _mm256_blendv_pd(_mm256_loadu_pd(wk), vj0, take));
    best = _mm256_min_pd(best, _mm256_blendv_pd(vinf, m, open));
    if constexpr (Watch) odd = _mm256_or_pd(odd, _mm256_and_pd(_mm256_cmp_pd(m, m, _CMP_UNORD_Q), open));
  }
  const std::size_t body_end = k;
  double lanes[4];
  _mm256_storeu_pd(lanes, best);
  double least = inf;
  for (double l : lanes)
    if (l < least) least = l;
  bool unordered = _mm256_movemask_pd(odd) != 0;
  for (; k <= R; ++k) {
    if (used[k]) continue;
    double m = first ? 0.0 : minv[k] - last_delta;
    const double cur = (col[k - 1] - vt) - u[k];
    if (first || cur < m) {
      m = cur;
      way[k] = j0;
    }
    minv[k] = m;
    if (m != m) unordered = true;
    if (m < least) least = m;
  }
  if (unordered) return pick_delta(minv, used, R);
  // Every unused minv is at least `least` and one equals it.
  Scan sc;
  const __m256d vleast = _mm256_set1_pd(least);
  for (k = 1; k < body_end; k += 4) {
    const int hits = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(minv + k), vleast, _CMP_EQ_OQ),
                                                      open_lanes(used, k)));
    if (hits != 0) {
      sc.j1 = k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      sc.delta = minv[sc.j1];
      sc.have_delta = true;
      return sc;
    }
  }
  for (; k <= R; ++k)
    if (!used[k] && minv[k] == least) {
      sc.j1 = k;
      sc.delta = minv[k];
      sc.have_delta = true;
      return sc;
    }
  return sc;
}
#endif

// The step's delta onto the used slots' potentials (agents lose it, their
// tasks gain it).
inline void shift_potentials_body(double* agent, double* task, std::size_t n, double delta) {
  for (std::size_t p = 0; p < n; ++p) {
    task[p] += delta;
    agent[p] -= delta;
  }
}
#ifdef VORN_ASSIGN_AVX2
[[gnu::target("avx2,fma")]] void shift_potentials_avx2(double* agent, double* task, std::size_t n, double delta) {
  shift_potentials_body(agent, task, n, delta);
}
#endif
void shift_potentials_portable(double* agent, double* task, std::size_t n, double delta) {
  shift_potentials_body(agent, task, n, delta);
}
void shift_potentials(double* agent, double* task, std::size_t n, double delta) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) return shift_potentials_avx2(agent, task, n, delta);
#endif
  shift_potentials_portable(agent, task, n, delta);
}

// finite: every potential the search has read so far was finite.
Scan scan_slots(const double* col, double vt, const double* u, double* minv, const uint8_t* used, std::size_t* way,
                std::size_t R, std::size_t j0, bool first, double last_delta, bool finite) {
#ifdef VORN_ASSIGN_AVX2
  if (cpu::has_avx2_fma()) {
    if (finite) return scan_avx2<false>(col, vt, u, minv, used, way, R, j0, first, last_delta);
    return scan_avx2<true>(col, vt, u, minv, used, way, R, j0, first, last_delta);
  }
#else
  (void)finite;
#endif
  return scan_portable(col, vt, u, minv, used, way, R, j0, first, last_delta);
}

Assignment solve_assignment(const Values& cost, int64_t n_rows, int64_t n_cols, const Flags& mask, bool use_mask) {
  if (const int64_t s = dense_problem_status(cost, n_rows, n_cols, mask, use_mask); s != kAssignOk)
    return failed(s, n_rows, n_cols);
  if (n_rows < n_cols) return failed(kAssignFewerAgentsThanTasks, n_rows, n_cols);
  const uint64_t rows = static_cast<uint64_t>(n_rows);

  Assignment r;
  r.n_rows = n_rows;
  r.n_cols = n_cols;
  if (n_cols == 0) {
    // Every agent is -1 ("-1") with a dual of 0.0, the task lists are
    // empty, and the six Ints, four flags and five Float64s take their
    // least text.
    const uint64_t lists =
        guard::saturating_sum(guard::least_list_text(rows, 2), guard::least_list_text(rows, 3)) + 2 * 2;
    const uint64_t scalars = 6 * guard::kLeastIntText + 4 * guard::kLeastFlagText + 5 * guard::kLeastFloatText;
    guard::check_result_text(guard::least_record_text(10, 20, lists + scalars));
    r.ok = r.complete = r.certified = r.greedy_valid = true;
    r.task_of_agent.assign(at(n_rows), -1);
    r.agent_duals.assign(at(n_rows), 0.0);
    r.max_dual_violation = r.max_slackness_residual = 0.0;
    return r;
  }

  const std::size_t R = at(n_rows), C = at(n_cols);
  // A task-major copy of the costs: the search reads one task's costs for
  // every agent.
  guard::check_allocation(R * C, sizeof(double));
  const scratch::Lease<double> copy(kCostCopySlot, R * C);
  double* const ct = copy.get();
  transpose_costs(cost, R, C, ct);
  std::vector<uint8_t> mt(use_mask ? R * C : 0, 1);
  if (use_mask)
    for (std::size_t i = 0; i < R; ++i)
      for (std::size_t j = 0; j < C; ++j) mt[j * R + i] = mask[i * C + j] ? 1 : 0;
  auto allowed = [&](std::size_t agent, std::size_t task) { return !use_mask || mt[task * R + agent] != 0; };

  // Potentials: v[1..C] per task, u[1..R] per agent slot (u[0] the root).
  Values v(C + 1, 0.0), u(R + 1, 0.0);
  for (std::size_t j = 0; j < C; ++j) {
    if (!use_mask) {
      v[j + 1] = first_least(ct + j * R, R);
      continue;
    }
    bool found = false;
    double best = 0.0;
    for (std::size_t i = 0; i < R; ++i) {
      if (!allowed(i, j)) continue;
      const double c = ct[j * R + i];
      if (!found || c < best) best = c;
      found = true;
    }
    if (!found) return failed(kAssignNoPerfectMatching, n_rows, n_cols);
    v[j + 1] = best;
  }

  // Warm start: the greedy over the tasks on reduced costs (1e308 for a
  // forbidden cell), kept where tight. The greedy runs over a few tasks at a
  // time; an agent taken by an earlier batch is offered as 1e308, which the
  // greedy never takes, so the picks are those of one run over all tasks.
  IntList greedy;
  greedy.reserve(C);
  {
    constexpr std::size_t kBatch = 16;
    std::vector<uint8_t> taken(R, 0);
    std::vector<Values> batch(std::min(C, kBatch), Values(R));
    for (std::size_t j0 = 0; j0 < C; j0 += kBatch) {
      const std::size_t count = std::min(kBatch, C - j0);
      for (std::size_t b = 0; b < count; ++b) {
        const std::size_t j = j0 + b;
        double* const out = batch[b].data();
        const double* const col = ct + j * R;
        const double vj = v[j + 1];
        if (use_mask) {
          for (std::size_t i = 0; i < R; ++i) out[i] = !taken[i] && allowed(i, j) ? col[i] - vj : kNeverTaken;
        } else {
          reduced_column(col, vj, taken.data(), R, out);
        }
      }
      for (int64_t a : combinatorial::assignment_greedy(std::span(batch.data(), count))) {
        if (a >= 0) taken[at(a)] = 1;
        greedy.push_back(a);
      }
    }
  }
  // match[k]: 1-based task held by agent slot k (0 free); match[0] the task
  // being inserted.
  std::vector<int64_t> match(R + 1, 0);
  std::vector<uint8_t> task_matched(C, 0);
  for (std::size_t j = 0; j < C; ++j) {
    const int64_t a = greedy[j];
    if (a < 0 || a >= n_rows) continue;
    const std::size_t ai = at(a);
    if (!allowed(ai, j) || match[ai + 1] != 0) continue;
    if (ct[j * R + ai] - v[j + 1] != 0) continue;
    match[ai + 1] = static_cast<int64_t>(j + 1);
    task_matched[j] = 1;
    ++r.warm_start_matches;
  }

  // Shortest augmenting paths for the remaining tasks.
  Values minv(R + 1);
  std::vector<uint8_t> minv_set(R + 1), used(R + 1);
  std::vector<std::size_t> way(R + 1), used_slots;
  used_slots.reserve(R + 1);
  // The potentials of the used slots and their tasks during one search, in
  // the order the slots were taken, written back when it ends.
  Values used_u, used_v;
  used_u.reserve(R + 1);
  used_v.reserve(R + 1);
  for (std::size_t j = 0; j < C; ++j) {
    if (task_matched[j]) continue;
    match[0] = static_cast<int64_t>(j + 1);
    std::size_t j0 = 0;
    std::fill(minv_set.begin(), minv_set.end(), 0);
    std::fill(used.begin(), used.end(), 0);
    std::fill(way.begin(), way.end(), 0);
    used_slots.clear();
    used_u.clear();
    used_v.clear();
    uint64_t steps = 0;
    bool finite = !use_mask && all_finite(u.data() + 1, R);
    bool pending = false;  // minv of the unused slots still owes the last delta
    double last_delta = 0.0;
    while (true) {
      if (++steps > rows + 1) return failed(kAssignIterationLimit, n_rows, n_cols);
      // One step looks at every agent slot and updates the used ones.
      guard::charge(rows, guard::kFewOps);
      used[j0] = 1;
      used_slots.push_back(j0);
      const std::size_t t = at(match[j0]);
      const double* col = ct + (t - 1) * R;
      const double vt = v[t];
      used_u.push_back(u[j0]);
      used_v.push_back(vt);
      bool have_delta = false;
      double delta = 0.0;
      std::size_t j1 = 0;
      if (!use_mask) {
        // Every cell allowed: the first step sets every slot's minv and
        // later steps find them all set.
        finite = finite && std::fabs(vt) <= std::numeric_limits<double>::max();
        const Scan sc = scan_slots(col, vt, u.data(), minv.data(), used.data(), way.data(), R, j0, !pending,
                                   last_delta, finite);
        have_delta = sc.have_delta;
        delta = sc.delta;
        j1 = sc.j1;
      } else {
        for (std::size_t k = 1; k <= R; ++k) {
          if (used[k]) continue;
          if (pending && minv_set[k]) minv[k] -= last_delta;
          if (allowed(k - 1, t - 1)) {
            const double cur = (col[k - 1] - vt) - u[k];
            if (!minv_set[k] || cur < minv[k]) {
              minv[k] = cur;
              way[k] = j0;
              minv_set[k] = 1;
            }
          }
          if (minv_set[k] && (!have_delta || minv[k] < delta)) {
            delta = minv[k];
            j1 = k;
            have_delta = true;
          }
        }
      }
      if (!have_delta) return failed(kAssignNoPerfectMatching, n_rows, n_cols);
      if (!std::isfinite(delta)) return failed(kAssignCostOverflow, n_rows, n_cols);
      shift_potentials(used_u.data(), used_v.data(), used_slots.size(), delta);
      pending = true;
      last_delta = delta;
      j0 = j1;
      if (match[j0] == 0) break;
    }
    for (std::size_t p = 0; p < used_slots.size(); ++p) {
      const std::size_t k = used_slots[p];
      u[k] = used_u[p];
      v[at(match[k])] = used_v[p];
    }
    while (j0 != 0) {
      const std::size_t j1 = way[j0];
      match[j0] = match[j1];
      j0 = j1;
    }
    ++r.augmentations;
  }

  // Read-out.
  r.task_of_agent.assign(R, -1);
  r.agent_of_task.assign(C, -1);
  for (std::size_t i = 0; i < R; ++i)
    if (match[i + 1] != 0) {
      r.task_of_agent[i] = match[i + 1] - 1;
      r.agent_of_task[at(match[i + 1] - 1)] = static_cast<int64_t>(i);
    }
  r.agent_duals.assign(u.begin() + 1, u.end());
  r.task_duals.assign(v.begin() + 1, v.end());
  for (double d : r.agent_duals)
    if (!std::isfinite(d)) return failed(kAssignCostOverflow, n_rows, n_cols);
  for (double d : r.task_duals)
    if (!std::isfinite(d)) return failed(kAssignCostOverflow, n_rows, n_cols);
  Values assigned;
  assigned.reserve(C);
  for (std::size_t i = 0; i < R; ++i)
    if (r.task_of_agent[i] >= 0) assigned.push_back(cost[i * C + at(r.task_of_agent[i])]);
  r.total_cost = kahan::kahan_sum(assigned);
  if (!std::isfinite(r.total_cost)) return failed(kAssignCostOverflow, n_rows, n_cols);

  const Certificate cert =
      check_certificate(cost, n_rows, n_cols, mask, use_mask, r.task_of_agent, r.agent_duals, r.task_duals);
  if (!cert.holds) return failed(kAssignCertificateFailed, n_rows, n_cols);
  r.max_dual_violation = cert.max_dual_violation;
  r.max_slackness_residual = cert.max_slackness_residual;

  // Greedy bound from the warm start's list.
  bool valid = true;
  {
    std::vector<uint8_t> taken(R, 0);
    Values picked;
    picked.reserve(C);
    for (std::size_t j = 0; j < C && valid; ++j) {
      const int64_t a = greedy[j];
      if (a < 0 || a >= n_rows || taken[at(a)] || !allowed(at(a), j)) {
        valid = false;
        break;
      }
      taken[at(a)] = 1;
      picked.push_back(cost[at(a) * C + j]);
    }
    if (valid) {
      r.greedy_cost = kahan::kahan_sum(picked);
      if (!std::isfinite(r.greedy_cost)) {
        valid = false;
        r.greedy_cost = 0.0;
      }
    }
  }
  const double g = r.greedy_cost, total = r.total_cost;
  const double tau = certificate_tolerance(std::fabs(total) + std::fabs(g));
  if (valid && g < total - tau) return failed(kAssignGreedyBeatsResult, n_rows, n_cols);
  r.greedy_valid = valid;
  r.greedy_gap = valid && !(g - total < tau) ? g - total : 0.0;
  r.status = kAssignOk;
  r.ok = r.complete = r.certified = true;
  r.assigned_count = n_cols;
  return r;
}

// ---- Greedy baseline, cost report, dual check ------------------------------------

struct GreedyAssignment {
  int64_t status = 0;
  int64_t n_rows = 0;
  int64_t n_cols = 0;
  int64_t assigned_count = 0;
  bool complete = false;
  bool ok = false;
  double total_cost = 0.0;
  IntList task_of_agent;
};

struct CostReport {
  int64_t status = 0;
  int64_t n_rows = 0;
  int64_t n_cols = 0;
  int64_t assigned_count = 0;
  bool complete = false;
  bool ok = false;
  double total_cost = 0.0;
};

struct DualCheck {
  int64_t status = 0;
  bool certified = false;
  bool dual_feasible = false;
  bool slackness_ok = false;
  int64_t cells_checked = 0;
  int64_t tight_cells = 0;
  int64_t idle_agents_with_dual = 0;
  int64_t agents_over_tolerance = 0;
  double max_dual_violation = -1.0;
  double max_slackness_residual = -1.0;
  bool objective_finite = false;
  double dual_objective = 0.0;
};

VORN_RECORD(GreedyAssignment, status, n_rows, n_cols, assigned_count, complete, ok, total_cost, task_of_agent)
VORN_RECORD(CostReport, status, n_rows, n_cols, assigned_count, complete, ok, total_cost)
VORN_RECORD(DualCheck, status, certified, dual_feasible, slackness_ok, cells_checked, tight_cells,
            idle_agents_with_dual, agents_over_tolerance, max_dual_violation, max_slackness_residual,
            objective_finite, dual_objective)

}  // namespace

// Solves the rectangular assignment problem: gives every task a distinct agent at the least total cost, by shortest
// augmenting paths with potentials (Hungarian type) started from a greedy warm start. cost is n_rows x n_cols flat
// row-major, row i an agent and column j a task (cost[i * n_cols + j]); it needs n_rows >= n_cols (status 5
// otherwise) and leaves the extra agents unassigned. The answer is checked against its dual certificate (c_ij - u_i -
// v_j >= 0 everywhere, = 0 on the assignment, u_i <= 0) and against the greedy cost.
// Returns: an Assignment record: status (0 or a code of `optimization.assignment.assign_status_name`), ok, n_rows,
// n_cols, assigned_count, complete, total_cost, task_of_agent (per agent, -1 unassigned), agent_of_task (per task),
// agent_duals and task_duals (the potentials u and v), certified, max_dual_violation, max_slackness_residual,
// greedy_valid, greedy_cost and greedy_gap (greedy cost minus total), warm_start_matches and augmentations; the lists
// are empty on failure.
Assignment assignment_solve(const Values& cost, int64_t n_rows, int64_t n_cols) {
  return solve_assignment(cost, n_rows, n_cols, {}, false);
}

// Solves the rectangular assignment problem as `optimization.assignment.assignment_solve` with only the cells whose
// mask entry is true allowed (mask flat row-major like cost, one flag per agent-task pair). Needs n_rows >= n_cols
// (status 5); a task with no allowed agent, or no assignment of every task within the mask, gives status 6.
// Returns: an Assignment record as for `optimization.assignment.assignment_solve` (status 0, 5 fewer agents than
// tasks, 6 no perfect matching within the mask, ...).
Assignment assignment_solve_masked(const Values& cost, int64_t n_rows, int64_t n_cols, const Flags& mask) {
  return solve_assignment(cost, n_rows, n_cols, mask, true);
}

namespace {

// A greedy baseline for the assignment problem: agents in row order each take the free task of least cost (first on a
// tie; a cost of 1e308 or more is never taken). cost is n_rows x n_cols flat row-major, row i an agent and column j a
// task (cost[i * n_cols + j]); with more agents than tasks the later agents get -1, with fewer some tasks stay free.
// It does not minimise the total.
// Returns: a GreedyAssignment record: status (0, or 1-4 for bad shape or costs, 9 overflow), n_rows, n_cols,
// assigned_count, complete (every task taken), ok, total_cost and task_of_agent (per agent, -1 when none).
GreedyAssignment greedy_assignment_flat(const Values& cost, int64_t n_rows, int64_t n_cols) {
  GreedyAssignment g;
  g.n_rows = n_rows;
  g.n_cols = n_cols;
  g.status = dense_problem_status(cost, n_rows, n_cols, {}, false);
  if (g.status != kAssignOk) return g;
  const std::size_t R = at(n_rows), C = at(n_cols);
  if (C == 0) {
    // Nobody takes anything: every agent is -1 ("-1"), the total 0.0, and
    // the four other Ints and two flags take their least text.
    const uint64_t scalars = 4 * guard::kLeastIntText + 2 * guard::kLeastFlagText + guard::kLeastFloatText;
    guard::check_result_text(
        guard::least_record_text(16, 8, guard::saturating_sum(guard::least_list_text(R, 2), scalars)));
  } else {
    // A total that overflows answers without the agents: only those past the
    // frame alone are refused here.
    guard::check_result_at_least(static_cast<uint64_t>(n_rows), 3);
  }
  IntList choice;
  if (C == 0) {
    choice.assign(R, -1);  // no columns: nobody takes anything
  } else {
    std::vector<Values> rows(R);
    for (std::size_t i = 0; i < R; ++i) rows[i].assign(cost.begin() + static_cast<std::ptrdiff_t>(i * C),
                                                       cost.begin() + static_cast<std::ptrdiff_t>((i + 1) * C));
    choice = combinatorial::assignment_greedy(rows);
  }
  Values picked;
  for (std::size_t i = 0; i < R; ++i)
    if (choice[i] >= 0) picked.push_back(cost[i * C + at(choice[i])]);
  const double total = kahan::kahan_sum(picked);
  if (!std::isfinite(total)) {
    g.status = kAssignCostOverflow;
    return g;
  }
  g.status = kAssignOk;
  g.ok = true;
  g.assigned_count = static_cast<int64_t>(picked.size());
  g.complete = g.assigned_count == n_cols;
  g.total_cost = total;
  g.task_of_agent = std::move(choice);
  return g;
}

// Checks an assignment list against n_cols: 0, 7 (index) or 8 (reuse), the
// first bad entry deciding; fills the count of assigned agents.
int64_t check_assignment_entries(const IntList& assignment, int64_t n_cols, int64_t& assigned) {
  guard::check_allocation(static_cast<uint64_t>(n_cols), 1);
  std::vector<uint8_t> taken(at(n_cols), 0);
  assigned = 0;
  for (int64_t t : assignment) {
    if (t == -1) continue;
    if (t < 0 || t >= n_cols) return kAssignIndexOutOfRange;
    if (taken[at(t)]) return kAssignReusesTask;
    taken[at(t)] = 1;
    ++assigned;
  }
  return kAssignOk;
}

// The total cost (compensated sum) of a given assignment: assignment holds per agent the task index (0-based) or -1
// for none. cost is n_rows x n_cols flat row-major, row i an agent and column j a task (cost[i * n_cols + j]). A task
// index out of range gives status 7, a task used twice 8, a list not of n_rows entries 3.
// Returns: a CostReport record: status (0 or the code above, see `optimization.assignment.assign_status_name`),
// n_rows, n_cols, assigned_count, complete (every task assigned), ok and total_cost.
CostReport assignment_cost_of(const Values& cost, int64_t n_rows, int64_t n_cols, const IntList& assignment) {
  CostReport c;
  c.n_rows = n_rows;
  c.n_cols = n_cols;
  c.status = dense_problem_status(cost, n_rows, n_cols, {}, false);
  if (c.status != kAssignOk) return c;
  if (assignment.size() != at(n_rows)) {
    c.status = kAssignLengthMismatch;
    return c;
  }
  int64_t assigned = 0;
  c.status = check_assignment_entries(assignment, n_cols, assigned);
  if (c.status != kAssignOk) return c;
  Values picked;
  picked.reserve(at(assigned));
  for (std::size_t i = 0; i < assignment.size(); ++i)
    if (assignment[i] != -1) picked.push_back(cost[i * at(n_cols) + at(assignment[i])]);
  const double total = kahan::kahan_sum(picked);
  c.assigned_count = assigned;
  c.complete = assigned == n_cols;
  if (!std::isfinite(total)) {
    c.status = kAssignCostOverflow;
    return c;
  }
  c.ok = true;
  c.total_cost = total;
  return c;
}

DualCheck dual_check(const Values& cost, int64_t n_rows, int64_t n_cols, const IntList& assignment,
                     const Values& row_duals, const Values& col_duals, const Flags& mask, bool use_mask) {
  DualCheck d;
  d.status = dense_problem_status(cost, n_rows, n_cols, mask, use_mask);
  if (d.status != kAssignOk) return d;
  if (assignment.size() != at(n_rows) || row_duals.size() != at(n_rows) || col_duals.size() != at(n_cols)) {
    d.status = kAssignLengthMismatch;
    return d;
  }
  for (double x : row_duals)
    if (!std::isfinite(x)) {
      d.status = kAssignNonFiniteDual;
      return d;
    }
  for (double x : col_duals)
    if (!std::isfinite(x)) {
      d.status = kAssignNonFiniteDual;
      return d;
    }
  int64_t assigned = 0;
  d.status = check_assignment_entries(assignment, n_cols, assigned);
  if (d.status != kAssignOk) return d;

  const Values& u = row_duals;
  const Values& v = col_duals;
  double w = 0.0;
  bool feasible = true;
  int64_t cells = 0, tight = 0;
  for (int64_t i = 0; i < n_rows; ++i)
    for (int64_t j = 0; j < n_cols; ++j) {
      if (!mask_cell_allowed(mask, use_mask, i, j, n_cols)) continue;
      const double cij = cost[at(i * n_cols + j)];
      const double r = (cij - u[at(i)]) - v[at(j)];
      const double tau = certificate_tolerance(std::fabs(cij) + std::fabs(u[at(i)]) + std::fabs(v[at(j)]));
      if (std::fabs(r) <= tau) ++tight;
      if (r < 0 && -r > w) w = -r;
      ++cells;
      if (r < 0 && -r > tau) feasible = false;
    }
  int64_t over = 0;
  for (int64_t i = 0; i < n_rows; ++i) {
    if (u[at(i)] > dual_row_tolerance(cost, n_cols, assignment, u, v, i)) ++over;
    if (u[at(i)] > w) w = u[at(i)];
  }
  double res = 0.0;
  bool slack = true;
  int64_t idle = 0;
  for (int64_t i = 0; i < n_rows; ++i) {
    const int64_t t = assignment[at(i)];
    if (t == -1) {
      if (u[at(i)] != 0) ++idle;
      continue;
    }
    const double cit = cost[at(i * n_cols + t)];
    const double dv = std::fabs((cit - u[at(i)]) - v[at(t)]);
    if (dv > res) res = dv;
    if (dv > certificate_tolerance(std::fabs(cit) + std::fabs(u[at(i)]) + std::fabs(v[at(t)]))) slack = false;
  }
  Values all(row_duals);
  all.insert(all.end(), col_duals.begin(), col_duals.end());
  const double objective = kahan::kahan_sum(all);
  d.objective_finite = std::isfinite(objective);
  d.dual_objective = d.objective_finite ? objective : 0.0;
  d.cells_checked = cells;
  d.tight_cells = tight;
  d.idle_agents_with_dual = idle;
  d.agents_over_tolerance = over;
  d.max_dual_violation = w;
  d.max_slackness_residual = res;
  d.dual_feasible = feasible && over == 0;
  d.slackness_ok = slack;
  // Certifies optimality only of a complete assignment.
  d.certified = d.dual_feasible && d.slackness_ok && idle == 0 && d.objective_finite && assigned == n_cols;
  return d;
}

// Checks a dual certificate of optimality for an assignment: row_duals u (per agent) and col_duals v (per task) must
// satisfy c_ij - u_i - v_j >= 0 on every cell and u_i <= 0, with c_ij - u_i - v_j = 0 on every assigned cell and u_i
// = 0 for an idle agent (all to a relative tolerance); only a complete assignment is certified. cost is n_rows x
// n_cols flat row-major, row i an agent and column j a task (cost[i * n_cols + j]); assignment holds per agent the
// task or -1.
// Returns: a DualCheck record: status (0 unless the input is refused: 3 lengths, 7 or 8 a bad assignment, 13 a
// non-finite dual, ...), certified, dual_feasible, slackness_ok, cells_checked, tight_cells, idle_agents_with_dual,
// agents_over_tolerance (u_i above 0), max_dual_violation, max_slackness_residual, objective_finite and
// dual_objective (sum of all duals, which equals the optimal cost when certified).
DualCheck assignment_dual_check(const Values& cost, int64_t n_rows, int64_t n_cols, const IntList& assignment,
                                const Values& row_duals, const Values& col_duals) {
  return dual_check(cost, n_rows, n_cols, assignment, row_duals, col_duals, {}, false);
}

// Checks a dual certificate for an assignment as `optimization.assignment.assignment_dual_check`, over only the cells
// whose mask entry is true (mask flat row-major like cost).
// Returns: a DualCheck record as for `optimization.assignment.assignment_dual_check`.
DualCheck assignment_dual_check_masked(const Values& cost, int64_t n_rows, int64_t n_cols, const IntList& assignment,
                                       const Values& row_duals, const Values& col_duals, const Flags& mask) {
  return dual_check(cost, n_rows, n_cols, assignment, row_duals, col_duals, mask, true);
}

// The name of a status code of the assignment functions: 0 ok, 1 dense_shape_invalid, 2 dimension_too_large, 3
// parallel_arrays_length_mismatch, 4 non_finite_cost, 5 fewer_agents_than_tasks, 6 no_perfect_matching, 7
// assignment_index_out_of_range, 8 assignment_reuses_a_task, 9 cost_overflow, 10 iteration_limit, 11
// dual_certificate_failed, 12 greedy_bound_beats_result, 13 non_finite_dual; any other code reads
// "unknown_status_<code>".
// Returns: the code's name as a string.
std::string assign_status_name(int64_t code) {
  static const char* const kNames[] = {
      "ok",                               // solved: every task has its agent at minimum total cost, and the dual
                                          // certificate holds
      "dense_shape_invalid",              // a side is negative, or the cost list's length is not agents * tasks
      "dimension_too_large",              // agents or tasks past 2^26 (67,108,864)
      "parallel_arrays_length_mismatch",  // the allowed mask, an assignment or a dual list does not have the length its
                                          // side asks
      "non_finite_cost",                  // a cost is NaN or an infinity
      "fewer_agents_than_tasks",          // fewer agents (rows) than tasks (columns): not every task can be assigned
      "no_perfect_matching",              // the allowed pairs leave some task with no free agent to take it
      "assignment_index_out_of_range",    // an assigned task index is negative or not below the task count
      "assignment_reuses_a_task",         // two agents are given the same task
      "cost_overflow",                    // a sum of costs or a dual update came out infinite
      "iteration_limit",                  // a shortest augmenting path took more steps than agents + 1
      "dual_certificate_failed",          // the duals found do not certify the assignment: a reduced cost is negative,
                                          // or a slackness residual is past the tolerance
      "greedy_bound_beats_result",        // the greedy assignment costs less than the one found beyond the tolerance:
                                          // the answer is not optimal
      "non_finite_dual"};                 // an agent or task dual is NaN or an infinity
  if (code >= 0 && code <= kAssignNonFiniteDual) return kNames[code];
  return "unknown_status_" + std::to_string(code);
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.assignment",
                        {
                            fn("assign_status_name", &assign_status_name),
                            fn("assignment_solve", &assignment_solve),
                            fn("assignment_solve_masked", &assignment_solve_masked),
                            fn("greedy_assignment_flat", &greedy_assignment_flat),
                            fn("assignment_cost_of", &assignment_cost_of),
                            fn("assignment_dual_check", &assignment_dual_check),
                            fn("assignment_dual_check_masked", &assignment_dual_check_masked),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::assignment
