// Module "linear_programming": maximise c0*x + c1*y subject to rows
// A[i][0]*x + A[i][1]*y <= b[i] and x, y >= 0, by enumerating the vertices of
// the feasible polygon; and the cost of a northwest-corner transport plan.
//
// An objective that grows without bound over the region is refused rather
// than answered with its best vertex. Determinants and Cramer numerators
// p*q - r*s are one fma with r*s rounded first; sums of products are fma in
// index order.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::linear_programming {

using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;

namespace {

constexpr double kParallel = 1e-12;
constexpr double kFeasible = 1e-9;
constexpr double kDuplicate = 1e-9;
// Enumeration tests every pair of lines against the rows until one fails:
// a pair is paid as its line's pass begins, the point of a pair that meets
// and the rows it read (and the vertices a feasible point is compared with)
// once read. Measured with the fused steps one instruction each: about
// 0.7 ns a pair (its determinant and test), 9 ns a point (its allocation and
// divisions), 0.8 ns a row (two fused steps on the rows' copy in `lines`).
constexpr uint64_t kPairSteps = 2 * guard::kOp;
constexpr uint64_t kPointSteps = guard::kFormula + 2 * guard::kOp;
constexpr uint64_t kRowSteps = 2 * guard::kOp;

// is_feasible, counting the rows whose activity it formed.
bool feasible_counted(const Vec& point, const Rows& A, const Vec& b, uint64_t& rows_read) {
  for (double v : point)
    if (v < -kFeasible) return false;
  if (b.size() < A.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    ++rows_read;
    std::size_t k = std::min(A[i].size(), point.size());
    double activity = 0.0;
    for (std::size_t j = 0; j < k; ++j) activity = rt::fma(A[i][j], point[j], activity);
    if (activity > b[i] + kFeasible) return false;
  }
  return true;
}

double cross(double p, double q, double r, double s) { return rt::fma(p, q, -(r * s)); }

// Whether the direction (d0, d1) >= 0 is one the region recedes along (every
// row's A[i][0] d0 + A[i][1] d1 at most 0, within kParallel of the terms) and
// c grows along it. Rows hold two entries at least once a vertex exists.
bool improving_ray(const Vec& c, const Rows& A, double d0, double d1) {
  if (d0 < 0 || d1 < 0 || (d0 == 0 && d1 == 0)) return false;
  guard::charge(A.size(), kRowSteps);
  for (const auto& row : A) {
    const double s = rt::fma(row[1], d1, row[0] * d0);
    if (s > kParallel * (std::fabs(row[0] * d0) + std::fabs(row[1] * d1))) return false;
  }
  const double c0 = c.empty() ? 0.0 : c[0], c1 = c.size() < 2 ? 0.0 : c[1];
  return rt::fma(c1, d1, c0 * d0) > kParallel * (std::fabs(c0 * d0) + std::fabs(c1 * d1));
}

// Whether c grows without bound over a non-empty region: the directions it
// recedes along form a cone in the first quadrant whose edges are an axis or
// lie along a row's line, so those are the only directions tried.
bool unbounded(const Vec& c, const Rows& A) {
  if (improving_ray(c, A, 1.0, 0.0) || improving_ray(c, A, 0.0, 1.0)) return true;
  for (const auto& row : A)
    if (improving_ray(c, A, row[1], -row[0]) || improving_ray(c, A, -row[1], row[0])) return true;
  return false;
}

// Row i of A as the line A[i][0] x + A[i][1] y = b[i].
struct Line {
  double a, q, r;
};

// feasible_counted for a point (x, y) against the first `rows` lines: the
// same activities, read from the lines rather than from A's own rows, which
// may lie anywhere in memory and hold more than two entries.
bool feasible_on_lines(double x, double y, const std::vector<Line>& lines, std::size_t rows, uint64_t& rows_read) {
  if (x < -kFeasible || y < -kFeasible) return false;
  for (std::size_t i = 0; i < rows; ++i) {
    ++rows_read;
    const double activity = rt::fma(lines[i].q, y, rt::fma(lines[i].a, x, 0.0));
    if (activity > lines[i].r + kFeasible) return false;
  }
  return true;
}

// A c of the 2 coefficients of x and y (further ones are ignored).
void require_objective(const Vec& c) {
  if (c.size() < 2)
    fail("c must hold the 2 coefficients of x and y, got " + std::to_string(c.size()) + " values");
}

// A b with a bound for each row of A and rows of 2 coefficients at least, for
// the calls that refuse a problem without feasible points.
void require_rows(const Rows& A, const Vec& b) {
  if (b.size() < A.size())
    fail("b has " + std::to_string(b.size()) + " values for the " + std::to_string(A.size()) + " rows of A");
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (A[i].size() < 2) {
      fail("A[" + std::to_string(i) + "] has " + std::to_string(A[i].size()) +
           " values, a row needs the 2 coefficients of x and y");
    }
  }
}

std::string no_feasible_point(const Rows& A, const Vec& b) {
  return "no feasible point: no x, y >= 0 meets the " + std::to_string(A.size()) + " rows of A against the " +
         std::to_string(b.size()) + " values of b";
}

}  // namespace

// Intersects the lines a1*x + b1*y = c1 and a2*x + b2*y = c2 by Cramer's rule.
// Lines whose determinant a1*b2 - b1*a2 is below 1e-12 in magnitude (parallel
// or the same line) answer the empty list.
// Returns: [x, y] of the crossing point, or [] for parallel lines.
Vec line_intersection_2d(double a1, double b1, double c1, double a2, double b2, double c2) {
  double det = cross(a1, b2, b1, a2);
  if (std::fabs(det) < kParallel) return {};
  return {cross(c1, b2, b1, c2) / det, cross(a1, c2, c1, a2) / det};
}

// Tests a point against the constraints sum_j A[i][j]*point[j] <= b[i] (A as
// one inner list per row, j over the shorter of row and point) and against
// non-negativity of every coordinate, each with a tolerance of 1e-9. A b with
// fewer entries than A has rows answers false.
// Returns: true when the point is non-negative and meets every row.
bool is_feasible(const Vec& point, const Rows& A, const Vec& b) {
  uint64_t rows_read = 0;
  return feasible_counted(point, A, b, rows_read);
}

// The objective's value at a point: the dot product of c and the point over
// the shorter of the two lists (0.0 when either is empty).
// Returns: sum of c[i] * point[i].
double objective_value(const Vec& c, const Vec& point) {
  std::size_t k = std::min(c.size(), point.size());
  double s = 0.0;
  for (std::size_t i = 0; i < k; ++i) s = rt::fma(c[i], point[i], s);
  return s;
}

// The vertices of the feasible polygon {A[i][0]*x + A[i][1]*y <= b[i], x >= 0,
// y >= 0}: every pair among the rows' lines and the two axes is intersected
// and kept when feasible (tolerance 1e-9) and not within 1e-9 of a vertex
// already found. Entries of a row past the second are ignored; a row with
// fewer than two entries, or a b shorter than A, answers the empty list.
// Work grows with the cube of the row count.
// Returns: the vertices [x, y] in the order found (pairs of lines in order,
// rows before the axes x = 0 and y = 0), empty when the region is empty.
Rows enumerate_vertices_2d(const Rows& A, const Vec& b) {
  if (b.size() < A.size()) return {};
  for (const auto& row : A)
    if (row.size() < 2) return {};
  std::vector<Line> lines;
  lines.reserve(A.size() + 2);
  for (std::size_t i = 0; i < A.size(); ++i) lines.push_back({A[i][0], A[i][1], b[i]});
  lines.push_back({1, 0, 0});
  lines.push_back({0, 1, 0});
  Rows vertices;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    guard::charge(lines.size() - i, kPairSteps);
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const Line &u = lines[i], &v = lines[j];
      double det = cross(u.a, v.q, u.q, v.a);
      if (std::fabs(det) < kParallel) continue;
      Vec p{cross(u.r, v.q, u.q, v.r) / det, cross(u.a, v.r, u.r, v.a) / det};
      uint64_t rows_read = 0;
      const bool feasible = feasible_on_lines(p[0], p[1], lines, A.size(), rows_read);
      guard::charge(kPointSteps + rows_read * kRowSteps);
      if (!feasible) continue;
      guard::charge(vertices.size(), guard::kFewOps);
      bool duplicate = false;
      for (const auto& w : vertices)
        if (std::fabs(w[0] - p[0]) < kDuplicate && std::fabs(w[1] - p[1]) < kDuplicate) {
          duplicate = true;
          break;
        }
      if (!duplicate) vertices.push_back(std::move(p));
    }
  }
  return vertices;
}

// Maximises c[0]*x + c[1]*y over x, y >= 0 subject to the rows
// A[i][0]*x + A[i][1]*y <= b[i] (all constraints are <=), by evaluating every
// vertex from `linear_programming.enumerate_vertices_2d`; ties keep the
// vertex found first. An objective that grows without bound over the region
// (an unbounded region, along a direction where c increases) has no optimum
// and is refused with the generic failure, as is a c of fewer than 2
// coefficients (further ones are ignored). To minimise, negate c (the value
// comes back negated).
// Returns: [x, y, optimal value], or [] when no point is feasible.
Vec lp_solve_2var(const Vec& c, const Rows& A, const Vec& b) {
  require_objective(c);
  Rows V = enumerate_vertices_2d(A, b);
  if (V.empty()) return {};
  if (unbounded(c, A)) {
    fail("the objective c = [" + num::format_float64(c[0]) + ", " + num::format_float64(c[1]) +
         "] is unbounded over the region of the " + std::to_string(A.size()) + " rows of A and b");
  }
  // From -inf, so the best vertex wins however low its value.
  double best = -std::numeric_limits<double>::infinity();
  std::size_t chosen = 0;
  for (std::size_t k = 0; k < V.size(); ++k) {
    double v = objective_value(c, V[k]);
    if (v > best) {
      best = v;
      chosen = k;
    }
  }
  return {V[chosen][0], V[chosen][1], best};
}

// The optimal objective value of the same maximisation as
// `linear_programming.lp_solve_2var`, with the arguments in the order A, b, c;
// despite the name, no dual multipliers (shadow prices) are computed (the
// optimum of the primal equals the dual's). A problem with no feasible point
// has no optimum and is refused with the generic failure, as is an unbounded
// one or a c of fewer than 2 coefficients.
// Returns: the maximum of c[0]*x + c[1]*y.
double dual_value(const Rows& A, const Vec& b, const Vec& c) {
  require_objective(c);
  require_rows(A, b);
  Vec r = lp_solve_2var(c, A, b);
  if (r.empty()) fail(no_feasible_point(A, b));
  return r[2];
}

// How the optimum of `linear_programming.lp_solve_2var` moves when b[index]
// is raised by delta (0-based index into b). An index outside b, a c of fewer
// than 2 coefficients and a problem with no feasible point, with b or with the
// raised b (it has no optimum to compare), are refused with the generic
// failure, as is an unbounded one.
// Returns: optimum with b[index] + delta minus the optimum with b.
double sensitivity_rhs(const Vec& c, const Rows& A, const Vec& b, int64_t index, double delta) {
  if (index < 0 || static_cast<uint64_t>(index) >= b.size())
    fail("index = " + std::to_string(index) + " is outside b's " + std::to_string(b.size()) + " values");
  require_objective(c);
  require_rows(A, b);
  Vec r = lp_solve_2var(c, A, b);
  if (r.empty()) fail(no_feasible_point(A, b));
  double base = r[2];
  Vec b2 = b;
  const auto k = static_cast<std::size_t>(index);
  b2[k] = delta + b[k];
  Vec r2 = lp_solve_2var(c, A, b2);
  if (r2.empty()) {
    fail("no feasible point once b[" + std::to_string(k) + "] is raised by delta = " + num::format_float64(delta));
  }
  double changed = r2[2];
  return changed - base;
}

// The cost of the northwest-corner shipping plan (not the cheapest plan):
// starting at supplier 0 and customer 0, each step ships the smaller of the
// remaining supply and demand, moving on when either is used up (below 1e-12).
// cost[i][j] is the unit cost from supplier i to customer j; supply or demand
// left when the other side runs out is not shipped. Empty supply or demand ships
// nothing (0.0), as does a non-finite supply or demand; a cost matrix smaller
// than supply x demand leaves routes without a cost and is refused.
// Returns: the total of shipped quantity times unit cost.
double transportation_cost(const Vec& supply, const Vec& demand, const Rows& cost) {
  if (supply.empty() || demand.empty()) return 0.0;
  if (cost.size() < supply.size()) {
    fail("cost must hold a row for each of the " + std::to_string(supply.size()) + " suppliers, got " +
         std::to_string(cost.size()));
  }
  for (std::size_t i = 0; i < supply.size(); ++i) {
    if (cost[i].size() < demand.size()) {
      fail("cost row " + std::to_string(i) + " must hold a cost for each of the " + std::to_string(demand.size()) +
           " customers, got " + std::to_string(cost[i].size()));
    }
  }
  for (double v : supply)
    if (!std::isfinite(v)) return 0.0;
  for (double v : demand)
    if (!std::isfinite(v)) return 0.0;
  Vec s = supply, d = demand;
  std::size_t i = 0, j = 0;
  double total = 0.0;
  while (true) {
    double q = d[j] < s[i] ? d[j] : s[i];
    total = rt::fma(q, cost[i][j], total);
    s[i] = s[i] - q;
    d[j] = d[j] - q;
    if (s[i] < 1e-12 && ++i == s.size()) break;
    if (d[j] < 1e-12 && ++j == d.size()) break;
  }
  return total;
}

const Module& module() {
  static const Module m{"linear_programming",
                        {
                            fn("line_intersection_2d", &line_intersection_2d),
                            fn("is_feasible", &is_feasible),
                            fn("objective_value", &objective_value),
                            fn("enumerate_vertices_2d", &enumerate_vertices_2d),
                            fn("lp_solve_2var", &lp_solve_2var),
                            fn("dual_value", &dual_value),
                            fn("sensitivity_rhs", &sensitivity_rhs),
                            fn("transportation_cost", &transportation_cost),
                        }};
  return m;
}

}  // namespace vorn::lib::linear_programming
