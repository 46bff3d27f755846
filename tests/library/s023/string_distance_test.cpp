// string_distance on worker_s023 over generated texts: edit_similarity
// against python-Levenshtein's distance, and damerau_levenshtein against the
// optimal-string-alignment table written out in Python; for texts past
// ASCII the same by characters (Python's str), with the bigram measures,
// common prefixes and suffixes.
#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S023_BIN;
const std::string M = "string_distance";

class StringDistance : public LibrarySuite<kWorker> {
 protected:
  // Our two distances of x and y appended to ours, and the lines that print
  // the references' to script.
  static void add_pair(const std::string& x, const std::string& y, std::string& script, std::vector<double>& ours) {
    const std::string args = "[\"" + x + "\",\"" + y + "\"]";
    script += "print(osa('" + x + "','" + y + "')); print(repr(sim('" + x + "','" + y + "')))\n";
    const std::vector<double> dl = reply_numbers(call(M, "damerau_levenshtein", args));
    const std::vector<double> es = reply_numbers(call(M, "edit_similarity", args));
    ASSERT_EQ(dl.size(), 1u) << args;
    ASSERT_EQ(es.size(), 1u) << args;
    ours.push_back(dl[0]);
    ours.push_back(es[0]);
  }
};

// Short texts over a small alphabet, so that swaps and repeats are common.
std::vector<std::string> texts(std::mt19937_64& rng, std::size_t count) {
  std::uniform_int_distribution<int> len(0, 12), ch(0, 3);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s;
    for (int k = len(rng); k > 0; --k) s.push_back(static_cast<char>('a' + ch(rng)));
    out.push_back(s);
  }
  return out;
}

const char kReference[] = R"(import Levenshtein
def osa(a, b):
    d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(len(a) + 1): d[i][0] = i
    for j in range(len(b) + 1): d[0][j] = j
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost)
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + cost)
    return d[len(a)][len(b)]
def sim(a, b):
    if not a and not b: return 1.0
    return 1.0 - Levenshtein.distance(a, b) / max(len(a), len(b))
)";

TEST_F(StringDistance, DistancesAgreeWithIndependentReferences) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  std::mt19937_64 rng(23);
  const std::vector<std::string> a = texts(rng, 150), b = texts(rng, 150);
  std::string script = kReference;
  std::vector<double> ours;
  for (std::size_t i = 0; i < a.size(); ++i) {
    add_pair(a[i], b[i], script, ours);
    if (HasFatalFailure()) return;
  }
  const std::vector<double> want = python_numbers(script, "s023_string_distance");
  ASSERT_EQ(want.size(), ours.size()) << "python-Levenshtein is missing";
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], want[i]) << "pair " << i / 2;
}

// Texts across the 64-byte steps of the bit-vector table, the second a copy
// of the first with substitutions, insertions, deletions and adjacent swaps.
TEST_F(StringDistance, TextsAcrossWordEdgesAgreeWithIndependentReferences) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  std::mt19937_64 rng(64);
  std::uniform_int_distribution<int> ch(0, 2), edit(0, 11);
  std::string script = kReference;
  std::vector<double> ours;
  for (const std::size_t n : {63, 64, 65, 127, 128, 129, 191, 192, 193}) {
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + ch(rng)));
    std::string b;
    for (std::size_t i = 0; i < n; ++i) {
      const int e = edit(rng);
      if (e == 0 && i + 1 < n) {
        b.push_back(a[i + 1]);
        b.push_back(a[i]);
        ++i;
      } else if (e == 1) {
        b.push_back(static_cast<char>('a' + ch(rng)));
      } else if (e == 2) {
        b.push_back(a[i]);
        b.push_back(static_cast<char>('a' + ch(rng)));
      } else if (e != 3) {
        b.push_back(a[i]);
      }
    }
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      add_pair(x, y, script, ours);
      if (HasFatalFailure()) return;
    }
  }
  const std::vector<double> want = python_numbers(script, "s023_string_distance_edges");
  ASSERT_EQ(want.size(), ours.size()) << "python-Levenshtein is missing";
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], want[i]) << "pair " << i / 2;
}

// Long texts stay linear in memory and are refused only past the budget.
TEST_F(StringDistance, LongTextsAgreeWithLevenshtein) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> ch(0, 25);
  std::string a, b;
  for (int i = 0; i < 3000; ++i) a.push_back(static_cast<char>('a' + ch(rng)));
  for (int i = 0; i < 2500; ++i) b.push_back(static_cast<char>('a' + ch(rng)));
  const std::vector<double> es = reply_numbers(call(M, "edit_similarity", "[\"" + a + "\",\"" + b + "\"]"));
  const std::vector<double> want = python_numbers(
      "import Levenshtein\na='" + a + "'\nb='" + b + "'\nprint(repr(1.0 - Levenshtein.distance(a, b) / 3000))\n",
      "s023_long_levenshtein");
  ASSERT_EQ(es.size(), 1u);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(es[0], want[0]);
}

// Texts of one- to four-byte characters, by characters: the distances as
// above, and the bigram, prefix, suffix and reverse functions against the
// same on Python's str.
TEST_F(StringDistance, NonAsciiTextsAgreeWithPythonByCharacters) {
  VORN_NEED_REFERENCE(python_imports("Levenshtein"), "python3-levenshtein");
  static const char* chars[] = {"a", "b", "é", "è", "日", "本", "😀", "ﬁ"};
  std::mt19937_64 rng(2324);
  auto draw = [&](std::size_t n) {
    std::vector<std::size_t> v(n);
    for (auto& c : v) c = rng() % 8;
    return v;
  };
  auto spell = [](const std::vector<std::size_t>& v) {
    std::string s;
    for (const std::size_t c : v) s += chars[c];
    return s;
  };
  std::string script = std::string(kReference) + R"(from collections import Counter
def grams(t): return [t[i:i + 2] for i in range(len(t) - 1)]
def shared(a, b): return sum((Counter(grams(a)) & Counter(grams(b))).values())
def dice(a, b):
    if len(a) < 2 and len(b) < 2: return 1.0 if a == b else 0.0
    if len(a) < 2 or len(b) < 2: return 0.0
    return 2.0 * shared(a, b) / (len(a) - 1 + len(b) - 1)
def overlap(a, b):
    if len(a) < 2 and len(b) < 2: return 1.0 if a == b else 0.0
    if len(a) < 2 or len(b) < 2: return 0.0
    return shared(a, b) / min(len(a) - 1, len(b) - 1)
def prefix(a, b):
    k = 0
    while k < min(len(a), len(b)) and a[k] == b[k]: k += 1
    return k
def show(a, b):
    print(repr(dice(a, b)), repr(overlap(a, b)), prefix(a, b), prefix(a[::-1], b[::-1]), len(grams(a)))
)";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::size_t n : {0, 1, 2, 3, 4, 7, 12, 64, 65, 100})
    for (int k = 0; k < 3; ++k) {
      // Most pairs share a prefix or a suffix.
      const std::vector<std::size_t> a = draw(n);
      std::vector<std::size_t> b = k == 2 ? draw(n + 1) : draw(n / 2);
      if (k == 0) b.insert(b.begin(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n / 2));
      if (k == 1) b.insert(b.end(), a.begin(), a.end());
      pairs.emplace_back(spell(a), spell(b));
    }
  std::vector<double> ours;
  for (const auto& [x, y] : pairs) {
    add_pair(x, y, script, ours);
    if (HasFatalFailure()) return;
  }
  for (const auto& [x, y] : pairs) script += "show('" + x + "', '" + y + "')\n";
  const std::vector<double> want = python_numbers(script, "s023_string_distance_characters");
  ASSERT_EQ(want.size(), ours.size() + 5 * pairs.size()) << "python-Levenshtein is missing";
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], want[i]) << "pair " << i / 2;
  std::size_t at = ours.size();
  for (const auto& [x, y] : pairs) {
    const std::string args = "[\"" + x + "\",\"" + y + "\"]";
    for (const char* f : {"dice_coefficient", "overlap_coefficient", "common_prefix_length", "common_suffix_length"}) {
      const std::vector<double> got = reply_numbers(call(M, f, args));
      ASSERT_EQ(got.size(), 1u) << f << " " << args;
      EXPECT_EQ(got[0], want[at++]) << f << " " << args;
    }
    // As many bigrams as characters less one, and the reverse read back.
    const std::string grams = call(M, "bigrams", "[\"" + x + "\"]");
    const auto commas = static_cast<double>(std::count(grams.begin(), grams.end(), ','));
    EXPECT_EQ(want[at] == 0 ? grams == ok("[]") : commas + 1 == want[at], true) << x << " -> " << grams;
    ++at;
    const std::string back = call(M, "string_reverse", "[\"" + x + "\"]");
    EXPECT_EQ(call(M, "string_reverse", "[" + back.substr(10, back.size() - 11) + "]"), ok("\"" + x + "\"")) << x;
  }
}

// Long texts of runs of one character each, of one to four bytes, the runs
// of lengths around the 8- and 16-byte steps of a reversal: reversed by
// characters, such a text is its runs in the opposite order (as Python's
// s[::-1] reads it). Long enough to be walked in several parts at once.
TEST_F(StringDistance, LongTextsReverseByCharacters) {
  static const char* chars[] = {"a", "\\n", "\\\"", "é", "ß", "日", "€", "😀", "𐍈"};
  std::mt19937_64 rng(2027);
  for (const std::size_t runs : {1, 3, 40, 2000}) {
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < runs; ++k) {
      const std::size_t len = std::vector<std::size_t>{1, 2, 3, 7, 8, 9, 15, 16, 17, 33}[rng() % 10];
      std::string run;
      const char* c = chars[rng() % 9];
      for (std::size_t i = 0; i < len; ++i) run += c;
      parts.push_back(run);
    }
    std::string text, back;
    for (const std::string& r : parts) text += r;
    for (std::size_t k = parts.size(); k-- > 0;) back += parts[k];
    EXPECT_EQ(call(M, "string_reverse", "[\"" + text + "\"]"), ok("\"" + back + "\"")) << runs;
  }
}

}  // namespace
}  // namespace vorn::testing
