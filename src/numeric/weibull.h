// The Weibull survival function, shared by every module that reports it.
//
// What callers rely on: weibull_reliability(t, shape, scale) is 1.0 when
// t <= 0 (tested first, whatever scale is), 0.0 when scale <= 0, else
// exp(-pow(t / scale, shape)) with the runtime's exp and pow (core/rtmath.h),
// so a power that overflows gives 0.0. It never raises, and for finite
// arguments the result lies in [0, 1].
#pragma once

namespace vorn::numeric {

double weibull_reliability(double t, double shape, double scale);

}  // namespace vorn::numeric
