// Module pde: explicit finite differences on uniform grids (1-D heat and
// wave equations, 2-D Laplace by Jacobi sweeps), their stability limits and
// four field utilities. Every fused step is std::fma as written; every other
// operation rounds on its own, in the order given.
//
// The solvers work on copies and never change their inputs. Their work
// (steps x points, sweeps x cells) is charged to the call's meter: the wave
// solver's fixed count before it starts, heat and Laplace step by step as
// they run, since they stop early once a step leaves the field bit for bit
// unchanged (every later step would too); heat also stops with the failure
// once a value is not finite (it stays so, and could not be sent).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::pde {

using Field = std::vector<double>;
using Grid = std::vector<std::vector<double>>;

namespace {

// Steps of one time step over `points` updated points, each a stencil of a
// few fused steps (library calls of about 3 ns: a heat point took 6.3 ns).
uint64_t step_cost(uint64_t points, uint64_t per_point) {
  return guard::saturating_product(points, per_point) + guard::kFormula;
}

// A list result of n values.
void check_list(uint64_t n) {
  guard::check_result_floats(n);
  guard::check_allocation(n, sizeof(double));
}

// A grid result of `rows` rows of `width` values.
void check_grid(uint64_t rows, uint64_t width) {
  guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(width, guard::kLeastFloatText)));
  guard::check_allocation(guard::saturating_product(rows, width), sizeof(double));
}

bool same_bits(const Field& a, const Field& b) {
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// Explicit (FTCS) finite differences for the 1-D heat equation u_t = alpha u_xx on a uniform grid:
// steps updates u_i += r (u_{i+1} - 2 u_i + u_{i-1}) with r = alpha dt / dx^2, the two end values
// held at 0 after the first step (stable for r <= 1/2, see `pde.is_stable_heat`). Stops early once
// a step changes nothing; a field that turns non-finite is refused with the generic failure. Fewer
// than three points or steps <= 0 answer u unchanged; the work counts against the call's budget.
// Returns: the field after the steps, one value per grid point.
Field heat_equation_1d(const Field& u, double alpha, double dx, double dt, int64_t steps) {
  const std::size_t n = u.size();
  check_list(n);
  if (n <= 2 || steps <= 0) return u;
  const double r = (alpha * dt) / (dx * dx);
  Field w = u, nw(n, 0.0);
  // A point is two fused steps and a finiteness test: about 1 ns with the
  // bit comparison and the swap, cached or streamed (2,000,000 points).
  for ([[maybe_unused]] int64_t s : guard::passes(steps, step_cost(n - 2, 2 * guard::kOp))) {
    nw[0] = 0.0;
    nw[n - 1] = 0.0;
    bool bad = false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double x = rt::fma(r, rt::fma(w[i], -2.0, w[i + 1]) + w[i - 1], w[i]);
      nw[i] = x;
      bad |= !std::isfinite(x);
    }
    if (bad) {
      fail("heat field turned non-finite: r = alpha dt / dx^2 = " + num::format_float64(r) + " (alpha = " +
           num::format_float64(alpha) + ", dt = " + num::format_float64(dt) + ", dx = " + num::format_float64(dx) +
           ")");
    }
    if (same_bits(nw, w)) break;
    w.swap(nw);
  }
  return w;
}

// Explicit central differences (leapfrog) for the 1-D wave equation u_tt = c^2 u_xx from the
// initial displacement u and velocity v, ends held at 0: the first step uses v, the later ones the
// two previous fields, for steps steps in all (a count at or below 1 still takes the first). Stable
// for c dt / dx <= 1 (`pde.wave_cfl`). Fewer than three points, or a v shorter than u, answer u
// unchanged; the whole run is charged to the call's budget before it starts.
// Returns: the displacement after the last step, one value per grid point.
Field wave_equation_1d(const Field& u, const Field& v, double c, double dx, double dt, int64_t steps) {
  const std::size_t n = u.size();
  check_list(n);
  if (n <= 2 || v.size() < n) return u;
  // Every step is taken: the whole count is paid before the first.
  guard::charge(static_cast<uint64_t>(steps > 1 ? steps : 1), step_cost(n - 2, guard::kFormula));
  const double s = (c * dt) / dx;
  const double c2 = s * s;
  const double h = c2 * 0.5;
  Field prev = u, cur(n, 0.0);
  for (std::size_t k = 1; k + 1 < n; ++k)
    cur[k] = rt::fma(rt::fma(u[k], -2.0, u[k + 1]) + u[k - 1], h, rt::fma(v[k], dt, u[k]));
  if (steps <= 1) return cur;
  Field nxt(n, 0.0);
  // Paid above; each step reports as it ends, so that the CPU backstop
  // looks while they run.
  guard::PaidPasses paid(step_cost(n - 2, guard::kFormula));
  for (int64_t step = 2; step <= steps; ++step, paid.pass()) {
    nxt[0] = 0.0;
    nxt[n - 1] = 0.0;
    for (std::size_t l = 1; l + 1 < n; ++l)
      nxt[l] = rt::fma(rt::fma(cur[l], -2.0, cur[l + 1]) + cur[l - 1], c2, rt::fma(cur[l], 2.0, -prev[l]));
    // prev <- cur, cur <- nxt; the old prev becomes the next scratch field.
    prev.swap(cur);
    cur.swap(nxt);
  }
  return cur;
}

// Relaxes a grid toward a solution of Laplace's equation by Jacobi sweeps: every interior cell
// becomes the mean of its four neighbours, the border cells stay fixed, for at most iterations
// sweeps (stopping once a sweep changes nothing). Rows are cut to the length of row 0 (a shorter
// row is refused with the generic failure); a grid smaller than 3 x 3 answers itself. Each sweep
// counts against the call's budget.
// Returns: the relaxed grid, as a list of rows.
Grid laplace_2d(const Grid& grid, int64_t iterations) {
  const std::size_t rows = grid.size();
  const std::size_t w = rows ? grid[0].size() : 0;
  if (rows < 3 || w < 3) {
    // Given back as it came, rows of any length.
    uint64_t cells = 0, texts = 0;
    for (const auto& row : grid) {
      cells += row.size();
      texts = guard::saturating_sum(texts, guard::least_list_text(row.size(), guard::kLeastFloatText));
    }
    guard::check_result_text(guard::least_list_of_texts(rows, texts));
    guard::check_allocation(cells, sizeof(double));
    return grid;
  }
  check_grid(rows, w);
  if (iterations <= 0) {
    Grid u;
    u.reserve(rows);
    for (const auto& row : grid) {
      if (row.size() < w) fail("grid row shorter than row 0");
      u.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(w));
    }
    return u;
  }
  // The sweeps run on two flat copies of the grid, so that a grid of short
  // rows streams its cells alone rather than a row allocation each.
  Field u(rows * w);
  for (std::size_t i = 0; i < rows; ++i) {
    if (grid[i].size() < w) fail("grid row shorter than row 0");
    std::copy(grid[i].begin(), grid[i].begin() + static_cast<std::ptrdiff_t>(w),
              u.begin() + static_cast<std::ptrdiff_t>(i * w));
  }
  // The rows of the result allocate about 80 ns a row with their release;
  // the second flat copy and the copy back about 1 ns a cell.
  guard::charge(guard::saturating_sum(guard::saturating_product(rows, guard::kElementary),
                                      guard::saturating_product(rows * w, guard::kOp)));
  Field nw = u;
  // On the flat grids a sweep took about 1 ns a cell and 0.5 ns a row
  // while both stay within 8 MiB (a worker's share of the last level of
  // cache on a loaded machine), 1.1 to 1.8 ns a cell and 1.5 to 3 ns a row
  // past it; 2.6 ns a cell where three rows pass the last level of cache,
  // so that each cell reads all three from memory.
  const bool streamed = 2 * rows * w * sizeof(double) > (std::size_t{1} << 23);
  const bool long_rows = 3 * w * sizeof(double) > (std::size_t{1} << 25);
  const uint64_t cell_halves = long_rows ? 2 * guard::kFewOps : streamed ? 4 * guard::kOp : 3 * guard::kOp;
  const uint64_t row_steps = streamed ? 3 * guard::kOp : guard::kOp;
  const uint64_t sweep_cost = (rows - 2) * (w - 2) * cell_halves / 2 + rows * row_steps + guard::kFewOps;
  for ([[maybe_unused]] int64_t it : guard::passes(iterations, sweep_cost)) {
    bool changed = false;
    for (std::size_t i = 1; i + 1 < rows; ++i) {
      const double* up = u.data() + (i - 1) * w;
      const double* mid = up + w;
      const double* down = mid + w;
      double* out = nw.data() + i * w;
      for (std::size_t j = 1; j + 1 < w; ++j) {
        const double x = 0.25 * (((down[j] + up[j]) + mid[j + 1]) + mid[j - 1]);
        changed |= std::memcmp(&x, &mid[j], sizeof x) != 0;
        out[j] = x;
      }
    }
    // The border cells of both grids are the input's, so a swap is the copy.
    u.swap(nw);
    if (!changed) break;
  }
  Grid out(rows);
  for (std::size_t i = 0; i < rows; ++i)
    out[i].assign(u.begin() + static_cast<std::ptrdiff_t>(i * w), u.begin() + static_cast<std::ptrdiff_t>((i + 1) * w));
  return out;
}

// Largest stable time step of the explicit heat scheme, dx^2 / (2 alpha). Without diffusion
// (alpha 0) every step is stable: the limit is infinite and the call answers non_finite_result
// rather than a large stand-in. A negative alpha has no stable step and is refused.
// Returns: the step limit, in the time unit of alpha.
double diffusion_cfl(double alpha, double dx) {
  argument_checks::require_non_negative("alpha", alpha);
  if (alpha == 0) return std::numeric_limits<double>::infinity();
  return (dx * dx) / (alpha + alpha);
}

// Largest stable time step of the explicit wave scheme (Courant number 1), dx / c. A c of 0 moves
// nothing: the limit is infinite and the call answers non_finite_result rather than a large
// stand-in. A negative c is not a speed and is refused.
// Returns: the step limit, in the time unit of c.
double wave_cfl(double c, double dx) {
  argument_checks::require_non_negative("c", c);
  if (c == 0) return std::numeric_limits<double>::infinity();
  return dx / c;
}

// Tests the explicit heat scheme's stability condition dt <= dx^2 / (2 alpha) (`pde.diffusion_cfl`):
// any dt passes for alpha 0, and a negative alpha is refused as there.
// Returns: true when the step is stable.
bool is_stable_heat(double alpha, double dx, double dt) {
  argument_checks::require_non_negative("alpha", alpha);
  return alpha == 0 || (dx * dx) / (alpha + alpha) >= dt;
}

// Central second difference (u_{j+1} - 2 u_j + u_{j-1}) / dx^2 at each interior point; the two end
// points answer 0.0, and fewer than three points answer all zeros.
// Returns: one value per input point, in order.
Field finite_difference_second(const Field& u, double dx) {
  const std::size_t n = u.size();
  check_list(n);
  Field out(n, 0.0);
  if (n < 3) return out;
  const double dx2 = dx * dx;
  for (std::size_t j = 1; j + 1 < n; ++j) out[j] = (rt::fma(u[j], -2.0, u[j + 1]) + u[j - 1]) / dx2;
  return out;
}

// A Gaussian pulse sampled on n points spread evenly over [0, 1]: exp(-(x - center)^2 / width^2).
// An n of 0 or 1 answers the single value at x = 0; a negative n or width is refused with the
// generic failure.
// Returns: the n samples in grid order.
Field gaussian_initial(int64_t n, double center, double width) {
  argument_checks::require_count("n", n);
  argument_checks::require_non_negative("width", width);
  const double w2 = width * width;
  if (n <= 1) {
    const double d = 0.0 - center;
    return {rt::exp((d * (-d)) / w2)};
  }
  const auto count = static_cast<uint64_t>(n);
  check_list(count);
  const double h = 1.0 / static_cast<double>(n - 1);
  Field out(count);
  for (uint64_t i = 0; i < count; ++i) {
    const double d = rt::fma(static_cast<double>(i), h, -center);
    out[i] = rt::exp((d * (-d)) / w2);
  }
  return out;
}

// Maximum norm of a field, the largest |u_i|. An empty field answers 0.0.
// Returns: the maximum absolute value.
double max_norm(const Field& u) {
  double m = 0.0;
  for (double x : u)
    if (std::fabs(x) > m) m = std::fabs(x);
  return m;
}

// Discrete L2 energy of a field, dx * sum u_i^2. An empty field answers 0.0.
// Returns: the energy.
double energy(const Field& u, double dx) {
  double s = 0.0;
  for (double x : u) s = rt::fma(dx, x * x, s);
  return s;
}

const Module& module() {
  static const Module m{"pde", {
      fn("heat_equation_1d", &heat_equation_1d),
      fn("wave_equation_1d", &wave_equation_1d),
      fn("laplace_2d", &laplace_2d),
      fn("diffusion_cfl", &diffusion_cfl),
      fn("wave_cfl", &wave_cfl),
      fn("is_stable_heat", &is_stable_heat),
      fn("finite_difference_second", &finite_difference_second),
      fn("gaussian_initial", &gaussian_initial),
      fn("max_norm", &max_norm),
      fn("energy", &energy),
  }};
  return m;
}

}  // namespace vorn::lib::pde
