// text.regex as it stands against an earlier revision of it, both linked
// into this program (bench/text_regex_equality.sh generates the two copies).
// For every function, pattern and text both copies must give the same reply
// (the value, or the failure's text) and charge the work meter the same
// amounts in the same order; on top of that each call runs under budgets
// around and between its settle points, where the outcome and the steps
// left must agree.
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

namespace {
thread_local std::vector<uint64_t>* t_settles = nullptr;
}
void regex_trace(uint64_t steps) {
  if (t_settles != nullptr) t_settles->push_back(steps);
}

#include "regex_old.inc"
#include "regex_new.inc"

namespace {

namespace o = vorn::lib::text::regex_old;
namespace n = vorn::lib::text::regex_new;

std::string show(const std::vector<std::string>& v) {
  std::string s = "[";
  for (const auto& x : v) s += "\"" + x + "\",";
  return s + "]";
}

// One function of one copy applied to the case, its reply as text.
using Call = std::function<std::string()>;

struct Outcome {
  std::string reply;
  std::vector<uint64_t> settles;
  bool operator==(const Outcome&) const = default;
};

Outcome traced(const Call& f) {
  Outcome out;
  t_settles = &out.settles;
  try {
    out.reply = "ok " + f();
  } catch (const std::exception& e) {
    out.reply = std::string("fail ") + e.what();
  }
  t_settles = nullptr;
  return out;
}

std::string budgeted(const Call& f, uint64_t budget) {
  vorn::guard::CallScope scope(budget);
  std::string r;
  try {
    r = "ok " + f();
  } catch (const std::exception& e) {
    r = std::string("fail ") + e.what();
  }
  return r + " left " + std::to_string(vorn::guard::call_steps_left());
}

struct Stats {
  uint64_t compared = 0, budgets = 0, settles = 0, failures = 0;
};

void compare(const char* fn, const std::string& pattern, const std::string& text, const Call& a, const Call& b,
             std::mt19937_64& rng, Stats& st) {
  const Outcome x = traced(a), y = traced(b);
  ++st.compared;
  st.settles += x.settles.size();
  if (!(x == y)) {
    ++st.failures;
    std::fprintf(stderr, "DIFFER %s pattern=%s text(%zu)=%.60s\n  old %.200s (%zu settles)\n  new %.200s (%zu settles)\n",
                 fn, pattern.c_str(), text.size(), text.c_str(), x.reply.c_str(), x.settles.size(), y.reply.c_str(),
                 y.settles.size());
    return;
  }
  // Budgets: at, one below and one above each of a few prefix sums, and
  // random ones below the total.
  std::vector<uint64_t> budgets = {0, 1};
  uint64_t sum = 0;
  std::vector<uint64_t> prefix;
  for (uint64_t s : x.settles) prefix.push_back(sum += s);
  for (int i = 0; i < 4 && !prefix.empty(); ++i) {
    const uint64_t s = prefix[rng() % prefix.size()];
    budgets.insert(budgets.end(), {s - 1, s, s + 1});
  }
  if (!prefix.empty()) budgets.insert(budgets.end(), {prefix.back() - 1, prefix.back(), prefix.back() + 1});
  for (int i = 0; i < 3; ++i) budgets.push_back(rng() % (sum + 2));
  for (uint64_t bgt : budgets) {
    ++st.budgets;
    const std::string u = budgeted(a, bgt), v = budgeted(b, bgt);
    if (u != v) {
      ++st.failures;
      std::fprintf(stderr, "DIFFER under budget %llu: %s pattern=%s\n  old %.200s\n  new %.200s\n",
                   static_cast<unsigned long long>(bgt), fn, pattern.c_str(), u.c_str(), v.c_str());
      return;
    }
  }
}

void all_functions(const std::string& p, const std::string& t, const std::string& r, std::mt19937_64& rng,
                   Stats& st) {
  compare("regex_match", p, t, [&] { return std::to_string(o::regex_match(p, t)); },
          [&] { return std::to_string(n::regex_match(p, t)); }, rng, st);
  compare("regex_search", p, t, [&] { return std::to_string(o::regex_search(p, t)); },
          [&] { return std::to_string(n::regex_search(p, t)); }, rng, st);
  compare("regex_find_all", p, t, [&] { return show(o::regex_find_all(p, t)); },
          [&] { return show(n::regex_find_all(p, t)); }, rng, st);
  compare("regex_split", p, t, [&] { return show(o::regex_split(p, t)); },
          [&] { return show(n::regex_split(p, t)); }, rng, st);
  compare("regex_replace", p, t, [&] { return o::regex_replace(p, t, r); },
          [&] { return n::regex_replace(p, t, r); }, rng, st);
  compare("is_match_simple", p, t, [&] { return std::to_string(o::is_match_simple(p, t)); },
          [&] { return std::to_string(n::is_match_simple(p, t)); }, rng, st);
  compare("is_match_literal", p, t, [&] { return std::to_string(o::is_match_literal(p, t)); },
          [&] { return std::to_string(n::is_match_literal(p, t)); }, rng, st);
}

// Patterns over a few bytes, so that runs, tails and literals meet often.
std::string random_pattern(std::mt19937_64& rng) {
  static const char* atoms[] = {"a", "b", "i", "n", "g", "@", ".", "\\.", "[a-z]", "[ab]", "[^a]", "[^ ]", "\\d",
                                "\\w", "\\s", "\\W", "\\D", "\\S", "[a-c0-9]", "[]", "[^]", "\\", "^", "$", "|"};
  static const char* quants[] = {"", "", "", "*", "+", "+", "?"};
  std::string p;
  const int len = static_cast<int>(rng() % 7);
  for (int i = 0; i < len; ++i) {
    const std::size_t k = rng() % (sizeof(atoms) / sizeof(*atoms));
    p += atoms[k];
    if (k < 21) p += quants[rng() % 7];
  }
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
  std::mt19937_64 rng(seed);
  Stats st;
  for (int c = 0; c < cases; ++c) {
    const std::string p = random_pattern(rng);
    const std::size_t sizes[] = {0, 1, 2, 5, 17, 64, 300, 4096, 70000};
    const std::size_t size = sizes[rng() % (c % 50 == 0 ? 9 : 8)];
    const std::string t = random_text(rng, size);
    const std::string r = rng() % 3 == 0 ? "" : "<" + std::string(rng() % 3, 'x') + ">";
    all_functions(p, t, r, rng, st);
  }
  if (!bench_file.empty()) {
    std::ifstream in(bench_file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string t = ss.str();
    const char* patterns[] = {"\\d+",    "[a-z]+ing",   "the|and", "\\w+@\\w+\\.com", "colou?r", "[A-Z][a-z]+",
                              "\\s+",    "[aeiou]",     "the",     "[a-z]+",          "\\w+ing", "[a-z]*ing",
                              "\\w+@",   "[a-z]+in?g",  "e[a-z]+ing"};
    for (const char* p : patterns) all_functions(p, t, "<r>", rng, st);
  }
  std::printf("%llu calls compared, %llu settles, %llu budgeted calls; %llu differ\n",
              static_cast<unsigned long long>(st.compared), static_cast<unsigned long long>(st.settles),
              static_cast<unsigned long long>(st.budgets), static_cast<unsigned long long>(st.failures));
  return st.failures == 0 ? 0 : 1;
}
