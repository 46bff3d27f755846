// Module discrete_event.replicate: Student-t intervals over replication
// results, and an M/M/c validation experiment (pilot run, MSER warm-up,
// replications on their own keyed streams, four intervals checked against
// the closed form).
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/bind.h"
#include "library/discrete_event/contract.h"
#include "library/discrete_event/queue_sim.h"
#include "library/discrete_event/replicate_ci.h"
#include "library/discrete_event/resource.h"
#include "library/discrete_event/warmup.h"

namespace vorn::lib::discrete_event::replicate {

namespace st = contract::status;

struct Mm1Validation {
  int64_t status = 0;
  int64_t replications = 0;
  int64_t replications_used = 0;
  int64_t replications_rejected = 0;
  int64_t customers = 0;
  int64_t servers = 0;
  int64_t seed = 0;
  double confidence = 0;
  bool has_t_critical = false;
  double t_critical = 0;
  int64_t batch_size = 0;
  int64_t warmup_batches = 0;
  int64_t warmup_leftover = 0;
  int64_t warmup_deleted = 0;
  double rho_closed_form = 0;
  double wq_closed_form = 0;
  double w_closed_form = 0;
  double l_closed_form = 0;
  bool wq_has_interval = false;
  double wq_mean = 0;
  double wq_lower = 0;
  double wq_upper = 0;
  bool wq_covered = false;
  bool w_has_interval = false;
  double w_mean = 0;
  double w_lower = 0;
  double w_upper = 0;
  bool w_covered = false;
  bool l_has_interval = false;
  double l_mean = 0;
  double l_lower = 0;
  double l_upper = 0;
  bool l_covered = false;
  bool rho_has_interval = false;
  double rho_mean = 0;
  double rho_lower = 0;
  double rho_upper = 0;
  bool rho_covered = false;
  int64_t intervals_formed = 0;
  int64_t intervals_covering = 0;
  int64_t work_charged = 0;
};
VORN_RECORD(Mm1Validation, status, replications, replications_used, replications_rejected, customers, servers, seed,
            confidence, has_t_critical, t_critical, batch_size, warmup_batches, warmup_leftover, warmup_deleted,
            rho_closed_form, wq_closed_form, w_closed_form, l_closed_form, wq_has_interval, wq_mean, wq_lower, wq_upper,
            wq_covered, w_has_interval, w_mean, w_lower, w_upper, w_covered, l_has_interval, l_mean, l_lower, l_upper,
            l_covered, rho_has_interval, rho_mean, rho_lower, rho_upper, rho_covered, intervals_formed,
            intervals_covering, work_charged)

namespace {

Mm1Validation failed(int64_t status) {
  Mm1Validation r;
  r.status = status;
  return r;
}

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// The four fields of one measure: whether its interval exists, its mean and
// bounds, and whether it covers the closed-form value.
struct Coverage {
  bool has_interval = false;
  double mean = 0;
  double lower = 0;
  double upper = 0;
  bool covered = false;
};

Coverage cover(const ReplicationCI& ci, double value) {
  Coverage c{ci.has_interval, ci.mean, ci.lower, ci.upper, false};
  c.covered = ci.has_interval && std::isfinite(value) && ci.lower <= value && value <= ci.upper;
  return c;
}

}  // namespace

// Student-t confidence interval for the mean of the first n replication results: mean, sample
// variance (n - 1), standard error, two-sided critical value t(1 - (1 - confidence) / 2, n - 1) and
// mean +/- t * se. A count past the list (403), n at or below 0 (402), above 4,096 (404), a
// confidence not strictly between 0 and 1 (413), a non-finite value (401), a single value (412,
// with the mean) or no finite critical value (419) answer a record with the status and only the
// fields computed so far.
// Returns: a ReplicationCI: status (400 ok; codes: see the family's status table), n, confidence,
// and each estimate with its has_ flag (a field whose flag is false holds 0): mean, variance,
// std_error, t_critical, the interval (lower, upper) and half_width.
ReplicationCI replicate_ci_list(const std::vector<double>& values, int64_t n, double confidence) {
  return replicate_ci_flat(values, n, confidence);
}

// Validation experiment for the M/M/c queue: a pilot run (replication 0) picks the warm-up by MSER
// over batch means of its waits (`discrete_event.warmup.warmup_mser_flat` with batch_size), then
// replications 1 .. replications, each on its own keyed Philox streams from seed (as
// `discrete_event.queue_sim.qs_run_flat` draws), drop that warm-up and give mean wait, mean
// sojourn, time-average number in system and utilisation; Student-t intervals at the given
// confidence are checked against the closed forms. Bad rates (408), customers outside 1 .. 262,144
// (402/404), servers outside 1 .. 65,536 (407), replications outside 2 .. 4,096 (412/404), a
// negative seed (415), a bad confidence (413) or batch size (418), work past the budget (405), an
// unstable queue (409) or a warm-up that never settles (411) answer a record with only the status.
// Returns: an Mm1Validation: status (400 ok; codes: see the family's status table), replications,
// replications_used, replications_rejected, customers, servers, seed, confidence, has_t_critical
// and t_critical, batch_size, warmup_batches, warmup_leftover, warmup_deleted (customers dropped),
// the closed forms rho, wq, w and l, then for wq, w, l and rho each has_interval, mean, lower,
// upper and covered (the interval holds the closed-form value), intervals_formed,
// intervals_covering and work_charged.
Mm1Validation replicate_mm1_flat(double lambda, double mu, int64_t customers, int64_t servers, int64_t replications,
                                 int64_t seed, double confidence, int64_t batch_size) {
  if (!positive_finite(lambda) || !positive_finite(mu)) return failed(st::rate_out_of_range);
  if (customers < 1) return failed(st::empty_input);
  if (customers > contract::kMaxCustomers) return failed(st::dimension_above_ceiling);
  if (servers < 1 || servers > contract::kMaxServers) return failed(st::capacity_out_of_range);
  if (replications < 2) return failed(st::too_few_replications_for_an_interval);
  if (replications > contract::kMaxReplications) return failed(st::dimension_above_ceiling);
  if (seed < 0) return failed(st::seed_or_replication_negative);
  if (!(confidence > 0.0 && confidence < 1.0)) return failed(st::confidence_level_out_of_range);
  if (batch_size < 1 || batch_size > warmup::kMaxBatchSize) return failed(st::batch_size_out_of_range);

  const int64_t events_work = contract::de_heap_work(2 * customers);
  const int64_t line_work = contract::de_heap_work(customers);
  if (events_work < 0 || line_work < 0 || events_work > contract::kWorkBudget - line_work)
    return failed(st::work_budget_exceeded);
  const int64_t run_work = events_work + line_work;
  if (contract::kWorkBudget / run_work < replications + 1) return failed(st::work_budget_exceeded);

  const queue_sim::ClosedForm closed = queue_sim::qs_closed_form(servers, lambda, mu);
  if (closed.status != st::ok) return failed(closed.status);
  if (!closed.stable) return failed(st::no_steady_state_utilisation_at_or_above_one);

  const auto count = static_cast<std::size_t>(customers);
  const std::vector<int64_t> priorities(count, 0);
  const auto draws_ok = [count](const std::vector<double>& a, const std::vector<double>& s) {
    return a.size() == count && s.size() == count;
  };

  const std::vector<double> pilot_arrivals = queue_sim::qs_arrival_times_draws(customers, seed, 0, lambda);
  const std::vector<double> pilot_services = queue_sim::qs_service_draws(customers, seed, 0, mu);
  if (!draws_ok(pilot_arrivals, pilot_services)) return failed(st::rate_out_of_range);
  const resource::ResourceRun pilot =
      resource::resource_serve_flat(pilot_arrivals, pilot_services, priorities, customers, servers, 0);
  if (pilot.status != st::ok) return failed(pilot.status);

  const warmup::WarmupReport report = warmup::warmup_mser_flat(pilot.waits, customers, batch_size);
  if (report.status != st::ok) return failed(report.status);
  const int64_t deleted = report.truncation_index;
  if (deleted >= customers) return failed(st::transient_never_settled_within_the_run);

  std::vector<double> waits, sojourns, in_system, utilisation;
  int64_t rejected = 0;
  for (int64_t r = 1; r <= replications; ++r) {
    const std::vector<double> arrivals = queue_sim::qs_arrival_times_draws(customers, seed, r, lambda);
    const std::vector<double> services = queue_sim::qs_service_draws(customers, seed, r, mu);
    if (!draws_ok(arrivals, services)) {
      ++rejected;
      continue;
    }
    const resource::ResourceRun run =
        resource::resource_serve_flat(arrivals, services, priorities, customers, servers, deleted);
    if (run.status != st::ok || !run.mean_wait_ok || !run.mean_sojourn_ok || !run.time_avg_in_system_ok ||
        !run.utilisation_ok) {
      ++rejected;
      continue;
    }
    waits.push_back(run.mean_wait);
    sojourns.push_back(run.mean_sojourn);
    in_system.push_back(run.time_avg_in_system);
    utilisation.push_back(run.utilisation);
  }
  const auto used = static_cast<int64_t>(waits.size());
  if (used < 2) return failed(st::too_few_replications_for_an_interval);

  const ReplicationCI wq_ci = replicate_ci_flat(waits, used, confidence);
  const Coverage wq = cover(wq_ci, closed.wq);
  const Coverage w = cover(replicate_ci_flat(sojourns, used, confidence), closed.w);
  const Coverage l = cover(replicate_ci_flat(in_system, used, confidence), closed.l);
  const Coverage rho = cover(replicate_ci_flat(utilisation, used, confidence), closed.rho);

  Mm1Validation v;
  v.status = st::ok;
  v.replications = replications;
  v.replications_used = used;
  v.replications_rejected = rejected;
  v.customers = customers;
  v.servers = servers;
  v.seed = seed;
  v.confidence = confidence;
  v.has_t_critical = wq_ci.has_t_critical;
  v.t_critical = wq_ci.t_critical;
  v.batch_size = batch_size;
  v.warmup_batches = report.n_batches;
  v.warmup_leftover = report.unbatched_tail;
  v.warmup_deleted = deleted;
  v.rho_closed_form = closed.rho;
  v.wq_closed_form = closed.wq;
  v.w_closed_form = closed.w;
  v.l_closed_form = closed.l;
  v.wq_has_interval = wq.has_interval;
  v.wq_mean = wq.mean;
  v.wq_lower = wq.lower;
  v.wq_upper = wq.upper;
  v.wq_covered = wq.covered;
  v.w_has_interval = w.has_interval;
  v.w_mean = w.mean;
  v.w_lower = w.lower;
  v.w_upper = w.upper;
  v.w_covered = w.covered;
  v.l_has_interval = l.has_interval;
  v.l_mean = l.mean;
  v.l_lower = l.lower;
  v.l_upper = l.upper;
  v.l_covered = l.covered;
  v.rho_has_interval = rho.has_interval;
  v.rho_mean = rho.mean;
  v.rho_lower = rho.lower;
  v.rho_upper = rho.upper;
  v.rho_covered = rho.covered;
  for (const Coverage* c : {&wq, &w, &l, &rho}) {
    v.intervals_formed += c->has_interval ? 1 : 0;
    v.intervals_covering += c->covered ? 1 : 0;
  }
  v.work_charged = run_work * (replications + 1);
  return v;
}

const Module& module() {
  static const Module m{"discrete_event.replicate",
                        {
                            fn("replicate_ci_flat", &replicate_ci_list),
                            fn("replicate_mm1_flat", &replicate_mm1_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::replicate
