// Module optimization.multiobjective: dominance, non-dominated sorting,
// crowding, survivor selection, Pareto certificates, reference points,
// hypervolume, lexicographic LP and NSGA-II over linear objectives.
//
// What holds throughout:
//   - every objective is minimised; an objective matrix is a flat row-major
//     list (point i, objective k at i * n_objectives + k);
//   - no operation raises on its own input: outcomes are statuses inside the
//     records, and every matrix-taking operation runs mo_matrix_defect
//     first, so the inner routines only ever see accepted matrices (at most
//     2048 points, n^2 * k <= 2^27);
//   - every random draw is a keyed Philox word addressed by (seed, stream,
//     position), so equal arguments give equal records bit for bit;
//   - answers are checked against the input before they are reported.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "numeric/matrix.h"
#include "library/multi_objective.h"
#include "library/lp/core.h"
#include "library/optimization/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization::multiobjective {

using FL = std::vector<double>;
using IL = std::vector<int64_t>;
using BL = std::vector<bool>;

// ---- Records ------------------------------------------------------------------

struct FrontSort {
  int64_t status = 0;
  bool ok = false;
  int64_t n_points = 0;
  int64_t n_objectives = 0;
  int64_t front_count = 0;
  int64_t pair_checks = 0;
  int64_t witness_dominator = -1;
  int64_t witness_point = -1;
  IL ranks;
  IL order;
  IL front_offsets;
  IL first_front;
};
VORN_RECORD(FrontSort, status, ok, n_points, n_objectives, front_count, pair_checks, witness_dominator,
            witness_point, ranks, order, front_offsets, first_front)

struct Crowding {
  int64_t status = 0;
  int64_t n_points = 0;
  int64_t n_objectives = 0;
  int64_t boundary_count = 0;
  int64_t degenerate_objectives = 0;
  FL distances;
  BL boundary;
  IL order;
};
VORN_RECORD(Crowding, status, n_points, n_objectives, boundary_count, degenerate_objectives, distances, boundary,
            order)

struct Selection {
  int64_t status = 0;
  bool ok = false;
  int64_t n_points = 0;
  int64_t selected_count = 0;
  int64_t fronts_used = 0;
  int64_t split_front = -1;
  IL selected;
  IL selected_ranks;
};
VORN_RECORD(Selection, status, ok, n_points, selected_count, fronts_used, split_front, selected, selected_ranks)

struct ParetoCertificate {
  int64_t status = 0;
  bool certified = false;
  bool claim_valid = false;
  bool claim_mutually_nondominated = false;
  bool claim_undominated = false;
  bool claim_complete = false;
  int64_t claimed_count = 0;
  int64_t front_size = -1;
  int64_t witness_dominator = -1;
  int64_t witness_point = -1;
};
VORN_RECORD(ParetoCertificate, status, certified, claim_valid, claim_mutually_nondominated, claim_undominated,
            claim_complete, claimed_count, front_size, witness_dominator, witness_point)

struct Hypervolume {
  int64_t status = 0;
  bool exact = false;
  bool verified = false;
  double value = 0.0;
  bool estimated = false;
  double estimate = 0.0;
  double error_bound = 0.0;
  int64_t samples = 0;
  double lower_bound = 0.0;
  double upper_bound = 0.0;
  int64_t n_points = 0;
  int64_t n_objectives = 0;
  int64_t front_size = 0;
  int64_t boundary_points = 0;
  FL reference;
};
VORN_RECORD(Hypervolume, status, exact, verified, value, estimated, estimate, error_bound, samples, lower_bound,
            upper_bound, n_points, n_objectives, front_size, boundary_points, reference)

struct LexResult {
  int64_t status = 0;
  bool optimal = false;
  bool verified = false;
  int64_t n_vars = 0;
  int64_t n_objectives = 0;
  int64_t solved_priorities = 0;
  int64_t failed_priority = -1;
  int64_t inner_status = 0;
  int64_t iterations = 0;
  double max_deviation = 0.0;
  FL x;
  FL optima;
  FL lock_slacks;
  BL locked;
  FL objective_values;
};
VORN_RECORD(LexResult, status, optimal, verified, n_vars, n_objectives, solved_priorities, failed_priority,
            inner_status, iterations, max_deviation, x, optima, lock_slacks, locked, objective_values)

struct Nsga2Result {
  int64_t status = 0;
  bool certified = false;
  int64_t front_size = 0;
  int64_t n_vars = 0;
  int64_t n_objectives = 0;
  int64_t generations = 0;
  int64_t evaluations = 0;
  int64_t feasible_count = 0;
  int64_t inner_status = 0;
  int64_t failed_objective = -1;
  bool searched = false;
  double worst_violation = 0.0;
  FL anchors;
  FL ideal_gap;
  FL front_x;
  FL front_f;
};
VORN_RECORD(Nsga2Result, status, certified, front_size, n_vars, n_objectives, generations, evaluations,
            feasible_count, inner_status, failed_objective, searched, worst_violation, anchors, ideal_gap, front_x,
            front_f)

struct DominanceCheck {
  int64_t status = 0;
  int64_t objectives = 0;
  bool equal = false;
  bool a_dominates_b = false;
  bool b_dominates_a = false;
  bool a_weakly_dominates_b = false;
  bool b_weakly_dominates_a = false;
  bool incomparable = false;
  int64_t first_difference = -1;
};
VORN_RECORD(DominanceCheck, status, objectives, equal, a_dominates_b, b_dominates_a, a_weakly_dominates_b,
            b_weakly_dominates_a, incomparable, first_difference)

namespace {

constexpr double kRel = 0x1p-42;

// Named streams: seeded_fnv1a64(name, 0) mod 65527 + 8.
constexpr uint64_t kStreamHypervolume = 35665;  // "multiobjective.hypervolume"
constexpr uint64_t kStreamInit = 54723;         // "multiobjective.init"
constexpr uint64_t kStreamTournamentA = 30761;  // "multiobjective.tournament.a"
constexpr uint64_t kStreamTournamentB = 51932;  // "multiobjective.tournament.b"
constexpr uint64_t kStreamCrossover = 61053;    // "multiobjective.crossover"
constexpr uint64_t kStreamMutation = 45249;     // "multiobjective.mutation"

bool finite(double x) { return x - x == 0; }
std::size_t z(int64_t i) { return static_cast<std::size_t>(i); }
int64_t len(const auto& v) { return static_cast<int64_t>(v.size()); }

double cell(const FL& values, int64_t m, int64_t i, int64_t k) { return values[z(i * m + k)]; }

}  // namespace

// ---- Status names and matrix checks -------------------------------------------

// The name of a status code of the multi-objective functions: 140 reference point not dominated by every solution,
// 141 answer failed verification against the input, 142 hypervolume not exact above two objectives, 143 search
// parameter out of range, 144 heuristic front not proven optimal, 145 work limit, 146 inner LP neither optimal nor
// infeasible, 147 empty point set, 148 objective count out of range, 149 locked objective row infeasible at the
// previous optimum, 150 hypervolume estimate clamped into its exact bounds; 100-105 read as the branch-and-bound
// names and other codes as `optimization.linear.lp_status_name` (0 "optimal").
// Returns: the code's name as a string.
std::string mo_status_name(int64_t code) {
  namespace st = status;
  if (code >= milp_code::kFirst && code < milp_code::kFirst + static_cast<int64_t>(milp_code::kNames.size()))
    return std::string(milp_code::kNames[static_cast<std::size_t>(code - milp_code::kFirst)]);
  if (code >= st::mo::kFirst && code < st::mo::kFirst + static_cast<int64_t>(st::mo::kNames.size()))
    return std::string(st::mo::kNames[static_cast<std::size_t>(code - st::mo::kFirst)]);
  return lp::lp_status_name(code);
}

// The check every matrix-taking multi-objective function runs first on an objective matrix (n_points x n_objectives,
// flat row-major): 1 to 64 objectives (148), the length n_points * n_objectives (28), at most 2,048 points (2), at
// least one point (147), n_points^2 * n_objectives within 2^27 (145) and finite values (26).
// Returns: 0 when the matrix is accepted, else the first failing status code (see
// `optimization.multiobjective.mo_status_name`).
int64_t mo_matrix_defect(const FL& values, int64_t n_points, int64_t n_objectives) {
  if (n_objectives < 1 || n_objectives > 64) return 148;
  const bool sound = (n_points == 0 && values.empty()) ||
                     (n_points >= 1 && n_points <= (int64_t{1} << 26) && len(values) == n_points * n_objectives);
  if (!sound) return 28;
  if (n_points > 2048) return 2;
  if (n_points == 0) return 147;
  if (((int64_t{1} << 27) / n_objectives) / n_points < n_points) return 145;
  for (double v : values)
    if (!finite(v)) return 26;
  return 0;
}

namespace {

bool dominates(const FL& values, int64_t m, int64_t i, int64_t j) {
  bool better = false;
  for (int64_t k = 0; k < m; ++k) {
    const double x = cell(values, m, i, k), y = cell(values, m, j, k);
    if (x > y) return false;
    if (x < y) better = true;
  }
  return better;
}

bool weakly_dominates(const FL& values, int64_t m, int64_t i, int64_t j) {
  for (int64_t k = 0; k < m; ++k)
    if (cell(values, m, i, k) > cell(values, m, j, k)) return false;
  return true;
}

// The same relation through the flag-driven comparison of the shared module.
bool dominates_by_rows(const FL& values, int64_t m, int64_t i, int64_t j) {
  const FL row_j(values.begin() + j * m, values.begin() + j * m + m);
  const FL row_i(values.begin() + i * m, values.begin() + i * m + m);
  return multi_objective::is_dominated(row_j, row_i, BL(z(m), false));
}

multi_objective::Points matrix_rows(const FL& values, int64_t n_points, int64_t m) {
  multi_objective::Points rows;
  if (n_points < 1) return rows;
  rows.resize(z(n_points));
  if (m < 1) return rows;
  for (int64_t i = 0; i < n_points; ++i) rows[z(i)].assign(values.begin() + i * m, values.begin() + i * m + m);
  return rows;
}

// Bottom-up merge sort; the right entry moves first only when its key is
// strictly smaller, so ties and NaN comparisons keep the input order.
IL stable_argsort(const FL& keys, const IL& positions) {
  IL a = positions;
  const std::size_t count = a.size();
  if (count < 2) return a;
  IL scratch(count);
  for (std::size_t w = 1; w < count; w *= 2) {
    for (std::size_t s = 0; s < count; s += 2 * w) {
      const std::size_t mid = s + w < count ? s + w : count;
      const std::size_t end = s + 2 * w < count ? s + 2 * w : count;
      std::size_t l = s, r = mid, o = s;
      while (l < mid && r < end) {
        if (keys[z(a[l])] > keys[z(a[r])])
          scratch[o++] = a[r++];
        else
          scratch[o++] = a[l++];
      }
      while (l < mid) scratch[o++] = a[l++];
      while (r < end) scratch[o++] = a[r++];
    }
    a.swap(scratch);
  }
  return a;
}

// ---- Non-dominated sorting ----------------------------------------------------

struct Ranking {
  int64_t count = 0;  // -1 when the peeling stalls
  IL ranks;           // per member position
};

Ranking front_ranks(const FL& values, int64_t m, const IL& members) {
  Ranking out;
  const int64_t s = len(members);
  if (s == 0) return out;
  out.ranks.assign(z(s), -1);
  std::vector<int64_t> count(z(s), 0);
  for (int64_t j = 0; j < s; ++j)
    for (int64_t i = 0; i < s; ++i)
      if (i != j && dominates(values, m, members[z(i)], members[z(j)])) ++count[z(j)];
  IL current;
  for (int64_t p = 0; p < s; ++p)
    if (count[z(p)] == 0) current.push_back(p);
  if (current.empty()) {
    out.count = -1;
    return out;
  }
  for (int64_t p : current) out.ranks[z(p)] = 0;
  int64_t placed = len(current);
  if (placed == s) {
    out.count = 1;
    return out;
  }
  for (int64_t t = 0;; ++t) {
    IL next;
    for (int64_t a : current)
      for (int64_t b = 0; b < s; ++b) {
        if (out.ranks[z(b)] != -1) continue;
        if (dominates(values, m, members[z(a)], members[z(b)]) && --count[z(b)] == 0) next.push_back(b);
      }
    if (next.empty()) {
      out.count = -1;
      return out;
    }
    for (int64_t b : next) out.ranks[z(b)] = t + 1;
    placed += len(next);
    if (placed == s) {
      out.count = t + 2;
      return out;
    }
    current.swap(next);
  }
}

IL nondominated_indices(const FL& values, int64_t n_points, int64_t m) {
  IL out;
  for (int64_t g = 0; g < n_points; ++g) {
    bool dominated = false;
    for (int64_t o = 0; o < n_points && !dominated; ++o)
      if (o != g && dominates(values, m, o, g)) dominated = true;
    if (!dominated) out.push_back(g);
  }
  return out;
}

IL iota(int64_t n) {
  IL v(z(n > 0 ? n : 0));
  for (int64_t i = 0; i < n; ++i) v[z(i)] = i;
  return v;
}

}  // namespace

// Sorts points into Pareto fronts by non-dominated sorting (all objectives minimised; a dominates b when it is no
// worse in every objective and better in one): front 0 holds the points no other point dominates, front 1 those
// dominated only by front 0, and so on; the ranks are checked against the input before they are answered. values is
// the n_points x n_objectives objective matrix flat row-major (point i, objective k at i * n_objectives + k), every
// objective minimised; at most 2,048 points and 64 objectives.
// Returns: a FrontSort record: status (0, 141 verification failed, or a matrix code), ok, n_points, n_objectives,
// front_count, pair_checks, witness_dominator and witness_point (a failing pair, -1 when none), ranks (0-based front
// per point), order (points grouped by front, ascending index within a front), front_offsets (front f is
// order[front_offsets[f]..front_offsets[f+1]-1]) and first_front.
FrontSort nondominated_sort(const FL& values, int64_t n_points, int64_t n_objectives) {
  FrontSort out;
  out.n_points = n_points;
  out.n_objectives = n_objectives;
  const auto fail_with = [&](int64_t status, int64_t dominator, int64_t point) {
    FrontSort f;
    f.status = status;
    f.n_points = n_points;
    f.n_objectives = n_objectives;
    f.witness_dominator = dominator;
    f.witness_point = point;
    return f;
  };
  out.status = mo_matrix_defect(values, n_points, n_objectives);
  if (out.status != model_code::ok) return out;
  const int64_t n = n_points, m = n_objectives;
  const Ranking r = front_ranks(values, m, iota(n));
  if (r.count < 0) return fail_with(141, -1, -1);
  const IL& ranks = r.ranks;
  for (int64_t t = 0; t < n; ++t)
    for (int64_t u = 0; u < n; ++u)
      if (u != t && ranks[z(t)] == ranks[z(u)] && dominates(values, m, t, u)) return fail_with(141, t, u);
  for (int64_t u = 0; u < n; ++u) {
    if (ranks[z(u)] <= 0) continue;
    bool justified = false;
    for (int64_t v = 0; v < n && !justified; ++v)
      justified = ranks[z(v)] == ranks[z(u)] - 1 && dominates(values, m, v, u);
    if (!justified) return fail_with(141, -1, u);
  }
  const int64_t fc = r.count;
  IL sizes(z(fc), 0);
  for (int64_t p = 0; p < n; ++p) ++sizes[z(ranks[z(p)])];
  out.front_offsets.assign(z(fc + 1), 0);
  for (int64_t f = 0; f < fc; ++f) out.front_offsets[z(f + 1)] = out.front_offsets[z(f)] + sizes[z(f)];
  IL cursor(out.front_offsets.begin(), out.front_offsets.begin() + fc);
  out.order.assign(z(n), 0);
  for (int64_t p = 0; p < n; ++p) out.order[z(cursor[z(ranks[z(p)])]++)] = p;
  out.first_front.assign(out.order.begin(), out.order.begin() + out.front_offsets[1]);
  out.ranks = ranks;
  out.ok = true;
  out.front_count = fc;
  out.pair_checks = n * n;
  return out;
}

// ---- Crowding and selection ---------------------------------------------------

namespace {

struct Scores {
  int64_t degenerate = 0;
  FL distances;
  BL boundary;
};

Scores crowding_scores(const FL& values, int64_t m, const IL& members) {
  Scores out;
  const int64_t s = len(members);
  out.distances.assign(z(s), 0.0);
  out.boundary.assign(z(s), false);
  if (s == 0) return out;
  if (s <= 2) {
    out.boundary.assign(z(s), true);
    return out;
  }
  const IL positions = iota(s);
  FL w(z(s));
  for (int64_t k = 0; k < m; ++k) {
    for (int64_t p = 0; p < s; ++p) w[z(p)] = cell(values, m, members[z(p)], k);
    const IL q = stable_argsort(w, positions);
    const double lo = w[z(q[0])], hi = w[z(q[z(s - 1)])];
    out.boundary[z(q[0])] = true;
    out.boundary[z(q[z(s - 1)])] = true;
    const double range = hi - lo;
    if (!(range > 0)) {
      ++out.degenerate;
      continue;
    }
    for (int64_t r = 1; r <= s - 2; ++r)
      out.distances[z(q[z(r)])] += (w[z(q[z(r + 1)])] - w[z(q[z(r - 1)])]) / range;
  }
  return out;
}

// Selection sort: boundary members first, then larger distances, then the
// smaller key; a NaN comparison keeps the current candidate.
IL crowding_order(const IL& keys, const FL& distances, const BL& boundary) {
  const int64_t s = len(keys);
  IL out;
  out.reserve(z(s));
  std::vector<char> taken(z(s), 0);
  for (int64_t pass = 0; pass < s; ++pass) {
    int64_t e = -1;
    for (int64_t g = 0; g < s; ++g) {
      if (taken[z(g)]) continue;
      if (e < 0) {
        e = g;
        continue;
      }
      if (boundary[z(g)] != boundary[z(e)]) {
        if (boundary[z(g)]) e = g;
      } else if (distances[z(g)] > distances[z(e)]) {
        e = g;
      } else if (distances[z(g)] == distances[z(e)] && keys[z(g)] < keys[z(e)]) {
        e = g;
      }
    }
    out.push_back(e);
    taken[z(e)] = 1;
  }
  return out;
}

IL select_by_fronts(const FL& values, int64_t m, const IL& ranks, int64_t n_points, int64_t front_count,
                    int64_t target) {
  IL chosen;
  if (target < 1 || n_points < 1) return chosen;
  for (int64_t r = 0; r < front_count; ++r) {
    IL members;
    for (int64_t p = 0; p < n_points; ++p)
      if (ranks[z(p)] == r) members.push_back(p);
    if (members.empty()) continue;
    if (len(chosen) + len(members) > target) {
      const Scores sc = crowding_scores(values, m, members);
      for (int64_t pos : crowding_order(members, sc.distances, sc.boundary)) {
        if (len(chosen) >= target) break;
        chosen.push_back(members[z(pos)]);
      }
      return chosen;
    }
    chosen.insert(chosen.end(), members.begin(), members.end());
    if (len(chosen) == target) return chosen;
  }
  return chosen;
}

}  // namespace

// The NSGA-II crowding distance of every point of a set: per objective, points sorted by that objective (ties in
// index order), the two extremes marked as boundary and each interior point credited the gap between its neighbours
// divided by the objective's range (an objective with zero range is degenerate and adds nothing); sets of at most two
// points are all boundary. values is the n_points x n_objectives objective matrix flat row-major (point i, objective
// k at i * n_objectives + k), every objective minimised; at most 2,048 points and 64 objectives.
// Returns: a Crowding record: status (0 or a matrix code), n_points, n_objectives, boundary_count,
// degenerate_objectives, distances (per point; boundary points carry their interior sums, not infinity), boundary
// (per point) and order (boundary points first, then larger distance, then lower index).
Crowding crowding_distance(const FL& values, int64_t n_points, int64_t n_objectives) {
  Crowding out;
  out.n_points = n_points;
  out.n_objectives = n_objectives;
  out.status = mo_matrix_defect(values, n_points, n_objectives);
  if (out.status != model_code::ok) return out;
  const IL members = iota(n_points);
  Scores sc = crowding_scores(values, n_objectives, members);
  for (bool b : sc.boundary) out.boundary_count += b ? 1 : 0;
  out.degenerate_objectives = sc.degenerate;
  out.order = crowding_order(members, sc.distances, sc.boundary);
  out.distances = std::move(sc.distances);
  out.boundary = std::move(sc.boundary);
  return out;
}

// NSGA-II survivor selection of k points (capped at n_points; k < 0 gives status 143): whole fronts in rank order
// while they fit, then the split front filled by the crowding order of
// `optimization.multiobjective.crowding_distance`. values is the n_points x n_objectives objective matrix flat
// row-major (point i, objective k at i * n_objectives + k), every objective minimised; at most 2,048 points and 64
// objectives.
// Returns: a Selection record: status (0, 141, 143 or a matrix code), ok, n_points, selected_count, fronts_used,
// split_front (the front only partly taken, -1 when none), selected (point indices in selection order) and
// selected_ranks.
Selection nsga2_select(const FL& values, int64_t n_points, int64_t n_objectives, int64_t k) {
  Selection out;
  out.n_points = n_points;
  const auto fail_with = [&](int64_t status) {
    Selection f;
    f.status = status;
    f.n_points = n_points;
    return f;
  };
  const int64_t defect = mo_matrix_defect(values, n_points, n_objectives);
  if (defect != 0) return fail_with(defect);
  if (k < 0) return fail_with(143);
  const int64_t target = k < n_points ? k : n_points;
  const Ranking r = front_ranks(values, n_objectives, iota(n_points));
  if (r.count < 0) return fail_with(141);
  out.selected = select_by_fronts(values, n_objectives, r.ranks, n_points, r.count, target);
  for (int64_t p : out.selected) out.selected_ranks.push_back(p >= 0 && p < n_points ? r.ranks[z(p)] : -1);
  // Self-check: target distinct in-range points, ranks never decreasing.
  if (len(out.selected) != target) return fail_with(141);
  std::vector<char> seen(z(n_points), 0);
  for (std::size_t i = 0; i < out.selected.size(); ++i) {
    const int64_t p = out.selected[i];
    if (p < 0 || p >= n_points || seen[z(p)]) return fail_with(141);
    seen[z(p)] = 1;
    if (i > 0 && out.selected_ranks[i] < out.selected_ranks[i - 1]) return fail_with(141);
  }
  out.selected_count = len(out.selected);
  if (!out.selected.empty()) {
    const int64_t last = out.selected_ranks.back();
    out.fronts_used = last + 1;
    int64_t taken = 0, exist = 0;
    for (int64_t rk : out.selected_ranks) taken += rk == last ? 1 : 0;
    for (int64_t rk : r.ranks) exist += rk == last ? 1 : 0;
    out.split_front = taken < exist ? last : -1;
  }
  out.ok = true;
  return out;
}

// ---- Certificate and reference point ------------------------------------------

// Checks a claimed Pareto front, a list of distinct 0-based point indices: certified when no claimed point dominates
// another, no unclaimed point dominates a claimed one, and every unclaimed point is dominated by a claimed one (so an
// unclaimed duplicate of a front point makes the claim incomplete). All objectives are minimised; values is the
// n_points x n_objectives objective matrix flat row-major (point i, objective k at i * n_objectives + k), every
// objective minimised; at most 2,048 points and 64 objectives.
// Returns: a ParetoCertificate record: status (0 or a matrix code), certified, claim_valid (indices distinct and in
// range), claim_mutually_nondominated, claim_undominated, claim_complete, claimed_count, front_size (the true front's
// size), witness_dominator and witness_point (the first counterexample; dominator -1 for an uncovered point).
ParetoCertificate pareto_certify(const FL& values, int64_t n_points, int64_t n_objectives, const IL& claimed) {
  ParetoCertificate out;
  out.claimed_count = len(claimed);
  out.status = mo_matrix_defect(values, n_points, n_objectives);
  if (out.status != model_code::ok) return out;
  const int64_t m = n_objectives;
  out.front_size = len(multi_objective::pareto_front(matrix_rows(values, n_points, m), BL(z(m), false)));
  std::vector<char> claimed_flag(z(n_points), 0);
  for (int64_t c : claimed) {
    if (c < 0 || c >= n_points || claimed_flag[z(c)]) return out;
    claimed_flag[z(c)] = 1;
  }
  out.claim_valid = true;
  out.claim_mutually_nondominated = true;
  out.claim_undominated = true;
  if (claimed.empty()) return out;
  const auto witness = [&](int64_t dominator, int64_t point) {
    if (out.witness_point >= 0) return;
    out.witness_dominator = dominator;
    out.witness_point = point;
  };
  for (std::size_t p = 0; p < claimed.size() && out.claim_mutually_nondominated; ++p)
    for (std::size_t q = 0; q < claimed.size(); ++q)
      if (q != p && dominates(values, m, claimed[p], claimed[q])) {
        out.claim_mutually_nondominated = false;
        witness(claimed[p], claimed[q]);
        break;
      }
  for (std::size_t p = 0; p < claimed.size() && out.claim_undominated; ++p)
    for (int64_t h = 0; h < n_points; ++h)
      if (!claimed_flag[z(h)] && dominates(values, m, h, claimed[p])) {
        out.claim_undominated = false;
        witness(h, claimed[p]);
        break;
      }
  out.claim_complete = true;
  for (int64_t u = 0; u < n_points && out.claim_complete; ++u) {
    if (claimed_flag[z(u)]) continue;
    bool covered = false;
    for (std::size_t p = 0; p < claimed.size() && !covered; ++p) covered = dominates(values, m, claimed[p], u);
    if (!covered) {
      out.claim_complete = false;
      witness(-1, u);
    }
  }
  out.certified = out.claim_mutually_nondominated && out.claim_undominated && out.claim_complete;
  return out;
}

// A hypervolume reference point for a point set: per objective the nadir (worst value) plus offset times the
// ideal-to-nadir span (or times abs(nadir), or times 1, when the span is zero). offset must be positive and finite.
// values is the n_points x n_objectives objective matrix flat row-major (point i, objective k at i * n_objectives +
// k), every objective minimised; at most 2,048 points and 64 objectives. An offset that is not positive and finite,
// or a matrix `optimization.multiobjective.mo_matrix_defect` refuses, is refused with the generic failure naming the
// defect.
// Returns: the reference point, one value per objective; an empty list when a coordinate is not finite.
FL mo_reference_point(const FL& values, int64_t n_points, int64_t n_objectives, double offset) {
  if (!(finite(offset) && offset > 0)) fail("offset = " + num::format_float64(offset) + " must be positive and finite");
  const int64_t defect = mo_matrix_defect(values, n_points, n_objectives);
  if (defect != 0) {
    fail("values (" + std::to_string(values.size()) + " values), n_points = " + std::to_string(n_points) +
         " and n_objectives = " + std::to_string(n_objectives) + " are refused: " + mo_status_name(defect));
  }
  const int64_t m = n_objectives;
  const multi_objective::Points rows = matrix_rows(values, n_points, m);
  const FL ideal = multi_objective::ideal_point(rows, BL(z(m), false));
  const FL nadir = multi_objective::nadir_point(rows, BL(z(m), false));
  if (len(ideal) != m || len(nadir) != m) return {};
  FL r(z(m));
  for (int64_t k = 0; k < m; ++k) {
    double span = nadir[z(k)] - ideal[z(k)];
    if (!(span > 0)) span = std::fabs(nadir[z(k)]);
    if (!(span > 0)) span = 1.0;
    r[z(k)] = rt::fma(span, offset, nadir[z(k)]);
    if (!finite(r[z(k)])) return {};
  }
  return r;
}

// ---- Hypervolume --------------------------------------------------------------

namespace {

double hypervolume_2d_sweep(const FL& values, int64_t n_points, const IL& front, const FL& reference) {
  FL keys(z(n_points));
  for (int64_t i = 0; i < n_points; ++i) keys[z(i)] = values[z(i * 2)];
  double cur = reference[1], area = 0.0;
  for (int64_t p : stable_argsort(keys, front)) {
    const double y = values[z(p * 2 + 1)];
    if (cur > y) {
      area = rt::fma(reference[0] - values[z(p * 2)], cur - y, area);
      cur = y;
    }
  }
  return area;
}

}  // namespace

// The hypervolume dominated by a point set up to a reference point (all objectives minimised): exact for one or two
// objectives (a sweep over the front); for three or more, a Monte Carlo estimate from samples uniform points (0 to
// 4,194,304; 0 gives only the bounds) in the box between the ideal point and the reference, drawn from a keyed Philox
// stream under seed, with its error bound and clamped into exact lower and upper bounds. The reference must be no
// better than every point in every objective (status 140 otherwise). values is the n_points x n_objectives objective
// matrix flat row-major (point i, objective k at i * n_objectives + k), every objective minimised; at most 2,048
// points and 64 objectives.
// Returns: a Hypervolume record: status (0 exact, 142 not exact above two objectives (an estimate when sampled), 150
// estimate clamped into its bounds, 140 the reference does not dominate every point, or a matrix code), exact,
// verified, value (the exact volume, 0.0 otherwise), estimated, estimate, error_bound, samples, lower_bound and
// upper_bound (the largest single box and the smaller of the sum of boxes and the whole box), n_points, n_objectives,
// front_size, boundary_points (points touching the reference) and reference.
Hypervolume hypervolume(const FL& values, int64_t n_points, int64_t n_objectives, const FL& reference,
                        int64_t samples, uint64_t seed) {
  const auto fail_with = [&](int64_t status) {
    Hypervolume f;
    f.status = status;
    f.samples = samples;
    f.n_points = n_points;
    f.n_objectives = n_objectives;
    return f;
  };
  const int64_t defect = mo_matrix_defect(values, n_points, n_objectives);
  if (defect != 0) return fail_with(defect);
  const int64_t n = n_points, m = n_objectives;
  if (len(reference) != m) return fail_with(1);
  for (double r : reference)
    if (!finite(r)) return fail_with(26);
  if (static_cast<uint64_t>(samples) > 4194304) return fail_with(143);
  int64_t boundary_points = 0;
  for (int64_t i = 0; i < n; ++i) {
    bool on_boundary = false;
    for (int64_t j = 0; j < m; ++j) {
      const double d = reference[z(j)] - cell(values, m, i, j);
      if (d < 0) return fail_with(140);
      if (d == 0) on_boundary = true;
    }
    boundary_points += on_boundary ? 1 : 0;
  }
  const IL front = nondominated_indices(values, n, m);
  double sum = 0.0, largest = 0.0;
  for (int64_t p : front) {
    double box = 1.0;
    for (int64_t j = 0; j < m; ++j) box *= reference[z(j)] - cell(values, m, p, j);
    if (!finite(box)) return fail_with(25);
    sum += box;
    if (box > largest) largest = box;
  }
  if (!finite(sum)) return fail_with(25);
  const FL ideal = multi_objective::ideal_point(matrix_rows(values, n, m), BL(z(m), false));
  if (len(ideal) != m) return fail_with(141);
  double whole = 1.0;
  for (int64_t j = 0; j < m; ++j) whole *= reference[z(j)] - ideal[z(j)];
  if (!finite(whole)) return fail_with(25);
  const double upper = whole < sum ? whole : sum;
  const double lower = largest;
  if (lower > upper) return fail_with(141);

  Hypervolume out;
  out.samples = samples;
  out.lower_bound = lower;
  out.upper_bound = upper;
  out.n_points = n;
  out.n_objectives = m;
  out.front_size = len(front);
  out.boundary_points = boundary_points;
  out.reference = reference;

  if (m <= 2) {
    double value;
    if (m == 1) {
      double best = values[z(front[0])];
      for (int64_t p : front)
        if (values[z(p)] < best) best = values[z(p)];
      value = reference[0] - best;
    } else {
      value = hypervolume_2d_sweep(values, n, front, reference);
    }
    if (!finite(value)) return fail_with(25);
    const double scale = std::fabs(value);
    if (value < rt::fma(-kRel, std::fabs(lower) + scale, lower) ||
        value > rt::fma(kRel, std::fabs(upper) + scale, upper))
      return fail_with(141);
    out.status = model_code::ok;
    out.exact = out.verified = true;
    out.value = value;
    out.samples = 0;
    return out;
  }

  const int64_t f_size = len(front);
  if (f_size > 0 && samples > 0) {
    int64_t q = static_cast<int64_t>(guard::work_budget(uint64_t{1} << 30)) / m;
    q = q < f_size ? 0 : q / f_size;
    if (q < samples) return fail_with(145);
  }
  // Every sample draws m words and scans the front at most; the bounds above
  // (samples x m x front within 2^30) admit them.
  guard::Admitted admitted;
  out.status = mo_code::hypervolume_not_exact_above_two_objectives;
  if (samples == 0 || f_size == 0 || !(whole > 0)) return out;

  const uint64_t count = static_cast<uint64_t>(samples);
  guard::charge(count,
                guard::saturating_product(static_cast<uint64_t>(m), guard::kFormula + static_cast<uint64_t>(f_size)));
  FL x(z(m));
  uint64_t hits = 0;
  for (uint64_t s = 0; s < count; ++s) {
    for (int64_t j = 0; j < m; ++j) {
      const uint64_t w =
          philox::philox4x64_10_word(seed, 0, s, 0, 0, kStreamHypervolume, static_cast<uint64_t>(j));
      x[z(j)] = rt::fma(philox::word_to_unit(w), reference[z(j)] - ideal[z(j)], ideal[z(j)]);
    }
    for (int64_t p : front) {
      bool under = true;
      for (int64_t j = 0; j < m && under; ++j) under = cell(values, m, p, j) <= x[z(j)];
      if (under) {
        ++hits;
        break;
      }
    }
  }
  const double N = static_cast<double>(count);
  const double f = static_cast<double>(hits) / N;
  const double e = whole * f;
  const double raised = lower > e ? lower : e;
  const double c = raised > upper ? upper : raised;
  const double se = whole * std::sqrt(f * (1 - f) / N);
  const double floor_term = whole / N > se ? whole / N : se;
  const double moved = std::fabs(c - e);
  const double spread = moved > floor_term ? moved : floor_term;
  out.error_bound = upper - lower < spread ? upper - lower : spread;
  out.estimated = true;
  out.estimate = c;
  out.status = moved > (std::fabs(e) + std::fabs(c)) * kRel ? 150 : 142;
  return out;
}

// The hypervolume of `optimization.multiobjective.hypervolume` with 16,384 samples and seed 20260730 for three or
// more objectives (exact for one or two). values is the n_points x n_objectives objective matrix flat row-major
// (point i, objective k at i * n_objectives + k), every objective minimised; at most 2,048 points and 64 objectives;
// reference has one value per objective.
// Returns: a Hypervolume record: status (0 exact, 142 not exact above two objectives (an estimate when sampled), 150
// estimate clamped into its bounds, 140 the reference does not dominate every point, or a matrix code), exact,
// verified, value (the exact volume, 0.0 otherwise), estimated, estimate, error_bound, samples, lower_bound and
// upper_bound (the largest single box and the smaller of the sum of boxes and the whole box), n_points, n_objectives,
// front_size, boundary_points (points touching the reference) and reference.
Hypervolume hypervolume_default(const FL& values, int64_t n_points, int64_t n_objectives, const FL& reference) {
  return hypervolume(values, n_points, n_objectives, reference, 16384, 20260730);
}

// ---- Linear problems ----------------------------------------------------------

namespace {

int64_t linear_problem_defect(const FL& C, int64_t k, int64_t n, const FL& A, int64_t m, const IL& senses,
                              const FL& rhs) {
  constexpr int64_t kCap = int64_t{1} << 26;
  if (k < 1 || k > 64) return 148;
  const bool n_ok = n >= 1 && n <= kCap;
  const bool c_ok = n_ok && len(C) == k * n;
  if (!(c_ok && m >= 0 && m <= kCap)) return (c_ok && m > kCap) ? 2 : 28;
  if (m > 0 ? len(A) != m * n : !A.empty()) return 28;
  if (len(senses) != m || len(rhs) != m) return 1;
  for (double v : C)
    if (!finite(v)) return 29;
  for (double v : A)
    if (!finite(v)) return 29;
  for (int64_t i = 0; i < m; ++i) {
    if (!finite(rhs[z(i)])) return 11;
    if (static_cast<uint64_t>(senses[z(i)]) >= 3) return 18;
  }
  return 0;
}

FL objective_row(const FL& M, int64_t n, int64_t r) { return FL(M.begin() + r * n, M.begin() + r * n + n); }

double row_tolerance(const FL& row, const FL& x, double a, double tol) {
  double t = std::fabs(a);
  for (std::size_t j = 0; j < row.size(); ++j) t = t + std::fabs(row[j] * x[j]);
  return rt::fma(t, kRel, 0 > tol ? 0.0 : tol);
}

// A row's excess beyond its tolerance (0.0 when it holds), or -1.0 when the
// row cannot be measured.
double row_excess(const FL& row, const FL& x, int64_t sense, double b, double tol) {
  const double d = numeric::vec_dot(row, x);
  if (!finite(d)) return -1.0;
  const double t = row_tolerance(row, x, b, tol);
  if (!finite(t) || !finite(b)) return -1.0;
  const double tp = 0 > t ? 0.0 : t;
  switch (sense) {
    case 0: return tp < d - b ? d - b : 0.0;
    case 1: return tp < std::fabs(d - b) ? std::fabs(d - b) : 0.0;
    case 2: return tp < b - d ? b - d : 0.0;
    default: return -1.0;
  }
}

// The constraint rows, each copied once.
std::vector<FL> split_rows(const FL& A, int64_t m, int64_t n) {
  std::vector<FL> rows(z(m));
  for (int64_t i = 0; i < m; ++i) rows[z(i)] = objective_row(A, n, i);
  return rows;
}

double max_violation(const std::vector<FL>& rows, const IL& senses, double tol, const FL& rhs, const FL& x) {
  double v = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double e = row_excess(rows[i], x, senses[i], rhs[i], tol);
    if (e == -1.0) return -1.0;
    if (e > v) v = e;
  }
  return v;
}

struct BoxSystem {
  FL a;
  IL senses;
  FL rhs;
  int64_t rows = 0;
};

BoxSystem with_box_rows(const FL& A, int64_t m, int64_t n, const IL& senses, const FL& rhs, const FL& lower,
                        const FL& upper) {
  BoxSystem s;
  s.a = A;
  s.senses.assign(senses.begin(), senses.begin() + m);
  s.rhs.assign(rhs.begin(), rhs.begin() + m);
  const auto unit_row = [&](int64_t j, int64_t sense, double b) {
    s.a.resize(s.a.size() + z(n), 0.0);
    s.a[s.a.size() - z(n) + z(j)] = 1.0;
    s.senses.push_back(sense);
    s.rhs.push_back(b);
  };
  for (int64_t j = 0; j < n; ++j) unit_row(j, 0, upper[z(j)]);
  for (int64_t j = 0; j < n; ++j)
    if (lower[z(j)] > 0) unit_row(j, 2, lower[z(j)]);
  s.rows = len(s.senses);
  return s;
}

}  // namespace

// ---- Lexicographic linear optimisation ----------------------------------------

// Lexicographic linear optimisation: minimises the objectives in priority order (row 0 first), each LP solved by
// `optimization.linear.lp_solve` with every earlier objective locked at most its optimum plus relative_slack *
// abs(optimum) (plus rounding); the final point is re-checked against the rows and the locks. C is the n_objectives x
// n_vars objective matrix flat row-major (row r the cost vector of objective r, all minimised); A is m x n_vars flat
// row-major with senses 0 <=, 1 =, 2 >= against rhs, and x >= 0. relative_slack must be finite and >= 0 and max_iter
// >= 1 (status 143 otherwise).
// Returns: a LexResult record: status (0 optimal and verified, 60 infeasible, 61 unbounded, 149 a locked row made a
// later priority infeasible, 146 an LP failed, 141 verification failed, or a validation code), optimal, verified,
// n_vars, n_objectives, solved_priorities, failed_priority (-1 when none), inner_status, iterations, max_deviation,
// x, optima (per priority), lock_slacks, locked (per priority; the last is never locked) and objective_values (every
// objective at x).
LexResult lexicographic_linear(const FL& C, int64_t n_objectives, int64_t n_vars, const FL& A, int64_t m,
                               const IL& senses, const FL& rhs, double relative_slack, int64_t max_iter,
                               double feasibility_tol, double optimality_tol) {
  const int64_t k = n_objectives, n = n_vars;
  LexResult out;
  out.n_vars = n;
  out.n_objectives = k;
  out.status = linear_problem_defect(C, k, n, A, m, senses, rhs);
  if (out.status != model_code::ok) return out;
  if (!finite(relative_slack) || relative_slack < 0 || max_iter < 1) {
    out.status = mo_code::search_parameter_out_of_range;
    return out;
  }
  if (!finite(feasibility_tol) || feasibility_tol < 0 || !finite(optimality_tol) || !(optimality_tol > 0)) {
    out.status = model_code::invalid_policy;
    return out;
  }
  // The working system grows by one lock row per priority but the last.
  guard::check_allocation(guard::saturating_product(static_cast<uint64_t>(m + k), static_cast<uint64_t>(n)),
                          sizeof(double));
  FL a_work = A;
  IL s_work = senses;
  FL b_work = rhs;
  int64_t rows = m;
  out.locked.assign(z(k), false);
  int64_t iterations = 0;
  FL x;
  const auto stop = [&](int64_t status, int64_t J, int64_t inner) {
    out.status = status;
    out.solved_priorities = J;
    out.failed_priority = J;
    out.inner_status = inner;
    return out;
  };
  for (int64_t J = 0; J < k; ++J) {
    // A priority's solve is admitted by the LP core's own bounds; the loop
    // pays for handing it the working system, so it stops at the next
    // priority once the solves have spent the call's budget.
    guard::charge(static_cast<uint64_t>(rows + 1), static_cast<uint64_t>(n) + 1, guard::kOp);
    const FL c = objective_row(C, n, J);
    const lp::LPSolution lp = lp::lp_solve(c, 0.0, a_work, rows, n, s_work, b_work, false, max_iter, feasibility_tol,
                                           optimality_tol);
    if (lp.status == lp_code::unbounded) return stop(61, J, 61);
    if (lp.status == lp_code::infeasible) return stop(J == 0 ? 60 : 149, J, 60);
    if (lp.status != model_code::ok || !lp.ok || len(lp.x) != n) return stop(146, J, lp.status);
    x = lp.x;
    const double zv = lp.objective;
    iterations += lp.iterations;
    double scale = std::fabs(zv);
    for (int64_t j = 0; j < n; ++j) scale = scale + std::fabs(c[z(j)] * x[z(j)]);
    const double slack = rt::fma(relative_slack, std::fabs(zv), scale * kRel);
    out.optima.push_back(zv);
    out.lock_slacks.push_back(slack);
    if (J + 1 < k) {
      out.locked[z(J)] = true;
      a_work.insert(a_work.end(), c.begin(), c.end());
      s_work.push_back(0);
      b_work.push_back(zv + slack);
      ++rows;
    }
  }
  out.solved_priorities = k;
  const auto reject = [&](int64_t status) {
    out.status = status;
    out.objective_values.clear();
    return out;
  };
  const double v = max_violation(split_rows(A, m, n), senses, feasibility_tol, rhs, x);
  bool ok = v != -1.0 && !(v > 0);
  double deviation = 0.0;
  for (int64_t r = 0; r < k; ++r) {
    const FL c = objective_row(C, n, r);
    const double val = numeric::vec_dot(c, x);
    if (!finite(val)) return reject(26);
    out.objective_values.push_back(val);
    const double d = val - out.optima[z(r)];
    const double bound = out.lock_slacks[z(r)] +
                         row_tolerance(c, x, out.optima[z(r)] + out.lock_slacks[z(r)], feasibility_tol);
    if (!(std::fabs(d) <= bound)) ok = false;
    if (std::fabs(d) > deviation) deviation = std::fabs(d);
  }
  for (double xj : x)
    if (!(xj >= -feasibility_tol)) ok = false;
  if (!ok) return reject(141);
  out.status = model_code::ok;
  out.optimal = out.verified = true;
  out.iterations = iterations;
  out.max_deviation = deviation;
  out.x = std::move(x);
  return out;
}

// Lexicographic linear optimisation as `optimization.multiobjective.lexicographic_linear` with at most 1,000 pivots
// per LP and both tolerances 1e-9. C is the n_objectives x n_vars objective matrix flat row-major (row r the cost
// vector of objective r, all minimised); A is m x n_vars flat row-major with senses 0 <=, 1 =, 2 >= against rhs, and
// x >= 0; relative_slack (>= 0) loosens each lock.
// Returns: a LexResult record as for `optimization.multiobjective.lexicographic_linear` (status 0 optimal and
// verified, 60, 61, 149, 146, 141, ...).
LexResult lexicographic_linear_default(const FL& C, int64_t n_objectives, int64_t n_vars, const FL& A, int64_t m,
                                       const IL& senses, const FL& rhs, double relative_slack) {
  return lexicographic_linear(C, n_objectives, n_vars, A, m, senses, rhs, relative_slack, 1000, 1e-9, 1e-9);
}

// ---- NSGA-II --------------------------------------------------------------------

namespace {

// The linear model an individual is measured against.
struct LinearModel {
  std::vector<FL> objectives;  // k rows of n
  std::vector<FL> rows;        // m constraint rows of n
  const IL* senses = nullptr;
  const FL* rhs = nullptr;
};

// 2P slots of the search: slots 0 .. P-1 the population, P .. 2P-1 children.
struct Population {
  int64_t n = 0, k = 0;
  FL x, f;
  BL valid, feasible;
  FL violation;
};

// Stores x into slot p and measures it: objective values, validity,
// feasibility at tolerance 1e-9 and the summed excess over the rows.
void evaluate_individual(Population& pop, int64_t p, const FL& x, const LinearModel& model) {
  const int64_t n = pop.n, k = pop.k;
  std::copy(x.begin(), x.begin() + n, pop.x.begin() + p * n);
  const auto unevaluable = [&] {
    pop.valid[z(p)] = false;
    pop.feasible[z(p)] = false;
    pop.violation[z(p)] = 0.0;
  };
  for (int64_t r = 0; r < k; ++r) {
    const double fr = numeric::vec_dot(model.objectives[z(r)], x);
    if (!finite(fr)) {
      std::fill(pop.f.begin() + p * k, pop.f.begin() + p * k + k, 0.0);
      unevaluable();
      return;
    }
    pop.f[z(p * k + r)] = fr;
  }
  pop.valid[z(p)] = true;
  const double worst = max_violation(model.rows, *model.senses, 1e-9, *model.rhs, x);
  if (worst == -1.0) return unevaluable();
  double total = 0.0;
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    const double e = row_excess(model.rows[i], x, (*model.senses)[i], (*model.rhs)[i], 1e-9);
    if (e == -1.0) return unevaluable();
    total += e;
  }
  pop.feasible[z(p)] = worst == 0.0;
  pop.violation[z(p)] = total;
}

// Feasible slots by fronts, then infeasible ones by total violation (one
// level each), then the unevaluable ones (one level each).
Ranking constrained_ranks(const Population& pop, int64_t s) {
  Ranking out;
  out.ranks.assign(z(s), -1);
  IL feasible_set, infeasible_set;
  for (int64_t p = 0; p < s; ++p) {
    if (pop.valid[z(p)] && pop.feasible[z(p)]) feasible_set.push_back(p);
    if (pop.valid[z(p)] && !pop.feasible[z(p)]) infeasible_set.push_back(p);
  }
  int64_t levels = 0;
  if (!feasible_set.empty()) {
    const Ranking r = front_ranks(pop.f, pop.k, feasible_set);
    if (r.count < 0) {
      out.count = -1;
      return out;
    }
    for (std::size_t p = 0; p < feasible_set.size(); ++p) out.ranks[z(feasible_set[p])] = r.ranks[p];
    levels = r.count;
  }
  const IL by_violation = stable_argsort(pop.violation, infeasible_set);
  for (std::size_t q = 0; q < by_violation.size(); ++q)
    out.ranks[z(by_violation[q])] = levels + static_cast<int64_t>(q);
  levels += len(by_violation);
  for (int64_t p = 0; p < s; ++p)
    if (!pop.valid[z(p)]) out.ranks[z(p)] = levels++;
  out.count = levels;
  return out;
}

double draw(uint64_t seed, uint64_t stream, uint64_t key2, uint64_t c0, uint64_t pos) {
  return philox::word_to_unit(philox::philox4x64_10_word(seed, key2, c0, 0, 0, stream, pos));
}

struct SearchInput {
  int64_t k = 0, n = 0, m = 0;
  double pc = 0, pm = 0;
  const FL* A = nullptr;
  const IL* senses = nullptr;
  const FL* rhs = nullptr;
  const FL* lower = nullptr;
  const FL* upper = nullptr;
  int64_t P = 0, G = 0, w = 0;
  uint64_t seed = 0;
};

Nsga2Result nsga2_search(const SearchInput& in, const FL& C, const std::vector<FL>& seeds, const FL& anchors) {
  const int64_t k = in.k, n = in.n, P = in.P;
  const FL& lower = *in.lower;
  const FL& upper = *in.upper;
  const auto fail_with = [&](int64_t status) {
    Nsga2Result f;
    f.status = status;
    f.n_vars = n;
    f.n_objectives = k;
    f.searched = true;
    f.anchors = anchors;
    return f;
  };
  LinearModel model;
  for (int64_t r = 0; r < k; ++r) model.objectives.push_back(objective_row(C, n, r));
  model.rows = split_rows(*in.A, in.m, n);
  model.senses = in.senses;
  model.rhs = in.rhs;

  Population pop;
  pop.n = n;
  pop.k = k;
  pop.x.assign(z(2 * P * n), 0.0);
  pop.f.assign(z(2 * P * k), 0.0);
  pop.valid.assign(z(2 * P), false);
  pop.feasible.assign(z(2 * P), false);
  pop.violation.assign(z(2 * P), 0.0);
  int64_t evaluations = 0, generations = 0;

  FL x(z(n));
  for (int64_t i = 0; i < P; ++i) {
    if (i < len(seeds)) {
      x = seeds[z(i)];
    } else {
      for (int64_t j = 0; j < n; ++j)
        x[z(j)] = rt::fma(draw(in.seed, kStreamInit, 0, static_cast<uint64_t>(i), static_cast<uint64_t>(j)),
                           upper[z(j)] - lower[z(j)], lower[z(j)]);
    }
    evaluate_individual(pop, i, x, model);
    ++evaluations;
  }

  FL distance(z(P));
  BL boundary(z(P));
  IL parent(z(P));
  // A generation ranks 2P slots, a dominance test of up to k comparisons for
  // each pair, and draws P children of n values, two Philox words each,
  // measured over the k objectives and, twice, each row's activity and
  // tolerance (0.3 to 1.2 ns a step measured at P = 16 to 512, k = 2 to 64).
  const uint64_t generation_steps =
      guard::saturating_product(static_cast<uint64_t>(4 * P * P), guard::kFewOps + static_cast<uint64_t>(k)) +
      guard::saturating_product(static_cast<uint64_t>(P * n),
                                2 * guard::kFormula + static_cast<uint64_t>(k + 4 * in.m));
  for (int64_t g : guard::passes(in.G, generation_steps)) {
    if (guard::ceiling_reached()) return fail_with(mo_code::work_limit);
    const Ranking ranked = constrained_ranks(pop, P);
    if (ranked.count < 0) return fail_with(141);
    const IL& rank = ranked.ranks;
    std::fill(distance.begin(), distance.end(), 0.0);
    std::fill(boundary.begin(), boundary.end(), false);
    {
      std::vector<IL> levels(z(ranked.count));
      for (int64_t p = 0; p < P; ++p) levels[z(rank[z(p)])].push_back(p);
      for (const IL& members : levels) {
        if (members.empty()) continue;
        const Scores sc = crowding_scores(pop.f, k, members);
        for (std::size_t q = 0; q < members.size(); ++q) {
          distance[z(members[q])] = sc.distances[q];
          boundary[z(members[q])] = sc.boundary[q];
        }
      }
    }
    const uint64_t offset = static_cast<uint64_t>(P) * static_cast<uint64_t>(g);
    const IL pa = philox::keyed_permutation(P, in.seed, kStreamTournamentA, offset);
    const IL pb = philox::keyed_permutation(P, in.seed, kStreamTournamentB, offset);
    const int64_t h = (P + 1) / 2;
    for (int64_t t = 0; t < P; ++t) {
      const IL& perm = t < h ? pa : pb;
      const int64_t base = t < h ? 2 * t : 2 * (t - h);
      const int64_t a = perm[z(base % P)], b = perm[z((base + 1) % P)];
      int64_t winner;
      if (rank[z(a)] != rank[z(b)]) {
        winner = rank[z(a)] < rank[z(b)] ? a : b;
      } else if (boundary[z(a)] != boundary[z(b)]) {
        winner = boundary[z(a)] ? a : b;
      } else if (distance[z(a)] > distance[z(b)]) {
        winner = a;
      } else if (distance[z(a)] == distance[z(b)]) {
        winner = a < b ? a : b;
      } else {
        winner = b;
      }
      parent[z(t)] = winner;
    }
    const uint64_t key2 = static_cast<uint64_t>(g) + 1;
    for (int64_t c = 0; c < P; ++c) {
      const int64_t p1 = parent[z(c)], p2 = parent[z((c + 1) % P)];
      const auto uc64 = static_cast<uint64_t>(c);
      const double uc = draw(in.seed, kStreamCrossover, key2, uc64, 0);
      const double lambda = draw(in.seed, kStreamCrossover, key2, uc64, 1);
      for (int64_t j = 0; j < n; ++j) {
        const double x1 = pop.x[z(p1 * n + j)], x2 = pop.x[z(p2 * n + j)];
        double v = x1;
        if (in.pc > uc) v = rt::fma(1 - lambda, x2, lambda * x1);
        const auto pos = static_cast<uint64_t>(2 * j);
        const double um = draw(in.seed, kStreamMutation, key2, uc64, pos);
        const double delta = rt::fma(2.0, draw(in.seed, kStreamMutation, key2, uc64, pos + 1), -1.0) * 0.25;
        if (in.pm > um) v = rt::fma(delta, upper[z(j)] - lower[z(j)], v);
        x[z(j)] = v < lower[z(j)] ? lower[z(j)] : (upper[z(j)] < v ? upper[z(j)] : v);
      }
      evaluate_individual(pop, P + c, x, model);
      ++evaluations;
    }
    const Ranking all = constrained_ranks(pop, 2 * P);
    if (all.count < 0) return fail_with(141);
    const IL survivors = select_by_fronts(pop.f, k, all.ranks, 2 * P, all.count, P);
    if (len(survivors) != P) return fail_with(141);
    Population next = pop;
    for (int64_t i = 0; i < P; ++i) {
      const int64_t s = survivors[z(i)];
      std::copy(pop.x.begin() + s * n, pop.x.begin() + s * n + n, next.x.begin() + i * n);
      std::copy(pop.f.begin() + s * k, pop.f.begin() + s * k + k, next.f.begin() + i * k);
      next.valid[z(i)] = pop.valid[z(s)];
      next.feasible[z(i)] = pop.feasible[z(s)];
      next.violation[z(i)] = pop.violation[z(s)];
    }
    pop = std::move(next);
    ++generations;
  }

  // Final front of the population.
  IL fs;
  for (int64_t p = 0; p < P; ++p)
    if (pop.valid[z(p)] && pop.feasible[z(p)]) fs.push_back(p);
  if (fs.empty()) return fail_with(141);
  const Ranking fr = front_ranks(pop.f, k, fs);
  if (fr.count < 0) return fail_with(141);
  IL kept;
  for (std::size_t q = 0; q < fs.size(); ++q) {
    if (fr.ranks[q] != 0) continue;
    const int64_t s = fs[q];
    bool duplicate = false;
    for (int64_t t : kept) {
      bool same = true;
      for (int64_t j = 0; j < n && same; ++j) same = pop.x[z(s * n + j)] == pop.x[z(t * n + j)];
      for (int64_t r = 0; r < k && same; ++r) same = pop.f[z(s * k + r)] == pop.f[z(t * k + r)];
      if (same) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) kept.push_back(s);
  }
  if (len(kept) > in.w) {
    const Scores sc = crowding_scores(pop.f, k, kept);
    const IL order = crowding_order(kept, sc.distances, sc.boundary);
    IL thinned;
    for (int64_t i = 0; i < in.w; ++i) thinned.push_back(kept[z(order[z(i)])]);
    std::stable_sort(thinned.begin(), thinned.end());
    kept = std::move(thinned);
  }
  Nsga2Result out;
  for (int64_t s : kept) {
    out.front_x.insert(out.front_x.end(), pop.x.begin() + s * n, pop.x.begin() + s * n + n);
    out.front_f.insert(out.front_f.end(), pop.f.begin() + s * k, pop.f.begin() + s * k + k);
  }
  double worst = 0.0;
  for (int64_t s : kept) {
    const FL xs(pop.x.begin() + s * n, pop.x.begin() + s * n + n);
    const double v = max_violation(model.rows, *in.senses, 1e-9, *in.rhs, xs);
    if (v == -1.0) return fail_with(26);
    if (v > worst) worst = v;
    for (int64_t j = 0; j < n; ++j)
      if (!(lower[z(j)] <= xs[z(j)] && xs[z(j)] <= upper[z(j)])) return fail_with(141);
  }
  if (worst > 0) return fail_with(141);
  const FrontSort check = nondominated_sort(out.front_f, len(kept), k);
  if (check.status != model_code::ok || check.front_count != 1) return fail_with(141);
  for (int64_t r = 0; r < k; ++r) {
    double best = out.front_f[z(r)];
    for (std::size_t i = 1; i < kept.size(); ++i)
      if (out.front_f[i * z(k) + z(r)] < best) best = out.front_f[i * z(k) + z(r)];
    out.ideal_gap.push_back(best - anchors[z(r)]);
  }
  out.status = mo_code::heuristic_front_not_proven_optimal;
  out.certified = true;
  out.front_size = len(kept);
  out.n_vars = n;
  out.n_objectives = k;
  out.generations = generations;
  out.evaluations = evaluations;
  out.feasible_count = len(fs);
  out.searched = true;
  out.worst_violation = worst;
  out.anchors = anchors;
  return out;
}

}  // namespace

// Approximates the Pareto front of several linear objectives by NSGA-II over the box lower <= x <= upper (lower >= 0,
// finite) and the rows: the population (population, 4 to 512 and at least n_objectives + 2) is seeded with a feasible
// point and each objective's LP minimiser, then each of generations generations (0 to 4,096) picks parents by binary
// tournament (rank, then crowding), blends them with probability crossover_prob, perturbs each coordinate with
// probability mutation_prob by up to a quarter of its range, and keeps the best by constrained non-dominated sorting;
// the final first front, without duplicates, is thinned to max_front points by crowding. Draws come from keyed Philox
// streams under seed, so equal arguments give equal fronts. C is the n_objectives x n_vars objective matrix flat
// row-major (row r the cost vector of objective r, all minimised); A is m x n_vars flat row-major with senses 0 <=, 1
// =, 2 >= against rhs, and x >= 0.
// Returns: a Nsga2Result record: status (144 a checked heuristic front, not proven Pareto optimal; 60 infeasible, 61
// an objective unbounded, 143 parameter out of range, 145 work limit, 146 an inner LP failed, or a validation code;
// see `optimization.multiobjective.mo_status_name`), certified (the front passed its checks), front_size, n_vars,
// n_objectives, generations, evaluations, feasible_count, inner_status, failed_objective, searched, worst_violation,
// anchors (each objective's LP minimum), ideal_gap (per objective, the front's best minus that minimum), front_x
// (front_size x n_vars, row-major) and front_f (front_size x n_objectives, row-major).
Nsga2Result nsga2_linear(const FL& C, int64_t n_objectives, int64_t n_vars, const FL& A, int64_t m,
                         const IL& senses, const FL& rhs, const FL& lower, const FL& upper, int64_t population,
                         int64_t generations, double crossover_prob, double mutation_prob, int64_t max_front,
                         uint64_t seed) {
  const int64_t k = n_objectives, n = n_vars, P = population, G = generations, w = max_front;
  Nsga2Result out;
  out.n_vars = n;
  out.n_objectives = k;
  const auto stop = [&](int64_t status, int64_t inner = 0, int64_t failed = -1) {
    out.status = status;
    out.inner_status = inner;
    out.failed_objective = failed;
    return out;
  };
  if (const int64_t d = linear_problem_defect(C, k, n, A, m, senses, rhs); d != 0) return stop(d);
  if (len(lower) != n || len(upper) != n) return stop(1);
  for (int64_t j = 0; j < n; ++j) {
    if (!finite(lower[z(j)]) || !finite(upper[z(j)])) return stop(10);
    if (lower[z(j)] < 0) return stop(105);
    if (lower[z(j)] > upper[z(j)]) return stop(12);
  }
  const auto probability = [](double p) { return p >= 0 && p <= 1; };
  if (!(P >= k + 2 && P >= 4 && P <= 512 && G >= 0 && G <= 4096 && w >= 1 && w <= P &&
        probability(crossover_prob) && probability(mutation_prob)))
    return stop(143);
  if (m + 2 * n > 33554432 / n || n + k > 6710886 / (2 * P)) return stop(2);
  const auto budget = static_cast<int64_t>(guard::work_budget(uint64_t{1} << 30));
  const int64_t P2 = 2 * P;
  if ((((int64_t{1} << 27) / k) / P2) < P2 || (G >= 1 && ((budget / k) / P2) / P2 < G) ||
      ((budget / n) / (k + 2 * m)) / P < G + 1 || (budget / n) / (m + 2 * n) < k + 1)
    return stop(145);
  // Those budgets admit the call: the feasibility and anchor solves and the
  // generations count, never cut. Past the ceiling a solve stops as at its
  // pivot cap (146 with the LP's 62), and the search answers work_limit at
  // its next generation.
  guard::Admitted admitted(guard::AtCeiling::stop);

  const BoxSystem box = with_box_rows(A, m, n, senses, rhs, lower, upper);
  const auto clamp_into_box = [&](FL x) {
    for (int64_t j = 0; j < n; ++j) {
      double& v = x[z(j)];
      if (v < lower[z(j)])
        v = lower[z(j)];
      else if (upper[z(j)] < v)
        v = upper[z(j)];
    }
    return x;
  };
  std::vector<FL> seeds;
  const lp::LPSolution feas =
      lp::lp_solve(FL(z(n), 0.0), 0.0, box.a, box.rows, n, box.senses, box.rhs, false, 1000, 1e-9, 1e-9);
  if (feas.status == lp_code::infeasible) return stop(60, 60);
  if (feas.status != model_code::ok) return stop(146, feas.status);
  // A success without a point cannot seed the search.
  if (!feas.ok || len(feas.x) != n) return stop(146, 0);
  seeds.push_back(clamp_into_box(feas.x));
  FL anchors;
  for (int64_t r = 0; r < k; ++r) {
    if (admitted.ceiling_reached()) return stop(146, lp_code::iteration_limit, r);
    // Handing an anchor's solve the box system.
    guard::charge(static_cast<uint64_t>(box.rows + 1), static_cast<uint64_t>(n) + 1, guard::kOp);
    const lp::LPSolution lp =
        lp::lp_solve(objective_row(C, n, r), 0.0, box.a, box.rows, n, box.senses, box.rhs, false, 1000, 1e-9, 1e-9);
    if (lp.status == lp_code::unbounded) return stop(61, 61, r);
    if (lp.status != model_code::ok || !lp.ok || len(lp.x) != n) return stop(146, lp.status, r);
    anchors.push_back(lp.objective);
    seeds.push_back(clamp_into_box(lp.x));
  }
  SearchInput in;
  in.k = k;
  in.n = n;
  in.m = m;
  in.pc = crossover_prob;
  in.pm = mutation_prob;
  in.A = &A;
  in.senses = &senses;
  in.rhs = &rhs;
  in.lower = &lower;
  in.upper = &upper;
  in.P = P;
  in.G = G;
  in.w = w;
  in.seed = seed;
  return nsga2_search(in, C, seeds, anchors);
}

// NSGA-II over linear objectives as `optimization.multiobjective.nsga2_linear` with population 64, 50 generations,
// crossover probability 0.9 and mutation probability 0.1. C is the n_objectives x n_vars objective matrix flat
// row-major (row r the cost vector of objective r, all minimised); A is m x n_vars flat row-major with senses 0 <=, 1
// =, 2 >= against rhs, and x >= 0, within lower <= x <= upper; max_front caps the front returned and seed keys the
// draws.
// Returns: a Nsga2Result record: status (144 a checked heuristic front, not proven Pareto optimal; 60 infeasible, 61
// an objective unbounded, 143 parameter out of range, 145 work limit, 146 an inner LP failed, or a validation code;
// see `optimization.multiobjective.mo_status_name`), certified (the front passed its checks), front_size, n_vars,
// n_objectives, generations, evaluations, feasible_count, inner_status, failed_objective, searched, worst_violation,
// anchors (each objective's LP minimum), ideal_gap (per objective, the front's best minus that minimum), front_x
// (front_size x n_vars, row-major) and front_f (front_size x n_objectives, row-major).
Nsga2Result nsga2_linear_default(const FL& C, int64_t n_objectives, int64_t n_vars, const FL& A, int64_t m,
                                 const IL& senses, const FL& rhs, const FL& lower, const FL& upper,
                                 int64_t max_front, uint64_t seed) {
  return nsga2_linear(C, n_objectives, n_vars, A, m, senses, rhs, lower, upper, 64, 50, 0.9, 0.1, max_front, seed);
}

// ---- Dominance of two points --------------------------------------------------

// Compares two objective vectors under Pareto dominance, all objectives minimised: a dominates b when it is no worse
// in every objective and strictly better in one; weak dominance drops the strict part. Only the first n_objectives (1
// to 64) entries of a and b are read.
// Returns: a DominanceCheck record: status (0, 148 objective count out of range, 1 a list too short, 26 a non-finite
// entry), objectives, equal, a_dominates_b, b_dominates_a, a_weakly_dominates_b, b_weakly_dominates_a, incomparable
// and first_difference (first objective where they differ, -1 when equal).
DominanceCheck mo_dominance(const FL& a, const FL& b, int64_t n_objectives) {
  DominanceCheck out;
  out.objectives = n_objectives;
  const int64_t m = n_objectives;
  if (m < 1 || m > 64) {
    out.status = mo_code::objective_count_out_of_range;
    return out;
  }
  if (len(a) < m || len(b) < m) {
    out.status = model_code::parallel_arrays_length_mismatch;
    return out;
  }
  for (int64_t k = 0; k < m; ++k)
    if (!finite(a[z(k)]) || !finite(b[z(k)])) {
      out.status = model_code::non_finite_value;
      return out;
    }
  FL set(a.begin(), a.begin() + m);
  set.insert(set.end(), b.begin(), b.begin() + m);
  const bool ab = dominates(set, m, 0, 1), ba = dominates(set, m, 1, 0);
  if (ab != dominates_by_rows(set, m, 0, 1) || ba != dominates_by_rows(set, m, 1, 0)) {
    out.status = mo_code::answer_failed_verification_against_input;
    return out;
  }
  out.a_dominates_b = ab;
  out.b_dominates_a = ba;
  for (int64_t k = 0; k < m && out.first_difference < 0; ++k)
    if (a[z(k)] != b[z(k)]) out.first_difference = k;
  out.equal = out.first_difference < 0;
  out.incomparable = !out.equal && !ab && !ba;
  out.a_weakly_dominates_b = weakly_dominates(set, m, 0, 1);
  out.b_weakly_dominates_a = weakly_dominates(set, m, 1, 0);
  return out;
}

const Module& module() {
  static const Module m{"optimization.multiobjective",
                        {
                            fn("mo_status_name", &mo_status_name),
                            fn("mo_matrix_defect", &mo_matrix_defect),
                            fn("nondominated_sort", &nondominated_sort),
                            fn("pareto_certify", &pareto_certify),
                            fn("crowding_distance", &crowding_distance),
                            fn("nsga2_select", &nsga2_select),
                            fn("mo_reference_point", &mo_reference_point),
                            fn("hypervolume", &hypervolume),
                            fn("hypervolume_default", &hypervolume_default),
                            fn("lexicographic_linear", &lexicographic_linear),
                            fn("lexicographic_linear_default", &lexicographic_linear_default),
                            fn("nsga2_linear", &nsga2_linear),
                            fn("nsga2_linear_default", &nsga2_linear_default),
                            fn("mo_dominance", &mo_dominance),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::multiobjective
