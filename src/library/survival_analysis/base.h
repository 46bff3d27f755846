// In-process routines of the survival-analysis base that other modules and
// builds call.
//
// The sa_* routines report bad data as a status (0 ok, 900..932) and never
// throw for it; a record with a nonzero status has every other field zero
// or empty. sa_sort_observations orders by time, events before censorings
// among equal times, then input order, writing each tie group's first time.
// sa_risk_table holds one row per distinct event time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::survival_analysis::base {

enum Status : int64_t {
  kOk = 0,
  kEmpty = 900,
  kLengthMismatch = 901,
  kTooMany = 902,
  kNonFiniteTime = 903,
  kNegativeTime = 904,
  kBadEventCode = 905,
  kNoEvents = 906,
  kBadConfidence = 907,
  kNotMonotone = 908,
  kTruncationOutOfRange = 909,
  kShapeMismatch = 910,
  kTooManyCovariates = 911,
  kNonFiniteCovariate = 912,
  kConstantCovariate = 913,
  kNotPositiveDefinite = 914,
  kNotConverged = 915,
  kFlatOrSeparating = 916,
  kIterationLimit = 917,
  kTolerance = 918,
  kCauseOutOfRange = 919,
  kCauseAbsent = 920,
  kNonpositiveTime = 921,
  kGridSize = 922,
  kAge = 923,
  kQuantile = 924,
  kWorkBudget = 925,
  kQueryLength = 926,
  kTooManyCauses = 927,
  kHorizon = 928,
  kParameter = 929,
  kPartition = 930,
  kUnbounded = 931,
  kEmDecreased = 932,
};

constexpr int64_t kMaxObservations = int64_t{1} << 20;

struct SortedObs {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  std::vector<int64_t> order;
  std::vector<double> times;
  std::vector<bool> events;
};
VORN_RECORD(SortedObs, status, n, n_events, n_censored, order, times, events)

struct RiskTable {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t n_times = 0;
  std::vector<double> times;
  std::vector<int64_t> at_risk;
  std::vector<int64_t> events;
  std::vector<double> survival;
  bool monotone = false;
};
VORN_RECORD(RiskTable, status, n, n_events, n_censored, n_times, times, at_risk, events, survival, monotone)

std::string sa_status_name(int64_t code);
bool sa_work_fits(const std::vector<int64_t>& dims, int64_t budget);
int64_t sa_validate_observations(const std::vector<double>& times, const std::vector<int64_t>& events);
int64_t sa_validate_confidence(double level);
double sa_z_for_confidence(double level);
SortedObs sa_sort_observations(const std::vector<double>& times, const std::vector<int64_t>& events);
RiskTable sa_risk_table(const std::vector<double>& times, const std::vector<int64_t>& events);
std::vector<double> sa_greenwood_terms(const std::vector<int64_t>& at_risk, const std::vector<int64_t>& events);

}  // namespace vorn::lib::survival_analysis::base
