// regex_engine on worker_s019 against Python's re over generated patterns of
// the syntax both share (literals, ".", escaped punctuation, classes of
// members and forward ranges, "*", "+", "?" after an atom, a leading "^" and
// a final "$"), on bytes with DOTALL and "\Z" for the end anchor; and the
// work bound on patterns that a backtracking matcher cannot finish.
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;
class RegexEngine : public LibrarySuite<kWorker> {};

const std::string M = "regex_engine";

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string args(const std::string& pattern, const std::string& text) { return "[" + quoted(pattern) + "," + quoted(text) + "]"; }

struct Shared {
  std::string pattern;  // our syntax
  bool head = false, tail = false;
  std::string core;     // without the anchors
};

Shared random_pattern(std::mt19937_64& rng) {
  static const std::vector<std::string> atoms = {"a", "b", "c", "a", "b", ".", "\xc3\xa9", "[ab]", "[a-c]", "[b-c]",
                                                 "[-a]", "[a-]", "[\xc3\xa9]", "[c.]", "\\.", "\\*", "\\$", "\\^",
                                                 "\\[", "\\\\", "\\+"};
  static const std::vector<std::string> quantifiers = {"", "", "", "*", "+", "?"};
  Shared p;
  const int n = 1 + static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) p.core += atoms[rng() % atoms.size()] + quantifiers[rng() % quantifiers.size()];
  p.head = rng() % 4 == 0;
  p.tail = rng() % 4 == 0;
  p.pattern = (p.head ? "^" : "") + p.core + (p.tail ? "$" : "");
  return p;
}

std::string random_text(std::mt19937_64& rng, std::size_t length) {
  static const std::vector<std::string> pieces = {"a", "b", "c", "a", "b", "c", ".", "*", "$", "^",
                                                  "[", "\\", "\n", "\xc3\xa9", "-", "+"};
  std::string t;
  while (t.size() < length) t += pieces[rng() % pieces.size()];
  return t;
}

// regex_match is fullmatch; regex_search is search; regex_find_first is the
// leftmost start below the text's length (0 for an empty text) and, for it,
// the shortest candidate that fullmatches on its own.
TEST_F(RegexEngine, AgreesWithPythonRe) {
  std::mt19937_64 rng(19);
  std::string script =
      "import re\n"
      "def case(p, head, tail, t):\n"
      "    p, t = bytes.fromhex(p), bytes.fromhex(t)\n"
      "    full = re.compile(p, re.S)\n"
      "    anywhere = re.compile((b'^' if head else b'') + p + (b'\\\\Z' if tail else b''), re.S)\n"
      "    print(1 if full.fullmatch(t) else 0, 1 if anywhere.search(t) else 0)\n"
      "    for s in range(max(len(t), 1)):\n"
      "        for e in range(s, len(t) + 1):\n"
      "            if full.fullmatch(t[s:e]):\n"
      "                print(s, e)\n"
      "                return\n"
      "    print(-1, -1)\n";
  std::vector<double> ours;
  for (int k = 0; k < 300; ++k) {
    const Shared p = random_pattern(rng);
    for (int j = 0; j < 7; ++j) {
      const std::string t = random_text(rng, j == 6 ? 60 : rng() % 11);
      script += "case('" + hex(p.core) + "'," + (p.head ? "1" : "0") + "," + (p.tail ? "1" : "0") + ",'" + hex(t) + "')\n";
      const std::string a = args(p.pattern, t);
      const std::string match = call(M, "regex_match", a), search = call(M, "regex_search", a);
      ours.push_back(match == R"({"result":true})" ? 1 : match == R"({"result":false})" ? 0 : -9);
      ours.push_back(search == R"({"result":true})" ? 1 : search == R"({"result":false})" ? 0 : -9);
      std::vector<double> span = reply_numbers(call(M, "regex_find_first", a));
      if (span.empty()) span = {-1, -1};
      ours.insert(ours.end(), span.begin(), span.end());
    }
  }
  const std::vector<double> ref = python_numbers(script, "s019_regex_python_re");
  ASSERT_EQ(ref.size(), ours.size());
  int shown = 0;
  for (std::size_t i = 0; i < ref.size(); ++i)
    if (ref[i] != ours[i] && shown++ < 20) ADD_FAILURE() << "value " << i << ": ours " << ours[i] << ", re " << ref[i];
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Patterns whose automaton has far more states than are kept at once ("a"
// then k free bytes: 2^k sets of live positions) over long random texts.
TEST_F(RegexEngine, ManyStatesAgreeWithPythonRe) {
  std::mt19937_64 rng(7);
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "ab"[rng() % 2];
  std::string script =
      "import re\n"
      "def case(p, tail, t):\n"
      "    p, t = bytes.fromhex(p), bytes.fromhex(t)\n"
      "    m = re.search(p + (b'\\\\Z' if tail else b''), t, re.S)\n"
      "    print(1 if re.fullmatch(p, t, re.S) else 0, 1 if m else 0)\n"
      "    s = re.search(p, t, re.S)\n"
      "    if s is None or s.start() >= len(t):\n"
      "        print(-1, -1)\n"
      "        return\n"
      "    full = re.compile(p, re.S)\n"
      "    print(s.start(), next(e for e in range(s.start(), len(t) + 1) if full.fullmatch(t, s.start(), e)))\n";
  std::vector<double> ours;
  for (int k : {11, 13, 15}) {
    for (const char* tail : {"", "$"}) {
      const std::string core = "a" + repeat("[ab]", k) + "bb";
      const std::string t = text.substr(0, 10000 + 10000 * static_cast<std::size_t>(k % 3));
      script += "case('" + hex(core) + "'," + (*tail ? "1" : "0") + ",'" + hex(t) + "')\n";
      const std::string a = args(core + tail, t);
      ours.push_back(call(M, "regex_match", a) == ok("true") ? 1 : 0);
      ours.push_back(call(M, "regex_search", a) == ok("true") ? 1 : 0);
      std::vector<double> span = reply_numbers(call(M, "regex_find_first", a));
      if (span.empty()) span = {-1, -1};
      ours.insert(ours.end(), span.begin(), span.end());
    }
  }
  EXPECT_EQ(python_numbers(script, "s019_regex_many_states"), ours);
}

// n optional a's then n a's against n a's: exponential for backtracking,
// quadratic here. Far past the work bound the call fails (never false);
// below it the answer is the true one.
TEST_F(RegexEngine, WorkBoundFailsInsteadOfAnsweringFalse) {
  const std::string small = repeat("a?", 300) + repeat("a", 300);
  EXPECT_EQ(call(M, "regex_match", args(small, repeat("a", 300))), ok("true"));
  EXPECT_EQ(call(M, "regex_find_first", args(small, "b" + repeat("a", 300))), ok("[1,301]"));
  const std::string big = repeat("a?", 40000) + repeat("a", 40000);
  EXPECT_EQ(call(M, "regex_match", args(big, repeat("a", 40000))), generic(M, "regex_match"));
}

// A pattern far longer than any recursion could follow.
TEST_F(RegexEngine, LongPatternsNeedNoStack) {
  const std::string optional = repeat("a?", 200000);
  EXPECT_EQ(call(M, "regex_match", args(optional, "")), ok("true"));
  EXPECT_EQ(call(M, "regex_match", args(optional, "b")), ok("false"));
  EXPECT_EQ(call(M, "regex_search", args(repeat("a", 100000) + "b", repeat("a", 100001))), ok("false"));
  EXPECT_EQ(call(M, "regex_find_first", args(repeat("a?", 200000) + "b", "aaab")), ok("[0,4]"));
}

}  // namespace
}  // namespace vorn::testing
