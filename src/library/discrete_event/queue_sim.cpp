// Module discrete_event.queue_sim: keyed M/M/c draws, the steady-state
// closed forms and one simulated replication of the queue.
#include "library/discrete_event/queue_sim.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/numtext.h"
#include "core/philox_draws.h"
#include "library/discrete_event/resource.h"
#include "numeric/erlang.h"

namespace vorn::lib::discrete_event::queue_sim {

namespace st = contract::status;

namespace {

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

std::vector<double> stream_draws(int64_t stream, int64_t n, int64_t seed, int64_t replication, double rate) {
  if (n < 1 || n > contract::kMaxCustomers || seed < 0 || replication < 0 || !positive_finite(rate)) return {};
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    out.push_back(philox::rng_exponential(static_cast<uint64_t>(seed), 0, static_cast<uint64_t>(replication),
                                          static_cast<uint64_t>(i), 0, static_cast<uint64_t>(stream), rate, 0));
  return out;
}

ClosedForm closed_failure(int64_t status) {
  ClosedForm f;
  f.status = status;
  return f;
}

}  // namespace

std::vector<double> qs_interarrival_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  return stream_draws(contract::stream_id(contract::kArrivalStreamName), n, seed, replication, rate);
}

std::vector<double> qs_service_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  return stream_draws(contract::stream_id(contract::kServiceStreamName), n, seed, replication, rate);
}

std::vector<double> qs_arrival_times_draws(int64_t n, int64_t seed, int64_t replication, double rate) {
  std::vector<double> times = qs_interarrival_draws(n, seed, replication, rate);
  double s = 0.0;
  for (double& t : times) {
    s = s + t;
    if (!std::isfinite(s)) return {};
    t = s;
  }
  return times;
}

ClosedForm qs_closed_form(int64_t c, double lambda, double mu) {
  if (!positive_finite(lambda) || !positive_finite(mu)) return closed_failure(st::rate_out_of_range);
  if (c < 1 || c > contract::kMaxServers) return closed_failure(st::capacity_out_of_range);
  const double g = mu * static_cast<double>(c);
  if (!positive_finite(g)) return closed_failure(st::rate_out_of_range);
  const double rho = lambda / g;
  if (std::isinf(rho)) return closed_failure(st::rate_out_of_range);
  ClosedForm f;
  f.status = st::ok;
  f.servers = c;
  f.rho = rho;
  if (rho >= 1.0) return f;
  if (c == 1) {
    const double h = lambda / mu;
    const double wq = h / (mu - lambda);
    const double w = 1.0 / (mu - lambda);
    const double l = h / (1.0 - h);
    const double lq = h * h / (1.0 - h);
    if (!std::isfinite(wq) || !std::isfinite(w) || !std::isfinite(l) || !std::isfinite(lq))
      return closed_failure(st::rate_out_of_range);
    f.stable = true;
    f.wq = wq;
    f.w = w;
    f.l = l;
    f.lq = lq;
    f.p_wait_ok = true;
    f.p_wait = rho;
    return f;
  }
  const double erlang_c = numeric::mmc_erlang_c(c, lambda, mu);
  const double wq = erlang_c / (g - lambda);
  if (!std::isfinite(wq) || wq < 0.0) return closed_failure(st::rate_out_of_range);
  const double w = 1.0 / mu + wq;
  const double lq = lambda * wq;
  const double l = lambda * w;
  if (!std::isfinite(w) || !std::isfinite(lq) || !std::isfinite(l)) return closed_failure(st::rate_out_of_range);
  f.stable = true;
  f.wq = wq;
  f.w = w;
  f.l = l;
  f.lq = lq;
  f.p_wait_ok = erlang_c >= 0.0 && erlang_c <= 1.0;
  f.p_wait = f.p_wait_ok ? erlang_c : 0.0;
  return f;
}

struct QueueRun {
  int64_t status = st::ok;
  int64_t customers = 0;
  int64_t servers = 0;
  int64_t warmup = 0;
  int64_t measured = 0;
  int64_t seed = 0;
  int64_t replication = 0;
  int64_t events = 0;
  int64_t heap_work = 0;
  int64_t max_queue = 0;
  double makespan = 0.0;
  double warmup_time = 0.0;
  double horizon = 0.0;
  double total_interarrival = 0.0;
  double total_service = 0.0;
  bool mean_wait_ok = false;
  double mean_wait = 0.0;
  bool mean_sojourn_ok = false;
  double mean_sojourn = 0.0;
  bool time_avg_in_system_ok = false;
  double time_avg_in_system = 0.0;
  bool utilisation_ok = false;
  double utilisation = 0.0;
  bool closed_form_ok = false;
  double closed_rho = 0.0;
  double closed_wq = 0.0;
  double closed_w = 0.0;
  double closed_l = 0.0;
  bool little_checked = false;
  bool little_agrees = false;
  double little_gap = 0.0;
};
VORN_RECORD(QueueRun, status, customers, servers, warmup, measured, seed, replication, events, heap_work, max_queue,
            makespan, warmup_time, horizon, total_interarrival, total_service, mean_wait_ok, mean_wait,
            mean_sojourn_ok, mean_sojourn, time_avg_in_system_ok, time_avg_in_system, utilisation_ok, utilisation,
            closed_form_ok, closed_rho, closed_wq, closed_w, closed_l, little_checked, little_agrees, little_gap)

namespace {

QueueRun run_failure(int64_t status) {
  QueueRun r;
  r.status = status;
  return r;
}

}  // namespace

// Simulates one replication of an M/M/c queue: n customers with keyed exponential gaps and service
// times (`discrete_event.queue_sim.qs_interarrivals`, `discrete_event.queue_sim.qs_service_times`,
// from seed and replication) served first come, first served by `servers` servers through the event
// calendar; the first `warmup` customers are left out of the statistics. Bad rates (408), n below 1
// (402) or above 262,144 (404), a negative seed or replication (415), a server count outside 1 ..
// 65,536 (407) or a warmup outside 0 .. n-1 (416) answer a record with only the status.
// Returns: a QueueRun: status (400 ok; codes: see the family's status table), customers, servers,
// warmup, measured, seed, replication, events, heap_work, max_queue, makespan, warmup_time,
// horizon, total_interarrival, total_service, then each estimate with its _ok flag: mean_wait,
// mean_sojourn, time_avg_in_system, utilisation; closed_form_ok with closed_rho, closed_wq,
// closed_w and closed_l from `discrete_event.queue_sim.qs_closed_form_flat`; and little_checked,
// little_agrees and little_gap (Little's law L = lambda W checked when warmup is 0).
QueueRun qs_run_flat(double lambda, double mu, int64_t n, int64_t servers, int64_t seed, int64_t replication,
                     int64_t warmup) {
  if (!positive_finite(lambda) || !positive_finite(mu)) return run_failure(st::rate_out_of_range);
  if (n < 1) return run_failure(st::empty_input);
  if (n > contract::kMaxCustomers) return run_failure(st::dimension_above_ceiling);
  if (seed < 0 || replication < 0) return run_failure(st::seed_or_replication_negative);
  if (servers < 1 || servers > contract::kMaxServers) return run_failure(st::capacity_out_of_range);
  std::vector<double> arrivals = qs_interarrival_draws(n, seed, replication, lambda);
  const std::vector<double> services = qs_service_draws(n, seed, replication, mu);
  const auto count = static_cast<std::size_t>(n);
  if (arrivals.size() != count || services.size() != count) return run_failure(st::rate_out_of_range);
  double a = 0.0, total_interarrival = 0.0, total_service = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    total_interarrival = total_interarrival + arrivals[i];
    total_service = total_service + services[i];
    a = a + arrivals[i];
    if (!std::isfinite(a)) return run_failure(st::rate_out_of_range);
    arrivals[i] = a;
  }
  if (!std::isfinite(total_interarrival) || !std::isfinite(total_service)) return run_failure(st::rate_out_of_range);
  const resource::ResourceRun run =
      resource::resource_serve_flat(arrivals, services, std::vector<int64_t>(count, 0), n, servers, warmup);
  if (run.status != st::ok) return run_failure(run.status);
  const ClosedForm closed = qs_closed_form(servers, lambda, mu);
  QueueRun r;
  r.customers = n;
  r.servers = servers;
  r.warmup = run.warmup;
  r.measured = run.measured;
  r.seed = seed;
  r.replication = replication;
  r.events = run.events;
  r.heap_work = run.heap_work;
  r.max_queue = run.max_queue;
  r.makespan = run.makespan;
  r.warmup_time = run.warmup_time;
  r.horizon = run.horizon;
  r.total_interarrival = total_interarrival;
  r.total_service = total_service;
  r.mean_wait_ok = run.mean_wait_ok;
  r.mean_wait = run.mean_wait;
  r.mean_sojourn_ok = run.mean_sojourn_ok;
  r.mean_sojourn = run.mean_sojourn;
  r.time_avg_in_system_ok = run.time_avg_in_system_ok;
  r.time_avg_in_system = run.time_avg_in_system;
  r.utilisation_ok = run.utilisation_ok;
  r.utilisation = run.utilisation;
  r.closed_form_ok = closed.status == st::ok && closed.stable;
  if (r.closed_form_ok) {
    r.closed_rho = closed.rho;
    r.closed_wq = closed.wq;
    r.closed_w = closed.w;
    r.closed_l = closed.l;
  }
  r.little_checked = run.little_checked;
  r.little_agrees = run.little_agrees;
  r.little_gap = run.little_gap;
  return r;
}

namespace {

// The draw lists' refusals: a rate not above 0, a negative n, seed or replication, n past 262,144.
void require_draws(double rate, int64_t n, int64_t seed, int64_t replication) {
  argument_checks::require_positive("rate", rate);
  argument_checks::require_count("n", n);
  if (n > contract::kMaxCustomers) {
    fail("n = " + num::format_int(n) + " is past the 262,144 customers of a run");
  }
  argument_checks::require_count("seed", seed);
  argument_checks::require_count("replication", replication);
}

// Interarrival gaps of n customers, exponential at the given rate: customer i's gap is the keyed
// Philox-4x64-10 exponential draw at key (seed, 0) and counter (replication, arrival stream 20600 |
// i << 32), so the list is reproducible and a prefix of the list for more customers. n = 0 answers
// an empty list; a rate not above 0, a negative n, seed or replication, or n past 262,144 is
// refused.
// Returns: the n gaps in customer order, in the inverse of the rate's time unit.
std::vector<double> qs_interarrivals(double rate, int64_t n, int64_t seed, int64_t replication) {
  require_draws(rate, n, seed, replication);
  return qs_interarrival_draws(n, seed, replication, rate);
}
// Service times of n customers, exponential at the given rate, drawn as
// `discrete_event.queue_sim.qs_interarrivals` draws but on the service stream 42252. Same
// refusals and empty list.
// Returns: the n service times in customer order.
std::vector<double> qs_service_times(double rate, int64_t n, int64_t seed, int64_t replication) {
  require_draws(rate, n, seed, replication);
  return qs_service_draws(n, seed, replication, rate);
}
// Arrival times of n customers: running sums from 0 of the gaps of
// `discrete_event.queue_sim.qs_interarrivals`. The same refusals and empty list, and an empty list
// when a sum is not finite.
// Returns: the n arrival times, non-decreasing.
std::vector<double> qs_arrival_times(double rate, int64_t n, int64_t seed, int64_t replication) {
  require_draws(rate, n, seed, replication);
  return qs_arrival_times_draws(n, seed, replication, rate);
}
// Steady-state closed forms of the M/M/c queue with arrival rate lambda, service rate mu and c
// servers: rho = lambda / (c mu), then for rho < 1 Wq, W, L, Lq and the probability of waiting
// (M/M/1 formulas for c = 1, Erlang C otherwise). A rate that is not positive and finite gives 408,
// c outside 1 .. 65,536 gives 407; rho at or above 1 gives 400 with stable false and only servers
// and rho set.
// Returns: a ClosedForm: status (400 ok; codes: see the family's status table), stable, servers,
// rho (utilisation), wq (mean wait in queue), w (mean time in system), l (mean number in system),
// lq (mean queue length), p_wait_ok and p_wait (probability an arrival waits).
ClosedForm qs_closed_form_flat(double lambda, double mu, int64_t c) { return qs_closed_form(c, lambda, mu); }

}  // namespace

const Module& module() {
  static const Module m{"discrete_event.queue_sim",
                        {
                            fn("qs_interarrivals", &qs_interarrivals),
                            fn("qs_service_times", &qs_service_times),
                            fn("qs_arrival_times", &qs_arrival_times),
                            fn("qs_closed_form_flat", &qs_closed_form_flat),
                            fn("qs_run_flat", &qs_run_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::queue_sim
