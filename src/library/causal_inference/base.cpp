// Module causal_inference.base: the causal status vocabulary and the checks
// the other causal modules share (library/causal_inference/base.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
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
// Whether order has exactly n entries holding each of 0..n-1 once. A negative n is refused.
// Returns: true for a permutation of 0..n-1.
bool is_permutation_wire(const IntList& order, int64_t n) {
  argument_checks::require_count("n", n);
  return numeric::is_permutation(order, n);
}
// Whether a flat row-major matrix shape is admissible for the causal modules: at most 2^20 rows,
// 128 columns and 2^22 cells, and length equal to rows * cols (0 for an empty shape). A negative
// rows, cols or length is refused.
// Returns: true when the shape is admissible and matches the length.
bool matrix_fits_wire(int64_t rows, int64_t cols, int64_t length) {
  argument_checks::require_count("rows", rows);
  argument_checks::require_count("cols", cols);
  argument_checks::require_count("length", length);
  return ci_matrix_fits(rows, cols, length);
}
// Whether a panel shape (units x periods, flat unit-major) is admissible: at most 2^20 units, 2^26
// periods and 2^22 cells, and length equal to units * periods (0 for an empty panel). A negative
// units, periods or length is refused.
// Returns: true when the shape is admissible and matches the length.
bool panel_fits_wire(int64_t units, int64_t periods, int64_t length) {
  argument_checks::require_count("units", units);
  argument_checks::require_count("periods", periods);
  argument_checks::require_count("length", length);
  return ci_panel_fits(units, periods, length);
}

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
                            fn("ci_matrix_fits", &matrix_fits_wire),
                            fn("ci_panel_fits", &panel_fits_wire),
                            fn("ci_treatment_defect", &treatment_defect_wire),
                            fn("ci_count_treated", &count_treated_wire),
                            fn("ci_argsort_asc", &argsort_asc_wire),
                            fn("ci_argsort_desc", &argsort_desc_wire),
                            fn("ci_is_permutation", &is_permutation_wire),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::base
