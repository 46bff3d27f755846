// sheet.grid: the workbook check (one broken invariant at a time), the
// lookups against brute-force searches over generated workbooks, and the
// loader's size limits through sheet.api on a real worker.
#include "library/sheet/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/bind.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::lib::sheet;

// Builds a node from a positional list that fills i1 to i6, then child_start and child_count. A
// parent must therefore spell out the zeros in between: {kOpMul, 0, 0, 0, 0, 0, 0, 2} sets i1 to
// kOpMul, child_start to 0 and child_count to 2. Fields the list does not reach keep FNode's
// defaults, and entries past the eighth are ignored.
FNode node(int64_t kind, std::vector<int64_t> ints = {}, double num = 0.0, std::string text = "") {
  FNode n;
  n.kind = kind;
  n.num = num;
  n.text = std::move(text);
  int64_t* f[] = {&n.i1, &n.i2, &n.i3, &n.i4, &n.i5, &n.i6, &n.child_start, &n.child_count};
  for (std::size_t i = 0; i < ints.size() && i < 8; ++i) *f[i] = ints[i];
  return n;
}

// One row of the cell table in valid_workbook. A constant has root -1 and a nonzero input_kind; a
// formula cell has input_kind 0 and the index of its root node. dr and dc are nonzero just for a
// shared member.
struct CellSpec {
  int64_t sheet, row, col, input_kind, root, formula_kind, dr, dc, cached_kind;
};

// Sorts the cells into both orders and fills the offsets, as the record defines them.
void index_cells(Workbook& wb) {
  const std::size_t n = wb.cell_keys.size(), sheets = wb.sheet_names.size();
  // The cell index comes last in each tuple, so it decides between equal addresses. That keeps the
  // sort well defined when a test puts two cells at one address on purpose.
  std::vector<std::tuple<int64_t, int64_t, int64_t>> row_keys, col_keys;
  for (std::size_t c = 0; c < n; ++c) {
    const int64_t k = wb.cell_keys[c];
    row_keys.emplace_back(wb.cell_sheets[c], k, static_cast<int64_t>(c));
    // A cell key is row * kCols + col. The column key swaps the two parts, col * 1048576 + row, so
    // a whole column is one unbroken range of keys. B1 has cell key 1 and column key 1048576.
    col_keys.emplace_back(wb.cell_sheets[c], (k % kCols) * 1048576 + k / kCols, static_cast<int64_t>(c));
  }
  std::sort(row_keys.begin(), row_keys.end());
  std::sort(col_keys.begin(), col_keys.end());
  // Clearing first lets the function run again on a workbook that is already indexed, which the
  // breach with two cells at one address does.
  wb.row_major_order.clear();
  wb.col_major_order.clear();
  for (const auto& t : row_keys) wb.row_major_order.push_back(std::get<2>(t));
  for (const auto& t : col_keys) wb.col_major_order.push_back(std::get<2>(t));
  // Entry s counts the cells on sheets before s, and the extra last entry is the total. Sheet s
  // therefore owns positions offsets[s] up to but not including offsets[s + 1]. In valid_workbook,
  // with three cells on each of two sheets, this gives {0, 3, 6}.
  wb.row_major_offsets.assign(sheets + 1, 0);
  for (std::size_t s = 0; s <= sheets; ++s)
    for (std::size_t c = 0; c < n; ++c)
      if (wb.cell_sheets[c] < static_cast<int64_t>(s)) ++wb.row_major_offsets[s];
  // The offsets depend on how many cells each sheet has and not on their order within the sheet,
  // so both orders share the same values.
  wb.col_major_offsets = wb.row_major_offsets;
}

// Two sheets, two defined names, constants, a formula, a shared master with
// its member, nodes of every checked kind and a stray node_children entry
// that no node uses (as a refused parse leaves).
Workbook valid_workbook() {
  Workbook wb;
  wb.sheet_names = {"A", "B"};
  // Nodes are referred to by position, 0 to 12, and a child must have a lower index than its
  // parent. The breaches below change nodes by these indexes, so inserting or moving one means
  // updating them too.
  wb.nodes = {node(kNodeCell, {-1, 0, 0, 0, 0, 3}),
              node(kNodeNumber, {}, 3.0),
              node(kNodeInfix, {kOpMul, 0, 0, 0, 0, 0, 0, 2}),
              node(kNodeNumber, {}, 1.0),
              node(kNodeNumber, {}, 2.0),
              node(kNodeString, {}, 0.0, "s"),
              node(kNodeBool, {}, 1.0),
              node(kNodeArray, {2, 2, 0, 0, 0, 0, 3, 4}),
              node(kNodeRange, {kMissingSheet, 0, 0, 1, 1, 15}),
              node(kNodeCall, {0, kFnSum, 0, 0, 0, 0, 7, 2}, 0.0, "SUM"),
              node(kNodeUnary, {kOpNeg, 0, 0, 0, 0, 0, 9, 1}),
              node(kNodeError, {kErrNA}),
              node(kNodeFailure, {}, 0.0, "PARSE")};
  // Each parent owns a run of this list: the infix node 2 takes entries 0 and 1, the array node 7
  // entries 3 to 6, the call node 9 entries 7 and 8, and the unary node 10 entry 9. The -7 at
  // entry 2 belongs to no run and must not be refused, although it is no valid node index.
  wb.node_children = {0, 1, -7, 3, 4, 5, 6, 7, 8, 9};
  wb.name_texts = {"x", "y"};
  // Scope -1 makes x visible in the whole workbook, while scope 1 ties y to the second sheet.
  wb.name_scopes = {-1, 1};
  wb.name_roots = {1, 9};
  // The cells are deliberately out of address order, so the two indexes differ from each other and
  // from file order: the row-major order is 0, 1, 4, 5, 2, 3 and the column-major order 0, 4, 1,
  // 2, 3, 5. The shared member at row 3, column 2 uses the same root as its master at row 1,
  // column 0, and its offsets 2 and 2 are the distance between them.
  const std::vector<CellSpec> cells = {
      {0, 0, 0, kNumber, -1, kFormulaNone, 0, 0, 0},          {0, 0, 1, 0, 2, kFormulaNormal, 0, 0, kNumber},
      {1, 1, 0, 0, 10, kFormulaSharedMaster, 0, 0, kEmpty},   {1, 3, 2, 0, 10, kFormulaSharedMember, 2, 2, kError},
      {0, 2, 0, kText, -1, kFormulaNone, 0, 0, 0},            {1, 0, 5, 0, 12, kFormulaDataTable, 0, 0, kBool},
  };
  for (const CellSpec& c : cells) {
    wb.cell_sheets.push_back(c.sheet);
    wb.cell_keys.push_back(c.row * kCols + c.col);
    wb.input_kinds.push_back(c.input_kind);
    wb.input_nums.push_back(c.input_kind == kNumber ? 2.0 : 0.0);
    wb.input_texts.push_back(c.input_kind == kText ? "t" : "");
    wb.input_errors.push_back(0);
    wb.formula_roots.push_back(c.root);
    wb.formula_kinds.push_back(c.formula_kind);
    wb.shared_row_offsets.push_back(c.dr);
    wb.shared_col_offsets.push_back(c.dc);
    // Constants have no formula text, and a shared member leaves its own empty too.
    wb.formula_texts.push_back(c.formula_kind == kFormulaNone || c.formula_kind == kFormulaSharedMember ? "" : "f");
    wb.cached_kinds.push_back(c.cached_kind);
    wb.cached_nums.push_back(0.0);
    wb.cached_texts.push_back("");
    wb.cached_errors.push_back(c.cached_kind == kError ? 2 : 0);
  }
  // The indexes of the cells with a formula, in ascending order; cells 0 and 4 are constants. This
  // list must follow the cell table when a row is added or changes kind.
  wb.formula_cells = {1, 2, 3, 5};
  index_cells(wb);
  return wb;
}

// The check reports a problem by throwing, and this turns that into a bool. The reason is lost, so
// a refusal for some other rule looks the same; a new breach should break just the rule it names.
bool accepted(const Workbook& wb) {
  try {
    grid::check_workbook(wb);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(SheetWorkbookCheck, AcceptsWhatTheRecordAllows) {
  EXPECT_TRUE(accepted(valid_workbook()));
  EXPECT_TRUE(accepted(Workbook{}));
  Workbook one_sheet;
  one_sheet.sheet_names = {"S"};
  // Without cells the offsets still need one entry per sheet and one for the end, so a single
  // sheet takes two zeros.
  one_sheet.row_major_offsets = one_sheet.col_major_offsets = {0, 0};
  EXPECT_TRUE(accepted(one_sheet));
  // A 1x1 array; a reference to a sheet the workbook does not have.
  Workbook wb = valid_workbook();
  // Rows, columns and child count change together because the shape must match the number of
  // children. The array then uses entry 3 of node_children, and entries 4 to 6 become unused,
  // which is allowed like the stray -7.
  wb.nodes[7].i1 = 1;
  wb.nodes[7].i2 = 1;
  wb.nodes[7].child_count = 1;
  wb.nodes[9].child_count = 1;
  EXPECT_TRUE(accepted(wb));
  // The codec's decode followed by the check.
  const Workbook back = grid::decode_workbook(codec::encode(valid_workbook()));
  // Compares the encoded texts, which covers the encoded fields at once without a field-by-field
  // comparison here.
  EXPECT_EQ(codec::encode(back), codec::encode(valid_workbook()));
  const LoadResult load = grid::load_workbook("SHEETWB\t1\nS\tA\nC\t0\tA1\tn\t2\nF\t0\tB1\tn\tA1*3\tn\t6");
  ASSERT_EQ(load.status, kLoaded);
  EXPECT_TRUE(accepted(load.workbook));
}

TEST(SheetWorkbookCheck, DecodingNeedsTwentySixFields) {
  std::string text = codec::encode(Workbook{});
  // Cuts the first empty list out of the encoded fields, so the text stays well formed but is one
  // field short.
  text.replace(text.find("[[],"), 4, "[");
  EXPECT_THROW(grid::decode_workbook(text), std::exception);
  EXPECT_THROW(grid::decode_workbook("[]"), std::exception);
}

// One way to spoil a valid workbook. The label is printed when an expectation fails, since the
// loop gives no other hint of which entry was running.
struct Breach {
  const char* what;
  std::function<void(Workbook&)> apply;
};

TEST(SheetWorkbookCheck, RefusesEachBrokenInvariant) {
  // The sizes of valid_workbook, used as the first index past the end of each list. If that
  // workbook grows, these must grow with it, or the entries using them would point at something
  // that exists.
  const int64_t cells = 6, nodes = 13;
  std::vector<Breach> breaches = {
      // list lengths
      {"name_scopes length", [](Workbook& w) { w.name_scopes.pop_back(); }},
      {"name_roots length", [](Workbook& w) { w.name_roots.push_back(0); }},
      {"cell_sheets length", [](Workbook& w) { w.cell_sheets.pop_back(); }},
      {"input_kinds length", [](Workbook& w) { w.input_kinds.pop_back(); }},
      {"input_nums length", [](Workbook& w) { w.input_nums.pop_back(); }},
      {"input_texts length", [](Workbook& w) { w.input_texts.pop_back(); }},
      {"input_errors length", [](Workbook& w) { w.input_errors.pop_back(); }},
      {"formula_roots length", [](Workbook& w) { w.formula_roots.pop_back(); }},
      {"formula_kinds length", [](Workbook& w) { w.formula_kinds.pop_back(); }},
      {"shared_row_offsets length", [](Workbook& w) { w.shared_row_offsets.pop_back(); }},
      {"shared_col_offsets length", [](Workbook& w) { w.shared_col_offsets.pop_back(); }},
      {"formula_texts length", [](Workbook& w) { w.formula_texts.pop_back(); }},
      {"cached_kinds length", [](Workbook& w) { w.cached_kinds.pop_back(); }},
      {"cached_nums length", [](Workbook& w) { w.cached_nums.pop_back(); }},
      {"cached_texts length", [](Workbook& w) { w.cached_texts.pop_back(); }},
      {"cached_errors length", [](Workbook& w) { w.cached_errors.pop_back(); }},
      {"cell_keys length", [](Workbook& w) { w.cell_keys.push_back(99); }},
      {"too many sheets", [](Workbook& w) { w.sheet_names.resize(1025); }},
      // indices in range
      {"cell sheet past the last", [](Workbook& w) { w.cell_sheets[4] = 2; }},
      {"negative cell sheet", [](Workbook& w) { w.cell_sheets[4] = -1; }},
      {"negative cell key", [](Workbook& w) { w.cell_keys[0] = -1; }},
      {"cell key past the grid", [](Workbook& w) { w.cell_keys[4] = kRows * kCols; }},
      {"name scope past the last sheet", [](Workbook& w) { w.name_scopes[0] = 2; }},
      {"name scope below -1", [](Workbook& w) { w.name_scopes[0] = -2; }},
      {"name root past the nodes", [=](Workbook& w) { w.name_roots[1] = nodes; }},
      {"negative name root", [](Workbook& w) { w.name_roots[1] = -1; }},
      // formula roots against kinds
      {"constant with a root", [](Workbook& w) { w.formula_roots[0] = 1; }},
      {"formula without a root", [](Workbook& w) { w.formula_roots[1] = -1; }},
      {"formula root past the nodes", [=](Workbook& w) { w.formula_roots[1] = nodes; }},
      {"formula kind 6", [](Workbook& w) { w.formula_kinds[1] = 6; }},
      {"negative formula kind", [](Workbook& w) { w.formula_kinds[1] = -1; }},
      {"constant of input kind 0", [](Workbook& w) { w.input_kinds[0] = 0; }},
      {"constant of input kind 5", [](Workbook& w) { w.input_kinds[0] = 5; }},
      {"formula cell with an input kind", [](Workbook& w) { w.input_kinds[1] = kNumber; }},
      {"cached kind 5", [](Workbook& w) { w.cached_kinds[1] = 5; }},
      {"negative cached kind", [](Workbook& w) { w.cached_kinds[1] = -1; }},
      // offsets of shared members, 0 elsewhere
      {"member row offset past the grid", [](Workbook& w) { w.shared_row_offsets[3] = kRows; }},
      {"member column offset past the grid", [](Workbook& w) { w.shared_col_offsets[3] = -kCols; }},
      {"huge member offset", [](Workbook& w) { w.shared_row_offsets[3] = INT64_MAX; }},
      {"offset of a normal formula", [](Workbook& w) { w.shared_row_offsets[1] = 1; }},
      {"offset of a constant", [](Workbook& w) { w.shared_col_offsets[0] = -1; }},
      // formula_cells
      {"formula cell missing", [](Workbook& w) { w.formula_cells.pop_back(); }},
      {"formula cells unsorted", [](Workbook& w) { std::swap(w.formula_cells[0], w.formula_cells[1]); }},
      {"formula cell twice", [](Workbook& w) { w.formula_cells[1] = 1; }},
      {"constant among formula cells", [](Workbook& w) { w.formula_cells = {0, 1, 2, 3}; }},
      {"formula cell past the cells", [=](Workbook& w) { w.formula_cells = {1, 2, 3, cells}; }},
      {"negative formula cell", [](Workbook& w) { w.formula_cells = {-1, 1, 2, 3}; }},
      // the orders and their offsets
      {"row order unsorted", [](Workbook& w) { std::swap(w.row_major_order[0], w.row_major_order[1]); }},
      {"column order unsorted", [](Workbook& w) { std::swap(w.col_major_order[3], w.col_major_order[4]); }},
      {"row order across sheets", [](Workbook& w) { std::swap(w.row_major_order[2], w.row_major_order[3]); }},
      {"row order repeats a cell", [](Workbook& w) { w.row_major_order[1] = w.row_major_order[0]; }},
      {"column order repeats a cell", [](Workbook& w) { w.col_major_order[5] = w.col_major_order[4]; }},
      {"row order entry past the cells", [=](Workbook& w) { w.row_major_order[5] = cells; }},
      {"negative column order entry", [](Workbook& w) { w.col_major_order[0] = -1; }},
      {"row order length", [](Workbook& w) { w.row_major_order.pop_back(); }},
      {"column order length", [](Workbook& w) { w.col_major_order.push_back(0); }},
      {"row offsets length", [](Workbook& w) { w.row_major_offsets.pop_back(); }},
      {"column offsets length", [](Workbook& w) { w.col_major_offsets.push_back(6); }},
      {"row offsets not from 0", [](Workbook& w) { w.row_major_offsets[0] = 1; }},
      {"column offsets not to the cell count", [](Workbook& w) { w.col_major_offsets[2] = 5; }},
      {"row offsets decreasing", [](Workbook& w) { w.row_major_offsets = {0, 4, 3, 6}; }},
      {"row offsets past the cells", [](Workbook& w) { w.row_major_offsets = {0, 7, 6}; }},
      {"two cells at one address",
       [](Workbook& w) {
         // Cell 4 moves onto cell 0's address on the same sheet. Sorting again keeps both orders
         // and their offsets correct, so the shared address is the one thing left to refuse.
         w.cell_keys[4] = w.cell_keys[0];
         index_cells(w);
       }},
      // child runs
      {"negative child start", [](Workbook& w) { w.nodes[2].child_start = -1; }},
      {"negative child count", [](Workbook& w) { w.nodes[9].child_count = -1; }},
      {"child run past node_children", [](Workbook& w) { w.nodes[10].child_start = 10; }},
      {"child run start past node_children", [](Workbook& w) { w.nodes[10].child_start = INT64_MAX; }},
      {"huge child count", [](Workbook& w) { w.nodes[9].child_count = INT64_MAX; }},
      {"child not below its parent", [](Workbook& w) { w.node_children[9] = 10; }},
      {"child above its parent", [](Workbook& w) { w.node_children[0] = 5; }},
      {"negative child", [](Workbook& w) { w.node_children[1] = -1; }},
      {"child runs overlap",
       [](Workbook& w) {
         // Each new call takes entries 3 to 9, which lie inside the list and name nodes below its
         // own index, so every run is valid by itself. Together they claim 42 entries on top of
         // the 9 already in use, while the list holds 10.
         for (int i = 0; i < 6; ++i) w.nodes.push_back(node(kNodeCall, {0, kFnSum, 0, 0, 0, 0, 3, 7}, 0.0, "SUM"));
       }},
      // arities and array elements
      {"infix with one child", [](Workbook& w) { w.nodes[2].child_count = 1; }},
      {"infix with three children", [](Workbook& w) { w.nodes[2].child_count = 3; }},
      {"unary with two children",
       [](Workbook& w) {
         // The run moves to entries 7 and 8 because two children from the old start 9 would go
         // past the end of the list. Nodes 7 and 8 are both below node 10, so the arity is what
         // remains wrong.
         w.nodes[10].child_start = 7;
         w.nodes[10].child_count = 2;
       }},
      {"unary without children", [](Workbook& w) { w.nodes[10].child_count = 0; }},
      {"array shape against its children", [](Workbook& w) { w.nodes[7].i2 = 3; }},
      {"array without rows", [](Workbook& w) { w.nodes[7].i1 = 0; }},
      {"array of negative width",
       [](Workbook& w) {
         // -2 times -2 is 4, which equals the array's child count, so comparing the product alone
         // would not catch the negative shape.
         w.nodes[7].i1 = -2;
         w.nodes[7].i2 = -2;
       }},
      {"array shape wrapping 64 bits",
       [](Workbook& w) {
         // 2^62 times 4 is 2^64, which does not fit in an int64_t. Signed overflow is undefined in
         // C++, so the check cannot rely on multiplying the two sides first.
         w.nodes[7].i1 = int64_t{1} << 62;
         w.nodes[7].i2 = 4;
       }},
      {"cell inside an array", [](Workbook& w) { w.node_children[3] = 0; }},
      {"call inside an array",
       [](Workbook& w) {
         // Node 4 is the array's second element. The call that replaces it has no children, so its
         // own child run is valid and its kind is what the array must refuse.
         w.nodes[4] = node(kNodeCall, {0, kFnSum, 0, 0, 0, 0, 0, 0}, 0.0, "SUM");
       }},
      // references inside the grid
      {"cell reference sheet past the last", [](Workbook& w) { w.nodes[0].i1 = 2; }},
      {"cell reference sheet below -2", [](Workbook& w) { w.nodes[0].i1 = -3; }},
      {"cell reference row past the grid", [](Workbook& w) { w.nodes[0].i2 = kRows; }},
      {"cell reference negative column", [](Workbook& w) { w.nodes[0].i3 = -1; }},
      {"range reference rows unsorted", [](Workbook& w) { w.nodes[8].i2 = 2; }},
      {"range reference last column past the grid", [](Workbook& w) { w.nodes[8].i5 = kCols; }},
      {"range reference huge row", [](Workbook& w) { w.nodes[8].i4 = INT64_MAX; }},
  };
  for (const Breach& b : breaches) {
    // Each breach starts from a fresh workbook, so the changes never add up and the order of the
    // entries does not matter.
    Workbook wb = valid_workbook();
    b.apply(wb);
    EXPECT_FALSE(accepted(wb)) << b.what;
    // Encoding does not stop the broken workbook, so decode_workbook has to refuse it by itself,
    // just as the direct check does.
    EXPECT_THROW(grid::decode_workbook(codec::encode(wb)), std::exception) << b.what;
  }
}

// ---- Generated workbooks: the loader's indexes and the lookups against
// brute-force searches of the record's definitions.

struct Generated {
  // The workbook as loader text, with its sheet count kept beside it so the tests can choose sheet
  // numbers in and out of range without asking the loaded result.
  std::string text;
  int sheets = 0;
};

// Turns a zero-based row and column into an A1 address. Column letters have no zero digit, so each
// step takes one off before dividing: column 25 is Z, and column 26 starts as 27, gives A, leaves
// 1 and gives A again, so AA. Column 16383 gives XFD.
std::string a1(int row, int col) {
  std::string letters;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

Generated generate(std::mt19937_64& rng, int cells) {
  Generated g;
  g.sheets = 1 + static_cast<int>(rng() % 3);
  g.text = "SHEETWB\t1\n";
  for (int s = 0; s < g.sheets; ++s) g.text += "S\tSheet" + std::to_string(s) + "\n";
  // Six definitions share three names, so some name always repeats, in the same scope or in
  // different ones. The capital B matters because the loader stores names in lower case.
  const char* names[] = {"a", "B", "c"};
  for (int i = 0; i < 6; ++i)
    g.text += "N\t" + std::to_string(static_cast<int>(rng() % (g.sheets + 1)) - 1) + "\t" + names[rng() % 3] + "\t" +
              std::to_string(i) + "\n";
  std::vector<std::tuple<int, int, int>> used;
  while (static_cast<int>(used.size()) < cells) {
    // Rows and columns near the edges and the middle of the grid.
    const int row = rng() % 2 ? static_cast<int>(rng() % 6) : static_cast<int>(rng() % kRows);
    const int col = rng() % 2 ? static_cast<int>(rng() % 6) : static_cast<int>(rng() % kCols);
    const int sheet = static_cast<int>(rng() % g.sheets);
    // A repeated address is drawn again, because the loader refuses two cells at one address and
    // the load would fail.
    if (std::find(used.begin(), used.end(), std::tuple{sheet, row, col}) != used.end()) continue;
    used.emplace_back(sheet, row, col);
    const std::string where = std::to_string(sheet) + "\t" + a1(row, col) + "\t";
    // The group number in an F record with m: and in a G record is drawn independently from 0 to
    // 2. A G record can therefore come before an F record of its group or have none at all, and
    // the test still requires the text to load.
    switch (rng() % 4) {
      case 0: g.text += "C\t" + where + "n\t" + std::to_string(row) + "\n"; break;
      case 1: g.text += "F\t" + where + "n\t" + std::to_string(col) + "\tz\t\n"; break;
      case 2: g.text += "F\t" + where + "m:" + std::to_string(rng() % 3) + "\t1\tn\t1\n"; break;
      default: g.text += "G\t" + where + std::to_string(rng() % 3) + "\tz\t\n"; break;
    }
  }
  return g;
}

TEST(SheetWorkbookLookups, AgreeWithBruteForceOnGeneratedWorkbooks) {
  // The fixed seed makes failures repeatable. The output of mt19937_64 is set by the standard, and
  // taking remainders avoids the standard distributions, whose results may differ between
  // libraries.
  std::mt19937_64 rng(20240521);
  for (int round = 0; round < 40; ++round) {
    const Generated g = generate(rng, 1 + static_cast<int>(rng() % 150));
    const LoadResult load = grid::load_workbook(g.text);
    ASSERT_EQ(load.status, kLoaded) << round;
    const Workbook& wb = load.workbook;
    ASSERT_TRUE(accepted(wb)) << round;
    EXPECT_NO_THROW(grid::decode_workbook(codec::encode(wb)));
    const auto n = static_cast<int64_t>(wb.cell_keys.size());
    // Every stored cell must be found at its own index, which also reaches the cells far out in
    // the grid that the small probes below would hardly ever hit.
    for (int64_t c = 0; c < n; ++c) {
      const int64_t k = wb.cell_keys[static_cast<std::size_t>(c)];
      EXPECT_EQ(grid::workbook_find_cell(wb, wb.cell_sheets[static_cast<std::size_t>(c)], k / kCols, k % kCols), c);
    }
    for (int probe = 0; probe < 200; ++probe) {
      // The sheet runs from -1 to the sheet count, one step outside the valid range on both sides.
      // Rows and columns run from -1 to 6, around the corner where the generator crowds its cells.
      const int64_t sheet = static_cast<int64_t>(rng() % (g.sheets + 2)) - 1;
      const int64_t row = static_cast<int64_t>(rng() % 8) - 1, col = static_cast<int64_t>(rng() % 8) - 1;
      // The signs are tested separately because a key alone can mislead: row 1 with column -1
      // gives kCols - 1, the key of the last cell in row 0.
      int64_t want = -1;
      for (int64_t c = 0; c < n; ++c)
        if (wb.cell_sheets[static_cast<std::size_t>(c)] == sheet && wb.cell_keys[static_cast<std::size_t>(c)] == row * kCols + col &&
            row >= 0 && col >= 0)
          want = c;
      EXPECT_EQ(grid::workbook_find_cell(wb, sheet, row, col), want);
    }
    // Spans: the positions of one sheet's cells whose key lies in [lo, hi].
    for (int probe = 0; probe < 200; ++probe) {
      const bool by_column = rng() % 2;
      const int64_t sheet = static_cast<int64_t>(rng() % (g.sheets + 2)) - 1;
      const int64_t end_key = by_column ? kCols * 1048576 : kRows * kCols;
      // The bounds can fall up to 3 below the first key or just past the last one, so spans that
      // overhang the grid are covered as well.
      int64_t lo = static_cast<int64_t>(rng() % static_cast<uint64_t>(end_key)) - 3;
      int64_t hi = static_cast<int64_t>(rng() % static_cast<uint64_t>(end_key)) + 3;
      // Reversed bounds are legal input. The search below then counts nothing and expects an empty
      // span at the first key not below lo.
      if (rng() % 4 == 0) std::swap(lo, hi);
      if (rng() % 8 == 0) lo = 0, hi = end_key - 1;
      const grid::CellSpan span = by_column ? grid::column_major_cell_span(wb, sheet, lo, hi)
                                            : grid::row_major_cell_span(wb, sheet, lo, hi);
      // An unknown sheet has no span at all. The loop must move on here, because the search below
      // would read the offsets outside their list.
      if (sheet < 0 || sheet >= g.sheets) {
        EXPECT_FALSE(span.found);
        continue;
      }
      ASSERT_TRUE(span.found);
      const auto& order = by_column ? wb.col_major_order : wb.row_major_order;
      const auto& offsets = by_column ? wb.col_major_offsets : wb.row_major_offsets;
      // start begins at the end of the sheet's positions, which doubles as the mark for not found
      // yet, since p never reaches it. If every key is below lo, the expected span is empty and
      // sits there. With keys 0, 1 and 5 at positions 0 to 2, lo 1 and hi 4 give start 1 and count
      // 1, so the span is 1 to 2 with the end exclusive.
      int64_t start = offsets[static_cast<std::size_t>(sheet) + 1], count = 0;
      for (int64_t p = offsets[static_cast<std::size_t>(sheet)]; p < offsets[static_cast<std::size_t>(sheet) + 1]; ++p) {
        const int64_t k = wb.cell_keys[static_cast<std::size_t>(order[static_cast<std::size_t>(p)])];
        const int64_t key = by_column ? (k % kCols) * 1048576 + k / kCols : k;
        if (key >= lo && start == offsets[static_cast<std::size_t>(sheet) + 1]) start = p;
        if (key >= lo && key <= hi) ++count;
      }
      EXPECT_EQ(span.start, start);
      // The keys are sorted within a sheet, so the matching positions are adjacent and start plus
      // count is the end of the span.
      EXPECT_EQ(span.end, start + count);
    }
    // Names: the first local definition, else the first workbook-wide one.
    for (const std::string name : {"a", "b", "c", "B", "d"})
      for (int64_t sheet = -1; sheet <= g.sheets; ++sheet) {
        int64_t local = -1, global = -1;
        // Walking backwards lets earlier definitions overwrite later ones, so the first definition
        // of each scope is what remains. For sheet -1 both tests match the same entries, and the
        // result is the workbook-wide name.
        for (std::size_t i = wb.name_texts.size(); i-- > 0;) {
          if (wb.name_texts[i] != name) continue;
          if (wb.name_scopes[i] == sheet) local = wb.name_roots[i];
          if (wb.name_scopes[i] == -1) global = wb.name_roots[i];
        }
        EXPECT_EQ(grid::lookup_defined_name(wb, name, sheet), local >= 0 ? local : global) << name << " " << sheet;
      }
  }
}

TEST(SheetWorkbookLookups, EdgesOfTheGrid) {
  const LoadResult load =
      grid::load_workbook("SHEETWB\t1\nS\tA\nS\tEmpty\nC\t0\tA1\tn\t1\nC\t0\tXFD1048576\tn\t2\nC\t0\tB1\tn\t3");
  ASSERT_EQ(load.status, kLoaded);
  const Workbook& wb = load.workbook;
  // Cell indexes follow the order of the records and not the addresses: A1 is 0, XFD1048576 is 1
  // and B1 is 2.
  EXPECT_EQ(grid::workbook_find_cell(wb, 0, kLastRow, kLastCol), 1);
  EXPECT_EQ(grid::workbook_find_cell(wb, 0, kRows, 0), -1);
  EXPECT_EQ(grid::workbook_find_cell(wb, 0, 0, kCols), -1);
  EXPECT_EQ(grid::workbook_find_cell(wb, 0, -1, 0), -1);
  EXPECT_EQ(grid::workbook_find_cell(wb, 0, 0, -1), -1);
  // The lookup returns -1 both for a sheet without cells and for a sheet that does not exist; only
  // the span functions tell the two apart, through found.
  EXPECT_EQ(grid::workbook_find_cell(wb, 1, 0, 0), -1);
  EXPECT_EQ(grid::workbook_find_cell(wb, 2, 0, 0), -1);
  // A sheet without cells: empty spans at its offset.
  const grid::CellSpan empty = grid::row_major_cell_span(wb, 1, 0, kRows * kCols - 1);
  EXPECT_TRUE(empty.found);
  // The three cells of the first sheet come before the empty one, so its span starts and ends at
  // 3.
  EXPECT_EQ(empty.start, 3);
  EXPECT_EQ(empty.end, 3);
  const grid::CellSpan all = grid::row_major_cell_span(wb, 0, 0, kLastRow * kCols + kLastCol);
  EXPECT_EQ(all.start, 0);
  EXPECT_EQ(all.end, 3);
  // Both bounds are inclusive, so equal bounds select a single key. Key 1 is B1, the third record,
  // hence cell index 2.
  const grid::CellSpan one = grid::row_major_cell_span(wb, 0, 1, 1);
  EXPECT_EQ(one.end - one.start, 1);
  EXPECT_EQ(wb.row_major_order[static_cast<std::size_t>(one.start)], 2);
  const grid::CellSpan reversed = grid::column_major_cell_span(wb, 0, 5, 4);
  EXPECT_EQ(reversed.start, reversed.end);
  // Column-major: A1 (key 0), B1 (1048576), XFD1048576.
  const grid::CellSpan column_b = grid::column_major_cell_span(wb, 0, 1048576, 2 * 1048576 - 1);
  EXPECT_EQ(column_b.end - column_b.start, 1);
  EXPECT_EQ(wb.col_major_order[static_cast<std::size_t>(column_b.start)], 2);
  EXPECT_FALSE(grid::column_major_cell_span(wb, -1, 0, 1).found);
}

TEST(SheetWorkbookLookups, LocalNamesWin) {
  const LoadResult load = grid::load_workbook(
      "SHEETWB\t1\nS\tA\nS\tB\nS\tC\nN\t-1\tRate\t1\nN\t2\trate\t2\nN\t-1\trate\t3\nN\t2\trate\t4");
  ASSERT_EQ(load.status, kLoaded);
  const Workbook& wb = load.workbook;
  // The definitions get roots 0 to 3 in file order, as each formula is a single number. Sheet 2
  // has two local ones, roots 1 and 3, and the first wins even though a workbook-wide definition
  // comes earlier in the file.
  EXPECT_EQ(grid::lookup_defined_name(wb, "rate", 2), 1);
  // Sheet 0 has no local definition and falls back to the first workbook-wide one, which the file
  // spells Rate.
  EXPECT_EQ(grid::lookup_defined_name(wb, "rate", 0), 0);
  // Names are stored in lower case and the lookup compares them exactly, so callers must lower the
  // name before asking.
  EXPECT_EQ(grid::lookup_defined_name(wb, "Rate", 0), -1);
  EXPECT_EQ(grid::lookup_defined_name(Workbook{}, "rate", 0), -1);
}

// ---- The loader's limits, through sheet.api (a refused load runs no
// recalculation, and its report is small).

inline constexpr char kWorker[] = WORKER_S021_BIN;
class SheetLoadLimits : public LibrarySuite<kWorker> {};

// The report expected from a refused load: the status and the line, then 19 zero counters and
// three empty texts. A field added to SheetRecalcReport has to be added here and in the tally test
// below.
std::string refused_report(int64_t status, int64_t line) {
  std::string v = std::to_string(status) + "," + std::to_string(line);
  for (int i = 0; i < 19; ++i) v += ",0";
  return R"({"result":{"__corvane_struct":"SheetRecalcReport","v":[)" + v + R"(,"","",""]}})";
}

// The text goes into the JSON string as it is, so callers write tabs and line ends as escapes,
// with a doubled backslash in the C++ source.
std::string report_call(const std::string& escaped_text) { return "[\"" + escaped_text + "\",0]"; }

TEST_F(SheetLoadLimits, SheetsAndNames) {
  std::string sheets = "SHEETWB\\t1\\n";
  for (int i = 0; i < 1024; ++i) sheets += "S\\tx\\n";
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(sheets + "S\\ty")), refused_report(1306, 1026));
  // A sheet record with a field too many gets 1302 in the same place, so the shape of the record
  // is judged before the limit.
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(sheets + "S\\ty\\tz")), refused_report(1302, 1026));
  // Sheets count from 0, so 1023 is the last valid number and 1024 is just past it. Getting as far
  // as this record also shows that 1024 sheets are accepted.
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(sheets + "C\\t1024\\tA1\\tn\\t1")),
            refused_report(1303, 1026));

  std::string names = "SHEETWB\\t1\\nS\\tA\\n";
  names.reserve(12u << 20);
  for (int i = 0; i < 1048576; ++i) names += "N\\t-1\\tn\\t1\\n";
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(names + "N\\t-1\\tm\\t1")),
            refused_report(1306, 1048579));
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(names + "N\\t-1\\tm")), refused_report(1302, 1048579));
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(names + "C\\t0\\tA1\\tn\\t1\\nC\\t0\\tA1\\tb\\t1")),
            refused_report(1307, 0));
}


// The report's name tally keeps the first 512 names; the count goes on.
TEST_F(SheetLoadLimits, ReportTallyHoldsFiveHundredTwelveNames) {
  std::string text = "SHEETWB\\t1\\nS\\tA\\n", tally;
  for (int i = 0; i < 600; ++i) {
    text += "F\\t0\\tA" + std::to_string(i + 1) + "\\tn\\tF" + std::to_string(i) + "(1)\\tz\\t\\n";
    // Only the first 512 names enter the expected tally, each seen once so far, although all 600
    // are written to the workbook.
    if (i < 512) tally += (i ? ",F" : "F") + std::to_string(i) + ":1";
  }
  // f0 counts towards F0, since function names are tallied without regard to case. F599 came after
  // the tally was full, so its second use changes no entry there but still counts as a cell.
  text += "F\\t0\\tB1\\tn\\tf0(2)\\tz\\t\\nF\\t0\\tB2\\tn\\tF599(2)\\tz\\t";
  // Replaces the four characters F0:1 at the front of the tally, because F0 is now used twice.
  tally.replace(0, 4, "F0:2");
  // Each call costs 2 steps to collect and 1 to evaluate (no argument is evaluated).
  const std::string want = R"({"result":{"__corvane_struct":"SheetRecalcReport","v":[1320,0,1,602,602,602,0,0,0,0,0,0,0,0,602,0,0,0,0,1806,1,"",")" +
                           tally + R"(",""]}})";
  EXPECT_EQ(call("sheet.api", "sheet_recalc_report", report_call(text)), want);
}

}  // namespace
}  // namespace vorn::testing
