// Module queueing: closed forms of the M/M/1 and M/M/c queues, Erlang B and
// C, Little's law and a factorial. A mean without a finite value (a queue
// at or past saturation) answers the sentinel 1e18. The Erlang routines are
// shared (numeric/erlang.h); wire arguments come as (lambda, mu, c).
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "numeric/erlang.h"
#include "core/rtmath.h"

namespace vorn::lib::queueing {

namespace {

constexpr double kUnbounded = 1e18;

double utilization(double lambda, double mu) { return formula::quotient_if_positive(lambda, mu, 0.0); }

}  // namespace

// The ascending Float64 product; from n = 171 on it is +inf, where it stops.
double factorial(int64_t n) {
  double p = 1.0;
  for (int64_t k = 1; k <= n && !std::isinf(p); ++k) p = p * static_cast<double>(k);
  return p;
}

double mm1_utilization(double lambda, double mu) { return utilization(lambda, mu); }

double mm1_avg_queue_length(double lambda, double mu) {
  const double rho = utilization(lambda, mu);
  if (rho >= 1) return kUnbounded;
  return (rho * rho) / (1 - rho);
}

double mm1_avg_system_size(double lambda, double mu) {
  const double rho = utilization(lambda, mu);
  if (rho >= 1) return kUnbounded;
  return rho / (1 - rho);
}

// Tests only mu - lambda: lambda / mu is formed even for mu <= 0.
double mm1_avg_wait_time(double lambda, double mu) {
  const double d = mu - lambda;
  if (d <= 0) return kUnbounded;
  return (lambda / mu) / d;
}

double mm1_avg_system_time(double lambda, double mu) {
  const double d = mu - lambda;
  if (d <= 0) return kUnbounded;
  return 1 / d;
}

double mmc_erlang_c(double lambda, double mu, int64_t c) { return numeric::mmc_erlang_c(c, lambda, mu); }

// The saturation test comes first: the waiting probability cannot change
// the sentinel.
double mmc_avg_wait_time(double lambda, double mu, int64_t c) {
  const double d = rt::fma(static_cast<double>(c), mu, -lambda);
  if (d <= 0) return kUnbounded;
  return numeric::mmc_erlang_c(c, lambda, mu) / d;
}

double erlang_b(double a, int64_t c) { return numeric::erlang_b(a, c); }

double littles_law_L(double lambda, double w) { return lambda * w; }

double littles_law_W(double lambda, double l) { return formula::quotient_if_positive(l, lambda, 0.0); }

const Module& module() {
  static const Module m{"queueing", {
      fn("factorial", &factorial),
      fn("mm1_utilization", &mm1_utilization),
      fn("mm1_avg_queue_length", &mm1_avg_queue_length),
      fn("mm1_avg_system_size", &mm1_avg_system_size),
      fn("mm1_avg_wait_time", &mm1_avg_wait_time),
      fn("mm1_avg_system_time", &mm1_avg_system_time),
      fn("mmc_erlang_c", &mmc_erlang_c),
      fn("mmc_avg_wait_time", &mmc_avg_wait_time),
      fn("erlang_b", &erlang_b),
      fn("littles_law_L", &littles_law_L),
      fn("littles_law_W", &littles_law_W),
  }};
  return m;
}

}  // namespace vorn::lib::queueing
