// optimization.model end to end on worker_s016.
#include "s016_fixture.h"

namespace vorn::testing {
namespace {

const std::string kModel = "optimization.model";

// Returns the text untouched: a policy is already the five bare values that end the ModelFlat
// list, so it is spliced in without brackets of its own.
std::string policy_text(const std::string& policy) { return policy; }

// A ModelFlat token: variables as five lists, the objective arena and root,
// the constraints, then the policy (five values).
struct Flat {
  // Columns are held as JSON text, not as vectors, so a case can give lists whose lengths
  // disagree, as short_upper does with one upper bound for two variables. The defaults describe a
  // model with no variables.
  std::string lower = "[]", upper = "[]", kind = "[]", flags = "[]", warm = "[]";
  bool maximize = false;
  std::vector<ArenaNode> obj;
  // An index into obj, with -1 for the empty default. A test that fills obj has to set this as
  // well, since nothing here derives it.
  int obj_root = -1;
  // One arena per constraint, which concat joins into shared columns plus a start list. The
  // entries of roots, senses and rhs run parallel to it. A root counts from the beginning of its
  // own arena: three one-node constraints all have root 0.
  std::vector<std::vector<ArenaNode>> cons;
  std::string roots = "[]", senses = "[]", rhs = "[]";
  std::string policy = "1000,0.0,1e-9,1e-9,1e-9";

  // The token has no field names, so position alone gives each value its meaning. Moving one piece
  // of this expression shifts all the fields after it.
  std::string text() const {
    const ArenaSlices s = concat(cons);
    // Stands in for the six arena columns (opcode, value, variable, left, right, third child) when
    // there are no nodes, so the field count stays the same for an empty objective or constraint
    // set.
    const std::string empty6 = "[],[],[],[],[],[]";
    return R"({"__corvane_struct":"ModelFlat","v":[)" + lower + "," + upper + "," + kind + "," + flags + "," + warm +
           "," + (maximize ? "true" : "false") + "," + std::to_string(obj_root) + "," +
           (obj.empty() ? empty6 : arena_args(obj)) + "," + s.start + "," + roots + "," + senses + "," + rhs + "," +
           (s.nodes.empty() ? empty6 : arena_args(s.nodes)) + "," + policy_text(policy) + "]}";
  }
};

// min x0 + 2 x1, x0 + x1 >= 1, 0 <= x0, x1 <= 10.
Flat example() {
  // The base model that most cases of WholeModels copy and then spoil in one place, so a changed
  // status can be traced to that one edit.
  Flat f;
  f.lower = "[0,0]";
  f.upper = "[10,10]";
  f.kind = "[0,0]";
  // Bit 1 says the lower bound is in force and bit 2 the upper, so 3 means both. Bit 4, the warm
  // start, is unset, which leaves the zeros in warm without effect.
  f.flags = "[3,3]";
  f.warm = "[0,0]";
  // Children come before their parents: node 2 is 1 * x0, node 5 is 2 * x1, node 6 adds them, node
  // 7 is the constant 0 and node 8 adds that on top. The seemingly idle + 0 keeps the shape
  // linear_arena builds, nine nodes with root 8, which the counts in WholeModels rely on.
  f.obj = {lit("1"), ref(0), node(4, 0, 1), lit("2"), ref(1), node(4, 3, 4), node(2, 2, 5), lit("0"), node(2, 6, 7)};
  f.obj_root = 8;
  f.cons = {{lit("1"), ref(0), node(4, 0, 1), lit("1"), ref(1), node(4, 3, 4), node(2, 2, 5), lit("0"), node(2, 6, 7)}};
  f.roots = "[8]";
  f.senses = "[2]";
  f.rhs = "[1]";
  return f;
}

class ModelModule : public S016Suite {};

// Calls the scalar helpers and small constructors through the worker. Names for codes outside the
// table must still come back as text that carries the number, including negative ones, and not as
// a failure.
TEST_F(ModelModule, SmallFunctions) {
  struct Case {
    const char* function;
    std::string args, result;
  };
  // In sense_violation the arguments are value, sense, right-hand side and tolerance. The
  // tolerance only decides whether a gap counts: 3 <= 2 with 0.5 reports the full gap 1.0, not
  // 0.5, and a gap equal to the tolerance gives 0.0. An unknown sense gives -1.0. For
  // policy_defect, the third value may be 0 but the last two must be above it, so even 5e-324
  // passes. opt_policy_new does no such check and returns 0 iterations and a -1.0 tolerance as
  // given. At 9.5e15, beyond 2^53, each double is a whole number.
  const Case cases[] = {
      {"model_status_name", "[0]", R"("ok")"},
      {"model_status_name", "[30]", R"("frozen_evaluator_raised")"},
      {"model_status_name", "[60]", R"("unknown_status_60")"},
      {"model_status_name", "[-3]", R"("unknown_status_-3")"},
      {"var_kind_name", "[2]", R"("binary")"},
      {"var_kind_name", "[3]", R"("unknown_kind_3")"},
      {"var_kind_name", "[-1]", R"("unknown_kind_-1")"},
      {"constraint_sense_name", "[1]", R"("eq")"},
      {"constraint_sense_name", "[-1]", R"("unknown_sense_-1")"},
      {"has_lower_bound", "[1]", "true"},
      {"has_upper_bound", "[2]", "true"},
      {"has_upper_bound", "[5]", "false"},
      {"has_warm_start", "[-1]", "true"},
      {"var_flags_valid", "[7]", "true"},
      {"var_flags_valid", "[8]", "false"},
      {"var_flags_valid", "[-1]", "false"},
      {"model_op_arity", "[19]", "3"},
      {"model_op_arity", "[33]", "2"},
      {"model_op_arity", "[34]", "1"},
      {"model_op_arity", "[100]", "-1"},
      {"is_model_op", "[0]", "true"},
      {"is_model_op", "[38]", "true"},
      {"is_model_op", "[39]", "false"},
      {"is_model_op", "[-1]", "false"},
      {"model_finite", "[2.5]", "true"},
      {"integer_in_interval", "[0.5,0.7]", "false"},
      {"integer_in_interval", "[-0.5,0.5]", "true"},
      {"integer_in_interval", "[2,1]", "false"},
      {"integer_in_interval", "[3,3]", "true"},
      {"integer_in_interval", "[2.5,2.5]", "false"},
      {"integer_in_interval", "[9.5e15,9.5e15]", "true"},
      {"integer_in_interval", "[1.2,1.8]", "false"},
      {"minimization_value", "[3.5,true]", "-3.5"},
      {"minimization_value", "[3.5,false]", "3.5"},
      {"sense_violation", "[3.0,0,2.0,0.5]", "1.0"},
      {"sense_violation", "[3.0,0,2.0,1.0]", "0.0"},
      {"sense_violation", "[3.0,0,2.0,-4.0]", "1.0"},
      {"sense_violation", "[3.0,3,2.0,0.5]", "-1.0"},
      {"sense_violation", "[1.0,1,3.0,0.5]", "2.0"},
      {"sense_violation", "[1.0,2,3.0,0.5]", "2.0"},
      {"default_policy", "[]", R"({"__corvane_struct":"OptPolicy","v":[1000,0.0,1e-09,1e-09,1e-09]})"},
      {"opt_policy_new", "[0,-1.0,2.0,3.0,4.0]", R"({"__corvane_struct":"OptPolicy","v":[0,-1.0,2.0,3.0,4.0]})"},
      {"policy_defect", R"([{"__corvane_struct":"OptPolicy","v":[1,-0.0,0.0,1e-300,5e-324]}])", "0"},
      {"policy_defect", R"([{"__corvane_struct":"OptPolicy","v":[0,0.0,0.0,1.0,1.0]}])", "20"},
      {"policy_defect", R"([{"__corvane_struct":"OptPolicy","v":[1000,0.0,1e-9,0.0,1e-9]}])", "20"},
      {"policy_defect", R"([{"__corvane_struct":"OptPolicy","v":[1000,0.0,1e-9,1e-9,0.0]}])", "20"},
      {"opt_var", R"(["a",1,2,1])", R"({"__corvane_struct":"OptVar","v":["a",1.0,2.0,1,true,true,false,0.0]})"},
      {"opt_var_free", R"(["x",1])", R"({"__corvane_struct":"OptVar","v":["x",0.0,0.0,1,false,false,false,0.0]})"},
      {"opt_var_lower_bounded", R"(["y",1.5,0])",
       R"({"__corvane_struct":"OptVar","v":["y",1.5,0.0,0,true,false,false,0.0]})"},
      {"opt_var_binary", R"(["b"])", R"({"__corvane_struct":"OptVar","v":["b",0.0,1.0,2,true,true,false,0.0]})"},
      {"opt_var_warm", R"(["w",0,4,1,2])", R"({"__corvane_struct":"OptVar","v":["w",0.0,4.0,1,true,true,true,2.0]})"},
      {"arena_flat_defect", "[[],[],[],[],[],[]]", "0"},
      {"arena_flat_defect", "[[0,0],[1],[-1,-1],[-1,-1],[-1,-1],[-1,-1]]", "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kModel, c.function, c.args), R"({"result":)" + c.result + "}") << c.function << " " << c.args;
}

// Failures that become an error reply of the dispatcher instead of a status inside a record.
TEST_F(ModelModule, DispatcherFailures) {
  EXPECT_EQ(call(kModel, "default_policy", "[1]"), arity_error(kModel, "default_policy", 0, 1));
  EXPECT_EQ(call(kModel, "linear_model_flat", "[]"), arity_error(kModel, "linear_model_flat", 11, 0));
  // 1e999 is beyond the range of a double. As a scalar argument it fails the call before a result
  // exists, whereas inside a list, as in the linear_arena case below, the function runs and
  // reports a status.
  EXPECT_EQ(call(kModel, "model_finite", "[1e999]"), generic_failure(kModel, "model_finite"));
  // Both inputs are finite, but 1e308 - (-1e308) is 2e308, which overflows to infinity. The error
  // is therefore about the result, not the arguments.
  EXPECT_EQ(call(kModel, "sense_violation", "[1e308,0,-1e308,0]"),
            err("non_finite_result", "optimization.model.sense_violation produced a non-finite Float64 (nan or "
                                     "+/-inf). JSON has no such value, and emitting it would make the whole response "
                                     "unparseable."));
  EXPECT_EQ(call(kModel, "policy_defect", R"([{"__corvane_struct":"OptPolicy","v":[1000,0.0,1e999,1e-9,1e-9]}])"),
            generic_failure(kModel, "policy_defect"));
  // The record has two fields where ModelFlat needs its full list, so decoding fails and
  // flat_defect never gets to return a defect code.
  EXPECT_EQ(call(kModel, "flat_defect", R"([{"__corvane_struct":"ModelFlat","v":[[],[]]}])"),
            generic_failure(kModel, "flat_defect"));
  // Lookup goes by the exact registered name: model_validate is callable, this spelling is not.
  EXPECT_EQ(call(kModel, "Model_validate", "[]"),
            err("function_not_registered", "Function 'Model_validate' is not registered for module optimization.model."));
}

TEST_F(ModelModule, Arenas) {
  // ArenaFlat holds status, node count, root and then the six columns. With no coefficients the
  // constant is the whole expression, one literal that is also the root.
  EXPECT_EQ(call(kModel, "linear_arena", "[[],3.5]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[0,1,0,[0],[3.5],[-1],[-1],[-1],[-1]]}})");
  // A zero coefficient keeps its term: 0.0 * x1 still takes nodes 3 to 5. The layout thus depends
  // on the number of coefficients and not on their values, and two coefficients always give nine
  // nodes with root 8.
  EXPECT_EQ(call(kModel, "linear_arena", "[[2.0,0.0],1.0]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[0,9,8,[0,1,4,0,1,4,2,0,2],[2.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0,0.0],[-1,0,-1,-1,1,-1,-1,-1,-1],[-1,-1,0,-1,-1,3,2,-1,6],[-1,-1,1,-1,-1,4,5,-1,7],[-1,-1,-1,-1,-1,-1,-1,-1,-1]]}})");
  // One non-finite coefficient discards the whole arena: status 29, no nodes and root -1.
  EXPECT_EQ(call(kModel, "linear_arena", "[[1,1e999],1.0]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[29,0,-1,[],[],[],[],[],[]]}})");
  EXPECT_EQ(call(kModel, "arena_roundtrip", "[[],[],[],[],[],[],0]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[0,0,0,[],[],[],[],[],[]]}})");
  // The round trip compares column lengths and nothing more. Child 9 and root 5 do not exist in an
  // arena of two nodes, yet both return unchanged with status 0; finding them is the job of
  // expr_validate_flat.
  EXPECT_EQ(call(kModel, "arena_roundtrip", "[[7,0],[1.5,2],[3,-1],[9,-1],[-1,-1],[-1,4],5]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[0,2,5,[7,0],[1.5,2.0],[3,-1],[9,-1],[-1,-1],[-1,4]]}})");
  // The last column has two entries for three nodes, giving status 1 and empty columns. Unlike a
  // failed linear_arena, the reply keeps the root it was given.
  EXPECT_EQ(call(kModel, "arena_roundtrip", "[[0,0,0],[1,1,1],[0,0,0],[0,0,0],[0,0,0],[0,0],2]"),
            R"({"result":{"__corvane_struct":"ArenaFlat","v":[1,0,2,[],[],[],[],[],[]]}})");
}

// Runs one defect per case through expr_validate_flat and compares status, node index and message
// together.
TEST_F(ModelModule, ExpressionValidation) {
  struct Case {
    const char* label;
    std::vector<ArenaNode> arena;
    int root, n_vars;
    std::string reply_v;
  };
  // ExprCheck holds status, node, node count, root, a variable figure and a message. The variable
  // figure is not the n_vars argument: "var -1 of 5" passes 5 and gets 0. The node field can be -1
  // even when the message names a node, as for an unknown opcode or a child that does not come
  // earlier, while an unused child fills it in. Opcode 104 is recognised but cannot be evaluated,
  // so it has status 6, apart from the 5 of unknown opcode 50.
  const Case cases[] = {
      {"empty", {}, 0, 0, R"([3,-1,0,0,0,"expression has no nodes"])"},
      {"root out of range", {lit("1")}, 3, 0, R"([4,-1,1,3,0,"root index 3 is out of range for 1 nodes"])"},
      {"negative n_vars", {lit("1")}, 0, -2, R"([1,-1,1,0,0,"negative variable count"])"},
      {"var 0 of 0", {ref(0)}, 0, 0, R"([8,0,1,0,0,"node 0 references variable 0 but the model has 0"])"},
      {"var -1 of 5", {ref(-1)}, 0, 5, R"([8,0,1,0,0,"node 0 references variable -1 but the model has 5"])"},
      {"literal pointing at itself", {{0, "1", -1, 0, -1, -1}}, 0, 0,
       R"([5,-1,1,0,0,"node 0 (literal) references node 0; children must come earlier"])"},
      {"var_ref with a right child", {lit("1"), {1, "0", 0, -1, 0, -1}}, 1, 1,
       R"([5,1,2,1,1,"node 1 (var_ref) has an unused right child"])"},
      {"clip without a third child", {lit("1"), lit("2"), node(19, 0, 1)}, 2, 0,
       R"([7,2,3,2,0,"node 2 (frozen_op_19) needs a third child"])"},
      {"if without a third child", {lit("1"), lit("2"), node(20, 0, 1)}, 2, 0,
       R"([7,2,3,2,0,"node 2 (frozen_op_20) needs a third child"])"},
      {"IR eq", {lit("1"), lit("2"), node(104, 0, 1)}, 2, 0,
       R"([6,2,3,2,0,"node 2 uses eq, which a model expression cannot evaluate"])"},
      {"unknown opcode", {lit("1"), node(50, 0)}, 1, 0, R"([5,-1,2,1,0,"node 1 has unknown opcode 50"])"},
      {"unused third child", {lit("1"), lit("2"), node(2, 0, 1, 0)}, 2, 0,
       R"([5,2,3,2,0,"node 2 (add) has an unused third child"])"},
      {"sqrt with a right child", {lit("1"), lit("2"), node(12, 0, 1)}, 2, 0,
       R"([5,2,3,2,0,"node 2 (frozen_op_12) has an unused right child"])"},
      {"non-finite literal", {lit("1e999")}, 0, 0, R"([9,0,1,0,0,"node 0 is a non-finite literal"])"},
      {"valid", {ref(0), ref(1), node(2, 0, 1)}, 2, 2, R"([0,-1,3,2,2,""])"},
  };
  for (const Case& c : cases) {
    // An empty arena is spelled out as six empty lists, as in Flat::text, so arena_args is called
    // with at least one node.
    const std::string arena = c.arena.empty() ? "[],[],[],[],[],[]" : arena_args(c.arena);
    EXPECT_EQ(call(kModel, "expr_validate_flat",
                   "[" + arena + "," + std::to_string(c.root) + "," + std::to_string(c.n_vars) + "]"),
              R"({"result":{"__corvane_struct":"ExprCheck","v":)" + c.reply_v + "}}")
        << c.label;
  }
  // Written by hand because a vector of ArenaNode cannot express columns of different lengths. The
  // node count is reported as 0, since there is no agreed length, while root 2 is kept.
  EXPECT_EQ(call(kModel, "expr_validate_flat", "[[0,0,0],[1,1,1],[0,0,0],[0,0,0],[0,0,0],[0,0],2,0]"),
            R"({"result":{"__corvane_struct":"ExprCheck","v":[1,-1,0,2,0,"parallel_arrays_length_mismatch"]}})");
}

// Checks both the values and the work done: the last field of ScalarResult counts the nodes
// evaluated, and the one before it names the node that failed, or -1.
TEST_F(ModelModule, ExpressionEvaluation) {
  struct Case {
    const char* label;
    std::vector<ArenaNode> arena;
    int root;
    std::string point, reply_v;
  };
  // The conditional has test 0, so it takes node 4 and never touches 1 / 0 at node 3: three nodes
  // evaluated, not six. In the diamond, x0 = 3 gives 6 and then 36, and each shared node counts
  // once. Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and mod takes the sign of
  // the dividend, so -7 mod 2 is -1. 170! is the last factorial a double holds. A non-finite point
  // is refused before any node runs, hence node -1 and count 0.
  const Case cases[] = {
      {"empty", {}, 0, "[]", "[3,false,0.0,-1,0]"},
      {"1 / 0", {lit("1"), lit("0"), node(5, 0, 1)}, 2, "[]", "[23,false,0.0,2,2]"},
      {"sqrt(-1)", {lit("-1"), node(12, 0)}, 1, "[]", "[24,false,0.0,1,1]"},
      {"exp(710)", {lit("710"), node(11, 0)}, 1, "[]", "[25,false,0.0,1,1]"},
      {"1e200 * 1e200", {lit("1e200"), lit("1e200"), node(4, 0, 1)}, 2, "[]", "[26,false,0.0,2,2]"},
      {"lazy conditional", {lit("0"), lit("1"), lit("0"), node(5, 1, 2), lit("5"), node(20, 0, 3, 4)}, 5, "[]",
       "[0,true,5.0,-1,3]"},
      {"round 2.5", {lit("2.5"), node(16, 0)}, 1, "[]", "[0,true,3.0,-1,2]"},
      {"round -2.5", {lit("-2.5"), node(16, 0)}, 1, "[]", "[0,true,-3.0,-1,2]"},
      {"-7 mod 2", {lit("-7"), lit("2"), node(21, 0, 1)}, 2, "[]", "[0,true,-1.0,-1,3]"},
      {"clip with crossed bounds", {lit("5"), lit("3"), lit("1"), node(19, 0, 1, 2)}, 3, "[]", "[24,false,0.0,3,3]"},
      {"factorial 171", {lit("171"), node(32, 0)}, 1, "[]", "[25,false,0.0,1,1]"},
      {"factorial 2.5", {lit("2.5"), node(32, 0)}, 1, "[]", "[24,false,0.0,1,1]"},
      {"factorial 5", {lit("5"), node(32, 0)}, 1, "[]", "[0,true,120.0,-1,2]"},
      {"comb(5, 6)", {lit("5"), lit("6"), node(33, 0, 1)}, 2, "[]", "[24,false,0.0,2,2]"},
      {"comb(5, 2)", {lit("5"), lit("2"), node(33, 0, 1)}, 2, "[]", "[0,true,10.0,-1,3]"},
      {"fib(10)", {lit("10"), node(34, 0)}, 1, "[]", "[0,true,55.0,-1,2]"},
      {"fib(30)", {lit("30"), node(34, 0)}, 1, "[]", "[0,true,832040.0,-1,2]"},
      {"fib(93) overflows", {lit("93"), node(34, 0)}, 1, "[]", "[25,false,0.0,1,1]"},
      {"sign(-3)", {lit("-3"), node(35, 0)}, 1, "[]", "[0,true,-1.0,-1,2]"},
      {"hypot(3, 4)", {lit("3"), lit("4"), node(36, 0, 1)}, 2, "[]", "[0,true,5.0,-1,3]"},
      {"asin(2)", {lit("2"), node(25, 0)}, 1, "[]", "[24,false,0.0,1,1]"},
      {"log1p(-1)", {lit("-1"), node(37, 0)}, 1, "[]", "[24,false,0.0,1,1]"},
      {"pow(0, -1)", {lit("0"), lit("-1"), node(7, 0, 1)}, 2, "[]", "[23,false,0.0,2,2]"},
      {"pow(2, 10)", {lit("2"), lit("10"), node(7, 0, 1)}, 2, "[]", "[0,true,1024.0,-1,3]"},
      {"diamond", {ref(0), node(2, 0, 0), node(4, 1, 1)}, 2, "[3]", "[0,true,36.0,-1,3]"},
      {"point too short", {ref(1)}, 0, "[3]", "[8,false,0.0,0,0]"},
      {"non-finite point", {ref(0)}, 0, "[1e999]", "[22,false,0.0,-1,0]"},
  };
  for (const Case& c : cases) {
    const std::string arena = c.arena.empty() ? "[],[],[],[],[],[]" : arena_args(c.arena);
    EXPECT_EQ(call(kModel, "expr_evaluate_flat", "[" + arena + "," + std::to_string(c.root) + "," + c.point + "]"),
              R"({"result":{"__corvane_struct":"ScalarResult","v":)" + c.reply_v + "}}")
        << c.label;
  }
  // F(92) is the last value the evaluator's 64-bit truncation holds.
  expect_fields(call(kModel, "expr_evaluate_flat", "[" + arena_args({lit("92"), node(34, 0)}) + ",1,[]]"),
                {{0, "0"}, {1, "true"}}, "fib(92)");
  // exp(709) is still finite.
  expect_fields(call(kModel, "expr_evaluate_flat", "[" + arena_args({lit("709"), node(11, 0)}) + ",1,[]]"),
                {{0, "0"}, {1, "true"}}, "exp(709)");
}

// Covers the variable checks and the two functions that produce a point, each in the form that
// takes OptVar records or the one that takes parallel lists.
TEST_F(ModelModule, Variables) {
  struct Case {
    const char* function;
    std::string args, reply;
  };
  // VarCheck begins with status, index of the offending variable and number of variables, followed
  // by counts of continuous, integer and binary ones. On failure the kind counts stay 0, and the
  // index may be -1, as for flag value 9 in the list form.
  const std::string vc = R"({"result":{"__corvane_struct":"VarCheck","v":)";
  // PointResult begins with status and length. The next two numbers fit a count of clamps and a
  // count of roundings: 7.3 cut to 5 gives 1 and 0. For an integer variable with lower bound 0.5,
  // 0.1 rounds to 0, is raised to 0.5 and rounds up to 1, which is one clamp and two roundings.
  const std::string pr = R"({"result":{"__corvane_struct":"PointResult","v":)";
  // Builds one OptVar named "v". Numbers are passed as text so that 0.9999999999 reaches the
  // worker as typed. A bound whose flag is false still has to be given, but it does not take part:
  // with hu false, an upper value of 0 does not hold the result below 1.
  auto var = [](const char* lower, const char* upper, int kind, bool hl, bool hu, bool hw, const char* warm) {
    return std::string(R"({"__corvane_struct":"OptVar","v":["v",)") + lower + "," + upper + "," + std::to_string(kind) +
           "," + (hl ? "true" : "false") + "," + (hu ? "true" : "false") + "," + (hw ? "true" : "false") + "," + warm +
           "]}";
  };
  // With tolerance 1e-9, a binary warm start of 0.99 is refused and 0.9999999999, off by 1e-10, is
  // accepted; warm_start_point then returns it as it is, not snapped to 1. Warm starts are all or
  // nothing: one variable without a start among three gives status 17, while no variables at all
  // gives an empty point. A tolerance of 0 is refused even for an empty list, and a non-finite
  // lower bound is refused even when its flag is off.
  const Case cases[] = {
      {"check_variables", "[[],1e-9]", vc + "[0,-1,0,0,0,0,0,0]}}"},
      {"check_variables", "[[],0.0]", vc + "[20,-1,0,0,0,0,0,0]}}"},
      {"check_variables", "[[" + var("0.2", "0.8", 1, true, true, false, "0") + "],1e-9]", vc + "[16,0,1,0,0,0,0,0]}}"},
      {"check_variables", "[[" + var("0.2", "1.0", 1, true, true, false, "0") + "],1e-9]", vc + "[0,-1,1,0,1,0,0,0]}}"},
      {"check_variables", "[[" + var("0.5", "1e16", 1, true, true, false, "0") + "],1e-9]", vc + "[0,-1,1,0,1,0,0,0]}}"},
      {"check_variables", "[[" + var("0", "1", 2, false, true, false, "0") + "],1e-9]", vc + "[15,0,1,0,0,0,0,0]}}"},
      {"check_variables", "[[" + var("0", "1", 2, true, true, true, "0.99") + "],1e-9]", vc + "[17,0,1,0,0,0,0,0]}}"},
      {"check_variables",
       "[[" + var("0", "0", 0, false, false, false, "0") + "," + var("0", "1", 2, true, true, true, "0.9999999999") +
           "],1e-9]",
       vc + "[0,-1,2,1,0,1,1,1]}}"},
      {"check_variables", "[[" + var("2", "1", 0, true, true, false, "0") + "],1e-9]", vc + "[12,0,1,0,0,0,0,0]}}"},
      {"check_variables", "[[" + var("0", "1", 4, true, true, false, "0") + "],1e-9]", vc + "[13,0,1,0,0,0,0,0]}}"},
      {"variables_validate_flat", "[[1e999],[0],[0],[0],[0],1e-9]", vc + "[10,0,1,0,0,0,0,0]}}"},
      {"variables_validate_flat", "[[0,0],[1,1],[0,0],[3,3],[0,0,0],1e-9]", vc + "[1,-1,0,0,0,0,0,0]}}"},
      {"variables_validate_flat", "[[0,0],[1,1],[0,0],[3,9],[0,0],1e-9]", vc + "[14,-1,2,0,0,0,0,0]}}"},
      {"variables_defect_flat", "[[0,0],[1,1],[0,0],[3,-1]]", R"({"result":14})"},
      {"variables_defect_flat", "[[0,0],[1],[0,0],[3,3]]", R"({"result":1})"},
      {"project_point", "[[2.6],[" + var("0", "2", 1, true, true, false, "0") + "],1e-9]", pr + "[0,1,1,1,[2.0]]}}"},
      {"project_point", "[[0.1],[" + var("0.5", "0", 1, true, false, false, "0") + "],1e-9]",
       pr + "[0,1,1,2,[1.0]]}}"},
      {"project_point", "[[7.3],[" + var("0", "5", 0, true, true, false, "0") + "],1e-9]", pr + "[0,1,1,0,[5.0]]}}"},
      {"project_point", "[[],[" + var("0", "5", 0, true, true, false, "0") + "],1e-9]", pr + "[21,0,0,0,[]]}}"},
      {"project_point", "[[1e999],[" + var("0", "5", 0, true, true, false, "0") + "],1e-9]", pr + "[22,0,0,0,[]]}}"},
      {"project_point_flat", "[[2.6],[0],[2],[1],[3],[0],1e-9]", pr + "[0,1,1,1,[2.0]]}}"},
      {"project_point_flat", "[[2.6],[0],[2],[1],[3],[],1e-9]", pr + "[1,0,0,0,[]]}}"},
      {"warm_start_point", "[[],1e-9]", pr + "[0,0,0,0,[]]}}"},
      {"warm_start_point", "[[" + var("0", "1", 2, true, true, true, "0.9999999999") + "],1e-9]",
       pr + "[0,1,0,0,[0.9999999999]]}}"},
      {"warm_start_point",
       "[[" + var("0", "1", 0, true, true, true, "1") + "," + var("0", "1", 0, true, true, false, "0") + "," +
           var("0", "1", 0, true, true, true, "1") + "],1e-9]",
       pr + "[17,0,0,0,[]]}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kModel, c.function, c.args), c.reply) << c.function << " " << c.args;
}

// Each model below is the example with one edit, or a model without variables. The same texts then
// go through model_validate, flat_defect, model_evaluate and model_objective.
TEST_F(ModelModule, WholeModels) {
  const std::string mv = R"({"result":{"__corvane_struct":"ModelValidation","v":)";
  // No variables and no constraints, but an objective of one literal. That is enough for a valid
  // model, whereas Flat() with no objective nodes is refused with status 3.
  Flat constant_model;
  constant_model.obj = {lit("3")};
  constant_model.obj_root = 0;
  Flat bad_policy = example();
  bad_policy.policy = "0,0.0,1e-9,1e-9,1e-9";
  // Sets -0.0 as reserved_tol too. The neg_reserved model below shows that -0.0 passes by itself,
  // so the refusal here comes from the -1e-12.
  Flat neg_feas = example();
  neg_feas.policy = "1000,-0.0,-1e-12,1e-9,1e-9";
  Flat neg_reserved = example();
  neg_reserved.policy = "1000,-0.0,1e-9,1e-9,1e-9";
  Flat bad_sense = example();
  // Three one-node constraints, so the total of constraint nodes is 3. Senses 0 and 1 are valid,
  // which puts the first bad one at index 2 and shows that the reply names the right constraint.
  bad_sense.cons = {{lit("1")}, {lit("1")}, {lit("1")}};
  bad_sense.roots = "[0,0,0]";
  bad_sense.senses = "[0,1,3]";
  bad_sense.rhs = "[0,1,2]";
  Flat short_upper = example();
  short_upper.upper = "[10]";
  // One integer and one binary variable. The second upper bound drops to 1 to give the binary
  // variable the range 0 to 1.
  Flat integer_var = example();
  integer_var.kind = "[1,2]";
  integer_var.upper = "[10,1]";
  Flat bad_var = example();
  bad_var.lower = "[5,0]";
  bad_var.upper = "[1,10]";
  Flat bad_con = example();
  // Replaces the reference to x0 in the constraint, so the objective still passes and the reply
  // has to name constraint 0 as well as node 1.
  bad_con.cons[0][1] = ref(7);
  struct Case {
    const char* label;
    std::string model, reply;
  };
  // ModelValidation holds status, validity, the numbers of variables, constraints, objective
  // nodes, constraint nodes, integers and binaries, then the direction, the indices of the bad
  // variable, constraint and node, and a message. Sizes are filled in even when a later check
  // fails. Only the model with mismatched lists reports zeros for a model that has variables,
  // because its lengths cannot be trusted.
  const Case cases[] = {
      {"example", example().text(), mv + R"([0,true,2,1,9,9,0,0,false,-1,-1,-1,""]}})"},
      {"constant model", constant_model.text(), mv + R"([0,true,0,0,1,0,0,0,false,-1,-1,-1,""]}})"},
      {"empty model", Flat().text(), mv + R"([3,false,0,0,0,0,0,0,false,-1,-1,-1,"objective: expression has no nodes"]}})"},
      {"max_iterations 0", bad_policy.text(),
       mv + R"([20,false,2,1,9,9,0,0,false,-1,-1,-1,"policy is not one a solver could honour"]}})"},
      {"feasibility_tol below 0", neg_feas.text(),
       mv + R"([20,false,2,1,9,9,0,0,false,-1,-1,-1,"policy is not one a solver could honour"]}})"},
      {"reserved_tol -0.0", neg_reserved.text(), mv + R"([0,true,2,1,9,9,0,0,false,-1,-1,-1,""]}})"},
      {"sense 3", bad_sense.text(), mv + R"([18,false,2,3,9,3,0,0,false,-1,2,-1,"constraint 2 has sense 3"]}})"},
      {"defective shape", short_upper.text(),
       mv + R"([1,false,0,0,0,0,0,0,false,-1,-1,-1,"parallel_arrays_length_mismatch"]}})"},
      {"integer and binary", integer_var.text(), mv + R"([0,true,2,1,9,9,1,1,false,-1,-1,-1,""]}})"},
      {"bounds crossed", bad_var.text(),
       mv + R"([12,false,2,1,9,9,0,0,false,0,-1,-1,"variable 0: lower_bound_above_upper_bound"]}})"},
      {"constraint arena", bad_con.text(),
       mv + R"([8,false,2,1,9,9,0,0,false,-1,0,1,"constraint 0: node 1 references variable 7 but the model has 2"]}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kModel, "model_validate", "[" + c.model + "]"), c.reply) << c.label;

  EXPECT_EQ(call(kModel, "flat_defect", "[" + short_upper.text() + "]"), R"({"result":1})");
  // A model with nothing in it has consistent lists, so its shape is fine. The missing objective
  // is an error of model_validate, not of flat_defect.
  EXPECT_EQ(call(kModel, "flat_defect", "[" + Flat().text() + "]"), R"({"result":0})");
  Flat bad_start = example();
  // The constraint goes together with its root, sense and right-hand side. Clearing just one of
  // the four would leave parallel lists of different lengths.
  bad_start.cons = {};
  bad_start.roots = "[]";
  bad_start.senses = "[]";
  bad_start.rhs = "[]";
  EXPECT_EQ(call(kModel, "flat_defect", "[" + bad_start.text() + "]"), R"({"result":0})");

  const std::string me = R"({"result":{"__corvane_struct":"ModelEvaluation","v":)";
  Flat maximise_constant = constant_model;
  // The root stays 0 from the copied model and still fits, because the new objective also has a
  // single node.
  maximise_constant.maximize = true;
  maximise_constant.obj = {lit("5")};
  struct EvalCase {
    const char* label;
    std::string model, point, reply;
  };
  // After status and success come the objective as written and its minimization form, so
  // maximising 5 gives 5.0 and -5.0. At [0,0.25] the objective is 2 * 0.25 = 0.5, and the row
  // reaches 0.25 of the required 1, a violation of 0.75 at constraint 0. An infeasible point is
  // still a successful evaluation with status 0. A maximum violation of -1.0 marks a point that
  // was not evaluated.
  const EvalCase evals[] = {
      {"constant", constant_model.text(), "[]", me + "[0,true,3.0,3.0,false,0,0,true,0.0,-1,0,-1,-1,[],[],[]]}}"},
      {"maximise", maximise_constant.text(), "[]", me + "[0,true,5.0,-5.0,true,0,0,true,0.0,-1,0,-1,-1,[],[],[]]}}"},
      {"feasible point", example().text(), "[1,0]",
       me + "[0,true,1.0,1.0,false,2,1,true,0.0,-1,0,-1,-1,[1.0],[0.0],[true]]}}"},
      {"violating point", example().text(), "[0,0.25]",
       me + "[0,true,0.5,0.5,false,2,1,false,0.75,0,1,-1,-1,[0.25],[0.75],[false]]}}"},
      {"short point", example().text(), "[1]",
       me + "[21,false,0.0,0.0,false,2,1,false,-1.0,-1,0,-1,-1,[],[],[]]}}"},
      {"defective shape", short_upper.text(), "[1,0]",
       me + "[1,false,0.0,0.0,false,0,0,false,-1.0,-1,0,-1,-1,[],[],[]]}}"},
  };
  for (const EvalCase& c : evals)
    EXPECT_EQ(call(kModel, "model_evaluate", "[" + c.model + "," + c.point + "]"), c.reply) << c.label;

  EXPECT_EQ(call(kModel, "model_objective", "[" + constant_model.text() + ",[]]"),
            R"({"result":{"__corvane_struct":"ScalarResult","v":[0,true,3.0,-1,1]}})");
  // The length of the point is checked before the arena runs: one value for two variables gives
  // status 21 with no node named and none evaluated.
  EXPECT_EQ(call(kModel, "model_objective", "[" + example().text() + ",[1]]"),
            R"({"result":{"__corvane_struct":"ScalarResult","v":[21,false,0.0,-1,0]}})");
}

// Builds a ModelFlat from dense data. The arguments are costs, matrix, rows, columns, senses,
// right-hand sides, the four variable lists and the direction.
TEST_F(ModelModule, LinearModelFlat) {
  const std::string bounds = "[0,0],[10,10],[0,0],[3,3]";
  // The example model: its arenas are the ones linear_arena builds.
  const std::string built = call(kModel, "linear_model_flat", "[[1,2],[1,1],1,2,[2],[1]," + bounds + ",false]");
  // The reply wraps status, variable count and constraint count around the model. The start list
  // [0,9] brackets the nine nodes of the only row, and root 8 counts from the start of that row.
  // The policy is the one default_policy returns.
  const std::string expected = R"({"result":{"__corvane_struct":"LinearModel","v":[0,2,1,)" +
                               std::string(R"({"__corvane_struct":"ModelFlat","v":[[0.0,0.0],[10.0,10.0],[0,0],[3,3],[0.0,0.0],false,8,[0,1,4,0,1,4,2,0,2],[1.0,0.0,0.0,2.0,0.0,0.0,0.0,0.0,0.0],[-1,0,-1,-1,1,-1,-1,-1,-1],[-1,-1,0,-1,-1,3,2,-1,6],[-1,-1,1,-1,-1,4,5,-1,7],[-1,-1,-1,-1,-1,-1,-1,-1,-1],[0,9],[8],[2],[1.0],[0,1,4,0,1,4,2,0,2],[1.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,0.0],[-1,0,-1,-1,1,-1,-1,-1,-1],[-1,-1,0,-1,-1,3,2,-1,6],[-1,-1,1,-1,-1,4,5,-1,7],[-1,-1,-1,-1,-1,-1,-1,-1,-1],1000,0.0,1e-09,1e-09,1e-09]})") +
                               "]}}";
  EXPECT_EQ(built, expected);
  // The built model validates and evaluates like the hand-written one.
  expect_fields(call(kModel, "model_validate", "[" + example().text() + "]"), {{0, "0"}}, "hand-written");

  // A refused build still returns a complete ModelFlat: empty lists, root -1 and the default
  // policy. The direction is the one field taken from the call, hence one text for minimising and
  // one for maximising.
  const std::string empty_min =
      R"({"__corvane_struct":"ModelFlat","v":[[],[],[],[],[],false,-1,[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],1000,0.0,1e-09,1e-09,1e-09]})";
  const std::string empty_max =
      R"({"__corvane_struct":"ModelFlat","v":[[],[],[],[],[],true,-1,[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],1000,0.0,1e-09,1e-09,1e-09]})";
  struct Case {
    const char* label;
    std::string args, reply_head, model;
  };
  // Where a case has two defects, the status shows which one wins. Three costs for two columns
  // give 1 although sense 9 is also bad, and the non-finite right-hand side of row 0 gives 11
  // although row 1 has sense 5. Crossed bounds differ from the other cases: the counts 2 and 1 are
  // reported, yet the model comes back empty.
  const Case cases[] = {
      {"rows -1", "[[],[],-1,0,[],[],[],[],[],[],false]", "[28,0,0,", empty_min},
      {"5 cells for 2x3", "[[1,1,1],[1,1,1,1,1],2,3,[0,0],[1,1],[0,0,0],[1,1,1],[0,0,0],[3,3,3],true]", "[28,0,0,",
       empty_max},
      {"costs longer than cols", "[[1,1,1],[1,1],1,2,[9],[1],[0,0],[1,1],[0,0],[3,3],false]", "[1,0,0,", empty_min},
      {"nan rhs before a bad sense", "[[1,1],[1,1,1,1],2,2,[0,5],[1e999,1],[0,0],[1,1],[0,0],[3,3],false]",
       "[11,0,0,", empty_min},
      {"non-finite matrix", "[[1,1],[1,1e999],1,2,[0],[1],[0,0],[1,1],[0,0],[3,3],false]", "[29,0,0,", empty_min},
      {"non-finite cost", "[[1,1e999],[1,1],1,2,[0],[1],[0,0],[1,1],[0,0],[3,3],false]", "[29,0,0,", empty_min},
      {"flag 8", "[[1,1],[1,1],1,2,[0],[1],[0,0],[1,1],[0,0],[3,8],false]", "[14,0,0,", empty_min},
      {"crossed bounds", "[[1,1],[1,1],1,2,[0],[1],[5,0],[1,1],[0,0],[3,3],true]", "[12,2,1,", empty_max},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kModel, "linear_model_flat", c.args),
              R"({"result":{"__corvane_struct":"LinearModel","v":)" + c.reply_head + c.model + "]}}")
        << c.label;
  // Zero sizes are legal, unlike negative ones. This and the next two calls cover no rows and no
  // columns, together and separately.
  expect_fields(call(kModel, "linear_model_flat", "[[],[],0,0,[],[],[],[],[],[],false]"), {{0, "0"}}, "0x0");
  expect_fields(call(kModel, "linear_model_flat", "[[1,1,1],[],0,3,[],[],[0,0,0],[1,1,1],[0,0,0],[3,3,3],false]"),
                {{0, "0"}, {1, "3"}, {2, "0"}}, "no rows");
  // Without columns each row compares a constant 0 with its right-hand side. Both rows are kept as
  // constraints.
  expect_fields(call(kModel, "linear_model_flat", "[[],[],2,0,[0,2],[1,-1],[],[],[],[],false]"),
                {{0, "0"}, {1, "0"}, {2, "2"}}, "no columns");
}

}  // namespace
}  // namespace vorn::testing
