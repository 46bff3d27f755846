// optimization.explain end to end on worker_s016.
#include "s016_fixture.h"

namespace vorn::testing {
namespace {

// Sends JSON argument text to the functions of optimization.explain and compares the text that
// comes back. The tests are tables of cases, each run by one loop, and some add calls with a wrong
// argument count or a very long list. Where the whole reply is pinned the comparison is textual,
// so 0.0 and -0.0 differ; for longer records chosen positions are checked by index, with the
// status at position 0. Rows have sense 0 for <=, 1 for = and 2 for >=. The last test asks the
// same questions of a ModelFlat text built by model().
const std::string kExplain = "optimization.explain";

class ExplainModule : public S016Suite {};

TEST_F(ExplainModule, StatusNames) {
  // A code without a name still gets an answer, made of the prefix and the number, also when it is
  // negative. 86 is a status the model test expects, while 87, one above it, has no name.
  const std::pair<int, const char*> cases[] = {{85, "variable_bounds_are_not_expressed_as_rows"},
                                               {82, "complementary_slackness_violated"},
                                               {0, "optimal"},
                                               {2, "dimension_too_large"},
                                               {100, "unknown_status_100"},
                                               {87, "unknown_status_87"},
                                               {-1, "unknown_status_-1"}};
  for (const auto& [code, name] : cases)
    EXPECT_EQ(call(kExplain, "explain_status_name", "[" + std::to_string(code) + "]"),
              std::string(R"({"result":")") + name + "\"}");
}

TEST_F(ExplainModule, Slackness) {
  struct Case {
    std::string args, reply_v;
  };
  // Position 5 gives the worst row and position 6 its product: 1*0.5, 4*0.5 and 2*1 are 0.5, 2 and
  // 2, and the tie stays with the earlier row, 1. A zero product alone does not pass: 3 with 0 and
  // a false flag expects 82. A product of 1e-12 is within 1e-9 and is reported as 0.0, while 0.001
  // is a violation. A tolerance of -0.0 is accepted, but -1e-300 is refused with 20.
  const Case cases[] = {
      {"[[0.0,2.0],[5.0,0.0],[false,true],1e-9]", "[0,true,2,1,0,-1,0.0]"},
      {"[[3.0],[0.0],[false],0.0]", "[82,false,1,0,0,0,0.0]"},
      {"[[1.0,4.0,2.0],[0.5,0.5,1.0],[false,false,false],0.0]", "[82,false,3,0,0,1,2.0]"},
      {"[[1.0],[1e-12],[true],1e-9]", "[0,true,1,1,0,-1,0.0]"},
      {"[[1.0],[1e-3],[true],1e-9]", "[82,false,1,1,0,0,0.001]"},
      {"[[1.0],[0.0],[true],-0.0]", "[0,true,1,1,0,-1,0.0]"},
      {"[[1.0],[0.0],[true],-1e-300]", "[20,false,1,0,0,-1,-1.0]"},
      {"[[1.0,1e999],[1e999,0.0],[true,true],1e-9]", "[26,false,2,0,0,0,-1.0]"},
      {"[[1.0,1.0],[0.0,0.0],[true,true,false],1e-9]", "[1,false,0,0,0,-1,-1.0]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kExplain, "slackness_check", c.args),
              R"({"result":{"__corvane_struct":"SlacknessCheck","v":)" + c.reply_v + "}}")
        << c.args;
  // An overflowing product is a violation whose record cannot be encoded.
  EXPECT_EQ(call(kExplain, "slackness_check", "[[1e200],[1e200],[false],1e-9]"),
            generic_failure(kExplain, "slackness_check"));
  // The tolerance has no default here: four arguments are required and three are given.
  EXPECT_EQ(call(kExplain, "slackness_check", "[[1.0],[0.0],[true]]"), arity_error(kExplain, "slackness_check", 4, 3));
  // Inside the lists 1e999 leads to a record with status 26, as in the table; as the tolerance it
  // fails the whole call.
  EXPECT_EQ(call(kExplain, "slackness_check", "[[1.0],[0.0],[true],1e999]"),
            generic_failure(kExplain, "slackness_check"));
}

TEST_F(ExplainModule, BindingConstraints) {
  const std::string br = R"({"result":{"__corvane_struct":"BindingReport","v":)";
  // Maximise 3x + 2y with x + y <= 4 and x + 3y <= 6. The optimum is x = 4, y = 0 with value 12.
  // Both rows then reach 4, which leaves slacks 0 and 2, so row 0 alone binds. Its multiplier is
  // 3, and 3*4 + 0*6 = 12 equals the objective, hence the gap of 0.0.
  const std::string example =
      br + R"([0,true,12.0,12.0,0.0,true,true,2,2,1,0,-1,0.0,[4.0,0.0],[3.0,-0.0],[0.0,2.0],[4.0,4.0],[true,false],[0],[3.0],[0],[4.0]]}})";
  struct Case {
    const char* label;
    std::string function, args, reply;
  };
  // The first two cases share one expected text, which ties the short form to the long one called
  // with these limits. An offset of 5 raises position 2 to 17 but leaves position 3 at 12, and the
  // gap stays 0.0. An infeasible problem (60) still reports its sizes, 1 and 2, whereas an unknown
  // sense (18) reports 0 and 0.
  const Case cases[] = {
      {"example", "binding_constraints", "[[3,2],0.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,1e-9]", example},
      {"defaults", "binding_constraints_default", "[[3,2],[1,1,1,3],2,2,[0,0],[4,6],true]", example},
      {"offset", "binding_constraints", "[[3,2],5.0,[1,1,1,3],2,2,[0,0],[4,6],true,1000,1e-9,1e-9]",
       br + R"([0,true,17.0,12.0,0.0,true,true,2,2,1,0,-1,0.0,[4.0,0.0],[3.0,-0.0],[0.0,2.0],[4.0,4.0],[true,false],[0],[3.0],[0],[4.0]]}})"},
      {"infeasible", "binding_constraints_default", "[[1],[1,1],2,1,[0,2],[1,2],false]",
       br + "[60,false,0.0,0.0,-1.0,false,false,1,2,0,0,-1,-1.0,[],[],[],[],[],[],[],[],[]]}}"},
      {"bad sense", "binding_constraints_default", "[[1],[1,1],2,1,[0,3],[1,2],false]",
       br + "[18,false,0.0,0.0,-1.0,false,false,0,0,0,0,-1,-1.0,[],[],[],[],[],[],[],[],[]]}}"},
      {"no rows", "binding_constraints_default", "[[1,2],[],0,2,[],[],false]",
       br + "[0,true,0.0,0.0,0.0,true,true,2,0,0,0,-1,0.0,[0.0,0.0],[],[],[],[],[],[],[],[]]}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kExplain, c.function, c.args), c.reply) << c.label;
  EXPECT_EQ(call(kExplain, "binding_constraints_default", "[[3,2],[1,1,1,3],2,2,[0,0],[4,6],true,1]"),
            arity_error(kExplain, "binding_constraints_default", 7, 8));
}

TEST_F(ExplainModule, InfeasibilityCore) {
  struct Case {
    const char* label;
    std::string function, args;
    FieldChecks checks;
  };
  // In the first case x <= 1 and x >= 2 conflict and x <= 5 is dropped; positions 13 and 14 repeat
  // the senses and right sides of the kept rows. With two conflicting pairs either pair would be a
  // core. The expected [2,3] is what remains when removal is tried from row 0 upwards: 0 can go,
  // then 1, after which neither 2 nor 3 can. A feasible system has no core and gives 81.
  const Case cases[] = {
      {"x <= 1, x >= 2, x <= 5", "infeasibility_core_default", "[[1,1,1],3,1,[0,2,0],[1,2,5]]",
       {{0, "0"}, {1, "true"}, {2, "true"}, {3, "true"}, {4, "true"}, {5, "3"}, {6, "2"}, {7, "7"}, {8, "0"},
        {11, "[0,1]"}, {12, "[true,true,false]"}, {13, "[0,2]"}, {14, "[1.0,2.0]"}, {15, "[true,true]"}}},
      {"feasible", "infeasibility_core_default", "[[1,1],2,1,[0,0],[1,5]]",
       {{0, "81"}, {1, "false"}, {5, "2"}, {7, "1"}, {10, "-1.0"}, {11, "[]"}}},
      {"two conflicting pairs", "infeasibility_core", "[[1,1,1,1],4,1,[0,2,0,2],[1,2,1,2],1000,1e-9,1e-9]",
       {{0, "0"}, {11, "[2,3]"}, {12, "[false,false,true,true]"}}},
      {"no columns, 0 = 5", "infeasibility_core_default", "[[],1,0,[1],[5]]",
       {{0, "0"}, {11, "[0]"}, {15, "[true]"}, {3, "true"}}},
      {"no rows", "infeasibility_core_default", "[[],0,1,[],[]]", {{0, "81"}, {5, "0"}, {9, "0.0"}, {7, "0"}}},
      {"bad sense in the first solve", "infeasibility_core_default", "[[1],1,1,[5],[1]]", {{0, "18"}, {7, "1"}}},
      {"negative feasibility_tol", "infeasibility_core", "[[1],1,1,[0],[1],1000,-1e-9,1e-9]",
       {{0, "20"}, {5, "0"}, {9, "-1.0"}}},
  };
  for (const Case& c : cases) expect_fields(call(kExplain, c.function, c.args), c.checks, c.label);
  // Writes a JSON list of n equal items: repeat("1", 3) gives [1,1,1].
  auto repeat = [](const char* item, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(item);
    return s + "]";
  };
  // 512 rows are still accepted and 513 are not. The refusal has 0 at position 7, where the
  // feasible case in the table has 1.
  expect_fields(call(kExplain, "infeasibility_core_default",
                     "[" + repeat("1", 513) + ",513,1," + repeat("0", 513) + "," + repeat("1", 513) + "]"),
                {{0, "2"}, {7, "0"}}, "513 rows");
  expect_fields(call(kExplain, "infeasibility_core_default",
                     "[" + repeat("1", 512) + ",512,1," + repeat("0", 512) + "," + repeat("1", 512) + "]"),
                {{0, "81"}}, "512 rows");
  // 600 rows exceed the limit and 599 right sides do not match them. Status 1 rather than 2 shows
  // that lengths are compared before the size is.
  expect_fields(call(kExplain, "infeasibility_core_default",
                     "[" + repeat("1", 600) + ",600,1," + repeat("0", 600) + "," + repeat("1", 599) + "]"),
                {{0, "1"}}, "short rhs");
}

TEST_F(ExplainModule, Contributions) {
  const std::string od = R"({"result":{"__corvane_struct":"ObjectiveDecomposition","v":)";
  struct Case {
    const char* label;
    std::string function, args, reply;
  };
  // Costs 2 and -3 at the point (1, 2) give parts 2 and -6, which sum to -4; the constant 1 brings
  // the value to -3. The shares are 2 / -4 = -0.5 and -6 / -4 = 1.5. Maximising sets the flag at
  // position 4 and flips the sign at position 3. Parts that sum to 0 leave nothing to divide by,
  // so the list of shares is empty and position 13 is false. Positions 11 and 12 name the part of
  // largest magnitude, and between 1 and -1 the earlier one wins.
  const Case cases[] = {
      {"example", "objective_contributions", "[[2,-3],1,[1,2],false]",
       od + "[0,true,-3.0,-3.0,false,1.0,-4.0,0.0,true,2,2,1,-6.0,true,[1.0,2.0],[2.0,-6.0],[-0.5,1.5]]}}"},
      {"maximising", "objective_contributions", "[[2,-3],1,[1,2],true]",
       od + "[0,true,-3.0,3.0,true,1.0,-4.0,0.0,true,2,2,1,-6.0,true,[1.0,2.0],[2.0,-6.0],[-0.5,1.5]]}}"},
      {"parts sum to zero", "objective_contributions", "[[1,-1],0,[1,1],false]",
       od + "[0,true,0.0,0.0,false,0.0,0.0,0.0,true,2,2,0,1.0,false,[1.0,1.0],[1.0,-1.0],[]]}}"},
      {"all zero", "objective_contributions", "[[0,0],0,[1,1],false]",
       od + "[0,true,0.0,0.0,false,0.0,0.0,0.0,true,2,0,0,0.0,false,[1.0,1.0],[0.0,0.0],[]]}}"},
      {"point too long", "objective_contributions", "[[1,2],0,[1,2,3],false]",
       od + "[1,false,0.0,0.0,false,0.0,0.0,0.0,false,2,0,-1,0.0,false,[],[],[]]}}"},
      {"unbounded", "optimum_contributions_default", "[[-1,0],[],0,2,[],[],false]",
       od + "[61,false,0.0,0.0,false,0.0,0.0,0.0,false,2,0,-1,0.0,false,[],[],[]]}}"},
      {"optimum", "optimum_contributions_default", "[[3,2],[1,1,1,3],2,2,[0,0],[4,6],true]",
       od + "[0,true,12.0,-12.0,true,0.0,12.0,0.0,true,2,1,0,12.0,true,[4.0,0.0],[12.0,0.0],[1.0,0.0]]}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kExplain, c.function, c.args), c.reply) << c.label;
}

// ModelFlat of one constraint x0 + x1 >= 1 (or x0 <= 1, x0 >= 2 when infeasible)
// over variables given as five lists.
std::string model(const std::string& lower, const std::string& upper, const std::string& kind,
                  const std::string& flags, bool infeasible = false) {
  const std::string obj = arena_args({ref(0), ref(1), node(2, 0, 1)});
  const std::string warm = kind == "[0]" ? "[0]" : "[0,0]";
  std::string cons;
  // The first list marks where the nodes of each constraint begin and ends with their total:
  // [0,1,2] gives two constraints one node each, [0,3] gives one constraint all three. It must be
  // kept in step with the nodes that close the branch.
  if (infeasible) {
    cons = "[0,1,2],[0,0],[0,2],[1,2]," + arena_args({ref(0), ref(0)});
  } else {
    cons = "[0,3],[2],[2],[1]," + arena_args({ref(0), ref(1), node(2, 0, 1)});
  }
  return R"({"__corvane_struct":"ModelFlat","v":[)" + lower + "," + upper + "," + kind + "," + flags + "," + warm +
         ",false,2," + obj + "," + cons + ",1000,0.0,1e-9,1e-9,1e-9]}";
}

TEST_F(ExplainModule, ModelLevel) {
  struct Case {
    const char* label;
    std::string function, model;
    FieldChecks checks;
  };
  // The fourth list of model() holds bit flags, 1 for a lower bound and 2 for an upper one. A
  // value without its bit has no effect: the upper 0 in the first case does not stop the optimum
  // of 1. An integer variable that also has an upper bound gives 86, so its kind is tested before
  // its bounds, yet an upper bound on x0 gives 85 before the binary x1 is reached. Validation
  // precedes both: lower 2 above upper 1 gives 12 with sizes 0.
  const Case cases[] = {
      {"binding", "model_binding_constraints", model("[0,0]", "[0,0]", "[0,0]", "[1,1]"),
       {{0, "0"}, {2, "1.0"}, {7, "2"}, {8, "1"}, {9, "1"}}},
      {"-0.0 lower bound passes", "model_binding_constraints", model("[-0.0,0]", "[0,0]", "[0,0]", "[1,1]"),
       {{0, "0"}}},
      {"integer variable", "model_binding_constraints", model("[0,0]", "[0,5]", "[0,1]", "[1,3]"),
       {{0, "86"}, {7, "2"}, {8, "1"}}},
      {"upper bound before a binary", "model_binding_constraints", model("[0,0]", "[3,1]", "[0,2]", "[3,3]"),
       {{0, "85"}}},
      {"lower bound 0.5", "model_contributions", model("[0.5,0]", "[0,0]", "[0,0]", "[1,1]"), {{0, "85"}, {9, "2"}}},
      {"no lower bound", "model_infeasibility_core", model("[0,0]", "[0,0]", "[0,0]", "[0,1]"), {{0, "85"}, {5, "1"}}},
      {"fails validation", "model_binding_constraints", model("[2,0]", "[1,0]", "[0,0]", "[3,1]"),
       {{0, "12"}, {7, "0"}, {8, "0"}}},
      {"feasible core", "model_infeasibility_core", model("[0,0]", "[0,0]", "[0,0]", "[1,1]"), {{0, "81"}}},
      {"infeasible core", "model_infeasibility_core", model("[0,0]", "[0,0]", "[0,0]", "[1,1]", true),
       {{0, "0"}, {11, "[0,1]"}}},
      {"contributions", "model_contributions", model("[0,0]", "[0,0]", "[0,0]", "[1,1]"),
       {{0, "0"}, {2, "1.0"}, {9, "2"}}},
  };
  for (const Case& c : cases) expect_fields(call(kExplain, c.function, "[" + c.model + "]"), c.checks, c.label);
}

}  // namespace
}  // namespace vorn::testing
