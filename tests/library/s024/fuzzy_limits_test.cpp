// text.fuzzy on worker_s024: the quadratic tables are charged to the call
// before they are built, so a comparison too large for one call is refused
// at once with the generic failure; the Jaro scans pay as they read. The
// worker answers the next call. The strings are too long to write out in a
// case table.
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
  // 160,000 x 160,000 cells, each a few steps: far past the 2^32-step
  // budget, refused before the table is built.
  for (const char* f : {"levenshtein_distance", "normalized_levenshtein", "longest_common_subsequence",
                        "fuzzy_ratio"})
    EXPECT_EQ(call(M, f, args(160000, 160000)), generic(M, f)) << f;
  EXPECT_EQ(call(M, "levenshtein_distance", R"(["kitten","sitting"])"), ok("3"));
}

// The Jaro window scans stop at their first match and pay for the cells
// they read: 300,000 x 300,000 bytes that never match read ten times the
// budget's worth and are refused once it is spent.
TEST_F(FuzzyLimits, JaroScansPastTheCallBudgetAreRefused) {
  EXPECT_EQ(call(M, "jaro_similarity", args(300000, 300000)), generic(M, "jaro_similarity"));
  EXPECT_EQ(call(M, "jaro_similarity", R"(["MARTHA","MARHTA"])"), ok("0.9444444444444445"));
}

}  // namespace
}  // namespace vorn::testing
