// worker_s016 at its size limits, with inputs too long for a case file.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;
class LongInputs : public LibrarySuite<kWorker> {};

// A JSON list of n copies of item.
std::string repeat(const std::string& item, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s + "]";
}

std::string core(const std::string& fields) {
  return ok(R"({"__corvane_struct":"InfeasibilityCore","v":[)" + fields + "]}");
}

// x <= 1 in every row of one column: at most 512 rows go through the filter.
TEST_F(LongInputs, InfeasibilityCoreRowCap) {
  const std::string m = "optimization.explain";
  EXPECT_EQ(call(m, "infeasibility_core_default",
                 "[" + repeat("1", 513) + ",513,1," + repeat("0", 513) + "," + repeat("1", 513) + "]"),
            core("2,false,false,false,false,0,0,0,0,-1.0,-1.0,[],[],[],[],[]"));
  EXPECT_EQ(call(m, "infeasibility_core_default",
                 "[" + repeat("1", 512) + ",512,1," + repeat("0", 512) + "," + repeat("1", 512) + "]"),
            core("81,false,false,false,false,512,0,1,0,0.0,-1.0,[],[],[],[],[]"));
  // The lengths are checked before the row cap.
  EXPECT_EQ(call(m, "infeasibility_core_default",
                 "[" + repeat("1", 600) + ",600,1," + repeat("0", 600) + "," + repeat("1", 599) + "]"),
            core("1,false,false,false,false,0,0,0,0,-1.0,-1.0,[],[],[],[],[]"));
}

// Rows allowed under the 2^25-cell ceiling less two bound rows per column:
// none with 4096 columns, 4 with 4095.
TEST_F(LongInputs, MilpCellCeiling) {
  const std::string m = "optimization.integer";
  auto zero_lp = [](int cols) {
    return "[" + repeat("0", cols) + "," + repeat("0", cols) + ",1," + std::to_string(cols) + ",[0],[1],false," +
           repeat("0", cols) + ",10]";
  };
  EXPECT_EQ(call(m, "milp_solve_default", zero_lp(4095)),
            ok(R"({"__corvane_struct":"MILPResult","v":[0,true,true,true,true,0.0,true,0.0,true,0.0,true,0.0,)"
               "0,4095,1,0,0,1,0,0,1,0,0,0,0," +
               repeat("0.0", 4095) + "]}"));
  EXPECT_EQ(call(m, "milp_solve_default", zero_lp(4096)),
            ok(R"({"__corvane_struct":"MILPResult","v":[2,false,false,false,false,0.0,false,0.0,false,0.0,false,)"
               R"(0.0,0,0,0,0,0,0,0,0,0,0,0,0,0,[]]})"));
}

TEST_F(LongInputs, LinearCellCeiling) {
  const std::string m = "optimization.linear";
  // 5793 equality rows of no columns: a 5793 x 5794 tableau exceeds 2^25 cells.
  EXPECT_EQ(call(m, "lp_solve",
                 "[[],0.0,[],5793,0," + repeat("1", 5793) + "," + repeat("0", 5793) + ",false,1000,1e-9,1e-9]"),
            ok(R"({"__corvane_struct":"LPSolution","v":[2,false,0.0,0,5793,0,0,0,false,-1.0,-1,[],[],[],[],[],[],[]]})"));
  // The cell ceiling: 4096 columns leave room for 8192 rows.
  EXPECT_EQ(call(m, "lp_from_arenas",
                 "[[1],[0],[4095],[-1],[-1],[-1],0," + repeat("0", 8194) + ",[],[],[],[],[],[],[],[],[],5000]"),
            ok(R"({"__corvane_struct":"LPMatrix","v":[2,4096,8193,0.0,-1,-1,-1,-1,[],[],[],[],)"
               R"("dense coefficient matrix would exceed the cell ceiling"]})"));
}

}  // namespace
}  // namespace vorn::testing
