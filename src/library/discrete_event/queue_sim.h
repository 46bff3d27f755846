// The M/M/c queue of the discrete-event modules: keyed exponential draws of
// interarrival gaps and service times, the steady-state closed forms and
// their record, shared with the replications.
//
// What callers rely on:
// - Customer i's draw is philox::rng_exponential at key (seed, 0), counter
//   (replication, stream | 0 << 16 | i << 32, 0, 0), lane 0, at the given
//   rate; the stream is contract::kArrivalStream for gaps and
//   contract::kServiceStream for service times. A list for n customers is a
//   prefix of the list for more.
// - The draw routines give the empty list when n < 1 or n > 262,144, seed or
//   replication is negative, or the rate is not a positive finite number.
//   Their values are not tested (a tiny rate may give +inf).
//   qs_arrival_times_draws gives the running sums from 0.0, or the empty
//   list when a sum is not finite.
// - qs_closed_form(c, lambda, mu) never throws: 408 for a rate that is not
//   positive and finite (also mu * c, and an infinite rho), 407 for c
//   outside 1 .. 65,536, 400 with stable false and only servers and rho set
//   when rho >= 1; else 400 with the M/M/1 or M/M/c values (Erlang C from
//   numeric::mmc_erlang_c), or 408 with every field cleared when a value is
//   not finite (or Wq negative).
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/discrete_event/contract.h"

namespace vorn::lib::discrete_event::queue_sim {

struct ClosedForm {
  int64_t status = contract::status::ok;
  bool stable = false;
  int64_t servers = 0;
  double rho = 0.0;
  double wq = 0.0;
  double w = 0.0;
  double l = 0.0;
  double lq = 0.0;
  bool p_wait_ok = false;
  double p_wait = 0.0;
};
VORN_RECORD(ClosedForm, status, stable, servers, rho, wq, w, l, lq, p_wait_ok, p_wait)

std::vector<double> qs_interarrival_draws(int64_t n, int64_t seed, int64_t replication, double rate);
std::vector<double> qs_service_draws(int64_t n, int64_t seed, int64_t replication, double rate);
std::vector<double> qs_arrival_times_draws(int64_t n, int64_t seed, int64_t replication, double rate);

ClosedForm qs_closed_form(int64_t c, double lambda, double mu);

}  // namespace vorn::lib::discrete_event::queue_sim
