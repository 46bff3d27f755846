// Numeric aggregates: MIN, SUM, MAX, AVERAGE, STDEV, RANK and LARGE on a
// number collection, and SUMPRODUCT on arrays of one shape.
//
// - A direct argument converts texts, bools and code-0 errors; a value met
//   inside a range or an array counts only when it is a number. Errors and
//   taints are carried in the collection: an error or a pending value ends
//   the gathering, other taints (a "BUDGET" of a walk included) are kept,
//   the strongest one first met, and answered at the end.
// - Range walks read only stored cells, row by row, or column by column for
//   at least 4098 rows and at most 4 columns; each span is charged its
//   entries + 1 before it is read.
// - Sums are plain left-to-right double sums; STDEV squares its deviations
//   with one fused multiply-add each.
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "numeric/heap.h"
#include "library/sheet/builtins.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"
#include "core/rtmath.h"

namespace vorn::lib::sheet::engine {

namespace {

struct NumberCollection {
  std::vector<double> numbers;
  int64_t error_code = 0;
  CellValue taint;  // kind 0 while none was met
};

void merge_taint(NumberCollection& c, const CellValue& v) {
  if (taint_priority(v.kind) > taint_priority(c.taint.kind)) c.taint = v;
}

// The in-range rule.
void collect_element(NumberCollection& c, const CellValue& v) {
  if (c.error_code != 0) return;
  if (v.kind == kNumber)
    c.numbers.push_back(v.num);
  else if (v.kind == kError)
    c.error_code = v.code;
  else if (is_taint_kind(v.kind))
    merge_taint(c, v);
}

// Charges one span; false (and the "BUDGET" taint unless an unsupported or
// pending value is held) when over the budget.
bool charge_span(Frame& f, NumberCollection& c, const grid::CellSpan& span) {
  if (!charge(f, span.end - span.start + 1)) return true;
  if (c.taint.kind != kUnsupported && c.taint.kind != kPending) c.taint = budget_value();
  return false;
}

// Feeds one stored cell; false when the walk ends (an error or pending).
bool walk_cell(Frame& f, NumberCollection& c, int64_t cell) {
  collect_element(c, cell_value(f, cell));
  return c.error_code == 0 && c.taint.kind != kPending;
}

void collect_range_numbers(Frame& f, NumberCollection& c, const CellValue& r) {
  const int64_t r1 = r.row1, c1 = r.col1, r2 = r.row2, c2 = r.col2;
  if (r2 - r1 >= 4097 && c2 - c1 + 1 <= 4) {
    for (int64_t col = c1; col <= c2; ++col) {
      const grid::CellSpan span = grid::column_major_cell_span(f.wb, r.sheet, col * kRows + r1, col * kRows + r2);
      if (!span.found || !charge_span(f, c, span)) return;
      for (int64_t p = span.start; p < span.end; ++p)
        if (!walk_cell(f, c, f.wb.col_major_order[static_cast<std::size_t>(p)])) return;
    }
    return;
  }
  const grid::CellSpan span = grid::row_major_cell_span(f.wb, r.sheet, r1 * kCols + c1, r2 * kCols + c2);
  if (!span.found || !charge_span(f, c, span)) return;
  for (int64_t p = span.start; p < span.end; ++p) {
    const int64_t cell = f.wb.row_major_order[static_cast<std::size_t>(p)];
    const int64_t col = refs::coord_col(f.wb.cell_keys[static_cast<std::size_t>(cell)]);
    if (col < c1 || col > c2) continue;
    if (!walk_cell(f, c, cell)) return;
  }
}

// The direct-argument rule.
void collect_numbers(Frame& f, NumberCollection& c, const CellValue& v) {
  switch (v.kind) {
    case kEmpty: return;
    case kArray: {
      const int64_t rows = array_rows(v), cols = array_cols(v);
      if (rows <= 0 || cols <= 0) return;
      const auto size = static_cast<int64_t>(f.ctx.array_store.size());
      for (int64_t i = 0; i < rows * cols; ++i) {
        const int64_t idx = v.sheet + i;
        if (idx >= 0 && idx < size) collect_element(c, f.ctx.array_store[static_cast<std::size_t>(idx)]);
      }
      return;
    }
    case kRange: collect_range_numbers(f, c, v); return;
    default: break;
  }
  if (c.error_code != 0) return;
  if (is_taint_kind(v.kind)) {
    merge_taint(c, v);
  } else if (v.kind == kNumber || v.kind == kBool) {
    c.numbers.push_back(v.num);
  } else if (v.kind == kText) {
    const values::NumberRead n = values::parse_number_text(v.text, 0.0);
    if (n.ok)
      c.numbers.push_back(n.value);
    else
      c.error_code = kErrValue;
  } else if (v.kind == kError) {
    if (v.code != 0)
      c.error_code = v.code;
    else
      c.numbers.push_back(0.0);
  } else {
    c.error_code = kErrValue;
  }
}

enum class Aggregate { kMin, kMax, kSum, kAverage, kStdev };

double plain_sum(const std::vector<double>& xs) {
  double s = 0.0;
  for (double x : xs) s = s + x;
  return s;
}

CellValue aggregate(Frame& f, Args args, Aggregate kind) {
  NumberCollection c;
  for (const CellValue& a : args) {
    collect_numbers(f, c, a);
    if (c.error_code != 0) return error_value(c.error_code);
    if (c.taint.kind == kPending) return c.taint;
  }
  if (is_taint_kind(c.taint.kind)) return c.taint;
  const std::vector<double>& xs = c.numbers;
  const std::size_t n = xs.size();
  switch (kind) {
    case Aggregate::kMin:
    case Aggregate::kMax: {
      if (n == 0) return number_value(0.0);
      double cur = xs[0];
      for (std::size_t i = 1; i < n; ++i)
        if (kind == Aggregate::kMin ? xs[i] < cur : xs[i] > cur) cur = xs[i];
      return number_value(cur);
    }
    case Aggregate::kSum: return number_value(plain_sum(xs));
    case Aggregate::kAverage:
      if (n == 0) return error_value(kErrDiv0);
      return number_value(plain_sum(xs) / static_cast<double>(n));
    case Aggregate::kStdev: {
      if (n < 2) return error_value(kErrDiv0);
      const double mean = plain_sum(xs) / static_cast<double>(n);
      double q = 0.0;
      for (double x : xs) {
        const double d = x - mean;
        q = rt::fma(d, d, q);
      }
      return number_value(std::sqrt(q / static_cast<double>(n - 1)));
    }
  }
  return error_value(kErrValue);
}

// LARGE's sort: a min-heap, then each extraction moves the smallest remaining
// value to the end of the unsorted prefix. The shared sift-down takes an
// inclusive end and has the same tie rules.
void heap_sort_descending(std::vector<double>& v) {
  const std::span<double> s(v);
  numeric::heapify_min(s);
  for (std::size_t end = v.size(); end-- > 1;) {
    std::swap(v[0], v[end]);
    numeric::min_heap_sift_down(s, 0, end - 1);
  }
}

}  // namespace

CellValue builtin_min(Frame& f, Args args) { return aggregate(f, args, Aggregate::kMin); }
CellValue builtin_max(Frame& f, Args args) { return aggregate(f, args, Aggregate::kMax); }
CellValue builtin_sum(Frame& f, Args args) { return aggregate(f, args, Aggregate::kSum); }
CellValue builtin_average(Frame& f, Args args) { return aggregate(f, args, Aggregate::kAverage); }
CellValue builtin_stdev(Frame& f, Args args) { return aggregate(f, args, Aggregate::kStdev); }

CellValue builtin_rank(Frame& f, Args args) {
  if (args.size() != 2 && args.size() != 3) return error_value(kErrValue);
  CellValue v = fetch_scalar(f, args[0]);
  if (is_taint_kind(v.kind)) return v;
  const NumberCoercion x = to_number(v);
  if (x.code != 0) return error_value(x.code);
  const CellValue& ref = args[1];
  if (is_taint_kind(ref.kind)) return ref;
  if (ref.kind != kRange) return error_value(kErrValue);
  bool ascending = false;
  if (args.size() == 3 && args[2].kind != kEmpty) {
    double order = 0.0;
    CellValue fail;
    if (!scalar_number(f, args[2], order, fail)) return fail;
    ascending = order != 0.0;
  }
  NumberCollection c;
  collect_range_numbers(f, c, ref);
  if (c.error_code != 0) return error_value(c.error_code);
  if (is_taint_kind(c.taint.kind)) return c.taint;
  int64_t count = 0;
  bool found = false;
  for (double y : c.numbers) {
    if (ascending ? y < x.value : y > x.value) ++count;
    if (y == x.value) found = true;
  }
  if (!found) return error_value(kErrNA);
  return number_value(static_cast<double>(count + 1));
}

CellValue builtin_large(Frame& f, Args args) {
  if (args.size() != 2) return error_value(kErrValue);
  NumberCollection c;
  collect_numbers(f, c, args[0]);
  if (c.error_code != 0) return error_value(c.error_code);
  if (is_taint_kind(c.taint.kind)) return c.taint;
  CellValue kv = fetch_scalar(f, args[1]);
  if (is_taint_kind(kv.kind)) return kv;
  const NumberCoercion k = to_number(kv);
  if (k.code != 0) return error_value(k.code);
  const WholeNumber w = whole_number(k.value);
  const auto n = static_cast<int64_t>(c.numbers.size());
  if (!w.ok || w.value < 1 || w.value > n) return error_value(kErrNum);
  std::vector<double> sorted = c.numbers;
  if (charge(f, n > INT64_MAX / 16 ? INT64_MAX : 16 * n)) return budget_value();
  heap_sort_descending(sorted);
  return number_value(sorted[static_cast<std::size_t>(w.value - 1)]);
}

CellValue builtin_sumproduct(Frame& f, Args args) {
  if (args.empty()) return error_value(kErrValue);
  std::vector<CellValue> operands;
  operands.reserve(args.size());
  bool shaped = false;
  int64_t rows = 0, cols = 0;
  for (const CellValue& a : args) {
    if (is_taint_kind(a.kind) || a.kind == kError) return a;
    CellValue v = a;
    if (a.kind == kRange) {
      v = materialize_range(f, a);
      if (v.kind != kArray) return v;
    }
    const int64_t r = v.kind == kArray ? array_rows(v) : 1, c = v.kind == kArray ? array_cols(v) : 1;
    if (shaped && (rows != r || cols != c)) return error_value(kErrValue);
    shaped = true, rows = r, cols = c;
    operands.push_back(std::move(v));
  }
  if (rows <= 0 || cols <= 0) return number_value(0.0);
  const uint64_t work = guard::saturating_product(operands.size(), static_cast<uint64_t>(rows * cols));
  if (charge(f, work > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(work)))
    return budget_value();
  const auto size = static_cast<int64_t>(f.ctx.array_store.size());
  double sum = 0.0;
  for (int64_t k = 0; k < rows * cols; ++k) {
    const int64_t row = k / cols, col = k % cols;
    double p = 1.0;
    for (const CellValue& op : operands) {
      const CellValue* e = &op;
      if (op.kind == kArray) {
        const int64_t rr = array_rows(op) == 1 ? 0 : row, cc = array_cols(op) == 1 ? 0 : col;
        const int64_t idx = op.sheet + rr * array_cols(op) + cc;
        if (rr >= array_rows(op) || cc >= array_cols(op) || idx < 0 || idx >= size) return error_value(kErrNA);
        e = &f.ctx.array_store[static_cast<std::size_t>(idx)];
      }
      if (is_taint_kind(e->kind)) return *e;
      if (e->kind == kError) return error_value(e->code);
      p = p * (e->kind == kNumber ? e->num : 0.0);
    }
    sum = sum + p;
  }
  return number_value(sum);
}

}  // namespace vorn::lib::sheet::engine
