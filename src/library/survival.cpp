// Module survival: the classic, lightly checked estimators. Only list
// lengths are compared; mismatches give an empty list or 0.0.
//
// A NaN time never compares equal, so it forms a tie group of its own: with
// an event its point carries a NaN time and the reply is refused; censored,
// it only leaves the risk set. No time is ever sorted past a NaN. Counts
// over the subjects use sorted copies and binary search (the same counts as
// a full pass); hazard_rate sums every subject in input order and so is held
// to a work budget.
#include "library/survival.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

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

int64_t count_at_least(const std::vector<double>& sorted, double g) {
  if (std::isnan(g)) return 0;
  return static_cast<int64_t>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), g));
}

int64_t count_equal(const std::vector<double>& sorted, double g) {
  if (std::isnan(g)) return 0;
  auto r = std::equal_range(sorted.begin(), sorted.end(), g);
  return static_cast<int64_t>(r.second - r.first);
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

std::vector<SurvivalPoint> kaplan_meier(const std::vector<double>& times, const std::vector<bool>& events) {
  if (times.size() != events.size()) return {};
  const auto s = sorted_copy(times, events);
  std::vector<SurvivalPoint> out{{0.0, 1.0, static_cast<int64_t>(times.size()), 0}};
  const auto rows = product_limit(s.times, s.events);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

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

double median_survival(const std::vector<SurvivalPoint>& curve) {
  for (const auto& p : curve)
    if (p.survival < 0.5) return p.time;
  return -1.0;
}

double log_rank_statistic(const std::vector<double>& times1, const std::vector<bool>& events1,
                          const std::vector<double>& times2, const std::vector<bool>& events2) {
  if (times1.size() != events1.size() || times2.size() != events2.size()) return 0.0;
  const auto all1 = finite_sorted(times1, events1, false), ev1 = finite_sorted(times1, events1, true);
  const auto all2 = finite_sorted(times2, events2, false), ev2 = finite_sorted(times2, events2, true);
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
  double u = 0.0, var = 0.0;
  for (double g : grid) {
    const auto r1 = static_cast<double>(count_at_least(all1, g)), r2 = static_cast<double>(count_at_least(all2, g));
    const double nn = r1 + r2;
    if (nn <= 0) continue;
    const double d1 = static_cast<double>(count_equal(ev1, g));
    const double d = d1 + static_cast<double>(count_equal(ev2, g));
    const double e1 = r1 * d / nn;
    const double v = ((r1 * r2) * d) * (nn - d) / ((nn * nn) * (nn - 1));
    u = u + (d1 - e1);
    if (nn >= 2) var = var + v;
  }
  return var <= 0 ? 0.0 : u * u / var;
}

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

double restricted_mean(const std::vector<SurvivalPoint>& curve, double tau) {
  double area = 0.0;
  const std::size_t n = curve.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (curve[i].time >= tau) break;
    area = rt::fma(std::min(tau, curve[i + 1].time) - curve[i].time, curve[i].survival, area);
  }
  if (n > 0 && curve[n - 1].time < tau) area = rt::fma(tau - curve[n - 1].time, curve[n - 1].survival, area);
  return area;
}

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

double survival_at_time(const std::vector<SurvivalPoint>& curve, double t) {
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
