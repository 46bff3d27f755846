// text.fuzzy on worker_s024: the bit vectors of the edit distance and of
// the common subsequence are charged to the call before they are built, so a
// comparison too large for one call is refused at once with the generic
// failure; the Jaro match is linear and answers. The worker answers the next
// call. The strings are too long to write out in a case table. Non-ASCII
// strings are compared by characters, against Python's str.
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
  // The edit distance and the common subsequence take a 64-bit word of one
  // string's bit vector for each byte of the other: 6,250 x 400,000 words, a
  // few steps each, far past the 2^32-step budget, refused before the walk.
  for (const char* f : {"levenshtein_distance", "normalized_levenshtein", "longest_common_subsequence", "fuzzy_ratio"})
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

// Strings of one- to four-byte characters, by characters: the distances
// against python-Levenshtein and the Jaro-Winkler, subsequence and Hamming
// counts against textbook forms, all on Python's str (code points). Lengths
// cross the 64-character words of the bit vectors; the last pairs draw from
// 3,000 CJK characters, so that most characters occur once.
TEST_F(FuzzyLimits, NonAsciiStringsAgreeWithPythonByCharacters) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  static const char* chars[] = {"a", "b", "e", "é", "è", "ß", "日", "本", "😀", "ﬁ"};
  std::mt19937_64 rng(60104);
  auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += chars[rng() % 10];
    return s;
  };
  auto cjk = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned cp = 0x4E00 + static_cast<unsigned>(rng() % 3000);
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::size_t n : {0, 1, 2, 3, 5, 8, 13, 63, 64, 65, 130})
    for (int k = 0; k < 3; ++k) pairs.emplace_back(text(n), text(n + static_cast<std::size_t>(rng() % 3)));
  for (const std::size_t n : {40, 200, 1500}) pairs.emplace_back(cjk(n), cjk(n + n / 10));
  std::string script = R"(import Levenshtein
from fractions import Fraction
def jaro(a, b):
    m, n = len(a), len(b)
    if m == 0 and n == 0: return 1.0
    if m == 0 or n == 0: return 0.0
    w = max(max(m, n) // 2 - 1, 0)
    fa, fb, c = [0] * m, [0] * n, 0
    for i in range(m):
        for k in range(max(0, i - w), min(i + w + 1, n)):
            if not fb[k] and a[i] == b[k]:
                fa[i] = fb[k] = 1; c += 1; break
    if c == 0: return 0.0
    k = t = 0
    for i in range(m):
        if not fa[i]: continue
        while not fb[k]: k += 1
        if a[i] != b[k]: t += 1
        k += 1
    return (c / m + c / n + (c - t * 0.5) / c) / 3.0
def jw(a, b):
    j, l = jaro(a, b), 0
    while l < min(4, len(a), len(b)) and a[l] == b[l]: l += 1
    return float(Fraction(l * 0.1) * Fraction(1.0 - j) + Fraction(j))
def lcs(a, b):
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for k, y in enumerate(b): cur.append(prev[k] + 1 if x == y else max(prev[k + 1], cur[k]))
        prev = cur
    return prev[-1]
def show(a, b):
    d = Levenshtein.distance(a, b)
    print(d, repr(1.0 - d / max(len(a), len(b))) if a or b else 1.0, repr(jaro(a, b)), repr(jw(a, b)), lcs(a, b),
          Levenshtein.hamming(a, b) if len(a) == len(b) else -1)
)";
  for (const auto& [a, b] : pairs) script += "show('" + a + "', '" + b + "')\n";
  const std::vector<double> want = python_numbers(script, "s024_fuzzy_characters");
  ASSERT_EQ(want.size(), 6 * pairs.size()) << "python-Levenshtein is missing";
  std::size_t at = 0;
  for (const auto& [a, b] : pairs) {
    const std::string args = "[\"" + a + "\",\"" + b + "\"]";
    for (const char* f : {"levenshtein_distance", "normalized_levenshtein", "jaro_similarity",
                          "jaro_winkler_similarity", "longest_common_subsequence"}) {
      const std::vector<double> got = reply_numbers(call(M, f, args));
      ASSERT_EQ(got.size(), 1u) << f << " " << args;
      EXPECT_EQ(got[0], want[at]) << f << " " << args;
      ++at;
    }
    if (want[at] < 0) EXPECT_EQ(call(M, "hamming_distance", args), generic(M, "hamming_distance")) << args;
    else EXPECT_EQ(call(M, "hamming_distance", args), ok(std::to_string(static_cast<int>(want[at])))) << args;
    ++at;
  }
}

// The common subsequence of strings that share a prefix and a suffix around
// differing middles, across the 64-character words of the bit vectors, and
// of 40,000-character strings (1.6e9 table cells, past what a table would
// be allowed): fuzzy_ratio against python-Levenshtein's ratio (2 LCS /
// (len(a) + len(b)), its indel form), the length read back from it. ASCII
// and by characters.
TEST_F(FuzzyLimits, CommonSubsequencesAgreeWithLevenshteinRatio) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  static const char* ascii[] = {"a", "b", "c"};
  static const char* wide[] = {"a", "é", "日", "😀"};
  std::mt19937_64 rng(4011);
  auto text = [&](std::size_t n, bool chars) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += chars ? wide[rng() % 4] : ascii[rng() % 3];
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const bool chars : {false, true}) {
    for (const std::size_t fix : {0, 1, 70})
      for (const std::size_t n : {1, 63, 64, 65, 127, 128, 129, 300}) {
        const std::string pre = text(fix, chars), post = text(fix / 2, chars);
        pairs.emplace_back(pre + text(n, chars) + post, pre + text(n + n / 3, chars) + post);
      }
    pairs.emplace_back(text(40000, chars), text(40000, chars));
  }
  std::string script = "import Levenshtein\n";
  for (const auto& [a, b] : pairs)
    script += "r = Levenshtein.ratio('" + a + "', '" + b + "'); print(repr(r), round(r * (len('" + a + "') + len('" +
              b + "')) / 2))\n";
  const std::vector<double> want = python_numbers(script, "s024_fuzzy_ratio");
  ASSERT_EQ(want.size(), 2 * pairs.size()) << "python-Levenshtein is missing";
  std::size_t at = 0;
  for (const auto& [a, b] : pairs) {
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      const std::string args = "[\"" + x + "\",\"" + y + "\"]";
      const std::vector<double> r = reply_numbers(call(M, "fuzzy_ratio", args));
      const std::vector<double> l = reply_numbers(call(M, "longest_common_subsequence", args));
      ASSERT_EQ(r.size(), 1u) << x.size() << " " << y.size();
      ASSERT_EQ(l.size(), 1u) << x.size() << " " << y.size();
      EXPECT_EQ(r[0], want[at]) << x.size() << " " << y.size();
      EXPECT_EQ(l[0], want[at + 1]) << x.size() << " " << y.size();
    }
    at += 2;
  }
}

}  // namespace
}  // namespace vorn::testing
