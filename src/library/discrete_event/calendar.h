// The event calendar of the discrete-event modules: a binary min-heap of
// pending events in five parallel arrays, ordered by (time, priority,
// sequence) ascending.
//
// What callers rely on:
// - de_key_less is strict: equal keys are less in neither direction; kind
//   and entity never take part.
// - calendar_push appends and rises only past a strictly greater parent;
//   calendar_sift_down sinks only below a strictly smaller child and takes
//   the left child when both children are equal. calendar_pop takes index 0,
//   moves the last event to the root and sinks it. These tie rules fix the
//   layout, so equal inputs always pop in the same order.
// - calendar_pop on an empty calendar and calendar_swap outside the size fail
//   with vorn::fail; nothing else throws. Callers bound the sizes they push.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::lib::discrete_event::calendar {

struct CalendarEvent {
  double time = 0.0;
  int64_t priority = 0;
  int64_t sequence = 0;
  int64_t kind = 0;
  int64_t entity = 0;
};

struct EventCalendar {
  std::vector<double> times;
  std::vector<int64_t> priorities;
  std::vector<int64_t> sequences;
  std::vector<int64_t> kinds;
  std::vector<int64_t> entities;

  std::size_t size() const { return times.size(); }
  bool empty() const { return times.empty(); }
  void reserve(std::size_t n);
};

bool de_key_less(double t1, int64_t p1, int64_t s1, double t2, int64_t p2, int64_t s2);

void calendar_push(EventCalendar& calendar, double time, int64_t priority, int64_t sequence, int64_t kind,
                   int64_t entity);
CalendarEvent calendar_pop(EventCalendar& calendar);
void calendar_swap(EventCalendar& calendar, std::size_t i, std::size_t j);
void calendar_sift_down(EventCalendar& calendar, std::size_t start);

}  // namespace vorn::lib::discrete_event::calendar
