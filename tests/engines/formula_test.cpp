/*
 * Checks the formula parser and evaluator by direct calls, with no worker in between. Parsing
 * turns a text and a list of variable names into a flat node list with a root index, or throws
 * FormulaError; evaluation walks that list with values matched to the names by position. Parse
 * tests print the tree as a short string, so that one comparison covers a whole parse. Most
 * evaluation tests parse and evaluate in one step, while a few build node lists by hand to reach
 * layouts that are awkward or impossible to write as text.
 */
#include "engines/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/opcodes.h"
#include "core/rtmath.h"
#include "engines/formula_texts.h"

namespace f = vorn::engines::formula;
using vorn::testing::joined;
using vorn::testing::wrapped;

namespace {

// Compact picture of a tree: op(child,...), var names as v<i>, literals by value.
std::string shape(const std::vector<f::FormulaNode>& nodes, int64_t i) {
  if (i < 0) return "_";
  const auto& n = nodes[static_cast<std::size_t>(i)];
  if (n.op == vorn::numeric::op_literal) {
    char buf[64];
    // %g keeps six significant digits and drops trailing zeros, which is why the cases expect
    // 1e-05 for 1e-5 and 100000 for 1e+5. Literals that differ only past the sixth digit print
    // alike.
    std::snprintf(buf, sizeof buf, "%g", n.value);
    return buf;
  }
  if (n.op == vorn::numeric::op_var_ref) return "v" + std::to_string(n.var_index);
  std::string s = "op" + std::to_string(n.op) + "(" + shape(nodes, n.left);
  if (n.right >= 0 || n.extra >= 0) s += "," + shape(nodes, n.right);
  if (n.extra >= 0) s += "," + shape(nodes, n.extra);
  return s + ")";
}

// Checks the layout as well as returning the shape: the root lies inside the list, and each child
// index is lower than its parent's, a negative one meaning no child. That order rules out cycles,
// so the recursion in shape() ends. EXPECT is used because gtest's ASSERT macros need a function
// that returns void.
std::string parse_shape(const std::string& text, std::vector<std::string> names = {}) {
  auto p = f::parse_formula(text, names);
  EXPECT_GE(p.root, 0);
  EXPECT_LT(p.root, static_cast<int64_t>(p.nodes.size()));
  for (std::size_t k = 0; k < p.nodes.size(); ++k) {
    const auto& n = p.nodes[k];
    for (int64_t c : {n.left, n.right, n.extra}) EXPECT_LT(c, static_cast<int64_t>(k)) << text;
  }
  return shape(p.nodes, p.root);
}

double eval(const std::string& text, std::vector<std::string> names = {}, std::vector<double> values = {}) {
  auto p = f::parse_formula(text, names);
  return f::eval_formula(p, values);
}

struct ShapeCase {
  const char* text;
  std::vector<std::string> names;
  const char* expected;
};

// The shape of a text, or "refused@<offset>: <reason>" when it is refused.
std::string shape_or_refusal(const std::string& text, const std::vector<std::string>& names) {
  try {
    return parse_shape(text, names);
  } catch (const f::FormulaError& e) {
    return "refused@" + std::to_string(e.offset) + ": " + e.what();
  }
}

TEST(FormulaParse, Shapes) {
  // A sign binds tighter than ^, so -x^2 is (-x)^2. It folds into a literal (-5) but stays a node
  // on a variable. ^ groups from the left: 2^3^2 is (2^3)^2. The first of two equal names wins,
  // and a number wins over a variable named 2.5. A name holding an operator is found at the start
  // of the text but not after another operator: a-b-c+a-b reads the first a-b as v0 and the last
  // as v2 minus v3.
  const std::vector<ShapeCase> cases = {
      {"", {}, "0"},
      {"   ", {}, "0"},
      {"x", {"x"}, "v0"},
      {" x ", {"x"}, "v0"},
      {"X", {"x"}, "refused@0: unknown name 'X' at offset 0"},
      {"-5", {}, "-5"},
      {"-x", {"x"}, "op6(v0)"},
      {"+5", {}, "5"},
      {"+x", {"x"}, "v0"},
      {"a - b - c", {"a", "b", "c"}, "op3(op3(v0,v1),v2)"},
      {"a / b / c", {"a", "b", "c"}, "op5(op5(v0,v1),v2)"},
      {"2^3^2", {}, "op7(op7(2,3),2)"},
      {"1-2", {}, "op3(1,2)"},
      {"sqrt(x) + 1", {"x"}, "op2(op12(v0),1)"},
      {"(a+b)*c", {"a", "b", "c"}, "op4(op2(v0,v1),v2)"},
      {"((x))", {"x"}, "v0"},
      {"sqrt (x)", {"x"}, "refused@0: cannot read 'sqrt (x)' at offset 0"},
      {"max(a, b, c, d)", {"a", "b", "c", "d"}, "refused@0: max() takes 1 to 3 arguments, not 4 at offset 0"},
      {"max()", {}, "refused@0: max() takes 1 to 3 arguments, not 0 at offset 0"},
      {"max(a)", {"a"}, "op18(v0)"},
      {"clip(x, 0)", {"x"}, "op19(v0,0)"},
      {"clip(x, 0, 1)", {"x"}, "op19(v0,0,1)"},
      {"log10(x)", {"x"}, "op9(v0)"},
      {"log(x)", {"x"}, "op8(v0)"},
      {"ln(x)", {"x"}, "op8(v0)"},
      {"fib(x)", {"x"}, "op34(v0)"},
      // A sign after an operator, and an exponent's sign, are not operators.
      {"a*-b", {"a", "b"}, "op4(v0,op6(v1))"},
      {"-x^2", {"x"}, "op7(op6(v0),2)"},
      {"-a*b", {"a", "b"}, "op4(op6(v0),v1)"},
      {"x*1e-5", {"x"}, "op4(v0,1e-05)"},
      {"x+1e+2", {"x"}, "op2(v0,100)"},
      {"x - -y", {"x", "y"}, "op3(v0,op6(v1))"},
      {"x-+y", {"x", "y"}, "op3(v0,v1)"},
      {"--x", {"x"}, "op6(op6(v0))"},
      {"2*-3^2", {}, "op4(2,op7(-3,2))"},
      {"1e-5", {}, "1e-05"},
      {"2^-1", {}, "op7(2,-1)"},
      {"2e-x", {"x"}, "refused@0: not a number: '2e' at offset 0"},
      {"e-1", {"e"}, "op3(v0,1)"},
      {"x1e-1", {"x1e"}, "op3(v0,1)"},
      {"nosuchname", {}, "refused@0: unknown name 'nosuchname' at offset 0"},
      {"foo(x)", {"x"}, "refused@0: unknown function 'foo' at offset 0"},
      {"foo(x)+1", {"x"}, "refused@0: unknown function 'foo' at offset 0"},
      {"a-b", {"a-b"}, "v0"},
      {"1 + a-b", {"a-b"}, "refused@4: unknown name 'a' at offset 4"},
      {"a+", {"a"}, "refused@2: missing operand at offset 2"},
      {"x ** 2", {"x"}, "refused@3: missing operand at offset 3"},
      {"*b", {"b"}, "refused@0: cannot read '*b' at offset 0"},
      {"^b", {"b"}, "refused@0: cannot read '^b' at offset 0"},
      {"7 % 3", {}, "op21(7,3)"},
      {"if(c, a)", {"c", "a"}, "op20(v0,v1)"},
      {"max(a,,b)", {"a", "b"}, "refused@6: missing operand at offset 6"},
      {"max(a,)", {"a"}, "op18(v0)"},
      {"max((a)", {"a"}, "refused@0: cannot read 'max((a)' at offset 0"},
      {"f(a)*g(b)", {"a", "b"}, "refused@0: unknown function 'f' at offset 0"},
      {"5.", {}, "5"},
      {".5", {}, "0.5"},
      {".", {}, "refused@0: not a number: '.' at offset 0"},
      {"e5", {}, "refused@0: unknown name 'e5' at offset 0"},
      {"1e", {}, "refused@0: not a number: '1e' at offset 0"},
      {"x", {"x", "x"}, "v0"},
      {"2.5", {"2.5"}, "2.5"},
      {"nan", {}, "refused@0: unknown name 'nan' at offset 0"},
      {"inf", {}, "refused@0: unknown name 'inf' at offset 0"},
      {"1.2.3", {}, "refused@0: not a number: '1.2.3' at offset 0"},
      {"1e+5+x-1", {"x"}, "op3(op2(100000,v0),1)"},
      {"+-2-x+1", {"x"}, "op2(op3(-2,v0),1)"},
      {"a-b-c+a-b", {"a-b", "c", "a", "b"}, "op3(op2(op3(v0,v1),v2),v3)"},
      {"p*q/r*s", {"p*q", "r", "s"}, "op4(op5(v0,v1),v2)"},
      {"u^v^2", {"u^v"}, "op7(v0,2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_or_refusal(c.text, c.names), c.expected) << "text: " << c.text;
}

TEST(FormulaParse, WorkedExampleNodeList) {
  std::vector<std::string> names = {"x", "y"};
  // Children are appended before their parent: 2, x and their product take places 0 to 2; y, 1 and
  // max take 3 to 5; the sum comes last at 6 and joins 2 and 5.
  auto p = f::parse_formula("2*x + max(y, 1)", names);
  ASSERT_EQ(p.nodes.size(), 7u);
  EXPECT_EQ(p.root, 6);
  const int64_t ops[] = {vorn::numeric::op_literal, vorn::numeric::op_var_ref, vorn::numeric::op_mul, vorn::numeric::op_var_ref, vorn::numeric::op_literal, vorn::numeric::op_max, vorn::numeric::op_add};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(p.nodes[static_cast<std::size_t>(k)].op, ops[k]) << k;
  EXPECT_EQ(p.nodes[6].left, 2);
  EXPECT_EQ(p.nodes[6].right, 5);
  EXPECT_EQ(p.nodes[0].value, 2.0);
  EXPECT_EQ(p.nodes[3].var_index, 1);
  EXPECT_EQ(p.nodes[5].right, 4);
}

TEST(FormulaParse, AppendsToGivenList) {
  // The two nodes already there hold places 0 and 1, so x becomes 2, the literal 3 and the sum 4.
  // Child indices count from the start of the whole list, not from where this formula begins.
  std::vector<f::FormulaNode> nodes(2);
  std::vector<std::string> names = {"x"};
  int64_t root = f::parse_formula("x+1", names, nodes);
  EXPECT_EQ(root, 4);
  EXPECT_EQ(nodes[4].left, 2);
}

TEST(FormulaParse, TextRoutines) {
  // The second argument is the position just after the opening parenthesis: from 2, the inner pair
  // closes at 5 and the outer one at 6. With no match, or with a start past the end, the last
  // index of the text comes back.
  EXPECT_EQ(f::find_close_paren("f(a(b))c", 2), 6u);
  EXPECT_EQ(f::find_close_paren("f(a(b)", 2), 5u);  // ran off the end: len - 1
  EXPECT_EQ(f::find_close_paren("ab", 5), 1u);
  EXPECT_EQ(f::split_call_args("").size(), 0u);
  // A trailing empty argument is dropped but one in the middle is kept, which fits the cases
  // above: max(a,) parses as max(a), while max(a,,b) is refused.
  EXPECT_EQ(f::split_call_args("a,").size(), 1u);
  auto three = f::split_call_args("a,,b");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1], "");
  auto nested = f::split_call_args(" max(a, b) , [1,2] ");
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0], "max(a, b)");
  EXPECT_EQ(nested[1], "[1,2]");
  EXPECT_EQ(f::strip("\x1c\t a b\x1e\x0b"), "a b");
}

TEST(FormulaParse, DeepNestingIsBoundedAndNeverCrashes) {
  std::string deep(5000, '(');
  deep += "1";
  deep += std::string(5000, ')');
  // The 1001st parenthesis is at offset 1000, and the refusal names the place where its content
  // begins, 1001. Signs count in the same way for negs below, and exactly 1000 of them still pass.
  EXPECT_EQ(shape_or_refusal(deep, {}), "refused@1001: nested more than 1000 levels deep at offset 1001");

  std::string shallow = std::string(500, '(') + "7" + std::string(500, ')');
  EXPECT_EQ(eval(shallow), 7.0);

  std::string chain = "x";
  for (int k = 0; k < 20000; ++k) chain += "+x";
  auto c = f::parse_formula(chain, std::vector<std::string>{"x"});
  double v = f::eval_formula(c, std::vector<double>{1.0});
  EXPECT_TRUE(std::isfinite(v));

  std::string negs(100000, '-');
  negs += "x";
  EXPECT_EQ(shape_or_refusal(negs, {"x"}), "refused@1001: nested more than 1000 levels deep at offset 1001");
  std::string thousand(1000, '-');
  EXPECT_EQ(eval(thousand + "x", {"x"}, {2.0}), 2.0);
}

TEST(FormulaParse, ChainsAreNotNesting) {
  struct ChainCase {
    std::string text;
    double expected;
  };
  // x is 3, and NAN marks a text that must be refused. The 0.1 sum depends on adding from left to
  // right: that gives 10000.000000018848, and another grouping can round differently, so a change
  // that regroups a chain may fail here.
  const std::vector<ChainCase> cases = {
      {"5+" + joined("1", "+", 1500), 1505.0},
      {"x+" + joined("0", "+", 3000) + "+1000", 1003.0},
      {joined("x*x", "+", 2000), 18000.0},
      {"x+" + joined("1", "-", 20000), -19995.0},  // 3 + 1 - 19999 ones
      {joined("1", "+", 100000), 100000.0},
      // Python: functools.reduce(operator.add, [0.1] * 100000), left to right.
      {joined("0.1", "+", 100000), 10000.000000018848},
      // Python: functools.reduce(operator.truediv, [1e300] + [1.25] * 1500).
      {"1e300/" + joined("1.25", "/", 1500), 4.314996898727107e+154},
      {"x^" + joined("1", "^", 5000), 3.0},
      {joined("x*2/3", "-", 3000), -5996.0},  // 2 - 2999 * 2
      {wrapped(1000, "(", "x+1+1", ")"), 5.0},
      {wrapped(1001, "(", "x+1+1", ")"), NAN},  // refused
      {wrapped(1000, "0+1*abs(", "-7", ")^1"), 7.0},
      {wrapped(1001, "0+1*abs(", "-7", ")^1"), NAN},
  };
  for (const auto& c : cases) {
    if (std::isnan(c.expected)) {
      EXPECT_THROW(eval(c.text, {"x"}, {3.0}), f::FormulaError) << c.text.substr(0, 60);
    } else {
      EXPECT_EQ(eval(c.text, {"x"}, {3.0}), c.expected) << c.text.substr(0, 60);
    }
  }
}

TEST(FormulaEval, LeftLinkedRunIsWalked) {
  // A hand-built run of 200000 subtractions laid out as the parser lays out
  // a chain: 1 - 1 - ... evaluates left to right, with no depth per node.
  using N = f::FormulaNode;
  std::vector<N> nodes;
  N one;
  one.value = 1.0;
  nodes.push_back(one);
  nodes.push_back(one);
  N sub;
  sub.op = vorn::numeric::op_sub;
  sub.left = 0;
  sub.right = 1;
  nodes.push_back(sub);
  for (int k = 1; k < 200000; ++k) {
    // Each new node takes the previous one as its left child and shares node 1 as its right. With
    // the one pushed before the loop there are 200000 subtractions, so the result is 1 - 200000 =
    // -199999. Going down the left side by recursion would need about 200000 nested calls.
    sub.left = static_cast<int64_t>(nodes.size()) - 1;
    sub.right = 1;
    nodes.push_back(sub);
  }
  EXPECT_EQ(f::eval_formula(nodes, static_cast<int64_t>(nodes.size()) - 1, std::vector<double>{}), -199999.0);
}

struct EvalCase {
  const char* text;
  double expected;
};

TEST(FormulaEval, ExactValues) {
  // fib(93) is 12200160415121876738, above the int64 maximum of 9223372036854775807. The case
  // expects the lowest int64, -2^63, which a double holds exactly.
  const double kMinInt = -9223372036854775808.0;
  // x is 3 throughout. When the bounds of clip cross, the lower one wins, so clip(5, 10, 3) is 10;
  // with no upper bound, 1e301 is cut to 1e300. if() takes its first branch for 1 but not for 0 or
  // -1, and gives 0 when the else branch is needed but missing. % keeps the sign of the left
  // operand, and round goes away from zero at a half. Division by zero and sqrt(-4) give 0, but
  // 0^-1 gives infinity.
  const std::vector<EvalCase> cases = {
      {"x/0", 0.0},
      {"0/0", 0.0},
      {"(-8)^(1/3)", 0.0},
      {"0^0", 1.0},
      {"0^-1", std::numeric_limits<double>::infinity()},
      {"pow(0, -1)", std::numeric_limits<double>::infinity()},
      {"-x^2", 9.0},
      {"(-2)^2", 4.0},
      {"(-2)^3", -8.0},
      {"(-2)^-1", -0.5},
      {"pow(-x, 3)", -27.0},
      {"(-2)^0.5", 0.0},
      {"pow(2, 10)", 1024.0},
      {"sqrt(-4)", 0.0},
      {"abs(-0.0)", 0.0},
      {"floor(-2)", -2.0},
      {"floor(-2.5)", -3.0},
      {"ceil(-2.5)", -2.0},
      {"ceil(2.1)", 3.0},
      {"round(2.5)", 3.0},
      {"round(-2.5)", -3.0},
      {"clip(5, 10)", 10.0},
      {"clip(5, 0, 3)", 3.0},
      {"clip(5, 10, 3)", 10.0},
      {"clip(1e301, 0)", 1e300},
      {"if(0, 1, 2)", 2.0},
      {"if(1, 1)", 1.0},
      {"if(-1, 1)", 0.0},
      {"-7 % 3", -1.0},
      {"7 % (-3)", 1.0},
      {"7 % 0", 0.0},
      {"factorial(5.9)", 120.0},
      {"factorial(171)", 1e308},
      {"factorial(-1)", 0.0},
      {"comb(5, 2)", 10.0},
      {"comb(5, 6)", 0.0},
      {"comb(5.5, 2.7)", 30.0},
      {"comb(200, 1)", 1.0},
      {"fib(0)", 0.0},
      {"fib(1)", 1.0},
      {"fibonacci(10)", 55.0},
      {"fib(-3)", 0.0},
      {"fib(93)", kMinInt},
      {"sign(-0.0)", 0.0},
      {"sign(-3)", -1.0},
      {"sign(2)", 1.0},
      {"norm_pdf(0)", 1.0 / 2.5066282746310002},
      {"hypot(3, 4)", 5.0},
      {"min(2, 3)", 2.0},
      {"max(2, 3)", 3.0},
      {"2*3+4", 10.0},
      {"2*(3+4)", 14.0},
      {"10-2-3", 5.0},
      {"2^3^2", 64.0},
      {"log1p(-1)", -std::numeric_limits<double>::infinity()},
      {"asin(5)", std::asin(1.0)},
      {"acos(-5)", std::acos(-1.0)},
      {"sin(1)", std::sin(1.0)},
      {"atan(1)", std::atan(1.0)},
  };
  for (const auto& c : cases) {
    double v = eval(c.text, {"x"}, {3.0});
    EXPECT_EQ(v, c.expected) << "text: " << c.text;
  }
}

TEST(FormulaEval, ApproximateValues) {
  EXPECT_NEAR(eval("log(0)"), -690.7755278982137, 1e-6);
  EXPECT_EQ(eval("log(0)"), eval("log(-5)"));
  // The argument is capped at 709, since exp overflows a double just above 709.78. The result for
  // 1000 is therefore large but finite.
  EXPECT_EQ(eval("exp(1000)"), vorn::rt::exp(709.0));
  EXPECT_NEAR(eval("exp(1000)") / 8.218407461554972e307, 1.0, 1e-9);
  EXPECT_NEAR(eval("norm_cdf(0)"), 0.5000000005, 1e-10);
  EXPECT_NEAR(eval("factorial(170)"), 7.257415615307994e306, 1e294);
  EXPECT_NEAR(eval("gamma(5)"), 24.0, 24.0 * 1e-7);
  EXPECT_NEAR(eval("gamma(0.5)"), std::sqrt(3.141592653589793), 1e-7);
  EXPECT_EQ(eval("gamma(0)"), eval("gamma(-3)"));
  EXPECT_NEAR(eval("gamma(0)"), 1e10, 1e3);
  EXPECT_NEAR(eval("erf(1)"), std::erf(1.0), 5e-7);
  EXPECT_NEAR(eval("erf(-1)"), -std::erf(1.0), 5e-7);
  EXPECT_NEAR(eval("log10(1000)"), 3.0, 1e-8);
  EXPECT_NEAR(eval("log2(8)"), 3.0, 1e-8);
  // A tolerance of 1e-24 rules out computing exp(x) - 1 directly: near 1 a double moves in steps
  // of about 2e-16, far more than the error allowed.
  EXPECT_NEAR(eval("expm1(1e-12)"), 1e-12, 1e-24);
  EXPECT_NEAR(eval("log1p(1e-12)"), 1e-12, 1e-24);
  EXPECT_NEAR(eval("expm1(1)"), std::exp(1.0) - 1.0, 1e-8);
}

TEST(FormulaEval, NanHandling) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::string> xy = {"x", "y"};
  EXPECT_TRUE(std::isnan(eval("x/y", xy, {1.0, nan})));
  // These functions do not pass NaN on: min and max return the other argument, sign gives 0 and if
  // takes its else branch, in keeping with comparisons against NaN being false. Division and
  // addition do pass it on.
  EXPECT_EQ(eval("min(y, 2)", xy, {1.0, nan}), 2.0);
  EXPECT_EQ(eval("max(y, 2)", xy, {1.0, nan}), 2.0);
  EXPECT_EQ(eval("sign(y)", xy, {1.0, nan}), 0.0);
  EXPECT_EQ(eval("if(y, 1, 2)", xy, {1.0, nan}), 2.0);
  EXPECT_EQ(eval("pow(y, 2)", xy, {1.0, nan}), 0.0);
  EXPECT_TRUE(std::isfinite(eval("exp(y)", xy, {1.0, nan})));
  EXPECT_TRUE(std::isfinite(eval("sqrt(y)", xy, {1.0, nan})));
  EXPECT_TRUE(std::isnan(eval("y+1", xy, {1.0, nan})));
  // A value list shorter than the names reads missing variables as 0.0.
  EXPECT_EQ(eval("x+y", xy, {4.0}), 4.0);
}

// Malformed lists and roots for which eval_formula must still return 0.0: unknown ops, a variable
// index past the single value given, nodes that are their own child, and the roots 17 and -2
// outside the five nodes. The last two nodes break the rule parse_shape() checks, children before
// parents, so following their links without a check would never end.
TEST(FormulaEval, HandBuiltListsStaySafe) {
  using N = f::FormulaNode;
  std::vector<N> nodes;
  N bad_op;
  bad_op.op = 99;
  nodes.push_back(bad_op);
  N neg_op;
  neg_op.op = -1;
  nodes.push_back(neg_op);
  N var;
  var.op = vorn::numeric::op_var_ref;
  var.var_index = 7;
  nodes.push_back(var);
  N cyc;  // if whose branch points at itself
  cyc.op = vorn::numeric::op_if;
  cyc.left = -1;
  cyc.extra = 3;
  nodes.push_back(cyc);
  N self;  // add whose child is itself
  self.op = vorn::numeric::op_add;
  self.left = 4;
  nodes.push_back(self);
  std::vector<double> vals = {1.0};
  EXPECT_EQ(f::eval_formula(nodes, 0, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, 1, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, 2, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, 3, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, 4, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, 17, vals), 0.0);
  EXPECT_EQ(f::eval_formula(nodes, -2, vals), 0.0);
}

}  // namespace
