// optimization.linear end to end on worker_s016.
#include "s016_fixture.h"

namespace vorn::testing {
namespace {

const std::string kLinear = "optimization.linear";
// Maximise 3x0 + 2x1, x0 + x1 <= 4, x0 + 3x1 <= 6.
const std::string kMaxLp = "[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,1e-9";
// At x = (4, 0) the objective is 3 * 4 = 12. Row 0 is tight and row 1 uses 4 of 6, leaving slack
// 2. The reduced cost of x1 is 2 - 3 * 1 = -1. The final list is the basis: x0 in row 0, and
// column 3, the slack of row 1, in row 1. The text is compared whole, so even the -0.0 dual is
// pinned.
const std::string kMaxLpSolution =
    R"({"result":{"__corvane_struct":"LPSolution","v":[0,true,12.0,2,2,1,0,0,false,0.0,-1,[4.0,0.0],[3.0,-0.0],[0.0,-1.0],[4.0,4.0],[0.0,2.0],[true,false],[0,3]]}})";

// Record for input refused before solving. The row and column counts are 0 even when the arguments
// gave others, and the tenth field is -1.0, where a run that got as far as checking feasibility
// reports 0.0 or the violation.
std::string validation_failure(int status) {
  return R"({"result":{"__corvane_struct":"LPSolution","v":[)" + std::to_string(status) +
         R"(,false,0.0,0,0,0,0,0,false,-1.0,-1,[],[],[],[],[],[],[]]}})";
}

// Used to write lists too long to spell out; the comma is skipped before the first item so the
// text stays valid JSON.
std::string repeat(const std::string& item, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s + "]";
}

class LinearModule : public S016Suite {};

// The two tables overlap but are not the same: 0 is "ok" in one and "optimal" in the other, and 61
// and 62 are named by lp_status_name alone. Unlisted codes, negative ones included, are echoed in
// the name.
TEST_F(LinearModule, StatusNames) {
  struct Case {
    const char* function;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {"lin_status_name", 0, "ok"},          {"lin_status_name", 41, "division_by_a_variable"},
      {"lin_status_name", 61, "unknown_status_61"}, {"lin_status_name", 62, "unknown_status_62"},
      {"lp_status_name", 0, "optimal"},      {"lp_status_name", 61, "unbounded"},
      {"lp_status_name", 62, "iteration_limit"}, {"lp_status_name", 2, "dimension_too_large"},
      {"lp_status_name", 35, "unknown_status_35"}, {"lp_status_name", 80, "unknown_status_80"},
      {"lp_status_name", -1, "unknown_status_-1"}, {"lp_status_name", 42, "nonlinear_operator_over_a_variable"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kLinear, c.function, "[" + std::to_string(c.code) + "]"),
              std::string(R"({"result":")") + c.name + "\"}")
        << c.function << " " << c.code;
}

TEST_F(LinearModule, SolveWholeRecords) {
  // Arguments of lp_solve are costs, objective constant, row-major matrix, rows, columns, senses,
  // right-hand sides, the maximise flag, the pivot cap, the feasibility tolerance and the
  // optimality tolerance. lp_solve_default leaves out the constant, the cap and both tolerances.
  struct Case {
    const char* label;
    std::string function, args, reply;
  };
  // Without rows the answer follows from the cost signs: cost -2 makes column 1 unbounded when
  // minimising, and the reply names that column; with costs 1 and 2 the optimum is the constant
  // 2.5 at zero. Without columns a row reads 0 = 5, whose violation of 5.0 is reported, or 0 <= 5,
  // which leaves slack 5. Maximising x0 + x1 with each at most 1 needs two pivots, so a cap of 1
  // ends in status 62. A row with both an infinite right-hand side and sense 7 elsewhere gives 11,
  // so the right-hand sides are checked first.
  const Case cases[] = {
      {"maximisation example", "lp_solve", "[" + kMaxLp + "]", kMaxLpSolution},
      {"defaults", "lp_solve_default", "[[3,2],[1,1,1,3],2,2,[0,0],[4,6],true]", kMaxLpSolution},
      {"no rows, unbounded", "lp_solve", "[[1,-2],0.0,[],0,2,[],[],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[61,false,0.0,2,0,0,0,0,false,0.0,1,[],[],[],[],[],[],[]]}})"},
      {"no rows, optimal at 0", "lp_solve", "[[1,2],2.5,[],0,2,[],[],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[0,true,2.5,2,0,0,0,0,false,0.0,-1,[0.0,0.0],[],[1.0,2.0],[],[],[],[]]}})"},
      {"no columns, 0 = 5", "lp_solve", "[[],0.0,[],1,0,[1],[5],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[60,false,0.0,0,1,0,0,0,false,5.0,-1,[],[],[],[],[],[],[]]}})"},
      {"no columns, 0 <= 5", "lp_solve", "[[],0.0,[],1,0,[0],[5],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[0,true,0.0,0,1,0,0,0,false,0.0,-1,[],[0.0],[],[0.0],[5.0],[false],[0]]}})"},
      {"pivot cap", "lp_solve", "[[1,1],0.0,[1,0,0,1],2,2,[0,0],[1,1],true,1,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[62,false,0.0,2,2,1,0,0,false,0.0,-1,[],[],[],[],[],[],[]]}})"},
      {"optimality_tol 0", "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,0.0]",
       validation_failure(20)},
      {"max_iterations 0", "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,0,1e-9,1e-9]",
       validation_failure(20)},
      {"sense -1", "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,-1],[4,6],true,1000,1e-9,1e-9]", validation_failure(18)},
      {"non-finite rhs before a bad sense", "lp_solve",
       "[[3,2],0.0,[1,1,1,3],2,2,[0,7],[1e999,6],true,1000,1e-9,1e-9]", validation_failure(11)},
      {"infinite cost", "lp_solve", "[[1e999,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,1e-9]",
       validation_failure(29)},
      {"short costs", "lp_solve", "[[3],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,1e-9]", validation_failure(1)},
      {"matrix length", "lp_solve", "[[3,2],0.0,[1,1,1],2,2,[0,0],[4,6],true,1000,1e-9,1e-9]",
       validation_failure(28)},
      {"negative rows", "lp_solve", "[[3,2],0.0,[],-1,2,[],[],true,1000,1e-9,1e-9]", validation_failure(28)},
      {"rows above the cap", "lp_solve", "[[],0.0,[],67108865,0,[],[],false,1000,1e-9,1e-9]",
       validation_failure(28)},
      {"tableau over the cell cap", "lp_solve",
       "[[],0.0,[],5793,0," + repeat("1", 5793) + "," + repeat("0", 5793) + ",false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"LPSolution","v":[2,false,0.0,0,5793,0,0,0,false,-1.0,-1,[],[],[],[],[],[],[]]}})"},
  };
  // Whole replies are compared, so adding, moving or reformatting a field of LPSolution breaks
  // every case here.
  for (const Case& c : cases) EXPECT_EQ(call(kLinear, c.function, c.args), c.reply) << c.label;
}

TEST_F(LinearModule, SolveFieldChecks) {
  // The keys are positions in LPSolution: 2 is the objective, 5 the pivot count, 11 the point and
  // 17 the basic column of each row.
  struct Case {
    const char* label;
    std::string args;
    FieldChecks checks;
  };
  // In the tie case both rows allow x0 = 1. The basis [1,0] shows that x0 entered in row 1 while
  // row 0 ended on its slack, column 1. The third case reads x0 >= -3; negated it is -x0 <= 3,
  // whose slack can start at 3, so x0 stays 0 and no pivot is made. The last asks for x0 <= 1 and
  // x0 >= 2 together.
  const Case cases[] = {
      // -0.0 is an accepted feasibility tolerance.
      {"feasibility_tol -0.0", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,-0.0,1e-9]",
       {{0, "0"}, {2, "12.0"}, {11, "[4.0,0.0]"}}},
      // Row 0 (x0 >= 1 written -x0 <= -1) starts on its artificial; rows tie in
      // the ratio test and row 1, whose basic column is smaller, leaves.
      {"ratio tie", "[[-1],0.0,[-1,1],2,1,[0,0],[-1,1],false,1000,1e-9,1e-9]",
       {{0, "0"}, {2, "-1.0"}, {5, "2"}, {6, "1"}, {7, "0"}, {11, "[1.0]"}, {17, "[1,0]"}}},
      // A duplicated equality row keeps its artificial basic (column >= n + K = 2).
      {"duplicated equality", "[[1,1],0.0,[1,1,1,1],2,2,[1,1],[2,2],false,1000,1e-9,1e-9]",
       {{0, "0"}, {2, "2.0"}, {17, "[0,3]"}}},
      // A >= row with a negative right-hand side starts on its slack: no phase-1 pivot.
      {"ge row, negative rhs", "[[1],0.0,[1],1,1,[2],[-3],false,1000,1e-9,1e-9]",
       {{0, "0"}, {5, "0"}, {11, "[0.0]"}, {17, "[1]"}}},
      {"infeasible", "[[1],0.0,[1,1],2,1,[0,2],[1,2],false,1000,1e-9,1e-9]", {{0, "60"}, {1, "false"}}},
  };
  for (const Case& c : cases) expect_fields(call(kLinear, "lp_solve", c.args), c.checks, c.label);
}

// These calls fail before a solver status can exist, so the reply is an error and not an
// LPSolution with a status.
TEST_F(LinearModule, DispatcherFailures) {
  // The feasibility and optimality tolerances are both required here; ten arguments are not filled
  // up with defaults.
  EXPECT_EQ(call(kLinear, "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9]"),
            arity_error(kLinear, "lp_solve", 11, 10));
  EXPECT_EQ(call(kLinear, "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e999,1e-9]"),
            generic_failure(kLinear, "lp_solve"));
  // The bare word maybe is not a JSON value, and it gives the same generic failure as the
  // overflowing number.
  EXPECT_EQ(call(kLinear, "lp_solve", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],maybe,1000,1e-9,1e-9]"),
            generic_failure(kLinear, "lp_solve"));
  EXPECT_EQ(call(kLinear, "lp_solve_default", "[]"), arity_error(kLinear, "lp_solve_default", 7, 0));
  // Eighteen arguments: two arenas of six lists, the objective's root, four per-constraint lists
  // and the variable count.
  EXPECT_EQ(call(kLinear, "lp_from_arenas", "[]"), arity_error(kLinear, "lp_from_arenas", 18, 0));
  EXPECT_EQ(call(kLinear, "nope", "[]"),
            err("function_not_registered", "Function 'nope' is not registered for module optimization.linear."));
}

TEST_F(LinearModule, RhsRanges) {
  // The reply gives, for each row, the dual, the right-hand side, the low and high ends of its
  // range, a flag for each end telling whether it is finite, the slack and whether the row is
  // binding.
  struct Case {
    const char* label;
    std::string args, reply;
  };
  // In the first case x0 equals the right-hand side b of row 0, so the basis holds from b = 0
  // until row 1 stops it at 6, and each unit adds the dual, 3. Row 1 can fall to its activity of 4
  // but has no upper limit: its high entry repeats 6.0 and its flag is false, so the flag must be
  // read first. Changing one of two identical equalities makes them contradict each other, hence
  // the range [2, 2].
  const Case cases[] = {
      {"maximisation example", "[" + kMaxLp + "]",
       R"({"result":{"__corvane_struct":"RhsSensitivity","v":[0,true,12.0,2,[3.0,-0.0],[4.0,6.0],[0.0,4.0],[6.0,6.0],[true,true],[true,false],[0.0,2.0],[true,false]]}})"},
      {"duplicated equality rows are fixed", "[[1,1],0.0,[1,1,1,1],2,2,[1,1],[2,2],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"RhsSensitivity","v":[0,true,2.0,2,[1.0,0.0],[2.0,2.0],[2.0,2.0],[2.0,2.0],[true,true],[true,true],[0.0,0.0],[true,true]]}})"},
      {"infeasible", "[[1],0.0,[1,1],2,1,[0,2],[1,2],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"RhsSensitivity","v":[60,false,0.0,2,[],[],[],[],[],[],[],[]]}})"},
      {"validation", "[[1],0.0,[1,1],2,1,[0,3],[1,2],false,1000,1e-9,1e-9]",
       R"({"result":{"__corvane_struct":"RhsSensitivity","v":[18,false,0.0,0,[],[],[],[],[],[],[],[]]}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kLinear, "lp_rhs_ranges", c.args), c.reply) << c.label;
}

TEST_F(LinearModule, LinearExtract) {
  // Arena nodes refer to earlier nodes by index, and root picks the expression. In the reply the
  // status and success flag are followed by the width, the number of nonzero coefficients and the
  // constant, then the failing node, its operator and a variable index, with -1 where none
  // applies, and last the coefficients and a message.
  struct Case {
    const char* label;
    std::vector<ArenaNode> arena;
    int root, n_vars;
    std::string reply_v;
  };
  // Constants are carried through each operator: 2(x0 + 1) gives coefficient 2 and constant 2, and
  // (x0 + 1)/4 gives 0.25 for both. The width is one past the highest variable found anywhere in
  // the arena, even in nodes the root does not reach, so an unused ref(4) gives five zeros. A
  // divisor is folded first, so 2 - 2 counts as zero. Two coefficients of 1e308 are finite on
  // their own, but their sum is not, and that is reported by variable with no node.
  const Case cases[] = {
      {"x0 + 2x1 - 3", {ref(0), lit("2"), ref(1), node(4, 1, 2), node(2, 0, 3), lit("3"), node(3, 4, 5)}, 6, 5,
       R"([0,true,2,2,-3.0,-1,-1,-1,[1.0,2.0],""])"},
      {"2(x0 + 1)", {lit("2"), ref(0), lit("1"), node(2, 1, 2), node(4, 0, 3)}, 4, 1,
       R"([0,true,1,1,2.0,-1,-1,-1,[2.0],""])"},
      {"(x0 + 1)/4", {ref(0), lit("1"), node(2, 0, 1), lit("4"), node(5, 2, 3)}, 4, 1,
       R"([0,true,1,1,0.25,-1,-1,-1,[0.25],""])"},
      {"-(x0 - x1)", {ref(0), ref(1), node(3, 0, 1), node(6, 2)}, 3, 2, R"([0,true,2,2,0.0,-1,-1,-1,[-1.0,1.0],""])"},
      {"x0 + x0 shared", {ref(0), node(2, 0, 0)}, 1, 1, R"([0,true,1,1,0.0,-1,-1,-1,[2.0],""])"},
      {"constant only", {lit("7")}, 0, 3, R"([0,true,0,0,7.0,-1,-1,-1,[],""])"},
      {"unreachable var_ref widens", {lit("7"), ref(4)}, 0, 5,
       R"([0,true,5,0,7.0,-1,-1,-1,[0.0,0.0,0.0,0.0,0.0],""])"},
      {"function of a literal folds", {lit("-2"), node(13, 0), ref(0), node(2, 1, 2)}, 3, 1,
       R"([0,true,1,1,2.0,-1,-1,-1,[1.0],""])"},
      {"x0 * x1", {ref(0), ref(1), node(4, 0, 1)}, 2, 2,
       R"([40,false,2,0,0.0,2,4,0,[],"node 2 multiplies two subexpressions that both contain a variable"])"},
      {"1 / x0", {lit("1"), ref(0), node(5, 0, 1)}, 2, 1,
       R"([41,false,1,0,0.0,2,5,0,[],"node 2 divides by a subexpression containing a variable, which is not affine in it"])"},
      {"x0 / (2 - 2)", {ref(0), lit("2"), lit("2"), node(3, 1, 2), node(5, 0, 3)}, 4, 1,
       R"([23,false,1,0,0.0,4,5,-1,[],"node 4 divides by zero"])"},
      {"x0 / -0.0", {ref(0), lit("-0.0"), node(5, 0, 1)}, 2, 1, R"([23,false,1,0,0.0,2,5,-1,[],"node 2 divides by zero"])"},
      {"var 9 of 4", {ref(9)}, 0, 4,
       R"([8,false,4,0,0.0,0,-1,-1,[],"node 0 references variable 9 but the model has 4"])"},
      {"negative n_vars", {ref(0), node(2, 0, 0)}, 1, -1, R"([2,false,0,0,0.0,-1,-1,-1,[],"variable count out of range"])"},
      {"ln of x0", {ref(0), node(8, 0)}, 1, 1,
       R"([42,false,1,0,0.0,1,8,0,[],"node 1 applies frozen_op_8 to a subexpression containing a variable"])"},
      {"coefficient overflow", {lit("1e300"), lit("1e300"), ref(0), node(4, 1, 2), node(4, 0, 3)}, 4, 1,
       R"([26,false,1,0,0.0,3,4,-1,[],"coefficient overflowed"])"},
      {"constant overflow", {ref(0), lit("1e308"), node(2, 0, 1), lit("1e308"), node(2, 2, 3)}, 4, 1,
       R"([26,false,1,0,0.0,1,0,-1,[],"constant overflowed"])"},
      {"coefficient sum overflow",
       {lit("1e308"), ref(0), node(4, 0, 1), lit("1e308"), ref(0), node(4, 3, 4), node(2, 2, 5)}, 6, 1,
       R"([29,false,1,0,0.0,-1,-1,0,[],"coefficient of variable 0 is not finite"])"},
      {"constant subtree overflows", {lit("1e308"), lit("1e308"), node(2, 0, 1), ref(0), node(2, 2, 3)}, 4, 1,
       R"([26,false,1,0,0.0,2,2,-1,[],"constant subtree at node 2 has no value: non_finite_value"])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kLinear, "linear_extract_flat",
                   "[" + arena_args(c.arena) + "," + std::to_string(c.root) + "," + std::to_string(c.n_vars) + "]"),
              R"({"result":{"__corvane_struct":"LinearForm","v":)" + c.reply_v + "}}")
        << c.label;
  // A var_ref of 2^63 - 1 saturates the width at n_vars instead of wrapping.
  EXPECT_EQ(call(kLinear, "linear_extract_flat", "[[1],[0],[9223372036854775807],[-1],[-1],[-1],0,3]"),
            R"({"result":{"__corvane_struct":"LinearForm","v":[8,false,3,0,0.0,0,-1,-1,[],"node 0 references variable 9223372036854775807 but the model has 3"]}})");
  // The first list has two entries and the others one, so the arena is refused with status 1
  // before any node is read.
  EXPECT_EQ(call(kLinear, "linear_extract_flat", "[[1,1],[0],[0],[-1],[-1],[-1],0,3]"),
            R"({"result":{"__corvane_struct":"LinearForm","v":[1,false,3,0,0.0,-1,-1,-1,[],"parallel_arrays_length_mismatch"]}})");
}

TEST_F(LinearModule, FormValueAndDualObjective) {
  struct Case {
    const char* function;
    std::string args, reply_v;
  };
  // 1 * 4 + 2 * 5 + 3 = 17. When both a coefficient and the point are infinite the status is 29,
  // so coefficients are checked before the point, which alone gives 22. The dual objective 3 * 4 +
  // 0 * 6 = 12 equals the optimum of kMaxLp, as duality requires.
  const Case cases[] = {
      {"linear_form_value", "[[1,2],3,[4,5]]", "[0,true,17.0]"},
      {"linear_form_value", "[[1,2],3,[4,5,6]]", "[1,false,0.0]"},
      {"linear_form_value", "[[1,1e999],3,[4,1e999]]", "[29,false,0.0]"},
      {"linear_form_value", "[[1,2],3,[4,1e999]]", "[22,false,0.0]"},
      {"linear_form_value", "[[1e308,1e308],0,[10,10]]", "[26,false,0.0]"},
      {"lp_dual_objective", "[[],[]]", "[0,true,0.0]"},
      {"lp_dual_objective", "[[3,0],[4,6]]", "[0,true,12.0]"},
      {"lp_dual_objective", "[[1],[1,2]]", "[1,false,0.0]"},
      {"lp_dual_objective", "[[1,1e999],[1,2]]", "[26,false,0.0]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kLinear, c.function, c.args), R"({"result":{"__corvane_struct":"FormValue","v":)" + c.reply_v + "}}")
        << c.function << " " << c.args;
  // The constant is a scalar argument, so an overflowing one fails the call instead of returning a
  // status.
  EXPECT_EQ(call(kLinear, "linear_form_value", "[[1,2],1e999,[4,5]]"), generic_failure(kLinear, "linear_form_value"));
}

TEST_F(LinearModule, LpFromArenas) {
  // Reads x0 + 2x1 + 5. The 5 goes to the objective constant and never into the matrix.
  const std::vector<ArenaNode> objective = {ref(0), lit("2"), ref(1), node(4, 1, 2), node(2, 0, 3), lit("5"),
                                            node(2, 4, 5)};
  // The -1 is moved across to the right-hand side, so a limit of 3 becomes 4 in the matrix form.
  const std::vector<ArenaNode> x0_plus_x1_minus_1 = {ref(0), ref(1), node(2, 0, 1), lit("1"), node(3, 2, 3)};
  const std::vector<ArenaNode> only_x0 = {lit("3"), ref(0), node(4, 0, 1)};
  const std::vector<ArenaNode> product = {ref(0), ref(1), node(4, 0, 1)};
  // Moving -1e308 across turns a right-hand side of 1e308 into 2e308, which no double can hold.
  const std::vector<ArenaNode> minus_huge = {ref(0), lit("1e308"), node(3, 0, 1)};
  struct Case {
    const char* label;
    std::vector<ArenaNode> obj;
    int obj_root;
    std::vector<std::vector<ArenaNode>> cons;
    std::string roots, senses, rhs;
    int n_vars;
    std::string reply_v;
  };
  // The column count comes from the variables used, not from n_vars: 10 is allowed, yet x0 and x1
  // give two columns. A row that uses fewer is padded, so 3x0 beside an objective in x3 becomes
  // [3, 0, 0, 0]. After the constant, the reply locates an error by constraint, node, operator and
  // variable, and constraint -1 with a node set means the objective.
  const Case cases[] = {
      {"example", objective, 6, {x0_plus_x1_minus_1}, "[4]", "[0]", "[3]", 10,
       R"([0,2,1,5.0,-1,-1,-1,-1,[1.0,2.0],[1.0,1.0],[0],[4.0],""])"},
      {"padded rows", {ref(3)}, 0, {only_x0}, "[2]", "[2]", "[1]", 10,
       R"([0,4,1,0.0,-1,-1,-1,-1,[0.0,0.0,0.0,1.0],[3.0,0.0,0.0,0.0],[2],[1.0],""])"},
      {"no constraints", objective, 6, {}, "[]", "[]", "[]", 10,
       R"([0,2,0,5.0,-1,-1,-1,-1,[1.0,2.0],[],[],[],""])"},
      {"sense 3", objective, 6, {x0_plus_x1_minus_1}, "[4]", "[3]", "[3]", 10,
       R"([18,2,1,0.0,0,-1,-1,-1,[],[],[],[],"constraint 0 has sense 3"])"},
      {"n_vars 0", objective, 6, {}, "[]", "[]", "[]", 0,
       R"([8,0,0,0.0,-1,0,-1,-1,[],[],[],[],"objective: node 0 references variable 0 but the model has 0"])"},
      {"product in constraint 2", objective, 6, {only_x0, only_x0, product}, "[2,2,2]", "[0,0,0]", "[1,1,1]", 10,
       R"([40,2,3,0.0,2,2,4,0,[],[],[],[],"constraint 2: node 2 multiplies two subexpressions that both contain a variable"])"},
      {"rhs overflow", objective, 6, {minus_huge}, "[2]", "[0]", "[1e308]", 10,
       R"([11,2,1,0.0,0,-1,-1,-1,[],[],[],[],"constraint 0 right-hand side overflowed when its constant was moved across"])"},
      {"n_vars out of range", objective, 6, {}, "[]", "[]", "[]", -1,
       R"([2,0,0,0.0,-1,-1,-1,-1,[],[],[],[],"variable count out of range"])"},
  };
  for (const Case& c : cases) {
    // All constraints share one arena, cut up by the start offsets. Roots and reported nodes count
    // from the start of their own slice, so the product is node 2 of constraint 2 although six
    // nodes precede that slice.
    const ArenaSlices s = concat(c.cons);
    // With no constraints the six arena lists are still written, as empty ones, to keep the
    // argument count at 18.
    const std::string args = "[" + arena_args(c.obj) + "," + std::to_string(c.obj_root) + "," + s.start + "," +
                             c.roots + "," + c.senses + "," + c.rhs + "," +
                             (s.nodes.empty() ? std::string("[],[],[],[],[],[]") : arena_args(s.nodes)) + "," +
                             std::to_string(c.n_vars) + "]";
    EXPECT_EQ(call(kLinear, "lp_from_arenas", args), R"({"result":{"__corvane_struct":"LPMatrix","v":)" + c.reply_v + "}}")
        << c.label;
  }
  // The cell ceiling: 4096 columns leave room for 8192 rows.
  std::string start = "[0";
  // Produces 8194 offsets, that is 8193 empty constraints, one row above the ceiling. Variable
  // 4095 in the objective makes 4096 columns. The root, sense and right-hand side lists are left
  // empty, and the reply is still the ceiling error.
  for (int i = 0; i < 8193; ++i) start += ",0";
  start += "]";
  EXPECT_EQ(call(kLinear, "lp_from_arenas",
                 "[[1],[0],[4095],[-1],[-1],[-1],0," + start + ",[],[],[],[],[],[],[],[],[],5000]"),
            R"({"result":{"__corvane_struct":"LPMatrix","v":[2,4096,8193,0.0,-1,-1,-1,-1,[],[],[],[],"dense coefficient matrix would exceed the cell ceiling"]}})");
}

}  // namespace
}  // namespace vorn::testing
