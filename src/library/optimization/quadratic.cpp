// Module optimization.quadratic: convex quadratic programmes solved by a
// primal active-set method started from an LP feasibility phase, and
// declared optimal only when the KKT certificate and the linearisation lower
// bound agree; plus the convexity report, objective, gradient, KKT check and
// gap bound of a caller's point.
#include <cmath>
#include <utility>

#include "core/fnv.h"
#include "core/numtext.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/optimization/contract.h"
#include "numeric/matrix.h"
#include "library/optimization/detail/qp_core.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization::quadratic {

namespace {

using std::size_t;
using FL = std::vector<double>;
using IL = std::vector<int64_t>;

inline size_t idx(int64_t i) { return static_cast<size_t>(i); }
inline bool fin(double v) { return v - v == 0; }
std::string fmt(double v) { return num::format_float64(v); }
std::string fmt(int64_t v) { return num::format_int(v); }

constexpr double kEps = kEps42;
constexpr uint64_t kStream = fnv::seeded_fnv1a64("optimization.quadratic", 0) % 65527u + 8u;
static_assert(kStream == 28379);
constexpr uint64_t kNoRowAdded = (uint64_t{1} << 63) + 1;

// One word of the digest stream under key (k0, k1).
uint64_t digest_word(uint64_t k0, uint64_t k1) { return philox::philox4x64_10_word(k0, k1, 0, 0, 0, kStream, 0); }

void digest_event(uint64_t& d, uint64_t kind, uint64_t value) {
  const uint64_t t = d ^ digest_word(d, kind);
  d = t ^ digest_word(t, value);
}

// The Q check's values copied into a solution record.
void fill_q_fields(QPSolution& s, const ConvexityReport& q) {
  s.q_convex = q.semidefinite;
  s.q_symmetric = q.symmetric;
  s.q_asymmetry = q.max_asymmetry;
  s.q_min_pivot = q.min_pivot;
  s.q_rank = q.rank;
  s.q_failed_pivot = q.bad_index;
}

QPSolution outcome(int64_t status, std::string message, int64_t n, int64_t m, const ConvexityReport& q) {
  QPSolution s = qp_failure_solution(status, std::move(message));
  s.n = n;
  s.m = m;
  fill_q_fields(s, q);
  return s;
}

}  // namespace

// ---- Linearisation lower bound ------------------------------------------------------

QPBound qp_linearisation_bound(const FL& q, int64_t n, const FL& c, double feasibility_tol, double optimality_tol,
                               const InequalitySystem& rows, const FL& x, int64_t max_iter) {
  QPBound b;
  std::vector<double> g = square_matvec(q, n, x);
  for (size_t i = 0; i < g.size(); ++i) g[i] = g[i] + c[i];
  const double f = rt::fma(numeric::vec_dot(x, square_matvec(q, n, x)), 0.5, numeric::vec_dot(c, x));
  if (!fin(f)) {
    b.status = model_code::non_finite_point;
    b.bound_status = model_code::non_finite_point;
    b.message = "objective is not finite at this point";
    return b;
  }
  b.evaluated = true;
  b.objective_finite = true;
  b.objective = f;
  auto produce = [&](double lower, double gap, bool closed, std::string message) {
    b.bound_status = model_code::ok;
    b.has_lower_bound = true;
    b.has_gap = true;
    b.lower_bound = lower;
    b.gap = gap;
    b.gap_closed = closed;
    b.message = std::move(message);
    return b;
  };
  auto none = [&](int64_t status, std::string message) {
    b.bound_status = status;
    b.message = std::move(message);
    return b;
  };
  const double gx = numeric::vec_dot(g, x);
  if (n == 0) return produce(f, 0.0, true, "no variables: the objective is constant on the feasible set");
  const size_t N = idx(n);
  if (rows.row_count == 0) {
    bool stationary = true;
    for (size_t i = 0; i < N; ++i) {
      double s = std::fabs(c[i]);
      for (size_t j = 0; j < N; ++j) s = s + std::fabs(q[i * N + j] * x[j]);
      if (!(std::fabs(g[i]) <= rt::fma(s, kEps, optimality_tol))) stationary = false;
    }
    if (stationary) return produce(f, 0.0, true, "unconstrained and stationary: the point is the minimum");
    return none(61, "unconstrained and not stationary: the linearisation has no minimum");
  }
  const lp::LPSolution lp = solve_split_lp(rows, feasibility_tol, optimality_tol, g, n, max_iter);
  if (lp.status != model_code::ok)
    return none(lp.status, "no linearisation bound: the bounding LP returned " + lp::lp_status_name(lp.status));
  if (!lp.ok) return none(115, "no linearisation bound: the bounding LP reported no point");
  const double v = lp.objective;
  const double lower = (f + v) - gx, gap = gx - v;
  if (!fin(gap) || !fin(lower)) return none(115, "linearisation bound overflowed");
  const double tau = rt::fma((std::fabs(f) + std::fabs(gx)) + std::fabs(v), kEps, optimality_tol);
  if (gap < -tau) return none(115, "linearisation bound exceeds the objective by " + fmt(-gap));
  const double clamped = std::fmax(gap, 0.0);
  return produce(lower, clamped, clamped <= tau, "");
}

// ---- Active-set search ----------------------------------------------------------------

namespace {

struct Search {
  // Inputs.
  const FL& qs;
  const FL& c;
  int64_t n;
  const InequalitySystem& sys;
  const IL& rank_of;  // position of each row in the seeded order
  double feasibility_tol;
  double optimality_tol;
  int64_t max_iter;
  int64_t q_rank;
  Search(const FL& qs_, const FL& c_, int64_t n_, const InequalitySystem& sys_, const IL& rank_of_, double feas,
         double opt, int64_t max_iter_, int64_t q_rank_, FL x_)
      : qs(qs_), c(c_), n(n_), sys(sys_), rank_of(rank_of_), feasibility_tol(feas), optimality_tol(opt),
        max_iter(max_iter_), q_rank(q_rank_), x(std::move(x_)) {}
  // State.
  FL x;
  IL working;
  std::vector<char> in_working;
  int64_t iterations = 0, rows_added = 0, rows_dropped = 0, ray_steps = 0, drops = 0;
  uint64_t digest = 0;
  bool cap = false;
  // Outcome: 0 stopped, 113 unbounded, 115 failed.
  int64_t status = 0;
  std::string message;
  FL ray;
};

// d = sum_e u_e z_e (fused, e in order) with the null basis held column-wise.
FL combine(const FL& z, int64_t n, int64_t dim, const FL& u) {
  FL d(idx(n), 0.0);
  for (int64_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int64_t e = 0; e < dim; ++e) s = rt::fma(u[idx(e)], z[idx(e * n + i)], s);
    d[idx(i)] = s;
  }
  return d;
}

// Runs inside qp_solve's admitted scope: past the ceiling on admitted work
// the search stops as at its cap.
void run_search(Search& S) {
  const int64_t n = S.n, R = S.sys.row_count;
  const size_t N = idx(n);
  auto fail = [&](std::string why) {
    S.status = qp_code::numerical_breakdown;
    S.message = std::move(why);
  };
  while (true) {
    if (S.iterations == S.max_iter || guard::ceiling_reached()) {
      S.cap = true;
      return;
    }
    const int64_t k = S.iterations + 1;
    // A pass's fused steps, with w working rows of rank r (taken as
    // min(w, n)) and a null space of D = n - r: the gradient, n^2; the
    // working rows' two orthogonalisation passes, 2 w r n; the unit vectors
    // tried for the null space until D are found (about n D / (D + 1) of
    // them), 2 n (2 r + D) each; the reduced Hessian and its factor,
    // D n^2 + D^2 n + D^3 / 3; the ratio test, 2 R n. Each took 1.5 to 2.5 ns
    // at n = 200 to 700, whatever w. They and the dozen or so lists the pass
    // allocates are paid as it begins. The size limit keeps n below 2^10: no
    // product overflows.
    {
      const auto un = static_cast<uint64_t>(n), w = static_cast<uint64_t>(S.working.size());
      const uint64_t r = w < un ? w : un, D = un - r;
      const uint64_t steps = un * un + 2 * w * r * un + 2 * un * un * (un + r) * D / (D + 1) + D * un * un +
                             D * D * un + D * D * D / 3 + 2 * static_cast<uint64_t>(R) * un;
      guard::charge(steps * guard::kFewOps + 8 * guard::kScattered);
    }
    FL g = square_matvec(S.qs, n, S.x);
    for (size_t i = 0; i < N; ++i) g[i] = g[i] + S.c[i];
    if (!all_finite(g)) return fail("the gradient overflowed at iteration " + fmt(k));

    const WorkingSetBasis basis = working_set_basis(S.sys, S.working, n);
    if (!basis.ok) return fail("the active-row orthogonalisation did not stay finite");
    const int64_t dim = basis.nullity;
    // Orthonormal null-space basis, column e at e n ... e n + n - 1.
    FL Z(basis.null_basis);
    for (int64_t e = 0; e < dim; ++e) {
      const double len = std::sqrt(basis.null_norm2[idx(e)]);
      for (size_t i = 0; i < N; ++i) Z[idx(e) * N + i] = Z[idx(e) * N + i] / len;
    }

    FL d(N, 0.0);
    bool is_ray = false;
    if (dim > 0) {
      const size_t D = idx(dim);
      FL r(D), H(D * D);
      for (size_t e = 0; e < D; ++e) {
        double s = 0.0;
        for (size_t i = 0; i < N; ++i) s = rt::fma(Z[e * N + i], g[i], s);
        r[e] = s;
      }
      for (size_t b = 0; b < D; ++b) {
        const FL zb(Z.begin() + static_cast<std::ptrdiff_t>(b * N), Z.begin() + static_cast<std::ptrdiff_t>((b + 1) * N));
        const FL qz = square_matvec(S.qs, n, zb);
        for (size_t a = 0; a < D; ++a) {
          double s = 0.0;
          for (size_t i = 0; i < N; ++i) s = rt::fma(Z[a * N + i], qz[i], s);
          H[a * D + b] = s;
        }
      }
      const PivotedLDLT F = pivoted_ldlt(H, dim);
      if (!F.ok) return fail("the reduced Hessian factored as indefinite at pivot " + fmt(F.bad_index));
      const int64_t rho = F.rank;
      auto L = [&](int64_t i, int64_t j) { return F.factor[idx(i * dim + j)]; };
      bool have_ray = false;
      if (rho < dim) {
        const double tau_d = static_cast<double>(dim + 1) * kEps;
        for (int64_t qpos = rho; qpos < dim && !have_ray; ++qpos) {
          FL u(D, 0.0);
          u[idx(qpos)] = 1.0;
          for (int64_t i = rho - 1; i >= 0; --i) {
            double s = 0.0;
            for (int64_t t = i + 1; t < rho; ++t) s = rt::fma(L(t, i), u[idx(t)], s);
            u[idx(i)] = -L(qpos, i) - s;
          }
          FL v(D, 0.0);
          for (size_t i = 0; i < D; ++i) v[idx(F.perm[i])] = u[i];
          for (size_t j = 0; j < D; ++j) v[j] = v[j] * F.scale[j];
          const double vv = numeric::vec_dot(v, v);
          if (vv > 0) {
            const double len = std::sqrt(vv);
            for (double& e : v) e = e / len;
          }
          const FL w = square_matvec(H, dim, v);
          bool verified = true;
          double quad = 0.0, quad_scale = 0.0;
          for (size_t i = 0; i < D; ++i) {
            double row_scale = 0.0;
            for (size_t j = 0; j < D; ++j) {
              row_scale = row_scale + std::fabs(H[i * D + j] * v[j]);
              quad_scale = quad_scale + std::fabs((v[i] * H[i * D + j]) * v[j]);
            }
            if (!(std::fabs(w[i]) <= tau_d * row_scale)) verified = false;
            quad = rt::fma(v[i], w[i], quad);
          }
          if (!(std::fabs(quad) <= tau_d * quad_scale)) verified = false;
          if (!verified) continue;
          const double slope = numeric::vec_dot(r, v);
          double slope_scale = 0.0;
          for (size_t i = 0; i < D; ++i) slope_scale = slope_scale + std::fabs(r[i] * v[i]);
          if (!(std::fabs(slope) > rt::fma(slope_scale, kEps, S.optimality_tol))) continue;
          if (S.q_rank == n)
            return fail("a zero-curvature direction was found in the reduced Hessian while Q has full rank " + fmt(n) +
                        "; the two contradict");
          if (!(slope < 0))
            for (double& e : v) e = -e;
          d = combine(Z, n, dim, v);
          have_ray = true;
        }
      }
      if (have_ray) {
        is_ray = true;
      } else {
        // Newton step on the (possibly rank-deficient) factor.
        FL b(D), y(D, 0.0), z(D, 0.0), p(D, 0.0);
        for (size_t i = 0; i < D; ++i) b[i] = -r[i];
        for (int64_t i = 0; i < rho; ++i) {
          const size_t pi = idx(F.perm[idx(i)]);
          double acc = b[pi] * F.scale[pi];
          for (int64_t j = 0; j < i; ++j) acc = rt::fma(-L(i, j), y[idx(j)], acc);
          y[idx(i)] = acc;
        }
        for (int64_t i = 0; i < rho; ++i) y[idx(i)] = y[idx(i)] / F.pivots[idx(i)];
        for (int64_t i = rho - 1; i >= 0; --i) {
          double acc = y[idx(i)];
          for (int64_t j = i + 1; j < rho; ++j) acc = rt::fma(-L(j, i), z[idx(j)], acc);
          z[idx(i)] = acc;
        }
        for (int64_t i = 0; i < rho; ++i) p[idx(F.perm[idx(i)])] = z[idx(i)];
        for (size_t j = 0; j < D; ++j) p[j] = p[j] * F.scale[j];
        const FL hp = square_matvec(H, dim, p);
        bool solved = all_finite(p);
        double worst = 0.0;
        const double tau_d = static_cast<double>(dim + 1) * kEps;
        // On a rank-deficient factor the residual holds the slopes along the
        // zero-curvature directions, which the search above found too small
        // to use: those are allowed up to the optimality tolerance (the KKT
        // certificate still judges the final point).
        const double allowance = rho < dim ? S.optimality_tol : 0.0;
        for (size_t i = 0; i < D; ++i) {
          const double e = std::fabs(hp[i] - b[i]);
          double sigma = std::fabs(r[i]);
          for (size_t j = 0; j < D; ++j) sigma = sigma + std::fabs(H[i * D + j] * p[j]);
          if (!(e <= tau_d * sigma + allowance)) solved = false;
          if (e > worst || std::isnan(e)) worst = e;
        }
        if (!solved) return fail("the reduced Newton system was not solved: residual " + fmt(worst));
        d = combine(Z, n, dim, p);
      }
    }

    if (dim > 0 && max_abs(d) > kEps * max_abs(S.x)) {
      // Step along d.
      const double dnorm = std::sqrt(numeric::vec_dot(d, d));
      bool any = false;
      double alpha_min = 0.0;
      FL ratio(idx(R), 0.0);
      std::vector<char> candidate(idx(R), 0);
      for (int64_t row = 0; row < R; ++row) {
        if (S.in_working[idx(row)] || S.sys.is_equality[idx(row)]) continue;
        const double ak = system_row_dot(S.sys, row, d);
        if (!(ak > (S.sys.row_norm[idx(row)] * kEps) * dnorm)) continue;
        const double rr = std::fmax(S.sys.rhs[idx(row)] - system_row_dot(S.sys, row, S.x), 0.0) / ak;
        candidate[idx(row)] = 1;
        ratio[idx(row)] = rr;
        if (!any || rr < alpha_min) alpha_min = rr;
        any = true;
      }
      int64_t blocking = -1;
      if (any) {
        const double theta = rt::fma(std::fabs(alpha_min), kEps, alpha_min);
        for (int64_t row = 0; row < R; ++row)
          if (candidate[idx(row)] && ratio[idx(row)] <= theta &&
              (blocking < 0 || S.rank_of[idx(row)] < S.rank_of[idx(blocking)]))
            blocking = row;
        if (blocking < 0) return fail("a blocking row was found and then not found");
      }
      if (is_ray) ++S.ray_steps;
      if (is_ray && !any) {
        // Unbounded verification.
        const double tau_r = static_cast<double>(n + 1) * kEps;
        bool ok = true;
        for (int64_t row = 0; row < R && ok; ++row) {
          const double ak = system_row_dot(S.sys, row, d);
          const double lim = (S.sys.row_norm[idx(row)] * tau_r) * dnorm;
          ok = S.sys.is_equality[idx(row)] ? std::fabs(ak) <= lim : ak <= lim;
        }
        const FL w = square_matvec(S.qs, n, d);
        double quad = 0.0, quad_scale = 0.0;
        for (size_t i = 0; i < N && ok; ++i) {
          double row_scale = 0.0;
          for (size_t j = 0; j < N; ++j) {
            row_scale = row_scale + std::fabs(S.qs[i * N + j] * d[j]);
            quad_scale = quad_scale + std::fabs((d[i] * S.qs[i * N + j]) * d[j]);
          }
          if (!(std::fabs(w[i]) <= tau_r * row_scale)) ok = false;
          quad = rt::fma(w[i], d[i], quad);
        }
        if (ok && !(std::fabs(quad) <= tau_r * quad_scale)) ok = false;
        if (ok && !(S.q_rank != n && numeric::vec_dot(g, d) < 0)) ok = false;
        if (!ok) return fail("an unbounded direction failed its own verification");
        const double scale = max_abs(d);
        S.ray.resize(N);
        for (size_t i = 0; i < N; ++i) S.ray[i] = d[i] / scale;
        S.iterations = k;
        S.status = qp_code::unbounded_below;
        S.message =
            "no minimum: a feasible direction with zero curvature strictly decreases the objective, so the infimum is "
            "-infinity";
        return;
      }
      const double alpha = (any && (alpha_min < 1.0 || is_ray)) ? alpha_min : 1.0;
      for (size_t i = 0; i < N; ++i) S.x[i] = rt::fma(d[i], alpha, S.x[i]);
      if (!all_finite(S.x)) return fail("the iterate overflowed at iteration " + fmt(k));
      uint64_t w = kNoRowAdded;
      if (any && (alpha_min <= 1.0 || is_ray)) {
        S.working.push_back(blocking);
        S.in_working[idx(blocking)] = 1;
        ++S.rows_added;
        w = static_cast<uint64_t>(blocking);
      }
      digest_event(S.digest, 0, w);
      ++S.iterations;
      S.drops = 0;
      continue;
    }

    // Multipliers of the working rows.
    const FL lambda = working_set_multipliers(basis, g);
    const size_t B = S.working.size();
    FL t(B, 0.0);
    std::vector<char> droppable(B, 0);
    bool any = false;
    double t_min = 0.0;
    for (size_t j = 0; j < B; ++j) {
      const int64_t row = S.working[j];
      if (S.sys.is_equality[idx(row)]) continue;
      const double* G = S.sys.rows.data() + row * n;
      const double norm = S.sys.row_norm[idx(row)];
      double sigma = 0.0;
      for (size_t i = 0; i < N; ++i) sigma = sigma + std::fabs(g[i] * G[i]);
      if (norm > 0) sigma = sigma / norm;
      const double tau = rt::fma(sigma, kEps, S.optimality_tol);
      t[j] = lambda[j] * norm;
      if (t[j] < -tau) {
        droppable[j] = 1;
        if (!any || t[j] < t_min) t_min = t[j];
        any = true;
      }
    }
    if (!any) {
      ++S.iterations;
      return;
    }
    const double theta = rt::fma(std::fabs(t_min), kEps, t_min);
    int64_t pos = -1;
    for (size_t j = 0; j < B; ++j)
      if (droppable[j] && t[j] <= theta &&
          (pos < 0 || S.rank_of[idx(S.working[j])] < S.rank_of[idx(S.working[idx(pos)])]))
        pos = static_cast<int64_t>(j);
    if (pos < 0) return fail("a droppable multiplier was found and then not found");
    const int64_t row = S.working[idx(pos)];
    S.working.erase(S.working.begin() + pos);
    S.in_working[idx(row)] = 0;
    ++S.rows_dropped;
    digest_event(S.digest, 1, static_cast<uint64_t>(row));
    ++S.iterations;
    ++S.drops;
    if (S.drops > n + R + 1) return;
  }
}

}  // namespace

// ---- Solver ------------------------------------------------------------------------------

// Solves the convex quadratic programme min 1/2 x^T Q x + c.x subject to the rows and variable bounds: an LP
// feasibility phase finds a start, then a primal active-set method moves over working sets of rows; a point is
// declared optimal only when its KKT certificate holds and the linearisation lower bound of
// `optimization.quadratic.qp_gap_flat` closes the gap. q is the n x n matrix Q flat row-major, a the m x n constraint
// matrix flat row-major with senses 0 <=, 1 =, 2 >= against rhs; kinds per variable gives its bounds (0 free, 1 lower
// only, 2 upper only, 3 both, from lower and upper), so unlike the LP a variable is free unless bounded. The seed
// only orders the rows (a keyed permutation on the module's own stream), which changes the path and path_digest and,
// when the optimum is not unique, possibly the point; max_iter caps the search.
// Returns: a QPSolution record: status (0 optimal, 110/111 Q not symmetric/convex, 112 infeasible, 113 unbounded
// below with ray the direction, 114 iteration limit, 115 numerical breakdown, 116 not certified, 117 feasibility
// search failed, or a validation code; see `optimization.quadratic.qp_status_name`), point_reported, optimal,
// kkt_certified, q_convex, q_symmetric, objective_finite, objective, has_lower_bound, lower_bound, has_gap, gap,
// bound_status, n, m, search counters (iterations, rows_added, rows_dropped, ray_steps, working_rows, working_rank,
// working_rows_dependent), the Q check (q_asymmetry, q_min_pivot, q_rank, q_failed_pivot), the KKT residuals and
// flags as in `optimization.quadratic.qp_kkt_check`, phase1_status, path_digest, x, row_multipliers (y <= 0 on a
// binding <= row, >= 0 on a >= row), lower_multipliers (>= 0), upper_multipliers (<= 0), row_activity, row_slack,
// row_binding, the working-set flags for rows, lower and upper bounds, ray and message.
QPSolution qp_solve(const FL& q, int64_t n, const FL& c, const FL& a, int64_t m, const IL& senses, const FL& rhs,
                    const FL& lower, const FL& upper, const IL& kinds, int64_t max_iter, double feasibility_tol,
                    double optimality_tol, uint64_t seed) {
  const QPProblem problem{q, n, c, a, m, senses, rhs, lower, upper, kinds};
  if (const int64_t code = qp_validate(problem); code != 0)
    return qp_failure_solution(code, "input rejected: " + lp::model_status_name(code));
  if (max_iter < 1 || !fin(feasibility_tol) || feasibility_tol < 0 || !fin(optimality_tol) || optimality_tol <= 0)
    return qp_failure_solution(20, "policy rejected: invalid_policy");
  // The size limit and the pass cap admit the solve, whatever the cap: a
  // search that converges answers the same at any cap; one that does not
  // ends with 114 at its cap or at the ceiling on admitted work.
  guard::Admitted admitted(guard::AtCeiling::stop);
  ConvexityReport qc = check_convexity(q, n);
  if (qc.status != model_code::ok) return outcome(qc.status, qc.message, n, m, qc);
  const FL& qs = qc.symmetrised;
  const QPProblem sym{qs, n, c, a, m, senses, rhs, lower, upper, kinds};

  if (n == 0) {
    const FeasibilityReport rows = feasibility_report(sym, feasibility_tol, {});
    if (!rows.feasible) {
      QPSolution s = outcome(112, "no variables, and a row rejects 0", 0, m, qc);
      s.primal_violation = rows.max_violation;
      return s;
    }
    const FL y = numeric::zero_vector(m);
    const QPCertificate cert =
        kkt_certificate(sym, feasibility_tol, optimality_tol, {}, y, {}, {}, qc.semidefinite, qc.symmetric);
    const QPBound bound = qp_linearisation_bound(qs, 0, c, feasibility_tol, optimality_tol,
                                                 build_inequality_system(sym), {}, max_iter);
    const bool optimal = cert.certified && (!bound.has_lower_bound || bound.gap_closed);
    QPSolution s = outcome(optimal ? 0 : 116, "no variables: the rows are satisfied by the empty point", 0, m, qc);
    s.point_reported = true;
    s.optimal = optimal;
    s.kkt_certified = cert.certified;
    s.objective_finite = cert.objective_finite;
    s.objective = cert.objective;
    s.has_lower_bound = bound.has_lower_bound;
    s.lower_bound = bound.lower_bound;
    s.has_gap = bound.has_gap;
    s.gap = bound.gap;
    s.bound_status = bound.bound_status;
    s.stationarity_residual = cert.stationarity_residual;
    s.primal_violation = cert.primal_violation;
    s.dual_sign_violation = cert.dual_sign_violation;
    s.complementarity_violation = cert.complementarity_violation;
    s.stationarity_ok = cert.stationarity_ok;
    s.primal_feasible = cert.primal_feasible;
    s.dual_sign_ok = cert.dual_sign_ok;
    s.complementarity_ok = cert.complementarity_ok;
    s.row_multipliers = y;
    s.row_activity = rows.activity;
    s.row_slack = rows.slack;
    s.row_binding = rows.tight;
    s.row_in_working_set = zero_flags(m);
    return s;
  }

  // Rows, their seeded order and the digest.
  const InequalitySystem sys = build_inequality_system(sym);
  const int64_t R = sys.row_count;
  const IL perm = philox::keyed_permutation(R, seed, kStream, 0);
  IL rank_of(idx(R), 0);
  for (int64_t i = 0; i < R; ++i) rank_of[idx(perm[idx(i)])] = i;
  uint64_t digest = seed;
  for (int64_t i = 0; i < R; ++i) digest ^= digest_word(digest, static_cast<uint64_t>(perm[idx(i)]));
  auto digest_field = [&](uint64_t d) { return static_cast<int64_t>(d >> 1); };

  FL x = numeric::zero_vector(n);
  if (R >= 1) {
    const lp::LPSolution lp =
        solve_split_lp(sys, feasibility_tol, optimality_tol, numeric::zero_vector(n), n, max_iter);
    if (lp.status == lp_code::infeasible) {
      QPSolution s = outcome(
          112, "no point satisfies the rows and bounds; phase-1 infeasibility " + fmt(lp.phase1_objective), n, m, qc);
      s.primal_violation = lp.phase1_objective;
      s.phase1_status = lp_code::infeasible;
      s.path_digest = digest_field(digest);
      return s;
    }
    if (lp.status == model_code::ok && lp.x.size() == 2 * idx(n)) {
      x = unsplit_solution(lp, n);
      if (!all_finite(x)) {
        QPSolution s = outcome(115, "phase 1 returned a non-finite point", n, m, qc);
        s.path_digest = digest_field(digest);
        return s;
      }
    } else {
      QPSolution s = outcome(
          117, "phase 1 neither found a point nor proved there is none: " + lp::lp_status_name(lp.status), n, m, qc);
      s.phase1_status = lp.status;
      s.path_digest = digest_field(digest);
      return s;
    }
  }

  Search S(qs, c, n, sys, rank_of, feasibility_tol, optimality_tol, max_iter, qc.rank, std::move(x));
  S.in_working.assign(idx(R), 0);
  S.digest = digest;
  const size_t N = idx(n);
  for (int64_t i = 0; i < R; ++i) {
    const int64_t k = perm[idx(i)];
    bool join = sys.is_equality[idx(k)];
    if (!join) {
      const double* G = sys.rows.data() + k * n;
      double mag = std::fabs(sys.rhs[idx(k)]);
      double sum = 0.0;
      for (size_t j = 0; j < N; ++j) sum = sum + std::fabs(G[j] * S.x[j]);
      join = std::fabs(sys.rhs[idx(k)] - system_row_dot(sys, k, S.x)) <= rt::fma(mag + sum, kEps, feasibility_tol);
    }
    if (join) {
      S.working.push_back(k);
      S.in_working[idx(k)] = 1;
    }
  }
  run_search(S);

  if (S.status == qp_code::numerical_breakdown) {
    QPSolution s = outcome(115, S.message, n, m, qc);
    s.iterations = S.iterations + 1;
    s.path_digest = digest_field(S.digest);
    return s;
  }
  if (S.status == qp_code::unbounded_below) {
    QPSolution s = outcome(113, S.message, n, m, qc);
    s.iterations = S.iterations;
    s.rows_added = S.rows_added;
    s.rows_dropped = S.rows_dropped;
    s.ray_steps = S.ray_steps;
    s.working_rows = static_cast<int64_t>(S.working.size());
    s.path_digest = digest_field(S.digest);
    s.ray = std::move(S.ray);
    return s;
  }

  // Certification of the stopped search.
  const WorkingSetBasis basis = working_set_basis(sys, S.working, n);
  FL g = square_matvec(qs, n, S.x);
  for (size_t i = 0; i < N; ++i) g[i] = g[i] + c[i];
  const FL lambda = working_set_multipliers(basis, g);
  FL y = numeric::zero_vector(m), zl = numeric::zero_vector(n), zu = numeric::zero_vector(n);
  std::vector<bool> row_in = zero_flags(m), lower_in = zero_flags(n), upper_in = zero_flags(n);
  for (size_t j = 0; j < S.working.size(); ++j) {
    const int64_t k = S.working[j];
    const double value = -lambda[j] * sys.sign[idx(k)];
    const int64_t o = sys.origin[idx(k)];
    if (o < m) {
      y[idx(o)] = value;
      row_in[idx(o)] = true;
    } else if (o >= m + n) {
      zu[idx(o - m - n)] = value;
      upper_in[idx(o - m - n)] = true;
    } else {
      zl[idx(o - m)] = value;
      lower_in[idx(o - m)] = true;
    }
  }
  const QPCertificate cert = kkt_certificate(sym, feasibility_tol, optimality_tol, S.x, y, zl, zu, true, true);
  if (!cert.primal_feasible) {
    QPSolution s =
        outcome(115, "the final iterate violates the caller's own rows by " + fmt(cert.primal_violation), n, m, qc);
    s.iterations = S.iterations;
    s.primal_violation = cert.primal_violation;
    s.path_digest = digest_field(S.digest);
    return s;
  }
  const QPBound bound = qp_linearisation_bound(qs, n, c, feasibility_tol, optimality_tol, sys, S.x, max_iter);
  const bool disagree = bound.has_lower_bound && !bound.gap_closed;
  const bool optimal = cert.certified && !disagree;
  QPSolution s;
  if (optimal) {
    s = outcome(0, "", n, m, qc);
  } else if (S.cap) {
    s = outcome(114,
                "the search hit its iteration cap; the point is feasible and its objective is an upper bound, with "
                "the remaining gap reported",
                n, m, qc);
  } else if (cert.certified) {
    s = outcome(116,
                "KKT holds but the independent linearisation bound leaves a gap of " + fmt(bound.gap) +
                    "; the two certificates disagree, so neither is claimed",
                n, m, qc);
  } else {
    s = outcome(116, cert.message, n, m, qc);
  }
  const FeasibilityReport rows = feasibility_report(sym, feasibility_tol, S.x);
  s.point_reported = true;
  s.optimal = optimal;
  s.kkt_certified = cert.certified;
  s.objective_finite = cert.objective_finite;
  s.objective = cert.objective;
  s.has_lower_bound = bound.has_lower_bound;
  s.lower_bound = bound.has_lower_bound ? bound.lower_bound : 0.0;
  s.has_gap = bound.has_gap;
  s.gap = bound.has_gap ? bound.gap : 0.0;
  s.bound_status = bound.bound_status;
  s.iterations = S.iterations;
  s.rows_added = S.rows_added;
  s.rows_dropped = S.rows_dropped;
  s.ray_steps = S.ray_steps;
  s.working_rows = static_cast<int64_t>(S.working.size());
  s.working_rank = basis.rank;
  s.working_rows_dependent = basis.rank < s.working_rows;
  s.stationarity_residual = cert.stationarity_residual;
  s.primal_violation = cert.primal_violation;
  s.dual_sign_violation = cert.dual_sign_violation;
  s.complementarity_violation = cert.complementarity_violation;
  s.stationarity_ok = cert.stationarity_ok;
  s.primal_feasible = cert.primal_feasible;
  s.dual_sign_ok = cert.dual_sign_ok;
  s.complementarity_ok = cert.complementarity_ok;
  s.phase1_status = model_code::ok;
  s.path_digest = digest_field(S.digest);
  s.x = std::move(S.x);
  s.row_multipliers = std::move(y);
  s.lower_multipliers = std::move(zl);
  s.upper_multipliers = std::move(zu);
  s.row_activity = rows.activity;
  s.row_slack = rows.slack;
  s.row_binding = rows.tight;
  s.row_in_working_set = std::move(row_in);
  s.lower_in_working_set = std::move(lower_in);
  s.upper_in_working_set = std::move(upper_in);
  return s;
}

// Solves a convex quadratic programme as `optimization.quadratic.qp_solve` with at most 1,000 iterations and both
// tolerances 1e-9. q is the n x n matrix Q flat row-major, a the m x n constraint matrix flat row-major with senses 0
// <=, 1 =, 2 >= against rhs; kinds per variable gives its bounds (0 free, 1 lower only, 2 upper only, 3 both, from
// lower and upper), so unlike the LP a variable is free unless bounded; the seed orders the rows only.
// Returns: a QPSolution record as for `optimization.quadratic.qp_solve` (status 0 optimal, 110 to 117 the failures,
// see `optimization.quadratic.qp_status_name`).
QPSolution qp_solve_default(const FL& q, int64_t n, const FL& c, const FL& a, int64_t m, const IL& senses,
                            const FL& rhs, const FL& lower, const FL& upper, const IL& kinds, uint64_t seed) {
  return qp_solve(q, n, c, a, m, senses, rhs, lower, upper, kinds, 1000, 1e-9, 1e-9, seed);
}

// ---- Front ends of a caller's point ----------------------------------------------------

// Checks the KKT conditions of min 1/2 x^T Q x + c.x at a caller's point x with row multipliers y and bound
// multipliers z_lower, z_upper: stationarity Q x + c - A^T y - z_lower - z_upper = 0 (per component with its own
// scale), primal feasibility, dual signs (y <= 0 on a <= row, >= 0 on a >= row, free on =; z_lower >= 0, z_upper <=
// 0, zero where the bound is absent) and complementary slackness. q is the n x n matrix Q flat row-major, a the m x n
// constraint matrix flat row-major with senses 0 <=, 1 =, 2 >= against rhs; kinds per variable gives its bounds (0
// free, 1 lower only, 2 upper only, 3 both, from lower and upper), so unlike the LP a variable is free unless
// bounded. Q must be symmetric and positive semidefinite for the point to be certified.
// Returns: a QPCertificate record: status (0 certified, 116 not certified, or a validation code), certified,
// q_convex, q_symmetric, stationarity_ok, primal_feasible, dual_sign_ok, complementarity_ok, stationarity_residual,
// primal_violation, dual_sign_violation, complementarity_violation, complementarity_slack, stationarity_worst,
// worst_row and worst_bound (indices, -1 when none), violation_count, objective_finite, objective and message (which
// conditions failed).
QPCertificate qp_kkt_check(const FL& q, int64_t n, const FL& c, const FL& a, int64_t m, const IL& senses,
                           const FL& rhs, const FL& lower, const FL& upper, const IL& kinds, const FL& x, const FL& y,
                           const FL& z_lower, const FL& z_upper, double feasibility_tol, double optimality_tol) {
  const QPProblem problem{q, n, c, a, m, senses, rhs, lower, upper, kinds};
  auto refuse = [](int64_t status, std::string message) {
    QPCertificate r;
    r.status = status;
    r.message = std::move(message);
    return r;
  };
  if (const int64_t code = qp_validate(problem); code != 0)
    return refuse(code, "input rejected: " + lp::model_status_name(code));
  if (x.size() != idx(n)) return refuse(model_code::point_length_is_not_n_vars, "x must have exactly n entries");
  if (y.size() != idx(m) || z_lower.size() != idx(n) || z_upper.size() != idx(n))
    return refuse(model_code::parallel_arrays_length_mismatch, "one dual per row, one per variable for each bound vector");
  if (!fin(feasibility_tol) || feasibility_tol < 0) return refuse(model_code::invalid_policy, "feasibility_tol must be finite and non-negative");
  if (!fin(optimality_tol) || optimality_tol <= 0)
    return refuse(model_code::invalid_policy, "optimality_tol must be finite and strictly positive");
  const ConvexityReport qc = check_convexity(q, n);
  return kkt_certificate(problem, feasibility_tol, optimality_tol, x, y, z_lower, z_upper, qc.semidefinite,
                         qc.symmetric);
}

// A lower bound on the optimum of a convex quadratic programme from a caller's feasible point x: the objective's
// linearisation at x is minimised over the rows and bounds by an LP, giving f(x) + min over the feasible set of grad
// f(x).(z - x). q is the n x n matrix Q flat row-major, a the m x n constraint matrix flat row-major with senses 0
// <=, 1 =, 2 >= against rhs; kinds per variable gives its bounds (0 free, 1 lower only, 2 upper only, 3 both, from
// lower and upper), so unlike the LP a variable is free unless bounded. An infeasible x gives bound_status 112; an
// unconstrained, non-stationary point has no bound (61).
// Returns: a QPBound record: status (a validation code or 0), evaluated, objective_finite, objective (f(x)),
// has_lower_bound and lower_bound, has_gap and gap (f(x) minus the bound), gap_closed (within tolerance, so x is
// optimal), bound_status (0, 112, or the LP's code) and message.
QPBound qp_gap_flat(const FL& q, int64_t n, const FL& c, const FL& a, int64_t m, const IL& senses, const FL& rhs,
                    const FL& lower, const FL& upper, const IL& kinds, const FL& x, int64_t max_iter,
                    double feasibility_tol, double optimality_tol) {
  const QPProblem problem{q, n, c, a, m, senses, rhs, lower, upper, kinds};
  auto refuse = [](int64_t status, std::string message) {
    QPBound b;
    b.status = status;
    b.bound_status = status;
    b.message = std::move(message);
    return b;
  };
  if (const int64_t code = qp_validate(problem); code != 0)
    return refuse(code, "input rejected: " + lp::model_status_name(code));
  if (x.size() != idx(n)) return refuse(model_code::point_length_is_not_n_vars, "x must have exactly n entries");
  if (!all_finite(x)) return refuse(model_code::non_finite_point, "x is not finite");
  if (max_iter < 1 || !fin(feasibility_tol) || feasibility_tol < 0 || !fin(optimality_tol) || optimality_tol <= 0)
    return refuse(model_code::invalid_policy, "policy rejected: " + lp::model_status_name(model_code::invalid_policy));
  // As qp_solve: the size limit and the bounding LP's pivot cap admit it.
  guard::Admitted admitted(guard::AtCeiling::stop);
  const ConvexityReport qc = check_convexity(q, n);
  if (qc.status != model_code::ok) return refuse(qc.status, qc.message);
  const FeasibilityReport rows = feasibility_report(problem, feasibility_tol, x);
  if (!rows.feasible) {
    QPBound b;
    b.bound_status = qp_code::infeasible;
    b.message = "x is not feasible, so f(x) bounds nothing: worst violation " + fmt(rows.max_violation);
    return b;
  }
  return qp_linearisation_bound(qc.symmetrised, n, c, feasibility_tol, optimality_tol,
                                build_inequality_system(problem), x, max_iter);
}

// ---- The dispatcher's own functions------------------------------------------------------

struct QPConvexity {
  int64_t status = 0;
  int64_t n = 0;
  bool symmetric = false;
  bool convex = false;
  bool positive_definite = false;
  double max_asymmetry = -1.0;
  int64_t rank = -1;
  double min_pivot = 0.0;
  int64_t pivot_index = -1;
  double pivot_value = 0.0;
  std::vector<double> q_sym;
  std::string message;
};
VORN_RECORD(QPConvexity, status, n, symmetric, convex, positive_definite, max_asymmetry, rank, min_pivot, pivot_index,
            pivot_value, q_sym, message)

// The name of a status code of the quadratic solver: 110-117 (Q not symmetric, Q not positive semidefinite,
// infeasible, unbounded below, iteration limit, numerical breakdown, found but not certified optimal, feasibility
// search failed), and otherwise as `optimization.linear.lp_status_name` (0 reads "optimal"); an unknown code reads
// "unknown_status_<code>".
// Returns: the code's name as a string.
std::string qp_status_name(int64_t code) {
  namespace st = status::qp;
  if (code >= st::kFirst && code < st::kFirst + static_cast<int64_t>(st::kNames.size()))
    return std::string(st::kNames[static_cast<std::size_t>(code - st::kFirst)]);
  return lp::lp_status_name(code);
}

// Checks the objective matrix Q of a quadratic programme (n x n, flat row-major): symmetric to a relative tolerance
// of (n + 1) * 2^-42 per pair, then positive semidefinite by a pivoted LDL^T factorisation of (Q + Q^T)/2, plus a
// Cholesky test for positive definiteness. A non-symmetric Q answers status 110 and a non-convex one 111; a wrong
// length gives 28 and n * n past 2^21 gives 2.
// Returns: a QPConvexity record: status (0, 110 or 111, see `optimization.quadratic.qp_status_name`), n, symmetric,
// convex (semidefinite), positive_definite, max_asymmetry (largest abs(Q_ij - Q_ji)), rank, min_pivot, pivot_index
// and pivot_value (the failing pivot, -1 and 0.0 when none), q_sym (the symmetrised Q, empty when not symmetric) and
// message.
QPConvexity qp_convexity_flat(const FL& q, int64_t n) {
  QPConvexity r;
  r.n = n;
  auto refuse = [&](int64_t status, const char* message) {
    r.status = status;
    r.message = message;
    return r;
  };
  constexpr const char* kShape = "Q is not n x n: len(q) must be exactly n*n";
  if (n < 0 || n > lp::kDimensionCap) return refuse(model_code::dense_shape_invalid, kShape);
  if (n == 0 && !q.empty()) return refuse(model_code::dense_shape_invalid, kShape);
  if (n > 0 && q.size() != static_cast<uint64_t>(n) * static_cast<uint64_t>(n)) return refuse(model_code::dense_shape_invalid, kShape);
  if (n > 0 && n > (int64_t{1} << 21) / n) return refuse(model_code::dimension_too_large, "n is past this module's area budget");
  if (!all_finite(q)) return refuse(model_code::non_finite_coefficient, "Q has a non-finite entry");
  ConvexityReport qc = check_convexity(q, n);
  r.status = qc.status;
  r.symmetric = qc.symmetric;
  r.convex = qc.semidefinite;
  r.max_asymmetry = qc.max_asymmetry;
  r.rank = qc.rank;
  r.min_pivot = qc.min_pivot;
  r.pivot_index = qc.bad_index;
  r.pivot_value = qc.bad_value;
  r.message = qc.message;
  bool chol_ok = qc.symmetric;
  if (n >= 1 && qc.symmetric) {
    numeric::Matrix mat;
    mat.data.assign(idx(n) * idx(n), 0.0);
    for (size_t i = 0; i < qc.symmetrised.size(); ++i) mat.data[i] = qc.symmetrised[i];
    mat.rows = n;
    mat.cols = n;
    chol_ok = numeric::mat_is_positive_definite(mat);
  }
  r.positive_definite = qc.semidefinite && chol_ok && qc.rank == n;
  if (qc.status == model_code::ok && ((qc.rank == n && qc.semidefinite) != chol_ok))
    r.message = std::string("definiteness is not agreed: the frozen Cholesky says ") + (chol_ok ? "True" : "False") +
                " while the pivoted factorisation reports rank " + fmt(qc.rank) + " of " + fmt(n) +
                "; positive_definite is reported False, and `convex` (semidefiniteness) is the property a QP "
                "actually needs";
  r.q_sym = std::move(qc.symmetrised);
  return r;
}

const Module& module() {
  static const Module m{"optimization.quadratic",
                        {
                            fn("qp_status_name", &qp_status_name),
                            fn("qp_convexity_flat", &qp_convexity_flat),
                            fn("qp_objective_flat", &qp_objective),
                            fn("qp_gradient_flat", &qp_gradient),
                            fn("qp_kkt_check", &qp_kkt_check),
                            fn("qp_gap_flat", &qp_gap_flat),
                            fn("qp_solve", &qp_solve),
                            fn("qp_solve_default", &qp_solve_default),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::quadratic
