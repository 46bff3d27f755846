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

bool all_finite_wire(const FloatList& values) { return ci_all_finite(values); }
int64_t treatment_defect_wire(const IntList& t) { return ci_treatment_defect(t); }
int64_t count_treated_wire(const IntList& t) { return ci_count_treated(t); }
IntList argsort_asc_wire(const FloatList& values) { return ci_argsort_asc(values); }
IntList argsort_desc_wire(const FloatList& values) { return ci_argsort_desc(values); }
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
