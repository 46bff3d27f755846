// sheet.engine on worker_s021: recalculation fixtures built as Workbook
// records (a small builder of the 26 lists), with hand-derived steps,
// max_depth and cycle texts, and whole replies compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "library/sheet/engine.h"
#include "library/sheet/detail/records.h"
#include "support/library_fixture.h"

// GCC 12 reports the fields a designated initializer leaves to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vorn::testing {
namespace {

using namespace vorn::lib::sheet;

constexpr char kWorker[] = WORKER_S021_BIN;

const std::string M = "sheet.engine";

// ---- Builder ------------------------------------------------------------------

struct Book {
  Workbook wb;
  std::vector<int64_t> roots;
  bool explicit_roots = false;

  explicit Book(std::initializer_list<std::string> sheets = {"Sheet1"}) {
    for (const auto& s : sheets) wb.sheet_names.push_back(s);
  }

  // "B3" -> (row 2, col 1).
  static std::pair<int64_t, int64_t> a1(const std::string& s) {
    int64_t col = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') col = col * 26 + (s[i++] - 'A' + 1);
    return {std::stoll(s.substr(i)) - 1, col - 1};
  }

  int64_t add_node(FNode n, std::initializer_list<int64_t> children = {}) {
    n.child_start = static_cast<int64_t>(wb.node_children.size());
    n.child_count = static_cast<int64_t>(children.size());
    for (int64_t c : children) wb.node_children.push_back(c);
    wb.nodes.push_back(n);
    return static_cast<int64_t>(wb.nodes.size()) - 1;
  }
  int64_t add_node_list(FNode n, const std::vector<int64_t>& children) {
    n.child_start = static_cast<int64_t>(wb.node_children.size());
    n.child_count = static_cast<int64_t>(children.size());
    for (int64_t c : children) wb.node_children.push_back(c);
    wb.nodes.push_back(n);
    return static_cast<int64_t>(wb.nodes.size()) - 1;
  }
  int64_t num(double x) { return add_node({.kind = kNodeNumber, .num = x}); }
  int64_t str(const std::string& s) { return add_node({.kind = kNodeString, .text = s}); }
  int64_t boolean(bool b) { return add_node({.kind = kNodeBool, .num = b ? 1.0 : 0.0}); }
  int64_t err(int64_t code) { return add_node({.kind = kNodeError, .i1 = code}); }
  int64_t ref(const std::string& at, int64_t sheet = kOwnSheet) {
    auto [r, c] = a1(at);
    return add_node({.kind = kNodeCell, .i1 = sheet, .i2 = r, .i3 = c});
  }
  int64_t range(const std::string& a, const std::string& b, int64_t sheet = kOwnSheet) {
    auto [r1, c1] = a1(a);
    auto [r2, c2] = a1(b);
    return add_node({.kind = kNodeRange, .i1 = sheet, .i2 = r1, .i3 = c1, .i4 = r2, .i5 = c2});
  }
  int64_t whole_col(int64_t c1, int64_t c2) {
    return add_node({.kind = kNodeRange, .i1 = kOwnSheet, .i2 = 0, .i3 = c1, .i4 = kLastRow, .i5 = c2, .i6 = kWholeColumns});
  }
  int64_t name(const std::string& n) { return add_node({.kind = kNodeName, .text = n, .i1 = -1}); }
  int64_t call(const std::string& fname, int64_t fid, std::initializer_list<int64_t> args) {
    return add_node({.kind = kNodeCall, .text = fname, .i2 = fid}, args);
  }
  int64_t bin(int64_t op, int64_t a, int64_t b) { return add_node({.kind = kNodeInfix, .i1 = op}, {a, b}); }
  int64_t neg(int64_t a) { return add_node({.kind = kNodeUnary, .i1 = kOpNeg}, {a}); }
  int64_t pct(int64_t a) { return add_node({.kind = kNodeUnary, .i1 = kOpPercent}, {a}); }
  int64_t missing() { return add_node({.kind = kNodeMissing}); }
  int64_t failure(const std::string& why) { return add_node({.kind = kNodeFailure, .text = why}); }
  int64_t array(int64_t rows, int64_t cols, const std::vector<int64_t>& elems) {
    return add_node_list({.kind = kNodeArray, .i1 = rows, .i2 = cols}, elems);
  }

  int64_t add_cell(int64_t sheet, const std::string& at) {
    auto [r, c] = a1(at);
    wb.cell_sheets.push_back(sheet);
    wb.cell_keys.push_back(r * kCols + c);
    wb.input_kinds.push_back(0);
    wb.input_nums.push_back(0.0);
    wb.input_texts.push_back("");
    wb.input_errors.push_back(0);
    wb.formula_roots.push_back(-1);
    wb.formula_kinds.push_back(kFormulaNone);
    wb.shared_row_offsets.push_back(0);
    wb.shared_col_offsets.push_back(0);
    wb.formula_texts.push_back("");
    wb.cached_kinds.push_back(0);
    wb.cached_nums.push_back(0.0);
    wb.cached_texts.push_back("");
    wb.cached_errors.push_back(0);
    return static_cast<int64_t>(wb.cell_keys.size()) - 1;
  }
  int64_t formula(const std::string& at, int64_t root, int64_t kind = kFormulaNormal, int64_t sheet = 0) {
    const int64_t p = add_cell(sheet, at);
    wb.formula_roots[p] = root;
    wb.formula_kinds[p] = kind;
    return p;
  }
  int64_t number(const std::string& at, double x, int64_t sheet = 0) {
    const int64_t p = add_cell(sheet, at);
    wb.input_kinds[p] = kNumber;
    wb.input_nums[p] = x;
    return p;
  }
  int64_t text(const std::string& at, const std::string& s, int64_t sheet = 0) {
    const int64_t p = add_cell(sheet, at);
    wb.input_kinds[p] = kText;
    wb.input_texts[p] = s;
    return p;
  }
  int64_t truth(const std::string& at, bool b, int64_t sheet = 0) {
    const int64_t p = add_cell(sheet, at);
    wb.input_kinds[p] = kBool;
    wb.input_nums[p] = b ? 1.0 : 0.0;
    return p;
  }
  void define(const std::string& n, int64_t root, int64_t scope = -1) {
    wb.name_texts.push_back(n);
    wb.name_scopes.push_back(scope);
    wb.name_roots.push_back(root);
  }
  void set_roots(std::vector<int64_t> r) {
    roots = std::move(r);
    explicit_roots = true;
  }

  // Sorted indexes, offsets and (unless set) the formula cells in order.
  const Workbook& done() {
    const int64_t n = static_cast<int64_t>(wb.cell_keys.size());
    const int64_t sheets = static_cast<int64_t>(wb.sheet_names.size());
    std::vector<int64_t> order(n);
    for (int64_t i = 0; i < n; ++i) order[i] = i;
    auto rkey = [&](int64_t p) { return std::pair(wb.cell_sheets[p], wb.cell_keys[p]); };
    auto ckey = [&](int64_t p) {
      return std::pair(wb.cell_sheets[p], (wb.cell_keys[p] % kCols) * kRows + wb.cell_keys[p] / kCols);
    };
    wb.row_major_order = order;
    std::sort(wb.row_major_order.begin(), wb.row_major_order.end(), [&](int64_t a, int64_t b) { return rkey(a) < rkey(b); });
    wb.col_major_order = order;
    std::sort(wb.col_major_order.begin(), wb.col_major_order.end(), [&](int64_t a, int64_t b) { return ckey(a) < ckey(b); });
    wb.row_major_offsets.assign(sheets + 1, 0);
    for (int64_t p = 0; p < n; ++p) ++wb.row_major_offsets[wb.cell_sheets[p] + 1];
    for (int64_t s = 0; s < sheets; ++s) wb.row_major_offsets[s + 1] += wb.row_major_offsets[s];
    wb.col_major_offsets = wb.row_major_offsets;
    wb.formula_cells.clear();
    if (explicit_roots) {
      wb.formula_cells = roots;
    } else {
      for (int64_t p = 0; p < n; ++p)
        if (wb.formula_roots[p] >= 0) wb.formula_cells.push_back(p);
    }
    return wb;
  }
};

// ---- Expected values ------------------------------------------------------------------

CellValue V0() { return CellValue{}; }
CellValue N(double x) { return CellValue{.kind = kNumber, .num = x}; }
CellValue T(const std::string& s) { return CellValue{.kind = kText, .text = s}; }
CellValue B(bool b) { return CellValue{.kind = kBool, .num = b ? 1.0 : 0.0}; }
CellValue E(int64_t code) { return CellValue{.kind = kError, .code = code}; }
CellValue U(const std::string& why) { return CellValue{.kind = kUnsupported, .text = why}; }
CellValue C() { return CellValue{.kind = kCycle}; }

RecalcOutcome outcome(int64_t status, int64_t done, int64_t pending, int64_t steps, int64_t depth, int64_t cycles,
                      int64_t cycle_cells, std::vector<std::string> paths, std::vector<CellValue> values) {
  return RecalcOutcome{status, done, pending, steps, depth, cycles, cycle_cells, std::move(paths), std::move(values)};
}

std::string args_of(const Workbook& wb, int64_t budget) {
  return "[" + codec::encode(wb) + "," + std::to_string(budget) + "]";
}

// The driver without the wire's workbook check: the in-process defences.
std::string in_process(Book& b, int64_t budget) {
  return codec::encode(vorn::lib::sheet::engine::recalc_workbook(b.done(), budget));
}

#define EXPECT_RECALC(book, budget, expected) \
  EXPECT_EQ(call(M, "recalc_workbook", args_of((book).done(), budget)), ok(codec::encode(expected)))

// One formula cell, its value and the steps (2 per node unless noted).
struct FormulaCase {
  std::string what;
  int64_t (*build)(Book&);
  CellValue value;
  int64_t steps;
};

class SheetEngine : public LibrarySuite<kWorker> {
 protected:
  static void run_formula_cases(const std::vector<FormulaCase>& cases) {
    for (const FormulaCase& fc : cases) {
      Book b;
      b.number("Z1", 0);  // keeps the formula cell at position 1
      b.formula("A2", fc.build(b));
      EXPECT_EQ(call(M, "recalc_workbook", args_of(b.done(), 0)),
                ok(codec::encode(outcome(1320, 1, 0, fc.steps, 1, 0, 0, {}, {V0(), fc.value}))))
          << fc.what;
    }
  }
};

// ---- Driver ----------------------------------------------------------------------------

// A1 = B1 + 1, B1 = 2: B1 is pushed during A1's collection and evaluated
// first. steps: 3 (A1's collection) + 1 (B1's) + 1 (B1) + 3 (A1).
TEST_F(SheetEngine, DependencyIsComputedFirst) {
  Book b;
  const int64_t b1 = b.ref("B1"), one = b.num(1), sum = b.bin(kOpAdd, b1, one), two = b.num(2);
  b.formula("A1", sum);
  b.formula("B1", two);
  EXPECT_RECALC(b, 0, outcome(1320, 2, 0, 8, 2, 0, 0, {}, {N(3), N(2)}));

  Book c;  // B1 a constant: nothing pushed
  const int64_t r = c.ref("B1"), o = c.num(1);
  c.formula("A1", c.bin(kOpAdd, r, o));
  c.number("B1", 2);
  EXPECT_RECALC(c, -5, outcome(1320, 1, 0, 6, 1, 0, 0, {}, {N(3), V0()}));
}

// Budget 1: the collection costs 1, the evaluation makes steps 2 > 1.
TEST_F(SheetEngine, BudgetStopsTheRun) {
  Book b;
  b.formula("A1", b.num(5));
  EXPECT_RECALC(b, 1, outcome(1321, 1, 0, 2, 1, 0, 0, {}, {U("BUDGET")}));

  // Budget 2 is exactly enough.
  Book c;
  c.formula("A1", c.num(5));
  EXPECT_RECALC(c, 2, outcome(1320, 1, 0, 2, 1, 0, 0, {}, {N(5)}));

  // Stopped in the collection of the second root: it stays pending,
  // the third root is never taken.
  Book d;
  d.formula("A1", d.num(1));
  d.formula("A2", d.bin(kOpAdd, d.num(1), d.num(2)));
  d.formula("A3", d.num(3));
  EXPECT_RECALC(d, 3, outcome(1321, 1, 2, 4, 1, 0, 0, {}, {N(1), V0(), V0()}));
}

// Precedents are evaluated in the reverse order of their pushes: A1 = B1 + C1
// examines C1 first (pushed first), so B1 is evaluated first; C1 = B1 then
// finds B1 done. The roots B1 and C1 are then already done and cost nothing.
Book push_order_book() {
  Book b;
  const int64_t rb = b.ref("B1"), rc = b.ref("C1"), s = b.bin(kOpAdd, rb, rc);
  const int64_t b_val = b.num(10);
  const int64_t c_ref = b.ref("B1"), c_val = b.bin(kOpMul, c_ref, b.num(2));
  b.formula("A1", s);
  b.formula("B1", b_val);
  b.formula("C1", c_val);
  return b;
}

TEST_F(SheetEngine, PushOrderAndRootCounts) {
  Book b = push_order_book();
  // A1 collection 3 (push C1, then B1); B1: 1 + 1; C1: collection 3 (B1 in
  // progress, not pushed) + evaluation 3; A1: 3.
  EXPECT_RECALC(b, 0, outcome(1320, 3, 0, 14, 3, 0, 0, {}, {N(30), N(10), N(20)}));

  // formula_cells listing A1 twice (and not B1, C1) is not a workbook the
  // loader builds: refused on the wire. In process the driver counts every
  // listed root.
  Book d = push_order_book();
  d.set_roots({0, 0});
  EXPECT_EQ(call(M, "recalc_workbook", args_of(d.done(), 0)), generic(M, "recalc_workbook"));
  EXPECT_EQ(in_process(d, 0), codec::encode(outcome(1320, 2, 0, 14, 3, 0, 0, {}, {N(30), N(10), N(20)})));
}

// A data-table cell is never evaluated, but its precedents are computed.
TEST_F(SheetEngine, DataTableAndConstantRoot) {
  Book b;
  b.formula("A1", b.ref("B1"), kFormulaDataTable);
  b.formula("B1", b.num(4));
  b.number("C1", 9);
  // A1 collection 1, B1 1 + 1; the root B1 is then done.
  EXPECT_RECALC(b, 0, outcome(1320, 2, 0, 3, 2, 0, 0, {}, {U("__DATATABLE__"), N(4), V0()}));

  // A constant cell among the roots: refused on the wire; in process it
  // evaluates node -1.
  Book c;
  c.formula("A1", c.ref("B1"), kFormulaDataTable);
  c.formula("B1", c.num(4));
  const int64_t k = c.number("C1", 9);
  c.set_roots({0, k});
  EXPECT_EQ(call(M, "recalc_workbook", args_of(c.done(), 0)), generic(M, "recalc_workbook"));
  EXPECT_EQ(in_process(c, 0),
            codec::encode(outcome(1320, 2, 0, 3, 2, 0, 0, {}, {U("__DATATABLE__"), N(4), U("INTERNAL_NODE")})));
}

// ---- Cycles ----------------------------------------------------------------------------

TEST_F(SheetEngine, SelfReference) {
  Book b;
  b.formula("A1", b.ref("A1"));
  EXPECT_RECALC(b, 0, outcome(1320, 1, 0, 2, 1, 1, 1, {"Sheet1!A1 -> Sheet1!A1"}, {C()}));
}

TEST_F(SheetEngine, ThreeCellCycle) {
  Book b;
  b.formula("A1", b.ref("B1"));
  b.formula("B1", b.ref("C1"));
  b.formula("C1", b.ref("A1"));
  EXPECT_RECALC(b, 0,
                outcome(1320, 3, 0, 4, 3, 1, 3, {"Sheet1!A1 -> Sheet1!B1 -> Sheet1!C1 -> Sheet1!A1"}, {C(), C(), C()}));
}

TEST_F(SheetEngine, FiveCyclesKeepFourTexts) {
  Book b({"Data"});
  for (const char* at : {"A1", "B2", "C3", "D4", "E5"}) b.formula(at, b.ref(at));
  EXPECT_RECALC(b, 0,
                outcome(1320, 5, 0, 10, 1, 5, 5,
                        {"Data!A1 -> Data!A1", "Data!B2 -> Data!B2", "Data!C3 -> Data!C3", "Data!D4 -> Data!D4"},
                        {C(), C(), C(), C(), C()}));
}

// A cycle of 40 cells: 32 labels from the cell read, then "... -> ", then it.
TEST_F(SheetEngine, LongCycleTextIsCut) {
  Book b;
  for (int i = 1; i <= 40; ++i) b.formula("A" + std::to_string(i), b.ref("A" + std::to_string(i % 40 + 1)));
  std::string text;
  for (int i = 1; i <= 32; ++i) text += "Sheet1!A" + std::to_string(i) + " -> ";
  text += "... -> Sheet1!A1";
  EXPECT_RECALC(b, 0, outcome(1320, 40, 0, 41, 40, 1, 40, {text}, std::vector<CellValue>(40, C())));
}

// A cell waiting for a cell in progress elsewhere (not on its chain) gets
// pending, is retried, and sees the finished value.
TEST_F(SheetEngine, CellReadThroughARange) {
  Book b;
  // C5 (row 4) reads B1:B10 by implicit intersection: B5.
  b.number("B5", 7);
  b.formula("C5", b.range("B1", "B10"));
  b.formula("C20", b.range("B1", "B10"));
  b.formula("D20", b.range("B1", "B10"), kFormulaArray);
  b.number("B1", 3);
  // Each formula: 1 node + a span of 3 cells (B1, B5, C5) + 1 in the
  // collection, 1 node evaluated.
  EXPECT_RECALC(b, 0, outcome(1320, 3, 0, 18, 1, 0, 0, {}, {V0(), N(7), E(3), N(3), V0()}));
}

// ---- Nodes -------------------------------------------------------------------------------

TEST_F(SheetEngine, Operators) {
  run_formula_cases({
      {"1/0", [](Book& b) { return b.bin(kOpDiv, b.num(1), b.num(0)); }, E(2), 6},
      {"0^0", [](Book& b) { return b.bin(kOpPow, b.num(0), b.num(0)); }, E(6), 6},
      {"10^400", [](Book& b) { return b.bin(kOpPow, b.num(10), b.num(400)); }, E(6), 6},
      {"2^10", [](Book& b) { return b.bin(kOpPow, b.num(2), b.num(10)); }, N(1024), 6},
      {"2^0.5", [](Book& b) { return b.bin(kOpPow, b.num(2), b.num(0.5)); }, N(std::pow(2.0, 0.5)), 6},
      {"(-8)^(1/3)", [](Book& b) { return b.bin(kOpPow, b.num(-8), b.bin(kOpDiv, b.num(1), b.num(3))); }, E(6), 10},
      {"1e308*10", [](Book& b) { return b.bin(kOpMul, b.num(1e308), b.num(10)); }, E(6), 6},
      {"' 12 '+1", [](Book& b) { return b.bin(kOpAdd, b.str(" 12 "), b.num(1)); }, N(13), 6},
      {"'abc'+1", [](Book& b) { return b.bin(kOpAdd, b.str("abc"), b.num(1)); }, E(3), 6},
      {"TRUE+TRUE", [](Book& b) { return b.bin(kOpAdd, b.boolean(true), b.boolean(true)); }, N(2), 6},
      {"empty+1", [](Book& b) { return b.bin(kOpAdd, b.ref("Q9"), b.num(1)); }, N(1), 6},
      {"#N/A+'abc'", [](Book& b) { return b.bin(kOpAdd, b.err(7), b.str("abc")); }, E(7), 6},
      {"'abc'+#N/A", [](Book& b) { return b.bin(kOpAdd, b.str("abc"), b.err(7)); }, E(3), 6},
      {"#REF!&#N/A", [](Book& b) { return b.bin(kOpConcat, b.err(4), b.err(7)); }, E(4), 6},
      {"1&2", [](Book& b) { return b.bin(kOpConcat, b.num(1), b.num(2)); }, T("12"), 6},
      {"0.1&''", [](Book& b) { return b.bin(kOpConcat, b.num(0.1), b.str("")); }, T("0.1"), 6},
      {"TRUE&'x'", [](Book& b) { return b.bin(kOpConcat, b.boolean(true), b.str("x")); }, T("TRUEx"), 6},
      {"empty&'x'", [](Book& b) { return b.bin(kOpConcat, b.ref("Q9"), b.str("x")); }, T("x"), 6},
      {"'A'='a'", [](Book& b) { return b.bin(kOpEq, b.str("A"), b.str("a")); }, B(true), 6},
      {"'abc'<'abd'", [](Book& b) { return b.bin(kOpLt, b.str("abc"), b.str("abd")); }, B(true), 6},
      {"'ab'<'abc'", [](Book& b) { return b.bin(kOpLt, b.str("ab"), b.str("abc")); }, B(true), 6},
      {"'10'>9", [](Book& b) { return b.bin(kOpGt, b.str("10"), b.num(9)); }, B(true), 6},
      {"FALSE>'zzz'", [](Book& b) { return b.bin(kOpGt, b.boolean(false), b.str("zzz")); }, B(true), 6},
      {"TRUE>FALSE", [](Book& b) { return b.bin(kOpGt, b.boolean(true), b.boolean(false)); }, B(true), 6},
      {"empty=0", [](Book& b) { return b.bin(kOpEq, b.ref("Q9"), b.num(0)); }, B(true), 6},
      {"empty=''", [](Book& b) { return b.bin(kOpEq, b.ref("Q9"), b.str("")); }, B(true), 6},
      {"empty=FALSE", [](Book& b) { return b.bin(kOpEq, b.ref("Q9"), b.boolean(false)); }, B(true), 6},
      {"empty<>empty", [](Book& b) { return b.bin(kOpNe, b.ref("Q9"), b.ref("Q8")); }, B(false), 6},
      {"2>=2", [](Book& b) { return b.bin(kOpGe, b.num(2), b.num(2)); }, B(true), 6},
      {"1<=0", [](Book& b) { return b.bin(kOpLe, b.num(1), b.num(0)); }, B(false), 6},
      {"unknown op", [](Book& b) { return b.add_node({.kind = kNodeInfix, .i1 = 99}, {b.num(1), b.num(2)}); }, E(3), 6},
      {"unsup+cycle-free", [](Book& b) { return b.bin(kOpAdd, b.failure("RANGE_UNION"), b.err(2)); },
       U("RANGE_UNION"), 6},
      {"FOO(1)+unsup", [](Book& b) { return b.bin(kOpAdd, b.failure("A"), b.failure("B")); }, U("A"), 6},
  });
}

TEST_F(SheetEngine, UnaryAndLiterals) {
  run_formula_cases({
      {"-empty", [](Book& b) { return b.neg(b.ref("Q9")); }, N(-0.0), 4},
      {"50%", [](Book& b) { return b.pct(b.num(50)); }, N(0.5), 4},
      {"-'12'", [](Book& b) { return b.neg(b.str("12")); }, N(-12), 4},
      {"-'x'", [](Book& b) { return b.neg(b.str("x")); }, E(3), 4},
      {"-'1e400'", [](Book& b) { return b.neg(b.str("1e400")); }, E(6), 4},
      {"-#N/A", [](Book& b) { return b.neg(b.err(7)); }, E(7), 4},
      {"-TRUE", [](Book& b) { return b.neg(b.boolean(true)); }, N(-1), 4},
      {"literal text", [](Book& b) { return b.str("hi"); }, T("hi"), 2},
      {"literal error", [](Book& b) { return b.err(5); }, E(5), 2},
      {"failure node", [](Book& b) { return b.failure("STRUCTURED_REF"); }, U("STRUCTURED_REF"), 2},
      {"bad kind", [](Book& b) { return b.add_node({.kind = 42}); }, U("INTERNAL_NODE"), 2},
      {"undefined name", [](Book& b) { return b.name("nope"); }, E(5), 2},
      {"missing sheet", [](Book& b) { return b.ref("A1", kMissingSheet); }, E(4), 2},
      {"empty argument", [](Book& b) { return b.missing(); }, N(0), 2},
      // {1,2,3}: 4 nodes collected, 1 + 3 + 3 evaluated.
      {"{1,2,3}", [](Book& b) { return b.array(1, 3, {b.num(1), b.num(2), b.num(3)}); }, N(1), 11},
      // {1,2,3}+{10;20}: 2 x 3, its first element 11. Collection 8 nodes;
      // evaluation 1 + (1+3+3) + (1+2+2) + 6.
      {"{1,2,3}+{10;20}",
       [](Book& b) {
         const int64_t l = b.array(1, 3, {b.num(1), b.num(2), b.num(3)});
         return b.bin(kOpAdd, l, b.array(2, 1, {b.num(10), b.num(20)}));
       },
       N(11), 8 + 19},
      // -{1,2}: unary over an array charges its elements.
      {"-{4,2}", [](Book& b) { return b.neg(b.array(1, 2, {b.num(4), b.num(2)})); }, N(-4), 4 + 1 + 5 + 2},
  });
}

// Trees the parser never builds (a reference above row 0, an array whose
// shape disagrees with its elements, an empty array): refused on the wire;
// in process the evaluator answers #REF!, #VALUE! and #N/A.
TEST_F(SheetEngine, MalformedTreesAreRefused) {
  const std::vector<FormulaCase> cases = {
      {"ref above row 0", [](Book& b) { return b.add_node({.kind = kNodeCell, .i1 = -1, .i2 = -1, .i3 = 0}); }, E(4), 2},
      {"{1,2;3} malformed", [](Book& b) { return b.array(2, 2, {b.num(1), b.num(2), b.num(3)}); }, E(3), 5},
      {"{} empty", [](Book& b) { return b.array(0, 0, {}); }, E(7), 2},
      {"1+ (one operand)", [](Book& b) { return b.add_node({.kind = kNodeInfix, .i1 = kOpAdd}, {b.num(1)}); }, E(3), 0},
      {"{A1} (a reference element)", [](Book& b) { return b.array(1, 1, {b.ref("A1")}); }, N(0), 0},
  };
  for (const FormulaCase& fc : cases) {
    Book b;
    b.number("Z1", 0);
    b.formula("A2", fc.build(b));
    EXPECT_EQ(call(M, "recalc_workbook", args_of(b.done(), 0)), generic(M, "recalc_workbook")) << fc.what;
    if (fc.steps > 0) {
      EXPECT_EQ(in_process(b, 0), codec::encode(outcome(1320, 1, 0, fc.steps, 1, 0, 0, {}, {V0(), fc.value})))
          << fc.what;
    }
  }
}

// Nodes at depths 0..240 evaluate; the 241st negation gives DEEP_EVAL, which
// the others pass on. A name referring to itself ends the same way.
TEST_F(SheetEngine, DepthLimit) {
  Book b;
  int64_t x = b.num(1);
  for (int i = 0; i < 240; ++i) x = b.neg(x);
  b.formula("A1", x);  // depth 240 holds the literal: 1 (even count of minus)
  int64_t y = b.num(1);
  for (int i = 0; i < 241; ++i) y = b.neg(y);
  b.formula("A2", y);
  const int64_t self = b.name("loop");
  b.define("loop", self);
  b.formula("A3", b.name("loop"));
  // A1: 241 + 241; A2: 242 + 241 (the literal at depth 241 is refused free);
  // A3: collection follows 64 names (1 + 64 nodes), evaluation 241.
  EXPECT_RECALC(b, 0,
                outcome(1320, 3, 0, 482 + 483 + 65 + 241, 1, 0, 0, {}, {N(1), U("DEEP_EVAL"), U("DEEP_EVAL")}));
}

// A sheet-scoped name wins over the workbook's.
TEST_F(SheetEngine, DefinedNames) {
  Book b({"One", "Two"});
  const int64_t g = b.num(1), local = b.num(2);
  b.define("rate", g, -1);
  b.define("rate", local, 1);
  b.formula("A1", b.name("rate"), kFormulaNormal, 0);
  b.formula("A1", b.name("rate"), kFormulaNormal, 1);
  EXPECT_RECALC(b, 0, outcome(1320, 2, 0, 8, 1, 0, 0, {}, {N(1), N(2)}));
}

// ---- Ranges and element-wise operators -------------------------------------------------

// A1:A3 * 2 in row 2 takes A2; in row 10 it is a 3 x 1 array (its first
// element is shown); as an array formula too.
TEST_F(SheetEngine, ImplicitIntersectionAndElementWise) {
  Book b;
  b.number("A1", 1);
  b.number("A2", 2);
  b.number("A3", 3);
  b.formula("B2", b.bin(kOpMul, b.range("A1", "A3"), b.num(2)));
  b.formula("B10", b.bin(kOpMul, b.range("A1", "A3"), b.num(10)));
  // Collections: 3 nodes + a span of A1, A2, B2, A3 + 1 = 8 each. B2
  // evaluation 3; B10: 3 + materialise 3 + elements 3.
  EXPECT_RECALC(b, 0, outcome(1320, 2, 0, 8 + 3 + 8 + 9, 1, 0, 0, {}, {V0(), V0(), V0(), N(4), N(10)}));
}

// (A:C) + 0 as an array formula on a sheet whose cells end in row 5: the
// whole columns are trimmed to 5 x 3; the cell shows element (0, 0).
TEST_F(SheetEngine, WholeColumnTrimAndMaterialisation) {
  Book b;
  b.number("A1", 1);
  b.number("B2", 5);
  b.number("C5", 1);
  b.formula("E1", b.bin(kOpAdd, b.whole_col(0, 2), b.num(0)), kFormulaArray);
  // Collection: 3 nodes + three column spans of one cell each (2 + 2 + 2).
  // Evaluation: 3 + materialise 15 + elements 15.
  EXPECT_RECALC(b, 0, outcome(1320, 1, 0, 3 + 6 + 3 + 15 + 15, 1, 0, 0, {}, {V0(), V0(), V0(), N(1)}));
}

// With budget 10 a 3 x 4 range is "BUDGET".
TEST_F(SheetEngine, MaterialisationBudget) {
  Book b;
  b.formula("F1", b.neg(b.range("A1", "D3")), kFormulaArray);
  // Collection 2 + a span holding F1 itself (skipped) 2; evaluation 2 -> 6,
  // then 12 more > 10.
  EXPECT_RECALC(b, 10, outcome(1321, 1, 0, 18, 1, 0, 0, {}, {U("BUDGET")}));
}

// A tall narrow range (>= 4098 rows, <= 4 columns) is collected column by
// column, materialised in row-major order: the first cell not yet computed
// in row-major order (B10 before A20) is the one awaited first. The range is
// hidden from the collection behind 64 names.
TEST_F(SheetEngine, TallRangeMaterialisesInRowMajorOrder) {
  Book b;
  const int64_t zero = b.num(0);
  for (int i = 0; i < 64; ++i) b.define("n" + std::to_string(i), zero);
  const int64_t big = b.range("A1", "B5000");
  b.define("big", big);
  int64_t sum = b.name("n0");
  for (int i = 1; i < 64; ++i) sum = b.bin(kOpAdd, sum, b.name("n" + std::to_string(i)));
  const int64_t root = b.bin(kOpAdd, b.neg(b.name("big")), sum);
  b.formula("C1", root, kFormulaArray);
  b.formula("A20", b.num(1));
  b.formula("B10", b.ref("A20"));
  b.number("D1", 9);  // a cell beside the range
  // C1 collection: root, neg, name big (not followed), the 127 nodes of the
  // sum with 64 names followed and their 64 literals: 1 + 1 + 1 + 127 + 64.
  // Evaluation 1: root 1, neg 1, name 1 + range 1, materialise 10000: pending
  // on B10 (row-major: B10 before A20); 13 so far + 1 = 10004.
  // B10: collection 1 pushes A20 (depth 3), A20: 1 + 1, B10 evaluation 1.
  // Evaluation 2 of C1: 4 + 10000 + 10000 (negation) + the sum's 127 nodes
  // and 64 literals + 10000 elements of the addition. A1 is empty: -0 + 0.
  const int64_t collect = 194;
  const int64_t first = 4 + 10000;
  const int64_t others = 1 + 2 + 1;
  const int64_t second = 4 + 10000 + 10000 + (63 + 128) + 10000;
  EXPECT_RECALC(b, 0,
                outcome(1320, 3, 0, collect + first + others + second, 3, 0, 0, {}, {N(0), N(1), N(1), V0()}));
}

// Cells hidden from the collection (behind 64 names) are awaited one at a
// time: C1 = -(A1:A<count>) + (n0 + ... + n63) as an array formula, every
// A cell a formula holding 1. Each attempt costs 4 nodes and the range's
// count, then the next cell costs 1 + 1.
Book hidden_cells(int count) {
  Book b;
  const int64_t zero = b.num(0);
  for (int i = 0; i < 64; ++i) b.define("n" + std::to_string(i), zero);
  b.define("big", b.range("A1", "A" + std::to_string(count)));
  int64_t sum = b.name("n0");
  for (int i = 1; i < 64; ++i) sum = b.bin(kOpAdd, sum, b.name("n" + std::to_string(i)));
  b.formula("C1", b.bin(kOpAdd, b.neg(b.name("big")), sum), kFormulaArray);
  const int64_t one = b.num(1);
  for (int i = 1; i <= count; ++i) b.formula("A" + std::to_string(i), one);
  return b;
}

TEST_F(SheetEngine, RetriesUpToTheLimit) {
  // 4096 hidden cells: 4096 pending attempts, the 4097th succeeds.
  Book b = hidden_cells(4096);
  std::vector<CellValue> values(4097, N(1));
  values[0] = N(-1);
  const int64_t n = 4096;
  const int64_t last = 4 + n + n + 191 + n;
  EXPECT_RECALC(b, 0, outcome(1320, 4097, 0, 194 + n * (4 + n) + 2 * n + last, 2, 0, 0, {}, values));

  // 4097: the 4097th pending answer gives RETRY_LIMIT; the last A cell is
  // computed only as a root of its own afterwards (1 + 1).
  Book c = hidden_cells(4097);
  std::vector<CellValue> v2(4098, N(1));
  v2[0] = U("RETRY_LIMIT");
  EXPECT_RECALC(c, 0, outcome(1320, 4098, 0, 194 + 4097 * (4 + 4097) + 2 * 4096 + 2, 2, 0, 0, {}, v2));
}

// ---- Calls --------------------------------------------------------------------------------

TEST_F(SheetEngine, LazyFunctions) {
  run_formula_cases({
      // CHOOSE(2.9,'a','b','c'): 5 nodes collected, 3 evaluated.
      {"CHOOSE(2.9,...)", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.num(2.9), b.str("a"), b.str("b"), b.str("c")}); }, T("b"), 8},
      {"CHOOSE(-0.5,'a')", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.num(-0.5), b.str("a")}); }, E(3), 5},
      {"CHOOSE(0,'a')", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.num(0), b.str("a")}); }, E(3), 5},
      {"CHOOSE('2','a','b')", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.str("2"), b.str("a"), b.str("b")}); }, T("b"), 7},
      {"CHOOSE(TRUE,'a','b')", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.boolean(true), b.str("a"), b.str("b")}); }, T("a"), 7},
      {"CHOOSE(1)", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.num(1)}); }, E(3), 3},
      {"CHOOSE(#N/A,1)", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.err(7), b.num(1)}); }, E(7), 5},
      {"CHOOSE(1,,5)", [](Book& b) { return b.call("CHOOSE", kFnChoose, {b.num(1), b.missing(), b.num(5)}); }, N(0), 7},
      {"IF(FALSE,1)", [](Book& b) { return b.call("IF", kFnIf, {b.boolean(false), b.num(1)}); }, B(false), 5},
      {"IF(TRUE,,5)", [](Book& b) { return b.call("IF", kFnIf, {b.boolean(true), b.missing(), b.num(5)}); }, N(0), 7},
      {"IF('true',1,2)", [](Book& b) { return b.call("IF", kFnIf, {b.str("true"), b.num(1), b.num(2)}); }, N(1), 7},
      {"IF('yes',1,2)", [](Book& b) { return b.call("IF", kFnIf, {b.str("yes"), b.num(1), b.num(2)}); }, E(3), 6},
      {"IF(' 0 ',1,2)", [](Book& b) { return b.call("IF", kFnIf, {b.str(" 0 "), b.num(1), b.num(2)}); }, N(2), 7},
      {"IF(1)", [](Book& b) { return b.call("IF", kFnIf, {b.num(1)}); }, E(3), 3},
      {"IF(1,2,3,4)", [](Book& b) { return b.call("IF", kFnIf, {b.num(1), b.num(2), b.num(3), b.num(4)}); }, E(3), 6},
      {"IFERROR(1/0,)", [](Book& b) { return b.call("IFERROR", kFnIferror, {b.bin(kOpDiv, b.num(1), b.num(0)), b.missing()}); }, T(""), 10},
      {"IFERROR(#N/A,7)", [](Book& b) { return b.call("IFERROR", kFnIferror, {b.err(7), b.num(7)}); }, N(7), 6},
      // IFERROR(5, 1/0) never evaluates 1/0: 5 collected, 2 evaluated.
      {"IFERROR(5,1/0)", [](Book& b) { return b.call("IFERROR", kFnIferror, {b.num(5), b.bin(kOpDiv, b.num(1), b.num(0))}); }, N(5), 7},
      {"IFERROR(1)", [](Book& b) { return b.call("IFERROR", kFnIferror, {b.num(1)}); }, E(3), 3},
      // FOO(1): unsupported with the name, its argument not evaluated.
      {"FOO(1)", [](Book& b) { return b.call("FOO", kFnUnknown, {b.num(1)}); }, U("FOO"), 3},
      {"RAND()", [](Book& b) { return b.call("RAND", kFnVolatile, {}); }, U("RAND"), 2},
      // An id outside 1..47 reaches the frame: INTERNAL_FID.
      {"fid 48", [](Book& b) { return b.call("X", 48, {b.num(1)}); }, U("INTERNAL_FID"), 4},
      {"fid 0", [](Book& b) { return b.call("X", 0, {}); }, U("INTERNAL_FID"), 2},
      // SUM(1,'2',TRUE) = 4.
      {"SUM(1,'2',TRUE)", [](Book& b) { return b.call("SUM", kFnSum, {b.num(1), b.str("2"), b.boolean(true)}); }, N(4), 8},
  });
}

// IF's array form over a range condition (row 10, array mode off): both
// branches once, one element per condition cell.
TEST_F(SheetEngine, IfArrayFormAndLifting) {
  Book b;
  b.truth("A1", true);
  b.truth("A2", false);
  b.number("A3", 0);
  const int64_t cond = b.range("A1", "A3");
  b.formula("B10", b.call("IF", kFnIf, {cond, b.num(1), b.num(2)}));
  EXPECT_RECALC(b, 0,
                outcome(1320, 1, 0,
                        /*collection*/ 4 + 4 + /*evaluation*/ 4 + /*materialise*/ 3 + /*elements*/ 3, 1, 0, 0,
                        {}, {V0(), V0(), V0(), N(1)}));
}

// Decision: a text built by & beyond 32,767 characters is #VALUE!.
TEST_F(SheetEngine, ConcatenationIsCapped) {
  Book b;
  b.text("A1", std::string(32767, 'x'));
  b.text("A2", "\xC3\xA9");
  b.formula("B1", b.bin(kOpConcat, b.ref("A1"), b.str("")));
  b.formula("B2", b.bin(kOpConcat, b.ref("A1"), b.str("y")));
  b.formula("B3", b.bin(kOpConcat, b.ref("A1"), b.ref("Q1")));
  EXPECT_RECALC(b, 0, outcome(1320, 3, 0, 18, 1, 0, 0, {}, {V0(), V0(), T(std::string(32767, 'x')), E(3), T(std::string(32767, 'x'))}));
  // 32,766 ASCII characters and one two-byte character: 32,767 characters.
  Book c;
  c.text("A1", std::string(32766, 'x'));
  c.text("A2", "\xC3\xA9");
  c.formula("B1", c.bin(kOpConcat, c.ref("A1"), c.ref("A2")));
  EXPECT_RECALC(c, 0, outcome(1320, 1, 0, 6, 1, 0, 0, {}, {V0(), V0(), T(std::string(32766, 'x') + "\xC3\xA9")}));
}

// Decision: a non-finite final number costs one cell (#NUM!), not the
// reply; a constant cell holding one reads as #NUM! (in process: the wire
// refuses such numbers).
TEST_F(SheetEngine, NonFiniteNumbersCostOneCell) {
  Book b;
  b.formula("A1", b.bin(kOpMul, b.num(1e308), b.num(10)));
  b.formula("A2", b.num(1.5));
  EXPECT_RECALC(b, 0, outcome(1320, 2, 0, 8, 1, 0, 0, {}, {E(6), N(1.5)}));

  Book c;
  c.number("A1", std::numeric_limits<double>::infinity());
  c.formula("B1", c.ref("A1"));
  c.formula("B2", c.num(-std::numeric_limits<double>::infinity()));
  c.formula("B3", c.num(2));
  const RecalcOutcome got = vorn::lib::sheet::engine::recalc_workbook(c.done(), 0);
  EXPECT_EQ(codec::encode(got), codec::encode(outcome(1320, 3, 0, 6, 1, 0, 0, {}, {V0(), E(6), E(6), N(2)})));
}

// ---- Wire ----------------------------------------------------------------------------------

// A workbook whose lists disagree is refused with the generic failure.
TEST_F(SheetEngine, InvalidWorkbookIsRefused) {
  Book b;
  b.formula("A1", b.num(1));
  Workbook wb = b.done();
  wb.formula_roots.push_back(0);
  EXPECT_EQ(call(M, "recalc_workbook", args_of(wb, 0)), generic(M, "recalc_workbook"));
}

// ---- From workbook text --------------------------------------------------------------------

// load_workbook's Workbook taken out of its LoadResult reply and handed to
// recalc_workbook as it came over the wire.
std::string loaded_workbook(const std::string& reply) {
  const std::string head = R"({"result":{"__corvane_struct":"LoadResult","v":[1300,0,)";
  if (reply.rfind(head, 0) != 0 || reply.size() < head.size() + 3) return reply;
  return reply.substr(head.size(), reply.size() - head.size() - 3);
}

std::string cv(int64_t kind, const std::string& num, const std::string& text = "") {
  return R"({"__corvane_struct":"CellValue","v":[)" + std::to_string(kind) + "," + num + ",\"" + text +
         "\",0,0,0,0,0,0]}";
}
std::string outcome_reply(const std::string& counters, const std::string& paths, const std::vector<std::string>& values) {
  std::string v;
  for (const std::string& x : values) v += (v.empty() ? "" : ",") + x;
  return ok(R"({"__corvane_struct":"RecalcOutcome","v":[)" + counters + ",[" + paths + "],[" + v + "]]}");
}

class SheetFromText : public LibrarySuite<kWorker> {
 protected:
  static std::string recalc_text(const std::string& text, int64_t budget) {
    const std::string wb = loaded_workbook(call("sheet.grid", "load_workbook", "[\"" + text + "\"]"));
    return call(M, "recalc_workbook", "[" + wb + "," + std::to_string(budget) + "]");
  }
};

// The two-cell dependency: the loader builds exactly the record written out
// by hand (base offsets 0), and the recalculation answers the whole reply.
TEST_F(SheetFromText, TwoCellDependency) {
  const std::string text = R"(SHEETWB\t1\nS\tSheet1\nF\t0\tA1\tn\tB1+1\tz\t\nF\t0\tB1\tn\t2\tz\t)";
  const std::string wb =
      R"({"__corvane_struct":"Workbook","v":[["Sheet1"],[],[],[],[0,0],[0,1],[0,0],[0.0,0.0],["",""],[0,0],[2,3],[1,1],[0,0],[0,0],["B1+1","2"],[0,0],[0.0,0.0],["",""],[0,0],[{"__corvane_struct":"FNode","v":[5,0.0,"",-1,0,1,0,0,3,0,0]},{"__corvane_struct":"FNode","v":[1,1.0,"",0,0,0,0,0,0,0,0]},{"__corvane_struct":"FNode","v":[9,0.0,"",1,0,0,0,0,0,0,2]},{"__corvane_struct":"FNode","v":[1,2.0,"",0,0,0,0,0,0,0,0]}],[0,1],[0,1],[0,1],[0,2],[0,2],[0,1]]})";
  EXPECT_EQ(loaded_workbook(call("sheet.grid", "load_workbook", "[\"" + text + "\"]")), wb);
  EXPECT_EQ(recalc_text(text, 0), outcome_reply("1320,2,0,8,2,0,0", "", {cv(1, "3.0"), cv(1, "2.0")}));
  // B1 a constant: nothing pushed, steps 6, depth 1, B1's entry empty.
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tSheet1\nF\t0\tA1\tn\tB1+1\tz\t\nC\t0\tB1\tn\t2)", 0),
            outcome_reply("1320,1,0,6,1,0,0", "", {cv(1, "3.0"), cv(0, "0.0")}));
}

TEST_F(SheetFromText, BudgetAndCycles) {
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tSheet1\nF\t0\tA1\tn\t5\tz\t)", 1),
            outcome_reply("1321,1,0,2,1,0,0", "", {cv(6, "0.0", "BUDGET")}));
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tSheet1\nF\t0\tA1\tn\tB1\tz\t\nF\t0\tB1\tn\tC1\tz\t\nF\t0\tC1\tn\tA1\tz\t)", 0),
            outcome_reply("1320,3,0,4,3,1,3", R"("Sheet1!A1 -> Sheet1!B1 -> Sheet1!C1 -> Sheet1!A1")",
                          {cv(8, "0.0"), cv(8, "0.0"), cv(8, "0.0")}));
}

// A formula reading a stored text of 1,000,000 bytes is 4 steps of the run
// (LEN and its reference, each collected and evaluated) but copies the
// text: ten such reads answer; 50,000 of them (5e10 bytes, over ten times
// the call's budget) fail the call instead of holding the worker.
TEST_F(SheetFromText, LongTextReadsArePaid) {
  const std::string head = R"(SHEETWB\t1\nS\tS\nC\t0\tA1\ts\t)" + std::string(1000000, 'x');
  auto book = [&](int formulas) {
    std::string text = head;
    for (int i = 1; i <= formulas; ++i) text += R"(\nF\t0\tB)" + std::to_string(i) + R"(\tn\tLEN(A1)\tz\t)";
    return text;
  };
  std::vector<std::string> values{cv(0, "0.0")};
  for (int i = 0; i < 10; ++i) values.push_back(cv(1, "1000000.0"));
  EXPECT_EQ(recalc_text(book(10), 0), outcome_reply("1320,10,0,40,1,0,0", "", values));
  EXPECT_EQ(recalc_text(book(50000), 0), generic(M, "recalc_workbook"));
}

// Decisions 1 and 2 on the wire: 0.3 read with correct rounding stays 0.3
// under ROUNDUP; an overflowing cell is #NUM! beside a finite one.
TEST_F(SheetFromText, NumbersOnTheWire) {
  // ROUNDUP(0.3,1): call and two literals, 3 collected and 3 evaluated;
  // ROUNDUP(0.1+0.2,1): 5 and 5.
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tS\nF\t0\tA1\tn\tROUNDUP(0.3,1)\tz\t\nF\t0\tA2\tn\tROUNDUP(0.1+0.2,1)\tz\t)", 0),
            outcome_reply("1320,2,0,16,1,0,0", "", {cv(1, "0.3"), cv(1, "0.4")}));
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tS\nF\t0\tA1\tn\t1e308*10\tz\t\nF\t0\tA2\tn\t1.5\tz\t)", 0),
            outcome_reply("1320,2,0,8,1,0,0", "", {R"({"__corvane_struct":"CellValue","v":[4,0.0,"",6,0,0,0,0,0]})", cv(1, "1.5")}));
}

// ABS lifted over A1:A3 in row 10 (3 x 1, its first element 3) and fetched
// in row 2. Each formula: collection 1 + 1 + a span of 4 (A1, A2, B2, A3)
// + 1; B10 evaluates 2 nodes, materialises 3 and lifts 3; B2 evaluates 2.
TEST_F(SheetFromText, LiftingOverARange) {
  EXPECT_EQ(recalc_text(R"(SHEETWB\t1\nS\tS\nC\t0\tA1\tn\t-3\nC\t0\tA2\tn\t4\nC\t0\tA3\tn\t-5\nF\t0\tB10\tn\tABS(A1:A3)\tn\t3\nF\t0\tB2\tn\tABS(A1:A3)\tn\t4\n)", 0),
            outcome_reply("1320,2,0,24,1,0,0", "",
                          {cv(0, "0.0"), cv(0, "0.0"), cv(0, "0.0"), cv(1, "3.0"), cv(1, "4.0")}));
}

}  // namespace
}  // namespace vorn::testing
