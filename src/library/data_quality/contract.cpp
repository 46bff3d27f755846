// Module data_quality.contract: the shared flat-table contract of the
// data_quality modules (see contract.h), each operation also a library call.
#include "library/data_quality/contract.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "columnar/hash_index.h"
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::data_quality::contract {

namespace {

const char* const kContractNames[] = {
    "negative_shape",  // the row or column count is negative
    "table_shape_does_not_match_cell_count",  // the cell list's length is not rows * columns
    "rows_exceed_ceiling",  // more than 2^22 (4,194,304) rows
    "columns_exceed_ceiling",  // more than 4,096 columns
    "work_budget_exceeded",  // rows * columns (or plan nodes * rows) past 2^22 cells per call
    "null_mask_length_is_not_row_count",  // a null mask's length is not the row (or cell) count
    "column_index_out_of_range",  // a column or key index is negative or not below the column count
    "parallel_lists_have_different_lengths",  // lists that go together (ops and bounds, values and their times) differ
                                              // in length
    "decimal_grid_out_of_range",  // the decimals of the grid are below -1 or past 15
    "value_cannot_be_placed_on_the_declared_grid",  // a key value, scaled to the declared decimals, is not finite or
                                                    // past 2^53
    "no_columns_to_profile",  // the table has no columns
};
const char* const kExpectationNames[] = {
    "unknown_expectation_op",  // an expectation op is none of 0 gt .. 5 ne, 6 between, 7 not_null, 8 finite
    "expectation_bound_is_not_finite",  // a comparison's bound is NaN or an infinity
    "request_contains_no_expectation_to_check",  // the suite or plan is empty
    "plan_node_arrays_disagree",  // the plan's integer list is not 5 values per node
    "plan_root_out_of_range",  // the plan's root is negative or not below its node count
    "plan_uses_an_op_the_columnar_evaluator_cannot_run",  // a plan node's opcode is one the columnar evaluator does not
                                                          // run
    "plan_is_structurally_invalid",  // the plan fails validation: a child not before its parent, a missing child, a
                                     // column it does not have
    "plan_evaluation_refused_a_masked_case",  // evaluating the plan raised (an operation on a masked or out-of-domain
                                              // value)
    "plan_exceeds_the_node_ceiling",  // the plan has more than 1,024 nodes
    "suite_exceeds_the_expectation_ceiling",  // the suite has more than 256 expectations
};
const char* const kLeakageNames[] = {
    "no_leakage_signal",  // no test found leakage: the feature is not the target, not affine in it, not correlated or
                          // missing with it past the thresholds, and not observed after it
    "suspicious_not_proven",  // the correlation or the missingness agreement reaches its threshold, but no leakage is
                              // proven
    "proven_feature_is_the_target",  // on every comparable row the feature equals the target
    "proven_feature_is_an_affine_image_of_the_target",  // on every comparable row the feature is a * target + b exactly
    "too_few_comparable_rows_to_decide",  // fewer than 2 rows where both are present, or the target is constant there
    "proven_feature_observed_after_the_target_event",  // on some row the feature's time is after the target's
    "correlation_threshold_out_of_range",  // the correlation or missingness threshold is not in [0, 1]
};
const char* const kDuplicateNames[] = {
    "no_key_columns_given",  // the key column list is empty
    "too_many_key_columns",  // more than 64 key columns
    "duplicate_key_column_listed_twice",  // a key column is listed twice
};

// Rows fitting the cell budget at n_cols >= 1 cells (units) per row.
int64_t budget_rows(int64_t n_cols) { return kWorkBudget / n_cols; }

// The column builders' common test.
bool column_ok(uint64_t cell_count, int64_t n_rows, int64_t n_cols, int64_t column) {
  return dq_shape_defect(cell_count, n_rows, n_cols) == kOk && n_rows >= 1 && column >= 0 && column < n_cols;
}

template <class T>
std::vector<T> column_rows(const std::vector<T>& cells, int64_t n_rows, int64_t n_cols, int64_t column, int64_t k) {
  std::vector<T> out;
  if (k <= 0 || !column_ok(cells.size(), n_rows, n_cols, column)) return out;
  out.reserve(static_cast<std::size_t>(k));
  for (int64_t r = 0; r < k; ++r) out.push_back(cells[static_cast<std::size_t>(r * n_cols + column)]);
  return out;
}

// The column builders' refusals: a negative count, a cell list other than n_rows * n_cols long, a
// column outside [0, n_cols). The row and column ceilings still answer an empty list.
void require_column(const char* list, uint64_t cell_count, int64_t n_rows, int64_t n_cols, int64_t column) {
  argument_checks::require_count("n_rows", n_rows);
  argument_checks::require_count("n_cols", n_cols);
  if (n_rows <= kMaxRows && n_cols <= kMaxColumns &&
      cell_count != static_cast<uint64_t>(n_rows) * static_cast<uint64_t>(n_cols)) {
    fail(std::string(list) + " has " + std::to_string(cell_count) + " values, n_rows * n_cols = " +
         std::to_string(static_cast<uint64_t>(n_rows) * static_cast<uint64_t>(n_cols)));
  }
  if (column < 0) fail("column = " + num::format_int(column) + " must not be negative");
  if (column >= n_cols) {
    fail("column = " + num::format_int(column) + " is past the table's " + num::format_int(n_cols) + " columns");
  }
}

int64_t clamp_prefix(int64_t prefix, int64_t n_rows) { return prefix < 0 ? 0 : (prefix > n_rows ? n_rows : prefix); }

}  // namespace

// Name of any data_quality status code: 0 is "ok"; 400-410 the common table contract (and
// profiling's 410), 420-429 expectations, 430-436 leakage, 440-442 duplicates. Unassigned codes
// inside a family's range give "unknown_<family>_status_<code>" and codes outside every range
// "unknown_status_<code>".
// Returns: the status name, e.g. "table_shape_does_not_match_cell_count" for 401.
std::string dq_status_name(int64_t code) {
  if (code == kOk) return "ok";  // the table, suite or scan was read and its report is complete
  if (code >= 400 && code <= 410) return kContractNames[code - 400];
  if (code >= 411 && code <= 419) return "unknown_profile_status_" + std::to_string(code);
  if (code >= 420 && code <= 429) return kExpectationNames[code - 420];
  if (code >= 430 && code <= 436) return kLeakageNames[code - 430];
  if (code >= 437 && code <= 439) return "unknown_leakage_status_" + std::to_string(code);
  if (code >= 440 && code <= 442) return kDuplicateNames[code - 440];
  if (code >= 443 && code <= 449) return "unknown_duplicates_status_" + std::to_string(code);
  return "unknown_status_" + std::to_string(code);
}

// Whether a Float64 is finite, tested on its exponent bits (NaN and the infinities are not).
// Returns: true for a finite value.
bool dq_is_finite(double v) { return (std::bit_cast<uint64_t>(v) & 0x7ff0000000000000ull) != 0x7ff0000000000000ull; }

// Comparison tolerance |absolute| + |magnitude| * 2^-52, in one rounding: an absolute slack plus
// one relative machine epsilon of the magnitude.
// Returns: the tolerance, 0 or more.
double dq_relative_tolerance(double magnitude, double absolute) {
  return rt::fma(std::fabs(magnitude), kEpsilon, std::fabs(absolute));
}

// Tolerance of k machine epsilons of a magnitude: |magnitude| * k * 2^-52, with k clamped into [0,
// 64]: the data-quality checks never compare looser than 64 ulps, so a larger count gives the
// loosest tolerance they allow and a negative one exact comparison.
// Returns: the tolerance, 0 or more.
double dq_ulp_tolerance(double magnitude, int64_t ulps) {
  int64_t k = ulps < 0 ? 0 : (ulps > kMaxUlpMultiplier ? kMaxUlpMultiplier : ulps);
  return std::fabs(magnitude) * (static_cast<double>(k) * kEpsilon);
}

// Value equality as the data_quality modules use it: the same bits after normalisation, so every
// NaN equals every NaN and -0.0 equals +0.0.
// Returns: true when the two values count as equal.
bool dq_values_equal(double left, double right) {
  return columnar::normalise_key(left) == columnar::normalise_key(right);
}

// Scale of a decimal grid: 10^decimals built by repeated multiplication, for decimals from 0 to 15.
// Any other count answers 0.0 (no grid).
// Returns: the scale, or 0.0.
double dq_decimal_scale(int64_t decimals) {
  if (decimals < 0 || decimals > kMaxDecimals) return 0.0;
  double scale = 1.0;
  for (int64_t i = 0; i < decimals; ++i) scale *= 10.0;
  return scale;
}

// Whether a value can be placed on the grid of `decimals` places: a valid grid (0 to 15 decimals),
// a finite value, and a finite scaled value of at most 2^53 in magnitude.
// Returns: true when `data_quality.contract.dq_quantize` moves it onto the grid.
bool dq_quantize_exact(double v, int64_t decimals) {
  double scale = dq_decimal_scale(decimals);
  if (!(scale > 0.0) || !dq_is_finite(v)) return false;
  double s = v * scale;
  return dq_is_finite(s) && std::fabs(s) <= kExactIntegerBound;
}

// Rounds a value onto the decimal grid of `decimals` places, half away from zero on the stored
// (binary) value. A value that cannot be placed (see `data_quality.contract.dq_quantize_exact`)
// comes back unchanged.
// Returns: the quantised value.
double dq_quantize(double v, int64_t decimals) {
  if (!dq_quantize_exact(v, decimals)) return v;
  double scale = dq_decimal_scale(decimals);
  double s = v * scale;
  double r = s >= 0.0 ? std::floor(s + 0.5) : -std::floor(0.5 - s);
  return r / scale;
}

int64_t dq_shape_defect(uint64_t cell_count, int64_t n_rows, int64_t n_cols) {
  if (n_rows < 0 || n_cols < 0) return kNegativeShape;
  if (n_rows > kMaxRows) return kRowsExceedCeiling;
  if (n_cols > kMaxColumns) return kColumnsExceedCeiling;
  if (n_rows >= 1 && n_cols >= 1 && n_rows > budget_rows(n_cols)) return kWorkBudgetExceeded;
  if (cell_count != static_cast<uint64_t>(n_rows) * static_cast<uint64_t>(n_cols)) return kShapeMismatch;
  return kOk;
}

// Shape check of a flat row-major table (cell (r, c) at r * n_cols + c) against its declared n_rows
// and n_cols, tests in this order: a negative count (400), more than 4,194,304 rows (402), more
// than 4,096 columns (403), more than 4,194,304 cells (404), a cell count other than n_rows *
// n_cols (401).
// Returns: the status Int: 0 (ok) when the shape is sound, else the first failing code; codes: see
// the family's status table.
int64_t dq_table_defect(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols) {
  return dq_shape_defect(cells.size(), n_rows, n_cols);
}

// Whether an n_rows x n_cols table stays within the per-call budget of 4,194,304 cells; a zero
// count fits and a negative one is refused.
// Returns: true when the table fits the budget.
bool dq_work_fits(int64_t n_rows, int64_t n_cols) {
  argument_checks::require_count("n_rows", n_rows);
  argument_checks::require_count("n_cols", n_cols);
  if (n_rows == 0 || n_cols == 0) return true;
  return n_rows <= budget_rows(n_cols);
}

// Longest row prefix that fits the 4,194,304-unit budget at `cost` units per row: min(n_rows,
// 4194304 / cost). A row count of 0 or a cost below 1 answers 0; a negative row count is refused.
// Returns: the number of rows that fit.
int64_t dq_rows_within_budget(int64_t n_rows, int64_t cost) {
  argument_checks::require_count("n_rows", n_rows);
  if (n_rows < 1 || cost < 1) return 0;
  int64_t fit = budget_rows(cost);
  return n_rows < fit ? n_rows : fit;
}

// Check of a column's validity mask (one Bool per row, true = a value, false = null) against a row
// count: a negative count (400), more than 4,194,304 rows (402), a mask of another length (405).
// Returns: the status Int: 0 (ok), else the first failing code; codes: see the family's status
// table.
int64_t dq_mask_defect(const std::vector<bool>& mask, int64_t n_rows) {
  if (n_rows < 0) return kNegativeShape;
  if (n_rows > kMaxRows) return kRowsExceedCeiling;
  if (mask.size() != static_cast<uint64_t>(n_rows)) return kMaskLength;
  return kOk;
}

// A validity mask with every row present, for tables without nulls. n_rows of 0 or above
// 4,194,304 answers an empty list; a negative n_rows is refused.
// Returns: n_rows true values.
std::vector<bool> dq_mask_all_valid(int64_t n_rows) {
  argument_checks::require_count("n_rows", n_rows);
  if (n_rows < 1 || n_rows > kMaxRows) return {};
  return std::vector<bool>(static_cast<std::size_t>(n_rows), true);
}

// Cuts one 0-based column out of a flat row-major table of n_rows x n_cols cells. A negative
// count, a cell list other than n_rows * n_cols long or a column outside [0, n_cols) is refused;
// an empty list when n_rows is 0 or the table is past the row, column or cell ceilings of
// `data_quality.contract.dq_table_defect`.
// Returns: the column's values in row order.
std::vector<double> dq_column(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols, int64_t column) {
  require_column("cells", cells.size(), n_rows, n_cols, column);
  return column_rows(cells, n_rows, n_cols, column, n_rows);
}

// Cuts one 0-based column out of a flat row-major validity mask of n_rows x n_cols Bools, under the
// same conditions as `data_quality.contract.dq_column`.
// Returns: the column's mask entries in row order (true = a value).
std::vector<bool> dq_column_mask(const std::vector<bool>& mask, int64_t n_rows, int64_t n_cols, int64_t column) {
  require_column("mask", mask.size(), n_rows, n_cols, column);
  return column_rows(mask, n_rows, n_cols, column, n_rows);
}

// The first `prefix` rows (clamped into [0, n_rows]) of one 0-based column of a flat row-major
// table, under the conditions of `data_quality.contract.dq_column`.
// Returns: the column's first values in row order.
std::vector<double> dq_column_prefix(const std::vector<double>& cells, int64_t n_rows, int64_t n_cols, int64_t column,
                                     int64_t prefix) {
  require_column("cells", cells.size(), n_rows, n_cols, column);
  return column_rows(cells, n_rows, n_cols, column, clamp_prefix(prefix, n_rows));
}

// The first `prefix` rows (clamped into [0, n_rows]) of one 0-based column of a flat row-major
// validity mask, under the conditions of `data_quality.contract.dq_column`.
// Returns: the column's first mask entries in row order.
std::vector<bool> dq_column_mask_prefix(const std::vector<bool>& mask, int64_t n_rows, int64_t n_cols, int64_t column,
                                        int64_t prefix) {
  require_column("mask", mask.size(), n_rows, n_cols, column);
  return column_rows(mask, n_rows, n_cols, column, clamp_prefix(prefix, n_rows));
}

// Per position, whether a value is present by the mask and finite, over the first min(len(values),
// len(mask)) positions.
// Returns: one Bool per position, true for a live finite value.
std::vector<bool> dq_live_and_finite(const std::vector<double>& values, const std::vector<bool>& mask) {
  std::size_t n = values.size() < mask.size() ? values.size() : mask.size();
  std::vector<bool> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = mask[i] && dq_is_finite(values[i]);
  return out;
}

const Module& module() {
  static const Module m{"data_quality.contract",
                        {
                            fn("dq_status_name", &dq_status_name),
                            fn("dq_is_finite", &dq_is_finite),
                            fn("dq_relative_tolerance", &dq_relative_tolerance),
                            fn("dq_ulp_tolerance", &dq_ulp_tolerance),
                            fn("dq_values_equal", &dq_values_equal),
                            fn("dq_decimal_scale", &dq_decimal_scale),
                            fn("dq_quantize_exact", &dq_quantize_exact),
                            fn("dq_quantize", &dq_quantize),
                            fn("dq_table_defect", &dq_table_defect),
                            fn("dq_work_fits", &dq_work_fits),
                            fn("dq_rows_within_budget", &dq_rows_within_budget),
                            fn("dq_mask_defect", &dq_mask_defect),
                            fn("dq_mask_all_valid", &dq_mask_all_valid),
                            fn("dq_column", &dq_column),
                            fn("dq_column_mask", &dq_column_mask),
                            fn("dq_column_prefix", &dq_column_prefix),
                            fn("dq_column_mask_prefix", &dq_column_mask_prefix),
                            fn("dq_live_and_finite", &dq_live_and_finite),
                        }};
  return m;
}

}  // namespace vorn::lib::data_quality::contract
