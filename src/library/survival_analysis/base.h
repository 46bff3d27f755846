// In-process routines of the survival-analysis base that other builds call.
//
// normal_quantile_acklam(p): Acklam's rational approximation of the standard
// normal quantile without the refinement step: the lower-tail form below
// 0.02425, the upper-tail form above 0.97575, the central form in between
// (both ends included); each polynomial by Horner's rule in fused
// multiply-adds; ln is the runtime's. -1e300 for p <= 0, 1e300 for p >= 1,
// 0 at 0.5 exactly. Never fails (a NaN p gives NaN).
#pragma once

namespace vorn::lib::survival_analysis::base {

double normal_quantile_acklam(double p);

}  // namespace vorn::lib::survival_analysis::base
