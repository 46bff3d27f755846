// Module sheet.api: load a workbook text, recalculate it, and report how the
// recomputed formula cells agree with their cached values, or answer one
// cell's value.
//
// Neither function fails on a text: a text that does not load, or a cell that
// is not there, is an answer. A number that is not finite never reaches a
// reply: report lines write it "#NUM!" and a constant cell holding one reads
// as the #NUM! error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/sheet/engine.h"
#include "library/sheet/grid.h"
#include "library/sheet/detail/records.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::api {

namespace {

constexpr std::string_view kSeparator = " | ";
constexpr std::size_t kClipBytes = 80;
constexpr int64_t kMaxSampleLines = 8;
constexpr std::size_t kMaxTallyNames = 512;
constexpr std::string_view kVolatile[] = {"TODAY", "NOW", "RAND", "RANDBETWEEN"};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most 80 bytes of the text, cut before a UTF-8 continuation byte.
std::string clip_report_text(std::string_view t) {
  if (t.size() <= kClipBytes) return std::string(t);
  std::size_t j = kClipBytes;
  while (j >= 1 && is_continuation(t[j])) --j;
  if (j == 0) return "...";
  std::string out(t.substr(0, j));
  out += "...";
  return out;
}

// Names in order of first appearance with their counts, at most 512 names.
class Tally {
 public:
  void add(const std::string& name) {
    const auto it = index_.find(name);
    if (it != index_.end()) {
      ++pairs_[it->second].second;
    } else if (pairs_.size() < kMaxTallyNames) {
      index_.emplace(name, pairs_.size());
      pairs_.emplace_back(name, 1);
    }
  }
  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (i) out += ',';
      out += pairs_[i].first;
      out += ':';
      out += std::to_string(pairs_[i].second);
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, int64_t>> pairs_;
  std::unordered_map<std::string, std::size_t> index_;
};

std::string number_display(double x) {
  CellValue v;
  v.kind = kNumber;
  v.num = x;
  return values::value_to_display(v);
}

std::string cached_display(const Workbook& wb, std::size_t c) {
  switch (wb.cached_kinds[c]) {
    case kNumber:
      return number_display(wb.cached_nums[c]);
    case kText:
      return clip_report_text(wb.cached_texts[c]);
    case kBool:
      return wb.cached_nums[c] != 0.0 ? "TRUE" : "FALSE";  // NaN reads as not 0
    default:
      return std::string(values::error_name(wb.cached_errors[c]));
  }
}

std::string disagreement_line(const Workbook& wb, std::size_t c, const CellValue& v) {
  std::string line;
  const int64_t s = wb.cell_sheets[c];
  if (s >= 0 && s < static_cast<int64_t>(wb.sheet_names.size())) line += wb.sheet_names[static_cast<std::size_t>(s)];
  line += '!';
  const int64_t k = wb.cell_keys[c];
  refs::append_a1(line, refs::coord_row(k), refs::coord_col(k));
  line += " f=";
  line += wb.formula_texts[c].empty() ? std::string("(shared follower)") : clip_report_text(wb.formula_texts[c]);
  line += " cached=";
  line += cached_display(wb, c);
  line += " got=";
  line += clip_report_text(values::value_to_display(v));
  return line;
}

enum class Agreement { exact, close, near_zero, error_match, no_cached, unrecognised, disagree };

Agreement compare(const Workbook& wb, std::size_t c, const CellValue& v) {
  switch (wb.cached_kinds[c]) {
    case kError: {
      const int64_t code = wb.cached_errors[c];
      if (code == 0) return Agreement::unrecognised;
      return v.kind == kError && v.code == code ? Agreement::error_match : Agreement::disagree;
    }
    case kNumber: {
      if (v.kind != kNumber) return Agreement::disagree;
      const double x = wb.cached_nums[c], y = v.num;
      if (y == x) return Agreement::exact;
      // A cached infinity is near nothing (its relative bound would be infinite too).
      const double d = std::fabs(y - x);
      if (std::isfinite(d) && (d <= std::fmax(std::fabs(y), std::fabs(x)) * 1e-9 || d <= 1e-12))
        return Agreement::close;
      if (x == 0.0 && std::fabs(y) <= 1e-6) return Agreement::near_zero;
      return Agreement::disagree;
    }
    case kEmpty:
      return Agreement::no_cached;
    case kText:
      return v.kind == kText && v.text == wb.cached_texts[c] ? Agreement::exact : Agreement::disagree;
    case kBool:
      return v.kind == kBool && (wb.cached_nums[c] == 0.0) == (v.num == 0.0) ? Agreement::exact
                                                                               : Agreement::disagree;
    default:
      return Agreement::disagree;
  }
}

bool is_volatile_name(std::string_view t) {
  for (const std::string_view name : kVolatile)
    if (t == name) return true;
  return false;
}

const CellValue& outcome_value(const RecalcOutcome& out, std::size_t c) {
  static const CellValue empty;
  return c < out.values.size() ? out.values[c] : empty;
}

}  // namespace

// Loads a workbook text (as `sheet.grid.load_workbook`), recalculates it (as
// `sheet.engine.recalc_workbook`, budget < 1 meaning 2^31 - 1 steps) and reports how each formula
// cell's new value agrees with its cached one: exact, close (within 1e-9 relative or 1e-12
// absolute), near zero (cached 0 and |new| <= 1e-6), matching error, or a mismatch; volatile and
// unsupported functions and cycles are counted apart. A text that does not load is an answer (its
// load status), never a failure.
// Returns: a SheetRecalcReport record: status (the load status when it failed, else 1320 complete
// or 1321 budget reached; load codes as in `sheet.grid.load_workbook`), load_line, sheet_count,
// cell_count, formula_cell_count, evaluated_count, pending_count, no_cached_count, exact_count,
// close_count, near_zero_count, error_match_count, value_mismatch_count, error_mismatch_count,
// unsupported_count, volatile_count, cycle_value_count, cycle_count, unrecognised_error_count
// (cached error texts not among the seven), step_count, peak_depth, cycle_paths (joined by " | "),
// unsupported_tally ("NAME:count,..." in order of first appearance, at most 512 names),
// mismatch_samples (up to 8 lines "Sheet!A1 f=... cached=... got=..." joined by " | ").
SheetRecalcReport sheet_recalc_report(const std::string& text, int64_t budget) {
  SheetRecalcReport r;
  const LoadResult load = grid::load_workbook(text);
  r.load_line = load.line;
  if (load.status != kLoaded) {
    r.status = load.status;
    return r;
  }
  const Workbook& wb = load.workbook;
  const RecalcOutcome out = engine::recalc_workbook(wb, budget);
  r.status = out.status;
  r.evaluated_count = out.roots_done;
  r.pending_count = out.roots_pending;
  r.cycle_count = out.cycles;
  r.step_count = out.steps;
  r.peak_depth = out.max_depth;
  r.sheet_count = static_cast<int64_t>(wb.sheet_names.size());
  r.cell_count = static_cast<int64_t>(wb.cell_keys.size());
  r.formula_cell_count = static_cast<int64_t>(wb.formula_cells.size());
  for (std::size_t i = 0; i < out.cycle_paths.size(); ++i) {
    if (i) r.cycle_paths += kSeparator;
    r.cycle_paths += out.cycle_paths[i];
  }

  Tally tally;
  int64_t lines = 0;
  for (const int64_t cell : wb.formula_cells) {
    const auto c = static_cast<std::size_t>(cell);
    const CellValue& v = outcome_value(out, c);
    if (v.kind == kCycle) {
      ++r.cycle_value_count;
      continue;
    }
    if (v.kind == kUnsupported) {
      if (is_volatile_name(v.text)) {
        ++r.volatile_count;
      } else {
        tally.add(v.text);
        ++r.unsupported_count;
      }
      continue;
    }
    if (v.kind == kEmpty) continue;
    switch (compare(wb, c, v)) {
      case Agreement::exact:
        ++r.exact_count;
        break;
      case Agreement::close:
        ++r.close_count;
        break;
      case Agreement::near_zero:
        ++r.near_zero_count;
        break;
      case Agreement::error_match:
        ++r.error_match_count;
        break;
      case Agreement::no_cached:
        ++r.no_cached_count;
        break;
      case Agreement::unrecognised:
        tally.add(wb.cached_texts[c]);
        ++r.unrecognised_error_count;
        break;
      case Agreement::disagree:
        if (wb.cached_kinds[c] == kError)
          ++r.error_mismatch_count;
        else
          ++r.value_mismatch_count;
        if (lines < kMaxSampleLines) {
          if (lines) r.mismatch_samples += kSeparator;
          r.mismatch_samples += disagreement_line(wb, c, v);
          ++lines;
        }
        break;
    }
  }
  r.unsupported_tally = tally.text();
  return r;
}

// Loads a workbook text, recalculates it (budget < 1 meaning 2^31 - 1 steps) and answers the value
// of one cell, the sheet matched case-insensitively (ASCII) and the cell in A1 form; a constant
// cell answers its input (a non-finite literal reads as #NUM!). A text that does not load, or a
// sheet or cell that is not there, is an answer with found false, never a failure.
// Returns: a SheetCellResult record: status (the load status on failure, 1300 when the cell is not
// found, else 1320 complete or 1321 budget reached; load codes as in `sheet.grid.load_workbook`),
// found, kind (the CellValue kind: 0 empty, 1 number, 2 text, 3 bool, 4 error, 6 unsupported, 7
// pending, 8 cycle), num (the number, or 1.0/0.0 for a bool), text, detail (the error text, or what
// is unsupported).
SheetCellResult sheet_eval_cell(const std::string& text, const std::string& sheet, const std::string& cell,
                                int64_t budget) {
  SheetCellResult r;
  const LoadResult load = grid::load_workbook(text);
  if (load.status != kLoaded) {
    r.status = load.status;
    return r;
  }
  r.status = kLoaded;
  const Workbook& wb = load.workbook;
  const A1Parse a = refs::parse_a1_cell(cell);
  if (!a.ok) return r;
  const std::string wanted = values::fold_ascii(sheet);
  int64_t s = -1;
  for (std::size_t i = 0; i < wb.sheet_names.size() && s < 0; ++i)
    if (values::fold_ascii(wb.sheet_names[i]) == wanted) s = static_cast<int64_t>(i);
  if (s < 0) return r;
  const int64_t found = grid::workbook_find_cell(wb, s, a.row, a.col);
  if (found < 0) return r;

  const RecalcOutcome out = engine::recalc_workbook(wb, budget);
  const auto c = static_cast<std::size_t>(found);
  CellValue v;
  if (wb.formula_roots[c] < 0) {
    v.kind = wb.input_kinds[c];
    v.num = wb.input_nums[c];
    v.text = wb.input_texts[c];
    v.code = wb.input_errors[c];
    if (!std::isfinite(v.num)) v = values::cv_err(kErrNum);  // an overflowed literal
  } else {
    v = outcome_value(out, c);
  }
  r.status = out.status;
  r.found = true;
  r.kind = v.kind;
  r.num = v.num;
  r.text = v.text;
  if (v.kind == kError)
    r.detail = std::string(values::error_name(v.code));
  else if (v.kind == kUnsupported)
    r.detail = v.text;
  return r;
}

const Module& module() {
  static const Module m{"sheet.api", {
                                         fn("sheet_recalc_report", &sheet_recalc_report),
                                         fn("sheet_eval_cell", &sheet_eval_cell),
                                     }};
  return m;
}

}  // namespace vorn::lib::sheet::api
