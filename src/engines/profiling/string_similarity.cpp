// The string_similarity engine: column names scored against hint words by
// token similarity (geometric mean over the hint words) and by upper-case
// acronyms.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/scan.h"
#include "engines/profiling/string_distance.h"

namespace vorn::profiling {

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool alnum(char c) { return lower_or_digit(c) || (c >= 'A' && c <= 'Z'); }

// Calls f(token) for each token of the name's expanded form ('#', '$' and
// '%' spelled out as words, a capital after a small letter starting a new
// word, letters lowered): the runs of small letters and digits, in order.
// The expanded text is never held; tok is the buffer a token is built in.
template <class F>
void for_each_expanded_token(std::string_view name, std::string& tok, F&& f) {
  tok.clear();
  auto put = [&](char c) {
    if (lower_or_digit(c)) {
      tok.push_back(c);
    } else if (!tok.empty()) {
      f(std::string_view(tok));
      tok.clear();
    }
  };
  auto word = [&](std::string_view w) {
    for (char c : w) put(c);
  };
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c == '#') word(" number ");
    else if (c == '$') word(" dollar ");
    else if (c == '%') word(" percent ");
    else if (c >= 'A' && c <= 'Z' && k > 0 && name[k - 1] >= 'a' && name[k - 1] <= 'z') {
      put(' ');
      put(static_cast<char>(c + 32));
    } else if (c >= 'A' && c <= 'Z') {
      put(static_cast<char>(c + 32));
    } else {
      put(c);
    }
  }
  if (!tok.empty()) f(std::string_view(tok));
  tok.clear();
}

// Bytes of the expanded form.
uint64_t expanded_size(std::string_view name) {
  uint64_t n = name.size();
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c == '#' || c == '$') n += 7;
    else if (c == '%') n += 8;
    else if (c >= 'A' && c <= 'Z' && k > 0 && name[k - 1] >= 'a' && name[k - 1] <= 'z') n += 1;
  }
  return n;
}

double token_similarity(std::string_view h, std::string_view t) {
  if (h == t) return 1.0;
  std::string_view shorter = h.size() <= t.size() ? h : t;
  std::string_view longer = h.size() <= t.size() ? t : h;
  if (longer.substr(0, shorter.size()) == shorter)
    return static_cast<double>(shorter.size()) / static_cast<double>(longer.size());
  guard::charge(dice_coefficient_steps(h.size(), t.size()));
  return dice_coefficient(h, t);
}

bool is_stop_word(std::string_view w) {
  static constexpr std::string_view kStop[] = {"of", "the", "a", "an", "and", "or", "by", "in", "at", "for", "per"};
  return std::find(std::begin(kStop), std::end(kStop), w) != std::end(kStop);
}

bool all_upper(std::string_view t) {
  for (char c : t)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

void check_string_similarity_members(std::string_view request) {
  engines::require_request_members(request, "string_similarity", members::kStringSimilarity);
}

std::string string_similarity_reply(std::string_view request) {
  // The hints, lowered and trimmed, end to end in one text.
  std::string hint_text;
  std::vector<uint32_t> hint_end;
  const std::string_view hint_words = json::array_member(request, "hint_words");
  const double threshold = json::float_member(request, "threshold", 0.0);
  const std::string_view columns = json::array_member(request, "columns");
  std::size_t hint_no = 0;
  for_each_element(hint_words, [&](std::string_view el) {
    guard::charge(el.size() + guard::kFormula);
    std::string w = to_lower_ascii(json::unquote_json_string(json::string_element(el, "hint_words", hint_no++)));
    std::size_t b = w.find_first_not_of(' ');
    if (b == std::string::npos) return true;
    std::size_t e = w.find_last_not_of(' ');
    hint_text.append(w, b, e - b + 1);
    hint_end.push_back(static_cast<uint32_t>(hint_text.size()));
    return true;
  });
  auto hint = [&](std::size_t i) {
    const uint32_t b = i == 0 ? 0 : hint_end[i - 1];
    return std::string_view(hint_text).substr(b, hint_end[i] - b);
  };
  bool any_column = false;
  for_each_element(columns, [&](std::string_view) { return !(any_column = true); });
  if (hint_end.empty() && any_column) {
    // No column is scored, but each is still one of the strings it must be.
    std::size_t column_no = 0;
    for_each_element(columns, [&](std::string_view el) {
      guard::charge(el.size());
      json::string_element(el, "columns", column_no++);
      return true;
    });
  }
  if (hint_end.empty() || !any_column) return "{\"matches\":[]}";

  const std::size_t H = hint_end.size();
  std::string acronym;
  for (std::size_t i = 0; i < H; ++i) {
    std::string_view h = hint(i);
    if (is_stop_word(h)) continue;
    char c = h[0];
    acronym.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  const uint64_t hint_bytes = hint_text.size();

  Reply r;
  r.raw("{\"matches\":[");
  bool first = true;
  std::vector<double> best(H);
  std::string tok;
  std::size_t column_no = 0;
  for_each_element(columns, [&](std::string_view el) {
    guard::charge(el.size() + guard::kFormula);
    std::string name = json::unquote_json_string(json::string_element(el, "columns", column_no++));
    if (name.empty()) return true;
    uint64_t tokens = 0;
    for_each_expanded_token(name, tok, [&](std::string_view) { ++tokens; });
    // Every hint against every token, both compared byte by byte, and a
    // runtime log a hint; a pair that needs its bigrams counted pays for them as it
    // begins (token_similarity).
    const uint64_t pairs = guard::saturating_product(H, tokens);
    const uint64_t bytes =
        guard::saturating_sum(guard::saturating_product(H, expanded_size(name)), guard::saturating_product(tokens, hint_bytes));
    guard::charge(guard::saturating_sum(guard::saturating_sum(guard::saturating_product(pairs, guard::kFormula), bytes),
                                        guard::saturating_product(H, guard::kFormula)));

    double fuzzy = 0.0;
    if (tokens != 0) {
      std::fill(best.begin(), best.end(), 1e-6);
      for_each_expanded_token(name, tok, [&](std::string_view t) {
        for (std::size_t i = 0; i < H; ++i) {
          double s = token_similarity(hint(i), t);
          if (s > best[i]) best[i] = s;
        }
      });
      double sum = 0.0;
      for (double b : best) sum += rt::ln(b);
      fuzzy = rt::exp(sum / static_cast<double>(H));
    }
    double acr = 0.0;
    if (!acronym.empty()) {
      // The runs of letters and digits of the name as written.
      for (std::size_t i = 0; i < name.size() && acr < 1.0;) {
        while (i < name.size() && !alnum(name[i])) ++i;
        std::size_t b = i;
        while (i < name.size() && alnum(name[i])) ++i;
        std::string_view t = std::string_view(name).substr(b, i - b);
        if (t.size() < 2 || t.size() > 6 || !all_upper(t)) continue;
        if (t == acronym) {
          acr = 1.0;
          break;
        }
        std::size_t m = 0, lim = std::min(t.size(), acronym.size());
        for (std::size_t k = 0; k < lim; ++k)
          if (t[k] == acronym[k]) ++m;
        double v = static_cast<double>(m) / static_cast<double>(std::max(t.size(), acronym.size()));
        if (v > acr) acr = v;
      }
    }
    double score = acr > fuzzy ? acr : fuzzy;
    bool by_acronym = acr >= fuzzy && acr > 0;
    if (!(score >= threshold)) return true;
    if (!first) r.ch(',');
    first = false;
    r.raw("{\"column\":").quoted(name).raw(",\"score\":").number(score).raw(",\"fuzzy\":").number(fuzzy);
    r.raw(",\"acronym\":").number(acr).raw(",\"method\":\"").raw(by_acronym ? "acronym" : "fuzzy").raw("\"}");
    return !r.too_large();
  });
  if (r.too_large()) return r.too_large_reply();
  r.raw("]}");
  return r.finish();
}

}  // namespace vorn::profiling
