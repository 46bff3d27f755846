// Module sheet.grid: the workbook text loader, the workbook check and the
// cell and name lookups.
//
// The loader works on byte ranges of the text and copies a field only when it
// decodes it. The node lists grow through the size guard before every formula
// (one formula appends fewer nodes than its text has bytes, plus one), so a
// workbook whose node list would pass the single-allocation bound fails the
// call instead of exhausting memory; so does one whose decoded texts together
// pass that bound.
#include "library/sheet/grid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/sheet/formula.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::grid {

namespace {

// A full key is sheet * 2^34 plus a cell key, so each cell key must stay below 2^34 or it would
// spill into the next sheet's range.
constexpr int64_t kSheetKeyShift = int64_t{1} << 34;  // sheet part of both index keys
// Rows must stay below 2^20 for this key to be unique; build_indexes, check_order and span_key all
// have to use the same formula.
constexpr int64_t kColMajorShift = int64_t{1} << 20;  // column-major key: col * 2^20 + row
constexpr int64_t kCellKeyEnd = kRows * kCols;
constexpr std::size_t kMaxIntDigits = 10;
// Nodes one formula can append: at most one per token plus a failure node.
constexpr std::size_t kFormulaNodeHeadroom = static_cast<std::size_t>(kMaxFormulaBytes) + 2;

// A half-open byte range [begin, end) of the loaded text. Two tabs in a row give a field with
// begin == end, which is a real, empty field and counts towards the record's field count.
struct Field {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%09" into a tab and "%0A" into a line feed, which is how a field can hold the separators.
// A "%" without two hex digits after it stays as it is, so decoding cannot fail, and the result is
// never longer than the field.
std::string percent_decode(std::string_view text, Field f) {
  std::string out;
  out.reserve(f.size());
  for (std::size_t i = f.begin; i < f.end;) {
    // Both digits must lie inside this field; without the bound, a "%4" at its end would take its
    // second digit from past the separator.
    if (text[i] == '%' && i + 2 < f.end) {
      const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

struct IntField {
  bool ok = false;
  int64_t value = 0;
};

// "-"? then 1 to 10 ASCII digits, nothing else.
IntField parse_int_field(std::string_view text, Field f) {
  std::size_t i = f.begin;
  const bool negative = i < f.end && text[i] == '-';
  if (negative) ++i;
  // A lone "-" leaves zero digits here and is refused, as is an empty field.
  const std::size_t digits = f.end - i;
  if (digits < 1 || digits > kMaxIntDigits) return {};
  int64_t v = 0;
  for (; i < f.end; ++i) {
    if (text[i] < '0' || text[i] > '9') return {};
    v = v * 10 + (text[i] - '0');  // at most 10 digits: no overflow
  }
  return {true, negative ? -v : v};
}

bool field_equals(std::string_view text, Field f, std::string_view literal) {
  return text.substr(f.begin, f.size()) == literal;
}

// Room for `extra` more elements, doubling, through the allocation guard.
template <class T>
void grow_for(std::vector<T>& v, std::size_t extra) {
  // The spare capacity is tested first, so most calls cost nothing and v keeps its storage.
  if (v.size() + extra <= v.capacity()) return;
  // Doubling keeps repeated growth cheap, and the second term covers a request larger than that:
  // capacity 100, size 90 and extra 20 reserve 200, while extra 300 reserves 390. The guard sees
  // the size before reserve asks for the memory.
  const std::size_t want = std::max(v.capacity() * 2, v.size() + extra);
  guard::check_allocation(want, sizeof(T));
  v.reserve(want);
}

// A value literal: the type field and the value field of a record.
struct Literal {
  // The kind decides which of the other members counts: num for numbers and booleans, text for
  // strings, code for known errors. An unknown cached error has code 0 and its spelling in text.
  int64_t kind = kEmpty;
  double num = 0.0;
  std::string text;
  int64_t code = 0;
};

// One shared-formula master: the sheet and id that members look it up by, and the index of its
// cell in the per-cell lists.
struct Master {
  int64_t sheet;
  int64_t id;
  int64_t cell;
};

// A G record waiting for its master. Its sheet is not stored because cell_sheets[cell] already has
// it.
struct Member {
  int64_t cell;
  int64_t id;
};

// Least-significant-digit radix sort that returns a permutation: entry p is the index of the key
// with rank p. Three 16-bit passes cover bits 0 to 47, so keys must stay below 2^48; 1,024 sheets
// times 2^34 is 2^44. Each pass is stable, which is what lets a later digit keep the order made by
// the earlier ones, and equal keys end up side by side.
std::vector<int64_t> radix_sort_permutation(const std::vector<uint64_t>& keys) {
  const std::size_t n = keys.size();
  std::vector<int64_t> order(n), next(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int64_t>(i);
  std::vector<int64_t> count(65536);
  for (int shift = 0; shift < 48; shift += 16) {
    std::fill(count.begin(), count.end(), 0);
    for (const int64_t c : order) ++count[(keys[static_cast<std::size_t>(c)] >> shift) & 0xFFFF];
    // A pass whose digit is the same for every key leaves the order as it is.
    if (n == 0 || count[(keys[0] >> shift) & 0xFFFF] == static_cast<int64_t>(n)) continue;
    int64_t start = 0;
    // Replaces each count by the first output slot of its digit: counts 3, 0, 2 become 0, 3, 3.
    for (int64_t& k : count) {
      const int64_t c = k;
      k = start;
      start += c;
    }
    // Walking the current order from front to back and advancing the slot after each write is what
    // makes the pass stable.
    for (const int64_t c : order) next[static_cast<std::size_t>(count[(keys[static_cast<std::size_t>(c)] >> shift) & 0xFFFF]++)] = c;
    order.swap(next);
  }
  return order;
}

// Gives sheet s the positions offsets[s] up to, not including, offsets[s + 1]. The order must
// already be sorted by sheet, since p only moves forward. Cells on sheets 0, 0 and 2 of three
// sheets give 0, 2, 2, 3, so a sheet without cells gets an empty run.
std::vector<int64_t> sheet_offsets(const Workbook& wb, const std::vector<int64_t>& order) {
  const std::size_t sheets = wb.sheet_names.size(), n = order.size();
  std::vector<int64_t> offsets;
  offsets.reserve(sheets + 1);
  std::size_t p = 0;
  for (std::size_t s = 0; s < sheets; ++s) {
    offsets.push_back(static_cast<int64_t>(p));
    while (p < n && wb.cell_sheets[static_cast<std::size_t>(order[p])] == static_cast<int64_t>(s)) ++p;
  }
  offsets.push_back(static_cast<int64_t>(n));
  return offsets;
}

// Fills one workbook in a fixed sequence: record for each line after the header, then
// resolve_shared, then build_indexes. It keeps a view of the text and a reference to the workbook,
// so both must outlive it.
class Loader {
 public:
  Loader(const std::string& text, Workbook& wb) : text_(text), wb_(wb) {}

  // 0 when the record loads, else its status.
  int64_t record(const std::vector<Field>& f);
  void resolve_shared();
  // kLoaded, or kLoadDuplicateCell.
  int64_t build_indexes();

 private:
  // Charges the raw length to a running total before decoding, so many small fields are bounded
  // together and not just one by one. Addresses and numbers, which are decoded and then dropped,
  // count as well.
  std::string decode(Field f) {
    kept_bytes_ += f.size();
    guard::check_allocation(kept_bytes_, 1);
    return percent_decode(text_, f);
  }
  // Reserves room in both lists before the parser runs, so its appends stay within storage the
  // guard has already seen. The parser gets the sheet names read so far, so S records placed after
  // a formula are not in its list.
  int64_t parse(const std::string& formula) {
    grow_for(wb_.nodes, kFormulaNodeHeadroom);
    grow_for(wb_.node_children, kFormulaNodeHeadroom);
    return formula::parse_formula(formula, wb_.sheet_names, wb_.nodes, wb_.node_children);
  }
  // The flag `constant` separates the value of a C record from the cached value of an F or G
  // record, which may also be empty or an error text outside the table.
  bool read_literal(Field type, Field value, bool constant, Literal& out);
  bool set_cached_value(std::size_t c, Field type, Field value);
  void append_cell(int64_t sheet, int64_t row, int64_t col);

  std::string_view text_;
  Workbook& wb_;
  // Raw bytes of the fields decoded so far, over the whole load; it is never reduced.
  uint64_t kept_bytes_ = 0;
  // Both lists are filled by record and read once by resolve_shared.
  std::vector<Master> masters_;
  std::vector<Member> members_;
};

// Returns false for a value that does not fit its type letter. `out` may be half filled by then,
// so callers must drop it on false, as both do here.
bool Loader::read_literal(Field type, Field value, bool constant, Literal& out) {
  if (type.size() != 1) return false;
  switch (text_[type.begin]) {
    case 'b':
      if (field_equals(text_, value, "1")) {
        out.kind = kBool;
        out.num = 1.0;
        return true;
      }
      // num keeps its default 0.0, which stands for false.
      if (field_equals(text_, value, "0")) {
        out.kind = kBool;
        return true;
      }
      return false;
    case 'e': {
      // The text is tested against the error table first. A miss ends a constant, but a cached
      // value keeps the spelling with code 0, so the original text is not lost.
      std::string t = decode(value);
      out.kind = kError;
      out.code = values::error_code_of(t);
      if (out.code != 0) return true;
      if (constant) return false;
      out.text = std::move(t);
      return true;
    }
    case 'n': {
      const values::NumberRead r = values::parse_number_strict(decode(value), 0.0);
      if (!r.ok) return false;
      out.kind = kNumber;
      out.num = r.value;
      return true;
    }
    case 's':
      out.kind = kText;
      out.text = decode(value);
      return true;
    case 'z':
      // The value field is not looked at, and `out` keeps its default kind kEmpty.
      return !constant;  // empty stored value
    default:
      return false;
  }
}

// Slot c must already exist, so append_cell has to run first. The cached lists are written only
// after the whole literal was accepted.
bool Loader::set_cached_value(std::size_t c, Field type, Field value) {
  Literal v;
  if (!read_literal(type, value, false, v)) return false;
  wb_.cached_kinds[c] = v.kind;
  wb_.cached_nums[c] = v.num;
  wb_.cached_texts[c] = std::move(v.text);
  wb_.cached_errors[c] = v.code;
  return true;
}

// Adds one slot to each per-cell list at once, so a single index addresses a cell in all of them;
// a new per-cell list must be added here and in the length test of check_workbook. The defaults
// describe a cell without a formula. formula_cells is not touched, because it holds only the
// indexes of formula cells.
void Loader::append_cell(int64_t sheet, int64_t row, int64_t col) {
  Workbook& w = wb_;
  w.cell_sheets.push_back(sheet);
  w.cell_keys.push_back(row * kCols + col);
  w.input_kinds.push_back(0);
  w.input_nums.push_back(0.0);
  w.input_texts.emplace_back();
  w.input_errors.push_back(0);
  w.formula_roots.push_back(-1);
  w.formula_kinds.push_back(kFormulaNone);
  w.shared_row_offsets.push_back(0);
  w.shared_col_offsets.push_back(0);
  w.formula_texts.emplace_back();
  w.cached_kinds.push_back(0);
  w.cached_nums.push_back(0.0);
  w.cached_texts.emplace_back();
  w.cached_errors.push_back(0);
}

// Dispatches on the one-letter first field and returns the status that stops the load. A record
// may refer only to sheets whose S records came before it, because indexes are checked against the
// names read so far. Field counts are checked before f[1] and later fields are read.
int64_t Loader::record(const std::vector<Field>& f) {
  Workbook& w = wb_;
  const std::size_t nf = f.size();
  const auto sheets = static_cast<int64_t>(w.sheet_names.size());
  if (f[0].size() != 1) return kLoadMalformed;
  const char letter = text_[f[0].begin];
  switch (letter) {
    case 'S':
      if (nf != 2) return kLoadMalformed;
      if (sheets >= kMaxSheets) return kLoadLimit;
      w.sheet_names.push_back(decode(f[1]));
      return 0;
    case 'N': {
      if (nf != 4) return kLoadMalformed;
      if (static_cast<int64_t>(w.name_texts.size()) >= kMaxNames) return kLoadLimit;
      const IntField scope = parse_int_field(text_, f[1]);
      if (!scope.ok) return kLoadMalformed;
      // A scope of -1 means the whole workbook. With two sheets read, -1, 0 and 1 pass, and 2 is a
      // bad sheet index.
      if (scope.value < -1 || scope.value >= sheets) return kLoadSheetIndex;
      // Names are stored folded, so lookup_defined_name can compare plain bytes.
      std::string name = values::fold_ascii(decode(f[2]));
      // There is no failure test here: text the parser refuses still yields a valid root, a
      // kNodeFailure node, and the load goes on.
      const int64_t root = parse(decode(f[3]));
      w.name_texts.push_back(std::move(name));
      w.name_scopes.push_back(scope.value);
      w.name_roots.push_back(root);
      return 0;
    }
    case 'D':
      // The flag is only checked; nothing is stored for it.
      if (nf != 2) return kLoadMalformed;
      return field_equals(text_, f[1], "0") ? 0 : kLoadBadFlag;
    case 'C':
    case 'F':
    case 'G':
      break;
    default:
      return kLoadMalformed;
  }
  // The count includes the letter itself: 5 for C, 7 for F and 6 for G.
  if (nf != (letter == 'C' ? 5u : letter == 'F' ? 7u : 6u)) return kLoadMalformed;
  // Tested before the record adds anything. The node list may end somewhat above kMaxNodes, since
  // the last admitted formula still appends its tree.
  if (static_cast<int64_t>(w.cell_keys.size()) >= kMaxCells || static_cast<int64_t>(w.nodes.size()) >= kMaxNodes)
    return kLoadLimit;
  const IntField sheet = parse_int_field(text_, f[1]);
  // Text that is not an integer also reports a bad sheet index here, whereas an N record's scope
  // that does not parse reports a malformed record.
  if (!sheet.ok || sheet.value < 0 || sheet.value >= sheets) return kLoadSheetIndex;
  // Dollar signs are accepted and ignored, so "$B$2" and "B2" name the same cell.
  const A1Parse a = refs::parse_a1_cell(decode(f[2]));
  if (!a.ok) return kLoadBadAddress;
  // Taken before append_cell, so c is the index of the slot about to be added.
  const std::size_t c = w.cell_keys.size();
  append_cell(sheet.value, a.row, a.col);
  const auto cell = static_cast<int64_t>(c);
  if (letter == 'C') {
    Literal v;
    if (!read_literal(f[3], f[4], true, v)) return kLoadMalformed;
    w.input_kinds[c] = v.kind;
    w.input_nums[c] = v.num;
    w.input_texts[c] = std::move(v.text);
    w.input_errors[c] = v.code;
    return 0;
  }
  // The master may appear later in the text, so only the id is noted here and the root stays -1
  // until resolve_shared sets it.
  if (letter == 'G') {
    const IntField id = parse_int_field(text_, f[3]);
    if (!id.ok || id.value < 0) return kLoadMalformed;
    w.formula_kinds[c] = kFormulaSharedMember;
    members_.push_back({cell, id.value});
    if (!set_cached_value(c, f[4], f[5])) return kLoadMalformed;
    // Cells are appended in rising index order, which gives formula_cells the strict ascent that
    // check_workbook demands.
    w.formula_cells.push_back(cell);
    return 0;
  }
  int64_t kind = 0, master_id = -1;
  const Field mode = f[3];
  if (field_equals(text_, mode, "n")) {
    kind = kFormulaNormal;
  } else if (field_equals(text_, mode, "a")) {
    kind = kFormulaArray;
  } else if (field_equals(text_, mode, "d")) {
    kind = kFormulaDataTable;
  } else if (mode.size() >= 3 && text_[mode.begin] == 'm' && text_[mode.begin + 1] == ':') {
    // Skips the "m:" prefix, so "m:12" gives id 12. The size test before it leaves at least one
    // character for the number.
    const IntField id = parse_int_field(text_, {mode.begin + 2, mode.end});
    if (!id.ok || id.value < 0) return kLoadMalformed;
    kind = kFormulaSharedMaster;
    master_id = id.value;
  } else {
    return kLoadMalformed;
  }
  std::string formula = decode(f[4]);
  // Parse before the move two lines below, which empties `formula`.
  w.formula_roots[c] = parse(formula);
  w.formula_kinds[c] = kind;
  w.formula_texts[c] = std::move(formula);
  // The id is kept with its sheet, so the same id on two sheets means two different masters.
  if (kind == kFormulaSharedMaster) masters_.push_back({sheet.value, master_id, cell});
  if (!set_cached_value(c, f[5], f[6])) return kLoadMalformed;
  w.formula_cells.push_back(cell);
  return 0;
}

// Links each G cell to the tree of its master once all records are in. A member without a master
// on its own sheet gets a failure node of its own, so each formula cell ends with a valid root and
// the load still succeeds.
void Loader::resolve_shared() {
  Workbook& w = wb_;
  // Masters by (sheet, id), F-record order kept among equals: the first wins.
  std::stable_sort(masters_.begin(), masters_.end(), [](const Master& a, const Master& b) {
    return a.sheet != b.sheet ? a.sheet < b.sheet : a.id < b.id;
  });
  for (const Member& m : members_) {
    const auto c = static_cast<std::size_t>(m.cell);
    const int64_t sheet = w.cell_sheets[c];
    // The comparison must order by sheet and then id exactly as the sort above does. lower_bound
    // stops at the first entry not below the key, so the match still has to be tested.
    const auto it = std::lower_bound(masters_.begin(), masters_.end(), std::pair{sheet, m.id},
                                     [](const Master& a, const std::pair<int64_t, int64_t>& key) {
                                       return a.sheet != key.first ? a.sheet < key.first : a.id < key.second;
                                     });
    if (it != masters_.end() && it->sheet == sheet && it->id == m.id) {
      const auto mc = static_cast<std::size_t>(it->cell);
      // The tree is shared, not copied; the offsets record how far its references are shifted. A
      // master at B2 and a member at C5 give a row offset of 4 - 1 = 3 and a column offset of 2 -
      // 1 = 1.
      w.formula_roots[c] = w.formula_roots[mc];
      w.shared_row_offsets[c] = refs::coord_row(w.cell_keys[c]) - refs::coord_row(w.cell_keys[mc]);
      w.shared_col_offsets[c] = refs::coord_col(w.cell_keys[c]) - refs::coord_col(w.cell_keys[mc]);
    } else {
      // These nodes come on top of what the parser's reservations covered, so they pass through
      // the guard too.
      grow_for(w.nodes, 1);
      FNode orphan;
      orphan.kind = kNodeFailure;
      orphan.text = std::string(kReasonSharedOrphan);
      w.nodes.push_back(std::move(orphan));
      w.formula_roots[c] = static_cast<int64_t>(w.nodes.size()) - 1;
    }
  }
}

// Builds two sorted views of the same cells, by row and by column within each sheet. A duplicate
// address returns before the offsets are written.
int64_t Loader::build_indexes() {
  Workbook& w = wb_;
  const std::size_t n = w.cell_keys.size();
  std::vector<uint64_t> row_keys(n), col_keys(n);
  for (std::size_t c = 0; c < n; ++c) {
    // Putting the sheet in the high bits groups the cells by sheet, and lets two sheets use the
    // same address without being taken for duplicates.
    const auto sheet = static_cast<uint64_t>(w.cell_sheets[c]) * kSheetKeyShift;
    const int64_t key = w.cell_keys[c];
    row_keys[c] = sheet + static_cast<uint64_t>(key);
    col_keys[c] = sheet + static_cast<uint64_t>(refs::coord_col(key) * kColMajorShift + refs::coord_row(key));
  }
  w.row_major_order = radix_sort_permutation(row_keys);
  w.col_major_order = radix_sort_permutation(col_keys);
  // Equal keys are neighbours after sorting, so one pass over adjacent pairs finds a repeat. The
  // row-major view is enough, as both keys are built from the same sheet, row and column.
  for (std::size_t p = 1; p < n; ++p)
    if (row_keys[static_cast<std::size_t>(w.row_major_order[p])] ==
        row_keys[static_cast<std::size_t>(w.row_major_order[p - 1])])
      return kLoadDuplicateCell;
  w.row_major_offsets = sheet_offsets(w, w.row_major_order);
  w.col_major_offsets = sheet_offsets(w, w.col_major_order);
  return kLoaded;
}

[[noreturn]] void invalid(const char* what) { fail(std::string("invalid workbook: ") + what); }

// Both ends are included. With hi below lo nothing passes, which is how the checks refuse indexes
// into an empty list.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// One sheet-ordered index (the row-major or the column-major one): offsets,
// permutation, sheet membership, ascending keys within each sheet. An offsets
// list of the same wrong length as the other index's blames sheet_names.
void check_order(const Workbook& wb, const std::vector<int64_t>& order, const std::vector<int64_t>& offsets,
                 bool column_major, std::vector<uint8_t>& seen, uint8_t mark) {
  const std::size_t n = wb.cell_keys.size(), sheets = wb.sheet_names.size();
  if (sheets == 0 && n == 0 && offsets.empty()) return;  // the empty workbook, as empty_workbook gives it
  const char* const major = column_major ? "col_major" : "row_major";
  // The length has to be settled before offsets[0] and offsets[sheets] are read below.
  if (offsets.size() != sheets + 1) {
    const std::size_t other = (column_major ? wb.row_major_offsets : wb.col_major_offsets).size();
    const std::string want = ", not sheet_names.size() + 1 = " + std::to_string(sheets + 1);
    if (other == offsets.size())
      fail("invalid workbook: sheet_names has " + std::to_string(sheets) +
           " entries, but row_major_offsets and col_major_offsets have " + std::to_string(other) + want);
    fail(std::string("invalid workbook: ") + major + "_offsets has " + std::to_string(offsets.size()) + " entries" +
         want);
  }
  if (order.size() != n)
    fail(std::string("invalid workbook: ") + major + "_order has " + std::to_string(order.size()) +
         " entries, not cell_keys.size() = " + std::to_string(n));
  // Runs that start at 0, end at n and never step back cover each position once. Together with the
  // test for repeated cells this proves the order to be a permutation.
  if (offsets[0] != 0 || offsets[sheets] != static_cast<int64_t>(n)) invalid("index offsets");
  for (std::size_t s = 0; s < sheets; ++s) {
    const int64_t lo = offsets[s], hi = offsets[s + 1];
    // hi is bounded here, before the inner loop uses it to read `order`.
    if (hi < lo || hi > static_cast<int64_t>(n)) invalid("index offsets");
    // Starts below the smallest key, 0, so a cell at A1 passes the strict comparison.
    int64_t previous = -1;
    for (int64_t p = lo; p < hi; ++p) {
      const int64_t c = order[static_cast<std::size_t>(p)];
      if (!in_range(c, 0, static_cast<int64_t>(n) - 1)) invalid("index entry");
      const auto cu = static_cast<std::size_t>(c);
      // Both indexes share one `seen` array: the first call marks with 1, the second with 2, so no
      // clearing is needed between them.
      if (seen[cu] == mark) invalid("index repeats a cell");
      seen[cu] = mark;
      if (wb.cell_sheets[cu] != static_cast<int64_t>(s)) invalid("index sheet");
      const int64_t k = wb.cell_keys[cu];
      const int64_t key = column_major ? refs::coord_col(k) * kColMajorShift + refs::coord_row(k) : k;
      if (key <= previous) invalid("index order");  // also two cells at one address
      previous = key;
    }
  }
}

}  // namespace

Workbook empty_workbook() { return Workbook{}; }

// Loads a workbook from its tab-separated text: a header line "SHEETWB<tab>1", then one record per
// line (fields percent-decoded): S sheet name; N scope (-1 or sheet index), name, formula; D flag
// (must be 0); C sheet, A1 cell, type (b, e, n, s) and value of a constant; F sheet, cell, mode (n
// normal, a array, d data table, m:<id> shared master), formula text without "=", cached type and
// value; G sheet, cell, master id, cached type and value of a shared-formula member. Formulas are
// parsed as `sheet.formula.parse_formula`, shared members take their master's tree and offsets, and
// the row- and column-major indexes are built. Bad text never fails: the status says why and line
// where (1-based); empty lines and a trailing "\r" are skipped. Workbooks past the size limits
// (1,024 sheets, 2^25 cells, 2^26 nodes, allocation bounds) report 1306 or are refused (the generic
// failure).
// Returns: a LoadResult record: status (1300 loaded, 1301 no header, 1302 malformed record, 1303
// bad sheet index, 1304 bad cell address, 1305 bad flag, 1306 limit, 1307 duplicate cell, 1308
// empty or no sheet), line (the failing line, 0 otherwise)
// and workbook (the Workbook record, empty on failure).
LoadResult load_workbook(const std::string& text) {
  LoadResult r;
  r.workbook = empty_workbook();
  if (text.empty()) {
    r.status = kLoadEmpty;
    return r;
  }
  Loader loader(text, r.workbook);
  std::vector<Field> fields;
  bool header = false;
  int64_t line = 0;
  const std::size_t size = text.size();
  for (std::size_t pos = 0; pos < size;) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = size;
    std::size_t end = eol;
    // Only one "\r" is dropped; a second one would stay in the last field.
    if (end > pos && text[end - 1] == '\r') --end;
    // Counted before empty lines are skipped, so a reported line matches the position in the text.
    ++line;
    const std::size_t begin = pos;
    // A last line without a line feed ends the loop by setting pos to size.
    pos = eol < size ? eol + 1 : size;
    if (end == begin) continue;
    fields.clear();
    // Splits at each tab and always yields at least one field, which Loader::record relies on when
    // it reads f[0]. A line "C", tab, tab, "A1" gives three fields, the middle one empty.
    for (std::size_t b = begin;;) {
      const std::size_t tab = text.find('\t', b);
      // The search runs over the whole text, so a tab found at or after `end` belongs to a later
      // line.
      if (tab == std::string::npos || tab >= end) {
        fields.push_back({b, end});
        break;
      }
      fields.push_back({b, tab});
      b = tab + 1;
    }
    if (!header) {
      // The first line that is not empty must be the header, matched byte for byte.
      if (fields.size() != 2 || !field_equals(text, fields[0], "SHEETWB") || !field_equals(text, fields[1], "1")) {
        r.status = kLoadNoHeader;
        r.line = line;
        return r;
      }
      header = true;
      continue;
    }
    const int64_t status = loader.record(fields);
    if (status != 0) {
      r.status = status;
      r.line = line;
      return r;
    }
  }
  // Reached when the text held nothing but empty lines; `line` is then the number of lines read.
  if (!header) {
    r.status = kLoadNoHeader;
    r.line = line;
    return r;
  }
  if (r.workbook.sheet_names.empty()) {
    r.status = kLoadEmpty;
    return r;
  }
  // Has to wait for the last record, because a G record may come before its master.
  loader.resolve_shared();
  r.status = loader.build_indexes();
  return r;
}

// Proves the properties that the lookups and tree walks take for granted, for a workbook that may
// not come from the loader, such as a decoded one. The first broken rule fails the call. List
// lengths are compared before elements are read, and nodes are checked before the names and cells
// that point at them.
void check_workbook(const Workbook& wb) {
  const std::size_t sheets = wb.sheet_names.size();
  if (sheets > static_cast<std::size_t>(kMaxSheets)) invalid("sheet count");
  // This is -1 for a workbook without sheets, so no cell can pass its sheet test and a name can
  // only have scope -1.
  const auto last_sheet = static_cast<int64_t>(sheets) - 1;

  const std::size_t names = wb.name_texts.size();
  if (wb.name_scopes.size() != names || wb.name_roots.size() != names) invalid("name list lengths");

  const std::size_t n = wb.cell_keys.size();
  if (wb.cell_sheets.size() != n || wb.input_kinds.size() != n || wb.input_nums.size() != n ||
      wb.input_texts.size() != n || wb.input_errors.size() != n || wb.formula_roots.size() != n ||
      wb.formula_kinds.size() != n || wb.shared_row_offsets.size() != n || wb.shared_col_offsets.size() != n ||
      wb.formula_texts.size() != n || wb.cached_kinds.size() != n || wb.cached_nums.size() != n ||
      wb.cached_texts.size() != n || wb.cached_errors.size() != n)
    invalid("cell list lengths");

  // Nodes: child runs inside node_children, together no longer than it (so
  // this walk is linear), every child below its parent; the arities and the
  // array elements the parser builds; references inside the grid.
  const std::size_t node_count = wb.nodes.size();
  const auto child_total = static_cast<uint64_t>(wb.node_children.size());
  uint64_t children_seen = 0;
  for (std::size_t i = 0; i < node_count; ++i) {
    const FNode& d = wb.nodes[i];
    if (d.child_start < 0 || d.child_count < 0) invalid("child run");
    const auto start = static_cast<uint64_t>(d.child_start), count = static_cast<uint64_t>(d.child_count);
    // Written as a subtraction so that a huge count cannot wrap around: with 10 entries and start
    // 8, a count of 3 exceeds 10 - 8 and fails.
    if (start > child_total || count > child_total - start) invalid("child run");
    children_seen += count;
    // Without this total, many nodes could point at the same long run and make the walk far longer
    // than the lists.
    if (children_seen > child_total) invalid("child runs overlap");
    for (uint64_t j = start; j < start + count; ++j) {
      const int64_t child = wb.node_children[static_cast<std::size_t>(j)];
      // Children have smaller indexes than their parent, so a tree cannot contain a cycle and a
      // descent must end.
      if (child < 0 || static_cast<uint64_t>(child) >= i) invalid("child not below its parent");
    }
    switch (d.kind) {
      case kNodeCell:
        // A reference may carry kMissingSheet in place of a sheet index, but its row and column
        // must be inside the grid either way.
        if (!in_range(d.i1, kMissingSheet, last_sheet) || !in_range(d.i2, 0, kLastRow) || !in_range(d.i3, 0, kLastCol))
          invalid("cell reference");
        break;
      case kNodeRange:
        // The second corner is bounded from below by the first, so a range is never inverted.
        if (!in_range(d.i1, kMissingSheet, last_sheet) || !in_range(d.i2, 0, kLastRow) ||
            !in_range(d.i4, d.i2, kLastRow) || !in_range(d.i3, 0, kLastCol) || !in_range(d.i5, d.i3, kLastCol))
          invalid("range reference");
        break;
      case kNodeInfix:
        if (count != 2) invalid("operator arity");
        break;
      case kNodeUnary:
        if (count != 1) invalid("operator arity");
        break;
      case kNodeArray: {
        // The sides must multiply to the child count. Dividing first keeps the product from
        // overflowing, and the test for less than 1 prevents a division by zero. With 2 by 3 and 6
        // children, 2 <= 6 / 3 and 6 == 6 pass; with 7 children the division passes but the
        // product fails.
        if (d.i1 < 1 || d.i2 < 1 || static_cast<uint64_t>(d.i2) > count ||
            static_cast<uint64_t>(d.i1) > count / static_cast<uint64_t>(d.i2) ||
            static_cast<uint64_t>(d.i1) * static_cast<uint64_t>(d.i2) != count)
          invalid("array shape");
        for (uint64_t j = start; j < start + count; ++j) {
          // Reading the child's node needs no bounds test, since the loop above has shown each
          // child to be below i.
          const int64_t k = wb.nodes[static_cast<std::size_t>(wb.node_children[static_cast<std::size_t>(j)])].kind;
          if (k != kNodeNumber && k != kNodeString && k != kNodeBool && k != kNodeError) invalid("array element");
        }
        break;
      }
      default:
        break;
    }
  }
  const auto last_node = static_cast<int64_t>(node_count) - 1;

  for (std::size_t i = 0; i < names; ++i)
    if (!in_range(wb.name_scopes[i], -1, last_sheet) || !in_range(wb.name_roots[i], 0, last_node))
      invalid("defined name");

  std::size_t formula_count = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (!in_range(wb.cell_sheets[c], 0, last_sheet) || !in_range(wb.cell_keys[c], 0, kCellKeyEnd - 1))
      invalid("cell address");
    const int64_t fk = wb.formula_kinds[c];
    if (!in_range(fk, kFormulaNone, kFormulaDataTable)) invalid("formula kind");
    if (fk == kFormulaNone) {
      // A constant has no root and must hold a value; a formula cell is the reverse, with a valid
      // root and an empty input.
      if (wb.formula_roots[c] != -1 || !in_range(wb.input_kinds[c], kNumber, kError)) invalid("constant cell");
    } else {
      ++formula_count;
      if (!in_range(wb.formula_roots[c], 0, last_node) || wb.input_kinds[c] != kEmpty) invalid("formula cell");
    }
    if (!in_range(wb.cached_kinds[c], kEmpty, kError)) invalid("cached value");
    const int64_t dr = wb.shared_row_offsets[c], dc = wb.shared_col_offsets[c];
    // Only shared members may carry offsets. An orphaned member passes with both at 0.
    if (fk == kFormulaSharedMember ? !in_range(dr, -kLastRow, kLastRow) || !in_range(dc, -kLastCol, kLastCol)
                                   : dr != 0 || dc != 0)
      invalid("shared offsets");
  }

  // An equal count, strictly rising entries and a formula in each listed cell together mean that
  // the list names each formula cell exactly once.
  if (wb.formula_cells.size() != formula_count) invalid("formula cells");
  int64_t previous = -1;
  for (const int64_t c : wb.formula_cells) {
    if (c <= previous || c >= static_cast<int64_t>(n) || wb.formula_kinds[static_cast<std::size_t>(c)] == kFormulaNone)
      invalid("formula cells");
    previous = c;
  }

  guard::check_allocation(n, 1);
  std::vector<uint8_t> seen(n, 0);
  check_order(wb, wb.row_major_order, wb.row_major_offsets, false, seen, 1);
  check_order(wb, wb.col_major_order, wb.col_major_offsets, true, seen, 2);
}

// The check runs before the workbook is handed out, so callers do not see one that decoded but
// breaks a rule.
Workbook decode_workbook(std::string_view token) {
  Workbook wb = codec::decode<Workbook>(token);
  check_workbook(wb);
  return wb;
}

// Binary search in the sheet's run of the row-major index. Returns the cell's index in the
// per-cell lists, or -1 for an absent cell and for coordinates outside the workbook.
int64_t workbook_find_cell(const Workbook& wb, int64_t sheet, int64_t row, int64_t col) {
  const auto sheets = static_cast<int64_t>(wb.sheet_names.size());
  if (sheet < 0 || sheet >= sheets || !in_range(row, 0, kLastRow) || !in_range(col, 0, kLastCol)) return -1;
  // A workbook whose offsets were not built yet gives "not found" instead of a read past the list.
  if (wb.row_major_offsets.size() != wb.sheet_names.size() + 1) return -1;
  const auto s = static_cast<std::size_t>(sheet);
  int64_t start = wb.row_major_offsets[s], end = wb.row_major_offsets[s + 1];
  const int64_t key = row * kCols + col;
  while (start < end) {
    const int64_t mid = start + (end - start) / 2;
    const int64_t cell = wb.row_major_order[static_cast<std::size_t>(mid)];
    const int64_t k = wb.cell_keys[static_cast<std::size_t>(cell)];
    if (k == key) return cell;
    if (k > key)
      end = mid;
    else
      start = mid + 1;
  }
  return -1;
}

namespace {

int64_t span_key(const Workbook& wb, int64_t cell, bool column_major) {
  const int64_t k = wb.cell_keys[static_cast<std::size_t>(cell)];
  return column_major ? refs::coord_col(k) * kColMajorShift + refs::coord_row(k) : k;
}

// Finds the cells of one sheet with keys from lo to hi, both included, and returns positions
// [start, end) in `order`, not cell indexes. With keys 3, 7, 9 in a sheet that starts at position
// 0, lo 4 and hi 9 give 1 to 3. No match still sets found, with start == end; a bad sheet returns
// a default CellSpan.
CellSpan cell_span(const Workbook& wb, const std::vector<int64_t>& order, const std::vector<int64_t>& offsets,
                   bool column_major, int64_t sheet, int64_t lo, int64_t hi) {
  const auto sheets = static_cast<int64_t>(wb.sheet_names.size());
  if (sheet < 0 || sheet >= sheets || offsets.size() != wb.sheet_names.size() + 1) return {};
  const auto s = static_cast<std::size_t>(sheet);
  const int64_t e = offsets[s + 1];
  // First position in [a, e) whose key passes `above`: key >= bound, or key > bound.
  const auto first = [&](int64_t a, int64_t bound, bool strictly) {
    int64_t b = e;
    while (a < b) {
      const int64_t mid = a + (b - a) / 2;
      const int64_t k = span_key(wb, order[static_cast<std::size_t>(mid)], column_major);
      if (strictly ? k > bound : k >= bound)
        b = mid;
      else
        a = mid + 1;
    }
    return a;
  };
  CellSpan span;
  span.found = true;
  span.start = first(offsets[s], lo, false);
  // Searching on from span.start keeps end from falling below start, even when hi is less than lo.
  span.end = first(span.start, hi, true);
  return span;
}

}  // namespace

// The bounds are keys of the form row * kCols + col, so row r spans r * kCols to r * kCols + kCols
// - 1. A span over several rows also takes in columns outside a narrower block.
CellSpan row_major_cell_span(const Workbook& wb, int64_t sheet, int64_t lo, int64_t hi) {
  return cell_span(wb, wb.row_major_order, wb.row_major_offsets, false, sheet, lo, hi);
}

// The bounds are keys of the form col * 2^20 + row: rows 0 to 9 of column 2 are 2097152 to
// 2097161.
CellSpan column_major_cell_span(const Workbook& wb, int64_t sheet, int64_t lo, int64_t hi) {
  return cell_span(wb, wb.col_major_order, wb.col_major_offsets, true, sheet, lo, hi);
}

// Returns the root node of the name, or -1. A name scoped to `sheet` wins even when a
// workbook-wide one comes first in the list; among equals the first wins. The comparison is by
// exact bytes, so the caller must pass the name folded as the loader stores it.
int64_t lookup_defined_name(const Workbook& wb, std::string_view name, int64_t sheet) {
  int64_t global = -1;
  bool have_global = false;
  // Uses the shortest of the three lists, so unequal lengths cannot cause a read past an end.
  const std::size_t names = std::min({wb.name_texts.size(), wb.name_scopes.size(), wb.name_roots.size()});
  for (std::size_t i = 0; i < names; ++i) {
    if (wb.name_texts[i] != name) continue;
    if (wb.name_scopes[i] == sheet) return wb.name_roots[i];
    if (wb.name_scopes[i] == -1 && !have_global) {
      global = wb.name_roots[i];
      have_global = true;
    }
  }
  return global;
}

const Module& module() {
  // Built on the first call and shared by later ones. Only load_workbook is registered; the other
  // functions are reached from C++ alone.
  static const Module m{"sheet.grid", {fn("load_workbook", &load_workbook)}};
  return m;
}

}  // namespace vorn::lib::sheet::grid
