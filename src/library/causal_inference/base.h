// Checks of the causal-inference base that every causal module calls
// in-process: the status vocabulary, finiteness, the stopping tolerance, the
// overflow-safe size tests, the treatment-vector checks, the stable index
// sort; the permutation test is numeric/permutation.h. All are pure and
// never raise.
//
// Status codes: the block 340 (kOk) .. 359 (kInvalidParameter); any other
// code is named "unknown_status_<code>".
// ci_tolerance(scale, floor): |scale| * 2^-42 + max(floor, 0) as one fma; 0
// for a non-finite scale or a NaN floor.
// ci_product_fits / ci_product3_fits: the product stays within limit, tested
// by dividing the limit, never formed.
// ci_matrix_fits: at most 2^20 rows, 128 columns, 2^22 cells, length =
// rows * cols. ci_panel_fits: at most 2^20 units, 2^26 periods, 2^22 cells.
// ci_treatment_defect: the first entry other than 0 or 1 gives 356; then no
// 1 gives 348, no 0 gives 349, else 340 (an empty vector gives 348).
// ci_argsort(values, descending): stable bottom-up merge sort of the indices
// (ties keep index order in both directions); no finiteness test.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "core/rtmath.h"

namespace vorn::lib::causal_inference::base {

inline constexpr int64_t kOk = 340;
inline constexpr int64_t kInvalidShape = 341;
inline constexpr int64_t kLengthMismatch = 342;
inline constexpr int64_t kNonFiniteInput = 343;
inline constexpr int64_t kDimensionTooLarge = 344;
inline constexpr int64_t kNotAcyclic = 345;
inline constexpr int64_t kNodeOutOfRange = 346;
inline constexpr int64_t kNotIdentified = 347;
inline constexpr int64_t kNoTreated = 348;
inline constexpr int64_t kNoControl = 349;
inline constexpr int64_t kNoCommonSupport = 350;
inline constexpr int64_t kPropensityAtBound = 351;
inline constexpr int64_t kNotConverged = 352;
inline constexpr int64_t kSingularDesign = 353;
inline constexpr int64_t kInsufficientData = 354;
inline constexpr int64_t kNoMatchWithinCaliper = 355;
inline constexpr int64_t kTreatmentNotBinary = 356;
inline constexpr int64_t kWorkBudgetExceeded = 357;
inline constexpr int64_t kDuplicateNode = 358;
inline constexpr int64_t kInvalidParameter = 359;

// Name of a causal-inference status code, the family 340..359 shared by every causal_inference
// module (340 ok, 341 invalid_shape, 342 parallel_lists_length_mismatch, 343 non_finite_input, ...,
// 356 treatment_not_binary, 357 work_budget_exceeded, 358 duplicate_or_overlapping_node, 359
// invalid_parameter).
// Returns: the name, or "unknown_status_<code>" for a code outside 340..359.
inline std::string ci_status_name(int64_t code) {
  static constexpr const char* kNames[] = {
      "ok",                              // the estimate or graph answer was computed and checked
      "invalid_shape",                   // a count is below 1 (rows, covariates) or the node count is negative
      "parallel_lists_length_mismatch",  // lists that go together (edge ends; outcomes, treatments, propensities,
                                         // predictions) differ in length
      "non_finite_input",                // an outcome, propensity, prediction or weight is NaN or an infinity
      "dimension_too_large",             // more than 65,536 nodes or 1,048,576 edges (or pairs past their cap)
      "graph_is_not_acyclic",            // the edges form a directed cycle: the graph is not a DAG
      "node_index_out_of_range",         // an edge end or a listed node is negative or not below the node count
      "effect_not_identified",           // the adjustment set does not meet the backdoor criterion, or no valid set
                                         // exists
      "no_treated_units",                // no unit is treated (or none has weight in the treated arm)
      "no_control_units",                // no unit is in the control arm
      "no_common_support",               // the treated and control propensity ranges do not overlap
      "propensity_at_zero_or_one",       // a propensity is 0 or below, or 1 or above (or its weight is not finite)
      "fit_did_not_converge",            // a logistic, outcome or synthetic-control fit stopped at its iteration cap
                                         // before the tolerance
      "singular_design",                 // kept for singular designs; no call answers it
      "insufficient_data",               // no units, or an arm with fewer rows than covariates + 1
      "no_unit_matched_within_caliper",  // no treated unit has a control within the caliper
      "treatment_not_binary",            // a treatment value is neither 0 (control) nor 1 (treated)
      "work_budget_exceeded",            // the iterations (or resamples) times the data are past the call's update
                                         // budget
      "duplicate_or_overlapping_node",   // a node is listed twice, or the treatment is the outcome
      "invalid_parameter",               // a setting is out of range: an iteration cap, tolerance, caliper, resample
                                         // count or level
  };
  if (code >= kOk && code <= kInvalidParameter) return kNames[code - kOk];
  return "unknown_status_" + std::to_string(code);
}

// Whether a number is finite (not NaN or infinite; every number a JSON request carries is).
// Returns: true for a finite value.
inline bool ci_finite(double x) { return std::isfinite(x); }

inline bool ci_all_finite(std::span<const double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Stopping tolerance of the causal fits: |scale| * 2^-42 + max(floor, 0). A non-finite scale or NaN
// floor answers 0.0.
// Returns: the tolerance, at least 0.
inline double ci_tolerance(double scale, double floor) {
  if (!std::isfinite(scale) || std::isnan(floor)) return 0.0;
  const double f = floor > 0.0 ? floor : 0.0;
  return rt::fma(std::fabs(scale), 0x1p-42, f);
}

// Whether a * b stays within limit, tested by division so the product is never formed. A negative
// limit answers false; a factor below 1 answers true.
// Returns: true when the product fits.
inline bool ci_product_fits(int64_t a, int64_t b, int64_t limit) {
  if (limit < 0) return false;
  if (a < 1 || b < 1) return true;
  return a <= limit / b;
}

// Whether a * b * c stays within limit, tested by division so no product overflows. A negative
// limit answers false; factors below 1 count as an empty product (true while the others fit).
// Returns: true when the product fits.
inline bool ci_product3_fits(int64_t a, int64_t b, int64_t c, int64_t limit) {
  if (limit < 0) return false;
  if (a >= 1 && b >= 1 && a > limit / b) return false;
  if (a < 1 || b < 1) return c < 1 || c <= limit;
  if (c < 1) return true;
  return a * b <= limit / c;
}

// Whether a flat row-major matrix shape is admissible for the causal modules: at most 2^20 rows,
// 128 columns and 2^22 cells, no negative size, and length equal to rows * cols (0 for an empty
// shape).
// Returns: true when the shape is admissible and matches the length.
inline bool ci_matrix_fits(int64_t rows, int64_t cols, int64_t length) {
  if (rows > (int64_t{1} << 20) || cols > 128) return false;
  if (rows < 0 || cols < 0 || length < 0) return false;
  if (rows >= 1 && cols >= 1 && rows > (int64_t{1} << 22) / cols) return false;
  if (rows == 0 || cols == 0) return length == 0;
  return rows * cols == length;
}

// Whether a panel shape (units x periods, flat unit-major) is admissible: at most 2^20 units, 2^26
// periods and 2^22 cells, no negative size, and length equal to units * periods (0 for an empty
// panel).
// Returns: true when the shape is admissible and matches the length.
inline bool ci_panel_fits(int64_t units, int64_t periods, int64_t length) {
  if (units > (int64_t{1} << 20) || periods > (int64_t{1} << 26) || periods < 0) return false;
  if (units < 0 || length < 0) return false;
  if (units >= 1 && periods >= 1 && units > (int64_t{1} << 22) / periods) return false;
  if (units == 0 || periods == 0) return length == 0;
  return units * periods == length;
}

inline int64_t ci_treatment_defect(std::span<const int64_t> treatment) {
  bool any_treated = false, any_control = false;
  for (int64_t t : treatment) {
    if (t != 0 && t != 1) return kTreatmentNotBinary;
    (t == 1 ? any_treated : any_control) = true;
  }
  if (!any_treated) return kNoTreated;
  if (!any_control) return kNoControl;
  return kOk;
}

inline int64_t ci_count_treated(std::span<const int64_t> treatment) {
  return static_cast<int64_t>(std::count(treatment.begin(), treatment.end(), int64_t{1}));
}

inline std::vector<int64_t> ci_argsort(std::span<const double> values, bool descending) {
  const std::size_t n = values.size();
  std::vector<int64_t> idx(n), scratch(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<int64_t>(i);
  for (std::size_t w = 1; w < n; w *= 2) {
    for (std::size_t m = 0; m + w < n; m += 2 * w) {
      const std::size_t mid = m + w, hi = std::min(m + 2 * w, n);
      std::size_t i = m, j = mid, k = m;
      while (i < mid && j < hi) {
        const double l = values[static_cast<std::size_t>(idx[i])];
        const double r = values[static_cast<std::size_t>(idx[j])];
        const bool take_left = descending ? l >= r : l <= r;
        scratch[k++] = take_left ? idx[i++] : idx[j++];
      }
      while (i < mid) scratch[k++] = idx[i++];
      while (j < hi) scratch[k++] = idx[j++];
      std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(m), scratch.begin() + static_cast<std::ptrdiff_t>(hi),
                idx.begin() + static_cast<std::ptrdiff_t>(m));
    }
  }
  return idx;
}

inline std::vector<int64_t> ci_argsort_asc(std::span<const double> values) {
  if (!ci_all_finite(values)) return {};
  return ci_argsort(values, false);
}

inline std::vector<int64_t> ci_argsort_desc(std::span<const double> values) {
  if (!ci_all_finite(values)) return {};
  return ci_argsort(values, true);
}

}  // namespace vorn::lib::causal_inference::base
