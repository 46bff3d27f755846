// text.fuzzy on worker_s024: the edit distance's bit vectors and the
// subsequence table are charged to the call before they are built, so a
// comparison too large for one call is refused at once with the generic
// failure; the Jaro match is linear and answers. The worker answers the next
// call. The strings are too long to write out in a case table.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/expected_replies.h"
#include "support/library_fixture.h"
#include "support/reference.h"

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
  for (const char* f : {"longest_common_subsequence", "fuzzy_ratio"})
    EXPECT_EQ(call(M, f, args(160000, 160000)), generic(M, f)) << f;
  // The edit distance takes a 64-bit word of one string's bit vector for
  // each byte of the other: 6,250 x 400,000 words, a few steps each.
  for (const char* f : {"levenshtein_distance", "normalized_levenshtein"})
    EXPECT_EQ(call(M, f, args(400000, 400000)), generic(M, f)) << f;
  EXPECT_EQ(call(M, "levenshtein_distance", R"(["kitten","sitting"])"), ok("3"));
}

// The Jaro match takes every byte of the first string once and every
// position of the second once, however long the windows: strings of a
// million bytes, all alike or never alike, answer.
TEST_F(FuzzyLimits, LongJaroWindowsAnswer) {
  const std::string same = std::string(1000000, '}');
  const std::string pair = "[\"" + same + "\",\"" + same + "\"]";
  EXPECT_EQ(call(M, "jaro_similarity", pair), ok("1.0"));
  EXPECT_EQ(call(M, "jaro_winkler_similarity", pair), ok("1.0"));
  EXPECT_EQ(call(M, "jaro_similarity", args(300000, 300000)), ok("0.0"));
  EXPECT_EQ(call(M, "jaro_similarity", R"(["MARTHA","MARHTA"])"), ok("0.9444444444444445"));
}

// Strings of "acgt" from a 64-bit linear congruential stream (the top two
// bits of each state), after the prefix "acg": windows of 3,000 bytes where
// most bytes find a match after a few taken ones. Expected values from a
// textbook Jaro-Winkler in Python.
std::string dna(std::size_t n, uint64_t x) {
  std::string s = "acg";
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s += "acgt"[x >> 62];
  }
  return s;
}

TEST_F(FuzzyLimits, JaroOfLongRandomStrings) {
  const std::string a = dna(6000, 1), b = dna(4500, 2);
  EXPECT_EQ(call(M, "jaro_similarity", "[\"" + a + "\",\"" + b + "\"]"), ok("0.791458479066041"));
  EXPECT_EQ(call(M, "jaro_similarity", "[\"" + b + "\",\"" + a + "\"]"), ok("0.791458479066041"));
  EXPECT_EQ(call(M, "jaro_winkler_similarity", "[\"" + a + "\",\"" + b + "\"]"), ok("0.8540209353462287"));
  EXPECT_EQ(call(M, "jaro_winkler_similarity", "[\"" + b + "\",\"" + a + "\",0.25]"), ok("0.9478646197665103"));
}

// Pairs that share a prefix and a suffix around a differing middle, across
// the 64-byte steps of the bit vectors, against python-Levenshtein on the
// same bytes (all ASCII here, so its characters are the bytes).
TEST_F(FuzzyLimits, DistancesAcrossWordEdgesAgreeWithLevenshtein) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  std::mt19937_64 rng(65);
  std::uniform_int_distribution<int> ch(0, 2);
  auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + ch(rng)));
    return s;
  };
  std::string script = "import Levenshtein\n";
  std::vector<double> ours;
  for (const std::size_t fix : {0, 1, 64, 100})
    for (const std::size_t n : {1, 63, 64, 65, 127, 128, 129, 200}) {
      const std::string pre = text(fix), post = text(fix / 2);
      const std::string a = pre + text(n) + post, b = pre + text(n + n / 3) + post;
      for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, a + a}}) {
        script += "print(Levenshtein.distance('" + x + "','" + y + "'))\n";
        const std::vector<double> d = reply_numbers(call(M, "levenshtein_distance", "[\"" + x + "\",\"" + y + "\"]"));
        ASSERT_EQ(d.size(), 1u);
        ours.push_back(d[0]);
      }
    }
  const std::vector<double> want = python_numbers(script, "s024_levenshtein_edges");
  ASSERT_EQ(want.size(), ours.size()) << "python-Levenshtein is missing";
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], want[i]) << "pair " << i;
}

}  // namespace
}  // namespace vorn::testing
