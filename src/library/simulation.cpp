// Module simulation: a discrete-event queue whose whole state travels with
// the caller as a SimState record, and a stand-alone M/M/1 queue.
//
// SimState invariants: the three queue lists are parallel and ordered by
// non-decreasing time, equal times in scheduling order, index 0 the head; the
// three processed lists are parallel, in processing order; next_id only
// grows (wrapping). A state whose parallel lists differ in length is refused
// before anything is read, so no function indexes past a list.
//
// Functions that change the state take it by reference; the binding layer
// answers the new state as mutated argument "0", also when nothing changed.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::simulation {

struct SimState {
  double now = 0;
  std::vector<double> queue_times;
  std::vector<int64_t> queue_types;
  std::vector<int64_t> queue_ids;
  std::vector<double> processed_times;
  std::vector<int64_t> processed_types;
  std::vector<int64_t> processed_ids;
  int64_t next_id = 0;
};
VORN_RECORD(SimState, now, queue_times, queue_types, queue_ids, processed_times, processed_types, processed_ids,
            next_id)

struct Event {
  double time = 0;
  int64_t event_type = 0;
  int64_t event_id = 0;
};
VORN_RECORD(Event, time, event_type, event_id)

namespace {

void check_state(const SimState& s) {
  if (s.queue_types.size() != s.queue_times.size() || s.queue_ids.size() != s.queue_times.size())
    fail("SimState queue lists differ in length: queue_times has " + std::to_string(s.queue_times.size()) +
         ", queue_types " + std::to_string(s.queue_types.size()) + " and queue_ids " +
         std::to_string(s.queue_ids.size()) + " entries");
  if (s.processed_types.size() != s.processed_times.size() || s.processed_ids.size() != s.processed_times.size())
    fail("SimState processed lists differ in length");
}

// Moves the first k queued events to the processed lists; now becomes the
// time of the last one moved.
std::vector<Event> take_head_events(SimState& s, std::size_t k) {
  std::vector<Event> events;
  events.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    events.push_back({s.queue_times[i], s.queue_types[i], s.queue_ids[i]});
    s.processed_times.push_back(s.queue_times[i]);
    s.processed_types.push_back(s.queue_types[i]);
    s.processed_ids.push_back(s.queue_ids[i]);
  }
  if (k > 0) s.now = s.queue_times[k - 1];
  auto cut = static_cast<std::ptrdiff_t>(k);
  s.queue_times.erase(s.queue_times.begin(), s.queue_times.begin() + cut);
  s.queue_types.erase(s.queue_types.begin(), s.queue_types.begin() + cut);
  s.queue_ids.erase(s.queue_ids.begin(), s.queue_ids.begin() + cut);
  return events;
}

}  // namespace

// A new discrete-event simulation state: clock at 0, empty event queue and history, next event id
// 0. The whole state travels with the caller and is passed back with each call.
// Returns: a SimState record: now, queue_times, queue_types, queue_ids (the pending events,
// earliest first), processed_times, processed_types, processed_ids (the history, in processing
// order), next_id.
SimState create_sim() { return {}; }

// Schedules an event of the given type at now + delay, behind every pending event with the same
// time (a negative delay schedules before now; a NaN time already queued is passed over). A state
// whose parallel lists differ in length is refused (the generic failure).
// Returns: the new event's id (next_id before the call, which then grows by one, wrapping); the
// updated state comes back as the changed argument (mutated_args "0").
//
// The new event goes behind every pending event with the same time (a NaN
// time in the list is passed over); a negative delay schedules before now.
int64_t schedule_event(SimState& state, double delay, int64_t event_type) {
  check_state(state);
  double t = state.now + delay;
  std::size_t pos = 0;
  while (pos < state.queue_times.size() && !(state.queue_times[pos] > t)) ++pos;
  auto at = static_cast<std::ptrdiff_t>(pos);
  int64_t id = state.next_id;
  state.queue_times.insert(state.queue_times.begin() + at, t);
  state.queue_types.insert(state.queue_types.begin() + at, event_type);
  state.queue_ids.insert(state.queue_ids.begin() + at, id);
  state.next_id = static_cast<int64_t>(static_cast<uint64_t>(id) + 1);
  return id;
}

// Cancels a pending event by id, removing it from the queue without trace; processed events cannot
// be cancelled. A state whose parallel lists differ in length is refused (the generic failure).
// Returns: true when a pending event with that id was removed, else false; the state comes back as
// the changed argument (mutated_args "0").
//
// Only pending events can be cancelled; a cancelled event leaves no trace.
bool cancel_event(SimState& state, int64_t event_id) {
  check_state(state);
  for (std::size_t i = 0; i < state.queue_ids.size(); ++i) {
    if (state.queue_ids[i] != event_id) continue;
    auto at = static_cast<std::ptrdiff_t>(i);
    state.queue_times.erase(state.queue_times.begin() + at);
    state.queue_types.erase(state.queue_types.begin() + at);
    state.queue_ids.erase(state.queue_ids.begin() + at);
    return true;
  }
  return false;
}

// Processes the earliest pending event: it moves from the queue to the history and the clock takes
// its time (even when that is earlier than now). An empty queue, or a state whose parallel lists
// differ in length, is refused (the generic failure).
// Returns: the Event record {time, event_type, event_id} processed; the state comes back as the
// changed argument (mutated_args "0").
//
// now takes the head's time, also when that is earlier than now.
Event next_event(SimState& state) {
  check_state(state);
  if (state.queue_times.empty()) fail("No events in queue");
  return take_head_events(state, 1).front();
}

// Whether the simulation has pending events. A state whose parallel lists differ in length is
// refused (the generic failure).
// Returns: true when the queue is not empty.
bool has_events(const SimState& state) {
  check_state(state);
  return !state.queue_times.empty();
}

// Processes, in order, every pending event with time <= t_end (events exactly at t_end included);
// the clock takes the time of the last one processed and is not advanced to t_end. A state whose
// parallel lists differ in length is refused (the generic failure).
// Returns: the Event records {time, event_type, event_id} processed, in order (possibly empty); the
// state comes back as the changed argument (mutated_args "0").
//
// Events exactly at t_end are processed; now is not advanced to t_end.
std::vector<Event> run_until(SimState& state, double t_end) {
  check_state(state);
  std::size_t k = 0;
  while (k < state.queue_times.size() && state.queue_times[k] <= t_end) ++k;
  return take_head_events(state, k);
}

// Summary counts of a simulation state. A state whose parallel lists differ in length is refused
// (the generic failure).
// Returns: [events processed, current time now, events pending].
std::vector<double> sim_stats(const SimState& state) {
  check_state(state);
  return {static_cast<double>(state.processed_times.size()), state.now, static_cast<double>(state.queue_times.size())};
}

// Simulates a single-server FIFO queue for a number of customers, exponential interarrival and
// service times drawn from its own linear congruential generator x = (1103515245 x + 12345) mod
// 2^31 started at 42 on every call, so equal arguments give equal answers (no seed, no shared
// stream). customers <= 0 is refused (the generic failure): no customer, no mean, so a negative
// count fails as 0 does rather than answering zeros; a negative arrival or service rate is refused
// too.
// Returns: [mean wait in queue, mean time in system, server utilisation (busy time over the last
// departure time)].
//
// Single-server queue on its own generator, x = (1103515245 x + 12345) mod
// 2^31 from x = 42 at every call, so equal arguments give equal answers:
// [mean wait in queue, mean time in system, server utilisation].
std::vector<double> mm1_simulate(double arrival_rate, double service_rate, int64_t customers) {
  if (customers <= 0) fail("customers must be at least 1");
  argument_checks::require_non_negative("arrival_rate", arrival_rate);
  argument_checks::require_non_negative("service_rate", service_rate);
  // Every customer is certain work: two draws and two logarithms, paid up
  // front so one request cannot hold the worker for hours.
  guard::charge(static_cast<uint64_t>(customers), 2 * guard::kElementary + 2 * guard::kFewOps);
  uint32_t x = 42;
  auto draw = [&x] {
    x = (1103515245u * x + 12345u) & 0x7fffffffu;
    double u = static_cast<double>(x) / 2147483647.0;
    if (u <= 0) u = 1e-10;
    if (u >= 1) u = 0.9999999999;
    return u;
  };
  double arrival = 0, departure = 0, sum_wait = 0, sum_system = 0, sum_service = 0;
  guard::PaidPasses paid(2 * guard::kElementary + 2 * guard::kFewOps);  // the customers report as they leave
  for (int64_t c = 0; c < customers; ++c, paid.pass()) {
    double u1 = draw();
    double u2 = draw();
    double interarrival = -rt::ln(u1) / arrival_rate;
    double service = -rt::ln(u2) / service_rate;
    arrival = arrival + interarrival;
    double start = departure <= arrival ? arrival : departure;
    double wait = start - arrival;
    departure = start + service;
    sum_wait += wait;
    sum_system += service + wait;
    sum_service += service;
  }
  double n = static_cast<double>(customers);
  return {sum_wait / n, sum_system / n, departure > 0 ? sum_service / departure : 0.0};
}

const Module& module() {
  static const Module m{"simulation",
                        {
                            fn("create_sim", &create_sim),
                            fn("schedule_event", &schedule_event),
                            fn("cancel_event", &cancel_event),
                            fn("next_event", &next_event),
                            fn("has_events", &has_events),
                            fn("run_until", &run_until),
                            fn("sim_stats", &sim_stats),
                            fn("mm1_simulate", &mm1_simulate),
                        }};
  return m;
}

}  // namespace vorn::lib::simulation
