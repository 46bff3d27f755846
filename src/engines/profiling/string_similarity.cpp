// The string_similarity engine: column names scored against hint words by
// token similarity (geometric mean over the hint words) and by upper-case
// acronyms.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/string_distance.h"

namespace vorn::profiling {

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool alnum(char c) { return lower_or_digit(c) || (c >= 'A' && c <= 'Z'); }

std::string expand_column_name(std::string_view name) {
  std::string out;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c == '#') out += " number ";
    else if (c == '$') out += " dollar ";
    else if (c == '%') out += " percent ";
    else if (c >= 'A' && c <= 'Z' && k > 0 && name[k - 1] >= 'a' && name[k - 1] <= 'z') {
      out.push_back(' ');
      out.push_back(static_cast<char>(c + 32));
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string_view> split_tokens(std::string_view s, bool (*in_token)(char)) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !in_token(s[i])) ++i;
    std::size_t b = i;
    while (i < s.size() && in_token(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

double token_similarity(std::string_view h, std::string_view t) {
  if (h == t) return 1.0;
  std::string_view shorter = h.size() <= t.size() ? h : t;
  std::string_view longer = h.size() <= t.size() ? t : h;
  if (longer.substr(0, shorter.size()) == shorter)
    return static_cast<double>(shorter.size()) / static_cast<double>(longer.size());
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

std::string string_similarity_reply(std::string_view request) {
  std::vector<std::string> hints;
  for (std::string_view el : json::split_array(json::get_array_text(request, "hint_words"))) {
    std::string w = to_lower_ascii(json::unquote_json_string(el));
    std::size_t b = w.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    std::size_t e = w.find_last_not_of(' ');
    hints.push_back(w.substr(b, e - b + 1));
  }
  double threshold = json::get_float(request, "threshold", 0.0);
  std::vector<std::string_view> columns = json::split_array(json::get_array_text(request, "columns"));
  if (hints.empty() || columns.empty()) return "{\"matches\":[]}";

  std::string acronym;
  for (const std::string& h : hints) {
    if (is_stop_word(h)) continue;
    char c = h[0];
    acronym.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  double H = static_cast<double>(hints.size());
  uint64_t hint_bytes = 0;
  for (const std::string& h : hints) hint_bytes += h.size();

  Reply r;
  r.raw("{\"matches\":[");
  bool first = true;
  for (std::string_view el : columns) {
    std::string name = json::unquote_json_string(el);
    if (name.empty()) continue;
    std::string expanded = expand_column_name(name);
    std::vector<std::string_view> tokens = split_tokens(expanded, lower_or_digit);
    std::vector<std::string_view> raw_tokens = split_tokens(name, alnum);
    // Every hint against every token: two bigram lists allocated and sorted
    // a pair, and a log a hint.
    const uint64_t pairs = hints.size() * tokens.size();
    const uint64_t bytes = hints.size() * expanded.size() + tokens.size() * hint_bytes;
    guard::charge(pairs * guard::kElementary + bytes * guard::kFewOps + hints.size() * guard::kElementary);

    double fuzzy = 0.0;
    if (!tokens.empty()) {
      double sum = 0.0;
      for (const std::string& h : hints) {
        double best = 1e-6;
        for (std::string_view t : tokens) {
          double s = token_similarity(h, t);
          if (s > best) best = s;
        }
        sum += rt::ln(best);
      }
      fuzzy = rt::exp(sum / H);
    }
    double acr = 0.0;
    if (!acronym.empty()) {
      for (std::string_view t : raw_tokens) {
        if (t.size() < 2 || t.size() > 6 || !all_upper(t)) continue;
        if (t == acronym) {
          acr = 1.0;
          break;
        }
        std::size_t m = 0, lim = std::min(t.size(), acronym.size());
        for (std::size_t i = 0; i < lim; ++i)
          if (t[i] == acronym[i]) ++m;
        double v = static_cast<double>(m) / static_cast<double>(std::max(t.size(), acronym.size()));
        if (v > acr) acr = v;
      }
    }
    double score = acr > fuzzy ? acr : fuzzy;
    bool by_acronym = acr >= fuzzy && acr > 0;
    if (!(score >= threshold)) continue;
    if (!first) r.ch(',');
    first = false;
    r.raw("{\"column\":").quoted(name).raw(",\"score\":").number(score).raw(",\"fuzzy\":").number(fuzzy);
    r.raw(",\"acronym\":").number(acr).raw(",\"method\":\"").raw(by_acronym ? "acronym" : "fuzzy").raw("\"}");
    if (r.too_large()) return std::string(kTooLargeReply);
  }
  r.raw("]}");
  return r.finish();
}

}  // namespace vorn::profiling
