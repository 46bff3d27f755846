// text.regex on worker_s024 over generated patterns and texts, against
// Python's re on bytes: whole-text match (re.fullmatch), the first start
// (re.search, where it does not start at the text's end) and the matches of
// patterns that cannot match the empty text (re.findall). Patterns use the
// syntax both share: literals, ".", two classes, \d, one quantifier per atom
// and at most one "|"; anchors on single alternatives, where re means the
// same (whole-text match, search with a leading "^").
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;
class Regex : public LibrarySuite<kWorker> {};

const std::string M = "text.regex";

std::string pattern(std::mt19937_64& rng) {
  static const char* atoms[] = {"a", "b", ".", "[ab]", "[^a]", "\\\\d", "c"};
  static const char* quants[] = {"", "", "*", "+", "?"};
  std::string p;
  const int alternatives = rng() % 4 == 0 ? 2 : 1;
  for (int alt = 0; alt < alternatives; ++alt) {
    if (alt) p += "|";
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) p += std::string(atoms[rng() % 7]) + quants[rng() % 5];
  }
  // Anchors on single alternatives: a leading "^" everywhere, a trailing "$"
  // for whole-text matching only (the search below leaves it out).
  if (alternatives == 1 && rng() % 3 == 0) p = "^" + p;
  if (alternatives == 1 && rng() % 4 == 0) p += "$";
  return p;
}

std::string text(std::mt19937_64& rng) {
  std::string t;
  const int n = static_cast<int>(rng() % 7);
  for (int i = 0; i < n; ++i) t += "ab1c"[rng() % 4];
  return t;
}

// The lengths of the strings in a list reply whose strings hold no quotes
// or escapes.
std::vector<std::size_t> string_lengths(const std::string& reply) {
  std::vector<std::size_t> got;
  for (std::size_t q = reply.find('"', 10); q != std::string::npos; q = reply.find('"', q + 1)) {
    const std::size_t e = reply.find('"', q + 1);
    if (e == std::string::npos) break;
    got.push_back(e - q - 1);
    q = e;
  }
  return got;
}

// A run ("*" or "+") followed by one to three atoms taken once, sometimes
// after a first atom or beside a second alternative.
std::string run_pattern(std::mt19937_64& rng) {
  static const char* runs[] = {"[a-z]", "\\\\w", "[ab]", "a", ".", "[^ ]", "[a-c]", "\\\\S"};
  static const char* tails[] = {"a", "b", "i", "n", "g", "[ab]", "\\\\d", " ", "@", "[^a]"};
  std::string p;
  if (rng() % 4 == 0) p += tails[rng() % 10];
  p += std::string(runs[rng() % 8]) + (rng() % 3 == 0 ? "*" : "+");
  const int n = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) p += tails[rng() % 10];
  if (rng() % 5 == 0) p += std::string("|") + tails[rng() % 10] + runs[rng() % 8] + "+" + tails[rng() % 10];
  return p;
}

// Up to 120 bytes of short words over the bytes the patterns use.
std::string run_text(std::mt19937_64& rng) {
  static const char* pieces[] = {"a", "b", "ab", "ing", "in", "g", "n", "i", " ", "@", "1", "c", "aaaa", "sing"};
  std::string t;
  const std::size_t n = rng() % 121;
  while (t.size() < n) t += pieces[rng() % 14];
  t.resize(n);
  return t;
}

TEST_F(Regex, AgreesWithPythonRe) {
  std::mt19937_64 rng(2024);
  std::vector<std::pair<std::string, std::string>> cases;
  std::string script = "import re\ncases = [\n";
  for (int i = 0; i < 300; ++i) {
    cases.emplace_back(pattern(rng), text(rng));
    script += "  ('" + cases.back().first + "', '" + cases.back().second + "'),\n";
  }
  // Per case: fullmatch, search start (-2 where re starts at the end), and
  // the number of matches then their lengths (-1 alone where the pattern
  // can match the empty text).
  script += R"(]
for p, t in cases:
    rx = re.compile(p.encode()); tb = t.encode()
    print(1 if rx.fullmatch(tb) else 0)
    m = rx.search(tb)
    print(-1 if m is None else (-2 if m.start() == len(tb) else m.start()))
    if rx.fullmatch(b'') is not None:
        print(-1)
    else:
        found = rx.findall(tb)
        print(len(found), *[len(x) for x in found])
)";
  const auto ref = python_numbers(script, "s024_regex_re");
  ASSERT_FALSE(ref.empty()) << "python3 did not run";
  std::size_t at = 0;
  for (const auto& [p, t] : cases) {
    ASSERT_LT(at + 3, ref.size() + 1);
    const std::string args = "[\"" + p + "\",\"" + t + "\"]";
    EXPECT_EQ(call(M, "regex_match", args), ok(ref[at] == 1 ? "true" : "false")) << args;
    const auto start = static_cast<long long>(ref[at + 1]);
    const bool anchored = p[0] == '^' || p.back() == '$';
    if (start != -2 && p.back() != '$') {
      EXPECT_EQ(call(M, "regex_search", args), ok(std::to_string(start))) << args;
    }
    const auto count = static_cast<long long>(ref[at + 2]);
    at += 3;
    if (count < 0 || anchored) {
      at += count < 0 ? 0 : static_cast<std::size_t>(count);
      continue;
    }
    std::vector<std::size_t> lengths;
    for (long long k = 0; k < count; ++k) lengths.push_back(static_cast<std::size_t>(ref[at + static_cast<std::size_t>(k)]));
    at += static_cast<std::size_t>(count);
    const auto reply = call(M, "regex_find_all", args);
    // Compare the match lengths in order: the reply's strings have no quotes
    // or escapes inside (texts are over a, b, 1, c).
    EXPECT_EQ(string_lengths(reply), lengths) << args << " -> " << reply;
  }
  EXPECT_EQ(at, ref.size());
}

// Runs followed by atoms taken once, over texts long enough to hold many
// runs: the first start (re.search), the matches' lengths (re.findall) and
// the lengths of the pieces between them (re.split), which together fix
// every match's place.
TEST_F(Regex, RunsBeforeFixedAtomsAgreeWithPythonRe) {
  std::mt19937_64 rng(77);
  std::vector<std::pair<std::string, std::string>> cases;
  std::string script = "import re\ncases = [\n";
  for (int i = 0; i < 300; ++i) {
    cases.emplace_back(run_pattern(rng), run_text(rng));
    script += "  ('" + cases.back().first + "', '" + cases.back().second + "'),\n";
  }
  script += R"(]
for p, t in cases:
    rx = re.compile(p.encode()); tb = t.encode()
    m = rx.search(tb)
    print(-1 if m is None else m.start())
    found = rx.findall(tb)
    print(len(found), *[len(x) for x in found])
    pieces = rx.split(tb)
    print(len(pieces), *[len(x) for x in pieces])
)";
  const auto ref = python_numbers(script, "s024_regex_runs_re");
  ASSERT_FALSE(ref.empty()) << "python3 did not run";
  std::size_t at = 0;
  const auto lengths = [&] {
    std::vector<std::size_t> v(static_cast<std::size_t>(ref.at(at)));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<std::size_t>(ref.at(at + 1 + k));
    at += 1 + v.size();
    return v;
  };
  for (const auto& [p, t] : cases) {
    const std::string args = "[\"" + p + "\",\"" + t + "\"]";
    EXPECT_EQ(call(M, "regex_search", args), ok(std::to_string(static_cast<long long>(ref.at(at++))))) << args;
    const auto found = lengths();
    const auto reply = call(M, "regex_find_all", args);
    EXPECT_EQ(string_lengths(reply), found) << args << " -> " << reply;
    const auto pieces = lengths();
    const auto split = call(M, "regex_split", args);
    EXPECT_EQ(string_lengths(split), pieces) << args << " -> " << split;
  }
  EXPECT_EQ(at, ref.size());
}

}  // namespace
}  // namespace vorn::testing
