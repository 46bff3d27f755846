// The numeric layer of optimization.quadratic (see qp_core.h).
#include "library/optimization/contract.h"
#include "library/optimization/detail/qp_core.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "core/guard.h"
#include "core/numtext.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization {

namespace {

using std::size_t;

// Numeric building blocks for minimising 1/2 x^T Q x + c.x under linear rows and variable bounds,
// on flat row-major arrays. qp_validate screens a problem and check_convexity its Q, running
// pivoted_ldlt on the symmetrised matrix. build_inequality_system then turns rows and bounds into
// one list g.x <= h, which working_set_basis, its multipliers and solve_split_lp take as input.
// feasibility_report and kkt_certificate judge a point against the original problem instead of
// that list. The problem routines index by n and m without rechecking lengths, so qp_validate has
// to pass first. Nothing is kept between calls; outcomes travel in the returned values.
inline size_t idx(int64_t i) { return static_cast<size_t>(i); }
// Infinity minus infinity and NaN minus NaN are both NaN, which compares unequal to 0, so one test
// rejects both kinds.
inline bool fin(double v) { return v - v == 0; }

std::string fmt(double v) { return num::format_float64(v); }
std::string fmt(int64_t v) { return num::format_int(v); }


}  // namespace

// ---- Dense kernels ------------------------------------------------------------

std::vector<bool> zero_flags(int64_t n) {
  if (n <= 0) return {};
  // The size is checked before the vector is built; the early return above keeps a negative n from
  // becoming a huge unsigned count here.
  guard::check_allocation(static_cast<uint64_t>(n), 1);
  return std::vector<bool>(idx(n), false);
}

// A NaN entry fails the comparison and is skipped, so the result says nothing about finiteness;
// use all_finite for that. An empty vector gives 0.
double max_abs(const std::vector<double>& v) {
  double best = 0.0;
  for (double e : v) {
    const double a = std::fabs(e);
    if (a > best) best = a;
  }
  return best;
}

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!fin(e)) return false;
  return true;
}

// Row r starts at r * n and each component is one fused dot product. m needs n * n entries and x
// needs n; neither length is checked here.
std::vector<double> square_matvec(const std::vector<double>& m, int64_t n, const std::vector<double>& x) {
  if (n <= 0) return {};
  std::vector<double> y(idx(n), 0.0);
  for (int64_t r = 0; r < n; ++r) y[idx(r)] = numeric::fused_dot(m.data() + r * n, x.data(), n);
  return y;
}

// ---- Pivoted LDL^T and the convexity check -----------------------------------------

PivotedLDLT pivoted_ldlt(const std::vector<double>& q, int64_t n) {
  // Factors a symmetric matrix as L D L^T, taking the largest remaining diagonal entry as the next
  // pivot. The matrix counts as semidefinite when, once no pivot exceeds the tolerance, everything
  // left is zero within it. For [[1,2],[2,1]] the first pivot is 1 and leaves 1 - 2 * 2 = -3, so
  // the result is not ok, with rank 1, bad_index 1 and bad_value -3.
  PivotedLDLT out;
  out.n = n;
  if (n <= 0) return out;
  guard::check_allocation(guard::saturating_product(static_cast<uint64_t>(n), static_cast<uint64_t>(n)), sizeof(double));
  const double tol = static_cast<double>(n + 1) * kEps42;
  const size_t N = idx(n);

  // Each index gets a power of two s that brings s * s * |q_ii| into [1, 4), so a single tolerance
  // suits variables of very different size. For q_ii = 100 the value runs 100, 25, 6.25, 1.5625
  // and s ends at 1/8.
  out.scale.assign(N, 1.0);
  for (size_t i = 0; i < N; ++i) {
    double a = std::fabs(q[i * N + i]);
    // A zero or non-finite diagonal keeps scale 1. Without this skip, zero and infinity would keep
    // the loops below running forever.
    if (a == 0 || !fin(a)) continue;
    double s = 1.0;
    while (a >= 4) {
      // a moves by a factor of 4 while s moves by 2, because s is applied twice to a diagonal
      // entry, once for the row and once for the column.
      a *= 0.25;
      s *= 0.5;
    }
    while (a < 1) {
      a *= 4;
      s = s + s;
    }
    out.scale[i] = s;
  }
  const std::vector<double>& s = out.scale;

  out.perm.resize(N);
  for (size_t i = 0; i < N; ++i) out.perm[i] = static_cast<int64_t>(i);
  out.pivots.assign(N, 0.0);
  out.factor.assign(N * N, 0.0);
  std::vector<double>& J = out.factor;
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) {
      const double v = (q[i * N + j] * s[i]) * s[j];
      J[i * N + j] = v;
      // Scaling can itself overflow, so the test is on the scaled entry, while the reported value
      // is the entry as passed in.
      if (!fin(v)) {
        out.ok = false;
        out.bad_index = static_cast<int64_t>(i);
        out.bad_value = q[i * N + j];
        return out;
      }
    }

  // Takes positions in the permuted matrix and undoes the scaling through perm, so reported values
  // are in the units of q.
  auto unscaled = [&](double v, size_t a, size_t b) {
    return v / s[idx(out.perm[a])] / s[idx(out.perm[b])];
  };
  for (size_t k = 0; k < N; ++k) {
    size_t p = k;
    // The strict comparison leaves ties with the lowest position, which keeps the pivot order
    // deterministic.
    for (size_t i = k + 1; i < N; ++i)
      if (J[i * N + i] > J[p * N + p]) p = i;
    if (J[p * N + p] <= tol) {
      // What is left must be zero within tol.
      out.rank = static_cast<int64_t>(k);
      // A semidefinite matrix with a zero diagonal entry must have zeros across that row, so the
      // off-diagonal entries are tested as well as the diagonal. [[0,1],[1,0]] has no negative
      // diagonal entry, yet is refused here because of its entry 1.
      for (size_t i = k; i < N; ++i) {
        if (J[i * N + i] < -tol) {
          out.ok = false;
          out.bad_index = out.perm[i];
          out.bad_value = unscaled(J[i * N + i], i, i);
          return out;
        }
        for (size_t c = k; c < i; ++c)
          if (std::fabs(J[i * N + c]) > tol) {
            out.ok = false;
            out.bad_index = out.perm[i];
            out.bad_value = unscaled(J[i * N + c], i, c);
            return out;
          }
      }
      return out;
    }
    // Whole rows and columns are exchanged, including the columns of L already computed, so the
    // finished part of the factor stays in step with perm.
    if (p != k) {
      std::swap(out.perm[k], out.perm[p]);
      for (size_t c = 0; c < N; ++c) std::swap(J[k * N + c], J[p * N + c]);
      for (size_t r = 0; r < N; ++r) std::swap(J[r * N + k], J[r * N + p]);
    }
    const double d = J[k * N + k];
    const double u = unscaled(d, k, k);
    // The smallest accepted pivot is tracked in the units of q. With no accepted pivot the field
    // keeps its default, so read it together with rank.
    out.min_pivot = k == 0 ? u : std::fmin(out.min_pivot, u);
    out.pivots[k] = d;
    // Column k below the diagonal becomes L. This must precede the update below, which rebuilds
    // the original entry as d times L. Entries above the diagonal keep leftover working values, so
    // only the strict lower triangle is usable as L.
    for (size_t i = k + 1; i < N; ++i) J[i * N + k] = J[i * N + k] / d;
    for (size_t r = k + 1; r < N; ++r) {
      const double t = d * J[r * N + k];
      if (t == 0) continue;
      // Both triangles of the remaining block are updated, which the full row and column exchanges
      // of later steps depend on.
      for (size_t i = k + 1; i < N; ++i) J[i * N + r] = rt::fma(-t, J[i * N + k], J[i * N + r]);
    }
    out.rank = static_cast<int64_t>(k + 1);
  }
  return out;
}

// Decides symmetry first and factors only a matrix that passes. The first sweep gathers the
// figures for the report and the second gives the verdict; max_asymmetry is filled in even when
// the matrix passes.
ConvexityReport check_convexity(const std::vector<double>& q, int64_t n) {
  ConvexityReport out;
  if (n <= 0) return out;
  const size_t N = idx(n);
  int64_t wi = -1, wj = -1;
  double worst_rel = 0.0;
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j) {
      const double a = q[i * N + j], b = q[j * N + i];
      const double diff = std::fabs(a - b), sum = std::fabs(a) + std::fabs(b);
      // Asymmetry is measured relative to the pair's own size: entries 1 and 3 differ by 2 out of
      // 4, giving 0.5. A pair of zeros counts as equal.
      const double rel = sum > 0 ? diff / sum : 0.0;
      if (diff > out.max_asymmetry) out.max_asymmetry = diff;
      if (rel > worst_rel) {
        worst_rel = rel;
        wi = static_cast<int64_t>(i);
        wj = static_cast<int64_t>(j);
      }
    }
  const double tol = static_cast<double>(n + 1) * kEps42;
  bool symmetric = true;
  for (size_t i = 0; i < N && symmetric; ++i)
    for (size_t j = i + 1; j < N; ++j) {
      const double a = q[i * N + j], b = q[j * N + i];
      const double sum = std::fabs(a) + std::fabs(b);
      // Each entry is divided by the sum before subtracting, so the difference lies on the same
      // relative scale as the tolerance.
      const double rij = sum > 0 ? a / sum : 0.0, rji = sum > 0 ? b / sum : 0.0;
      if (std::fabs(rij - rji) > tol) {
        symmetric = false;
        break;
      }
    }
  if (!symmetric) {
    out.status = qp_code::objective_matrix_not_symmetric;
    out.symmetric = false;
    out.semidefinite = false;
    // Rank -1 marks that no factorisation was run; symmetrised also stays empty on this path.
    out.rank = -1;
    out.message = "Q is not symmetric: max |Q_ij - Q_ji| = " + fmt(out.max_asymmetry) + ", worst pair (" + fmt(wi) +
                  ", " + fmt(wj) + ") differs by " + fmt(worst_rel) + " of its own magnitude, past " + fmt(tol) +
                  "; the quadratic form only sees (Q + Qt)/2, so symmetrise explicitly";
    return out;
  }
  out.symmetrised.resize(N * N);
  // Averaging leaves the quadratic form unchanged and removes the small asymmetry the tolerance
  // let through, so the factorisation sees an exactly symmetric matrix.
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) out.symmetrised[i * N + j] = (q[i * N + j] + q[j * N + i]) * 0.5;
  const PivotedLDLT f = pivoted_ldlt(out.symmetrised, n);
  out.rank = f.rank;
  out.min_pivot = f.min_pivot;
  if (!f.ok) {
    out.status = qp_code::objective_matrix_not_positive_semidefinite;
    out.semidefinite = false;
    // bad_index is an index of the original Q. The value beside it may be an off-diagonal
    // remainder or a non-finite entry, not only a negative pivot.
    out.bad_index = f.bad_index;
    out.bad_value = f.bad_value;
    out.message = "Q is not positive semidefinite: pivot " + fmt(f.bad_index) + " is " + fmt(f.bad_value) +
                  "; minimising a non-convex quadratic has no global answer to report";
  }
  return out;
}

// ---- Input check, row system, feasibility ---------------------------------------

int64_t qp_validate(const QPProblem& p) {
  // Returns 0 or the code of the first failed check. Shapes and sizes come before contents, so the
  // loops further down can index every array without bounds tests.
  const int64_t n = p.n, m = p.m;
  if (m < 0 || n < 0) return 28;
  // The cap is applied before n is squared on the next lines, and likewise to m before m * n is
  // formed.
  if (n > lp::kDimensionCap) return 28;
  const auto un = static_cast<uint64_t>(n), um = static_cast<uint64_t>(m);
  if (p.q.size() != un * un) return 28;
  if (m > lp::kDimensionCap) return 28;
  // The row matrix must be empty when there are no rows or no variables.
  if (p.a.size() != ((m > 0 && n > 0) ? um * un : 0)) return 28;
  if (p.c.size() != un || p.senses.size() != um || p.rhs.size() != um || p.lower.size() != un ||
      p.upper.size() != un || p.kinds.size() != un)
    return 1;
  if (n > 0) {
    constexpr int64_t kArea = int64_t{1} << 21, kCells = int64_t{1} << 25;
    // Limits are tested by division so the products cannot overflow. m + 2n is the most rows
    // build_inequality_system can produce and 2n is the column count of the split LP. Without
    // rows, n = 724 passes the second test (1448 against 2^21 / 1448 = 1448) and n = 725 fails it
    // (1450 against 1446).
    if (n > kArea / n) return 2;
    if (m + 2 * n > kArea / (2 * n)) return 2;
    if (m + 2 * n > kCells / (6 * n + 2 * m + 1)) return 2;
  }
  if (!all_finite(p.q) || !all_finite(p.c) || !all_finite(p.a)) return 29;
  for (size_t i = 0; i < um; ++i) {
    // The unsigned cast turns a negative code into a huge number, so one comparison covers both
    // ends of the range.
    if (static_cast<uint64_t>(p.senses[i]) > 2) return 18;
    if (!fin(p.rhs[i])) return 11;
  }
  for (size_t j = 0; j < un; ++j) {
    const int64_t k = p.kinds[j];
    if (static_cast<uint64_t>(k) > 3) return 14;
    // Bit 0 of a kind means a lower bound and bit 1 an upper one. A bound whose bit is clear is
    // not looked at, so it may hold infinity or NaN.
    if ((k & 1) && !fin(p.lower[j])) return 10;
    if (k >= 2 && !fin(p.upper[j])) return 10;
    // Equal bounds are accepted and fix the variable.
    if (k == 3 && p.lower[j] > p.upper[j]) return 12;
  }
  return 0;
}

// Produces rows g.x <= h, or g.x = h where is_equality is set, in a fixed order: problem rows,
// lower bounds, upper bounds. origin numbers them as if every bound existed: with m = 2 and n = 3,
// variable 1 has origin 3 for its lower bound and 6 for its upper. Absent bounds get no row, so a
// row's position and its origin can differ.
InequalitySystem build_inequality_system(const QPProblem& p) {
  InequalitySystem s;
  const int64_t n = p.n, m = p.m;
  s.n = n;
  const size_t N = idx(n < 0 ? 0 : n);
  // Appends everything except the coefficients. The caller pushes exactly n coefficients for each
  // call; otherwise the row offsets r * n drift.
  auto add_row = [&](double h, bool eq, int64_t origin, double sign) {
    s.rhs.push_back(h);
    s.is_equality.push_back(eq);
    s.origin.push_back(origin);
    s.sign.push_back(sign);
    ++s.row_count;
  };
  for (int64_t i = 0; i < m; ++i) {
    // A >= row is negated to become <=. The factor is kept in sign so that results for this row
    // can be turned back to the problem's own direction.
    const double sg = p.senses[idx(i)] == 2 ? -1.0 : 1.0;
    for (size_t j = 0; j < N; ++j) s.rows.push_back(sg * p.a[idx(i) * N + j]);
    add_row(sg * p.rhs[idx(i)], p.senses[idx(i)] == 1, i, sg);
  }
  if (n > 0) {
    for (size_t j = 0; j < N; ++j)
      if (p.kinds[j] & 1) {
        // x_j >= l is stored as -x_j <= -l, so a lower bound of 3 gives coefficient -1 and
        // right-hand side -3.
        for (size_t t = 0; t < N; ++t) s.rows.push_back(t == j ? -1.0 : 0.0);
        add_row(-p.lower[j], false, m + static_cast<int64_t>(j), -1.0);
      }
    for (size_t j = 0; j < N; ++j)
      if (p.kinds[j] & 2) {
        for (size_t t = 0; t < N; ++t) s.rows.push_back(t == j ? 1.0 : 0.0);
        add_row(p.upper[j], false, m + n + static_cast<int64_t>(j), 1.0);
      }
  }
  s.row_norm.assign(idx(s.row_count), 0.0);
  if (n >= 1)
    for (int64_t r = 0; r < s.row_count; ++r) {
      const double* g = s.rows.data() + r * n;
      s.row_norm[idx(r)] = std::sqrt(numeric::fused_dot(g, g, n));
    }
  return s;
}

double system_row_dot(const InequalitySystem& s, int64_t r, const std::vector<double>& x) {
  if (s.n <= 0) return 0.0;
  return numeric::fused_dot(s.rows.data() + r * s.n, x.data(), s.n);
}

// Measures a point against the rows and bounds as given. Rows and bounds compete for a single
// worst entry, so at most one of worst_row and worst_variable is set by a violation, the other
// being -1. x must hold n entries.
FeasibilityReport feasibility_report(const QPProblem& p, double feasibility_tol, const std::vector<double>& x) {
  FeasibilityReport r;
  const int64_t n = p.n, m = p.m;
  const size_t N = idx(n < 0 ? 0 : n), M = idx(m < 0 ? 0 : m);
  r.lower_tolerance.assign(N, 0.0);
  r.upper_tolerance.assign(N, 0.0);
  r.activity.resize(M);
  r.slack.resize(M);
  r.tight.resize(M);
  r.row_tolerance.resize(M);
  auto violate = [&](double excess, int64_t row, int64_t variable) {
    ++r.violation_count;
    // A strict comparison keeps the first of equal violations, and rows are visited before bounds.
    if (excess > r.max_violation) {
      r.max_violation = excess;
      r.worst_row = row;
      r.worst_variable = variable;
    }
  };
  for (size_t i = 0; i < M; ++i) {
    // The scale adds up the sizes of the terms, not the size of their sum, so a row whose large
    // terms cancel still gets a tolerance that matches its rounding error.
    double t = 0.0, scale = std::fabs(p.rhs[i]);
    for (size_t j = 0; j < N; ++j) {
      const double prod = p.a[i * N + j] * x[j];
      t = t + prod;
      scale = scale + std::fabs(prod);
    }
    r.activity[i] = t;
    const double tol = rt::fma(kEps42, scale, feasibility_tol);
    r.row_tolerance[i] = tol;
    const double b = p.rhs[i];
    const int64_t sense = p.senses[i];
    // Slack is non-negative when the row holds and negative by the amount it is broken: 12 against
    // <= 10 gives -2. An equality can reach at most 0, so any deviation shows as negative.
    const double slack = sense == 0 ? b - t : sense == 2 ? t - b : -std::fabs(t - b);
    r.slack[i] = slack;
    if (!fin(t) || !fin(slack) || !fin(tol)) {
      // A NaN would pass the comparisons below unnoticed, so a row that cannot be measured is
      // recorded as the largest possible violation.
      violate(DBL_MAX, static_cast<int64_t>(i), -1);
      r.tight[i] = false;
      continue;
    }
    // The tolerance decides whether a row is violated, but the full excess is recorded, without
    // subtracting the tolerance.
    if (slack < -tol) violate(-slack, static_cast<int64_t>(i), -1);
    r.tight[i] = std::fabs(slack) <= tol;
  }
  auto bound = [&](double d, double tol, size_t j) {
    if (!fin(d) || !fin(tol))
      violate(DBL_MAX, -1, static_cast<int64_t>(j));
    else if (d > tol)
      violate(d, -1, static_cast<int64_t>(j));
  };
  for (size_t j = 0; j < N; ++j) {
    const int64_t k = p.kinds[j];
    if (k & 1) {
      const double tol = rt::fma(kEps42, std::fabs(p.lower[j]) + std::fabs(x[j]), feasibility_tol);
      r.lower_tolerance[j] = tol;
      bound(p.lower[j] - x[j], tol, j);
    }
    if (k & 2) {
      const double tol = rt::fma(kEps42, std::fabs(p.upper[j]) + std::fabs(x[j]), feasibility_tol);
      r.upper_tolerance[j] = tol;
      bound(x[j] - p.upper[j], tol, j);
    }
  }
  r.feasible = r.violation_count == 0;
  return r;
}

// ---- Working set and split LP ---------------------------------------------------

WorkingSetBasis working_set_basis(const InequalitySystem& s, const std::vector<int64_t>& active, int64_t n) {
  // Splits n-space into the span of the active rows and its orthogonal complement by Gram-Schmidt.
  // Vectors are kept unnormalised with their squared lengths alongside. coefficients is indexed g
  // * b + i and expresses active row i in range vector g. Rows (1,0) and (1,1) give range vectors
  // (1,0) and (0,1), with coefficients 1, 1 in the first line and 0, 1 in the second.
  WorkingSetBasis out;
  const int64_t b = static_cast<int64_t>(active.size());
  out.active_count = b;
  out.n = n;
  const double tol = static_cast<double>(n + 1) * kEps42;
  const size_t N = idx(n < 0 ? 0 : n);
  out.coefficients.assign(idx(b) * N, 0.0);
  std::vector<double> r(N);
  // Returns a fresh record carrying only the two counts, so no half-built basis reaches the
  // caller.
  auto fail_basis = [&]() {
    WorkingSetBasis bad;
    bad.active_count = b;
    bad.n = n;
    return bad;
  };
  for (int64_t i = 0; i < b; ++i) {
    const double* row = s.rows.data() + active[idx(i)] * n;
    r.assign(row, row + N);
    const double norm = numeric::vec_dot(r, r);
    // The second pass removes what rounding left of the earlier directions; its corrections are
    // added to the same coefficients, so these still describe the original row.
    for (int pass = 0; pass < 2; ++pass)
      for (int64_t g = 0; g < out.rank; ++g) {
        const double* v = out.range_basis.data() + g * n;
        const double h = numeric::fused_dot(r.data(), v, n) / out.range_norm2[idx(g)];
        for (size_t j = 0; j < N; ++j) r[j] = rt::fma(-h, v[j], r[j]);
        out.coefficients[idx(g * b + i)] += h;
      }
    const double P = numeric::vec_dot(r, r);
    if (std::isnan(P) || std::sqrt(P) == HUGE_VAL) return fail_basis();
    // Independence is relative to the row's own length, so scaling a row does not change the
    // verdict. A zero row fails the strict test and counts as dependent, as does every row once
    // the rank reaches n.
    if (std::sqrt(P) > std::sqrt(norm) * tol && out.rank < n) {
      out.range_basis.insert(out.range_basis.end(), r.begin(), r.end());
      out.range_norm2.push_back(numeric::vec_dot(r, r));
      out.coefficients[idx(out.rank * b + i)] = 1.0;
      out.independent.push_back(i);
      ++out.rank;
    }
  }
  if (n > 0 && out.rank < n) {
    std::vector<double> L(N);
    // The null basis comes from projecting unit vectors in turn, stopping once both parts together
    // fill n dimensions. For the single row (1,1), the first unit vector becomes (0.5,-0.5) and
    // completes the basis.
    for (size_t e = 0; e < N && out.rank + out.nullity < n; ++e) {
      L.assign(N, 0.0);
      L[e] = 1.0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int64_t g = 0; g < out.rank; ++g) {
          const double* v = out.range_basis.data() + g * n;
          const double o = numeric::fused_dot(L.data(), v, n) / out.range_norm2[idx(g)];
          for (size_t j = 0; j < N; ++j) L[j] = rt::fma(-o, v[j], L[j]);
        }
        for (int64_t c = 0; c < out.nullity; ++c) {
          const double* z = out.null_basis.data() + c * n;
          const double t = numeric::fused_dot(L.data(), z, n) / out.null_norm2[idx(c)];
          for (size_t j = 0; j < N; ++j) L[j] = rt::fma(-t, z[j], L[j]);
        }
      }
      const double zeta = std::sqrt(numeric::vec_dot(L, L));
      // The starting vector has length 1, so the tolerance needs no further scaling here.
      if (zeta > tol) {
        out.null_basis.insert(out.null_basis.end(), L.begin(), L.end());
        out.null_norm2.push_back(numeric::vec_dot(L, L));
        ++out.nullity;
      }
    }
  }
  out.ok = true;
  return out;
}

// Finds lambda with g + sum of lambda_i * row_i = 0, as nearly as the active rows allow: g is
// projected onto the range vectors, then the triangular coefficients are solved backwards. With
// rows (1,0) and (1,1) and g = (-3,-2), y is (3,2), so lambda_1 = 2 and lambda_0 = 3 - 2 = 1.
// Dependent rows keep multiplier 0.
std::vector<double> working_set_multipliers(const WorkingSetBasis& basis, const std::vector<double>& g) {
  const int64_t b = basis.active_count, n = basis.n;
  std::vector<double> lambda(idx(b), 0.0);
  if (basis.rank == 0) return lambda;
  std::vector<double> y(idx(basis.rank));
  for (int64_t e = 0; e < basis.rank; ++e)
    y[idx(e)] = -(numeric::fused_dot(basis.range_basis.data() + e * n, g.data(), n)) / basis.range_norm2[idx(e)];
  // The order must run from last to first, since each multiplier needs those of later rows already
  // in place.
  for (int64_t d = basis.rank - 1; d >= 0; --d) {
    const int64_t i = basis.independent[idx(d)];
    double l = y[idx(d)];
    for (int64_t k = i + 1; k < b; ++k) l = rt::fma(-basis.coefficients[idx(d * b + k)], lambda[idx(k)], l);
    lambda[idx(i)] = l / basis.coefficients[idx(d * b + i)];
  }
  return lambda;
}

lp::LPSolution solve_split_lp(const InequalitySystem& s, double feasibility_tol, double optimality_tol,
                              const std::vector<double>& cost, int64_t n, int64_t max_iter) {
  // Free variables are written as x = u - v, so the LP has 2n columns: the matrix is [G, -G] and
  // the cost [c, -c]. n must equal the system's own n, because it serves as the row stride.
  const size_t N = idx(n < 0 ? 0 : n), R = idx(s.row_count);
  guard::check_allocation(guard::saturating_product(R, 2 * N), sizeof(double));
  std::vector<double> matrix;
  matrix.reserve(R * 2 * N);
  for (size_t r = 0; r < R; ++r) {
    const double* g = s.rows.data() + r * N;
    matrix.insert(matrix.end(), g, g + N);
    for (size_t j = 0; j < N; ++j) matrix.push_back(-g[j]);
  }
  std::vector<int64_t> senses(R);
  // Two senses are enough, because >= rows were already negated when the system was built.
  for (size_t r = 0; r < R; ++r) senses[r] = s.is_equality[r] ? 1 : 0;
  std::vector<double> costs(2 * N);
  for (size_t j = 0; j < N; ++j) {
    costs[j] = cost[j];
    costs[N + j] = -cost[j];
  }
  lp::LPInput in;
  in.costs = costs;
  in.objective_offset = 0.0;
  in.matrix = matrix;
  in.rows = s.row_count;
  in.cols = static_cast<int64_t>(2 * N);
  in.senses = senses;
  in.rhs = s.rhs;
  in.maximize = false;
  in.max_iterations = max_iter;
  in.feasibility_tol = feasibility_tol;
  in.optimality_tol = optimality_tol;
  return lp::lp_solve(in);
}

// Reverses the split made by solve_split_lp: parts 3 and 5 give x = -2. The solution must hold at
// least 2n values, so check that the LP returned a point first.
std::vector<double> unsplit_solution(const lp::LPSolution& solution, int64_t n) {
  if (n <= 0) return {};
  std::vector<double> x(idx(n));
  for (size_t j = 0; j < idx(n); ++j) x[j] = solution.x[j] - solution.x[j + idx(n)];
  return x;
}

// ---- Certificate, objective, gradient ---------------------------------------------

QPCertificate kkt_certificate(const QPProblem& p, double feasibility_tol, double optimality_tol,
                              const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& z_lower, const std::vector<double>& z_upper, bool convex,
                              bool symmetric) {
  // Tests the optimality conditions with Qx + c - z_lower - z_upper - A^T y = 0. In this
  // convention z_lower >= 0, z_upper <= 0, y >= 0 on >= rows and y <= 0 on <= rows. For x^2 - 6x
  // with x <= 1, the point 1 has gradient -4 and z_upper = -4, leaving a residual of 0. Convexity
  // and symmetry are taken from the caller, not tested again.
  QPCertificate c;
  c.q_convex = convex;
  c.q_symmetric = symmetric;
  const bool point_ok = all_finite(x) && all_finite(y);
  if (!point_ok || !all_finite(z_lower) || !all_finite(z_upper)) {
    c.status = model_code::non_finite_point;
    c.message = !point_ok ? "point or duals not finite; no tolerance can be computed from them"
                          : "bound multipliers not finite";
    return c;
  }
  const int64_t n = p.n, m = p.m;
  const size_t N = idx(n), M = idx(m);
  const FeasibilityReport report = feasibility_report(p, feasibility_tol, x);

  // Stationarity, per component with its own scale.
  const std::vector<double> qx = square_matvec(p.q, n, x);
  std::vector<double> tol(N);
  c.stationarity_ok = true;
  c.stationarity_residual = 0.0;
  double worst_excess = 0.0;
  for (size_t j = 0; j < N; ++j) {
    double r = ((qx[j] + p.c[j]) - z_lower[j]) - z_upper[j];
    for (size_t i = 0; i < M; ++i) r = r - p.a[i * N + j] * y[i];
    // The scale collects every term that enters the residual, so cancellation between large terms
    // is not mistaken for a failure. The resulting tol[j] is reused below as the threshold for
    // multipliers.
    double scale = (std::fabs(p.c[j]) + std::fabs(z_lower[j])) + std::fabs(z_upper[j]);
    for (size_t k = 0; k < N; ++k) scale = scale + std::fabs(p.q[j * N + k] * x[k]);
    for (size_t i = 0; i < M; ++i) scale = scale + std::fabs(p.a[i * N + j] * y[i]);
    tol[j] = rt::fma(kEps42, scale, optimality_tol);
    const bool measurable = fin(r) && fin(tol[j]);
    const double mag = measurable ? std::fabs(r) : DBL_MAX;
    if (mag > c.stationarity_residual) c.stationarity_residual = mag;
    if (!measurable || mag > tol[j]) {
      const double excess = measurable ? mag - tol[j] : DBL_MAX;
      // The worst component is the one furthest past its own tolerance, while
      // stationarity_residual is the largest raw residual; the two can belong to different
      // components. The first failure is recorded whatever its excess.
      if (c.stationarity_ok || excess > worst_excess) {
        worst_excess = excess;
        c.stationarity_worst = static_cast<int64_t>(j);
      }
      c.stationarity_ok = false;
    }
  }

  // Row multiplier sizes and significance.
  std::vector<double> magnitude(M, 0.0);
  std::vector<char> significant(M, 0);
  for (size_t i = 0; i < M; ++i) {
    bool any = false;
    for (size_t j = 0; j < N; ++j) {
      const double aij = p.a[i * N + j];
      if (aij == 0) continue;
      any = true;
      const double pj = std::fabs(aij * y[i]);
      if (pj > magnitude[i]) magnitude[i] = pj;
      if (pj > tol[j]) significant[i] = 1;
    }
    // A row without coefficients has no effect on stationarity, so its multiplier is compared
    // directly with optimality_tol.
    if (!any) {
      magnitude[i] = std::fabs(y[i]);
      significant[i] = magnitude[i] > optimality_tol;
    }
  }

  // Dual signs: rows first, then variables.
  c.dual_sign_ok = true;
  c.dual_sign_violation = 0.0;
  int64_t ds_row = -1, ds_var = -1;
  auto sign_violation = [&](double v, int64_t row, int64_t var) {
    // Written as a negation so that a NaN fails the check.
    if (!(v <= 0)) c.dual_sign_ok = false;
    if (v > c.dual_sign_violation) {
      c.dual_sign_violation = v;
      ds_row = row;
      ds_var = var;
    }
  };
  for (size_t i = 0; i < M; ++i) {
    const int64_t sense = p.senses[i];
    const bool wrong = significant[i] && ((sense == 2 && y[i] < 0) || (sense == 0 && y[i] > 0));
    sign_violation(wrong ? magnitude[i] : 0.0, static_cast<int64_t>(i), -1);
  }
  for (size_t j = 0; j < N; ++j) {
    const int64_t k = p.kinds[j];
    const double zl = z_lower[j], zu = z_upper[j], t = tol[j];
    double a = 0.0;
    // With a lower bound only a negative multiplier is wrong; without one, any multiplier beyond
    // the tolerance is, since there is no bound for it to act on. The upper side mirrors this, and
    // the larger of the two violations is kept.
    if (k & 1)
      a = zl < -t ? -zl : 0.0;
    else
      a = std::fabs(zl) > t ? std::fabs(zl) : 0.0;
    double v = a;
    if (k & 2) {
      if (zu > a && zu > t) v = zu;
    } else if (std::fabs(zu) > a && std::fabs(zu) > t) {
      v = std::fabs(zu);
    }
    sign_violation(v, -1, static_cast<int64_t>(j));
  }

  // Complementary slackness.
  c.complementarity_ok = true;
  c.complementarity_violation = 0.0;
  c.complementarity_slack = 0.0;
  // The largest multiplier and the largest gap are kept separately, so they may come from
  // different constraints.
  auto comp_fail = [&](double mult, double gap) {
    c.complementarity_ok = false;
    if (mult > c.complementarity_violation) c.complementarity_violation = mult;
    if (gap > c.complementarity_slack) c.complementarity_slack = gap;
  };
  for (size_t i = 0; i < M; ++i)
    if (p.senses[i] != 1 && report.slack[i] > report.row_tolerance[i] && significant[i])
      comp_fail(magnitude[i], report.slack[i]);
  for (size_t j = 0; j < N; ++j) {
    const int64_t k = p.kinds[j];
    if (k & 1) {
      const double gap = x[j] - p.lower[j];
      if (gap > report.lower_tolerance[j] && std::fabs(z_lower[j]) > tol[j]) comp_fail(std::fabs(z_lower[j]), gap);
    }
    if (k & 2) {
      const double gap = p.upper[j] - x[j];
      if (gap > report.upper_tolerance[j] && std::fabs(z_upper[j]) > tol[j]) comp_fail(std::fabs(z_upper[j]), gap);
    }
  }

  // Objective.
  const std::vector<double> qx2 = square_matvec(p.q, n, x);
  const double f = rt::fma(numeric::vec_dot(x, qx2), 0.5, numeric::vec_dot(p.c, x));
  c.objective_finite = fin(f);
  // A non-finite objective is stored as 0.0, so objective_finite must be read before the value is
  // used.
  c.objective = c.objective_finite ? f : 0.0;

  c.primal_feasible = report.feasible;
  c.primal_violation = report.max_violation;
  c.certified = c.dual_sign_ok && c.complementarity_ok && c.stationarity_ok && c.primal_feasible && convex &&
                symmetric && c.objective_finite;
  c.status = c.certified ? 0 : 116;
  if (!c.certified) {
    std::string msg = "not certified:";
    if (!convex) msg += " Q not convex;";
    if (!symmetric) msg += " Q not symmetric;";
    if (!c.stationarity_ok) msg += " stationarity at component " + fmt(c.stationarity_worst) + ";";
    if (!c.primal_feasible) msg += " primal row " + fmt(report.worst_row) + " bound " + fmt(report.worst_variable) + ";";
    if (!c.dual_sign_ok) msg += " dual sign;";
    if (!c.complementarity_ok) msg += " complementary slackness;";
    if (!c.objective_finite) msg += " objective not finite;";
    c.message = std::move(msg);
  }
  // Primal violations take precedence and dual sign violations fill the gaps. Row and bound are
  // filled independently, so one may describe a primal failure and the other a dual one.
  c.worst_row = report.worst_row >= 0 ? report.worst_row : ds_row;
  c.worst_bound = report.worst_variable >= 0 ? report.worst_variable : ds_var;
  // Primal violations are counted one by one, the other conditions once each: two broken rows plus
  // failed stationarity give 3.
  c.violation_count = report.violation_count + (c.stationarity_ok ? 0 : 1) + (c.dual_sign_ok ? 0 : 1) +
                      (c.complementarity_ok ? 0 : 1);
  return c;
}

namespace {

// The shared checks of qp_objective and qp_gradient; x_code is the status of
// a non-finite point.
int64_t value_checks(const std::vector<double>& q, int64_t n, const std::vector<double>& c,
                     const std::vector<double>& x, int64_t x_code) {
  // The range test precedes squaring n, and lengths precede contents, so wrongly sized input is
  // reported by its shape even if it also holds a NaN.
  if (n < 0 || n > lp::kDimensionCap) return 28;
  const auto un = static_cast<uint64_t>(n);
  if (q.size() != un * un) return 28;
  if (c.size() != un) return 1;
  if (x.size() != un) return 21;
  if (!all_finite(q) || !all_finite(c)) return 29;
  if (!all_finite(x)) return x_code;
  return 0;
}

}  // namespace

// The quadratic objective f(x) = 1/2 x^T Q x + c.x at a point, Q n x n flat row-major. Wrong lengths give status 28
// (Q), 1 (c) or 21 (x); non-finite entries 29 (Q, c) or 22 (x); a non-finite value 26.
// Returns: a QPValue record: status (0 or the code above), ok and value (0.0 on failure).
QPValue qp_objective(const std::vector<double>& q, int64_t n, const std::vector<double>& c,
                     const std::vector<double>& x) {
  QPValue v;
  v.status = value_checks(q, n, c, x, 22);
  if (v.status != model_code::ok) return v;
  const double f = rt::fma(numeric::vec_dot(x, square_matvec(q, n, x)), 0.5, numeric::vec_dot(c, x));
  if (!fin(f)) {
    v.status = model_code::non_finite_value;
    return v;
  }
  v.ok = true;
  v.value = f;
  return v;
}

// The gradient Q x + c of the quadratic objective 1/2 x^T Q x + c.x at a point, Q n x n flat row-major (Q is used as
// given, not symmetrised). Wrong lengths give status 28 (Q), 1 (c) or 21 (x); non-finite entries 29; a non-finite
// component 26.
// Returns: a QPVector record: status (0 or the code above), ok, n and values (one component per variable, empty on
// failure).
QPVector qp_gradient(const std::vector<double>& q, int64_t n, const std::vector<double>& c,
                     const std::vector<double>& x) {
  QPVector v;
  v.status = value_checks(q, n, c, x, 29);
  if (v.status != model_code::ok) return v;
  std::vector<double> g = square_matvec(q, n, x);
  for (size_t i = 0; i < g.size(); ++i) {
    g[i] = c[i] + g[i];
    if (!fin(g[i])) {
      v.status = model_code::non_finite_value;
      // The components are still in the local vector here, so the returned record holds no partial
      // gradient.
      return v;
    }
  }
  v.ok = true;
  v.n = n;
  v.values = std::move(g);
  return v;
}

// Only status and message are set; the remaining fields keep their defaults.
QPSolution qp_failure_solution(int64_t status, std::string message) {
  QPSolution s;
  s.status = status;
  s.message = std::move(message);
  return s;
}

}  // namespace vorn::lib::optimization
