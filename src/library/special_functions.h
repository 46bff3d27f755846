// Gamma and log-gamma of module special_functions, which other modules call
// directly (the incomplete beta and Student-t series of statistical
// inference): numeric::gamma_lanczos_g7_split and
// numeric::log_gamma_lanczos_g7_split. What callers rely on:
//   - both use the Lanczos sum with g = 7 and nine coefficients, the
//     runtime's exp/ln/pow (core/rtmath.h) and the C library's sin, so they
//     carry the runtime's ~1e-10 relative error;
//   - below 1/2 both reflect through sin(pi x); at every non-positive integer,
//     and wherever |sin(pi x)| < 1e-15, gamma_function answers 1e308 and
//     log_gamma 700.0 instead of a pole;
//   - gamma_function overflows from about 142.2 (+inf, then NaN once
//     exp(-t) underflows); log_gamma is ln|Gamma(x)|;
//   - neither throws; infinities and NaN pass back to the caller.
// The module's wire functions of the same names refuse the poles and answer
// the C library's value where these kernels have none (special_functions.cpp).
#pragma once

namespace vorn::lib::special_functions {

double gamma_function(double x);
double log_gamma(double x);

}  // namespace vorn::lib::special_functions
