// The forecasting vocabulary and input rules shared by every forecasting
// module: status codes 300..319 and their names, method codes, the series,
// horizon, period and parameter checks, the fixed ceilings, two rounding
// tolerances, the sample rule for a coverage level and the empirical
// quantile (record FcQuantile).
//
// What callers rely on:
// - Every routine here is pure and never throws; bad input is a status code,
//   false, -1 or a record with its status.
// - Checks run in the documented order and the first failing test decides.
// - fc_all_finite stops at the first NaN or infinity; an empty list is finite.
// - fc_quantile_of copies and stable-sorts its input (the argument is not
//   touched); more than kMaxQuantileSamples values give 310.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::forecasting::contract {

// Status codes.
inline constexpr int64_t kOk = 300;
inline constexpr int64_t kEmptySeries = 301;
inline constexpr int64_t kNonFiniteInput = 302;
inline constexpr int64_t kDimensionTooLarge = 303;
inline constexpr int64_t kLengthMismatch = 304;
inline constexpr int64_t kHorizonUnsupported = 305;
inline constexpr int64_t kInsufficientHistory = 306;
inline constexpr int64_t kParameterOutOfRange = 307;
inline constexpr int64_t kSeasonalPeriodInvalid = 308;
inline constexpr int64_t kNoCompleteBacktestOrigin = 309;
inline constexpr int64_t kWorkBudgetExceeded = 310;
inline constexpr int64_t kUnknownMethod = 311;
inline constexpr int64_t kNegativeValue = 312;
inline constexpr int64_t kNoPositiveDemand = 313;
inline constexpr int64_t kHierarchyShapeInvalid = 314;
inline constexpr int64_t kCannotReconcile = 315;
inline constexpr int64_t kNoEstimableResidualSet = 316;
inline constexpr int64_t kIntervalLevelOutOfRange = 317;
inline constexpr int64_t kSeedOrStreamOutOfRange = 318;
inline constexpr int64_t kEveryCandidateUndefined = 319;

// The ceilings, in the order fc_ceilings lists them.
inline constexpr int64_t kMaxSeriesLength = 4194304;      // also the largest seasonal period
inline constexpr int64_t kMaxHorizon = 65536;
inline constexpr int64_t kMaxCells = 2097152;             // values of a flat matrix
inline constexpr int64_t kMaxNodes = 1048576;             // series of a hierarchy
inline constexpr int64_t kMaxArOrder = 1024;
inline constexpr int64_t kMaxQuantileSamples = 4096;
inline constexpr int64_t kWorkBudget = 268435456;         // products of counts (2^28)
inline constexpr int64_t kWorkBudget2 = 268435456;
inline constexpr int64_t kSeasonalWorkBudget = 1073741824;  // length times period (2^30)
inline constexpr int64_t kMaxMatrixSide = 67108864;       // rows or columns of a flat matrix

struct FcQuantile {
  int64_t status = kEmptySeries;
  bool ok = false;
  double quantile = 0;
  int64_t n = 0;
  double q = 0;
  std::string status_name;
};
VORN_RECORD(FcQuantile, status, ok, quantile, n, q, status_name)

// Names: "unknown" outside the tables.
std::string fc_status_name(int64_t code);
std::string fc_method_name(int64_t code);
std::string fc_method_family(int64_t code);

bool fc_finite(double value);
bool fc_all_finite(std::span<const double> values);
std::vector<int64_t> fc_ceilings();

// floor + |scale| * 2^-46 (one fma); -1.0 for a negative floor or a
// non-finite argument.
double fc_tolerance(double scale, double floor);
// (n + 1) * 2^-52 * sum_abs + floor (one fma); -1.0 for negative or
// non-finite inputs.
double fc_sum_tolerance(double sum_abs, int64_t n, double floor);

// 301 empty, 303 longer than kMaxSeriesLength, 302 non-finite, else 300.
int64_t fc_series_defect(std::span<const double> series);
// 305 h < 1, 303 h > kMaxHorizon, 301 n < 1, 305 h > n, else 300.
int64_t fc_horizon_defect(int64_t n, int64_t horizon);
// 308 p < 1, 303 p > kMaxSeriesLength, 301 n < 1, 300 p = 1,
// 308 n < p + 2 floor(p / 2), 310 n > floor(2^30 / p), else 300.
int64_t fc_period_defect(int64_t n, int64_t period);
// 302 non-finite, 307 outside (0, 1], else 300.
int64_t fc_smoothing_defect(double x);
int64_t fc_damping_defect(double x);
// 302 non-finite, 317 outside (0, 1), else 300.
int64_t fc_level_defect(double level);

bool fc_cells_fit(int64_t rows, int64_t cols, int64_t cells);
// a * b <= budget without forming the product; false for a negative argument.
bool fc_work_fits(int64_t a, int64_t b, int64_t budget);

// Smallest sample carrying an empirical interval of this level; -1 when
// none (level outside (0, 1) or above 1e9 samples).
int64_t fc_min_samples_for_level(double level);

// Interpolated quantile of a sorted copy at position ((q - 1) + 1)(n - 1).
FcQuantile fc_quantile_of(std::span<const double> values, double q);

}  // namespace vorn::lib::forecasting::contract
