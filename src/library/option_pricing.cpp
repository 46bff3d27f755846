// Module option_pricing: European options on a non-dividend-paying
// underlying. Black-Scholes prices and sensitivities, put-call parity, a
// Cox-Ross-Rubinstein tree for the call and implied volatility by bisection.
//
// Arguments (S, K, T, r, sigma) are spot, strike, time to expiry, rate and
// volatility in one time unit. Nothing is guarded: degenerate inputs surface
// as non-finite results. exp and ln are the runtime's; erf and erfc are the
// C library's (N(x) in the prices needs only about 2e-8 absolute; the wire's
// norm_cdf is a tail probability, kept relative).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::option_pricing {

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;

double phi(double x) { return rt::exp(-(x * x) / 2) / kSqrt2Pi; }

// N(x) inside the prices and sensitivities, whose bits their replies fix.
double n_of(double x) { return numeric::normal_cdf_erf(x); }

struct D12 {
  double d1, d2, sqrt_t;
};

D12 d12(double s, double k, double t, double r, double sigma) {
  const double sqrt_t = std::sqrt(t);
  const double vol = sigma * sqrt_t;
  const double d1 = (rt::ln(s / k) + t * (r + (sigma * sigma) / 2)) / vol;
  return {d1, d1 - vol, sqrt_t};
}

}  // namespace

// Standard normal cumulative distribution N(x) as erfc(-x / sqrt 2) / 2 through the C library's
// erfc, so the lower tail is computed as a tail: within 2e-13 relative of SciPy's norm.cdf down to
// 1e-300 (x about -37; the rounding of x / sqrt 2 costs about x^2 / 2 units in the last place),
// subnormal below and 0.0 only from about -38.5 down, where N(x) is below the smallest double. The
// prices and sensitivities keep their own N(x), (erf(x / sqrt 2) + 1) / 2, which needs only about
// 2e-8 absolute there.
// Returns: N(x), in [0, 1].
double norm_cdf(double x) { return numeric::normal_cdf(x); }

// Black-Scholes price of a European call on a non-dividend-paying underlying: S N(d1) - K e^(-rT)
// N(d2), with spot s, strike k, time to expiry t, rate r and volatility sigma in one time unit
// (years and annual rates, say). No guard: with t or sigma 0, d1 is infinite and the price its
// limit max(S - K e^(-rT), 0), but a 0/0 d1 (S equal to K e^(-rT) there) is refused with
// non_finite_result.
// Returns: the call price, in the spot's currency.
double black_scholes_call(double s, double k, double t, double r, double sigma) {
  const D12 d = d12(s, k, t, r, sigma);
  return s * n_of(d.d1) - (k * rt::exp(-r * t)) * n_of(d.d2);
}

// Black-Scholes price of a European put on a non-dividend-paying underlying: K e^(-rT) N(-d2) - S
// N(-d1), arguments and degenerate cases as for `option_pricing.black_scholes_call` (the limit at t
// or sigma 0 is max(K e^(-rT) - S, 0)).
// Returns: the put price, in the spot's currency.
double black_scholes_put(double s, double k, double t, double r, double sigma) {
  const D12 d = d12(s, k, t, r, sigma);
  return (k * rt::exp(-r * t)) * n_of(-d.d2) - s * n_of(-d.d1);
}

// Black-Scholes delta of a European call, N(d1), arguments and degenerate cases as for
// `option_pricing.black_scholes_call`.
// Returns: the call delta, in [0, 1].
double delta_call(double s, double k, double t, double r, double sigma) {
  return n_of(d12(s, k, t, r, sigma).d1);
}

// Black-Scholes gamma of a European option (the same for call and put), phi(d1) / (S sigma
// sqrt(T)), arguments as for `option_pricing.black_scholes_call`. Unguarded: t = 0 is refused with
// non_finite_result.
// Returns: the gamma, per unit of spot squared.
double gamma(double s, double k, double t, double r, double sigma) {
  const D12 d = d12(s, k, t, r, sigma);
  return phi(d.d1) / ((s * sigma) * d.sqrt_t);
}

// Black-Scholes vega of a European option (the same for call and put), S phi(d1) sqrt(T), arguments
// as for `option_pricing.black_scholes_call`.
// Returns: the vega, per unit of volatility (divide by 100 for a percentage point).
double vega(double s, double k, double t, double r, double sigma) {
  const D12 d = d12(s, k, t, r, sigma);
  return (s * phi(d.d1)) * d.sqrt_t;
}

// Black-Scholes theta of a European call, -S phi(d1) sigma / (2 sqrt(T)) - r K e^(-rT) N(d2),
// arguments as for `option_pricing.black_scholes_call`. Unguarded: t = 0 is refused with
// non_finite_result.
// Returns: the theta, per unit of the time unit (per year for annual inputs; usually negative).
double theta_call(double s, double k, double t, double r, double sigma) {
  const D12 d = d12(s, k, t, r, sigma);
  return ((-s * phi(d.d1)) * sigma) / (2 * d.sqrt_t) - ((r * k) * rt::exp(-r * t)) * n_of(d.d2);
}

// Put price implied by put-call parity from a call price: c - s + k e^(-r t).
// Returns: the parity put price, in the call price's currency.
//
// The put that parity implies for the call price c; only r * t enters.
double put_call_parity(double c, double k, double r, double t, double s) { return (c - s) + k * rt::exp(-(r * t)); }

// Price of a European call on an n-step Cox-Ross-Rubinstein binomial tree (u = e^(sigma sqrt(dt)),
// d = 1/u, risk-neutral p = (e^(r dt) - d) / (u - d)), arguments as for
// `option_pricing.black_scholes_call`. n = 0 answers the intrinsic value max(S - K, 0); a negative
// n is refused with the generic failure. The n (n + 1) node updates count against the call's
// budget.
// Returns: the call price, converging to the Black-Scholes price as n grows.
//
// European call on an n-step CRR tree. Node spots are formed by repeated multiplication (S times u,
// n - j times, then times d, j times), never by a power; the chain of u factors is shared between
// nodes (same product prefix, same bits).
double binomial_tree_call(double s, double k, double t, double r, double sigma, int64_t n) {
  if (n < 0) fail("n must not be negative, got " + num::format_int(n));
  const auto steps = static_cast<uint64_t>(n);
  guard::check_allocation(steps + 1, 2 * sizeof(double));
  // The terminal layer and the backward induction: n (n + 1) node updates,
  // all of them taken, paid here; each row reports its nodes as it ends so
  // that the CPU backstop looks while they run.
  guard::charge(steps, steps + 1, guard::kOp);
  const double dt = t / static_cast<double>(n);
  const double u = rt::exp(sigma * std::sqrt(dt));
  const double d = 1 / u;

  std::vector<double> up(steps + 1);  // up[m] = S * u * ... * u (m factors)
  up[0] = s;
  for (uint64_t m = 1; m <= steps; ++m) up[m] = up[m - 1] * u;
  std::vector<double> v(steps + 1);
  for (uint64_t j = 0; j <= steps; ++j) {
    double spot = up[steps - j];
    for (uint64_t i = 0; i < j; ++i) spot = spot * d;
    const double payoff = spot - k;
    v[j] = 0 > payoff ? 0.0 : payoff;
    guard::settle_paid(j * guard::kOp);
  }

  const double g = rt::exp(r * dt);
  const double disc = rt::exp(-r * dt);
  const double p = (g - d) / (u - d);
  const double q = 1 - p;
  for (uint64_t m = steps; m > 0; --m) {
    for (uint64_t i = 0; i < m; ++i) v[i] = (p * v[i] + q * v[i + 1]) * disc;
    guard::settle_paid(m * guard::kOp);
  }
  return v[0];
}

// Implied volatility of a European call (is_call true) or put by bisection of the Black-Scholes
// price on sigma in [0.001, 5], until the bracket is narrower than 1e-10. A target price below the
// price at sigma 0.001 or above the price at sigma 5 has no volatility in the bracket (or none at
// all, below the discounted intrinsic value) and is refused with the generic failure, naming the
// bracket: the edge it would stop at is not the volatility of that price.
// Returns: the implied volatility sigma, per the time unit of t.
//
// Bisection on [0.001, 5]; the width halves each round, so the search ends after 36 rounds.
double implied_volatility(double target, double s, double k, double t, double r, bool is_call) {
  double lo = 0.001, hi = 5.0;
  const auto price_at = [&](double sigma) {
    return is_call ? black_scholes_call(s, k, t, r, sigma) : black_scholes_put(s, k, t, r, sigma);
  };
  // The price rises with sigma: the bracket's prices are those of its ends.
  const double p_lo = price_at(lo), p_hi = price_at(hi);
  if (!(p_lo <= target && target <= p_hi))
    fail("implied_volatility: target = " + num::format_float64(target) + " is outside the " +
         (is_call ? "call" : "put") + " prices of sigma 0.001 to 5 for s = " + num::format_float64(s) +
         ", k = " + num::format_float64(k) + ", t = " + num::format_float64(t) + " and r = " +
         num::format_float64(r) + " (" + num::format_float64(p_lo) + " to " + num::format_float64(p_hi) + ")");
  for (int i = 0; i < 200; ++i) {
    const double mid = (hi + lo) * 0.5;
    const double price = is_call ? black_scholes_call(s, k, t, r, mid) : black_scholes_put(s, k, t, r, mid);
    if (price < target)
      lo = mid;
    else
      hi = mid;
    if (std::fabs(hi - lo) < 1e-10) break;
  }
  return (hi + lo) * 0.5;
}

const Module& module() {
  static const Module m{"option_pricing", {
      fn("norm_cdf", &norm_cdf),
      fn("black_scholes_call", &black_scholes_call),
      fn("black_scholes_put", &black_scholes_put),
      fn("delta_call", &delta_call),
      fn("gamma", &gamma),
      fn("vega", &vega),
      fn("theta_call", &theta_call),
      fn("put_call_parity", &put_call_parity),
      fn("binomial_tree_call", &binomial_tree_call),
      fn("implied_volatility", &implied_volatility),
  }};
  return m;
}

}  // namespace vorn::lib::option_pricing
