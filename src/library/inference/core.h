// Shared numerics of the inference modules (module inference.core), called
// directly by inference.power, .assume, .glm, .robust, .resample,
// .multiplicity and the other statistical modules.
//
// What callers rely on:
// - The distribution functions never throw: invalid shapes, degrees of
//   freedom or arguments, and numeric breakdown give NaN (the region code
//   -1). A df (or a, b, d1, d2) must be positive and finite; a positive
//   subnormal counts.
// - inference_beta_inc: modified Lentz, at most 201 terms, stop when
//   |c d - 1| < 1e-14; a value outside [-2^-44, 1 + 2^-44] is NaN, otherwise
//   clamped to [0, 1].
// - The t evaluation has three regions (inference_t_tail_region): 0 incomplete
//   beta, 1 central series (|t| <= 3 and t^2 / (df + t^2) < 1e-8), 2 the far
//   side of that against a huge df (|t| > 3 and that ratio below 1e-8).
//   inference_t_cdf and inference_t_sf_two_sided take the central series in
//   region 1 and numeric::student_t_cdf, relatively accurate in both tails,
//   in regions 0 and 2; t_cdf_pinned keeps the earlier forms (the incomplete
//   beta above in region 0, the normal CDF through
//   numeric::normal_cdf_erf_as_fma in region 2) for the quantile's bisection
//   and the power functions, whose answers keep their bits.
// - inference_t_quantile bisects [-10000, 10000] exactly 200 times; NaN when
//   p lies outside what the bracket covers.
// - inference_norm_sf_two_sided is erfc(|z| / sqrt 2): 1 at z = 0.
// - normal_quantile_hastings: -6 for p <= 0, 6 for p >= 1, 0 at 0.5, NaN for
//   NaN; Abramowitz-Stegun 26.2.23 elsewhere (error below 4.5e-4).
// - Status codes 320 .. 339 (kStatus* below); inference_status_name names
//   them, "unknown" for any other code.
// - wls_solve_flat checks p, shapes, finiteness, symmetry (relative 2^-44),
//   positive definiteness, solves by numeric::gauss_solve and verifies
//   each row's residual; p is at most 256, so it never throws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "numeric/proportions.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inference::core {

inline constexpr int64_t kStatusOk = 320;
inline constexpr int64_t kStatusShapeMismatch = 321;
inline constexpr int64_t kStatusCeiling = 322;
inline constexpr int64_t kStatusNonFinite = 323;
inline constexpr int64_t kStatusNoObservations = 324;
inline constexpr int64_t kStatusTooFew = 325;
inline constexpr int64_t kStatusAlphaOutside = 326;
inline constexpr int64_t kStatusResampleCount = 327;
inline constexpr int64_t kStatusIterationCap = 328;
inline constexpr int64_t kStatusSeparable = 329;
inline constexpr int64_t kStatusNotPositiveDefinite = 330;
inline constexpr int64_t kStatusResponseRange = 331;
inline constexpr int64_t kStatusGroupLengths = 332;
inline constexpr int64_t kStatusNotProbability = 333;
inline constexpr int64_t kStatusTuningRange = 334;
inline constexpr int64_t kStatusZeroEffect = 335;
inline constexpr int64_t kStatusNonPositiveWeight = 336;
inline constexpr int64_t kStatusIterateRange = 337;
inline constexpr int64_t kStatusNotSymmetric = 338;
inline constexpr int64_t kStatusNoValue = 339;

// The ceilings, in the order inference_ceilings lists them.
inline constexpr int64_t kMaxRows = 1048576;
inline constexpr int64_t kMaxCols = 256;
inline constexpr int64_t kCeilings[9] = {1048576, 256, 1048576, 4096, 1048576, 268435456, 1073741824, 268435456,
                                          67108864};
inline constexpr int64_t kMaxAssumeSample = 4096;        // assumption checks and checked tests
inline constexpr int64_t kMaxGroupSize = 268435456;      // power and sample size
inline constexpr int64_t kMaxFitWork = 1073741824;       // model fits
inline constexpr int64_t kMaxPValueFamily = 1048576;     // multiple-testing corrections

inline constexpr double kTwoPowMinus44 = 5.684341886080802e-14;
inline constexpr double kTwoPowMinus52 = 2.220446049250313e-16;

struct CdfAgreement {
  int64_t status = kStatusNonFinite;
  double t = 0;
  double df = 0;
  double reference_cdf = 0;
  double core_cdf = 0;
  bool reference_valid = false;
  double abs_diff = 0;
  bool agree = false;
};
VORN_RECORD(CdfAgreement, status, t, df, reference_cdf, core_cdf, reference_valid, abs_diff, agree)

struct WlsSolution {
  int64_t status = kStatusTooFew;
  std::vector<double> coefficients;
  bool solved = false;
  double max_residual = -1;
  bool verified = false;
};
VORN_RECORD(WlsSolution, status, coefficients, solved, max_residual, verified)

double inference_beta_inc(double x, double a, double b);
double inference_t_cdf(double t, double df);
double t_cdf_pinned(double t, double df);
double inference_t_sf_two_sided(double t, double df);
int64_t inference_t_tail_region(double t, double df);
double inference_t_quantile(double p, double df);
double inference_f_sf(double f, double d1, double d2);
double inference_norm_sf_two_sided(double z);
// The one implementation, which the two-proportion routines use too.
using numeric::normal_quantile_hastings;

std::string inference_status_name(int64_t code);
std::vector<int64_t> inference_ceilings();
bool inference_dims_fit(int64_t rows, int64_t cols, int64_t payload_len);
bool inference_product_fits(int64_t a, int64_t b, int64_t limit);
bool inference_product3_fits(int64_t a, int64_t b, int64_t c, int64_t limit);
double inference_scaled_tol(double scale, double abs_tol);
double inference_scaled_tol_ulps(double scale, double abs_tol, double ulps);
CdfAgreement t_cdf_agreement(double t, double df);
WlsSolution wls_solve_flat(const std::vector<double>& normal_matrix, const std::vector<double>& rhs, int64_t p);

const Module& module();

}  // namespace vorn::lib::inference::core
