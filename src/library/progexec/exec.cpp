// Module progexec.exec: runs a straight-line program given as parallel lists
// (opcode, operand kinds and values, table rows) and answers its value or the
// status of the first instruction that failed, inside a ProgExecResult.
//
// Programs come from callers: every check precedes the use of the index it
// guards, in this order: 1401, 1402, then per instruction 1403; for table
// opcodes 1404, 1406, 1407; for arithmetic operand A, operand B, 1408, 1409.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/masked_reduce.h"
#include "library/progexec/contract.h"
#include "library/progexec/roundexact.h"

namespace vorn::lib::progexec::exec {

using contract::Status;

struct ProgExecResult {
  double value = 0;
  bool is_bool = false;
  bool bool_value = false;
  bool ok = false;
  int64_t status = 0;
};
VORN_RECORD(ProgExecResult, value, is_bool, bool_value, ok, status)

namespace {

using IntList = std::vector<int64_t>;
using FloatList = std::vector<double>;


struct Result {
  double value;
  bool is_bool;
  bool bool_value;
};

ProgExecResult finish(int64_t status) { return {0.0, false, false, false, status}; }

// Operand of an arithmetic or comparison opcode; false when invalid.
bool resolve(int64_t kind, double v, std::size_t i, const std::vector<Result>& results, double& out) {
  if (kind == 0) {
    out = v;
    return true;
  }
  if (kind != 1) return false;
  if (!(std::fabs(v) < 9223372036854775808.0)) return false;  // NaN, infinite or beyond Int
  const int64_t k = static_cast<int64_t>(v);
  if (k < 0 || static_cast<uint64_t>(k) >= i) return false;
  const Result& r = results[static_cast<std::size_t>(k)];
  if (r.is_bool) return false;
  out = r.value;
  return true;
}

double reduce_row(int64_t op, const FloatList& table, std::size_t start, std::size_t length) {
  if (op == 6 || op == 7) {
    double m = table[start];
    for (std::size_t j = start + 1; j < start + length; ++j) {
      const double x = table[j];
      if (op == 6 ? x > m : x < m) m = x;
    }
    return m;
  }
  const FloatList row(table.begin() + static_cast<std::ptrdiff_t>(start),
                      table.begin() + static_cast<std::ptrdiff_t>(start + length));
  const std::vector<uint8_t> mask(length, 1);
  const double sum = numeric::masked_sum(row, mask).value;
  return op == 8 ? sum : sum / static_cast<double>(length);
}

}  // namespace

// Runs a straight-line program of count instructions given as parallel lists (read up to count;
// longer lists are fine). Instruction i is ops[i] on operands A and B: 0 add, 1 subtract, 2
// multiply, 3 divide, 4 power, 5 A > B (a Bool result), or over a table row table[row_starts[i] ..
// +row_lengths[i]) 6 maximum, 7 minimum, 8 sum, 9 mean. An operand kind 0 takes its value
// literally, kind 1 names the result of an earlier instruction by its 0-based index (a Bool result
// cannot be used); the row opcodes need a_kinds[i] = 2. The first failure stops the program: count
// <= 0 (1401), a list shorter than count (1402), an unknown opcode (1403), a wrong kind for a row
// opcode (1404), a bad operand or reference (1405), a row outside the table (1406), an empty row
// (1407), division by zero (1408), a non-finite value (1409). A final value too large to round
// (past about 1.8e303) fails the call with the generic failure.
// Returns: a ProgExecResult for the last instruction: value (rounded half-even to 5 decimals; 0.0
// for a Bool or a failure), is_bool and bool_value, ok, and status 1400 (ok) or the failing code
// (codes: see the family's status table).
ProgExecResult progexec_run_flat(const IntList& ops, const IntList& a_kinds, const FloatList& a_values,
                                 const IntList& b_kinds, const FloatList& b_values, const FloatList& table,
                                 const IntList& row_starts, const IntList& row_lengths, int64_t count) {
  if (count <= 0) return finish(Status::kEmptyProgram);
  const auto n = static_cast<uint64_t>(count);
  if (ops.size() < n || a_kinds.size() < n || a_values.size() < n || b_kinds.size() < n || b_values.size() < n ||
      row_starts.size() < n || row_lengths.size() < n)
    return finish(Status::kLengthMismatch);

  std::vector<Result> results;
  results.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t op = ops[i];
    if (op >= 6 && op <= 9) {
      if (a_kinds[i] != 2) return finish(Status::kBadArgKind);
      const int64_t start = row_starts[i];
      const int64_t length = row_lengths[i];
      if (start < 0 || length < 0 ||
          static_cast<uint64_t>(start) + static_cast<uint64_t>(length) > table.size())
        return finish(Status::kTableRange);
      if (length == 0) return finish(Status::kEmptyTableRow);
      guard::charge(static_cast<uint64_t>(length), guard::kFewOps);  // copied, masked and summed
      const double v = reduce_row(op, table, static_cast<std::size_t>(start), static_cast<std::size_t>(length));
      if (!std::isfinite(v)) return finish(Status::kNonFinite);
      results.push_back({v, false, false});
      continue;
    }
    if (op < 0 || op > 5) return finish(Status::kUnknownOp);
    double a = 0, b = 0;
    if (!resolve(a_kinds[i], a_values[i], i, results, a)) return finish(Status::kBadRef);
    if (!resolve(b_kinds[i], b_values[i], i, results, b)) return finish(Status::kBadRef);
    if (op == 5) {
      results.push_back({0.0, true, a > b});
      continue;
    }
    if (op == 3 && b == 0) return finish(Status::kDivideByZero);
    double v = 0;
    switch (op) {
      case 0: v = a + b; break;
      case 1: v = a - b; break;
      case 2: v = a * b; break;
      case 3: v = a / b; break;
      default: v = rt::pow(a, b); break;
    }
    if (!std::isfinite(v)) return finish(Status::kNonFinite);
    results.push_back({v, false, false});
  }

  const Result& last = results.back();
  if (last.is_bool) return {0.0, true, last.bool_value, true, Status::kOk};
  const double rounded = roundexact::round_half_even_scaled(last.value, 100000.0);
  if (!std::isfinite(rounded)) fail("final value too large to round");
  return {rounded, false, false, true, Status::kOk};
}

const Module& module() {
  static const Module m{"progexec.exec", {fn("progexec_run_flat", &progexec_run_flat)}};
  return m;
}

}  // namespace vorn::lib::progexec::exec
