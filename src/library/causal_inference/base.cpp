// Module causal_inference.base: the causal status vocabulary and the checks
// the other causal modules share (library/causal_inference/base.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/causal_inference/base.h"
#include "numeric/permutation.h"

namespace vorn::lib::causal_inference::base {

namespace {

using FloatList = std::vector<double>;
using IntList = std::vector<int64_t>;

// Whether every value of a list is finite; an empty list is.
// Returns: true when no value is NaN or infinite.
bool all_finite_wire(const FloatList& values) { return ci_all_finite(values); }
// Checks a treatment vector of 0/1 Ints: the first entry other than 0 or 1 gives 356
// treatment_not_binary; otherwise no 1 gives 348 no_treated_units (an empty vector included) and no
// 0 gives 349 no_control_units.
// Returns: the status, 340 ok for a usable vector (codes: see the causal-inference status table).
int64_t treatment_defect_wire(const IntList& t) { return ci_treatment_defect(t); }
// Number of treated units: the entries equal to 1 (other values are not counted and not refused).
// Returns: the number of entries equal to 1.
int64_t count_treated_wire(const IntList& t) { return ci_count_treated(t); }
// Indices that sort the values ascending, by a stable merge sort (ties keep index order). A
// non-finite value answers [].
// Returns: the 0-based indices in ascending order of value.
IntList argsort_asc_wire(const FloatList& values) { return ci_argsort_asc(values); }
// Indices that sort the values descending, by a stable merge sort (ties keep index order). A
// non-finite value answers [].
// Returns: the 0-based indices in descending order of value.
IntList argsort_desc_wire(const FloatList& values) { return ci_argsort_desc(values); }
// Whether order has exactly n entries holding each of 0..n-1 once. A negative n answers false.
// Returns: true for a permutation of 0..n-1.
bool is_permutation_wire(const IntList& order, int64_t n) { return numeric::is_permutation(order, n); }

}  // namespace

const Module& module() {
  static const Module m{"causal_inference.base",
                        {
                            fn("ci_status_name", &ci_status_name),
                            fn("ci_finite", &ci_finite),
                            fn("ci_all_finite", &all_finite_wire),
                            fn("ci_tolerance", &ci_tolerance),
                            fn("ci_product_fits", &ci_product_fits),
                            fn("ci_product3_fits", &ci_product3_fits),
                            fn("ci_matrix_fits", &ci_matrix_fits),
                            fn("ci_panel_fits", &ci_panel_fits),
                            fn("ci_treatment_defect", &treatment_defect_wire),
                            fn("ci_count_treated", &count_treated_wire),
                            fn("ci_argsort_asc", &argsort_asc_wire),
                            fn("ci_argsort_desc", &argsort_desc_wire),
                            fn("ci_is_permutation", &is_permutation_wire),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::base
