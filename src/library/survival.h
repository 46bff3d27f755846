// Classic survival routines that the survival-analysis modules call.
//
// What callers rely on:
//   argsort_times: the order of an insertion sort that moves an entry left
//     past every strictly greater time: ascending, equal times in input
//     order, and nothing crosses a NaN (each run between NaNs is sorted on
//     its own, the NaNs stay in place). O(n log n).
//   product_limit: the tie-group walk over already sorted times and flags
//     (a group always takes its first member, then every later time equal
//     to it); one point per group with events, at_risk counted before the
//     group leaves the risk set. No origin point.
//   median_of_curve (median_survival's reading: the time of the first point
//     below 0.5, -1.0 when none is) and area_of_curve (restricted_mean's)
//     read a curve in list order without sorting or checking it; an empty
//     curve answers -1.0 and 0.0. The registered functions refuse it.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::survival {

struct SurvivalPoint {
  double time = 0.0;
  double survival = 0.0;
  int64_t at_risk = 0;
  int64_t events = 0;
};
VORN_RECORD(SurvivalPoint, time, survival, at_risk, events)

std::vector<int64_t> argsort_times(const std::vector<double>& times);
std::vector<SurvivalPoint> product_limit(const std::vector<double>& sorted_times, const std::vector<bool>& sorted_events);

std::vector<std::vector<double>> nelson_aalen(const std::vector<double>& times, const std::vector<bool>& events);
double median_of_curve(const std::vector<SurvivalPoint>& curve);
double area_of_curve(const std::vector<SurvivalPoint>& curve, double tau);

}  // namespace vorn::lib::survival
