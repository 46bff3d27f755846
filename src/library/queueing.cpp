// Module queueing: closed forms of the M/M/1 and M/M/c queues, Erlang B and
// C, Little's law and a factorial. A mean without a finite value (a queue
// at or past saturation, which never settles) is refused (the generic
// failure), not answered as a large number. The Erlang routines are shared
// (numeric/erlang.h); wire arguments come as (lambda, mu, c).
#include <cmath>
#include <cstdint>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "numeric/erlang.h"
#include "core/rtmath.h"

namespace vorn::lib::queueing {

namespace {

// A negative arrival rate has no queue.
void require_arrivals(double lambda) { argument_checks::require_non_negative("lambda", lambda); }

// lambda / mu; a service rate of 0 or less serves nobody and has no utilisation.
double utilization(double lambda, double mu) {
  require_arrivals(lambda);
  if (!(mu > 0)) fail("the service rate mu must be positive, got " + num::format_float64(mu));
  return lambda / mu;
}

// The refusal of a queue at or past saturation, its test and the rates named.
[[noreturn]] void saturated(const std::string& test, double lambda, double mu, const std::string& more = "") {
  fail("the queue is saturated: " + test + " (lambda = " + num::format_float64(lambda) + ", mu = " +
       num::format_float64(mu) + more + "), its mean grows without bound");
}

[[noreturn]] void saturated_rho(double rho, double lambda, double mu) {
  saturated("rho = lambda / mu = " + num::format_float64(rho) + " is not below 1", lambda, mu);
}

// mu - lambda <= 0: a mu at or below 0 serves nobody, any other is saturated.
[[noreturn]] void no_spare_rate(double d, double lambda, double mu) {
  if (!(mu > 0)) fail("the service rate mu must be positive, got " + num::format_float64(mu));
  saturated("mu - lambda = " + num::format_float64(d) + " is not positive", lambda, mu);
}

}  // namespace

// n! as a Float64, the product 1 * 2 * ... * n taken in ascending order; 0! is 1.0. A negative n
// has no factorial and is refused with the generic failure. From n = 171 on the product is
// infinite and the call fails with non_finite_result.
// Returns: n! (exact up to 22!, rounded beyond).
double factorial(int64_t n) {
  if (n < 0) fail("factorial: n must not be negative, got " + std::to_string(n));
  double p = 1.0;
  for (int64_t k = 1; k <= n && !std::isinf(p); ++k) p = p * static_cast<double>(k);
  return p;
}

// The utilisation rho = lambda / mu of an M/M/1 queue (arrival rate over service rate, same time
// unit). A negative lambda and mu <= 0 are refused with the generic failure; nothing caps rho at 1.
// Returns: rho = lambda / mu, or 0.0.
double mm1_utilization(double lambda, double mu) { return utilization(lambda, mu); }

// The mean number waiting in an M/M/1 queue (not counting the one in service), Lq = rho^2 / (1 -
// rho) with rho = lambda / mu. A negative lambda and mu <= 0 are refused, and so is a saturated queue (rho >= 1), which has
// no finite mean (the generic failure).
// Returns: Lq.
double mm1_avg_queue_length(double lambda, double mu) {
  const double rho = utilization(lambda, mu);
  if (rho >= 1) saturated_rho(rho, lambda, mu);
  return (rho * rho) / (1 - rho);
}

// The mean number in an M/M/1 system (waiting plus in service), L = rho / (1 - rho) with rho =
// lambda / mu. A negative lambda and mu <= 0 are refused, and so is a saturated queue (rho >= 1), which has no finite mean
// (the generic failure).
// Returns: L.
double mm1_avg_system_size(double lambda, double mu) {
  const double rho = utilization(lambda, mu);
  if (rho >= 1) saturated_rho(rho, lambda, mu);
  return rho / (1 - rho);
}

// The mean time a customer waits before service in an M/M/1 queue, Wq = (lambda / mu) / (mu -
// lambda), in the reciprocal of the rates' time unit. A negative lambda is refused, and so is mu -
// lambda <= 0 (saturated), which has no finite mean (the generic failure); mu itself is not
// tested.
// Returns: Wq.
//
// Tests only mu - lambda, which a mu at or below 0 never passes.
double mm1_avg_wait_time(double lambda, double mu) {
  require_arrivals(lambda);
  const double d = mu - lambda;
  if (d <= 0) no_spare_rate(d, lambda, mu);
  return (lambda / mu) / d;
}

// The mean time in an M/M/1 system (wait plus service), W = 1 / (mu - lambda), in the reciprocal of
// the rates' time unit. A negative lambda is refused, and so is mu - lambda <= 0 (saturated), which
// has no finite mean (the generic failure).
// Returns: W.
double mm1_avg_system_time(double lambda, double mu) {
  require_arrivals(lambda);
  const double d = mu - lambda;
  if (d <= 0) no_spare_rate(d, lambda, mu);
  return 1 / d;
}

// The Erlang C probability that an arrival must wait in an M/M/c queue with arrival rate lambda,
// service rate mu per server and c servers (offered load a = lambda / mu). A load at or past
// capacity (a >= c) or c < 0 answers 1.0; a negative lambda is refused with the generic failure.
// Returns: the probability of waiting, in [0, 1].
double mmc_erlang_c(double lambda, double mu, int64_t c) {
  require_arrivals(lambda);
  return numeric::mmc_erlang_c(c, lambda, mu);
}

// The mean wait before service in an M/M/c queue, Wq = C / (c mu - lambda) with C the Erlang C
// probability (as `queueing.mmc_erlang_c`), in the reciprocal of the rates' time unit. A saturated
// queue (c mu <= lambda) has no finite mean and is refused, and so is a negative lambda (the generic
// failure).
// Returns: Wq.
//
// The saturation test comes first: the waiting probability cannot change
// the refusal.
double mmc_avg_wait_time(double lambda, double mu, int64_t c) {
  require_arrivals(lambda);
  // With no server, or none that serves, there is no queue (a negative c and mu make a positive
  // c mu, but no queue either).
  if (c < 1) fail("c = " + std::to_string(c) + " servers: c must be at least 1");
  if (!(mu > 0)) fail("the service rate mu must be positive, got " + num::format_float64(mu));
  const double d = rt::fma(static_cast<double>(c), mu, -lambda);
  if (d <= 0) {
    saturated("c mu - lambda = " + num::format_float64(d) + " is not positive", lambda, mu,
              ", c = " + std::to_string(c));
  }
  return numeric::mmc_erlang_c(c, lambda, mu) / d;
}

// The Erlang B blocking probability of a loss system with offered load a (in erlangs) and c
// servers, by the recursion B_k = a B_(k-1) / (a B_(k-1) + k) from B_0 = 1; c <= 0 answers 1.0.
// Returns: the probability that an arrival is blocked, in [0, 1] for a >= 0.
double erlang_b(double a, int64_t c) { return numeric::erlang_b(a, c); }

// Little's law L = lambda W: the mean number in a system from the arrival rate and the mean time in
// the system (same time unit). A negative lambda is refused with the generic failure.
// Returns: lambda * w.
double littles_law_L(double lambda, double w) {
  require_arrivals(lambda);
  return lambda * w;
}

// Little's law solved for the time, W = L / lambda, from the mean number in the system and the
// arrival rate. lambda <= 0 (no arrivals) gives no time and is refused with the generic failure.
// Returns: l / lambda, in the reciprocal of lambda's time unit.
double littles_law_W(double lambda, double l) {
  if (!(lambda > 0)) fail("littles_law_W: the arrival rate lambda must be positive, got " + num::format_float64(lambda));
  return l / lambda;
}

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
