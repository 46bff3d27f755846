// Module stochastic: sample paths of elementary stochastic processes, drawn
// from the process-wide random state.
//
// No function seeds or resets the state; each continues the stream where the
// previous consumer left it. The draws each function takes, and their order,
// are fixed (they are what makes a result reproducible from a given state):
//   - a uniform draw is random::uniform, two 32-bit words;
//   - a normal draw is polar_normal below, four words per attempt;
//   - paths take one draw per step, in step order; monte_carlo_pi two
//     uniforms per sample (u then v); poisson_process one uniform per
//     arrival plus one for the first arrival past the horizon.
// Paths begin with the starting value and gain one entry per step, so a
// step count of 0 or less gives the starting value alone.
//
// Every count taken from a request is checked before anything is drawn or
// allocated: a path's shortest text must fit the reply frame (else
// result_too_large, naming that least reply). Each step is paid as it
// begins, as are the Poisson arrivals and the first-passage walks, whose
// length only shows while they run. A finished path whose text still
// outgrows the frame answers result_too_large after its draws, naming the
// reply it would make.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::stochastic {

using Path = std::vector<double>;

namespace {

// A path step is a draw and its transform (a normal draw takes a logarithm)
// and is paid as an elementary function; a first-passage step and a Monte
// Carlo sample (a draw or two and a test, measured at ~19 ns) as a formula.

// Shortest texts of one path element, with its comma: "0.0," and "0,".
constexpr uint64_t kMinFloatText = 4;
constexpr uint64_t kMinIntText = 2;

// The number of entries of a path of `steps` steps (steps + 1, or 1), after
// checking that the list and its shortest possible reply fit.
std::size_t path_length(int64_t steps, uint64_t elem_bytes, uint64_t min_text) {
  const uint64_t n = steps > 0 ? static_cast<uint64_t>(steps) + 1 : 1;
  guard::check_result(n, min_text);
  guard::check_allocation(n, elem_bytes);
  return static_cast<std::size_t>(n);
}

// The steps 1 .. n - 1 of a path of n entries, each paid as it begins.
guard::Passes<std::size_t> path_steps(std::size_t n) { return guard::passes<std::size_t>(1, n, guard::kElementary); }

double uniform() { return random::random_uniform(); }

// Marsaglia's polar method; the partner value is dropped, so every call
// starts a new pair of uniforms.
double polar_normal() {
  for (;;) {
    double u1 = uniform();
    double u2 = uniform();
    double a = rt::fma(2.0, u1, -1.0);
    double b = rt::fma(2.0, u2, -1.0);
    double s = rt::fma(a, a, b * b);
    if (s <= 0 || s >= 1) continue;
    double m = -2.0 * rt::ln(s);
    m = m / s;
    return a * std::sqrt(m);
  }
}

}  // namespace

// A simple symmetric random walk from 0: each step +1 or -1 with equal probability, one uniform
// draw per step from the process-wide random stream (no seed reaches it). steps <= 0 answers [0.0];
// a path whose reply would pass the frame answers result_too_large.
// Returns: the steps + 1 positions, starting with 0.
Path random_walk_1d(int64_t steps) {
  Path path(path_length(steps, sizeof(double), kMinFloatText));
  double x = 0.0;
  path[0] = x;
  for (std::size_t i : path_steps(path.size())) {
    x += uniform() < 0.5 ? 1.0 : -1.0;
    path[i] = x;
  }
  reply::check_float64_reply(path);
  return path;
}

// A symmetric random walk on the square lattice from (0, 0): each step moves one unit right, left,
// up or down with probability 1/4, one uniform draw per step from the process-wide random stream
// (no seed reaches it). steps <= 0 answers [[0, 0]]; a path whose reply would pass the frame
// answers result_too_large.
// Returns: the steps + 1 points [x, y], starting with [0.0, 0.0].
std::vector<Path> random_walk_2d(int64_t steps) {
  // A row costs its vector and two values; "[0.0,0.0]," is its shortest text.
  const std::size_t n = path_length(steps, sizeof(Path) + 2 * sizeof(double), 10);
  // Drawn as one list of x, y pairs, measured against the frame, then given as rows.
  Path flat(2 * n);
  double x = 0.0, y = 0.0;
  for (std::size_t i : path_steps(n)) {
    double u = uniform();
    if (u < 0.25)
      x += 1.0;
    else if (u < 0.5)
      x -= 1.0;
    else if (u < 0.75)
      y += 1.0;
    else
      y -= 1.0;
    flat[2 * i] = x;
    flat[2 * i + 1] = y;
  }
  reply::check_rows_reply(std::span<const double>(flat), n);
  std::vector<Path> path;
  path.reserve(n);
  for (std::size_t i : guard::passes<std::size_t>(0, n, guard::kFormula)) path.push_back({flat[2 * i], flat[2 * i + 1]});
  return path;
}

// A standard Wiener process path from 0 sampled every dt (default 0.01): W += sqrt(dt) Z with Z
// standard normal by Marsaglia's polar method, drawn from the process-wide random stream (no seed
// reaches it). steps <= 0 answers [0.0]; a negative dt makes every step NaN and fails (the generic
// failure).
// Returns: the steps + 1 values W(0), W(dt), ...
//
// A negative dt makes every step NaN, which the reply refuses.
Path brownian_motion(int64_t steps, double dt) {
  Path path(path_length(steps, sizeof(double), kMinFloatText));
  const double root_dt = std::sqrt(dt);
  double w = 0.0;
  path[0] = w;
  for (std::size_t i : path_steps(path.size())) {
    w = rt::fma(polar_normal(), root_dt, w);
    path[i] = w;
  }
  reply::check_float64_reply(path);
  return path;
}

// A geometric Brownian motion path from s0 with drift mu and volatility sigma, by the exact
// log-normal step S *= exp((mu - sigma^2/2) dt + sigma sqrt(dt) Z), Z standard normal (polar
// method) from the process-wide random stream (no seed reaches it). steps <= 0 answers [s0].
// Returns: the steps + 1 values S(0) = s0, S(dt), ...
Path geometric_brownian_motion(double s0, double mu, double sigma, double dt, int64_t steps) {
  Path path(path_length(steps, sizeof(double), kMinFloatText));
  const double drift = dt * rt::fma(sigma, sigma * -0.5, mu);
  const double vol = sigma * std::sqrt(dt);
  double s = s0;
  path[0] = s;
  for (std::size_t i : path_steps(path.size())) {
    s = s * rt::exp(rt::fma(polar_normal(), vol, drift));
    path[i] = s;
  }
  reply::check_float64_reply(path);
  return path;
}

// An Ornstein-Uhlenbeck path from x0 by Euler-Maruyama steps x += theta (mu - x) dt + sigma
// sqrt(dt) Z, Z standard normal (polar method) from the process-wide random stream (no seed reaches
// it). steps <= 0 answers [x0].
// Returns: the steps + 1 values, starting with x0.
//
// Euler-Maruyama steps.
Path ornstein_uhlenbeck(double x0, double theta, double mu, double sigma, double dt, int64_t steps) {
  Path path(path_length(steps, sizeof(double), kMinFloatText));
  const double root_dt = std::sqrt(dt);
  double x = x0;
  path[0] = x;
  for (std::size_t i : path_steps(path.size())) {
    double z = polar_normal();
    x = rt::fma(z * root_dt, sigma, rt::fma((mu - x) * theta, dt, x));
    path[i] = x;
  }
  reply::check_float64_reply(path);
  return path;
}

// The arrival times of a homogeneous Poisson process of the given rate on (0, horizon), by
// exponential gaps -ln(u) / rate, one uniform draw per arrival (plus one for the first past the
// horizon) from the process-wide random stream, which no seed reaches. A negative rate is refused
// (the generic failure); a rate of 0 or a horizon <= 0 answers [] (no arrival); a rate so high
// that time stops advancing is refused, and more arrivals than a reply holds answer
// result_too_large.
// Returns: the arrival times in increasing order.
//
// Exponential gaps until the horizon. A gap that no longer moves t (a rate
// so high that t + gap == t) would never end, and a run with more arrivals
// than the shortest reply of that many values can hold is refused as it
// reaches that count.
Path poisson_process(double rate, double horizon) {
  argument_checks::require_non_negative("rate", rate);
  Path times;
  if (rate <= 0 || horizon <= 0) return times;
  double t = 0.0;
  for ([[maybe_unused]] int64_t arrival : guard::passes(guard::kNoCap, guard::kElementary)) {
    double u = uniform();
    double next = t - rt::ln(rt::max(u, 1e-15)) / rate;
    if (next >= horizon) break;
    if (!(next > t)) fail("arrival times stopped increasing");
    guard::check_result_floats(times.size() + 1);
    t = next;
    times.push_back(t);
  }
  reply::check_float64_reply(times);
  return times;
}

// The embedded jump chain of a birth-death process: each step is a birth with probability
// birth_rate / (birth_rate + death_rate), else a death (none at 0), one uniform draw per step from
// the process-wide random stream (no seed reaches it). A negative initial size starts at 0; rates
// summing to <= 0 keep the population without drawing.
// Returns: the steps + 1 population sizes, starting with the initial size.
std::vector<int64_t> birth_death_process(double birth_rate, double death_rate, int64_t initial, int64_t steps) {
  std::vector<int64_t> path(path_length(steps, sizeof(int64_t), kMinIntText));
  int64_t n = initial > 0 ? initial : 0;
  path[0] = n;
  const double total = birth_rate + death_rate;
  const double p = total > 0 ? birth_rate / total : 0.0;
  for (std::size_t i : path_steps(path.size())) {
    if (total <= 0) {
      // no draws: the population stays
    } else if (uniform() < p) {
      if (n == INT64_MAX) fail("population past the Int range");
      ++n;
    } else if (n > 0) {
      --n;
    }
    path[i] = n;
  }
  reply::check_list_reply(std::span<const int64_t>(path));
  return path;
}

// Estimates by simulation the mean number of steps a symmetric +-1 random walk from 0 needs to
// reach |position| >= |barrier|, one uniform draw per step from the process-wide random stream (no
// seed reaches it). A trial may take at most 100,000 steps: one that reaches that limit short of the
// barrier (every trial, for a barrier past 100,000) is refused with the generic failure, since the
// mean of the stopped walks would understate the passage time (b^2 for a barrier b). trials <= 0 is
// refused with the generic failure before drawing (no trial, no mean; it answered 0.0); |barrier| <
// 1e-12 answers 0.0, the walk starting at the barrier.
// Returns: the mean first-passage time in steps.
//
// Mean number of steps for the symmetric walk to reach |position| >= |barrier|;
// the draws up to a refused trial are taken, as a completed call's are.
double first_passage_time(int64_t trials, double barrier) {
  constexpr int64_t kMaxSteps = 100000;
  if (trials <= 0) fail("trials must be at least 1");
  if (std::fabs(barrier) < 1e-12) return 0.0;
  const double b = std::fabs(barrier);
  // A trial takes at least ceil(b) steps (one when b <= 1): charged before
  // drawing, and the steps past that after each trial.
  uint64_t least = kMaxSteps;
  if (b <= 1)
    least = 1;
  else if (b < static_cast<double>(kMaxSteps))
    least = static_cast<uint64_t>(std::ceil(b));
  guard::charge(static_cast<uint64_t>(trials), least, guard::kFormula);
  // The trials report as they end, a batch of steps at a time: a look per
  // trial would cost more than the shortest trial's walk.
  const uint64_t each = guard::saturating_product(least, guard::kFormula);
  const int64_t batch = each >= guard::kChargeBatch ? 1 : static_cast<int64_t>(guard::kChargeBatch / each);
  double total = 0.0;
  for (int64_t start = 0; start < trials; start += batch) {
    const int64_t end = trials - start > batch ? start + batch : trials;
    for (int64_t trial = start; trial < end; ++trial) {
      double position = 0.0;
      int64_t count = 0;
      while (count < kMaxSteps) {
        position += uniform() < 0.5 ? 1.0 : -1.0;
        ++count;
        if (std::fabs(position) >= b) break;
      }
      if (std::fabs(position) < b)
        vorn::fail("first_passage_time: a walk reached the 100,000-step limit before the barrier");
      if (static_cast<uint64_t>(count) > least) guard::charge(static_cast<uint64_t>(count) - least, guard::kFormula);
      total += static_cast<double>(count);
    }
    guard::settle_paid(guard::saturating_product(each, static_cast<uint64_t>(end - start)));
  }
  return total / static_cast<double>(trials);
}

// The expected number of steps for a +-1 random walk with step-up probability p to reach distance n
// (closed form): n^2 for p = 0.5 within 1e-12 (the mean time to reach distance n in either direction;
// a one-sided target has no finite mean), n / (2p - 1) for p > 0.5, and distance < 1 answers 0.0. A
// walk drifting away (p < 0.5) may never arrive, so its expected time is infinite: answered as the
// non-finite-result failure (it answered the marker -1.0). A p outside [0, 1] is no probability and
// is refused with the generic failure (it answered -1.0 below 0 and n / (2p - 1) above 1).
// Returns: the expected hitting time in steps.
//
// Closed form: n^2 for the unbiased walk, n / (2p - 1) toward the target,
// infinite for a walk that drifts away.
double expected_hitting_time(double p, int64_t distance) {
  if (!(p >= 0.0 && p <= 1.0)) fail("p outside [0, 1]");
  if (distance < 1) return 0.0;
  const auto n = static_cast<double>(distance);
  if (std::fabs(p - 0.5) < 1e-12) return n * n;
  if (p > 0.5) return n / rt::fma(2.0, p, -1.0);
  return std::numeric_limits<double>::infinity();
}

// Estimates pi by Monte Carlo: the share of uniform points in the unit square with u^2 + v^2 <= 1,
// times 4, two uniform draws per sample from the process-wide random stream (no seed reaches it);
// standard error about 1.64 / sqrt(samples). samples <= 0 is refused with the generic failure (no
// sample, no estimate; it answered 0.0).
// Returns: the estimate of pi.
double monte_carlo_pi(int64_t samples) {
  if (samples <= 0) fail("samples must be at least 1");
  guard::charge(static_cast<uint64_t>(samples), guard::kFormula);
  // The samples report as they run, a batch of steps at a time.
  constexpr int64_t kBatch = static_cast<int64_t>(guard::kChargeBatch / guard::kFormula);
  int64_t inside = 0;
  for (int64_t start = 0; start < samples; start += kBatch) {
    const int64_t end = samples - start > kBatch ? start + kBatch : samples;
    for (int64_t i = start; i < end; ++i) {
      double u = uniform();
      double v = uniform();
      if (rt::fma(u, u, v * v) <= 1.0) ++inside;
    }
    guard::settle_paid(static_cast<uint64_t>(end - start) * guard::kFormula);
  }
  return (static_cast<double>(inside) * 4.0) / static_cast<double>(samples);
}

const Module& module() {
  static const Module m{"stochastic",
                        {
                            fn("random_walk_1d", &random_walk_1d),
                            fn("random_walk_2d", &random_walk_2d),
                            fn("brownian_motion", &brownian_motion, 0.01),
                            fn("geometric_brownian_motion", &geometric_brownian_motion),
                            fn("ornstein_uhlenbeck", &ornstein_uhlenbeck),
                            fn("poisson_process", &poisson_process),
                            fn("birth_death_process", &birth_death_process),
                            fn("first_passage_time", &first_passage_time),
                            fn("expected_hitting_time", &expected_hitting_time),
                            fn("monte_carlo_pi", &monte_carlo_pi),
                        }};
  return m;
}

}  // namespace vorn::lib::stochastic
