// Module discrete_event.resource: customers served by c identical servers,
// driven by the event calendar, with a priority waiting line.
#include "library/discrete_event/resource.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/calendar.h"
#include "library/discrete_event/contract.h"

namespace vorn::lib::discrete_event::resource {

namespace st = contract::status;
using calendar::EventCalendar;

namespace {

constexpr int64_t kArrival = 0;
constexpr int64_t kDeparture = 1;

ResourceRun failed(int64_t status) {
  ResourceRun r;
  r.status = status;
  return r;
}

// The first failing input check, or 400.
int64_t input_status(const std::vector<double>& arrivals, const std::vector<double>& services,
                     const std::vector<int64_t>& priorities, int64_t n, int64_t servers, int64_t warmup) {
  const auto fits = [n](std::size_t size) { return n <= static_cast<int64_t>(size); };
  if (!fits(priorities.size()) || !fits(arrivals.size()) || !fits(services.size()))
    return st::count_exceeds_list_length;
  if (n < 1) return st::empty_input;
  if (n > contract::kMaxCustomers) return st::dimension_above_ceiling;
  if (servers < 1 || servers > contract::kMaxServers) return st::capacity_out_of_range;
  if (warmup < 0 || warmup >= n) return st::warmup_count_out_of_range;
  if (!contract::de_all_finite(arrivals, n) || !contract::de_all_finite(services, n)) return st::non_finite_input;
  if (arrivals[0] < 0.0 || !contract::de_nondecreasing(arrivals, n)) return st::event_time_before_clock;
  for (int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (services[k] < 0.0) return st::negative_service_duration;
    if (priorities[k] < 0 || priorities[k] >= contract::kMaxEvents) return st::priority_out_of_range;
  }
  if (resource_work_charge(n) < 0) return st::work_budget_exceeded;
  return st::ok;
}

}  // namespace

// Work charge of a resource run of n customers: the heap work of 2n calendar events plus that of n
// waiting-line entries, each as `discrete_event.contract.de_heap_work` gives it (2m times the heap
// levels of m entries).
// A negative n is refused.
// Returns: the charge (0 for n = 0), or -1 when it passes the 2^27 work budget.
int64_t resource_work_charge(int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1) return 0;
  if (n > contract::kWorkBudget) return -1;
  const int64_t events = contract::de_heap_work(2 * n);
  const int64_t line = contract::de_heap_work(n);
  if (events < 0 || line < 0 || events > contract::kWorkBudget - line) return -1;
  return events + line;
}

// Serves the first n customers (arrival times, non-decreasing and from 0; service durations;
// priorities) with `servers` identical servers through the event calendar: at equal times
// departures come before arrivals, and the waiting line is non-preemptive, least priority value
// first, then least customer index. Customers before index `warmup` are served but left out of the
// statistics. Inputs are checked in a fixed order and the first failure (403, 402, 404, 407, 416,
// 401, 406, 417, 414, 405) answers a record with only the status and empty lists.
// Returns: a ResourceRun: status (400 ok; codes: see the family's status table), customers,
// departed, warmup, measured, servers, events, heap_work, max_queue, makespan, warmup_time (arrival
// of the first measured customer), horizon, each estimate with its _ok flag (mean_wait,
// mean_sojourn, time_avg_in_system, utilisation), little_checked, little_agrees and little_gap
// (Little's law, when warmup is 0), and per customer in index order their waits, service starts and
// finishes.
ResourceRun resource_serve_flat(const std::vector<double>& arrivals, const std::vector<double>& services,
                                const std::vector<int64_t>& priorities, int64_t n, int64_t servers, int64_t warmup) {
  const int64_t status = input_status(arrivals, services, priorities, n, servers, warmup);
  if (status != st::ok) return failed(status);

  const auto count = static_cast<std::size_t>(n);
  ResourceRun r;
  r.waits.assign(count, 0.0);
  r.starts.assign(count, 0.0);
  r.finishes.assign(count, 0.0);

  EventCalendar events;
  events.reserve(count);
  for (int64_t i = 0; i < n; ++i)
    calendar::calendar_push(events, arrivals[static_cast<std::size_t>(i)], priorities[static_cast<std::size_t>(i)] + 1,
                            i, kArrival, i);
  EventCalendar line;

  const double warmup_time = arrivals[static_cast<std::size_t>(warmup)];
  int64_t free_servers = servers;
  int64_t in_system = 0;
  int64_t next_sequence = n;
  double previous = 0.0;
  double state_n = 0.0;
  double state_busy = 0.0;
  double area_n = 0.0;
  double area_busy = 0.0;
  int64_t departed = 0;
  int64_t popped = 0;
  int64_t max_queue = 0;

  // Starts customer k's service at time t; false when its departure time
  // is not finite.
  const auto start_service = [&](std::size_t k, double t) {
    r.starts[k] = t;
    const double d = t + services[k];
    if (!std::isfinite(d)) return false;
    calendar::calendar_push(events, d, 0, next_sequence, kDeparture, static_cast<int64_t>(k));
    ++next_sequence;
    return true;
  };

  while (!events.empty()) {
    const calendar::CalendarEvent e = calendar::calendar_pop(events);
    const double t = e.time;
    const auto j = static_cast<std::size_t>(e.entity);
    const double from = rt::max(warmup_time, previous);
    if (t > from) {
      area_n = rt::fma(t - from, state_n, area_n);
      area_busy = rt::fma(t - from, state_busy, area_busy);
    }
    if (e.kind == kDeparture) {
      r.finishes[j] = t;
      if (line.empty()) {
        ++free_servers;
      } else {
        const auto k = static_cast<std::size_t>(calendar::calendar_pop(line).entity);
        r.waits[k] = t - arrivals[k];
        if (!start_service(k, t)) return failed(st::non_finite_input);
      }
      --in_system;
      ++departed;
    } else {
      if (free_servers <= 0) {
        calendar::calendar_push(line, 0.0, priorities[j], e.entity, e.entity, e.entity);
        if (static_cast<int64_t>(line.size()) > max_queue) max_queue = static_cast<int64_t>(line.size());
      } else {
        if (!start_service(j, t)) return failed(st::non_finite_input);
        --free_servers;
      }
      ++in_system;
    }
    ++popped;
    state_n = static_cast<double>(in_system);
    state_busy = static_cast<double>(servers - free_servers);
    previous = t;
  }

  const double makespan = previous;
  const double horizon = makespan - warmup_time;
  const auto first = static_cast<std::size_t>(warmup);
  const std::size_t measured = count - first;
  std::vector<double> sojourns(measured);
  for (std::size_t i = 0; i < measured; ++i) sojourns[i] = r.finishes[first + i] - arrivals[first + i];
  const double mean_wait =
      engines::sim::stats_mean(std::span<const double>(r.waits).subspan(first), static_cast<int64_t>(measured));
  const double mean_sojourn = engines::sim::stats_mean(sojourns, static_cast<int64_t>(measured));

  r.status = st::ok;
  r.customers = n;
  r.departed = departed;
  r.warmup = warmup;
  r.measured = n - warmup;
  r.servers = servers;
  r.events = popped;
  r.heap_work = resource_work_charge(n);
  r.max_queue = max_queue;
  r.makespan = makespan;
  r.warmup_time = warmup_time;
  r.horizon = horizon;
  r.mean_wait_ok = std::isfinite(mean_wait);
  r.mean_wait = r.mean_wait_ok ? mean_wait : 0.0;
  r.mean_sojourn_ok = std::isfinite(mean_sojourn);
  r.mean_sojourn = r.mean_sojourn_ok ? mean_sojourn : 0.0;
  if (horizon > 0.0 && std::isfinite(horizon) && std::isfinite(area_n)) {
    const double l = area_n / horizon;
    const double u = area_busy / (horizon * static_cast<double>(servers));
    r.time_avg_in_system_ok = std::isfinite(l);
    r.time_avg_in_system = r.time_avg_in_system_ok ? l : 0.0;
    r.utilisation_ok = std::isfinite(u);
    r.utilisation = r.utilisation_ok ? u : 0.0;
  }
  if (warmup == 0 && r.mean_sojourn_ok && r.time_avg_in_system_ok) {
    const double l = r.time_avg_in_system;
    const double rate = static_cast<double>(n) / horizon;
    const double little = rate * r.mean_sojourn;
    if (std::isfinite(little)) {
      r.little_checked = true;
      r.little_agrees = contract::de_agrees(l, little, 0.0, 3 * n);
      r.little_gap = std::fabs(l - little);
    }
  }
  return r;
}

const Module& module() {
  static const Module m{"discrete_event.resource",
                        {
                            fn("resource_work_charge", &resource_work_charge),
                            fn("resource_serve_flat", &resource_serve_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::resource
