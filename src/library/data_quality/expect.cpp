// Module data_quality.expect: checks a flat table against expectations (one
// column, an op 0-8 and its bounds) or a plan (an expression over all columns
// that every row must make true). Comparisons and not_null are lowered to the
// query engine's expression IR and run by its columnar evaluator; "finite" is
// a direct scan. Each checked row of a check passes, fails (a present 0.0) or
// is null (absent); failures are counted and the first ones listed.
//
// One call evaluates at most 4,194,304 node-rows: only the first k rows are
// checked, k = the longest prefix whose per-row cost fits that budget.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "columnar/columnar.h"
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "numeric/opcodes.h"
#include "library/data_quality/contract.h"
#include "query/expr.h"

namespace vorn::lib::data_quality::expect {

using namespace contract;
using query::ExprNode;

struct ExpectationReport {
  int64_t status = 0;
  int64_t rows = 0;
  int64_t rows_checked = 0;
  int64_t rows_unchecked = 0;
  bool truncated = false;
  int64_t checks_per_row = 0;
  int64_t failures = 0;
  int64_t failing_rows = 0;
  int64_t passing_rows = 0;
  int64_t null_checks = 0;
  int64_t null_rows = 0;
  int64_t failures_listed = 0;
  bool failures_truncated = false;
  int64_t first_failing_row = -1;
  std::vector<int64_t> failure_rows;
  std::vector<int64_t> failure_columns;
  std::vector<int64_t> failure_ops;
  std::vector<double> failure_bounds;
  std::vector<double> failure_values;
  std::vector<bool> failure_valid;
  std::vector<bool> failure_finite;
};
VORN_RECORD(ExpectationReport, status, rows, rows_checked, rows_unchecked, truncated, checks_per_row, failures,
            failing_rows, passing_rows, null_checks, null_rows, failures_listed, failures_truncated,
            first_failing_row, failure_rows, failure_columns, failure_ops, failure_bounds, failure_values,
            failure_valid, failure_finite)

namespace {

enum Op : int64_t { kGt = 0, kGe, kLt, kLe, kEq, kNe, kBetween, kNotNull, kFinite, kPlanTrue };

constexpr int64_t kMaxSuite = 256;
constexpr int64_t kMaxPlanNodes = 1024;
constexpr int64_t kMaxListed = 4096;

const char* const kOpNames[] = {"gt", "ge", "lt", "le", "eq", "ne", "between", "not_null", "finite", "plan_true"};
const int64_t kComparisonOpcode[] = {numeric::op_gt, numeric::op_ge, numeric::op_lt,
                                     numeric::op_le, numeric::op_eq, numeric::op_ne};
const int64_t kOpCost[] = {3, 3, 3, 3, 3, 3, 6, 2, 1};

bool column_op(int64_t op) { return op >= kGt && op <= kFinite; }

// The per-request state the checks write: the report, the failure cap and
// one failed and one null flag per checked row.
struct Run {
  ExpectationReport rep;
  int64_t cap = 0;
  std::vector<bool> failed, null;

  void record_failure(int64_t row, int64_t column, int64_t op, double bound, bool valid, double value) {
    ++rep.failures;
    if (rep.first_failing_row < 0 || row < rep.first_failing_row) rep.first_failing_row = row;
    if (rep.failures_listed >= cap) {
      rep.failures_truncated = true;
      return;
    }
    const bool finite = valid && dq_is_finite(value);
    rep.failure_rows.push_back(row);
    rep.failure_columns.push_back(column);
    rep.failure_ops.push_back(op);
    // Only "not_null" can carry a non-finite bound here (a suite's lo); it is
    // listed as 0.0, like the bound-free "finite".
    rep.failure_bounds.push_back(dq_is_finite(bound) ? bound : 0.0);
    rep.failure_values.push_back(finite ? value : 0.0);
    rep.failure_valid.push_back(valid);
    rep.failure_finite.push_back(finite);
    ++rep.failures_listed;
  }

  void mark_null(std::size_t r) {
    ++rep.null_checks;
    null[r] = true;
  }

  // Classifies the evaluator's result rows: present 0.0 fails, present
  // anything else passes, absent is null.
  void classify(const columnar::Column& result, int64_t n, int64_t column, int64_t op, double bound,
                const std::vector<double>& values, const std::vector<bool>& mask) {
    for (int64_t r = 0; r < n; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      if (!columnar::row_valid(result, r)) {
        mark_null(i);
      } else if (columnar::column_raw_value(result, r) == 0.0) {
        failed[i] = true;
        record_failure(r, column, op, bound, mask[i], values[i]);
      }
    }
  }

  void tally() {
    const int64_t k = rep.rows_checked;
    for (int64_t r = 0; r < k; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      if (failed[i])
        ++rep.failing_rows;
      else if (null[i])
        ++rep.null_rows;
    }
    rep.passing_rows = k - rep.failing_rows - rep.null_rows;
  }
};

ExpectationReport refused(int64_t status, int64_t rows) {
  ExpectationReport r;
  r.status = status;
  r.rows = rows;
  return r;
}

// The report start once a request has passed its checks.
Run start(int64_t rows, int64_t cost, int64_t checks_per_row, int64_t max_failures) {
  Run run;
  const int64_t k = dq_rows_within_budget(rows, cost);
  run.rep.rows = rows;
  run.rep.rows_checked = k;
  run.rep.rows_unchecked = rows - k;
  run.rep.truncated = k < rows;
  run.rep.checks_per_row = checks_per_row;
  run.cap = max_failures < 0 ? 0 : (max_failures > kMaxListed ? kMaxListed : max_failures);
  run.failed.assign(static_cast<std::size_t>(k), false);
  run.null.assign(static_cast<std::size_t>(k), false);
  return run;
}

std::vector<uint8_t> flags_of(const std::vector<bool>& mask, std::size_t n) {
  std::vector<uint8_t> flags(n);
  for (std::size_t i = 0; i < n; ++i) flags[i] = mask[i] ? 1 : 0;
  return flags;
}

// The first node the columnar evaluator cannot run, or -1.
int64_t first_unsupported_node(const std::vector<ExprNode>& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!numeric::is_ir_op(nodes[i].op) || nodes[i].op == numeric::op_var_ref) return static_cast<int64_t>(i);
  return -1;
}

// Validates and evaluates; the status of the first refusal, or 0.
int64_t evaluate(const std::vector<ExprNode>& nodes, int64_t root, const columnar::Batch& batch,
                 columnar::Column& result) {
  if (first_unsupported_node(nodes) != -1) return kPlanUnsupportedOp;
  if (!query::validate_expression(nodes, root, static_cast<int64_t>(batch.columns.size())).empty())
    return kPlanInvalid;
  try {
    result = query::eval_expression(nodes, root, batch, true);
  } catch (const std::exception&) {
    return kPlanEvaluationRefused;
  }
  return kOk;
}

// One single-column check of op 0-5, 7 or 8 over rows 0..k-1 of the slice;
// answers a status without touching anything, or 0.
int64_t run_column_check(Run& run, const std::vector<double>& values, const std::vector<bool>& mask, int64_t k,
                         int64_t column, int64_t op, double bound) {
  if (op == kFinite) {
    for (int64_t r = 0; r < k; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      if (!mask[i]) {
        run.mark_null(i);
      } else if (!dq_is_finite(values[i])) {
        run.failed[i] = true;
        run.record_failure(r, column, kFinite, 0.0, true, values[i]);
      }
    }
    return kOk;
  }
  std::vector<ExprNode> nodes;
  nodes.push_back({numeric::op_col_ref, 0.0, 0, -1, -1, -1});
  if (op == kNotNull) {
    nodes.push_back({numeric::op_is_not_null, 0.0, -1, 0, -1, -1});
  } else {
    if (op < kGt || op > kNe) return kUnknownExpectationOp;
    if (!dq_is_finite(bound)) return kBoundNotFinite;
    nodes.push_back({numeric::op_literal, bound, -1, -1, -1, -1});
    nodes.push_back({kComparisonOpcode[op], 0.0, -1, 0, 1, -1});
  }
  std::size_t n = values.size() < mask.size() ? values.size() : mask.size();
  if (static_cast<int64_t>(n) > k) n = static_cast<std::size_t>(k);
  columnar::Batch batch;
  batch.names = {"subject"};
  batch.types = {3};
  batch.columns.push_back(
      columnar::column_from_values(std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n)),
                                   flags_of(mask, n)));
  batch.n_rows = static_cast<int64_t>(n);
  columnar::Column result;
  const int64_t root = static_cast<int64_t>(nodes.size()) - 1;
  if (int64_t s = evaluate(nodes, root, batch, result); s != kOk) return s;
  run.classify(result, static_cast<int64_t>(n), column, op, bound, values, mask);
  return kOk;
}

// One expectation on its column's first k rows; "between" is ge lo, then le hi.
int64_t run_expectation(Run& run, const std::vector<double>& values, int64_t rows, int64_t cols,
                        const std::vector<bool>& mask, int64_t column, int64_t op, double lo, double hi) {
  const int64_t k = run.rep.rows_checked;
  std::vector<double> slice = dq_column_prefix(values, rows, cols, column, k);
  std::vector<bool> slice_mask = dq_column_mask_prefix(mask, rows, cols, column, k);
  if (op != kBetween) return run_column_check(run, slice, slice_mask, k, column, op, lo);
  if (int64_t s = run_column_check(run, slice, slice_mask, k, column, kGe, lo); s != kOk) return s;
  return run_column_check(run, slice, slice_mask, k, column, kLe, hi);
}

// Table shape, then the mask length: the status or 0.
int64_t table_defect(const std::vector<double>& values, int64_t rows, int64_t cols, const std::vector<bool>& mask) {
  if (int64_t s = dq_table_defect(values, rows, cols); s != kOk) return s;
  return mask.size() != values.size() ? kMaskLength : kOk;
}

std::string S(int64_t v) { return std::to_string(v); }

}  // namespace

// Name of an expectations status code, as `data_quality.contract.dq_status_name` gives it (0 "ok",
// 420-429 the expectation codes, the common contract codes 400-410).
// Returns: the status name.
std::string expect_status_name(int64_t code) { return dq_status_name(code); }

// Name of an expectation op code: 0 gt, 1 ge, 2 lt, 3 le, 4 eq, 5 ne, 6 between, 7 not_null, 8
// finite, 9 plan_true; any other code gives "unknown_expectation_<code>".
// Returns: the op name.
std::string expect_op_name(int64_t code) {
  if (code >= kGt && code <= kPlanTrue) return kOpNames[code];
  return "unknown_expectation_" + S(code);
}

// One readable line for a listed failure (the row, column, op, bound, value, valid and finite of an
// ExpectationReport entry): "row R, column C, expected <op> <bound>, got <value>", with "got null"
// for an absent value and "got a non-finite value"; not_null, finite and plan_true carry no bound.
// Returns: the text line.
std::string expect_failure_line(int64_t row, int64_t column, int64_t op, double bound, double value, bool valid,
                                bool finite) {
  argument_checks::require_count("row", row);
  argument_checks::require_count("column", column);
  std::string line = "row " + S(row) + ", column " + S(column) + ", expected ";
  if (op == kPlanTrue || op == kFinite || op == kNotNull)
    line += kOpNames[op];
  else if (!dq_is_finite(bound))
    line += expect_op_name(op) + " <a non-finite bound, which is refused>";
  else
    line += expect_op_name(op) + " " + num::format_float64(bound);
  if (!valid) return line + ", got null";
  if (!finite) return line + ", got a non-finite value";
  return line + ", got " + num::format_float64(value);
}

// Checks one 0-based column of a flat row-major table (rows x cols cells, cell-wise validity mask
// of the same length) against one expectation: op 0-5 compares each value with lo (>, >=, <, <=,
// ==, !=), 6 requires lo <= value <= hi (two checks a row), 7 not_null, 8 finite. A null value
// makes a comparison null, neither pass nor fail. Only the longest row prefix within the 4,194,304
// node-row budget is checked. At most max_failures (clamped to 0..4,096) failures are listed. A bad
// shape, column, op or non-finite bound answers a report carrying the status and nothing counted.
// Returns: an ExpectationReport: status (0 ok; codes: see the family's status table), rows,
// rows_checked, rows_unchecked, truncated (not every row checked), checks_per_row, failures,
// failing_rows, passing_rows, null_checks, null_rows, failures_listed, failures_truncated,
// first_failing_row (-1 for none), and per listed failure in check order its row, column, op,
// bound, value (0.0 when null or non-finite), valid and finite.
ExpectationReport expect_column_flat(const std::vector<double>& values, int64_t rows, int64_t cols,
                                     const std::vector<bool>& mask, int64_t column, int64_t op, double lo, double hi,
                                     int64_t max_failures) {
  if (int64_t s = table_defect(values, rows, cols, mask); s != kOk) return refused(s, 0);
  if (column < 0 || column >= cols) return refused(kColumnOutOfRange, rows);
  if (!column_op(op)) return refused(kUnknownExpectationOp, rows);
  Run run = start(rows, kOpCost[op], op == kBetween ? 2 : 1, max_failures);
  if (int64_t s = run_expectation(run, values, rows, cols, mask, column, op, lo, hi); s != kOk)
    return refused(s, rows);
  run.tally();
  return std::move(run.rep);
}

// Checks a suite of expectations (parallel lists: 0-based column, op 0-8 as in
// `data_quality.expect.expect_column_flat`, lo and hi per expectation, at most 256) on a flat
// row-major table with its cell-wise validity mask, all on the same row prefix, the longest whose
// summed per-row cost fits the 4,194,304 node-row budget. A row fails when any check fails on it.
// Lists of different lengths, an empty or oversized suite, a bad column, op or bound answer a
// report carrying the status and nothing counted.
// Returns: an ExpectationReport with the fields of `data_quality.expect.expect_column_flat`,
// counted over every check of the suite (status 0 ok; codes: see the family's status table).
ExpectationReport expect_suite_flat(const std::vector<double>& values, int64_t rows, int64_t cols,
                                    const std::vector<bool>& mask, const std::vector<int64_t>& columns,
                                    const std::vector<int64_t>& ops, const std::vector<double>& lo,
                                    const std::vector<double>& hi, int64_t max_failures) {
  if (int64_t s = table_defect(values, rows, cols, mask); s != kOk) return refused(s, 0);
  const std::size_t count = columns.size();
  if (ops.size() != count || lo.size() != count || hi.size() != count) return refused(kListLengthsDiffer, rows);
  if (count == 0) return refused(kNothingToCheck, rows);
  if (static_cast<int64_t>(count) > kMaxSuite) return refused(kSuiteCeiling, rows);
  int64_t cost = 0, between = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (columns[i] < 0 || columns[i] >= cols) return refused(kColumnOutOfRange, rows);
    if (!column_op(ops[i])) return refused(kUnknownExpectationOp, rows);
    cost += kOpCost[ops[i]];
    if (ops[i] == kBetween) ++between;
  }
  Run run = start(rows, cost, static_cast<int64_t>(count) + between, max_failures);
  for (std::size_t i = 0; i < count; ++i)
    if (int64_t s = run_expectation(run, values, rows, cols, mask, columns[i], ops[i], lo[i], hi[i]); s != kOk)
      return refused(s, rows);
  run.tally();
  return std::move(run.rep);
}

// Checks that every row of a flat row-major table makes a plan true: an expression over all columns
// in the query engine's flat IR, node j given by node_values[j] (its literal) and five Ints
// node_ints[5j .. 5j + 4] (op, column, left, right, extra child indices), children before parents,
// at most 1,024 nodes, evaluated from root with three-valued nulls. A result of 0.0 fails the row,
// null counts as a null check; failures are reported against the given 0-based column. Only the row
// prefix within the budget of 4,194,304 node-rows is checked. Mismatched arrays, a bad root or
// column, an op the columnar evaluator cannot run, an invalid plan or an evaluation that refuses
// answers a report carrying the status.
// Returns: an ExpectationReport with the fields of `data_quality.expect.expect_column_flat`, one
// check per row, op 9 (plan_true) in the listed failures (status 0 ok; codes: see the family's
// status table).
ExpectationReport expect_plan_flat(const std::vector<double>& values, int64_t rows, int64_t cols,
                                   const std::vector<bool>& mask, const std::vector<int64_t>& node_ints,
                                   const std::vector<double>& node_values, int64_t root, int64_t column,
                                   int64_t max_failures) {
  if (int64_t s = table_defect(values, rows, cols, mask); s != kOk) return refused(s, 0);
  const int64_t count = static_cast<int64_t>(node_values.size());
  if (count == 0) return refused(kNothingToCheck, rows);
  if (count > kMaxPlanNodes) return refused(kPlanNodeCeiling, rows);
  if (static_cast<int64_t>(node_ints.size()) != 5 * count) return refused(kPlanArraysDisagree, rows);
  if (root < 0 || root >= count) return refused(kPlanRootOutOfRange, rows);
  if (column < 0 || column >= cols) return refused(kColumnOutOfRange, rows);
  std::vector<ExprNode> nodes(static_cast<std::size_t>(count));
  for (int64_t j = 0; j < count; ++j) {
    const std::size_t b = static_cast<std::size_t>(5 * j);
    nodes[static_cast<std::size_t>(j)] = {node_ints[b], node_values[static_cast<std::size_t>(j)], node_ints[b + 1],
                                          node_ints[b + 2], node_ints[b + 3], node_ints[b + 4]};
  }
  if (first_unsupported_node(nodes) != -1) return refused(kPlanUnsupportedOp, rows);
  if (!query::validate_expression(nodes, root, cols).empty()) return refused(kPlanInvalid, rows);

  Run run = start(rows, cols + count, 1, max_failures);
  const int64_t k = run.rep.rows_checked;
  columnar::Batch batch;
  batch.n_rows = k;
  for (int64_t c = 0; c < cols; ++c) {
    std::vector<bool> m = dq_column_mask_prefix(mask, rows, cols, c, k);
    batch.names.push_back("c" + S(c));
    batch.types.push_back(3);
    batch.columns.push_back(
        columnar::column_from_values(dq_column_prefix(values, rows, cols, c, k), flags_of(m, m.size())));
  }
  std::vector<double> subject = dq_column_prefix(values, rows, cols, column, k);
  std::vector<bool> subject_mask = dq_column_mask_prefix(mask, rows, cols, column, k);
  columnar::Column result;
  if (int64_t s = evaluate(nodes, root, batch, result); s != kOk) return refused(s, rows);
  run.classify(result, k, column, kPlanTrue, 0.0, subject, subject_mask);
  run.tally();
  return std::move(run.rep);
}

const Module& module() {
  static const Module m{"data_quality.expect",
                        {
                            fn("expect_status_name", &expect_status_name),
                            fn("expect_op_name", &expect_op_name),
                            fn("expect_failure_line", &expect_failure_line),
                            fn("expect_column_flat", &expect_column_flat),
                            fn("expect_suite_flat", &expect_suite_flat),
                            fn("expect_plan_flat", &expect_plan_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::data_quality::expect
