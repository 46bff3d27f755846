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
//   median_survival, restricted_mean, survival_at_time read a curve in list
//     order without sorting or checking it.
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
double median_survival(const std::vector<SurvivalPoint>& curve);
double restricted_mean(const std::vector<SurvivalPoint>& curve, double tau);
double survival_at_time(const std::vector<SurvivalPoint>& curve, double t);

}  // namespace vorn::lib::survival
