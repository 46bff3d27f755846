// Module "interpolate": one-dimensional interpolation through a point table.
//
// The abscissae are taken as ascending and never checked or sorted; xs[0] is
// the left end and xs[n - 1] the right end. Only the first n = len(xs)
// ordinates are used. Every call rebuilds what it needs (the spline too).
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::interpolate {

using Vec = std::vector<double>;

namespace {

std::size_t find_segment(const Vec& xs, std::size_t n, double x) {
  if (n < 2 || xs[0] >= x) return 0;
  if (x >= xs[n - 1]) return n - 2;
  if (n == 2) return 0;
  std::size_t lo = 0, hi = n - 2;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (x >= xs[mid + 1]) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// What every scalar function checks first: a table with at least one point
// and an ordinate for every abscissa (a missing one is not read as 0).
void require_table(const Vec& xs, const Vec& ys) {
  if (xs.empty()) fail("xs must hold at least one point");
  if (ys.size() < xs.size()) {
    fail("ys must hold a value for each of the " + std::to_string(xs.size()) + " xs, got " +
         std::to_string(ys.size()));
  }
}

}  // namespace

// Piecewise-linear interpolation at x through the points (xs[i], ys[i]); xs must be ascending (not
// checked) and only the first len(xs) ys are used. Outside [xs[0], xs[n-1]] it holds the end value;
// a single point answers its ys; a segment narrower than 1e-15 answers its left ys. An empty xs or
// fewer ys than xs is refused.
// Returns: the interpolated value at x.
double linear_interp(const Vec& xs, const Vec& ys, double x) {
  require_table(xs, ys);
  std::size_t n = xs.size();
  if (n == 1) return ys[0];
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  std::size_t i = find_segment(xs, n, x);
  double dx = xs[i + 1] - xs[i];
  if (std::fabs(dx) < 1e-15) return ys[i];
  return rt::fma((x - xs[i]) / dx, ys[i + 1] - ys[i], ys[i]);
}

// Nearest-neighbour interpolation at x through the points (xs[i], ys[i]); xs must be ascending (not
// checked), only the first len(xs) ys are used, and a tie goes to the left point. Outside [xs[0],
// xs[n-1]] it holds the end value. An empty xs or fewer ys than xs is refused.
// Returns: the ys of the nearest point.
double nearest_interp(const Vec& xs, const Vec& ys, double x) {
  require_table(xs, ys);
  std::size_t n = xs.size();
  if (n == 1) return ys[0];
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  std::size_t i = find_segment(xs, n, x);
  return std::fabs(xs[i + 1] - x) >= std::fabs(x - xs[i]) ? ys[i] : ys[i + 1];
}

// Natural cubic spline (second derivative zero at both ends) through the points (xs[i], ys[i]),
// evaluated at x; xs must be ascending (not checked) and x is clamped to [xs[0], xs[n-1]]. Two
// points, or two abscissae closer than 1e-15, fall back to `interpolate.linear_interp`; a single
// point answers its ys. A non-finite point answers 0.0; an empty xs or fewer ys than xs is refused.
// Returns: the spline's value at the clamped x.
double cubic_spline_natural(const Vec& xs, const Vec& ys, double x) {
  require_table(xs, ys);
  std::size_t n = xs.size();
  guard::charge(n, guard::kFewOps);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return 0.0;
    if (i > 0 && std::fabs(xs[i] - xs[i - 1]) < 1e-15) return linear_interp(xs, ys, x);
  }
  if (n == 2) return linear_interp(xs, ys, x);
  if (n == 1) return ys[0];
  // A spline built for one query: per point its eight tables, a division
  // chain and the sweeps over them.
  guard::charge(n, guard::kElementary);

  Vec h(n - 1), alpha(n, 0.0), l(n, 0.0), mu(n, 0.0), z(n, 0.0), c(n, 0.0), b(n - 1), d(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = xs[i + 1] - xs[i];
  for (std::size_t i = 1; i + 1 < n; ++i)
    alpha[i] = 3 * ((ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1]);
  l[0] = 1;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    l[i] = 2 * (xs[i + 1] - xs[i - 1]) - h[i - 1] * mu[i - 1];
    if (std::fabs(l[i]) < 1e-15) l[i] = 1e-15;
    mu[i] = h[i] / l[i];
    z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
  }
  for (std::size_t j = n - 1; j-- > 0;) c[j] = z[j] - mu[j] * c[j + 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (std::fabs(h[i]) < 1e-15) {
      b[i] = d[i] = 0.0;
    } else {
      b[i] = (ys[i + 1] - ys[i]) / h[i] - h[i] * (2 * c[i] + c[i + 1]) / 3;
      d[i] = (c[i + 1] - c[i]) / (3 * h[i]);
    }
  }
  double xc = rt::min(xs[n - 1], rt::max(xs[0], x));
  std::size_t i = find_segment(xs, n, xc);
  double t = xc - xs[i];
  double acc = ys[i];
  acc = rt::fma(t, b[i], acc);
  acc = rt::fma(t, t * c[i], acc);
  acc = rt::fma(t, t * (t * d[i]), acc);
  return acc;
}

// Lagrange polynomial interpolation at x through all the points (xs[i], ys[i]) (degree n - 1, no
// ordering needed; pairs of abscissae closer than 1e-15 are skipped in the basis products).
// Extrapolates outside the points. A single point answers its ys; an empty xs or fewer ys than xs
// is refused.
// Returns: the interpolating polynomial's value at x.
double lagrange_interp(const Vec& xs, const Vec& ys, double x) {
  require_table(xs, ys);
  std::size_t n = xs.size();
  if (n == 1) return ys[0];
  // Per pair of points a division and a product: about 1.5 ns.
  guard::charge(guard::saturating_product(n, n), guard::kOp);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double L = 1.0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i || std::fabs(xs[i] - xs[j]) < 1e-15) continue;
      L = L * ((x - xs[j]) / (xs[i] - xs[j]));
    }
    sum = rt::fma(L, ys[i], sum);
  }
  return sum;
}

// Linear interpolation at x through the points (xs[i], ys[i]) (xs ascending, not checked) that
// extends the first or last segment's line beyond the ends instead of holding the end value. An end
// segment narrower than 1e-15 holds its end value; a single point answers its ys; an empty xs or
// fewer ys than xs is refused.
// Returns: the interpolated or extrapolated value at x.
double extrapolate_linear(const Vec& xs, const Vec& ys, double x) {
  require_table(xs, ys);
  std::size_t n = xs.size();
  if (n == 1) return ys[0];
  if (xs[0] <= x && x <= xs[n - 1]) return linear_interp(xs, ys, x);
  if (x < xs[0]) {
    if (std::fabs(xs[1] - xs[0]) < 1e-15) return ys[0];
    return ys[0] + ((ys[1] - ys[0]) / (xs[1] - xs[0])) * (x - xs[0]);
  }
  if (std::fabs(xs[n - 1] - xs[n - 2]) < 1e-15) return ys[n - 1];
  return ys[n - 1] + ((ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2])) * (x - xs[n - 1]);
}

// Interpolates at each query through the points (xs[i], ys[i]) with the method named, exactly as
// written: "linear" (also the empty text), "nearest", "cubic" (natural spline) or "lagrange"; each
// query behaves as the matching scalar function (`interpolate.linear_interp` and the others). Any
// other method name (a misspelling, another capitalisation) is refused as invalid_arguments naming
// it, rather than answered by linear interpolation.
// Returns: one interpolated value per query, in query order.
Vec interp_array(const Vec& xs, const Vec& ys, const Vec& queries, const std::string& method) {
  double (*f)(const Vec&, const Vec&, double) = &linear_interp;
  if (method == "nearest") {
    f = &nearest_interp;
  } else if (method == "cubic") {
    f = &cubic_spline_natural;  // each query charges its spline
  } else if (method == "lagrange") {
    f = &lagrange_interp;  // and its sum
  } else if (method != "linear" && !method.empty()) {
    static constexpr std::string_view kMethods[] = {"linear", "nearest", "cubic", "lagrange"};
    refuse_invalid("interpolate.interp_array: unknown method '" + reply::quoted_text(method) +
                   "' for method (argument 4)" + json::known_names_note(method, kMethods, "methods"));
  }
  Vec out;
  out.reserve(queries.size());
  for (double q : queries) out.push_back(f(xs, ys, q));
  return out;
}

const Module& module() {
  static const Module m{"interpolate",
                        {
                            fn("linear_interp", &linear_interp),
                            fn("nearest_interp", &nearest_interp),
                            fn("cubic_spline_natural", &cubic_spline_natural),
                            fn("lagrange_interp", &lagrange_interp),
                            fn("interp_array", &interp_array),
                            fn("extrapolate_linear", &extrapolate_linear),
                        }};
  return m;
}

}  // namespace vorn::lib::interpolate
