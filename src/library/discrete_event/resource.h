// Multi-server resource runs: a given list of customers (arrival times,
// service durations, priorities) served by c identical servers through the
// event calendar, with per-customer waits and summary statistics.
//
// What callers rely on:
// - resource_serve_flat checks its inputs in a fixed order and reports the
//   first failure as a status (403, 402, 404, 407, 416, 401, 406, 417/414,
//   405); any status but 400 comes with every other field 0 or false and the
//   three lists empty. Only the first n entries of each list are read.
// - At equal times departures come before arrivals; the waiting line is
//   non-preemptive, least priority value first, then least customer index.
//   The same inputs always give the same record.
// - resource_work_charge(n) = de_heap_work(2n) + de_heap_work(n): 0 for
//   n < 1, -1 above the discrete-event work budget (2^27).
// - Nothing throws for any input; memory is linear in n (n <= 262,144).
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::discrete_event::resource {

struct ResourceRun {
  int64_t status = 0;
  int64_t customers = 0;
  int64_t departed = 0;
  int64_t warmup = 0;
  int64_t measured = 0;
  int64_t servers = 0;
  int64_t events = 0;
  int64_t heap_work = 0;
  int64_t max_queue = 0;
  double makespan = 0;
  double warmup_time = 0;
  double horizon = 0;
  bool mean_wait_ok = false;
  double mean_wait = 0;
  bool mean_sojourn_ok = false;
  double mean_sojourn = 0;
  bool time_avg_in_system_ok = false;
  double time_avg_in_system = 0;
  bool utilisation_ok = false;
  double utilisation = 0;
  bool little_checked = false;
  bool little_agrees = false;
  double little_gap = 0;
  std::vector<double> waits;
  std::vector<double> starts;
  std::vector<double> finishes;
};
VORN_RECORD(ResourceRun, status, customers, departed, warmup, measured, servers, events, heap_work, max_queue, makespan,
            warmup_time, horizon, mean_wait_ok, mean_wait, mean_sojourn_ok, mean_sojourn, time_avg_in_system_ok,
            time_avg_in_system, utilisation_ok, utilisation, little_checked, little_agrees, little_gap, waits, starts,
            finishes)

int64_t resource_work_charge(int64_t n);

ResourceRun resource_serve_flat(const std::vector<double>& arrivals, const std::vector<double>& services,
                                const std::vector<int64_t>& priorities, int64_t n, int64_t servers, int64_t warmup);

}  // namespace vorn::lib::discrete_event::resource
