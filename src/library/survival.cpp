// Module survival: the classic, lightly checked estimators. Only list
// lengths are compared; mismatches give an empty list or 0.0.
//
// A NaN time never compares equal, so it forms a tie group of its own: with
// an event its point carries a NaN time and the reply is refused; censored,
// it only leaves the risk set. No time is ever sorted past a NaN. Counts
// over the subjects use sorted copies, read by binary search or, for the
// log-rank test, one sweep (the same counts as a full pass); hazard_rate sums every subject in input order and so is held
// to a work budget.
#include "library/survival.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "core/argument_checks.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::survival {

namespace {

using Table = std::vector<std::vector<double>>;

struct Sorted {
  std::vector<double> times;
  std::vector<bool> events;
};

Sorted sorted_copy(const std::vector<double>& times, const std::vector<bool>& events) {
  Sorted s;
  const auto order = argsort_times(times);
  s.times.reserve(order.size());
  s.events.reserve(order.size());
  for (int64_t i : order) {
    s.times.push_back(times[static_cast<std::size_t>(i)]);
    s.events.push_back(events[static_cast<std::size_t>(i)]);
  }
  return s;
}

// Walks tie groups of sorted times: calls f(first index, end index).
template <class F>
void for_each_group(const std::vector<double>& t, F f) {
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t j = i + 1;
    while (j < t.size() && t[j] == t[i]) ++j;
    f(i, j);
    i = j;
  }
}

std::vector<double> finite_sorted(const std::vector<double>& times, const std::vector<bool>& events, bool events_only) {
  std::vector<double> out;
  for (std::size_t i = 0; i < times.size(); ++i)
    if (!std::isnan(times[i]) && (!events_only || events[i])) out.push_back(times[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// The non-NaN times of the subjects with an event, and of the others, each
// sorted ascending.
std::pair<std::vector<double>, std::vector<double>> finite_sorted_apart(const std::vector<double>& times,
                                                                        const std::vector<bool>& events) {
  std::pair<std::vector<double>, std::vector<double>> out;
  for (std::size_t i = 0; i < times.size(); ++i)
    if (!std::isnan(times[i])) (events[i] ? out.first : out.second).push_back(times[i]);
  std::sort(out.first.begin(), out.first.end());
  std::sort(out.second.begin(), out.second.end());
  return out;
}

int64_t count_at_least(const std::vector<double>& sorted, double g) {
  if (std::isnan(g)) return 0;
  return static_cast<int64_t>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), g));
}

// One distinct event time of the log-rank sweep: the subjects at risk in
// each group, the events of group 1 and of both.
struct RiskRow {
  double g, r1, r2, d1, d;
};

bool nan_event(const std::vector<double>& times, const std::vector<bool>& events) {
  for (std::size_t i = 0; i < times.size(); ++i)
    if (events[i] && std::isnan(times[i])) return true;
  return false;
}

}  // namespace

std::vector<int64_t> argsort_times(const std::vector<double>& times) {
  // An insertion sort moves an entry left past every strictly greater time,
  // so nothing ever crosses a NaN: each run between NaNs is sorted on its
  // own (stably) and the NaNs keep their places.
  const std::size_t n = times.size();
  guard::check_allocation(n, sizeof(int64_t));
  std::vector<int64_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int64_t>(i);
  auto by_time = [&](int64_t a, int64_t b) {
    return times[static_cast<std::size_t>(a)] < times[static_cast<std::size_t>(b)];
  };
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start;
    while (end < n && !std::isnan(times[end])) ++end;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.begin() + static_cast<std::ptrdiff_t>(end),
                     by_time);
    start = end + 1;
  }
  return order;
}

namespace {

// The distinct event times of both groups, group 1 first, in the order of
// argsort_times (each NaN an entry of its own, nothing sorted across it).
std::vector<double> event_grid(const std::vector<double>& times1, const std::vector<bool>& events1,
                               const std::vector<double>& times2, const std::vector<bool>& events2) {
  std::vector<double> listed;
  std::unordered_set<double> seen;
  auto add_events = [&](const std::vector<double>& t, const std::vector<bool>& e) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (e[i] && (std::isnan(t[i]) || seen.insert(t[i]).second)) listed.push_back(t[i]);
  };
  add_events(times1, events1);
  add_events(times2, events2);
  std::vector<double> grid;
  grid.reserve(listed.size());
  for (int64_t i : argsort_times(listed)) grid.push_back(listed[static_cast<std::size_t>(i)]);
  return grid;
}

}  // namespace

std::vector<SurvivalPoint> product_limit(const std::vector<double>& t, const std::vector<bool>& ev) {
  std::vector<SurvivalPoint> out;
  int64_t at_risk = static_cast<int64_t>(t.size());
  double s = 1.0;
  for_each_group(t, [&](std::size_t i, std::size_t j) {
    int64_t d = 0;
    for (std::size_t k = i; k < j; ++k) d += ev[k] ? 1 : 0;
    const int64_t c = static_cast<int64_t>(j - i) - d;
    if (d >= 1) {
      s = s * (1.0 - static_cast<double>(d) / static_cast<double>(at_risk));
      out.push_back({t[i], s, at_risk, d});
    }
    at_risk -= d + c;
  });
  return out;
}

// Kaplan-Meier product-limit estimate of the survival curve; times[i] is
// subject i's follow-up time and events[i] true for an event, false for
// censoring. Tied times form one step; censoring at a tied time leaves the risk
// set after the events. Lists of different lengths answer an empty list.
// Returns: the curve in time order, starting with the point (0.0, 1.0, n, 0),
// then one SurvivalPoint per distinct event time: time, survival just after
// it, number at risk just before it, number of events there.
std::vector<SurvivalPoint> kaplan_meier(const std::vector<double>& times, const std::vector<bool>& events) {
  if (times.size() != events.size()) return {};
  const auto s = sorted_copy(times, events);
  std::vector<SurvivalPoint> out{{0.0, 1.0, static_cast<int64_t>(times.size()), 0}};
  const auto rows = product_limit(s.times, s.events);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Nelson-Aalen estimate of the cumulative hazard: the sum over distinct event
// times of events / number at risk (times and events laid out as in
// `survival.kaplan_meier`). Lists of different lengths answer an empty list.
// Returns: rows [time, cumulative hazard] in time order, starting with
// [0.0, 0.0], one row per distinct event time.
Table nelson_aalen(const std::vector<double>& times, const std::vector<bool>& events) {
  if (times.size() != events.size()) return {};
  const auto s = sorted_copy(times, events);
  Table out{{0.0, 0.0}};
  int64_t at_risk = static_cast<int64_t>(times.size());
  double h = 0.0;
  for_each_group(s.times, [&](std::size_t i, std::size_t j) {
    int64_t d = 0;
    for (std::size_t k = i; k < j; ++k) d += s.events[k] ? 1 : 0;
    if (d >= 1) {
      h = h + static_cast<double>(d) / static_cast<double>(at_risk);
      out.push_back({s.times[i], h});
    }
    at_risk -= static_cast<int64_t>(j - i);
  });
  return out;
}

double median_of_curve(const std::vector<SurvivalPoint>& curve) {
  for (const auto& p : curve)
    if (p.survival < 0.5) return p.time;
  return -1.0;
}

double area_of_curve(const std::vector<SurvivalPoint>& curve, double tau) {
  double area = 0.0;
  const std::size_t n = curve.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (curve[i].time >= tau) break;
    area = rt::fma(std::min(tau, curve[i + 1].time) - curve[i].time, curve[i].survival, area);
  }
  if (n > 0 && curve[n - 1].time < tau) area = rt::fma(tau - curve[n - 1].time, curve[n - 1].survival, area);
  return area;
}

namespace {

// A curve with no points is no curve: kaplan_meier answers [] only when it
// fails, and a fitted curve starts at its origin point (0, 1).
void require_curve(const std::vector<SurvivalPoint>& curve) {
  if (curve.empty()) fail("curve = [] has no points: a survival curve starts at time 0 with survival 1");
}

}  // namespace

// Median survival read off a curve such as `survival.kaplan_meier` answers:
// the time of the first point whose survival is strictly below 0.5 (a curve
// that only reaches 0.5 exactly does not count). The curve is read in the
// order given; it is not sorted. An empty curve is refused.
// Returns: that time, or -1.0 if the survival never drops below 0.5 (the median is not reached):
// a marker no survival time can be, which the Kaplan-Meier fit reads as "no median".
double median_survival(const std::vector<SurvivalPoint>& curve) {
  require_curve(curve);
  return median_of_curve(curve);
}

// Two-sample log-rank test statistic comparing group 1 (times1, events1) with
// group 2: the squared sum over distinct event times of observed minus
// expected events in group 1, divided by its hypergeometric variance. It is
// chi-squared with 1 degree of freedom under equal survival; no p-value is
// computed. Mismatched list lengths, and a zero variance (no event time where both groups are at
// risk, so no comparison), are refused.
// Returns: the chi-squared statistic (not a p-value).
double log_rank_statistic(const std::vector<double>& times1, const std::vector<bool>& events1,
                          const std::vector<double>& times2, const std::vector<bool>& events2) {
  const auto text = [](std::size_t n) { return num::format_int(static_cast<int64_t>(n)); };
  if (times1.size() != events1.size())
    fail("times1 has " + text(times1.size()) + " values, events1 has " + text(events1.size()));
  if (times2.size() != events2.size())
    fail("times2 has " + text(times2.size()) + " values, events2 has " + text(events2.size()));
  // The events and the censored of each group sorted apart (every subject
  // sorted once), then one ascending sweep over the distinct event times:
  // the numbers at risk (times >= g) and the events at g, as binary searches
  // of the sorted copies would count them.
  const auto [ev1, cen1] = finite_sorted_apart(times1, events1);
  const auto [ev2, cen2] = finite_sorted_apart(times2, events2);
  std::vector<RiskRow> rows;
  std::size_t q1 = 0, q2 = 0, c1 = 0, c2 = 0;
  while (q1 < ev1.size() || q2 < ev2.size()) {
    const double g = q2 == ev2.size() || (q1 < ev1.size() && ev1[q1] < ev2[q2]) ? ev1[q1] : ev2[q2];
    const std::size_t from1 = q1, from2 = q2;
    while (q1 < ev1.size() && ev1[q1] == g) ++q1;
    while (q2 < ev2.size() && ev2[q2] == g) ++q2;
    while (c1 < cen1.size() && cen1[c1] < g) ++c1;
    while (c2 < cen2.size() && cen2[c2] < g) ++c2;
    const std::size_t r1 = ev1.size() - from1 + cen1.size() - c1, r2 = ev2.size() - from2 + cen2.size() - c2;
    rows.push_back({g, static_cast<double>(r1), static_cast<double>(r2), static_cast<double>(q1 - from1),
                    static_cast<double>(q1 - from1 + q2 - from2)});
  }
  double u = 0.0, var = 0.0;
  auto add = [&](const RiskRow& row) {
    const double r1 = row.r1, r2 = row.r2, nn = r1 + r2, d1 = row.d1, d = row.d;
    if (nn <= 0) return;
    const double e1 = r1 * d / nn;
    const double v = ((r1 * r2) * d) * (nn - d) / ((nn * nn) * (nn - 1));
    u = u + (d1 - e1);
    if (nn >= 2) var = var + v;
  };
  if (!nan_event(times1, events1) && !nan_event(times2, events2)) {
    for (const auto& row : rows) add(row);
  } else {
    // The grid is sorted only between NaN event times, so the terms are
    // summed in that order; a NaN time has no one at risk and adds nothing.
    for (double g : event_grid(times1, events1, times2, events2)) {
      if (std::isnan(g)) continue;
      add(*std::lower_bound(rows.begin(), rows.end(), g, [](const RiskRow& r, double x) { return r.g < x; }));
    }
  }
  if (!(var > 0)) fail("the log-rank variance is zero: no event time compares the groups");
  return u * u / var;
}

// Kernel-smoothed hazard at each distinct event time g: an Epanechnikov
// kernel of half-width bandwidth (weight 0.75 * (1 - u^2) for
// u = (g - t_i) / bandwidth, |u| <= 1) sums the events and all subjects near
// g, and the hazard is their ratio divided by bandwidth. Lists of different
// lengths answer an empty list; an event at a NaN time is refused.
// Returns: rows [event time, smoothed hazard] in time order (0.0 where no
// weight falls).
Table hazard_rate(const std::vector<double>& times, const std::vector<bool>& events, double bandwidth) {
  if (times.size() != events.size()) return {};
  const auto order = argsort_times(times);
  std::vector<double> grid;
  std::unordered_set<double> seen;
  for (int64_t idx : order) {
    const auto i = static_cast<std::size_t>(idx);
    if (!events[i]) continue;
    if (std::isnan(times[i])) fail("event at a time that is not a number");
    if (seen.insert(times[i]).second) grid.push_back(times[i]);
  }
  guard::charge(grid.size(), times.size(), guard::kFewOps);
  Table out;
  out.reserve(grid.size());
  for (double g : grid) {
    double total = 0.0, events_w = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double u = (g - times[i]) / bandwidth;
      const double w = 0.75 * rt::fma(-u, u, 1.0);
      if (std::fabs(u) <= 1.0) {
        total = total + w;
        if (events[i]) events_w = events_w + w;
      }
    }
    out.push_back({g, total > 0 ? events_w / (bandwidth * total) : 0.0});
  }
  return out;
}

// Restricted mean survival time up to tau: the area under a step curve such
// as `survival.kaplan_meier` answers, from the first point's time to tau, each
// point's survival held until the next point (the last held to tau). The
// curve is read in the order given. An empty curve is refused.
// Returns: the area (in the curve's time units).
double restricted_mean(const std::vector<SurvivalPoint>& curve, double tau) {
  require_curve(curve);
  return area_of_curve(curve, tau);
}

// Actuarial life table over intervals [breaks[k], breaks[k+1]) (the last
// interval open-ended); breaks are read in the order given. At risk counts
// every subject with time >= the interval start, deaths the events inside the
// interval, and survival is multiplied by 1 - deaths / at risk. Mismatched
// lengths or empty breaks answer an empty list.
// Returns: one row per break: [interval start, number at risk, deaths,
// cumulative survival at the interval's end].
Table life_table(const std::vector<double>& times, const std::vector<bool>& events, const std::vector<double>& breaks) {
  if (times.size() != events.size() || breaks.empty()) return {};
  // A row of four values per break.
  guard::check_result_text(guard::least_list_text(breaks.size(), guard::least_list_text(4, guard::kLeastFloatText)));
  const auto all = finite_sorted(times, events, false), ev = finite_sorted(times, events, true);
  Table out;
  out.reserve(breaks.size());
  double s = 1.0;
  for (std::size_t k = 0; k < breaks.size(); ++k) {
    const double start = breaks[k];
    const double end = k + 1 < breaks.size() ? breaks[k + 1] : 1e30;
    const int64_t at_risk = count_at_least(all, start);
    int64_t deaths = 0;
    if (!std::isnan(start) && !std::isnan(end) && end > start) deaths = count_at_least(ev, start) - count_at_least(ev, end);
    if (deaths > 0) s = s * (1.0 - static_cast<double>(deaths) / static_cast<double>(at_risk));
    out.push_back({start, static_cast<double>(at_risk), static_cast<double>(deaths), s});
  }
  return out;
}

// Survival at time t read off a step curve such as `survival.kaplan_meier`
// answers: the survival of the last point with time <= t, scanning in the
// given order and stopping at the first point later than t. An empty curve
// is refused.
// Returns: that survival, or 1.0 if t is before the first point (or NaN).
double survival_at_time(const std::vector<SurvivalPoint>& curve, double t) {
  require_curve(curve);
  double s = 1.0;
  for (const auto& p : curve) {
    if (!(t >= p.time)) break;
    s = p.survival;
  }
  return s;
}

const Module& module() {
  static const Module m{"survival",
                        {
                            fn("kaplan_meier", &kaplan_meier),
                            fn("nelson_aalen", &nelson_aalen),
                            fn("median_survival", &median_survival),
                            fn("log_rank_statistic", &log_rank_statistic),
                            fn("hazard_rate", &hazard_rate),
                            fn("restricted_mean", &restricted_mean),
                            fn("life_table", &life_table),
                            fn("survival_at_time", &survival_at_time),
                        }};
  return m;
}

}  // namespace vorn::lib::survival
