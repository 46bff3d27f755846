// column_rank on worker_s003 with requests too long to write out: the work
// bound on the name measures and the bound on the reply's size.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;
class ColumnRank : public LibrarySuite<kWorker> {};

const std::string kGeneric =
    R"({"error":"vorn_library_execution_failed: Vorn library execution failed for column_rank.run_column_rank.",)"
    R"("error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for )"
    R"(column_rank.run_column_rank."})";

// One edit-distance table of 40,000 x 40,000 cells is refused before it is
// built; the same texts a thousand times shorter are ranked.
TEST_F(ColumnRank, RefusesNameMeasuresOverTheWorkBound) {
  const std::string hint(40000, 'a'), column(40000, 'b');
  EXPECT_EQ(call("column_rank", "run_column_rank",
                 R"([{"hint":")" + hint + R"(","candidates":[{"source":"s","column":")" + column + R"("}]}])"),
            kGeneric);
  const std::string reply = call("column_rank", "run_column_rank",
                                 R"([{"hint":")" + hint.substr(0, 40) + R"(","candidates":[{"source":"s","column":")" +
                                     column.substr(0, 40) + R"("}]}])");
  EXPECT_EQ(reply, R"({"result":"{\"ranked\":[{\"id\": 0, \"source\": \"s\", \"column\": \")" + column.substr(0, 40) +
                       R"(\", \"score\": 0.0, \"name_sim\": 0.0, \"type_boost\": 0.0, \"confidence_gap\": 0.0}],)"
                       R"(\"ambiguous\":false,\"gap\":0.0}"})");
}

// 700,000 ranked entries could not fit one reply; a top_k of 2 over the
// same candidates answers.
TEST_F(ColumnRank, RefusesARankingTooLongForOneReply) {
  std::string cands;
  for (int i = 0; i < 700000; ++i) cands += i ? ",{}" : "{}";
  EXPECT_EQ(call("column_rank", "run_column_rank", R"([{"top_k":1000000,"candidates":[)" + cands + "]}]"), kGeneric);
  const std::string entry = R"(\"source\": \"\", \"column\": \"\", \"score\": 0.78, \"name_sim\": 1.0, )"
                            R"(\"type_boost\": 0.0, \"confidence_gap\": )";
  EXPECT_EQ(call("column_rank", "run_column_rank", R"([{"top_k":2,"candidates":[)" + cands + "]}]"),
            R"({"result":"{\"ranked\":[{\"id\": 0, )" + entry + R"(0.0}, {\"id\": 1, )" + entry +
                R"(0.0}],\"ambiguous\":false,\"gap\":0.0}"})");
}

}  // namespace
}  // namespace vorn::testing
