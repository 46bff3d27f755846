// What every data_quality module stands on: the flat table (n_rows x n_cols
// Float64 cells, row-major, cell (r, c) at r * n_cols + c) with its validity
// mask (one Bool per cell, true = a value, false = null), the size limits and
// the cell work budget, the status codes and their names, the decimal grid,
// the tolerances and value equality, and the builders that cut one column (or
// its first rows) out of a table or a mask.
//
// Statuses: 0 ok; 400-409 the contract's own (reused by every module),
// 410-419 profiling, 420-429 expectations, 430-439 leakage, 440-449
// duplicates. dq_status_name names every Int.
//
// Nothing here raises on its data: a judgement is a status, false or an empty
// list. A module checks dq_table_defect (and the mask length) first; once that
// is 0 the table holds at most kWorkBudget cells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::lib::data_quality::contract {

inline constexpr int64_t kMaxColumns = 4096;
inline constexpr int64_t kMaxRows = int64_t{1} << 22;
inline constexpr int64_t kWorkBudget = int64_t{1} << 22;  // cells (or node-rows) per call
inline constexpr int64_t kMaxDecimals = 15;
inline constexpr double kExactIntegerBound = 9007199254740992.0;  // 2^53
inline constexpr double kEpsilon = 2.220446049250313e-16;          // 2^-52
inline constexpr int64_t kMaxUlpMultiplier = 64;

// Status codes.
inline constexpr int64_t kOk = 0;
inline constexpr int64_t kNegativeShape = 400;
inline constexpr int64_t kShapeMismatch = 401;
inline constexpr int64_t kRowsExceedCeiling = 402;
inline constexpr int64_t kColumnsExceedCeiling = 403;
inline constexpr int64_t kWorkBudgetExceeded = 404;
inline constexpr int64_t kMaskLength = 405;
inline constexpr int64_t kColumnOutOfRange = 406;
inline constexpr int64_t kListLengthsDiffer = 407;
inline constexpr int64_t kDecimalGridOutOfRange = 408;
inline constexpr int64_t kOffGrid = 409;
inline constexpr int64_t kNoColumnsToProfile = 410;
inline constexpr int64_t kUnknownExpectationOp = 420;
inline constexpr int64_t kBoundNotFinite = 421;
inline constexpr int64_t kNothingToCheck = 422;
inline constexpr int64_t kPlanArraysDisagree = 423;
inline constexpr int64_t kPlanRootOutOfRange = 424;
inline constexpr int64_t kPlanUnsupportedOp = 425;
inline constexpr int64_t kPlanInvalid = 426;
inline constexpr int64_t kPlanEvaluationRefused = 427;
inline constexpr int64_t kPlanNodeCeiling = 428;
inline constexpr int64_t kSuiteCeiling = 429;
inline constexpr int64_t kNoLeakageSignal = 430;
inline constexpr int64_t kSuspiciousNotProven = 431;
inline constexpr int64_t kFeatureIsTarget = 432;
inline constexpr int64_t kFeatureAffineInTarget = 433;
inline constexpr int64_t kTooFewComparableRows = 434;
inline constexpr int64_t kFeatureAfterTarget = 435;
inline constexpr int64_t kThresholdOutOfRange = 436;
inline constexpr int64_t kNoKeyColumns = 440;
inline constexpr int64_t kTooManyKeyColumns = 441;
inline constexpr int64_t kKeyColumnTwice = 442;

// The name of any status code ("unknown_status_<code>" outside the tables).
std::string dq_status_name(int64_t code);

// Exponent field not all ones.
bool dq_is_finite(double v);
// |a| + |m| * 2^-52, one rounding.
double dq_relative_tolerance(double magnitude, double absolute);
// |m| * (k * 2^-52), k clamped into [0, 64].
double dq_ulp_tolerance(double magnitude, int64_t ulps);
// Same bits after normalisation (one NaN, +0 for both zeros).
bool dq_values_equal(double left, double right);

// 10^d for 0 <= d <= 15 (1.0 times 10.0, d times), else 0.0.
double dq_decimal_scale(int64_t decimals);
// v can be placed on the grid: scale > 0, v and v * scale finite, |v * scale| <= 2^53.
bool dq_quantize_exact(double v, int64_t decimals);
// v on the grid, rounded half away from zero on the stored value; v itself
// when it cannot be placed.
double dq_quantize(double v, int64_t decimals);

// Shape check of a table whose list holds cell_count entries: 400, 402, 403,
// 404, 401 in that order of tests, else 0.
int64_t dq_shape_defect(uint64_t cell_count, int64_t n_rows, int64_t n_cols);
int64_t dq_table_defect(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols);
// n_rows x n_cols within the cell budget (false for a negative count).
bool dq_work_fits(int64_t n_rows, int64_t n_cols);
// The longest row prefix of a table with `cost` units per row that fits the
// budget; 0 when either count is below 1.
int64_t dq_rows_within_budget(int64_t n_rows, int64_t cost);

// Column mask against a row count: 400, 402, 405, else 0.
int64_t dq_mask_defect(const std::vector<bool>& mask, int64_t n_rows);
// n_rows true entries for 1 <= n_rows <= 4,194,304, else empty.
std::vector<bool> dq_mask_all_valid(int64_t n_rows);

// One column (or its first `prefix` rows, prefix clamped into [0, n_rows]) of
// a flat table or mask; empty unless the shape check passes, n_rows >= 1 and
// the column is in range.
std::vector<double> dq_column(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols, int64_t column);
std::vector<bool> dq_column_mask(const std::vector<bool>& mask, int64_t n_rows, int64_t n_cols, int64_t column);
std::vector<double> dq_column_prefix(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols, int64_t column,
                                     int64_t prefix);
std::vector<bool> dq_column_mask_prefix(const std::vector<bool>& mask, int64_t n_rows, int64_t n_cols, int64_t column,
                                        int64_t prefix);

// Over the first min(len) positions: mask true and value finite.
std::vector<bool> dq_live_and_finite(const std::vector<double>& values, const std::vector<bool>& mask);

}  // namespace vorn::lib::data_quality::contract
