// Module discrete_event.calendar: the event calendar, a replay of a caller's
// events through it, an order audit and a tie-heavy stress run.
#include "library/discrete_event/calendar.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/discrete_event/contract.h"

namespace vorn::lib::discrete_event::calendar {

namespace st = contract::status;

void EventCalendar::reserve(std::size_t n) {
  times.reserve(n);
  priorities.reserve(n);
  sequences.reserve(n);
  kinds.reserve(n);
  entities.reserve(n);
}

// The event calendar's order: whether event key (t1, p1, s1) comes strictly before (t2, p2, s2),
// comparing time, then priority, then sequence number, all ascending. Equal keys are less in
// neither direction; times that compare neither less nor greater (a NaN) fall through to the
// priorities.
// Returns: true when the first key is strictly earlier.
bool de_key_less(double t1, int64_t p1, int64_t s1, double t2, int64_t p2, int64_t s2) {
  return t1 < t2 || (!(t1 > t2) && (p1 < p2 || (p1 == p2 && s1 < s2)));
}

namespace {

bool less_at(const EventCalendar& c, std::size_t a, std::size_t b) {
  return de_key_less(c.times[a], c.priorities[a], c.sequences[a], c.times[b], c.priorities[b], c.sequences[b]);
}

}  // namespace

void calendar_swap(EventCalendar& c, std::size_t i, std::size_t j) {
  if (i >= c.size() || j >= c.size()) fail("calendar index outside the calendar");
  std::swap(c.times[i], c.times[j]);
  std::swap(c.priorities[i], c.priorities[j]);
  std::swap(c.sequences[i], c.sequences[j]);
  std::swap(c.kinds[i], c.kinds[j]);
  std::swap(c.entities[i], c.entities[j]);
}

void calendar_sift_down(EventCalendar& c, std::size_t start) {
  const std::size_t size = c.size();
  while (start < size) {
    std::size_t child = 2 * start + 1;
    if (child >= size) return;
    if (child + 1 < size && less_at(c, child + 1, child)) ++child;
    if (!less_at(c, child, start)) return;
    calendar_swap(c, child, start);
    start = child;
  }
}

void calendar_push(EventCalendar& c, double time, int64_t priority, int64_t sequence, int64_t kind,
                   int64_t entity) {
  c.times.push_back(time);
  c.priorities.push_back(priority);
  c.sequences.push_back(sequence);
  c.kinds.push_back(kind);
  c.entities.push_back(entity);
  std::size_t k = c.size() - 1;
  while (k > 0) {
    const std::size_t parent = (k - 1) / 2;
    if (!less_at(c, k, parent)) return;
    calendar_swap(c, k, parent);
    k = parent;
  }
}

CalendarEvent calendar_pop(EventCalendar& c) {
  if (c.empty()) fail("pop from an empty calendar");
  const CalendarEvent least{c.times[0], c.priorities[0], c.sequences[0], c.kinds[0], c.entities[0]};
  const std::size_t last = c.size() - 1;
  if (last > 0) calendar_swap(c, 0, last);
  c.times.pop_back();
  c.priorities.pop_back();
  c.sequences.pop_back();
  c.kinds.pop_back();
  c.entities.pop_back();
  if (!c.empty()) calendar_sift_down(c, 0);
  return least;
}

struct CalendarTrace {
  int64_t status = st::empty_input;
  int64_t event_count = 0;
  int64_t popped_count = 0;
  int64_t peak_size = 0;
  int64_t heap_work = 0;
  bool times_nondecreasing = false;
  bool keys_increasing = false;
  std::vector<double> times;
  std::vector<int64_t> priorities;
  std::vector<int64_t> sequences;
  std::vector<int64_t> kinds;
  std::vector<int64_t> entities;
};
VORN_RECORD(CalendarTrace, status, event_count, popped_count, peak_size, heap_work, times_nondecreasing,
            keys_increasing, times, priorities, sequences, kinds, entities)

struct OrderAudit {
  int64_t status = st::empty_input;
  int64_t checked_count = 0;
  bool ordered = false;
  bool violated = false;
  int64_t first_violation = -1;
  int64_t duplicate_keys = 0;
  int64_t time_ties = 0;
  int64_t time_priority_ties = 0;
};
VORN_RECORD(OrderAudit, status, checked_count, ordered, violated, first_violation, duplicate_keys, time_ties,
            time_priority_ties)

namespace {

CalendarTrace failed_trace(int64_t status) {
  CalendarTrace t;
  t.status = status;
  return t;
}

OrderAudit failed_audit(int64_t status) {
  OrderAudit a;
  a.status = status;
  return a;
}

bool shorter_than(std::size_t length, int64_t n) { return n > 0 && static_cast<uint64_t>(n) > length; }

// The least text of the trace of n > 0 events: its five lists hold the
// same values as the first n inputs and the sequence numbers 0 .. n-1, the
// counts are known before the pops, and the two flags take "true" at least.
uint64_t trace_least_text(const std::vector<double>& times, const std::vector<int64_t>& priorities,
                          const std::vector<int64_t>& kinds, const std::vector<int64_t>& entities, std::size_t n) {
  uint64_t values = 0;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text.clear();
    num::append_float64(text, times[i]);
    num::append_int(text, priorities[i]);
    num::append_int(text, static_cast<int64_t>(i));
    num::append_int(text, kinds[i]);
    num::append_int(text, entities[i]);
    values += text.size();
  }
  const auto count = static_cast<int64_t>(n);
  text.clear();
  num::append_int(text, st::ok);
  for (int k = 0; k < 3; ++k) num::append_int(text, count);  // events, popped, peak
  num::append_int(text, contract::de_heap_work(count));
  // Each list's commas and brackets: n + 1 bytes.
  const uint64_t fields = values + 5 * (static_cast<uint64_t>(n) + 1) + text.size() + 2 * guard::kLeastFlagText;
  return guard::least_record_text(13, 12, fields);
}

// Pops everything, in calendar order, into the trace's lists.
void drain(EventCalendar& calendar, CalendarTrace& t, int64_t n) {
  const auto count = static_cast<std::size_t>(n);
  t.times.reserve(count);
  t.priorities.reserve(count);
  t.sequences.reserve(count);
  t.kinds.reserve(count);
  t.entities.reserve(count);
  t.times_nondecreasing = true;
  t.keys_increasing = true;
  CalendarEvent previous;
  while (!calendar.empty()) {
    const CalendarEvent e = calendar_pop(calendar);
    if (t.popped_count > 0) {
      if (e.time < previous.time) t.times_nondecreasing = false;
      if (!de_key_less(previous.time, previous.priority, previous.sequence, e.time, e.priority, e.sequence))
        t.keys_increasing = false;
    }
    t.times.push_back(e.time);
    t.priorities.push_back(e.priority);
    t.sequences.push_back(e.sequence);
    t.kinds.push_back(e.kind);
    t.entities.push_back(e.entity);
    ++t.popped_count;
    previous = e;
  }
  t.status = st::ok;
  t.event_count = n;
  t.peak_size = n;
  t.heap_work = contract::de_heap_work(n);
}

}  // namespace

// Pushes the first n events (time, priority, kind, entity; sequence numbers 0 .. n-1 in input
// order) into the calendar's binary min-heap and pops them all, so the trace shows the order the
// simulations process events in. A count past a list's length (403), n at or below 0 (402), more
// than 2^20 events (404), heap work past the budget (405), a non-finite time (401) or a priority
// outside 0 .. 2^20 (414) answers a trace with only the status; a trace too large for a reply is
// refused.
// Returns: a CalendarTrace: status (400 ok; codes: see the family's status table), event_count,
// popped_count, peak_size, heap_work (2 n levels), times_nondecreasing and keys_increasing (checks
// of the pop order), and the popped events' times, priorities, sequences, kinds and entities, in
// pop order.
CalendarTrace calendar_replay_flat(const std::vector<double>& times, const std::vector<int64_t>& priorities,
                                   const std::vector<int64_t>& kinds, const std::vector<int64_t>& entities,
                                   int64_t n) {
  if (shorter_than(times.size(), n) || shorter_than(priorities.size(), n) || shorter_than(kinds.size(), n) ||
      shorter_than(entities.size(), n))
    return failed_trace(st::count_exceeds_list_length);
  if (n <= 0) return failed_trace(st::empty_input);
  if (n > contract::kMaxEvents) return failed_trace(st::dimension_above_ceiling);
  if (!contract::de_heap_work_fits(n)) return failed_trace(st::work_budget_exceeded);
  if (!contract::de_all_finite(times, n)) return failed_trace(st::non_finite_input);
  const auto count = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i)
    if (priorities[i] < 0 || priorities[i] > contract::kMaxEvents) return failed_trace(st::priority_out_of_range);
  guard::check_result_text(trace_least_text(times, priorities, kinds, entities, count));
  EventCalendar calendar;
  calendar.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    calendar_push(calendar, times[i], priorities[i], static_cast<int64_t>(i), kinds[i], entities[i]);
  CalendarTrace t;
  drain(calendar, t, n);
  return t;
}

// Audits whether the first n event keys (time, priority, sequence) are strictly increasing in
// calendar order, and counts ties between neighbours. A count past a list's length (403), n at or
// below 0 (402), more than 2^20 events (404) or a non-finite time (401) answers an audit with only
// the status.
// Returns: an OrderAudit: status (400 ok; codes: see the family's status table), checked_count,
// ordered, violated, first_violation (index of the first event not after its predecessor, -1 for
// none), duplicate_keys, time_ties and time_priority_ties (neighbour pairs equal in time, and in
// time and priority).
OrderAudit calendar_order_audit(const std::vector<double>& times, const std::vector<int64_t>& priorities,
                                const std::vector<int64_t>& sequences, int64_t n) {
  if (shorter_than(sequences.size(), n) || shorter_than(times.size(), n) || shorter_than(priorities.size(), n))
    return failed_audit(st::count_exceeds_list_length);
  if (n <= 0) return failed_audit(st::empty_input);
  if (n > contract::kMaxEvents) return failed_audit(st::dimension_above_ceiling);
  if (!contract::de_all_finite(times, n)) return failed_audit(st::non_finite_input);
  OrderAudit a;
  a.status = st::ok;
  a.checked_count = n;
  a.ordered = true;
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(n); ++i) {
    const std::size_t j = i + 1;
    const bool increasing =
        de_key_less(times[i], priorities[i], sequences[i], times[j], priorities[j], sequences[j]);
    if (!increasing && a.ordered) {
      a.ordered = false;
      a.first_violation = static_cast<int64_t>(j);
    }
    if (times[i] == times[j]) {
      ++a.time_ties;
      if (priorities[i] == priorities[j]) {
        ++a.time_priority_ties;
        if (sequences[i] == sequences[j]) ++a.duplicate_keys;
      }
    }
  }
  a.violated = !a.ordered;
  return a;
}

// Tie-heavy stress run of the calendar: event l = 0 .. n-1 gets time l mod time_slots, priority l
// mod priority_levels and sequence, kind and entity l; all are pushed and popped. A count at or
// below 0 (402), above 2^20 (404), or heap work past the budget (405) answers a trace with only the
// status.
// Returns: a CalendarTrace as `discrete_event.calendar.calendar_replay_flat` gives (status 400 ok;
// codes: see the family's status table), the events in pop order.
CalendarTrace calendar_stress_flat(int64_t n, int64_t time_slots, int64_t priority_levels) {
  if (n <= 0 || time_slots <= 0 || priority_levels <= 0) return failed_trace(st::empty_input);
  if (n > contract::kMaxEvents || time_slots > contract::kMaxEvents || priority_levels > contract::kMaxEvents)
    return failed_trace(st::dimension_above_ceiling);
  // The budget shrinks with the library's others under the fuzzing limits.
  if (!contract::de_heap_work_fits(n) ||
      static_cast<uint64_t>(contract::de_heap_work(n)) > guard::work_budget(contract::kWorkBudget))
    return failed_trace(st::work_budget_exceeded);
  EventCalendar calendar;
  calendar.reserve(static_cast<std::size_t>(n));
  for (int64_t l = 0; l < n; ++l)
    calendar_push(calendar, static_cast<double>(l % time_slots), l % priority_levels, l, l, l);
  CalendarTrace t;
  drain(calendar, t, n);
  return t;
}

const Module& module() {
  static const Module m{"discrete_event.calendar",
                        {
                            fn("de_key_less", &de_key_less),
                            fn("calendar_replay_flat", &calendar_replay_flat),
                            fn("calendar_order_audit", &calendar_order_audit),
                            fn("calendar_stress_flat", &calendar_stress_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::calendar
