// Module optimization.routing: travelling-salesman tours on a flat directed
// distance matrix (checks, nearest neighbour, 2-opt and Or-opt local search,
// iterated local search with a keyed double-bridge kick) and capacitated and
// time-window vehicle routing (instance checks, the vehicle bound, the route
// audit and a cheapest-insertion solver with route improvement).
//
// No function raises on bad data: every rejection is the status code in the
// first field of the record. Searches are bounded by a counted work budget,
// never by a clock, and draw randomness only from keyed Philox streams, so
// equal arguments give equal records.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/numtext.h"
#include "core/philox.h"
#include "library/combinatorial.h"
#include "numeric/permutation.h"

namespace vorn::lib::optimization::routing {

namespace {

using IL = std::vector<int64_t>;
using FL = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

constexpr int64_t kNodeCeiling = 4096;
constexpr int64_t kWorkBudget = int64_t{1} << 25;
constexpr int64_t kMoveCap = 65536;
constexpr int64_t kTriangleLimit = 96;

constexpr int64_t kOk = 120;
constexpr int64_t kNotLocalOptimum = 121;
constexpr int64_t kNoSolution = 122;
constexpr int64_t kProvenInfeasible = 123;
constexpr int64_t kShapeInvalid = 124;
constexpr int64_t kTooLarge = 125;
constexpr int64_t kLengthMismatch = 126;
constexpr int64_t kBadDistance = 127;
constexpr int64_t kBadParameter = 128;
constexpr int64_t kBadTour = 129;

int64_t work_budget() { return static_cast<int64_t>(guard::work_budget(kWorkBudget)); }

uint64_t stream_id(std::string_view name) { return fnv::seeded_fnv1a64(name, 0) % 65527 + 8; }

// ---- Records ------------------------------------------------------------------

struct RouteMatrixCensus {
  int64_t status = 0;
  int64_t n = 0;
  bool symmetric = false;
  double max_asymmetry = -1.0;
  int64_t asymmetry_row = -1;
  int64_t asymmetry_col = -1;
  bool has_off_diagonal = false;
  double min_off_diagonal = 0.0;
  double max_off_diagonal = 0.0;
  int64_t zero_off_diagonal_count = 0;
  bool triangle_checked = false;
  bool triangle_holds = false;
  double max_triangle_excess = -1.0;
  int64_t first_bad_index = -1;
};
VORN_RECORD(RouteMatrixCensus, status, n, symmetric, max_asymmetry, asymmetry_row, asymmetry_col, has_off_diagonal,
            min_off_diagonal, max_off_diagonal, zero_off_diagonal_count, triangle_checked, triangle_holds,
            max_triangle_excess, first_bad_index)

struct RouteTourCheck {
  int64_t status = 0;
  int64_t n = 0;
  bool shape_ok = false;
  bool closed = false;
  bool permutation = false;
  int64_t repeat_visits = 0;
  int64_t missing_cities = 0;
  int64_t first_bad_position = -1;
  int64_t first_missing_city = -1;
};
VORN_RECORD(RouteTourCheck, status, n, shape_ok, closed, permutation, repeat_visits, missing_cities,
            first_bad_position, first_missing_city)

struct RouteScalar {
  int64_t status = 0;
  bool ok = false;
  double value = 0.0;
};
VORN_RECORD(RouteScalar, status, ok, value)

struct RouteTour {
  int64_t status = 0;
  int64_t n = 0;
  bool feasible = false;
  bool verified = false;
  double length = 0.0;
  IL tour;
  bool has_initial_length = false;
  double initial_length = 0.0;
  double improvement = -1.0;
  bool local_optimum = false;
  bool used_two_opt = false;
  bool used_or_opt = false;
  int64_t max_segment = 0;
  int64_t moves_attempted = 0;
  int64_t moves_applied = 0;
  int64_t evaluations = 0;
  int64_t rejected_moves = 0;
  int64_t kicks = 0;
  int64_t kicks_accepted = 0;
  bool asymmetric = false;
  double max_asymmetry = -1.0;
  uint64_t seed = 0;
};
VORN_RECORD(RouteTour, status, n, feasible, verified, length, tour, has_initial_length, initial_length, improvement,
            local_optimum, used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations,
            rejected_moves, kicks, kicks_accepted, asymmetric, max_asymmetry, seed)

struct RouteVehicleBound {
  int64_t status = 0;
  int64_t count = 0;
  bool bound_computed = false;
  int64_t lower_bound = 0;
  int64_t ffd_bins = 0;
  int64_t ff_bins = 0;
  double total_demand = 0.0;
  double max_demand = 0.0;
  int64_t oversize_count = 0;
  int64_t first_index = -1;
};
VORN_RECORD(RouteVehicleBound, status, count, bound_computed, lower_bound, ffd_bins, ff_bins, total_demand,
            max_demand, oversize_count, first_index)

struct RouteAudit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t customer_count = 0;
  int64_t route_count = 0;
  bool time_windows = false;
  bool feasible = false;
  bool each_customer_once = false;
  int64_t customers_visited = 0;
  int64_t duplicate_visits = 0;
  int64_t customers_missing = 0;
  bool finite = false;
  double total_distance = 0.0;
  FL route_loads;
  FL route_distances;
  FL route_end_times;
  int64_t overloaded_routes = 0;
  int64_t late_stops = 0;
  double max_overload = -1.0;
  double max_lateness = -1.0;
  int64_t violation_route = -1;
  int64_t violation_position = -1;
  int64_t violation_node = -1;
};
VORN_RECORD(RouteAudit, status, n, customer_count, route_count, time_windows, feasible, each_customer_once,
            customers_visited, duplicate_visits, customers_missing, finite, total_distance, route_loads,
            route_distances, route_end_times, overloaded_routes, late_stops, max_overload, max_lateness,
            violation_route, violation_position, violation_node)

struct RouteSolution {
  int64_t status = 0;
  int64_t n = 0;
  int64_t customer_count = 0;
  int64_t vehicle_limit = 0;
  bool time_windows = false;
  bool feasible = false;
  bool infeasibility_proven = false;
  bool audited = false;
  double total_distance = 0.0;
  int64_t route_count = 0;
  IL route_nodes;
  IL route_offsets;
  FL route_loads;
  FL route_distances;
  FL route_end_times;
  int64_t vehicle_bound = 0;
  int64_t ffd_bins = 0;
  double max_overload = -1.0;
  double max_lateness = -1.0;
  int64_t violation_route = -1;
  int64_t violation_position = -1;
  int64_t violation_node = -1;
  int64_t passes_started = 0;
  int64_t candidates_accepted = 0;
  int64_t moves_attempted = 0;
  int64_t moves_applied = 0;
  bool local_optimum = false;
  uint64_t seed = 0;
};
VORN_RECORD(RouteSolution, status, n, customer_count, vehicle_limit, time_windows, feasible, infeasibility_proven,
            audited, total_distance, route_count, route_nodes, route_offsets, route_loads, route_distances,
            route_end_times, vehicle_bound, ffd_bins, max_overload, max_lateness, violation_route,
            violation_position, violation_node, passes_started, candidates_accepted, moves_attempted, moves_applied,
            local_optimum, seed)

// ---- The matrix and tours -------------------------------------------------------

std::size_t idx(int64_t v) { return static_cast<std::size_t>(v); }

int64_t distance_shape_check(const FL& dist, int64_t n) {
  if (n < 1) return kShapeInvalid;
  if (n > kNodeCeiling) return kTooLarge;
  if (dist.size() != static_cast<uint64_t>(n * n)) return kShapeInvalid;
  return kOk;
}

bool entry_valid(double v, bool diagonal) {
  if (!std::isfinite(v)) return false;
  if (diagonal) return v == 0.0;
  return v >= 0.0 && v <= 1e300;
}

// Flat index of the first invalid entry in row-major order, or -1.
int64_t distance_entry_check(const FL& dist, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      if (!entry_valid(dist[idx(i * n + j)], i == j)) return i * n + j;
  return -1;
}

// Shape, then entries: 120 or the failing code.
int64_t matrix_acceptance(const FL& dist, int64_t n) {
  const int64_t s = distance_shape_check(dist, n);
  if (s != kOk) return s;
  return distance_entry_check(dist, n) >= 0 ? kBadDistance : kOk;
}

double distance_at(const FL& dist, int64_t n, int64_t i, int64_t j) { return dist[idx(i * n + j)]; }

Rows distance_rows(const FL& dist, int64_t n) {
  guard::check_allocation(static_cast<uint64_t>(n) * static_cast<uint64_t>(n), sizeof(double));
  Rows rows(idx(n));
  for (int64_t i = 0; i < n; ++i)
    rows[idx(i)].assign(dist.begin() + i * n, dist.begin() + (i + 1) * n);
  return rows;
}

double max_asymmetry(const FL& dist, int64_t n) {
  double m = 0.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j)
      m = std::max(m, std::fabs(distance_at(dist, n, i, j) - distance_at(dist, n, j, i)));
  return m;
}

IL close_tour(std::span<const int64_t> open) {
  IL closed(open.begin(), open.end());
  if (!closed.empty()) closed.push_back(closed.front());
  return closed;
}

double closed_tour_length(const Rows& rows, std::span<const int64_t> closed) {
  return combinatorial::tsp_tour_length(rows, closed);
}

double open_tour_length(const Rows& rows, std::span<const int64_t> open) {
  const IL closed = close_tour(open);
  return closed_tour_length(rows, closed);
}

// Describes a routing distance matrix: its largest asymmetry abs(d_ij - d_ji) and where, the range of the
// off-diagonal entries and how many are zero, and, for n <= 96 only, whether the triangle inequality d_ij <= d_ik +
// d_kj holds (to 3 ulps) and by how much it fails at worst. dist is the n x n directed distance matrix flat row-major
// (dist[i * n + j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096 (status 127
// with first_bad_index otherwise).
// Returns: a RouteMatrixCensus record: status (120 accepted, 124 shape, 125 too large, 127 bad entry), n, symmetric,
// max_asymmetry, asymmetry_row and asymmetry_col, has_off_diagonal, min_off_diagonal, max_off_diagonal,
// zero_off_diagonal_count, triangle_checked, triangle_holds, max_triangle_excess and first_bad_index (flat index of
// the first bad entry, -1 when none).
RouteMatrixCensus distance_matrix_check(const FL& dist, int64_t n) {
  RouteMatrixCensus r;
  r.n = n;
  r.status = distance_shape_check(dist, n);
  if (r.status != kOk) return r;
  const int64_t bad = distance_entry_check(dist, n);
  if (bad >= 0) {
    r.status = kBadDistance;
    r.first_bad_index = bad;
    return r;
  }
  auto d = [&](int64_t i, int64_t j) { return distance_at(dist, n, i, j); };
  double asym = 0.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) {
      const double a = std::fabs(d(i, j) - d(j, i));
      if (a > asym) {
        r.asymmetry_row = i;
        r.asymmetry_col = j;
      }
      asym = std::max(asym, a);
    }
  r.max_asymmetry = asym;
  r.symmetric = asym == 0.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const double v = d(i, j);
      if (v == 0.0) ++r.zero_off_diagonal_count;
      if (!r.has_off_diagonal) {
        r.min_off_diagonal = r.max_off_diagonal = v;
        r.has_off_diagonal = true;
      } else {
        r.min_off_diagonal = std::min(r.min_off_diagonal, v);
        r.max_off_diagonal = std::max(r.max_off_diagonal, v);
      }
    }
  if (n <= kTriangleLimit) {
    double excess = 0.0;
    bool holds = true;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double dij = d(i, j);
        const double tol = 3 * 0x1p-52 * std::fabs(dij);
        for (int64_t k = 0; k < n; ++k) {
          if (k == i || k == j) continue;
          const double e = dij - (d(i, k) + d(k, j));
          if (e > excess && e > tol) {
            excess = e;
            holds = false;
          }
        }
      }
    r.triangle_checked = true;
    r.triangle_holds = holds;
    r.max_triangle_excess = excess;
  }
  r.status = kOk;
  return r;
}

// Checks a closed tour of n cities: n + 1 entries, the first n a permutation of 0..n-1 and the last equal to the
// first (it need not start at city 0).
// Returns: a RouteTourCheck record: status (120 valid, 129 not a closed tour, 124 or 125 for n out of range), n,
// shape_ok (length n + 1), closed, permutation, repeat_visits, missing_cities, first_bad_position and
// first_missing_city (-1 when none).
RouteTourCheck tour_check(const IL& tour, int64_t n) {
  RouteTourCheck r;
  r.n = n;
  if (n < 1) {
    r.status = kShapeInvalid;
    return r;
  }
  if (n > kNodeCeiling) {
    r.status = kTooLarge;
    return r;
  }
  if (tour.size() != static_cast<uint64_t>(n + 1)) {
    r.status = kBadTour;
    return r;
  }
  std::vector<int64_t> count(idx(n), 0);
  for (int64_t p = 0; p < n; ++p) {
    const int64_t c = tour[idx(p)];
    if (c < 0 || c >= n) {
      if (r.first_bad_position < 0) r.first_bad_position = p;
      continue;
    }
    if (count[idx(c)] > 0) {
      ++r.repeat_visits;
      if (r.first_bad_position < 0) r.first_bad_position = p;
    }
    ++count[idx(c)];
  }
  for (int64_t c = 0; c < n; ++c)
    if (count[idx(c)] == 0) {
      ++r.missing_cities;
      if (r.first_missing_city < 0) r.first_missing_city = c;
    }
  r.closed = tour[idx(n)] == tour[0];
  r.permutation = r.repeat_visits == 0 && r.missing_cities == 0 && r.first_bad_position < 0;
  r.shape_ok = true;
  r.status = r.permutation && r.closed ? kOk : kBadTour;
  return r;
}

// The length of a closed tour (n + 1 cities, last equal to first) under a directed distance matrix: the sum of
// dist[from * n + to] over its n legs, in order. dist is the n x n directed distance matrix flat row-major (dist[i *
// n + j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteScalar record: status (120, 129 a bad tour, or a matrix code), ok and value (the length).
RouteScalar tour_length_flat(const FL& dist, int64_t n, const IL& tour) {
  RouteScalar r;
  r.status = matrix_acceptance(dist, n);
  if (r.status != kOk) return r;
  if (tour_check(tour, n).status != kOk) {
    r.status = kBadTour;
    return r;
  }
  const double v = closed_tour_length(distance_rows(dist, n), tour);
  if (!std::isfinite(v)) {
    r.status = kBadDistance;
    return r;
  }
  r.ok = true;
  r.value = v;
  return r;
}

// ---- Tours: construction and the record's two forms -------------------------------

RouteTour route_tour_failure(int64_t status, int64_t n, uint64_t seed) {
  RouteTour r;
  r.status = status;
  r.n = n;
  r.seed = seed;
  return r;
}

// Open tour from city 0, each step to the nearest unvisited city (lowest
// index on ties); empty when the construction fails its own verification.
IL nearest_neighbour_tour(const Rows& rows, int64_t n) {
  std::vector<char> visited(idx(n), 0);
  IL path{0};
  visited[0] = 1;
  int64_t current = 0;
  for (int64_t step = 0; step + 1 < n; ++step) {
    double best = 1e308;
    int64_t next = -1;
    for (int64_t m = 0; m < n; ++m) {
      if (visited[idx(m)]) continue;
      const double v = rows[idx(current)][idx(m)];
      if (v < best) {
        best = v;
        next = m;
      }
    }
    if (next < 0) return {};
    path.push_back(next);
    visited[idx(next)] = 1;
    current = next;
  }
  path.push_back(0);
  if (path.size() != static_cast<uint64_t>(n + 1) || path.front() != 0 || path.back() != 0) return {};
  path.pop_back();
  if (!numeric::is_permutation(path, n)) return {};
  return path;
}

struct SearchTallies {
  IL tour;  // open
  double length = 0.0;
  double initial_length = 0.0;
  bool local_optimum = false;
  bool use_two_opt = false;
  bool use_or_opt = false;
  int64_t max_segment = 0;
  int64_t moves_attempted = 0;
  int64_t moves_applied = 0;
  int64_t evaluations = 0;
  int64_t rejected_moves = 0;
  int64_t kicks = 0;
  int64_t kicks_accepted = 0;
  double max_asymmetry = 0.0;
  uint64_t seed = 0;
};

RouteTour finish_route_tour(const SearchTallies& s, int64_t n) {
  if (!numeric::is_permutation(s.tour, n)) return route_tour_failure(kBadTour, n, s.seed);
  if (!std::isfinite(s.length)) return route_tour_failure(kBadDistance, n, s.seed);
  RouteTour r;
  r.status = s.local_optimum ? kOk : kNotLocalOptimum;
  r.n = n;
  r.feasible = r.verified = true;
  r.length = s.length;
  r.tour = close_tour(s.tour);
  r.initial_length = s.initial_length;
  r.has_initial_length = std::isfinite(s.initial_length);
  const double gain = s.initial_length - s.length;
  r.improvement = std::isfinite(gain) ? gain : -1.0;
  r.local_optimum = s.local_optimum;
  r.used_two_opt = s.use_two_opt;
  r.used_or_opt = s.use_or_opt;
  r.max_segment = s.max_segment;
  r.moves_attempted = s.moves_attempted;
  r.moves_applied = s.moves_applied;
  r.evaluations = s.evaluations;
  r.rejected_moves = s.rejected_moves;
  r.kicks = s.kicks;
  r.kicks_accepted = s.kicks_accepted;
  r.max_asymmetry = s.max_asymmetry;
  r.asymmetric = s.max_asymmetry > 0;
  r.seed = s.seed;
  return r;
}

// A travelling-salesman tour by nearest neighbour: from city 0, each step to the nearest unvisited city (the lowest
// index on a tie), then back to 0. dist is the n x n directed distance matrix flat row-major (dist[i * n + j] from i
// to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096. It makes no improvement, so its
// status is 121.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed (0 for this construction).
RouteTour tsp_greedy_flat(const FL& dist, int64_t n) {
  const int64_t status = matrix_acceptance(dist, n);
  if (status != kOk) return route_tour_failure(status, n, 0);
  const Rows rows = distance_rows(dist, n);
  const IL open = nearest_neighbour_tour(rows, n);
  if (open.size() != idx(n)) return route_tour_failure(kBadTour, n, 0);
  IL closed = close_tour(open);
  const double length = closed_tour_length(rows, closed);
  if (!std::isfinite(length)) return route_tour_failure(kBadDistance, n, 0);
  RouteTour r;
  r.status = kNotLocalOptimum;
  r.n = n;
  r.feasible = r.verified = true;
  r.length = r.initial_length = length;
  r.has_initial_length = true;
  r.improvement = 0.0;
  r.tour = std::move(closed);
  r.max_asymmetry = max_asymmetry(dist, n);
  r.asymmetric = r.max_asymmetry > 0;
  return r;
}

// ---- Local search -----------------------------------------------------------------

struct RunResult {
  int64_t budget = 0;
  IL tour;
  double length = 0.0;
  int64_t moves_attempted = 0;
  int64_t moves_applied = 0;
  int64_t evaluations = 0;
  bool local_optimum = false;
  int64_t rejected = 0;
  bool internal_failure = false;
};

// A change improves when it lies below -2^-49 times the largest distance
// that enters it (-0.0 when that magnitude is not finite).
bool improves(double delta, double magnitude) {
  const double bound = std::isfinite(magnitude) ? -(0x1p-49 * magnitude) : -0.0;
  return delta < bound;
}

RunResult local_search_run(const FL& dist, int64_t n, const Rows& rows, const IL& start, bool use_two_opt,
                           bool use_or_opt, int64_t max_segment, int64_t max_moves, bool asymmetric,
                           int64_t budget) {
  auto d = [&](int64_t a, int64_t b) { return distance_at(dist, n, a, b); };
  RunResult out;
  out.tour = start;
  out.length = open_tour_length(rows, out.tour);
  int64_t B = budget - (n + 1);
  if (max_moves < 1 || B < 1) {
    out.budget = B;
    return out;
  }
  IL& t = out.tour;
  FL P(idx(n), 0.0);
  enum class Kind { None, TwoOpt, OrOpt };
  for (;;) {
    if (asymmetric) {
      P[0] = 0.0;
      for (int64_t k = 0; k + 1 < n; ++k)
        P[idx(k + 1)] = P[idx(k)] + d(t[idx(k + 1)], t[idx(k)]) - d(t[idx(k)], t[idx(k + 1)]);
    }
    B -= n;
    Kind kind = Kind::None;
    double best = 0.0;
    int64_t bi = 0, bj = 0, bs = 0, bl = 0, bg = 0;
    auto consider = [&](double delta, double magnitude) {
      if (!improves(delta, magnitude)) return false;
      return kind == Kind::None || delta < best;
    };
    if (use_two_opt && n >= 3) {
      for (int64_t i = 1; i <= n - 2; ++i) {
        if (B <= 0) {
          out.budget = B;
          return out;
        }
        for (int64_t j = i + 1; j <= n - 1; ++j) {
          const int64_t a = t[idx(i - 1)], b = t[idx(i)], c = t[idx(j)], e = t[idx((j + 1) % n)];
          const double dab = d(a, b), dce = d(c, e), dac = d(a, c), dbe = d(b, e);
          const double pd = P[idx(j)] - P[idx(i)];
          const double delta = dac + dbe - dab - dce + pd;
          const double m = std::max({dab, dce, dac, dbe, std::fabs(pd)});
          ++out.evaluations;
          --B;
          if (consider(delta, m)) {
            kind = Kind::TwoOpt;
            best = delta;
            bi = i;
            bj = j;
          }
        }
      }
    }
    if (use_or_opt && n >= 4 && max_segment >= 1) {
      for (int64_t L = 1; L <= max_segment; ++L) {
        for (int64_t s = 1; s <= n - L; ++s) {
          if (B <= 0) {
            out.budget = B;
            return out;
          }
          const int64_t p = t[idx(s - 1)], f = t[idx(s)], l = t[idx(s + L - 1)], x = t[idx((s + L) % n)];
          const double dpf = d(p, f), dlx = d(l, x), dpx = d(p, x);
          for (int64_t g = 0; g < n; ++g) {
            if (g >= s - 1 && g <= s + L - 1) continue;
            const int64_t u = t[idx(g)], w = t[idx((g + 1) % n)];
            const double duw = d(u, w), duf = d(u, f), dlw = d(l, w);
            const double delta = dpx + duf + dlw - dpf - dlx - duw;
            const double m = std::max({dpf, dlx, dpx, duw, duf, dlw});
            ++out.evaluations;
            --B;
            if (consider(delta, m)) {
              kind = Kind::OrOpt;
              best = delta;
              bs = s;
              bl = L;
              bg = g;
            }
          }
        }
      }
    }
    if (kind == Kind::None) {
      out.local_optimum = n < 3 || out.evaluations > 0;
      out.budget = B;
      return out;
    }
    IL next;
    next.reserve(idx(n));
    if (kind == Kind::TwoOpt) {
      next = t;
      std::reverse(next.begin() + bi, next.begin() + bj + 1);
    } else {
      for (int64_t k = 0; k < n; ++k) {
        if (k >= bs && k <= bs + bl - 1) continue;
        next.push_back(t[idx(k)]);
        if (k == bg) next.insert(next.end(), t.begin() + bs, t.begin() + bs + bl);
      }
    }
    ++out.moves_attempted;
    if (!numeric::is_permutation(next, n)) {
      out.internal_failure = true;
      out.tour.clear();
      out.length = 0.0;
      out.budget = B;
      return out;
    }
    const double c2 = open_tour_length(rows, next);
    B -= n + 1;
    if (!std::isfinite(c2) || !(c2 < out.length)) {
      out.rejected = 1;
      out.local_optimum = false;
      out.budget = B;
      return out;
    }
    t = std::move(next);
    out.length = c2;
    ++out.moves_applied;
    if (out.moves_applied >= max_moves || B <= 0) {
      out.local_optimum = false;
      out.budget = B;
      return out;
    }
  }
}

// ---- The double-bridge kick ---------------------------------------------------------

double kick_unit(uint64_t seed, uint64_t q) {
  static const uint64_t sid = stream_id("optimization.routing.kick");
  return philox::word_to_unit(philox::philox4x64_10_word(seed, 0, 0, 0, 0, sid, q));
}

int64_t kick_draw(uint64_t seed, uint64_t q, int64_t bound) {
  return static_cast<int64_t>(std::trunc(kick_unit(seed, q) * static_cast<double>(bound)));
}

IL double_bridge_kick(const IL& t, int64_t n, uint64_t seed, uint64_t k) {
  if (n <= 3) return t;
  const uint64_t q = 3 * k;
  const int64_t p1 = n >= 5 ? 1 + std::min(kick_draw(seed, q, n - 3), n - 4) : 1;
  const int64_t p2 = p1 + 1 < n - 2 ? p1 + 1 + std::min(kick_draw(seed, q + 1, n - 2 - p1), n - 3 - p1) : p1 + 1;
  const int64_t p3 = p2 + 1 < n - 1 ? p2 + 1 + std::min(kick_draw(seed, q + 2, n - 1 - p2), n - 2 - p2) : p2 + 1;
  IL out;
  out.reserve(idx(n));
  out.insert(out.end(), t.begin(), t.begin() + p1);
  out.insert(out.end(), t.begin() + p2, t.begin() + p3);
  out.insert(out.end(), t.begin() + p1, t.begin() + p2);
  out.insert(out.end(), t.begin() + p3, t.begin() + n);
  return out;
}

RouteTour tsp_search(const FL& dist, int64_t n, int64_t max_moves, bool use_two_opt, bool use_or_opt,
                     int64_t max_segment, int64_t kicks, uint64_t seed) {
  const int64_t status = matrix_acceptance(dist, n);
  if (status != kOk) return route_tour_failure(status, n, seed);
  max_moves = std::clamp<int64_t>(max_moves, 0, kMoveCap);
  max_segment = std::min(max_segment, n - 2);
  if (max_segment < 2) max_segment = 1;
  kicks = n < 4 ? 0 : std::clamp<int64_t>(kicks, 0, kMoveCap);

  const Rows rows = distance_rows(dist, n);
  const IL start = nearest_neighbour_tour(rows, n);
  if (start.size() != idx(n)) return route_tour_failure(kBadTour, n, seed);
  const double asym = max_asymmetry(dist, n);
  const bool asymmetric = asym > 0;
  const double start_length = open_tour_length(rows, start);
  if (!std::isfinite(start_length)) return route_tour_failure(kBadDistance, n, seed);

  RunResult run = local_search_run(dist, n, rows, start, use_two_opt, use_or_opt, max_segment, max_moves, asymmetric,
                                   work_budget());
  if (run.internal_failure) return route_tour_failure(kBadTour, n, seed);
  SearchTallies s;
  s.tour = run.tour;
  s.length = run.length;
  s.local_optimum = run.local_optimum;
  s.moves_attempted = run.moves_attempted;
  s.moves_applied = run.moves_applied;
  s.evaluations = run.evaluations;
  s.rejected_moves = run.rejected;
  int64_t budget = run.budget;
  for (int64_t k = 0; k < kicks; ++k) {
    if (budget <= 0) break;
    const IL kicked = double_bridge_kick(s.tour, n, seed, static_cast<uint64_t>(k));
    if (!numeric::is_permutation(kicked, n)) return route_tour_failure(kBadTour, n, seed);
    run = local_search_run(dist, n, rows, kicked, use_two_opt, use_or_opt, max_segment, max_moves, asymmetric,
                           budget - n);
    budget = run.budget;
    if (run.internal_failure) return route_tour_failure(kBadTour, n, seed);
    if (run.length < s.length) {
      s.tour = run.tour;
      s.length = run.length;
      s.local_optimum = run.local_optimum;
      ++s.kicks_accepted;
    }
    s.moves_attempted += run.moves_attempted;
    s.moves_applied += run.moves_applied;
    s.evaluations += run.evaluations;
    s.rejected_moves += run.rejected;
    s.kicks = k + 1;
  }
  s.initial_length = start_length;
  s.use_two_opt = use_two_opt;
  s.use_or_opt = use_or_opt;
  s.max_segment = max_segment;
  s.max_asymmetry = asym;
  s.seed = seed;
  return finish_route_tour(s, n);
}

// Improves the nearest-neighbour tour from city 0 by 2-opt (segment reversal), taking the best improving move each
// pass, until no move improves (status 120) or max_moves moves (at most 65,536) or the work budget are used (status
// 121). dist is the n x n directed distance matrix flat row-major (dist[i * n + j] from i to j), entries finite, >= 0
// and <= 1e300 with a zero diagonal, 1 <= n <= 4,096; an asymmetric matrix is handled by pricing the reversed
// segment's direction.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed.
RouteTour tsp_two_opt(const FL& dist, int64_t n, int64_t max_moves) {
  return tsp_search(dist, n, max_moves, true, false, 1, 0, 0);
}

// Improves the nearest-neighbour tour from city 0 by Or-opt: moving a segment of 1 to max_segment consecutive cities
// (capped at n - 2) to another place in the tour, the best improving move each pass, until none improves (status 120)
// or max_moves moves or the work budget are used (121). dist is the n x n directed distance matrix flat row-major
// (dist[i * n + j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed.
RouteTour tsp_or_opt(const FL& dist, int64_t n, int64_t max_moves, int64_t max_segment) {
  return tsp_search(dist, n, max_moves, false, true, max_segment, 0, 0);
}

// Improves the nearest-neighbour tour from city 0 by best-improvement local search over the chosen moves, 2-opt
// (use_two_opt) and Or-opt segments of up to max_segment cities (use_or_opt), until no move improves (status 120) or
// max_moves moves or the work budget are used (121). dist is the n x n directed distance matrix flat row-major
// (dist[i * n + j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed.
RouteTour tsp_local_search(const FL& dist, int64_t n, int64_t max_moves, bool use_two_opt, bool use_or_opt,
                           int64_t max_segment) {
  return tsp_search(dist, n, max_moves, use_two_opt, use_or_opt, max_segment, 0, 0);
}

// Iterated local search for a travelling-salesman tour: the 2-opt and Or-opt local search of
// `optimization.routing.tsp_local_search` from the nearest-neighbour tour, then up to kicks rounds (at most 65,536;
// none for n < 4) of a double-bridge kick of the best tour followed by local search, keeping a result only when
// shorter. The kicks draw from a keyed Philox stream of this module under the caller's seed, so equal arguments give
// equal tours. dist is the n x n directed distance matrix flat row-major (dist[i * n + j] from i to j), entries
// finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed.
RouteTour tsp_iterated_local_search(const FL& dist, int64_t n, int64_t max_moves, int64_t max_segment, int64_t kicks,
                                    uint64_t seed) {
  return tsp_search(dist, n, max_moves, true, true, max_segment, kicks, seed);
}

// Applies one double-bridge kick to a given closed tour (n + 1 cities): the open tour is cut into four parts at three
// positions drawn from the module's keyed Philox stream under seed and kick_index, and the middle two are swapped;
// tours of 3 cities or fewer stay unchanged. dist is the n x n directed distance matrix flat row-major (dist[i * n +
// j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096; a negative kick_index
// gives status 128.
// Returns: a RouteTour record: status (120 verified local optimum, 121 not a local optimum, or a failure code of
// `optimization.routing.route_status_name`), n, feasible, verified, length, tour (closed: n + 1 cities from city 0
// back to it), has_initial_length, initial_length, improvement (initial minus final length), local_optimum,
// used_two_opt, used_or_opt, max_segment, moves_attempted, moves_applied, evaluations, rejected_moves, kicks,
// kicks_accepted, asymmetric, max_asymmetry and seed (status 121; improvement is negative when the kick lengthens the
// tour).
RouteTour tsp_perturb_double_bridge(const FL& dist, int64_t n, const IL& tour, uint64_t seed, int64_t kick_index) {
  const int64_t status = matrix_acceptance(dist, n);
  if (status != kOk) return route_tour_failure(status, n, seed);
  if (tour_check(tour, n).status != kOk) return route_tour_failure(kBadTour, n, seed);
  if (kick_index < 0) return route_tour_failure(kBadParameter, n, seed);
  const Rows rows = distance_rows(dist, n);
  const IL t(tour.begin(), tour.begin() + n);
  const double l0 = open_tour_length(rows, t);
  const IL kicked = double_bridge_kick(t, n, seed, static_cast<uint64_t>(kick_index));
  if (!numeric::is_permutation(kicked, n)) return route_tour_failure(kBadTour, n, seed);
  const double l1 = open_tour_length(rows, kicked);
  if (!std::isfinite(l0) || !std::isfinite(l1)) return route_tour_failure(kBadDistance, n, seed);
  RouteTour r;
  r.status = kNotLocalOptimum;
  r.n = n;
  r.feasible = r.verified = true;
  r.length = l1;
  r.tour = close_tour(kicked);
  r.has_initial_length = true;
  r.initial_length = l0;
  r.improvement = l0 - l1;
  r.kicks = n >= 4 ? 1 : 0;
  r.max_asymmetry = max_asymmetry(dist, n);
  r.asymmetric = r.max_asymmetry > 0;
  r.seed = seed;
  return r;
}

// ---- Vehicle-routing instances ---------------------------------------------------------

bool capacity_valid(double c) { return std::isfinite(c) && c > 0.0 && c <= 1e300; }
bool value_valid(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1e300; }

struct Instance {
  const FL& dist;
  int64_t n;
  const FL& demands;
  double capacity;
  const FL& ready;
  const FL& due;
  const FL& service;
  double d(int64_t i, int64_t j) const { return distance_at(dist, n, i, j); }
};

int64_t vrp_instance_check(const Instance& in, int64_t vehicles, bool tw) {
  const int64_t shape = distance_shape_check(in.dist, in.n);
  if (shape != kOk) return shape;
  if (distance_entry_check(in.dist, in.n) >= 0) return kBadDistance;
  const auto n = static_cast<uint64_t>(in.n);
  if (in.demands.size() != n) return kLengthMismatch;
  if (tw) {
    if (in.ready.size() != n || in.due.size() != n) return kLengthMismatch;
    if (in.service.size() != n) return kLengthMismatch;
  }
  if (!capacity_valid(in.capacity) || vehicles < 1 || vehicles > kNodeCeiling) return kBadParameter;
  if (!(in.demands[0] == 0.0)) return kBadParameter;
  for (double v : in.demands)
    if (!value_valid(v)) return kBadParameter;
  if (!tw) return kOk;
  if (!(in.service[0] == 0.0)) return kBadParameter;
  for (std::size_t i = 0; i < n; ++i)
    if (!value_valid(in.ready[i]) || !value_valid(in.due[i]) || !value_valid(in.service[i]) ||
        in.ready[i] > in.due[i])
      return kBadParameter;
  return kOk;
}

int64_t vehicle_lower_bound(std::span<const double> values, int64_t k, double capacity) {
  const double s = kahan::kahan_sum(values.first(idx(k)));
  if (!(std::isfinite(s) && s > 0.0)) return 0;
  const double q = s / capacity;
  double r = HUGE_VAL;
  if (std::isfinite(q)) r = std::ceil(q - std::fabs(q) * static_cast<double>(k + 1) * 0x1p-52);
  if (!std::isfinite(q) || !std::isfinite(r) || q > 4097 || r > 4097) return kNodeCeiling + 1;
  return std::max<int64_t>(1, static_cast<int64_t>(r));
}

// d - capacity beyond max(|d|, |capacity|) * 2^-51 (no slack when infinite).
bool oversize(double d, double capacity) {
  const double mag = std::max(std::fabs(d), std::fabs(capacity));
  const double tol = std::isfinite(mag) ? mag * 0x1p-51 : 0.0;
  return d - capacity > tol;
}

// Bounds the number of vehicles a capacitated routing instance needs: the lower bound ceil(total demand / capacity)
// (at least 1 when any demand is positive), with first-fit-decreasing and first-fit bin counts as upper estimates.
// demands lists the customers' demands (finite, >= 0, no depot entry); capacity must be positive and finite (status
// 128 otherwise). A demand above the capacity makes the instance infeasible (status 123).
// Returns: a RouteVehicleBound record: status (120, 123, 125 or 128), count, bound_computed, lower_bound, ffd_bins,
// ff_bins, total_demand, max_demand, oversize_count and first_index (first oversize or invalid demand, -1 when none).
RouteVehicleBound vrp_vehicle_bound(const FL& demands, double capacity) {
  RouteVehicleBound r;
  r.count = static_cast<int64_t>(demands.size());
  for (std::size_t i = 0; i < demands.size(); ++i)
    if (!value_valid(demands[i])) {
      r.status = kBadParameter;
      r.first_index = static_cast<int64_t>(i);
      return r;
    }
  if (!capacity_valid(capacity)) {
    r.status = kBadParameter;
    return r;
  }
  if (r.count > kNodeCeiling) {
    r.status = kTooLarge;
    return r;
  }
  r.total_demand = kahan::kahan_sum(demands);
  for (double v : demands) r.max_demand = std::max(r.max_demand, v);
  for (std::size_t i = 0; i < demands.size(); ++i)
    if (oversize(demands[i], capacity)) {
      if (r.oversize_count == 0) r.first_index = static_cast<int64_t>(i);
      ++r.oversize_count;
    }
  if (r.oversize_count > 0) {
    r.status = kProvenInfeasible;
    return r;
  }
  FL with_depot{0.0};
  with_depot.insert(with_depot.end(), demands.begin(), demands.end());
  r.status = kOk;
  r.bound_computed = true;
  r.lower_bound = vehicle_lower_bound(with_depot, r.count + 1, capacity);
  r.ffd_bins = combinatorial::bin_packing_first_fit_decreasing(demands, capacity);
  r.ff_bins = combinatorial::bin_packing_first_fit(demands, capacity);
  return r;
}

// ---- Route evaluation and the audit -------------------------------------------------------

struct RouteEvaluation {
  int64_t budget = 0;
  bool feasible = false;
  double load = 0.0;
  double distance = 0.0;
  double end_time = 0.0;
  double overload = 0.0;
  double max_lateness = 0.0;
  bool overloaded = false;
  int64_t late_stops = 0;
  int64_t violation_position = -1;
  int64_t violation_node = -1;
};

// Lateness beyond max(|due|, |at|) * factor * 2^-52 (no slack when infinite).
bool late(double at, double due, int64_t factor) {
  const double mag = std::max(std::fabs(due), std::fabs(at));
  const double tol = std::isfinite(mag) ? mag * static_cast<double>(factor) * 0x1p-52 : 0.0;
  return at - due > tol;
}

// Walks routes; keeps its leg and load lists between calls.
class RouteEvaluator {
 public:
  RouteEvaluator(const Instance& in, bool tw) : in_(in), tw_(tw) {}

  RouteEvaluation evaluate(std::span<const int64_t> v, int64_t budget) {
    RouteEvaluation e;
    const auto L = static_cast<int64_t>(v.size());
    e.budget = budget - (L + 2);
    if (L == 0) {
      e.feasible = true;
      e.end_time = tw_ ? in_.ready[0] : 0.0;
      return e;
    }
    legs_.clear();
    loads_.clear();
    int64_t prev = 0;
    double t = tw_ ? in_.ready[0] : 0.0;
    auto record = [&](double lateness, int64_t position, int64_t node) {
      ++e.late_stops;
      if (lateness > e.max_lateness) e.max_lateness = lateness;
      if (e.violation_position < 0) {
        e.violation_position = position;
        e.violation_node = node;
      }
    };
    for (int64_t j = 0; j < L; ++j) {
      const int64_t node = v[idx(j)];
      const double leg = in_.d(prev, node);
      legs_.push_back(leg);
      loads_.push_back(in_.demands[idx(node)]);
      if (tw_) {
        const double arrival = t + leg;
        const double start = std::max(in_.ready[idx(node)], arrival);
        if (late(start, in_.due[idx(node)], j + 2)) record(start - in_.due[idx(node)], j, node);
        t = start + in_.service[idx(node)];
      }
      prev = node;
    }
    const double back = in_.d(prev, 0);
    legs_.push_back(back);
    const double ret = t + back;
    if (tw_ && late(ret, in_.due[0], L + 2)) record(ret - in_.due[0], L, 0);
    const double end_time = tw_ ? ret : 0.0;
    const double load = kahan::kahan_sum(loads_);
    const double distance = kahan::kahan_sum(legs_);
    const double cap = in_.capacity;
    const double mag = std::max(std::fabs(cap), std::fabs(load));
    const double tol = std::isfinite(mag) ? mag * static_cast<double>(L + 1) * 0x1p-52 : 0.0;
    const bool over = load - cap > tol;
    if (over && e.violation_position < 0) {
      e.violation_position = L - 1;
      e.violation_node = v[idx(L - 1)];
    }
    if (std::isfinite(load) && std::isfinite(distance) && std::isfinite(end_time)) {
      e.load = load;
      e.distance = distance;
      e.end_time = end_time;
      e.overloaded = over;
      e.feasible = e.late_stops == 0 && !over;
      e.overload = over ? load - cap : 0.0;
    } else {
      e.feasible = false;
      e.load = e.distance = e.end_time = 0.0;
      e.overload = -1.0;
      e.max_lateness = -1.0;
      e.overloaded = false;
      e.late_stops = 0;
      e.violation_position = 0;
      e.violation_node = v[0];
    }
    return e;
  }

 private:
  const Instance& in_;
  bool tw_;
  FL legs_;
  FL loads_;
};

RouteAudit audit_failure(int64_t status, int64_t n, int64_t customers, int64_t routes, bool tw) {
  RouteAudit a;
  a.status = status;
  a.n = n;
  a.customer_count = customers;
  a.route_count = routes;
  a.time_windows = tw;
  return a;
}

RouteAudit audit_solution(const Instance& in, bool tw, RouteEvaluator& ev, const IL& nodes, const IL& offsets,
                          int64_t& budget) {
  const int64_t n = in.n;
  if (offsets.empty() || offsets[0] != 0) return audit_failure(kLengthMismatch, n, n - 1, 0, tw);
  const auto R = static_cast<int64_t>(offsets.size()) - 1;
  if (offsets.back() != static_cast<int64_t>(nodes.size())) return audit_failure(kLengthMismatch, n, n - 1, R, tw);
  for (int64_t k = 0; k < R; ++k)
    if (offsets[idx(k + 1)] < offsets[idx(k)]) {
      RouteAudit a = audit_failure(kLengthMismatch, n, n - 1, R, tw);
      a.violation_route = k;
      return a;
    }
  for (std::size_t p = 0; p < nodes.size(); ++p)
    if (nodes[p] < 1 || nodes[p] >= n) {
      RouteAudit a = audit_failure(kBadTour, n, n - 1, R, tw);
      a.violation_position = static_cast<int64_t>(p);
      a.violation_node = nodes[p];
      return a;
    }
  // Three lists of R Float64s, twelve Ints, four flags and three Float64s.
  // Routes of a solver's own are never empty, so this refuses only a
  // checked solution's many empty routes.
  guard::check_result_text(guard::least_record_text(
      10, 22,
      3 * guard::least_list_text(static_cast<uint64_t>(R), guard::kLeastFloatText) + 12 * guard::kLeastIntText +
          4 * guard::kLeastFlagText + 3 * guard::kLeastFloatText));
  RouteAudit a = audit_failure(kOk, n, n - 1, R, tw);
  std::vector<int64_t> visits(idx(n), 0);
  for (int64_t c : nodes) ++visits[idx(c)];
  for (int64_t c = 1; c < n; ++c) {
    if (visits[idx(c)] == 0) ++a.customers_missing;
    else ++a.customers_visited;
    if (visits[idx(c)] >= 2) a.duplicate_visits += visits[idx(c)] - 1;
  }
  a.each_customer_once = a.customers_missing == 0 && a.duplicate_visits == 0;
  a.max_overload = 0.0;
  a.max_lateness = 0.0;
  bool all_feasible = true, all_measurable = true;
  a.route_loads.reserve(idx(R));
  a.route_distances.reserve(idx(R));
  a.route_end_times.reserve(idx(R));
  for (int64_t k = 0; k < R; ++k) {
    const std::span<const int64_t> route(nodes.data() + offsets[idx(k)], idx(offsets[idx(k + 1)] - offsets[idx(k)]));
    const RouteEvaluation e = ev.evaluate(route, budget);
    budget = e.budget;
    a.route_loads.push_back(e.load);
    a.route_distances.push_back(e.distance);
    a.route_end_times.push_back(e.end_time);
    if (e.overloaded) ++a.overloaded_routes;
    a.late_stops += e.late_stops;
    if (e.overload == -1.0) all_measurable = false;
    a.max_overload = std::max(a.max_overload, e.overload);
    a.max_lateness = std::max(a.max_lateness, e.max_lateness);
    if (!e.feasible) {
      if (all_feasible) {
        a.violation_route = k;
        a.violation_position = e.violation_position;
        a.violation_node = e.violation_node;
      }
      all_feasible = false;
    }
  }
  const double total = kahan::kahan_sum(a.route_distances);
  a.finite = std::isfinite(total) && all_measurable;
  a.total_distance = a.finite ? total : 0.0;
  a.feasible = all_feasible && a.each_customer_once;
  return a;
}

// Audits a vehicle-routing solution: node 0 is the depot and 1..n-1 the customers; route k is
// route_nodes[route_offsets[k]..route_offsets[k+1]-1] (customers only, each route starting and ending at the depot),
// route_offsets starting at 0 and ending at len(route_nodes). Each route's load must not exceed capacity and each
// customer must be visited once; with time windows (ready, due, service per node, all three empty for none) service
// starts at max(arrival, ready) and must start by due, the route leaving the depot at ready[0] and returning by
// due[0]. dist is the n x n directed distance matrix flat row-major (dist[i * n + j] from i to j), entries finite, >=
// 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096; demands has one entry per node with demands[0] = 0.
// Returns: a RouteAudit record: status (120 when the audit ran, whether or not feasible; else an input code), n,
// customer_count, route_count, time_windows, feasible, each_customer_once, customers_visited, duplicate_visits,
// customers_missing, finite, total_distance, route_loads, route_distances and route_end_times (per route),
// overloaded_routes, late_stops, max_overload, max_lateness, violation_route, violation_position and violation_node
// (the first violation, -1 when none).
RouteAudit vrp_check(const FL& dist, int64_t n, const FL& demands, double capacity, const FL& ready, const FL& due,
                     const FL& service, const IL& route_nodes, const IL& route_offsets) {
  bool tw = false;
  if (ready.empty() && due.empty() && service.empty()) {
    tw = false;
  } else if (n >= 0 && ready.size() == static_cast<uint64_t>(n) && due.size() == ready.size() &&
             service.size() == ready.size()) {
    tw = true;
  } else {
    return audit_failure(kLengthMismatch, n, 0, 0, false);
  }
  const Instance in{dist, n, demands, capacity, ready, due, service};
  const int64_t check = vrp_instance_check(in, 1, tw);
  if (check != kOk) return audit_failure(check, n, 0, 0, tw);
  RouteEvaluator ev(in, tw);
  int64_t budget = work_budget();
  return audit_solution(in, tw, ev, route_nodes, route_offsets, budget);
}

// ---- Route improvement --------------------------------------------------------------------

// A gain over recorded distances improves beyond M * 2^-49 (no slack when M
// is not finite).
bool gain_improves(double gain, double m) {
  const double mag = std::fabs(m);
  const double tol = std::isfinite(mag) ? mag * 0x1p-49 : 0.0;
  return gain > tol;
}

void list_insert_into(IL& out, std::span<const int64_t> list, std::size_t k, int64_t x) {
  out.clear();
  out.insert(out.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k));
  out.push_back(x);
  out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(k), list.end());
}

void list_remove_into(IL& out, std::span<const int64_t> list, std::size_t p) {
  out.clear();
  out.insert(out.end(), list.begin(), list.begin() + static_cast<std::ptrdiff_t>(p));
  out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(p) + 1, list.end());
}

void reverse_into(IL& out, std::span<const int64_t> list, std::size_t i, std::size_t j) {
  out.assign(list.begin(), list.end());
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j) + 1);
}

struct Improvement {
  int64_t moves_attempted = 0;
  int64_t moves_applied = 0;
  bool local_optimum = false;
};

Improvement improve_routes(RouteEvaluator& ev, std::vector<IL>& routes, FL& recorded, bool few_customers,
                           int64_t limit, int64_t& budget) {
  Improvement out;
  int64_t evaluations = 0;
  IL cand, reduced;
  enum class Kind { None, TwoOpt, Relocate };
  for (;;) {
    Kind kind = Kind::None;
    double best = 0.0;
    std::size_t br = 0, bi = 0, bj = 0, bs = 0, bp = 0, bt = 0, bq = 0;
    bool stopped = false;
    auto take = [&](double gain, double m) { return gain_improves(gain, m) && (kind == Kind::None || gain > best); };
    for (std::size_t r = 0; r < routes.size() && !stopped; ++r) {
      const std::size_t L = routes[r].size();
      if (L < 2) continue;
      for (std::size_t i = 0; i + 1 < L && !stopped; ++i)
        for (std::size_t j = i + 1; j < L; ++j) {
          if (budget <= 0) {
            stopped = true;
            break;
          }
          reverse_into(cand, routes[r], i, j);
          const RouteEvaluation e = ev.evaluate(cand, budget);
          budget = e.budget;
          ++evaluations;
          if (!e.feasible) continue;
          const double gain = recorded[r] - e.distance;
          if (take(gain, recorded[r])) {
            kind = Kind::TwoOpt;
            best = gain;
            br = r;
            bi = i;
            bj = j;
          }
        }
    }
    for (std::size_t s = 0; s < routes.size() && !stopped; ++s) {
      const std::size_t L = routes[s].size();
      for (std::size_t p = 0; p < L && !stopped; ++p) {
        if (budget <= 0) {
          stopped = true;
          break;
        }
        list_remove_into(reduced, routes[s], p);
        const RouteEvaluation er = ev.evaluate(reduced, budget);
        budget = er.budget;
        if (!er.feasible) continue;
        const int64_t customer = routes[s][p];
        for (std::size_t t = 0; t < routes.size() && !stopped; ++t) {
          if (t == s) {
            for (std::size_t q = 0; q <= L; ++q) {
              if (q == p || q == p + 1) continue;
              if (budget <= 0) {
                stopped = true;
                break;
              }
              list_insert_into(cand, reduced, q > p ? q - 1 : q, customer);
              const RouteEvaluation e = ev.evaluate(cand, budget);
              budget = e.budget;
              ++evaluations;
              if (!e.feasible) continue;
              const double gain = recorded[s] - e.distance;
              if (take(gain, recorded[s])) {
                kind = Kind::Relocate;
                best = gain;
                bs = s;
                bp = p;
                bt = t;
                bq = q;
              }
            }
          } else {
            for (std::size_t q = 0; q <= routes[t].size(); ++q) {
              if (budget <= 0) {
                stopped = true;
                break;
              }
              list_insert_into(cand, routes[t], q, customer);
              const RouteEvaluation e = ev.evaluate(cand, budget);
              budget = e.budget;
              ++evaluations;
              if (!e.feasible) continue;
              const double gain = recorded[s] + recorded[t] - er.distance - e.distance;
              if (take(gain, std::max(std::fabs(recorded[s]), std::fabs(recorded[t])))) {
                kind = Kind::Relocate;
                best = gain;
                bs = s;
                bp = p;
                bt = t;
                bq = q;
              }
            }
          }
        }
      }
    }
    if (stopped) {
      out.local_optimum = false;
      return out;
    }
    if (kind == Kind::None) {
      out.local_optimum = evaluations >= 1 || few_customers;
      return out;
    }
    out.moves_attempted = out.moves_applied + 1;
    if (kind == Kind::TwoOpt) {
      reverse_into(cand, routes[br], bi, bj);
      const RouteEvaluation e = ev.evaluate(cand, budget);
      budget = e.budget;
      if (!e.feasible || !(e.distance < recorded[br])) return out;
      routes[br] = cand;
      recorded[br] = e.distance;
    } else {
      const int64_t customer = routes[bs][bp];
      list_remove_into(reduced, routes[bs], bp);
      const RouteEvaluation er = ev.evaluate(reduced, budget);
      budget = er.budget;
      if (bt == bs)
        list_insert_into(cand, reduced, bq > bp ? bq - 1 : bq, customer);
      else
        list_insert_into(cand, routes[bt], bq, customer);
      const RouteEvaluation e = ev.evaluate(cand, budget);
      budget = e.budget;
      if (!er.feasible || !e.feasible) return out;
      if (bt == bs) {
        if (!(e.distance < recorded[bs])) return out;
        routes[bs] = cand;
        recorded[bs] = e.distance;
      } else {
        if (!(e.distance + er.distance < recorded[bs] + recorded[bt])) return out;
        routes[bs] = reduced;
        recorded[bs] = er.distance;
        routes[bt] = cand;
        recorded[bt] = e.distance;
      }
    }
    ++out.moves_applied;
    if (out.moves_applied >= limit) {
      out.local_optimum = false;
      return out;
    }
  }
}

// ---- The insertion solver ----------------------------------------------------------------

bool routes_well_formed(std::size_t node_count, const IL& offsets, int64_t R) {
  if (R < 0 || offsets.size() != static_cast<uint64_t>(R + 1)) return false;
  if (offsets.front() != 0 || offsets.back() != static_cast<int64_t>(node_count)) return false;
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k)
    if (!(offsets[k + 1] > offsets[k])) return false;
  return true;
}

RouteSolution solution_base(int64_t n, int64_t vehicles, bool tw, uint64_t seed) {
  RouteSolution s;
  s.n = n;
  s.vehicle_limit = vehicles;
  s.time_windows = tw;
  s.seed = seed;
  return s;
}

RouteSolution insertion_solve(const Instance& in, bool tw, int64_t vehicles, int64_t max_moves, int64_t passes,
                              uint64_t seed) {
  const int64_t n = in.n;
  RouteSolution sol = solution_base(n, vehicles, tw, seed);
  const int64_t check = vrp_instance_check(in, vehicles, tw);
  if (check != kOk) {
    sol.status = check;
    sol.customer_count = std::max<int64_t>(n, 1) - 1;
    return sol;
  }
  if (n == 1) {
    sol.status = kOk;
    sol.feasible = sol.audited = true;
    sol.route_offsets = {0};
    sol.max_overload = sol.max_lateness = 0.0;
    sol.local_optimum = true;
    return sol;
  }
  const int64_t m = n - 1;
  sol.customer_count = m;
  const double C = in.capacity;
  auto proven = [&](int64_t node) {
    sol.status = kProvenInfeasible;
    sol.infeasibility_proven = true;
    sol.violation_node = node;
    return sol;
  };
  sol.vehicle_bound = vehicle_lower_bound(in.demands, n, C);
  sol.ffd_bins = combinatorial::bin_packing_first_fit_decreasing(std::span<const double>(in.demands).subspan(1), C);
  for (int64_t c = 1; c <= m; ++c)
    if (oversize(in.demands[idx(c)], C)) return proven(c);
  if (sol.vehicle_bound > vehicles) return proven(-1);
  if (tw) {
    double out0 = HUGE_VAL, in0 = HUGE_VAL;
    for (int64_t j = 1; j <= m; ++j) {
      out0 = std::min(out0, in.d(0, j));
      in0 = std::min(in0, in.d(j, 0));
    }
    for (int64_t c = 1; c <= m; ++c) {
      double in_c = HUGE_VAL, out_c = HUGE_VAL;
      for (int64_t k = 0; k < n; ++k) {
        if (k == c) continue;
        in_c = std::min(in_c, in.d(k, c));
        out_c = std::min(out_c, in.d(c, k));
      }
      // A proof must beat the largest slack the route audit grants a stop
      // ((m + 1) ulps-factor) or a return (m + 2), plus the rounding of a
      // route's own clock against these bounds (m + 3 more).
      const double E = in.ready[0] + std::min(in.d(0, c), out0 + in_c);
      if (late(E, in.due[idx(c)], 2 * m + 4)) return proven(c);
      const double S = std::max(E, in.ready[idx(c)]);
      const double T = S + in.service[idx(c)] + std::min(in.d(c, 0), out_c + in0);
      if (late(T, in.due[0], 2 * m + 6)) return proven(c);
    }
  }

  const int64_t P = std::clamp<int64_t>(passes, 1, 4096);
  const int64_t U = std::clamp<int64_t>(max_moves, 0, kMoveCap);
  static const uint64_t sid = stream_id("optimization.routing.insertion");
  int64_t budget = work_budget();
  RouteEvaluator ev(in, tw);
  bool have_best = false;
  IL best_nodes, best_offsets;
  double best_total = 0.0;
  Improvement best_moves;
  IL order, cand;
  order.reserve(idx(m));
  for (int64_t k = 0; k < P; ++k) {
    ++sol.passes_started;
    order.clear();
    if (k == 0) {
      std::vector<char> taken(idx(n), 0);
      for (int64_t step = 0; step < m; ++step) {
        int64_t pick = -1;
        for (int64_t c = 1; c <= m; ++c) {
          if (taken[idx(c)]) continue;
          if (pick < 0) {
            pick = c;
          } else if (tw ? in.due[idx(c)] < in.due[idx(pick)] : in.demands[idx(c)] > in.demands[idx(pick)]) {
            pick = c;
          }
        }
        taken[idx(pick)] = 1;
        order.push_back(pick);
      }
      budget -= m * m + 1;
    } else {
      for (int64_t e : philox::keyed_permutation(m, seed, sid, static_cast<uint64_t>(k) * static_cast<uint64_t>(m)))
        order.push_back(e + 1);
      budget -= n;
    }
    std::vector<IL> routes;
    FL recorded;
    bool built = true;
    for (int64_t c : order) {
      if (budget <= 0) {
        built = false;
        break;
      }
      bool found = false;
      double best_increase = 0.0;
      std::size_t wr = 0, wp = 0;
      for (std::size_t r = 0; r < routes.size(); ++r)
        for (std::size_t p = 0; p <= routes[r].size(); ++p) {
          list_insert_into(cand, routes[r], p, c);
          const RouteEvaluation e = ev.evaluate(cand, budget);
          budget = e.budget;
          if (!e.feasible) continue;
          const double increase = e.distance - recorded[r];
          if (!found || increase < best_increase) {
            found = true;
            best_increase = increase;
            wr = r;
            wp = p;
          }
        }
      if (found) {
        list_insert_into(cand, routes[wr], wp, c);
        const RouteEvaluation e = ev.evaluate(cand, budget);
        budget = e.budget;
        routes[wr] = cand;
        recorded[wr] = e.distance;
      } else if (static_cast<int64_t>(routes.size()) < vehicles) {
        const IL single{c};
        const RouteEvaluation e = ev.evaluate(single, budget);
        budget = e.budget;
        if (!e.feasible) {
          built = false;
          break;
        }
        routes.push_back(single);
        recorded.push_back(e.distance);
      } else {
        built = false;
        break;
      }
    }
    if (built) {
      std::size_t placed = 0;
      for (std::size_t r = 0; r < routes.size(); ++r) {
        const RouteEvaluation e = ev.evaluate(routes[r], budget);
        budget = e.budget;
        recorded[r] = e.distance;
        placed += routes[r].size();
      }
      const bool few = placed < 2;
      Improvement moves;
      if (max_moves > 0) moves = improve_routes(ev, routes, recorded, few, U, budget);
      IL nodes, offsets{0};
      for (const IL& r : routes) {
        if (r.empty()) continue;
        nodes.insert(nodes.end(), r.begin(), r.end());
        offsets.push_back(static_cast<int64_t>(nodes.size()));
      }
      const RouteAudit a = audit_solution(in, tw, ev, nodes, offsets, budget);
      const auto R = static_cast<int64_t>(offsets.size()) - 1;
      if (a.status == kOk && a.feasible && a.finite && routes_well_formed(nodes.size(), offsets, R)) {
        ++sol.candidates_accepted;
        if (!have_best || a.total_distance < best_total) {
          have_best = true;
          best_nodes = std::move(nodes);
          best_offsets = std::move(offsets);
          best_total = a.total_distance;
          best_moves = moves;
        }
      }
    }
    if (k + 1 == P || budget <= 0) break;
  }
  if (!have_best) {
    sol.status = kNoSolution;
    sol.candidates_accepted = 0;
    return sol;
  }
  const RouteAudit a = audit_solution(in, tw, ev, best_nodes, best_offsets, budget);
  const auto R = static_cast<int64_t>(best_offsets.size()) - 1;
  const bool answered = a.status == kOk && a.feasible && routes_well_formed(best_nodes.size(), best_offsets, R) &&
                        a.customers_visited == m && a.each_customer_once &&
                        a.route_loads.size() == static_cast<uint64_t>(R) &&
                        a.route_distances.size() == static_cast<uint64_t>(R) &&
                        a.route_end_times.size() == static_cast<uint64_t>(R) && R <= vehicles;
  if (!answered) {
    sol.status = kNoSolution;
    sol.candidates_accepted = 0;
    return sol;
  }
  sol.status = best_moves.local_optimum ? kOk : kNotLocalOptimum;
  sol.feasible = sol.audited = true;
  sol.total_distance = a.total_distance;
  sol.route_count = a.route_count;
  sol.route_nodes = std::move(best_nodes);
  sol.route_offsets = std::move(best_offsets);
  sol.route_loads = a.route_loads;
  sol.route_distances = a.route_distances;
  sol.route_end_times = a.route_end_times;
  sol.max_overload = a.max_overload;
  sol.max_lateness = a.max_lateness;
  sol.moves_attempted = best_moves.moves_attempted;
  sol.moves_applied = best_moves.moves_applied;
  sol.local_optimum = best_moves.local_optimum;
  return sol;
}

// Solves a capacitated vehicle-routing instance heuristically: node 0 is the depot, 1..n-1 the customers with demands
// (demands[0] = 0), at most vehicles routes of load <= capacity. Each of passes passes (1 to 4,096) builds routes by
// cheapest feasible insertion, the first in order of decreasing demand and later ones in a keyed Philox order under
// seed, then improves them with at most max_moves moves (2-opt inside a route and relocation of a customer); the
// shortest audited candidate is kept. A customer above capacity or a vehicle bound above vehicles is proven
// infeasible. dist is the n x n directed distance matrix flat row-major (dist[i * n + j] from i to j), entries
// finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteSolution record: status (120 solved and at a local optimum of the moves, 121 solved but not at one,
// 122 no solution found (not a proof), 123 proven infeasible from the instance, or an input code of
// `optimization.routing.route_status_name`), n, customer_count, vehicle_limit, time_windows, feasible,
// infeasibility_proven, audited, total_distance, route_count, route_nodes and route_offsets (route k is
// route_nodes[route_offsets[k]..route_offsets[k+1]-1], customers only, depot implied at both ends), route_loads,
// route_distances, route_end_times, vehicle_bound, ffd_bins, max_overload, max_lateness, violation_route,
// violation_position and violation_node (-1 when none), passes_started, candidates_accepted, moves_attempted,
// moves_applied, local_optimum and seed.
RouteSolution vrp_capacity_solve(const FL& dist, int64_t n, const FL& demands, double capacity, int64_t vehicles,
                                 int64_t max_moves, int64_t passes, uint64_t seed) {
  const FL none;
  const Instance in{dist, n, demands, capacity, none, none, none};
  return insertion_solve(in, false, vehicles, max_moves, passes, seed);
}

// Solves a vehicle-routing instance with capacity and time windows heuristically, as
// `optimization.routing.vrp_capacity_solve` with the first insertion order by earliest due time: ready, due and
// service per node (service[0] = 0, ready <= due), service starting at max(arrival, ready) and by due, routes leaving
// the depot at ready[0] and back by due[0]. Customers that no route could reach in time, or demands or vehicle bounds
// that cannot fit, are proven infeasible (status 123). dist is the n x n directed distance matrix flat row-major
// (dist[i * n + j] from i to j), entries finite, >= 0 and <= 1e300 with a zero diagonal, 1 <= n <= 4,096.
// Returns: a RouteSolution record: status (120 solved and at a local optimum of the moves, 121 solved but not at one,
// 122 no solution found (not a proof), 123 proven infeasible from the instance, or an input code of
// `optimization.routing.route_status_name`), n, customer_count, vehicle_limit, time_windows, feasible,
// infeasibility_proven, audited, total_distance, route_count, route_nodes and route_offsets (route k is
// route_nodes[route_offsets[k]..route_offsets[k+1]-1], customers only, depot implied at both ends), route_loads,
// route_distances, route_end_times, vehicle_bound, ffd_bins, max_overload, max_lateness, violation_route,
// violation_position and violation_node (-1 when none), passes_started, candidates_accepted, moves_attempted,
// moves_applied, local_optimum and seed.
RouteSolution vrp_time_window_solve(const FL& dist, int64_t n, const FL& demands, double capacity, int64_t vehicles,
                                    const FL& ready, const FL& due, const FL& service, int64_t max_moves,
                                    int64_t passes, uint64_t seed) {
  const Instance in{dist, n, demands, capacity, ready, due, service};
  return insertion_solve(in, true, vehicles, max_moves, passes, seed);
}

// ---- Names ---------------------------------------------------------------------------------

// The name of a status code of the routing functions, whose success code is 120 (not 0): 120 verified local optimum
// of the declared moves (not proven optimal), 121 verified but not a local optimum, 122 no feasible solution found
// (not a proof of infeasibility), 123 proven infeasible from the instance alone, 124 distance matrix shape invalid,
// 125 dimension too large, 126 parallel arrays length mismatch, 127 bad distance, 128 bad demand, capacity, window,
// vehicle count or parameter, 129 tour does not visit each city exactly once; any other code reads
// "unknown_status_<code>".
// Returns: the code's name as a string.
std::string route_status_name(int64_t code) {
  static constexpr const char* kNames[] = {
      "verified_local_optimum_of_the_declared_moves_not_proven_optimal",  // the answer passed its audit and no declared
                                                                          // move (2-opt, relocate, ...) improves it; it
                                                                          // is not proven optimal
      "verified_but_not_a_local_optimum_of_the_declared_moves",  // the answer passed its audit, but the search stopped
                                                                 // (pass cap or budget) while a declared move could
                                                                 // still improve it
      "no_feasible_solution_found_which_is_not_a_proof_of_infeasibility",  // no candidate met every capacity, window
                                                                           // and vehicle limit within the search, or
                                                                           // the best failed its audit; a solution may
                                                                           // still exist
      "proven_infeasible_from_the_instance_alone",  // the instance cannot be served: a customer's demand is above the
                                                    // vehicle capacity, more vehicles are needed than given, or a
                                                    // customer's window closes before any vehicle can reach it
      "distance_matrix_shape_invalid",  // the node count is below 1, or the distance list's length is not n * n
      "dimension_too_large",  // more than 4,096 nodes (cities, or depot plus customers)
      "parallel_arrays_length_mismatch",  // demands, windows or service times do not have one entry per node
      "distance_non_finite_negative_above_1e300_or_nonzero_diagonal",  // a distance is NaN, infinite, negative or above
                                                                       // 1e300, or a node's distance to itself is not 0
      "demand_capacity_window_vehicle_count_or_parameter_invalid",  // a demand, the capacity, a time window or service
                                                                    // time is negative or not finite, a window closes
                                                                    // before it opens, the vehicle count is below 1, or
                                                                    // a search parameter is out of range
      "tour_does_not_visit_each_city_exactly_once",  // the tour is not n + 1 cities long, its first n are not a
                                                     // permutation of the cities (one missing, repeated or out of
                                                     // range), or it does not end where it starts
  };
  if (code >= kOk && code <= kBadTour) return kNames[code - kOk];
  return "unknown_status_" + num::format_int(code);
}

// The largest node count the routing functions accept: 4,096 (cities, or depot plus customers); larger instances are
// refused with status 125.
// Returns: 4096 as an Int.
int64_t route_node_ceiling() { return kNodeCeiling; }

}  // namespace

const Module& module() {
  static const Module m{"optimization.routing",
                        {
                            fn("route_status_name", &route_status_name),
                            fn("route_node_ceiling", &route_node_ceiling),
                            fn("distance_matrix_check", &distance_matrix_check),
                            fn("tour_check", &tour_check),
                            fn("tour_length_flat", &tour_length_flat),
                            fn("tsp_greedy_flat", &tsp_greedy_flat),
                            fn("tsp_two_opt", &tsp_two_opt),
                            fn("tsp_or_opt", &tsp_or_opt),
                            fn("tsp_local_search", &tsp_local_search),
                            fn("tsp_iterated_local_search", &tsp_iterated_local_search),
                            fn("tsp_perturb_double_bridge", &tsp_perturb_double_bridge),
                            fn("vrp_vehicle_bound", &vrp_vehicle_bound),
                            fn("vrp_check", &vrp_check),
                            fn("vrp_capacity_solve", &vrp_capacity_solve),
                            fn("vrp_time_window_solve", &vrp_time_window_solve),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::routing
