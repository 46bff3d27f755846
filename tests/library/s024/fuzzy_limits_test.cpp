// text.fuzzy on worker_s024: the quadratic tables are charged to the call
// before they are built, so a comparison too large for one call is refused
// at once with the generic failure, and the worker answers the next call.
// The strings are too long to write out in a case table.
#include <string>

#include "support/expected_replies.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;
class FuzzyLimits : public LibrarySuite<kWorker> {};

const std::string M = "text.fuzzy";

std::string args(std::size_t m, std::size_t n) {
  return "[\"" + std::string(m, 'a') + "\",\"" + std::string(n, 'b') + "\"]";
}

TEST_F(FuzzyLimits, TablesPastTheCallBudgetAreRefusedAtOnce) {
  // 50,000 x 50,000 cells of two steps each pass the 2^32-step budget.
  for (const char* f : {"levenshtein_distance", "normalized_levenshtein", "longest_common_subsequence",
                        "fuzzy_ratio"})
    EXPECT_EQ(call(M, f, args(50000, 50000)), generic(M, f)) << f;
  // The Jaro window scan: 92,000 x 91,999 cells of one step each.
  EXPECT_EQ(call(M, "jaro_similarity", args(92000, 92000)), generic(M, "jaro_similarity"));
  EXPECT_EQ(call(M, "levenshtein_distance", R"(["kitten","sitting"])"), ok("3"));
}

}  // namespace
}  // namespace vorn::testing
