// The expression validator and evaluator.
#include <gtest/gtest.h>

#include <cmath>

#include "query/expr.h"

namespace vorn::query {
namespace {

// An empty ok marks every row valid, so a test spells out the flags only when its column has
// nulls.
Column col(std::vector<double> v, std::vector<uint8_t> ok = {}) {
  if (ok.empty()) ok.assign(v.size(), 1);
  return columnar::column_from_values(std::move(v), ok);
}

TEST(Expressions, ValidatorMessages) {
  // ExprNode is filled by position: opcode, literal value, column index, then left, right and
  // third child, with -1 for none. The argument sets a literal's left child, so a case can put a
  // bad index there.
  auto lit = [](int64_t l = -1) { return ExprNode{op_literal, 1.0, -1, l, -1, -1}; };
  // An empty want means the expression is accepted. Indexes count from 0, so root 3 of three nodes
  // and column 4 of four are both refused. A child must have a lower index than its parent, which
  // rules out cycles. Literals and column references take no children, so their stray child
  // indexes (-7 and 9) pass.
  struct Case {
    std::vector<ExprNode> nodes;
    int64_t root, cols;
    std::string want;
  } cases[] = {
      {{}, 5, 1, "expression has no nodes"},
      {{lit(), lit(), lit()}, -1, 1, "root index -1 is out of range"},
      {{lit(), lit(), lit()}, 3, 1, "root index 3 is out of range"},
      {{lit(-7)}, 0, 1, ""},
      {{{op_add, 0, -1, -1, -1, -1}}, 0, 1, "node 0 (add) needs a left child"},
      {{{op_add, 0, -1, 0, -1, -1}}, 0, 1, "node 0 (add) references node 0; children must come earlier"},
      {{lit(), {op_neg, 0, -1, 0, 0, -1}}, 1, 1, "node 1 (neg) takes one child but has two"},
      {{lit(), lit(), lit(), {op_case_when, 0, -1, 0, 1, -1}}, 3, 1, "node 3 (case_when) needs a third child (else branch)"},
      {{lit(), lit(), lit(), {op_case_when, 0, -1, 0, 1, 5}}, 3, 1,
       "node 3 references node 5 as its third child; children must come earlier"},
      {{lit(), lit(), {999, 0, -1, 0, 1, -1}}, 2, 1, "node 2 has unknown opcode 999; the opcodes a query evaluates: 0 (literal), 2 (add), 3 (sub), 4 (mul), 5 (div), "
       "6 (neg), 100 (lt), 101 (le), 102 (gt), 103 (ge), 104 (eq), 105 (ne), 110 (and), 111 (or), 112 (not), "
       "120 (is_null), 121 (is_not_null), 122 (coalesce), 130 (col_ref), 140 (cast_float), 141 (cast_bool), "
       "150 (case_when)"},
      {{{op_col_ref, 0, 4, -1, -1, -1}}, 0, 4, "node 0 references column 4 but the batch has 4"},
      {{lit(), {op_col_ref, 0, 2, 9, -1, -1}}, 1, 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_expression(c.nodes, c.root, c.cols), c.want) << c.want;
  // Opcode 20 passes the general validator and is refused only by the columnar check, so
  // acceptance by the first does not mean the columnar evaluator can run it.
  std::vector<ExprNode> frozen = {lit(), lit(), {20, 0, -1, 0, 1, -1}};
  EXPECT_EQ(validate_expression(frozen, 2, 1), "");
  EXPECT_EQ(validate_for_columnar(1, frozen, 2), "node 2 uses opcode 20, which the columnar evaluator does not implement");
  EXPECT_EQ(validate_for_columnar(1, {{op_var_ref, 0, -1, -1, -1, -1}}, 0),
            "node 0 uses opcode 1, which the columnar evaluator does not implement");
  // 38 and 39 sit on either side of the boundary between frozen and unknown opcodes; both fallback
  // names carry the number.
  EXPECT_EQ(opcode_name(38), "frozen_op_38");
  EXPECT_EQ(opcode_name(39), "unknown_op_39");
  EXPECT_EQ(opcode_name(-3), "unknown_op_-3");
  EXPECT_EQ(opcode_name(0), "literal");
}

struct Evaluated {
  std::vector<double> v;
  std::vector<uint8_t> ok;
};
// The root is the last node, so each list must end with the operation under test. Raw values are
// copied for null rows too, which lets a test see what a null slot holds.
Evaluated eval(const std::vector<ExprNode>& nodes, const Batch& b, bool strict = false) {
  Column c = eval_expression(nodes, static_cast<int64_t>(nodes.size()) - 1, b, strict);
  Evaluated e;
  for (int64_t r = 0; r < c.length; ++r) {
    e.v.push_back(column_raw_value(c, r));
    e.ok.push_back(row_valid(c, r));
  }
  return e;
}

TEST(Expressions, EvaluatorNullLogicAndStrictChecks) {
  Batch b;
  b.names = {"a", "n", "x"};
  // Column a is 1, null, 3; n is null throughout; x has no nulls but holds NaN, negative zero and
  // a value near the top of the double range.
  b.columns = {col({1, 0, 3}, {1, 0, 1}), col({0, 0, 0}, {0, 0, 0}), col({NAN, -0.0, 1e308})};
  b.types = {0, 0, 0};
  b.n_rows = 3;
  auto ref = [](int64_t c) { return ExprNode{op_col_ref, 0, c, -1, -1, -1}; };
  auto lit = [](double v) { return ExprNode{op_literal, v, -1, -1, -1, -1}; };
  auto bin = [](int64_t op, int64_t l, int64_t r) { return ExprNode{op, 0, -1, l, r, -1}; };
  Evaluated plus = eval({ref(0), lit(2), bin(op_add, 0, 1)}, b);
  // Row 1 is null and its slot holds 0, not the 2 that adding to the stored 0 would give.
  EXPECT_EQ(plus.v, (std::vector<double>{3, 0, 5}));
  EXPECT_EQ(plus.ok, (std::vector<uint8_t>{1, 0, 1}));
  // Without strict, dividing by zero stores 0 rather than infinity and does not throw.
  EXPECT_EQ(eval({ref(0), lit(0), bin(op_div, 0, 1)}, b).v, (std::vector<double>{0, 0, 0}));
  // The inner catch checks the message and rethrows, since EXPECT_THROW must still see the
  // exception.
  EXPECT_THROW(
      {
        try {
          eval({ref(0), lit(0), bin(op_div, 0, 1)}, b, true);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "query.eval: divide by zero at row 0 in node 2");
          throw;
        }
      },
      std::runtime_error);
  try {
    // Row 0 is NaN times 10, so it is reported before row 2, where 1e308 times 10 overflows to
    // infinity.
    eval({ref(2), lit(10), bin(op_mul, 0, 1)}, b, true);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "query.eval: non-finite result at row 0 in node 2");
  }
  // null OR 1 = 1, null OR 0 = null, null AND 0 = 0, null AND 1 = null, NOT null = null.
  EXPECT_EQ(eval({ref(1), lit(1), bin(op_or, 0, 1)}, b).ok, (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(eval({ref(1), lit(0), bin(op_or, 0, 1)}, b).ok, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(eval({ref(1), lit(0), bin(op_and, 0, 1)}, b).ok, (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(eval({ref(1), lit(1), bin(op_and, 0, 1)}, b).ok, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(eval({ref(1), {op_not, 0, -1, 0, -1, -1}}, b).ok, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(eval({ref(0), {op_is_null, 0, -1, 0, -1, -1}}, b).v, (std::vector<double>{0, 1, 0}));
  // NaN casts to true; negative zero equals zero and casts to false.
  EXPECT_EQ(eval({ref(2), {op_cast_bool, 0, -1, 0, -1, -1}}, b).v, (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(eval({ref(2), ref(2), bin(op_eq, 0, 1)}, b).v, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(eval({ref(2), ref(2), bin(op_ne, 0, 1)}, b).v, (std::vector<double>{1, 0, 0}));
  // case_when: a null condition takes else, a NaN condition takes then.
  Evaluated cw = eval({ref(2), lit(7), lit(8), {op_case_when, 0, -1, 0, 1, 2}}, b);
  // The condition is x itself: NaN gives 7, negative zero counts as false and gives 8, and 1e308
  // gives 7.
  EXPECT_EQ(cw.v, (std::vector<double>{7, 8, 7}));
  // An unreached node still fails under strict.
  EXPECT_THROW(eval({ref(0), lit(0), bin(op_div, 0, 1), lit(1)}, b, true), std::runtime_error);
  Batch empty = b;
  // Only the row count changes; the columns keep their three values. With no rows to divide,
  // strict has nothing to refuse.
  empty.n_rows = 0;
  EXPECT_EQ(eval({ref(0), lit(0), bin(op_div, 0, 1)}, empty, true).v.size(), 0u);
  try {
    // Called directly because the helper would turn an empty list into root -1.
    eval_expression({}, 0, b, false);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "query.eval: expression has no nodes");
  }
}

}  // namespace
}  // namespace vorn::query
