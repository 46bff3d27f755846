// The built-in function frame of the recalculation engine, and the evaluation
// services the built-in functions share.
//
// - A built-in runs on arguments the call evaluator has already evaluated
//   (IF, IFERROR and CHOOSE never arrive: they are evaluated lazily there).
//   It answers one CellValue and never throws for a cell-level problem;
//   vorn::fail is only for run-level limits (the 1 GiB text guard).
// - The run's whole mutable state is one RecalcContext, reached through the
//   Frame; a built-in only appends to array_store (through the services
//   below), adds to steps (charge) and sets budget_hit (charge does it).
// - Array values live in ctx.array_store: kind 9, `sheet` the first element,
//   `row1` rows, `col1` columns, elements row-major. A built-in that answers
//   an array builds its elements in a local vector and hands them to
//   make_array in one piece, so that arrays the element computations append
//   cannot interleave with them. The store holds at most kMaxArrayStore
//   elements for one cell; make_array answers "ARRAY_TOO_LARGE" past it.
// - Every number a built-in answers goes through number_value, which turns a
//   NaN or an infinity into #NUM!.
// - steps saturates at INT64_MAX; the budget is exceeded when steps > budget.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/sheet/detail/records.h"

namespace vorn::lib::sheet::engine {

// Cell states of a run.
inline constexpr uint8_t kUnvisited = 0;
inline constexpr uint8_t kInProgress = 1;
inline constexpr uint8_t kDone = 2;

struct RecalcContext {
  std::vector<CellValue> values;      // one per cell, written when the cell is done
  std::vector<uint8_t> state;         // kUnvisited, kInProgress, kDone
  std::vector<uint8_t> expanded;      // precedents collected
  std::vector<int64_t> pushed_by;     // the latest pusher, -1 for a root
  std::vector<int64_t> retries;       // evaluations that came back pending
  std::vector<int64_t> stack;         // cells in progress, top last
  std::vector<CellValue> array_store; // elements of the array values of the running cell
  int64_t steps = 0;
  int64_t budget = kDefaultBudget;
  bool budget_hit = false;
  int64_t current_cell = -1;
  int64_t max_depth = 0;
  int64_t cycles = 0;
  std::vector<std::string> cycle_paths;
  int64_t cycle_cells = 0;
  uint64_t text_bytes = 0;            // bytes of the texts built by & and SUBSTITUTE
};

// The cell whose formula runs. array_mode is the argument mode inside a call.
struct CellPos {
  int64_t cell = -1;
  int64_t sheet = 0;
  int64_t row = 0;
  int64_t col = 0;
  int64_t base_row = 0;
  int64_t base_col = 0;
  bool array_mode = false;
};

struct Frame {
  const Workbook& wb;
  RecalcContext& ctx;
  CellPos pos;
};

using Args = std::span<const CellValue>;

// ---- Values ---------------------------------------------------------------------

CellValue empty_value();
CellValue number_value(double x);  // #NUM! for NaN and infinities
CellValue bool_value(bool b);
CellValue error_value(int64_t code);
CellValue text_value(std::string s);
CellValue unsupported_value(std::string_view reason);
CellValue budget_value();  // unsupported "BUDGET"
CellValue range_value(int64_t sheet, int64_t row1, int64_t col1, int64_t row2, int64_t col2);

// Returns b when its taint priority is strictly higher than a's, else a.
const CellValue& stronger_taint(const CellValue& a, const CellValue& b);

// Characters of a text: its bytes outside 0x80..0xBF.
int64_t text_char_count(std::string_view s);
// A text built by a growing operation (& and SUBSTITUTE): #VALUE! beyond
// kMaxTextChars characters; the bytes kept by the run are guarded (1 GiB).
CellValue built_text(Frame& f, std::string s);

// ---- Budget ----------------------------------------------------------------------

// Adds n (>= 0) to steps, saturating. True when steps now exceeds the budget;
// then budget_hit is set and the caller answers budget_value(). The call
// pays for the steps the budget admits: charge's are cells a walk reads and
// array elements (2 to 19 ns each, measured), charge_nodes' are formula
// nodes evaluated or visited for precedents and built-in calls on lifted
// elements (26 to 80 ns, with the work of their cell).
bool charge(RecalcContext& ctx, int64_t n);
bool charge_nodes(RecalcContext& ctx, int64_t n);
inline bool charge(Frame& f, int64_t n) { return charge(f.ctx, n); }

// ---- Coercions ---------------------------------------------------------------------

struct NumberCoercion {
  int64_t code = 0;  // 0 success, else the error code
  double value = 0.0;
};
struct BoolCoercion {
  int64_t code = 0;
  bool value = false;
};
NumberCoercion to_number(const CellValue& v);
BoolCoercion to_bool(const CellValue& v);

// A count, index or instance: NaN or |x| >= 2^31 refused, else truncated
// toward zero.
struct WholeNumber {
  bool ok = false;
  int64_t value = 0;
};
WholeNumber whole_number(double x);

// The scalar-argument convention: fetch_scalar, a taint that comes out is the
// result (put in *fail), then the coercion; an error code c gives error c in
// *fail. True on success.
bool scalar_number(Frame& f, const CellValue& arg, double& out, CellValue& fail);
bool scalar_bool(Frame& f, const CellValue& arg, bool& out, CellValue& fail);

// ---- Cells, ranges and arrays --------------------------------------------------------

// The value a stored cell yields (constant, computed, pending, or the cycle
// value after marking a cycle). 0 <= p < number of cells.
CellValue cell_value(Frame& f, int64_t p);
// The value at (sheet, row, col): the stored cell's value, or empty.
CellValue value_at(Frame& f, int64_t sheet, int64_t row, int64_t col);
// A range or array reduced to one value (implicit intersection, top-left
// cell in array mode, first element); any other value unchanged.
CellValue fetch_scalar(Frame& f, const CellValue& v);

// Array values.
inline int64_t array_rows(const CellValue& a) { return a.row1; }
inline int64_t array_cols(const CellValue& a) { return a.col1; }
// Element (r, c) with one-row / one-column broadcasting; #N/A outside.
CellValue array_element_at(const RecalcContext& ctx, const CellValue& a, int64_t r, int64_t c);
// Appends elems to array_store and answers the array value (rows x cols,
// rows * cols == elems.size()), or "ARRAY_TOO_LARGE" past the store's cap.
CellValue make_array(Frame& f, std::vector<CellValue>&& elems, int64_t rows, int64_t cols);

// A range turned into an array value: whole columns/rows trimmed to the
// sheet's used extent, #REF!, "ARRAY_TOO_LARGE" (> kMaxArrayElements, no
// charge), rows * cols charged ("BUDGET"), then the stored cells read in
// row-major order; the first pending cell is the result.
CellValue materialize_range(Frame& f, const CellValue& range);

// ---- Dispatch -------------------------------------------------------------------------

// Runs built-in fid on evaluated arguments. "INTERNAL_FID" for fid outside
// 1..47 and for IF, IFERROR and CHOOSE.
CellValue call_builtin(Frame& f, int64_t fid, Args args);

// One entry per built-in id (IF, IFERROR and CHOOSE have none).
CellValue builtin_offset(Frame& f, Args args);       // 1
CellValue builtin_row(Frame& f, Args args);          // 2
CellValue builtin_min(Frame& f, Args args);          // 3
CellValue builtin_sum(Frame& f, Args args);          // 5
CellValue builtin_vlookup(Frame& f, Args args);      // 6
CellValue builtin_countifs(Frame& f, Args args);     // 8
CellValue builtin_time(Frame& f, Args args);         // 9
CellValue builtin_indirect(Frame& f, Args args);     // 10
CellValue builtin_and(Frame& f, Args args);          // 11
CellValue builtin_max(Frame& f, Args args);          // 12
CellValue builtin_average(Frame& f, Args args);      // 13
CellValue builtin_textafter(Frame& f, Args args);    // 14
CellValue builtin_abs(Frame& f, Args args);          // 15
CellValue builtin_stdev(Frame& f, Args args);        // 16
CellValue builtin_year(Frame& f, Args args);         // 17
CellValue builtin_countif(Frame& f, Args args);      // 18
CellValue builtin_index(Frame& f, Args args);        // 19
CellValue builtin_match(Frame& f, Args args);        // 20
CellValue builtin_month(Frame& f, Args args);        // 21
CellValue builtin_sumif(Frame& f, Args args);        // 22
CellValue builtin_rank(Frame& f, Args args);         // 23
CellValue builtin_column(Frame& f, Args args);       // 24
CellValue builtin_weekday(Frame& f, Args args);      // 25
CellValue builtin_int(Frame& f, Args args);          // 26
CellValue builtin_left(Frame& f, Args args);         // 27
CellValue builtin_edate(Frame& f, Args args);        // 28
CellValue builtin_substitute(Frame& f, Args args);   // 29
CellValue builtin_eomonth(Frame& f, Args args);      // 30
CellValue builtin_sln(Frame& f, Args args);          // 31
CellValue builtin_roundup(Frame& f, Args args);      // 32
CellValue builtin_value(Frame& f, Args args);        // 33
CellValue builtin_sumproduct(Frame& f, Args args);   // 34
CellValue builtin_sumifs(Frame& f, Args args);       // 35
CellValue builtin_days(Frame& f, Args args);         // 36
CellValue builtin_lookup(Frame& f, Args args);       // 37
CellValue builtin_large(Frame& f, Args args);        // 38
CellValue builtin_right(Frame& f, Args args);        // 39
CellValue builtin_len(Frame& f, Args args);          // 40
CellValue builtin_or(Frame& f, Args args);           // 41
CellValue builtin_rows(Frame& f, Args args);         // 42
CellValue builtin_isnumber(Frame& f, Args args);     // 43
CellValue builtin_rounddown(Frame& f, Args args);    // 45
CellValue builtin_isblank(Frame& f, Args args);      // 46
CellValue builtin_date(Frame& f, Args args);         // 47

}  // namespace vorn::lib::sheet::engine
