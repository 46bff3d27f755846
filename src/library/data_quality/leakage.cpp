// Module data_quality.leakage: whether a feature column leaks its target.
//
// leakage_scan_flat looks for four signs, strongest first: the feature is
// the target, an exact affine image of it, correlated with it up to a
// threshold, or null in a pattern that predicts a two-valued target;
// leakage_timing_flat proves leakage from a feature observed after its
// target event. Both answer every outcome as a status inside their report;
// every Float64 in a report is finite by construction (a residual that
// overflows fails its row but is never reported as the largest).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/data_quality/contract.h"
#include "library/stat_tests.h"
#include "core/rtmath.h"

namespace vorn::lib::data_quality::leakage {

using namespace contract;
using List = std::vector<double>;
using Mask = std::vector<bool>;

struct LeakageReport {
  int64_t status = 0;
  int64_t verdict = 0;
  int64_t n_rows = 0;
  int64_t comparable_rows = 0;
  int64_t both_present_rows = 0;
  bool target_constant = false;
  bool feature_constant = false;
  bool feature_is_target = false;
  bool affine_proven = false;
  bool affine_fit_computed = false;
  double affine_slope = 0;
  double affine_intercept = 0;
  bool residual_present = false;
  double max_abs_residual = 0;
  int64_t worst_residual_row = -1;
  bool correlation_computed = false;
  double abs_correlation = 0;
  bool correlation_exceeds = false;
  bool missingness_computed = false;
  double missingness_accuracy = 0;
  bool missingness_exceeds = false;
  bool reserved_flag = false;
};
VORN_RECORD(LeakageReport, status, verdict, n_rows, comparable_rows, both_present_rows, target_constant,
            feature_constant, feature_is_target, affine_proven, affine_fit_computed, affine_slope, affine_intercept,
            residual_present, max_abs_residual, worst_residual_row, correlation_computed, abs_correlation,
            correlation_exceeds, missingness_computed, missingness_accuracy, missingness_exceeds, reserved_flag)

struct LeakageTimingReport {
  int64_t status = 0;
  int64_t verdict = 0;
  int64_t n_rows = 0;
  int64_t comparable_rows = 0;
  int64_t late_rows = 0;
  int64_t tied_rows = 0;
  int64_t non_finite_leads = 0;
  int64_t first_late_row = -1;
  bool leak_proven = false;
  bool max_lead_defined = false;
  double max_lead = 0;
};
VORN_RECORD(LeakageTimingReport, status, verdict, n_rows, comparable_rows, late_rows, tied_rows, non_finite_leads,
            first_late_row, leak_proven, max_lead_defined, max_lead)

namespace {

constexpr double kAffineRelative = 3.552713678800501e-15;  // 2^-48

template <class Report>
Report rejected(int64_t code) {
  Report r;
  r.status = r.verdict = code;
  return r;
}

bool is_finite(double x) { return std::isfinite(x); }

// Y not empty and all its values equal (+0 equal to -0).
bool all_equal(const List& y) {
  for (double v : y)
    if (v != y[0]) return false;
  return !y.empty();
}

bool threshold_ok(double t) { return is_finite(t) && t >= 0 && t <= 1; }

void affine_test(const List& X, const List& Y, const std::vector<int64_t>& R, LeakageReport& out) {
  std::size_t imax = 0, imin = 0;
  for (std::size_t i = 1; i < Y.size(); ++i) {
    if (Y[i] > Y[imax]) imax = i;
    if (Y[i] < Y[imin]) imin = i;
  }
  const double range = Y[imax] - Y[imin];
  if (range == 0 || !is_finite(range)) return;
  const double slope = (X[imax] - X[imin]) / range;
  const double intercept = rt::fma(-slope, Y[imin], X[imin]);
  if (!is_finite(slope) || !is_finite(intercept)) return;
  out.affine_fit_computed = true;
  out.affine_slope = slope;
  out.affine_intercept = intercept;
  bool all_pass = true, measured = false;
  for (std::size_t i = 0; i < X.size(); ++i) {
    const double p = slope * Y[i];
    if (!is_finite(p) || std::isinf(intercept + p)) {
      all_pass = false;
      continue;
    }
    const double e = std::fabs(X[i] - (intercept + p));
    measured = true;
    if (!(e <= std::fabs(X[i]) * kAffineRelative)) all_pass = false;
    if (!is_finite(e)) continue;
    if (!out.residual_present || e > out.max_abs_residual) {
      out.residual_present = true;
      out.max_abs_residual = e;
      out.worst_residual_row = R[i];
    }
  }
  out.affine_proven = all_pass && measured;
}

void missingness(const List& tv, const Mask& tm, const Mask& fm, double threshold, LeakageReport& out) {
  double value[2] = {0, 0};
  int distinct = 0;
  for (std::size_t i = 0; i < tv.size(); ++i) {
    if (!tm[i] || !is_finite(tv[i])) continue;
    if (distinct >= 1 && tv[i] == value[0]) continue;
    if (distinct >= 2 && tv[i] == value[1]) continue;
    if (distinct == 2) return;  // a third value
    value[distinct++] = tv[i];
  }
  if (distinct < 2) return;
  int64_t present_first = 0, present_second = 0, missing_first = 0, missing_second = 0;
  for (std::size_t i = 0; i < tv.size(); ++i) {
    if (!tm[i] || !is_finite(tv[i])) continue;
    const bool second = tv[i] == value[1];
    if (fm[i])
      ++(second ? present_second : present_first);
    else
      ++(second ? missing_second : missing_first);
  }
  const int64_t N = present_first + present_second + missing_first + missing_second;
  const int64_t missing = missing_first + missing_second, present = present_first + present_second;
  if (N <= 0 || missing == 0 || present == 0) return;
  const int64_t a = present_first + missing_second, b = missing_first + present_second;
  out.missingness_computed = true;
  out.missingness_accuracy = static_cast<double>(a > b ? a : b) / static_cast<double>(N);
  out.missingness_exceeds = out.missingness_accuracy >= threshold;
}

}  // namespace

// Name of a leakage status or verdict code, as `data_quality.contract.dq_status_name` gives it (0
// "ok", 430-436 the leakage codes, the common contract codes 400-410).
// Returns: the status name.
std::string leakage_status_name(int64_t code) { return dq_status_name(code); }

// Tests whether a feature column leaks its target (both as n_rows values with a validity mask, true
// = a value), strongest sign first: the feature is the target (same nulls and equal values), an
// exact affine image of it (fitted through the target's extreme rows, every residual within 2^-48
// relative), |Pearson r| at or above correlation_threshold (three comparable rows or more), or, for
// a two-valued target, feature nulls predicting the target with an accuracy at or above
// missingness_threshold. Comparable rows have both values present and finite. A negative or
// oversized row count, list or mask lengths other than n_rows, or a threshold outside [0, 1]
// answers a report carrying that code as status and verdict.
// Returns: a LeakageReport: status (0 ok), verdict (432 feature is the target, 433 affine image,
// 431 suspicious, 434 too few comparable rows or a constant target, 430 no signal; codes: see the
// family's status table), n_rows, comparable_rows, both_present_rows, target_constant,
// feature_constant, feature_is_target, affine_proven, affine_fit_computed, affine_slope,
// affine_intercept, residual_present, max_abs_residual, worst_residual_row (-1 for none),
// correlation_computed, abs_correlation, correlation_exceeds, missingness_computed,
// missingness_accuracy, missingness_exceeds and reserved_flag (always false).
LeakageReport leakage_scan_flat(const List& fv, const Mask& fm, const List& tv, const Mask& tm, int64_t n_rows,
                                double correlation_threshold, double missingness_threshold) {
  if (n_rows < 0) return rejected<LeakageReport>(kNegativeShape);
  if (n_rows > kMaxRows) return rejected<LeakageReport>(kRowsExceedCeiling);
  const auto n = static_cast<std::size_t>(n_rows);
  if (fm.size() != n) return rejected<LeakageReport>(kMaskLength);
  if (tm.size() != n || tv.size() != n || fv.size() != n) return rejected<LeakageReport>(kListLengthsDiffer);
  if (!threshold_ok(correlation_threshold) || !threshold_ok(missingness_threshold)) {
    LeakageReport r = rejected<LeakageReport>(kThresholdOutOfRange);
    r.n_rows = n_rows;
    return r;
  }

  LeakageReport out;
  out.n_rows = n_rows;
  List X, Y;
  std::vector<int64_t> R;
  for (std::size_t i = 0; i < n; ++i) {
    if (fm[i] && tm[i]) ++out.both_present_rows;
    if (fm[i] && is_finite(fv[i]) && tm[i] && is_finite(tv[i])) {
      X.push_back(fv[i]);
      Y.push_back(tv[i]);
      R.push_back(static_cast<int64_t>(i));
    }
  }
  out.comparable_rows = static_cast<int64_t>(X.size());
  out.target_constant = all_equal(Y);
  out.feature_constant = all_equal(X);

  if (n_rows > 0 && out.both_present_rows > 0) {
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) {
      if (fm[i] != tm[i]) same = false;
      else if (fm[i] && !dq_values_equal(fv[i], tv[i])) same = false;
    }
    out.feature_is_target = same;
  }

  if (out.comparable_rows >= 2 && !out.feature_constant && !out.target_constant) affine_test(X, Y, R, out);

  if (!out.feature_constant && !out.target_constant && out.comparable_rows >= 3) {
    const double r = stat_tests::pearson_r(X, Y).r;
    if (is_finite(r)) {
      out.correlation_computed = true;
      out.abs_correlation = std::fabs(r);
      out.correlation_exceeds = out.abs_correlation >= correlation_threshold;
    }
  }

  missingness(tv, tm, fm, missingness_threshold, out);

  if (out.feature_is_target)
    out.verdict = kFeatureIsTarget;
  else if (out.affine_proven)
    out.verdict = kFeatureAffineInTarget;
  else if (out.correlation_exceeds || out.missingness_exceeds)
    out.verdict = kSuspiciousNotProven;
  else if (out.comparable_rows < 2 || out.target_constant)
    out.verdict = kTooFewComparableRows;
  else
    out.verdict = kNoLeakageSignal;
  return out;
}

// Proves leakage from timing: a row leaks when its feature was observed strictly after its target
// event (feature time > target time), over rows whose mask is true and whose two times are finite.
// A negative or oversized row count, or list or mask lengths other than n_rows, answers a report
// carrying that code as status and verdict.
// Returns: a LeakageTimingReport: status (0 ok), verdict (435 feature after target, 430 no signal,
// 434 no comparable row; codes: see the family's status table), n_rows, comparable_rows, late_rows,
// tied_rows (equal times), non_finite_leads, first_late_row (-1 for none), leak_proven,
// max_lead_defined and max_lead (the largest feature - target time, defined when every lead is
// finite).
LeakageTimingReport leakage_timing_flat(const List& feature_times, const List& target_times, const Mask& mask,
                                        int64_t n_rows) {
  if (n_rows < 0) return rejected<LeakageTimingReport>(kNegativeShape);
  if (n_rows > kMaxRows) return rejected<LeakageTimingReport>(kRowsExceedCeiling);
  const auto n = static_cast<std::size_t>(n_rows);
  if (mask.size() != n) return rejected<LeakageTimingReport>(kMaskLength);
  if (feature_times.size() != n || target_times.size() != n) return rejected<LeakageTimingReport>(kListLengthsDiffer);

  LeakageTimingReport out;
  out.n_rows = n_rows;
  bool lead_seen = false;
  double max_lead = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = feature_times[i], t = target_times[i];
    if (!mask[i] || !is_finite(f) || !is_finite(t)) continue;
    ++out.comparable_rows;
    if (f == t) ++out.tied_rows;
    if (!(f > t)) continue;
    if (out.late_rows++ == 0) out.first_late_row = static_cast<int64_t>(i);
    const double lead = f - t;
    if (!is_finite(lead)) {
      ++out.non_finite_leads;
    } else if (!lead_seen || lead > max_lead) {
      lead_seen = true;
      max_lead = lead;
    }
  }
  if (out.comparable_rows == 0) {
    out.verdict = kTooFewComparableRows;
    return out;
  }
  out.verdict = out.late_rows > 0 ? kFeatureAfterTarget : kNoLeakageSignal;
  out.leak_proven = out.late_rows > 0;
  if (out.late_rows > 0 && lead_seen && out.non_finite_leads == 0) {
    out.max_lead_defined = true;
    out.max_lead = max_lead;
  }
  return out;
}

const Module& module() {
  static const Module m{"data_quality.leakage",
                        {
                            fn("leakage_status_name", &leakage_status_name),
                            fn("leakage_scan_flat", &leakage_scan_flat),
                            fn("leakage_timing_flat", &leakage_timing_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::data_quality::leakage
