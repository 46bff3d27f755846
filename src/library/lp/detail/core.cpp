#include "library/lp/core.h"
#include "library/lp/contract.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <immintrin.h>

#include "core/cpu_features.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::lib::lp {

// ---- Status vocabulary ------------------------------------------------------

namespace {

template <std::size_t N>
bool lookup(const std::array<std::string_view, N>& table, int64_t first, int64_t code, std::string& out) {
  if (code < first || code >= first + static_cast<int64_t>(N)) return false;
  out = table[static_cast<std::size_t>(code - first)];
  return true;
}

}  // namespace

// Name of a status code of the optimisation model layer (`optimization.model` and the modules built
// on it). Any Int is accepted.
// Returns: the code's name: "ok" for 0, the others (1..30) as in the family's status table;
// "unknown_status_<code>" outside that range.
std::string model_status_name(int64_t code) {
  std::string out;
  if (lookup(status::model::kNames, status::model::kFirst, code, out)) return out;
  out = "unknown_status_";
  num::append_int(out, code);
  return out;
}

// The name of a status code of the model and linearity vocabularies: 0 "ok", 1-30 the model codes, 40-42 the
// linearity codes (a product of two variables, division by a variable, another operator over a variable); any other
// code, LP codes 60-63 included, reads "unknown_status_<code>".
// Returns: the code's name as a string.
std::string lin_status_name(int64_t code) {
  std::string out;
  if (lookup(status::lin::kNames, status::lin::kFirst, code, out)) return out;
  return model_status_name(code);
}

// The name of a status code of the dense LP solver: 0 reads "optimal", 60 "infeasible", 61 "unbounded", 62
// "iteration_limit", 63 "numerical_breakdown", 40-42 the linearity names and 1-30 the model validation names; an
// unknown code reads "unknown_status_<code>".
// Returns: the code's name as a string.
std::string lp_status_name(int64_t code) {
  std::string out;
  if (code == status::model::ok) return "optimal";  // solved: the answer is optimal within the call's tolerances
  if (lookup(status::lin::kNames, status::lin::kFirst, code, out) || lookup(status::lp::kNames, status::lp::kFirst, code, out)) return out;
  return model_status_name(code);
}

// The name of a status code of the LP certificates and explanations: 80-86 (parts not summing to the objective,
// feasible so no core, complementary slackness violated, duality gap, core not confirmed, bounds not expressed as
// rows, discrete variable), and otherwise as `optimization.linear.lp_status_name` (0 reads "optimal"); an unknown
// code reads "unknown_status_<code>".
// Returns: the code's name as a string.
std::string explain_status_name(int64_t code) {
  std::string out;
  if (lookup(status::explain::kNames, status::explain::kFirst, code, out)) return out;
  return lp_status_name(code);
}

// The name of a status code of branch and bound: 100-105 (relaxation unbounded, node limit, depth limit, relaxation
// failed, integral point infeasible when snapped, declared box below zero), and otherwise as
// `optimization.linear.lp_status_name` (0 reads "optimal", 60 "infeasible"); an unknown code reads
// "unknown_status_<code>".
// Returns: the code's name as a string.
std::string milp_status_name(int64_t code) {
  std::string out;
  if (lookup(status::milp::kNames, status::milp::kFirst, code, out)) return out;
  return lp_status_name(code);
}

// ---- Small routines ---------------------------------------------------------

void append_padded_row(std::vector<double>& target, std::span<const double> values, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    target.push_back(k < values.size() ? values[k] : 0.0);
  }
}

// ---- Affine values ------------------------------------------------------------

// The value coefficients.point + constant of an affine form at a point, a fused multiply-add dot product. The two
// lists must have the same length (else status 1); a non-finite coefficient or constant gives 29, a non-finite point
// entry 22 and a non-finite value 26.
// Returns: a FormValue record: status (0 or the code above, named by `optimization.linear.lin_status_name`), ok
// (status is 0) and value (0.0 on failure).
FormValue linear_form_value(const std::vector<double>& coefficients, double constant, const std::vector<double>& point) {
  FormValue r;
  if (coefficients.size() != point.size()) {
    r.status = model_code::parallel_arrays_length_mismatch;
    return r;
  }
  if (!finite(constant)) {
    r.status = model_code::non_finite_coefficient;
    return r;
  }
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    if (!finite(coefficients[i])) {
      r.status = model_code::non_finite_coefficient;
      return r;
    }
    if (!finite(point[i])) {
      r.status = model_code::non_finite_point;
      return r;
    }
  }
  const double v = vec_dot(coefficients, point) + constant;
  if (!finite(v)) {
    r.status = model_code::non_finite_value;
    return r;
  }
  r.ok = true;
  r.value = v;
  return r;
}

// The dual objective of an LP, the dot product a.b of its duals and its right-hand sides (fused multiply-add); empty
// lists give 0.0. Lists of different lengths give status 1 and a non-finite entry or sum gives 26.
// Returns: a FormValue record: status (0 or the code above), ok (status is 0) and value (0.0 on failure).
FormValue lp_dual_objective(const std::vector<double>& a, const std::vector<double>& b) {
  FormValue r;
  if (a.size() != b.size()) {
    r.status = model_code::parallel_arrays_length_mismatch;
    return r;
  }
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!finite(a[i]) || !finite(b[i])) {
      r.status = model_code::non_finite_value;
      return r;
    }
  const double v = vec_dot(a, b);
  if (!finite(v)) {
    r.status = model_code::non_finite_value;
    return r;
  }
  r.ok = true;
  r.value = v;
  return r;
}

// ---- Validation -------------------------------------------------------------

int64_t lp_validate(std::span<const double> costs, double objective_offset, std::span<const double> matrix,
                    int64_t rows, int64_t cols, std::span<const int64_t> senses, std::span<const double> rhs,
                    int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  if (!dense_shape_valid(matrix.size(), rows, cols)) return model_code::dense_shape_invalid;
  if (static_cast<int64_t>(costs.size()) != cols || static_cast<int64_t>(senses.size()) != rows ||
      static_cast<int64_t>(rhs.size()) != rows)
    return model_code::parallel_arrays_length_mismatch;
  if (max_iterations < 1) return model_code::invalid_policy;
  if (!finite(feasibility_tol) || feasibility_tol < 0) return model_code::invalid_policy;
  if (!finite(optimality_tol) || optimality_tol <= 0) return model_code::invalid_policy;
  if (!finite(objective_offset)) return model_code::non_finite_coefficient;
  for (double c : costs)
    if (!finite(c)) return model_code::non_finite_coefficient;
  for (double a : matrix)
    if (!finite(a)) return model_code::non_finite_coefficient;
  for (int64_t i = 0; i < rows; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (senses[k] < 0 || senses[k] > 2) return model_code::unknown_constraint_sense;
    if (!finite(rhs[k])) return model_code::non_finite_rhs;
  }
  return model_code::ok;
}

// ---- Simplex ----------------------------------------------------------------

namespace {

// ---- The pivot pass ---------------------------------------------------------
//
// One pass over the tableau does a pivot's row operation and, on the rows'
// final values, the sums the next pricing step needs: every cell and every sum
// gets exactly the operations of the plain loops, in the same order (rows in
// index order for each column), so the pass can run as column strips on the
// pool and the bits do not depend on how the columns were cut.

std::atomic<int64_t> g_parallel_cells{0};  // 0: kParallelPivotCells
std::atomic<bool> g_portable_kernels{false};
std::atomic<bool> g_always_test_cells{false};

struct PivotPass {
  double* tab = nullptr;
  std::size_t stride = 0;
  int64_t rows = 0;
  // The pivot (p, q) on value v; fcol holds column q before it. No pivot when
  // fcol is null.
  int64_t p = 0;
  std::size_t q = 0;
  double v = 1.0;
  const double* fcol = nullptr;
  // Costs of each row's basic variable after the pivot. When given: sums[j]
  // for j < sums_end (from 0.0 over rows whose cost is not zero) and z, the
  // cost-weighted sum of column zcol over all rows.
  const double* cb = nullptr;
  double* sums = nullptr;
  std::size_t sums_end = 0;
  std::size_t zcol = 0;
  // Whether eliminated cells are tested for overflow.
  bool checked = true;
  // Columns [skip_begin, skip_end) are left to the caller (DeferredBlock).
  std::size_t skip_begin = 0;
  std::size_t skip_end = 0;
};

// An upper bound on |cell| over the whole tableau (all cells are finite
// between pivots). A pivot makes the pivot row r_p / v and every other row
// r - f * (r_p / v), so with F = max |f| and P = max |r_p / v| no new cell
// exceeds bound + F * P (times a rounding margin). While that stays far below
// the overflow threshold no eliminated cell can be non-finite, and testing
// them would find nothing; past it every pivot tests them all.
// max(0, max |a[j]|) over the values that are not NaN, as the one-at-a-time
// loop `m = |a| > m ? |a| : m` takes it (the order of a maximum does not
// matter), in eight lanes.
double max_abs(const double* a, std::size_t n) {
  // maxpd(x, m) is x > m ? x : m, lane by lane.
  const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d m0 = _mm_setzero_pd(), m1 = m0, m2 = m0, m3 = m0;
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    m0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(a + j), mask), m0);
    m1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(a + j + 2), mask), m1);
    m2 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(a + j + 4), mask), m2);
    m3 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(a + j + 6), mask), m3);
  }
  double m[8];
  _mm_storeu_pd(m, m0);
  _mm_storeu_pd(m + 2, m1);
  _mm_storeu_pd(m + 4, m2);
  _mm_storeu_pd(m + 6, m3);
  for (; j < n; ++j) {
    const double x = std::fabs(a[j]);
    m[0] = x > m[0] ? x : m[0];
  }
  double r = m[0];
  for (int k = 1; k < 8; ++k) r = m[k] > r ? m[k] : r;
  return r;
}

struct CellBound {
  double value = 0.0;

  // Sets c.checked for the pivot about to run and moves the bound past it.
  void prepare(PivotPass& c) {
    const double* prow = c.tab + static_cast<std::size_t>(c.p) * c.stride;
    const double row_max = max_abs(prow, c.stride);
    const double f_max = max_abs(c.fcol, static_cast<std::size_t>(c.rows));
    constexpr double kMargin = 1.0 + 0x1p-40;
    const double p_max = row_max / std::fabs(c.v) * kMargin;
    const double next = std::fmax(std::fmax(value, p_max), 1.0) + f_max * p_max * kMargin;
    value = next * kMargin;
    c.checked = !(value < 0x1p1000) || g_always_test_cells.load(std::memory_order_relaxed);
  }
};

struct StripResult {
  bool bad = false;  // a pivoted cell is not finite
  bool has_z = false;
  double z = 0.0;
};

[[gnu::always_inline]] inline uint64_t non_finite_bit(double x) {
  return static_cast<uint64_t>((std::bit_cast<uint64_t>(x) & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL);
}

// Four consecutive rows, each eliminated with its own -f (none of them the
// pivot row, none with f == 0); sums over [c0, s_end) take the rows' new
// values in row order (a zero cost adds a zero, which leaves a sum that was
// never -0.0 unchanged); columns [s_end, c1) are eliminated only.
template <bool Check>
[[gnu::always_inline]] inline uint64_t rows4(double* __restrict r0, double* __restrict r1, double* __restrict r2,
                                             double* __restrict r3, const double* __restrict prow,
                                             double* __restrict sums, const double (&nf)[4], const double (&cb)[4],
                                             std::size_t c0, std::size_t s_end, std::size_t c1) {
  uint64_t bad = 0;
  for (std::size_t j = c0; j < s_end; ++j) {
    const double pj = prow[j];
    const double x0 = std::fma(nf[0], pj, r0[j]);
    const double x1 = std::fma(nf[1], pj, r1[j]);
    const double x2 = std::fma(nf[2], pj, r2[j]);
    const double x3 = std::fma(nf[3], pj, r3[j]);
    r0[j] = x0;
    r1[j] = x1;
    r2[j] = x2;
    r3[j] = x3;
    if constexpr (Check) bad |= non_finite_bit(x0) | non_finite_bit(x1) | non_finite_bit(x2) | non_finite_bit(x3);
    double sj = sums[j];
    sj = std::fma(cb[0], x0, sj);
    sj = std::fma(cb[1], x1, sj);
    sj = std::fma(cb[2], x2, sj);
    sj = std::fma(cb[3], x3, sj);
    sums[j] = sj;
  }
  for (std::size_t j = s_end; j < c1; ++j) {
    const double pj = prow[j];
    const double x0 = std::fma(nf[0], pj, r0[j]);
    const double x1 = std::fma(nf[1], pj, r1[j]);
    const double x2 = std::fma(nf[2], pj, r2[j]);
    const double x3 = std::fma(nf[3], pj, r3[j]);
    r0[j] = x0;
    r1[j] = x1;
    r2[j] = x2;
    r3[j] = x3;
    if constexpr (Check) bad |= non_finite_bit(x0) | non_finite_bit(x1) | non_finite_bit(x2) | non_finite_bit(x3);
  }
  return bad;
}

// Columns [c0, c1) of the pass. Without Check the eliminated cells are not
// tested (the caller has shown that none can overflow); the pivot row always is.
template <bool Check>
[[gnu::always_inline]] inline void strip_body(const PivotPass& c, std::size_t c0, std::size_t c1, StripResult& out) {
  uint64_t bad = 0;
  const bool pivoting = c.fcol != nullptr;
  const bool q_here = pivoting && c.q >= c0 && c.q < c1;
  double* prow = pivoting ? c.tab + static_cast<std::size_t>(c.p) * c.stride : nullptr;
  if (pivoting) {
    const double v = c.v;
    for (std::size_t j = c0; j < c1; ++j) {
      const double x = prow[j] / v;
      prow[j] = x;
      bad |= non_finite_bit(x);
    }
    if (q_here) prow[c.q] = 1.0;
  }
  const std::size_t s_end = c.cb && c.sums && c.sums_end > c0 ? (c.sums_end < c1 ? c.sums_end : c1) : c0;
  for (std::size_t j = c0; j < s_end; ++j) c.sums[j] = 0.0;
  const bool z_here = c.cb && c.zcol >= c0 && c.zcol < c1;
  double z = 0.0;
  auto eliminates = [&](int64_t r) { return pivoting && r != c.p && c.fcol[r] != 0.0; };
  for (int64_t r = 0; r < c.rows;) {
    if (c.cb && r + 4 <= c.rows && eliminates(r) && eliminates(r + 1) && eliminates(r + 2) && eliminates(r + 3)) {
      double* rows[4];
      double nf[4], cbs[4];
      for (int k = 0; k < 4; ++k) {
        rows[k] = c.tab + static_cast<std::size_t>(r + k) * c.stride;
        nf[k] = -c.fcol[r + k];
        cbs[k] = c.cb[r + k];
      }
      bad |= rows4<Check>(rows[0], rows[1], rows[2], rows[3], prow, c.sums, nf, cbs, c0, s_end, c1);
      for (int k = 0; k < 4; ++k) {
        if (q_here) rows[k][c.q] = 0.0;
        if (z_here) z = std::fma(cbs[k], rows[k][c.zcol], z);
      }
      r += 4;
      continue;
    }
    double* row = c.tab + static_cast<std::size_t>(r) * c.stride;
    if (eliminates(r)) {
      const double nf = -c.fcol[r];
      for (std::size_t j = c0; j < c1; ++j) {
        const double x = std::fma(nf, prow[j], row[j]);
        row[j] = x;
        if constexpr (Check) bad |= non_finite_bit(x);
      }
      if (q_here) row[c.q] = 0.0;
    }
    if (c.cb) {
      const double cbr = c.cb[r];
      if (cbr != 0.0)
        for (std::size_t j = c0; j < s_end; ++j) c.sums[j] = std::fma(cbr, row[j], c.sums[j]);
      if (z_here) z = std::fma(cbr, row[c.zcol], z);
    }
    ++r;
  }
  out.bad = bad != 0;
  out.has_z = z_here;
  out.z = z;
}

// Hardware FMA and 256-bit vectors where the processor has them; the portable
// build calls the library's fma. Both round each fused operation once.
template <bool Check>
[[gnu::target("avx2,fma")]] void strip_avx2(const PivotPass& c, std::size_t c0, std::size_t c1, StripResult& out) {
  strip_body<Check>(c, c0, c1, out);
}
template <bool Check>
void strip_portable(const PivotPass& c, std::size_t c0, std::size_t c1, StripResult& out) {
  strip_body<Check>(c, c0, c1, out);
}

using StripFn = void (*)(const PivotPass&, std::size_t, std::size_t, StripResult&);

StripFn strip_kernel(bool checked) {
  if (cpu::has_avx2_fma() && !g_portable_kernels.load(std::memory_order_relaxed))
    return checked ? strip_avx2<true> : strip_avx2<false>;
  return checked ? strip_portable<true> : strip_portable<false>;
}

constexpr std::size_t kStripAlign = 8;  // columns: one cache line of doubles

// Which of the two passes (the same bits either way) a large tableau takes:
// on a machine whose cores are all busy, the strips wait for preempted pool
// workers at every pivot and lose to the serial pass, so each solve times
// both now and then and keeps to the faster one.
struct PassChooser {
  double ns[2] = {0.0, 0.0};  // recent time per pass: serial, strips (0: not yet timed)
  int64_t passes = 0;

  bool strips() const {
    const int64_t phase = passes % 64;
    if (phase == 0) return false;  // time each now and then
    if (phase == 32 || ns[1] == 0.0) return true;
    return ns[1] < ns[0];
  }
  void record(bool strips, double took) {
    double& e = ns[strips ? 1 : 0];
    e = e == 0.0 ? took : 0.75 * e + 0.25 * took;
    ++passes;
  }
};

struct PassWork {
  std::vector<StripResult> results;
  PassChooser chooser;
};

// The kernel over pass columns [b, e): the tableau's columns with
// [skip_begin, skip_end) taken out, so each part runs on its own and every
// column gets the operations of the whole pass.
void kernel_columns(StripFn kernel, const PivotPass& c, std::size_t b, std::size_t e, StripResult& out) {
  const std::size_t cut = c.skip_begin, shift = c.skip_end - c.skip_begin;
  if (shift == 0 || e <= cut) {
    kernel(c, b, e, out);
    return;
  }
  if (b >= cut) {
    kernel(c, b + shift, e + shift, out);
    return;
  }
  StripResult low, high;
  kernel(c, b, cut, low);
  kernel(c, c.skip_end, e + shift, high);
  out.bad = low.bad || high.bad;
  out.has_z = low.has_z || high.has_z;
  out.z = high.has_z ? high.z : low.z;
}

// Runs the pass, in strips on the pool for large tableaux; false when a
// pivoted cell is not finite. z (when asked for) is written to *z.
bool run_pass(const PivotPass& c, PassWork& w, double* z) {
  const StripFn kernel = strip_kernel(c.checked);
  const int64_t forced = g_parallel_cells.load(std::memory_order_relaxed);
  const auto threshold = static_cast<std::size_t>(forced > 0 ? forced : kParallelPivotCells);
  const std::size_t cells = static_cast<std::size_t>(c.rows) * c.stride;
  std::size_t strips = 1;
  const bool large = cells >= threshold && parallel::physical_cores() > 1;
  const bool timed = large && forced <= 0;
  const bool use_strips = large && (!timed || w.chooser.strips());
  if (use_strips) {
    const auto cores = static_cast<std::size_t>(parallel::physical_cores());
    const std::size_t most = (c.stride + kStripAlign - 1) / kStripAlign;
    strips = cores < most ? cores : most;
  }
  const auto t0 = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  auto done = [&] {
    if (!timed) return;
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - t0;
    w.chooser.record(strips > 1, took.count());
  };
  // The pass covers `span` columns: the tableau's, less the skipped ones.
  const std::size_t skipped = c.skip_end - c.skip_begin;
  const std::size_t span = c.stride - skipped;
  if (strips <= 1) {
    StripResult r;
    kernel_columns(kernel, c, 0, span, r);
    done();
    if (z) *z = r.z;
    return !r.bad;
  }
  std::size_t width = (span + strips - 1) / strips;
  width = (width + kStripAlign - 1) / kStripAlign * kStripAlign;
  strips = (span + width - 1) / width;
  std::vector<StripResult>& results = w.results;
  results.assign(strips, StripResult{});
  struct Job {
    const PivotPass* pass;
    StripResult* results;
    std::size_t width, span;
    StripFn kernel;
  } job{&c, results.data(), width, span, kernel};
  parallel::parallel_for(static_cast<int64_t>(strips), [&job](int64_t i) {
    const std::size_t b = static_cast<std::size_t>(i) * job.width;
    const std::size_t e = b + job.width < job.span ? b + job.width : job.span;
    kernel_columns(job.kernel, *job.pass, b, e, job.results[static_cast<std::size_t>(i)]);
  });
  done();
  bool ok = true;
  for (const StripResult& r : results) {
    if (r.bad) ok = false;
    if (r.has_z && z) *z = r.z;
  }
  return ok;
}

// Pivot on (p, q) over all R + 1 columns; false on a non-finite cell.
bool pivot(TableauState& s, int64_t p, int64_t q, CellBound& bound, std::vector<double>& fcol, PassWork& results) {
  const auto stride = static_cast<std::size_t>(s.stride);
  fcol.resize(static_cast<std::size_t>(s.rows));
  for (int64_t r = 0; r < s.rows; ++r) fcol[static_cast<std::size_t>(r)] = s.cell(r, q);
  PivotPass c;
  c.tab = s.tableau.data();
  c.stride = stride;
  c.rows = s.rows;
  c.p = p;
  c.q = static_cast<std::size_t>(q);
  c.v = fcol[static_cast<std::size_t>(p)];
  c.fcol = fcol.data();
  bound.prepare(c);
  return run_pass(c, results, nullptr);
}

// ---- Deferred columns ------------------------------------------------------
//
// Columns that are neither priced nor can enter (phase 2's artificials) are
// read only at the end, and by a pivot row's cell bound. Their updates wait
// in a batch: each pending pivot keeps its column q (the factors) and its
// divided pivot row over the block, and a flush replays them cell by cell in
// pivot order, x = fma(-f, p, x) as the pass does, so the bits are the
// pass's. A pivot row is brought up to date (and divided) when it pivots.

std::atomic<int> g_defer_mode{0};  // 0: by size, 1: always (small batches), 2: never
constexpr int64_t kDeferCells = int64_t{1} << 16;
constexpr int64_t kDeferBatch = 32;
constexpr int64_t kParallelFlushCells = int64_t{1} << 18;

// One row's block through the pivots ks (in order), each with its -f.
[[gnu::target("avx2,fma")]] void replay_row_avx2(double* x, std::size_t width, const double* P, const int64_t* ks,
                                                 const double* nfs, int64_t nk) {
  std::size_t j = 0;
  for (; j + 32 <= width; j += 32) {
    __m256d a[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm256_loadu_pd(x + j + 4 * i);
    for (int64_t t = 0; t < nk; ++t) {
      const __m256d nf = _mm256_set1_pd(nfs[t]);
      const double* pk = P + static_cast<std::size_t>(ks[t]) * width + j;
      for (int i = 0; i < 8; ++i) a[i] = _mm256_fmadd_pd(nf, _mm256_loadu_pd(pk + 4 * i), a[i]);
    }
    for (int i = 0; i < 8; ++i) _mm256_storeu_pd(x + j + 4 * i, a[i]);
  }
  for (; j + 4 <= width; j += 4) {
    __m256d a = _mm256_loadu_pd(x + j);
    for (int64_t t = 0; t < nk; ++t)
      a = _mm256_fmadd_pd(_mm256_set1_pd(nfs[t]), _mm256_loadu_pd(P + static_cast<std::size_t>(ks[t]) * width + j), a);
    _mm256_storeu_pd(x + j, a);
  }
  for (; j < width; ++j) {
    double a = x[j];
    for (int64_t t = 0; t < nk; ++t) a = std::fma(nfs[t], P[static_cast<std::size_t>(ks[t]) * width + j], a);
    x[j] = a;
  }
}
void replay_row_portable(double* x, std::size_t width, const double* P, const int64_t* ks, const double* nfs,
                         int64_t nk) {
  for (std::size_t j = 0; j < width; ++j) {
    double a = x[j];
    for (int64_t t = 0; t < nk; ++t) a = rt::fma(nfs[t], P[static_cast<std::size_t>(ks[t]) * width + j], a);
    x[j] = a;
  }
}

struct DeferredBlock {
  bool on = false;
  std::size_t begin = 0, end = 0, width = 0, stride = 0;
  int64_t rows = 0, batch = kDeferBatch, count = 0;
  double* tab = nullptr;
  std::vector<double> P, F;     // per pending pivot: divided pivot row over the block; column q
  std::vector<int64_t> start;   // per row: the first pending pivot not yet applied to it

  // Columns [b, e) of an m-row tableau, when large enough (or forced).
  void setup(TableauState& s, int64_t b, int64_t e) {
    const int mode = g_defer_mode.load(std::memory_order_relaxed);
    const int64_t w = e - b;
    on = w > 0 && s.rows > 0 && mode != 2 && (mode == 1 || s.rows * w >= kDeferCells);
    if (!on) return;
    batch = mode == 1 ? 3 : kDeferBatch;
    begin = static_cast<std::size_t>(b);
    end = static_cast<std::size_t>(e);
    width = end - begin;
    stride = static_cast<std::size_t>(s.stride);
    rows = s.rows;
    tab = s.tableau.data();
    P.assign(static_cast<std::size_t>(batch) * width, 0.0);
    F.assign(static_cast<std::size_t>(batch * rows), 0.0);
    start.assign(static_cast<std::size_t>(rows), 0);
    count = 0;
  }
  double* block(int64_t r) const { return tab + static_cast<std::size_t>(r) * stride + begin; }

  // Pending pivots [start[r], count) onto row r.
  void apply(int64_t r, std::vector<int64_t>& ks, std::vector<double>& nfs) const {
    ks.clear();
    nfs.clear();
    for (int64_t k = start[static_cast<std::size_t>(r)]; k < count; ++k) {
      const double f = F[static_cast<std::size_t>(k * rows + r)];
      if (f != 0.0) {
        ks.push_back(k);
        nfs.push_back(-f);
      }
    }
    if (ks.empty()) return;
    if (cpu::has_avx2_fma() && !g_portable_kernels.load(std::memory_order_relaxed))
      replay_row_avx2(block(r), width, P.data(), ks.data(), nfs.data(), static_cast<int64_t>(ks.size()));
    else
      replay_row_portable(block(r), width, P.data(), ks.data(), nfs.data(), static_cast<int64_t>(ks.size()));
  }
  void flush_row(int64_t r) {
    if (!on || count == 0) return;
    std::vector<int64_t> ks;
    std::vector<double> nfs;
    apply(r, ks, nfs);
    start[static_cast<std::size_t>(r)] = count;
  }
  void flush() {
    if (!on || count == 0) return;
    auto rows_of = [&](int64_t b, int64_t e) {
      std::vector<int64_t> ks;
      std::vector<double> nfs;
      for (int64_t r = b; r < e; ++r) apply(r, ks, nfs);
    };
    const int64_t cores = parallel::physical_cores();
    if (cores > 1 && rows * static_cast<int64_t>(width) * count >= kParallelFlushCells) {
      const int64_t chunks = std::min<int64_t>(cores, rows);
      parallel::parallel_for(chunks, [&](int64_t i) {
        const parallel::Range rg = parallel::chunk_range(i, rows, chunks);
        rows_of(rg.begin, rg.end);
      });
    } else {
      rows_of(0, rows);
    }
    std::fill(start.begin(), start.end(), 0);
    count = 0;
  }
  // After the pass of pivot (p, v) with factors fcol: row p's block divided
  // (false on a non-finite cell) and the pivot queued.
  bool queue(int64_t p, double v, const double* fcol) {
    double* x = block(p);
    double* saved = P.data() + static_cast<std::size_t>(count) * width;
    uint64_t bad = 0;
    for (std::size_t j = 0; j < width; ++j) {
      const double y = x[j] / v;
      x[j] = y;
      saved[j] = y;
      bad |= non_finite_bit(y);
    }
    std::copy(fcol, fcol + rows, F.data() + static_cast<std::size_t>(count * rows));
    start[static_cast<std::size_t>(p)] = count + 1;
    ++count;
    if (count == batch) flush();
    return bad == 0;
  }
};

// The entering column: among the non-basic columns j < eligible with
// d_j = cost_j - sum_j < -tol, the first (Bland's rule) or the first of the
// smallest d_j; -1 when there is none. The smallest value is found without
// branches, then its first column.
// Every candidate is below -tol <= 0, so +inf is left only when there is none.
double smallest_candidate_portable(const double* costs, const double* sums, const int64_t* basic_rows,
                                   int64_t eligible, double limit) {
  double best = std::numeric_limits<double>::infinity();
  for (int64_t j = 0; j < eligible; ++j) {
    const double d = costs[j] - sums[j];
    best = basic_rows[j] == 0 && d < limit && d < best ? d : best;
  }
  return best;
}
[[gnu::target("avx2,fma")]] double smallest_candidate_avx2(const double* costs, const double* sums,
                                                           const int64_t* basic_rows, int64_t eligible,
                                                           double limit) {
  const __m256d lim = _mm256_set1_pd(limit);
  __m256d best = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int64_t j = 0;
  for (; j + 4 <= eligible; j += 4) {
    const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(costs + j), _mm256_loadu_pd(sums + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(basic_rows + j));
    const __m256d free = _mm256_castsi256_pd(_mm256_cmpeq_epi64(b, _mm256_setzero_si256()));
    const __m256d take = _mm256_and_pd(_mm256_and_pd(free, _mm256_cmp_pd(d, lim, _CMP_LT_OQ)),
                                       _mm256_cmp_pd(d, best, _CMP_LT_OQ));
    best = _mm256_blendv_pd(best, d, take);
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, best);
  double r = lanes[0];
  for (int k = 1; k < 4; ++k) r = lanes[k] < r ? lanes[k] : r;
  for (; j < eligible; ++j) {
    const double d = costs[j] - sums[j];
    r = basic_rows[j] == 0 && d < limit && d < r ? d : r;
  }
  return r;
}

int64_t entering_column(const double* costs, const double* sums, const int64_t* basic_rows, int64_t eligible,
                        double tol, bool bland) {
  const double limit = -tol;
  if (bland) {
    for (int64_t j = 0; j < eligible; ++j)
      if (basic_rows[j] == 0 && costs[j] - sums[j] < limit) return j;
    return -1;
  }
  const double best = cpu::has_avx2_fma() && !g_portable_kernels.load(std::memory_order_relaxed)
                          ? smallest_candidate_avx2(costs, sums, basic_rows, eligible, limit)
                          : smallest_candidate_portable(costs, sums, basic_rows, eligible, limit);
  if (!(best < limit)) return -1;
  for (int64_t j = 0; j < eligible; ++j)
    if (basic_rows[j] == 0 && costs[j] - sums[j] == best) return j;
  return -1;
}

// A pivot's steps: the fused cells of the rows its pass changes or sums,
// four a step (they run four to a vector), one a row or column it looks at,
// and the pivot's own set-up (measured on dense and on sparse tableaux).
uint64_t pivot_steps(int64_t rows_passed, int64_t stride, int64_t looked_at) {
  return guard::saturating_product(static_cast<uint64_t>(rows_passed), static_cast<uint64_t>(stride)) / 4 +
         static_cast<uint64_t>(looked_at) * guard::kOp + guard::kScattered;
}

// One phase. `eligible` leading columns may enter.
void simplex_iterate(TableauState& s, LPScratch& w, std::span<const double> costs, int64_t eligible,
                     double optimality_tol, double feasibility_tol, int64_t max_iterations, CellBound& bound) {
  // Runs inside two_phase_into's admitted scope: past the ceiling on
  // admitted work it stops as at its pivot cap.
  const int64_t m = s.rows;
  const int64_t R = s.rhs_column;
  int64_t stall = 0;
  const int64_t cap = max_iterations > s.iterations ? max_iterations : s.iterations;
  // Only the eligible columns are priced, so only their sums are kept.
  std::vector<double>& sums = w.sums;
  sums.assign(static_cast<std::size_t>(eligible), 0.0);
  // Rows whose basic variable each column is (kept up to date by the pivots).
  std::vector<int64_t>& basic_rows = w.basic_rows;
  basic_rows.assign(static_cast<std::size_t>(R), 0);
  for (int64_t r = 0; r < m; ++r) ++basic_rows[static_cast<std::size_t>(s.basis[static_cast<std::size_t>(r)])];
  std::vector<double>& cb = w.cb;
  cb.resize(static_cast<std::size_t>(m));
  std::vector<double>& fcol = w.fcol;
  fcol.resize(static_cast<std::size_t>(m));
  PassWork results;
  int64_t cost_rows = 0;  // rows whose basic cost is not zero: the pass sums them
  for (int64_t r = 0; r < m; ++r) {
    cb[static_cast<std::size_t>(r)] = costs[static_cast<std::size_t>(s.basis[static_cast<std::size_t>(r)])];
    cost_rows += cb[static_cast<std::size_t>(r)] != 0.0;
  }
  PivotPass c;
  c.tab = s.tableau.data();
  c.stride = static_cast<std::size_t>(s.stride);
  c.rows = m;
  c.cb = cb.data();
  c.sums = sums.data();
  c.sums_end = static_cast<std::size_t>(eligible);
  c.zcol = static_cast<std::size_t>(R);
  // Columns past the eligible ones, before the right-hand side, wait in a batch.
  DeferredBlock deferred;
  deferred.setup(s, eligible, R);
  // 1. Reduced costs d_j = cost_j - sum, the sum over rows with a basic cost
  // (here for the starting basis, then by each pivot's pass).
  double z_old = 0.0;
  run_pass(c, results, &z_old);
  for (;;) {
    // 2. Entering column.
    const int64_t q = entering_column(costs.data(), sums.data(), basic_rows.data(), eligible, optimality_tol,
                                      s.bland_used);
    if (q < 0) {
      deferred.flush();
      s.status = model_code::ok;
      return;
    }
    // 3. No rows: nothing can block the entering column.
    if (m == 0) {
      deferred.flush();
      s.status = lp_code::unbounded;
      s.entering_column = q;
      return;
    }
    ++stall;
    // 5. Ratio test; the smaller basic column leaves on a tie. Column q is
    // kept for the pivot.
    int64_t p = -1;
    double t = 0.0;
    int64_t eliminated = 0;  // rows the pivot changes (the pivot row among them)
    for (int64_t r = 0; r < m; ++r) {
      const double a = s.cell(r, q);
      fcol[static_cast<std::size_t>(r)] = a;
      eliminated += a != 0.0;
      if (!(a > 1e-11)) continue;
      const double tr = s.cell(r, R) / a;
      if (p < 0) {
        p = r;
        t = tr;
      } else if (tr < t - 1e-12 ||
                 (tr <= t + 1e-12 && s.basis[static_cast<std::size_t>(r)] < s.basis[static_cast<std::size_t>(p)])) {
        p = r;
        t = tr;
      }
    }
    if (p < 0) {
      deferred.flush();
      s.status = lp_code::unbounded;
      s.entering_column = q;
      return;
    }
    if (s.iterations == cap || guard::ceiling_reached()) {
      deferred.flush();
      s.status = lp_code::iteration_limit;
      return;
    }
    if (t <= feasibility_tol) ++s.degenerate_pivots;
    guard::charge(pivot_steps(eliminated + cost_rows, s.stride, m + eligible));
    const auto pk = static_cast<std::size_t>(p);
    const double cb_leaving = cb[pk];
    cb[pk] = costs[static_cast<std::size_t>(q)];
    cost_rows += (cb[pk] != 0.0) - (cb_leaving != 0.0);
    c.p = p;
    c.q = static_cast<std::size_t>(q);
    c.v = fcol[pk];
    c.fcol = fcol.data();
    deferred.flush_row(p);  // the pivot row's bound and division need its current block
    bound.prepare(c);
    // A pivot that tests every cell runs on the whole, current tableau.
    if (c.checked) deferred.flush();
    const bool defer = deferred.on && !c.checked;
    c.skip_begin = defer ? deferred.begin : 0;
    c.skip_end = defer ? deferred.end : 0;
    double z_new = 0.0;
    bool ok = run_pass(c, results, &z_new);
    if (ok && defer) ok = deferred.queue(p, c.v, fcol.data());
    if (!ok) {
      deferred.flush();
      cb[pk] = cb_leaving;
      s.status = lp_code::numerical_breakdown;
      return;
    }
    --basic_rows[static_cast<std::size_t>(s.basis[pk])];
    ++basic_rows[static_cast<std::size_t>(q)];
    s.basis[pk] = q;
    ++s.iterations;
    if (z_new <= z_old - optimality_tol) {
      stall = 0;
    } else if (stall > m + R) {
      s.bland_used = true;
    }
    z_old = z_new;
  }
}

}  // namespace

double basic_cost_column_dot(const TableauState& s, std::span<const double> costs, int64_t column) {
  double acc = 0.0;
  for (int64_t r = 0; r < s.rows; ++r)
    acc = rt::fma(costs[static_cast<std::size_t>(s.basis[static_cast<std::size_t>(r)])], s.cell(r, column), acc);
  return acc;
}

namespace {

void two_phase_into(const LPInput& in, LPScratch& w) {
  TableauState& s = w.state;
  s.status = 0;
  s.iterations = 0;
  s.phase1_iterations = 0;
  s.degenerate_pivots = 0;
  s.bland_used = false;
  s.phase1_objective = -1.0;
  s.entering_column = -1;
  s.tableau.clear();
  s.basis.clear();
  s.row_sign.clear();
  s.phase2_costs.clear();
  const int64_t n = in.cols;
  const int64_t m = in.rows;
  int64_t K = 0;
  for (int64_t i = 0; i < m; ++i)
    if (in.senses[static_cast<std::size_t>(i)] != 1) ++K;
  const int64_t R = n + K + m;
  s.rows = m;
  s.cols = n;
  s.rhs_column = R;
  s.stride = R + 1;
  s.artificial_base = n + K;
  if (m >= 1 && m * (R + 1) > kCellCap) {
    s.status = model_code::dimension_too_large;
    return;
  }
  // The tableau cap and the pivot cap admit the solve; past the ceiling on
  // admitted work it stops as at its pivot cap.
  guard::Admitted bounded(guard::AtCeiling::stop);
  const auto stride = static_cast<std::size_t>(R + 1);
  guard::charge(guard::saturating_product(static_cast<uint64_t>(m), stride));
  s.tableau.assign(static_cast<std::size_t>(m) * stride, 0.0);
  s.basis.assign(static_cast<std::size_t>(m), 0);
  s.row_sign.assign(static_cast<std::size_t>(m), 1.0);
  int64_t slack = n;
  for (int64_t i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double b = in.rhs[k];
    const double sign = b < 0 ? -1.0 : 1.0;
    s.row_sign[k] = sign;
    double* row = s.tableau.data() + k * stride;
    for (int64_t j = 0; j < n; ++j) row[j] = sign * in.matrix[static_cast<std::size_t>(i * n + j)];
    const int64_t sense = in.senses[k];
    int64_t start = n + K + i;
    if (sense != 1) {
      const double coef = sense == 0 ? sign : -sign;
      row[slack] = coef;
      if (coef == 1.0) start = slack;
      ++slack;
    }
    row[n + K + i] = 1.0;
    row[R] = sign * b;
    s.basis[k] = start;
  }
  std::vector<double>& phase1 = w.phase1;
  phase1.assign(static_cast<std::size_t>(R), 0.0);
  for (int64_t j = n + K; j < R; ++j) phase1[static_cast<std::size_t>(j)] = 1.0;
  s.phase2_costs.assign(static_cast<std::size_t>(R), 0.0);
  for (int64_t j = 0; j < n; ++j) {
    const double c = in.costs[static_cast<std::size_t>(j)];
    s.phase2_costs[static_cast<std::size_t>(j)] = in.maximize ? -c : c;
  }

  // Phase 1.
  CellBound bound;
  // The largest |cell|: the matrix's, the right-hand sides' and the unit
  // coefficients' (the other cells are zeros).
  if (m >= 1) {
    const double a = max_abs(in.matrix.data(), static_cast<std::size_t>(m * n));
    const double b = max_abs(in.rhs.data(), static_cast<std::size_t>(m));
    bound.value = std::fmax(std::fmax(a, b), 1.0);
  }
  simplex_iterate(s, w, phase1, R, in.optimality_tol, in.feasibility_tol, in.max_iterations, bound);
  s.phase1_iterations = s.iterations;
  if (s.status != model_code::ok) {
    if (s.status == lp_code::unbounded) s.status = lp_code::numerical_breakdown;
    return;
  }
  const double z1 = basic_cost_column_dot(s, phase1, R);
  s.phase1_objective = z1 > 0.0 ? z1 : 0.0;

  // Feasibility: every artificial (basic ones by their value) within tolerance.
  std::vector<double>& art_value = w.art_value;
  art_value.assign(static_cast<std::size_t>(m), 0.0);
  for (int64_t r = 0; r < m; ++r) {
    const int64_t b = s.basis[static_cast<std::size_t>(r)];
    if (b >= n + K) {
      const double v = s.cell(r, R);
      art_value[static_cast<std::size_t>(b - (n + K))] = v > 0.0 ? v : 0.0;
    }
  }
  for (int64_t i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (art_value[k] > rt::fma(std::fabs(in.rhs[k]), 0x1p-42, in.feasibility_tol)) {
      s.status = lp_code::infeasible;
      return;
    }
  }

  // Drive-out of artificials still basic; a row without a usable column is
  // redundant and keeps its artificial.
  std::vector<double>& fcol = w.fcol;
  PassWork results;
  for (int64_t r = 0; r < m; ++r) {
    if (s.basis[static_cast<std::size_t>(r)] < n + K) continue;
    for (int64_t j = 0; j < n + K; ++j) {
      if (std::fabs(s.cell(r, j)) > 1e-11) {
        if (bounded.ceiling_reached()) {
          s.status = lp_code::iteration_limit;
          return;
        }
        int64_t eliminated = 0;
        for (int64_t i = 0; i < m; ++i) eliminated += s.cell(i, j) != 0.0;
        guard::charge(pivot_steps(eliminated, s.stride, m));
        if (!pivot(s, r, j, bound, fcol, results)) {
          s.status = lp_code::numerical_breakdown;
          return;
        }
        s.basis[static_cast<std::size_t>(r)] = j;
        ++s.iterations;
        break;
      }
    }
  }

  // Phase 2: artificial columns never re-enter.
  simplex_iterate(s, w, s.phase2_costs, n + K, in.optimality_tol, in.feasibility_tol, in.max_iterations, bound);
}

}  // namespace

TableauState two_phase_simplex(const LPInput& in) {
  LPScratch w;
  two_phase_into(in, w);
  return std::move(w.state);
}

namespace {

void clear_lists(LPSolution& out) {
  out.x.clear();
  out.duals.clear();
  out.reduced_costs.clear();
  out.row_activity.clear();
  out.row_slack.clear();
  out.tight.clear();
  out.basis.clear();
}

// The status and the counts of the solve; the unbounded column when it
// stopped there. True when the solve ended optimal.
bool take_counts(const TableauState& s, LPSolution& out) {
  out.status = s.status;
  out.cols = s.cols;
  out.rows = s.rows;
  out.iterations = s.iterations;
  out.phase1_iterations = s.phase1_iterations;
  out.degenerate_pivots = s.degenerate_pivots;
  out.bland_used = s.bland_used;
  out.phase1_objective = s.phase1_objective;
  out.unbounded_column = -1;
  if (s.status == model_code::ok) return true;
  if (s.status == lp_code::unbounded && s.entering_column >= 0 && s.entering_column < s.cols) out.unbounded_column = s.entering_column;
  return false;
}

}  // namespace

LPSolution lp_solution_from_tableau(const TableauState& s, const LPInput& in) {
  LPSolution out;
  if (!take_counts(s, out)) return out;
  const int64_t n = s.cols;
  const int64_t m = s.rows;
  const int64_t R = s.rhs_column;
  const int64_t art = s.artificial_base;
  out.x.assign(static_cast<std::size_t>(n), 0.0);
  for (int64_t r = 0; r < m; ++r) {
    const int64_t b = s.basis[static_cast<std::size_t>(r)];
    if (b < n) out.x[static_cast<std::size_t>(b)] = s.cell(r, R);
  }
  out.duals.assign(static_cast<std::size_t>(m), 0.0);
  for (int64_t i = 0; i < m; ++i) {
    double acc = 0.0;
    for (int64_t r = 0; r < m; ++r) {
      const double cb = s.phase2_costs[static_cast<std::size_t>(s.basis[static_cast<std::size_t>(r)])];
      if (cb == 0.0) continue;
      acc = rt::fma(cb, s.cell(r, art + i), acc);
    }
    double y = s.row_sign[static_cast<std::size_t>(i)] * acc;
    if (in.maximize) y = -y;
    out.duals[static_cast<std::size_t>(i)] = y;
  }
  out.row_activity.resize(static_cast<std::size_t>(m));
  out.row_slack.resize(static_cast<std::size_t>(m));
  out.tight.resize(static_cast<std::size_t>(m));
  std::vector<double> row;  // the shared vec_dot takes lists, not views
  for (int64_t i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto slice = in.matrix.subspan(static_cast<std::size_t>(i * n), static_cast<std::size_t>(n));
    row.assign(slice.begin(), slice.end());
    const double a = vec_dot(row, out.x);
    const double b = in.rhs[k];
    out.row_activity[k] = a;
    out.row_slack[k] = std::fabs(b - a);
    out.tight[k] = out.row_slack[k] <= rt::fma(std::fabs(b), 0x1p-42, in.feasibility_tol);
  }
  out.reduced_costs.resize(static_cast<std::size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    double acc = 0.0;
    for (int64_t i = 0; i < m; ++i)
      acc = rt::fma(in.matrix[static_cast<std::size_t>(i * n + j)], out.duals[static_cast<std::size_t>(i)], acc);
    out.reduced_costs[static_cast<std::size_t>(j)] = in.costs[static_cast<std::size_t>(j)] - acc;
  }
  out.objective = vec_dot(std::vector<double>(in.costs.begin(), in.costs.end()), out.x) + in.objective_offset;
  out.basis = s.basis;
  out.ok = true;
  if (!finite(out.objective)) {
    out.status = model_code::non_finite_value;
    out.ok = false;
    out.objective = 0.0;
    clear_lists(out);
  }
  return out;
}

void set_lp_parallel_cells_for_testing(int64_t cells) {
  g_parallel_cells.store(cells > 0 ? cells : 0, std::memory_order_relaxed);
}

void set_lp_portable_kernels_for_testing(bool portable) {
  g_portable_kernels.store(portable, std::memory_order_relaxed);
}

void set_lp_always_test_cells_for_testing(bool always) {
  g_always_test_cells.store(always, std::memory_order_relaxed);
}

void set_lp_deferred_columns_for_testing(int mode) {
  g_defer_mode.store(mode == 1 || mode == 2 ? mode : 0, std::memory_order_relaxed);
}

LPSolution lp_solve(const LPInput& in) {
  const int64_t v = lp_validate(in.costs, in.objective_offset, in.matrix, in.rows, in.cols, in.senses, in.rhs,
                                in.max_iterations, in.feasibility_tol, in.optimality_tol);
  if (v != 0) {
    LPSolution out;
    out.status = v;
    return out;
  }
  const TableauState s = two_phase_simplex(in);
  return lp_solution_from_tableau(s, in);
}

void lp_solve_point(const LPInput& in, LPScratch& scratch, LPSolution& out) {
  two_phase_into(in, scratch);
  const TableauState& s = scratch.state;
  out.ok = false;
  out.objective = 0.0;
  clear_lists(out);
  if (!take_counts(s, out)) return;
  const int64_t n = s.cols;
  out.x.assign(static_cast<std::size_t>(n), 0.0);
  for (int64_t r = 0; r < s.rows; ++r) {
    const int64_t b = s.basis[static_cast<std::size_t>(r)];
    if (b < n) out.x[static_cast<std::size_t>(b)] = s.cell(r, s.rhs_column);
  }
  // vec_dot over the costs and x, as lp_solution_from_tableau takes it
  out.objective = numeric::fused_dot(in.costs.data(), out.x.data(), std::min(in.costs.size(), out.x.size())) +
                  in.objective_offset;
  out.ok = true;
  if (!finite(out.objective)) {
    out.status = model_code::non_finite_value;
    out.ok = false;
    out.objective = 0.0;
    out.x.clear();
  }
}

LPSolution lp_solve(const std::vector<double>& costs, double objective_offset, const std::vector<double>& matrix,
                    int64_t rows, int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                    bool maximize, int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  return lp_solve(LPInput{costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                          feasibility_tol, optimality_tol});
}

}  // namespace vorn::lib::lp
