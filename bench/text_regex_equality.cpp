// text.regex as it stands against an earlier revision of it, both linked
// into this program (bench/text_regex_equality.sh generates the two copies).
// For every function, pattern and text both copies must give the same reply
// (the value, or the failure's text).
//   text_regex_equality [--cases N] [--seed S] [BENCH_TEXT_FILE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/work_meter.h"

#include "equality_support.h"

#include "regex_old.inc"
#include "regex_new.inc"

namespace {

namespace o = vorn::lib::text::regex_old;
namespace n = vorn::lib::text::regex_new;

using equality::Call;
using equality::Stats;
using equality::show;

// Every call is wrapped in a lambda that returns text, so it runs inside equality::compare:
// numeric results go through std::to_string, lists through show, and regex_replace's string is
// passed as it is. Only regex_replace uses r, and compare is handed just p and t beside the
// function's name.
void all_functions(const std::string& p, const std::string& t, const std::string& r,
                   Stats& st) {
  equality::compare("regex_match", p, t, [&] { return std::to_string(o::regex_match(p, t)); },
                    [&] { return std::to_string(n::regex_match(p, t)); }, st);
  equality::compare("regex_search", p, t, [&] { return std::to_string(o::regex_search(p, t)); },
                    [&] { return std::to_string(n::regex_search(p, t)); }, st);
  equality::compare("regex_find_all", p, t, [&] { return show(o::regex_find_all(p, t)); },
                    [&] { return show(n::regex_find_all(p, t)); }, st);
  equality::compare("regex_split", p, t, [&] { return show(o::regex_split(p, t)); },
                    [&] { return show(n::regex_split(p, t)); }, st);
  equality::compare("regex_replace", p, t, [&] { return o::regex_replace(p, t, r); },
                    [&] { return n::regex_replace(p, t, r); }, st);
  equality::compare("is_match_simple", p, t, [&] { return std::to_string(o::is_match_simple(p, t)); },
                    [&] { return std::to_string(n::is_match_simple(p, t)); }, st);
  equality::compare("is_match_literal", p, t, [&] { return std::to_string(o::is_match_literal(p, t)); },
                    [&] { return std::to_string(n::is_match_literal(p, t)); }, st);
}

// Patterns over a few bytes, so that runs, tails and literals meet often.
std::string random_pattern(std::mt19937_64& rng) {
  // The order matters: indexes 0 to 20, up to "[^]", may take a quantifier in the loop below,
  // while the last four (a lone backslash, ^, $ and |) never do. A new quantifiable atom belongs
  // before the lone backslash, and the bound 21 must grow with it.
  static const char* atoms[] = {"a", "b", "i", "n", "g", "@", ".", "\\.", "[a-z]", "[ab]", "[^a]", "[^ ]", "\\d",
                                "\\w", "\\s", "\\W", "\\D", "\\S", "[a-c0-9]", "[]", "[^]", "\\", "^", "$", "|"};
  // Repeated entries are weights: of seven draws, three add nothing, two add +, and * and ? get
  // one each. The draw below uses a literal 7, which has to match this length.
  static const char* quants[] = {"", "", "", "*", "+", "+", "?"};
  std::string p;
  // Zero to six atoms, so the empty pattern occurs too.
  const int len = static_cast<int>(rng() % 7);
  for (int i = 0; i < len; ++i) {
    const std::size_t k = rng() % (sizeof(atoms) / sizeof(*atoms));
    p += atoms[k];
    if (k < 21) p += quants[rng() % 7];
  }
  // The two anchors are drawn independently, so an empty pattern can become "^", "$" or "^$".
  // After a trailing lone backslash the added $ reads as an escaped one.
  if (rng() % 5 == 0) p = "^" + p;
  if (rng() % 5 == 0) p += "$";
  return p;
}

// Texts of words over few letters, some "ing" tails, addresses and digits.
std::string random_text(std::mt19937_64& rng, std::size_t size) {
  static const char* pieces[] = {"a", "b", "ab", "ing", "in", "ng", "g", "i", "n", "@", ".", ".com", " ", " ",
                                 "\n", "1", "42", "_", "x", "aaaa", "bbbbbbbb", "sing", "@b.com"};
  std::string t;
  while (t.size() < size) t += pieces[rng() % (sizeof(pieces) / sizeof(*pieces))];
  // The last piece may overshoot, so the text is cut to the exact size, perhaps in the middle of a
  // piece.
  t.resize(size);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int cases = 4000;
  uint64_t seed = 1;
  std::string bench_file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cases") && i + 1 < argc) cases = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else bench_file = argv[i];
  }
  // One generator feeds all cases in turn, so a seed fixes the sequence and a larger --cases only
  // extends it.
  std::mt19937_64 rng(seed);
  Stats st;
  for (int c = 0; c < cases; ++c) {
    const std::string p = random_pattern(rng);
    const std::size_t sizes[] = {0, 1, 2, 5, 17, 64, 300, 4096, 70000};
    // The 70000-byte size can be drawn only in every fiftieth case, then with chance 1 in 9: about
    // 9 of the default 4000 cases.
    const std::size_t size = sizes[rng() % (c % 50 == 0 ? 9 : 8)];
    const std::string t = random_text(rng, size);
    const std::string r = rng() % 3 == 0 ? "" : "<" + std::string(rng() % 3, 'x') + ">";
    all_functions(p, t, r, st);
  }
  if (!bench_file.empty()) {
    std::ifstream in(bench_file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string t = ss.str();
    const char* patterns[] = {"\\d+",    "[a-z]+ing",   "the|and", "\\w+@\\w+\\.com", "colou?r", "[A-Z][a-z]+",
                              "\\s+",    "[aeiou]",     "the",     "[a-z]+",          "\\w+ing", "[a-z]*ing",
                              "\\w+@",   "[a-z]+in?g",  "e[a-z]+ing"};
    for (const char* p : patterns) all_functions(p, t, "<r>", st);
  }
  std::printf("%llu calls compared; %llu differ\n", static_cast<unsigned long long>(st.compared),
              static_cast<unsigned long long>(st.failures));
  // The exit status is 1 on any difference, so a calling script can test it.
  return st.failures == 0 ? 0 : 1;
}
