// string_distance on worker_s023 over generated texts: edit_similarity
// against python-Levenshtein's distance, and damerau_levenshtein against the
// optimal-string-alignment table written out in Python.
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
    ASSERT_EQ(dl.size(), 1u);
    ASSERT_EQ(es.size(), 1u);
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

}  // namespace
}  // namespace vorn::testing
