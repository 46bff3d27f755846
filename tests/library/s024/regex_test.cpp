// text.regex on worker_s024 over generated patterns and texts, against
// Python's re on bytes: whole-text match (re.fullmatch), the first start
// (re.search, where it does not start at the text's end) and the matches of
// patterns that cannot match the empty text (re.findall). Patterns use the
// syntax both share: literals, ".", two classes, \d, one quantifier per atom
// and at most one "|"; anchors on single alternatives, where re means the
// same (whole-text match, search with a leading "^"). Patterns with groups
// and counts are compared the same way, and over inputs too long to write
// out: deep nesting, large counts, backtracking that re takes exponential
// time over.
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;
// The numbers a reference script printed, read in order: a whole number, or
// a count followed by that many lengths.
class Numbers {
 public:
  explicit Numbers(std::vector<double> v) : v_(std::move(v)) {}
  bool empty() const { return v_.empty(); }
  bool done() const { return at_ == v_.size(); }
  std::string next() { return std::to_string(static_cast<long long>(v_.at(at_++))); }
  std::vector<std::size_t> lengths() {
    std::vector<std::size_t> out(static_cast<std::size_t>(v_.at(at_++)));
    for (auto& x : out) x = static_cast<std::size_t>(v_.at(at_++));
    return out;
  }

 private:
  std::vector<double> v_;
  std::size_t at_ = 0;
};

class Regex : public LibrarySuite<kWorker> {
 protected:
  // The lengths of the matches of regex_find_all and of the pieces of
  // regex_split against the next two length lists (the strings hold no
  // quotes or escapes).
  static void expect_scan(Numbers& ref, const std::string& args);
};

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

void Regex::expect_scan(Numbers& ref, const std::string& args) {
  const auto found = ref.lengths();
  const auto all = call(M, "regex_find_all", args);
  EXPECT_EQ(string_lengths(all), found) << args << " -> " << all;
  const auto pieces = ref.lengths();
  const auto split = call(M, "regex_split", args);
  EXPECT_EQ(string_lengths(split), pieces) << args << " -> " << split;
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
  Numbers ref(python_numbers(script, "s024_regex_runs_re"));
  ASSERT_FALSE(ref.empty()) << "python3 did not run";
  for (const auto& [p, t] : cases) {
    const std::string args = "[\"" + p + "\",\"" + t + "\"]";
    EXPECT_EQ(call(M, "regex_search", args), ok(ref.next())) << args;
    expect_scan(ref, args);
  }
  EXPECT_TRUE(ref.done());
}

// Groups (capturing or not, "|" inside, empty alternatives), nested up to
// twice, each atom or group with one of "*", "+", "?", a count or nothing.
std::string group_pattern(std::mt19937_64& rng, int depth) {
  static const char* atoms[] = {"a", "b", ".", "[ab]", "\\\\d", "c", "[^a]"};
  static const char* quants[] = {"", "", "", "*", "+", "?", "{2}", "{0,2}", "{1,}", "{,2}", "{1,3}", "{0}"};
  std::string p;
  const int n = static_cast<int>(rng() % 3) + (depth == 0 ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    if (depth < 2 && rng() % 3 == 0) {
      p += rng() % 3 == 0 ? "(?:" : "(";
      const int alternatives = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < alternatives; ++k) p += (k ? "|" : "") + group_pattern(rng, depth + 1);
      p += ")";
    } else {
      p += atoms[rng() % 7];
    }
    p += quants[rng() % 12];
  }
  if (depth == 0 && rng() % 5 == 0) p += "|" + group_pattern(rng, 1);
  return p;
}

// Per case: re.fullmatch; the first start below the text's length where
// re.match succeeds, without and with "\Z" after the pattern (the dialect's
// trailing "$"); whether re.match succeeds at 0 (a leading "^"); and the
// lengths of the matches and of the pieces that the dialect's scan finds,
// re.match at each start giving the match there, one byte on after an empty
// one.
TEST_F(Regex, GroupsAndCountsAgreeWithPythonRe) {
  std::mt19937_64 rng(60103);
  std::vector<std::pair<std::string, std::string>> cases;
  std::string script = "import re\ncases = [\n";
  while (cases.size() < 400) {
    const std::string p = group_pattern(rng, 0);
    if (p.find_first_of("({") == std::string::npos) continue;
    cases.emplace_back(p, text(rng));
    script += "  ('" + cases.back().first + "', '" + cases.back().second + "'),\n";
  }
  script += R"(]
def first(rx, t):
    return next((i for i in range(len(t)) if rx.match(t, i)), -1)
for p, t in cases:
    rx = re.compile(p); rz = re.compile('(?:' + p + r')\Z')
    print(1 if rx.fullmatch(t) else 0, first(rx, t), first(rz, t), 0 if rx.match(t) else -1)
    found, pieces, s, i = [], [], 0, 0
    while i <= len(t):
        m = rx.match(t, i)
        if m is None:
            i += 1
            continue
        found.append(m.end() - i)
        if m.end() > i:
            pieces.append(i - s)
            s = i = m.end()
        else:
            i += 1
    pieces.append(len(t) - s)
    print(len(found), *found)
    print(len(pieces), *pieces)
)";
  Numbers ref(python_numbers(script, "s024_regex_groups_re"));
  ASSERT_FALSE(ref.empty()) << "python3 did not run";
  for (const auto& [p, t] : cases) {
    const std::string args = "[\"" + p + "\",\"" + t + "\"]";
    EXPECT_EQ(call(M, "regex_match", args), ok(ref.next() == "1" ? "true" : "false")) << args;
    EXPECT_EQ(call(M, "regex_search", args), ok(ref.next())) << args;
    EXPECT_EQ(call(M, "regex_search", "[\"" + p + "$\",\"" + t + "\"]"), ok(ref.next())) << args << " with $";
    EXPECT_EQ(call(M, "regex_search", "[\"^" + p + "\",\"" + t + "\"]"), ok(ref.next())) << args << " with ^";
    expect_scan(ref, args);
  }
  EXPECT_TRUE(ref.done());
}

std::string match_args(const std::string& pattern, const std::string& text) {
  return "[\"" + pattern + "\",\"" + text + "\"]";
}

TEST_F(Regex, GroupsNestAtMost500Deep) {
  const std::string deep = std::string(500, '(') + "a" + std::string(500, ')');
  EXPECT_EQ(call(M, "regex_match", match_args(deep, "a")), ok("true"));
  EXPECT_EQ(call(M, "regex_match", match_args("(" + deep + ")", "a")), generic(M, "regex_match"));
  EXPECT_EQ(call(M, "regex_match", match_args(std::string(100000, '(') + "a", "a")), generic(M, "regex_match"));
}

// 100 x 100 x 100 is a million "a": past the program's written-out size the
// counts run as loops, over a text of a million bytes.
TEST_F(Regex, NestedCountsOverLongTexts) {
  const std::string million(1000000, 'a');
  EXPECT_EQ(call(M, "regex_match", match_args("((a{100}){100}){100}", million)), ok("true"));
  EXPECT_EQ(call(M, "regex_match", match_args("((a{100}){100}){100}", million.substr(1))), ok("false"));
  EXPECT_EQ(call(M, "regex_match", match_args("((a{10}|b){10}){10}", million.substr(0, 1000))), ok("true"));
  EXPECT_EQ(call(M, "regex_search", match_args("(ab){3}c", million + "abababc")), ok("1000000"));
}

// Patterns whose backtracking re takes time exponential in the text's length
// for (every split of the run of a between the repetitions is tried): a
// place of the pattern that failed at a position is not tried there again,
// so these answer over 20,000 bytes. Without the final byte they match.
TEST_F(Regex, NestedRepetitionsAnswerOverLongTexts) {
  const std::string run(20000, 'a');
  for (const char* p : {"(a|a)*b", "(a+)+b", "(a|aa)+b", "((a|a)(a|a))*b", "(a+a+)+b", "(?:a*a){2,}b"}) {
    EXPECT_EQ(call(M, "regex_match", match_args(p, run)), ok("false")) << p;
    EXPECT_EQ(call(M, "regex_search", match_args(p, run)), ok("-1")) << p;
    EXPECT_EQ(call(M, "regex_match", match_args(p, run + "b")), ok("true")) << p;
  }
  EXPECT_EQ(call(M, "regex_find_all", match_args("(a|aa)+c", run)), ok("[]"));
}

}  // namespace
}  // namespace vorn::testing
