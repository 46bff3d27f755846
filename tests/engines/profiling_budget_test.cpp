// The profiling engines' text comparisons against the call budget: each
// pays for its worst shape as it begins, so a budget short of that work
// refuses the request, and one that holds it answers as an unmetered call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/work_meter.h"
#include "engines/profiling/engine_bodies.h"

namespace vorn::profiling {
namespace {

// `n` lowercase letters from a fixed seed: two texts of different seeds
// share no long prefix or suffix, so a distance walks them whole.
std::string letters(std::size_t n, uint64_t seed) {
  std::string out(n, 'a');
  for (char& c : out) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>('a' + (seed >> 33) % 26);
  }
  return out;
}

struct Case {
  const char* what;
  std::string (*reply)(std::string_view);
  std::string request;
  uint64_t short_budget;  // less than the comparison's own work
  uint64_t whole_budget;  // the whole request's work, with room
};

TEST(ProfilingBudget, TextComparisonsPayForTheirWork) {
  const std::string a20k = letters(20000, 1), b20k = letters(20000, 2);
  const std::string a1k = letters(1000, 3), b1k = letters(1000, 4);
  const std::string a2k = letters(2000, 5), b2k = letters(2000, 6);
  const Case cases[] = {
      // The edit distance of two 20,000-byte names walks 313 words of one
      // name's bits for each byte of the other, a dozen word operations each
      // (guard::kFewOps steps): 25,040,000 steps before the bigrams.
      {"column_match", column_match_reply,
       R"({"engine_type":"column_match","min_confidence":0,"columns_a":[{"name":")" + a20k +
           R"(","semantic_type":"metric"}],"columns_b":[{"name":")" + b20k + R"(","semantic_type":"metric"}]})",
       uint64_t{313} * 20000 * guard::kFewOps, uint64_t{2} * 313 * 20000 * guard::kFewOps},
      // A hint and a token of 1,000 bytes each: two lists of 999 bigram codes
      // sorted, some 2,000 x 11 comparisons.
      {"string_similarity", string_similarity_reply,
       R"({"engine_type":"string_similarity","hint_words":[")" + a1k + R"("],"columns":[")" + b1k + R"("]})",
       2000 * 11, 2000 * 11 * 16},
      // Two fields of 2,000 bytes from different sources: 4,000 x 12.
      {"join_detect", join_detect_reply,
       R"({"engine_type":"join_detect","min_confidence":0,"columns":{"a.)" + a2k + R"(":{"values":[1,2]},"b.)" +
           b2k + R"(":{"values":[2,3]}}})",
       4000 * 12, 4000 * 12 * 16},
  };
  for (const Case& c : cases) {
    const std::string unmetered = c.reply(c.request);
    ASSERT_EQ(unmetered.find("error"), std::string::npos) << c.what << ": " << unmetered.substr(0, 200);
    {
      guard::CallScope call(c.short_budget);
      EXPECT_THROW(c.reply(c.request), BudgetRefusal) << c.what;
    }
    guard::CallScope call(c.whole_budget);
    EXPECT_EQ(c.reply(c.request), unmetered) << c.what;
  }
}

}  // namespace
}  // namespace vorn::profiling
