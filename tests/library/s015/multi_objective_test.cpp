// multi_objective on worker_s015 with an input too long for a case file.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class MultiObjective : public LibrarySuite<kWorker> {};

const std::string M = "multi_objective";

// Short points are padded to the first point's length; a padded table that
// could not fit a reply is refused.
TEST_F(MultiObjective, NormaliseRefusesAnOversizedTable) {
  std::string first = "[0";
  for (int i = 1; i < 100000; ++i) first += ",1";
  first += "]";
  std::string points = "[" + first;
  for (int i = 0; i < 200; ++i) points += ",[]";
  points += "]";
  EXPECT_EQ(call(M, "normalize_objectives", "[" + points + "]").rfind(R"({"error":"result_too_large: the result would hold at least )", 0), 0u);
}

}  // namespace
}  // namespace vorn::testing
