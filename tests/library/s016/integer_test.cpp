// optimization.integer end to end on worker_s016.
#include "s016_fixture.h"

namespace vorn::testing {
namespace {

const std::string kInteger = "optimization.integer";

// Writes a JSON list of n copies of item, so zeros(3) is [0,0,0] and n = 0 gives an empty list.
std::string zeros(int n, const char* item = "0") {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(item);
  return s + "]";
}

// MILPResult field indices.
enum : std::size_t {
  // Positions in the reply's "v" array, which carries no field names. They must follow the
  // record's field order, and the gaps are fields these tests do not read.
  kStatus = 0, kFeasible = 1, kOptimal = 2, kComplete = 3, kObjective = 5, kBoundKnown = 6, kBestBound = 7,
  kGapKnown = 8, kGap = 9, kRootSolved = 10, kRootObjective = 11, kDetail = 12, kRows = 14, kExplored = 17,
  kInfeasibleNodes = 19, kIntegral = 20, kBranched = 21, kUnexplored = 22, kX = 25,
};

class IntegerModule : public S016Suite {};

TEST_F(IntegerModule, StatusNames) {
  // A code without a name is echoed as unknown_status_ followed by its number, so 80 and 150 are
  // not errors.
  const std::pair<int, const char*> cases[] = {
      {101, "node_limit"}, {60, "infeasible"}, {3, "empty_expression"}, {150, "unknown_status_150"},
      {80, "unknown_status_80"}, {105, "declared_variable_box_extends_below_zero"}, {0, "optimal"}};
  for (const auto& [code, name] : cases)
    EXPECT_EQ(call(kInteger, "milp_status_name", "[" + std::to_string(code) + "]"),
              std::string(R"({"result":")") + name + "\"}");
}

TEST_F(IntegerModule, Solve) {
  // Arguments of milp_solve_default are costs, row-major matrix, rows, columns, senses, right-hand
  // sides, the maximise flag, column kinds and the node cap. Senses are 0 for <=, 1 for = and 2
  // for >=; kinds are 0 for continuous, 1 for integer and 2 for binary.
  struct Case {
    const char* label;
    std::string function, args;
    FieldChecks checks;
  };
  // In the first case the relaxation reaches -1.5 and the best integer point -1, which closes the
  // gap. With a cap of 1 the root is explored and its two children stay open, so the bound remains
  // -1.5 and no gap is known. 2 x0 = 1 gives x0 = 0.5 at the root, and both x0 <= 0 and x0 >= 1
  // fail. The knapsack takes 7 + 5 = 12 at weight 3 + 2 = 5, beating 10.
  const Case cases[] = {
      {"fractional root", "milp_solve_default", "[[-1,-1],[1,1],1,2,[0],[1.5],false,[1,1],1000]",
       {{kStatus, "0"}, {kOptimal, "true"}, {kObjective, "-1.0"}, {kRootSolved, "true"}, {kRootObjective, "-1.5"},
        {kBoundKnown, "true"}, {kBestBound, "-1.0"}, {kGap, "0.0"}}},
      {"maximising", "milp_solve_default", "[[1,1],[1,1],1,2,[0],[1.5],true,[1,1],1000]",
       {{kStatus, "0"}, {kObjective, "1.0"}, {kBestBound, "1.0"}, {kRootObjective, "1.5"}}},
      {"integral root", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[1],1000]",
       {{kStatus, "0"}, {kExplored, "1"}, {kBranched, "0"}, {kIntegral, "1"}, {kX, "[2.0]"}}},
      {"2 x0 = 1", "milp_solve_default", "[[1],[2],1,1,[1],[1],false,[1],1000]",
       {{kStatus, "60"}, {kFeasible, "false"}, {kInfeasibleNodes, "2"}, {kBranched, "1"}, {kX, "[]"}}},
      {"node cap 1", "milp_solve_default", "[[-1,-1],[1,1],1,2,[0],[1.5],false,[1,1],1]",
       {{kStatus, "101"}, {kExplored, "1"}, {kUnexplored, "2"}, {kBoundKnown, "true"}, {kBestBound, "-1.5"},
        {kGapKnown, "false"}, {kComplete, "false"}}},
      {"unbounded root", "milp_solve_default", "[[-1],[],0,1,[],[],false,[1],1000]",
       {{kStatus, "100"}, {kDetail, "61"}, {kUnexplored, "1"}, {kExplored, "0"}}},
      {"binary without rows", "milp_solve_default", "[[1],[],0,1,[],[],true,[2],1000]",
       {{kStatus, "0"}, {kObjective, "1.0"}, {kX, "[1.0]"}}},
      {"knapsack", "milp_knapsack", "[[10,7,5],[4,3,2],5,1000]",
       {{kStatus, "0"}, {kObjective, "12.0"}, {kX, "[0.0,1.0,1.0]"}}},
      {"node cap 1048576 accepted", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[1],1048576]", {{kStatus, "0"}}},
      {"cols 4095 pass the cell test", "milp_solve_default",
       "[" + zeros(4095) + "," + zeros(4095) + ",1,4095,[0],[1],false," + zeros(4095) + ",10]", {{kStatus, "0"}}},
  };
  // Only the listed fields are compared, so each case pins what its label is about.
  for (const Case& c : cases) expect_fields(call(kInteger, c.function, c.args), c.checks, c.label);
}

TEST_F(IntegerModule, SolveValidation) {
  // Builds the full record for a refused input: everything but the status stays at its default.
  // Comparing whole strings proves that no partial result is returned.
  auto only = [](int status) {
    return R"({"result":{"__corvane_struct":"MILPResult","v":[)" + std::to_string(status) +
           R"(,false,false,false,false,0.0,false,0.0,false,0.0,false,0.0,0,0,0,0,0,0,0,0,0,0,0,0,0,[]]}})";
  };
  struct Case {
    const char* label;
    std::string function, args;
    int status;
  };
  // The limits are tested next to accepted neighbours in Solve: 1048576 nodes and 4095 columns
  // pass there, while one more fails here. With both kind 3 and sense 3 present the status is 13,
  // so kinds are checked before senses.
  const Case cases[] = {
      {"max_nodes 0", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[1],0]", 20},
      {"max_nodes 1048577", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[1],1048577]", 20},
      {"integrality_tol 0", "milp_solve", "[[1],0.0,[1],1,1,[2],[2],false,[1],10,1000,1e-9,1e-9,0.0]", 20},
      {"kind 3", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[3],10]", 13},
      {"kind before sense", "milp_solve_default", "[[1],[1],1,1,[3],[2],false,[3],10]", 13},
      {"sense 3", "milp_solve_default", "[[1],[1],1,1,[3],[2],false,[1],10]", 18},
      {"cols 4096", "milp_solve_default",
       "[" + zeros(4096) + "," + zeros(4096) + ",1,4096,[0],[1],false," + zeros(4096) + ",10]", 2},
      {"kinds length", "milp_solve_default", "[[1],[1],1,1,[2],[2],false,[],10]", 1},
      {"knapsack lengths", "milp_knapsack", "[[10,7,5],[4,3],5,1000]", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(call(kInteger, c.function, c.args), only(c.status)) << c.label;
  // Thirteen of fourteen arguments are sent, so the call fails on the count and no MILPResult
  // comes back.
  EXPECT_EQ(call(kInteger, "milp_solve", "[[1],0.0,[1],1,1,[2],[2],false,[1],10,1000,1e-9,1e-9]"),
            arity_error(kInteger, "milp_solve", 14, 13));
  // 1e999 overflows a double. As a scalar argument it fails the whole call, whereas inside a list
  // it reaches the function and gets a status of its own.
  EXPECT_EQ(call(kInteger, "milp_solve", "[[1],0.0,[1],1,1,[2],[2],false,[1],10,1000,1e999,1e-9,1e-9]"),
            generic_failure(kInteger, "milp_solve"));
}

TEST_F(IntegerModule, BranchChoice) {
  struct Case {
    std::string args, reply_v;
  };
  // The reply holds the status, whether a branch was found, the column, its numbers with the floor
  // and ceiling, and two counts: fractional columns and integer columns. Equal fractions go to the
  // lower index. An infinite value is ignored in a continuous column but gives 22 in an integer
  // one. In the 2.5 case the distance 0.5 does not exceed the tolerance 0.5, so nothing is
  // branched on.
  const Case cases[] = {
      {"[[0.5,0.5],[1,1],1e-9]", "[0,true,0,0.5,0.5,0.0,1.0,2,2]"},
      {"[[2.0000000001],[1],1e-9]", "[0,false,-1,0.0,0.0,0.0,0.0,0,1]"},
      {"[[1e999,0.25],[0,1],1e-9]", "[0,true,1,0.25,0.25,0.0,1.0,1,1]"},
      {"[[1e999],[1],1e-9]", "[22,false,-1,0.0,0.0,0.0,0.0,0,1]"},
      {"[[1e16],[1],1e-9]", "[25,false,-1,0.0,0.0,0.0,0.0,0,1]"},
      {"[[0.5],[1],0.0]", "[20,false,-1,0.0,0.0,0.0,0.0,0,0]"},
      {"[[0.5],[3],1e-9]", "[13,false,-1,0.0,0.0,0.0,0.0,0,0]"},
      {"[[0.5],[],1e-9]", "[1,false,-1,0.0,0.0,0.0,0.0,0,0]"},
      {"[[2.5],[1],0.5]", "[0,false,-1,0.0,0.0,0.0,0.0,0,1]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(kInteger, "branch_choice", c.args),
              R"({"result":{"__corvane_struct":"BranchChoice","v":)" + c.reply_v + "}}")
        << c.args;
}

TEST_F(IntegerModule, FromArenas) {
  // Maximise x0 + x1 subject to x0 + x1 <= 5.
  const std::string sum = arena_args({ref(0), ref(1), node(2, 0, 1)});
  // One arena serves as objective and as constraint: root 2, then the slice bounds [0,3], the
  // constraint's root, its sense and its right-hand side.
  const std::string head = "[" + sum + ",2,[0,3],[2],[0],[5]," + sum + ",";
  struct Case {
    const char* label;
    std::string n_vars, kinds, lower, upper, flags;
    FieldChecks checks;
  };
  // Flag bit 1 declares the lower bound and bit 2 the upper one, so 3 declares both. A declared
  // bound costs a row unless it is already implied: [2, 7] adds two rows to the constraint and
  // gives 3, while a binary in [0, 1] adds none. In [0, 0] the upper bound is tighter than 1 and
  // needs its row. Bounds arrays must match the columns used, so three entries for two variables
  // give status 1.
  const Case cases[] = {
      {"no declared lower bound", "2", "[0,0]", "[0,0]", "[0,0]", "[0,1]", {{kStatus, "105"}}},
      {"negative lower bound", "2", "[0,0]", "[-1,0]", "[0,0]", "[1,1]", {{kStatus, "105"}}},
      {"lower bound 0 adds no row", "2", "[0,0]", "[0,0]", "[0,0]", "[1,1]",
       {{kStatus, "0"}, {kObjective, "5.0"}, {kRows, "1"}}},
      {"binary in [0, 1]", "2", "[2,0]", "[0,0]", "[1,0]", "[3,1]", {{kStatus, "0"}, {kRows, "1"}}},
      {"integer in [2, 7]", "2", "[1,0]", "[2,0]", "[7,0]", "[3,1]", {{kStatus, "0"}, {kRows, "3"}}},
      {"binary in [0, 0]", "2", "[2,0]", "[0,0]", "[0,0]", "[3,1]", {{kStatus, "0"}, {kRows, "2"}, {kX, "[0.0,5.0]"}}},
      {"flag 8", "2", "[0,0]", "[0,0]", "[0,0]", "[1,8]", {{kStatus, "14"}}},
      {"arrays longer than the columns used", "3", "[0,0,0]", "[0,0,0]", "[0,0,0]", "[1,1,1]", {{kStatus, "1"}}},
      {"crossed declared bounds", "2", "[0,0]", "[3,0]", "[1,0]", "[3,1]", {{kStatus, "12"}}},
  };
  for (const Case& c : cases)
    expect_fields(call(kInteger, "milp_from_arenas",
                       head + c.n_vars + "," + c.kinds + "," + c.lower + "," + c.upper + "," + c.flags + ",true,1000]"),
                  c.checks, c.label);
  // The count of 24 is two arenas of six lists each plus twelve other arguments.
  EXPECT_EQ(call(kInteger, "milp_from_arenas", "[]"), arity_error(kInteger, "milp_from_arenas", 24, 0));
}

}  // namespace
}  // namespace vorn::testing
