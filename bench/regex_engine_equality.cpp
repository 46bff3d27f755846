// regex_engine and the JSON string decoder as they stand against an earlier
// revision of each, both linked into this program
// (bench/regex_engine_equality.sh generates the copies). For every function,
// pattern and text both matchers must give the same reply (the value, or the
// failure's text). Both decoders must give the same bytes, stop and offset
// under every rule.
//   regex_engine_equality [--cases N] [--seed S]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_string.h"
#include "core/work_meter.h"

#include "equality_support.h"

#include "regex_engine_old.inc"
#include "regex_engine_new.inc"
#include "json_old.inc"
#include "json_new.inc"

namespace {

namespace o = vorn::lib::regex_engine_old;
namespace n = vorn::lib::regex_engine_new;

std::string show(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (int64_t x : v) s += std::to_string(x) + ",";
  return s + "]";
}
using equality::Call;
using equality::Stats;
using equality::show;

void all_functions(const std::string& p, const std::string& t, Stats& st) {
  equality::compare("regex_match", p, t, [&] { return std::to_string(o::regex_match(p, t)); },
                    [&] { return std::to_string(n::regex_match(p, t)); }, st);
  equality::compare("regex_search", p, t, [&] { return std::to_string(o::regex_search(p, t)); },
                    [&] { return std::to_string(n::regex_search(p, t)); }, st);
  equality::compare("regex_find_first", p, t, [&] { return show(o::regex_find_first(p, t)); },
                    [&] { return show(n::regex_find_first(p, t)); }, st);
  equality::compare("count_matches", p, t, [&] { return std::to_string(o::count_matches(p, t)); },
                    [&] { return std::to_string(n::count_matches(p, t)); }, st);
  equality::compare("split_by_literal", p, t, [&] { return show(o::split_by_literal(t, p)); },
                    [&] { return show(n::split_by_literal(t, p)); }, st);
  equality::compare("is_valid_pattern", p, t, [&] { return std::to_string(o::is_valid_pattern(p)); },
                    [&] { return std::to_string(n::is_valid_pattern(p)); }, st);
  equality::compare("match_char_class", p, t, [&] { return std::to_string(o::match_char_class(p, t.empty() ? 0 : t[0])); },
                    [&] { return std::to_string(n::match_char_class(p, t.empty() ? 0 : t[0])); }, st);
}

// Patterns over a few bytes, most led by a literal byte that is common in
// the texts; now and then a long chain that matches nowhere, whose automaton
// outgrows its tables.
std::string random_pattern(std::mt19937_64& rng) {
  static const char* atoms[] = {"c", "l", "a", "b", "u", "r", "c", ".", ".", "\\.", "[a-c]", "[ab]", "[c-l]",
                                "\\c", "[]", "\\", "^", "$", "[", "]"};
  static const char* quants[] = {"", "", "", "*", "+", "?", "?"};
  static const char* long_atoms[] = {".", ".", ".", "[ab]", "[ab]?", "u?", "[a-l]"};
  std::string p;
  if (rng() % 30 == 0) {
    p = rng() % 2 ? "cl" : "c";
    for (int i = 10 + static_cast<int>(rng() % 15); i > 0; --i) p += long_atoms[rng() % 7];
    return p + "z";  // found nowhere: the scan reads the whole text
  }
  const int len = static_cast<int>(rng() % 8);
  if (rng() % 3 != 0) p += "clab"[rng() % 4];
  for (int i = 0; i < len; ++i) {
    const std::size_t k = rng() % (sizeof(atoms) / sizeof(*atoms));
    p += atoms[k];
    if (k < 13) p += quants[rng() % 7];
  }
  if (rng() % 6 == 0) p = "^" + p;
  if (rng() % 6 == 0) p += "$";
  return p;
}

std::string random_text(std::mt19937_64& rng, std::size_t size) {
  static const char* pieces[] = {"c", "l", "a", "b", "cal", "col", "cur", "clur", "cc", " ", "\n", "r", "u",
                                 "e", "the ", "abc", ".", "\xE9", "x", "ccl", "clu", "cclr"};
  std::string t;
  while (t.size() < size) t += pieces[rng() % (sizeof(pieces) / sizeof(*pieces))];
  t.resize(size);
  return t;
}

std::string decoded(int which, const std::string& s, vorn::json::Unescape rule, std::size_t from) {
  std::string out = "pre";
  std::string r;
  try {
    const vorn::json::Unescaped u =
        which ? vorn::json_new::unescape(out, s, rule, from) : vorn::json_old::unescape(out, s, rule, from);
    r = std::to_string(u.stop) + " " + std::to_string(u.at);
  } catch (const std::exception& e) {
    r = std::string("fail ") + e.what();
  }
  return r + " " + out;
}

void compare_decode(const std::string& s, std::mt19937_64& rng, Stats& st) {
  using vorn::json::Unescape;
  for (Unescape rule : {Unescape::lenient, Unescape::verbatim, Unescape::strict, Unescape::document}) {
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, s.size(), static_cast<std::size_t>(rng() % (s.size() + 1))}) {
      if (from > s.size()) continue;
      ++st.decodes;
      const std::string a = decoded(0, s, rule, from), b = decoded(1, s, rule, from);
      if (a != b) {
        ++st.failures;
        std::fprintf(stderr, "DECODE DIFFERS rule=%d from=%zu in(%zu)=%.80s\n  old %.120s\n  new %.120s\n",
                     static_cast<int>(rule), from, s.size(), s.c_str(), a.c_str(), b.c_str());
        return;
      }
    }
  }
}

// String content: plain runs, every escape the readers know or refuse,
// quotes, control bytes and bytes above 0x7F; and one piece placed at every
// offset of a plain background, across the scan's block edges.
void decodes(std::mt19937_64& rng, Stats& st, int cases) {
  static const char* pieces[] = {"abcdefgh", "x", "\\n", "\\\"", "\\\\", "\\/", "\\u00e9", "\\u00E9", "\\uD83D\\uDE00",
                                 "\\uD800", "\\uDC00", "\\uD800\\u0041", "\\q", "\\u12", "\\uZZZZ", "\"", "\x01", "\x1f",
                                 "\x7f", "\x80", "\xC3\xA9", "\xE2\x82", "\xFF", "\\", " ", "\t", "\\u0000", "0123456789abcdef"};
  const std::size_t np = sizeof(pieces) / sizeof(*pieces);
  for (int c = 0; c < cases; ++c) {
    std::string s;
    const std::size_t len = rng() % 300;
    while (s.size() < len) s += pieces[rng() % np];
    compare_decode(s, rng, st);
  }
  for (std::size_t k = 0; k < np; ++k)
    for (std::size_t at = 0; at <= 70; ++at)
      for (std::size_t total : {at + 1, std::size_t{16}, std::size_t{32}, std::size_t{64}, std::size_t{100}}) {
        std::string s(at, 'a');
        s += pieces[k];
        if (s.size() < total) s.append(total - s.size(), 'b');
        compare_decode(s, rng, st);
      }
}

}  // namespace

int main(int argc, char** argv) {
  int cases = 4000;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cases") && i + 1 < argc) cases = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
  }
  std::mt19937_64 rng(seed);
  Stats st;
  for (int c = 0; c < cases; ++c) {
    const std::string p = random_pattern(rng);
    const std::size_t sizes[] = {0, 1, 2, 3, 5, 17, 33, 64, 300, 4096, 70000};
    const std::size_t size = p.size() > 10 ? 70000 : sizes[rng() % (c % 50 == 0 ? 11 : 10)];
    all_functions(p, random_text(rng, size), st);
  }
  decodes(rng, st, cases);
  std::printf("%llu calls compared, %llu decodes; %llu differ\n", static_cast<unsigned long long>(st.compared),
              static_cast<unsigned long long>(st.decodes), static_cast<unsigned long long>(st.failures));
  return st.failures == 0 ? 0 : 1;
}
