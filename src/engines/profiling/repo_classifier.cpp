#include "engines/profiling/repo_classifier.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/json_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/profiling/reply.h"

namespace vorn::profiling {

std::vector<std::string> get_string_array(std::string_view object, std::string_view member) {
  std::vector<std::string> out;
  for (std::string_view el : json::split_array(json::get_array_text(object, member))) {
    if (el.size() < 2 || el.front() != '"' || el.back() != '"') continue;
    std::string_view in = el.substr(1, el.size() - 2);
    std::string s;
    s.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      char c = in[i];
      if (c != '\\' || i + 1 >= in.size()) {
        s.push_back(c);
        continue;
      }
      char e = in[++i];
      switch (e) {
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        default: s.push_back(e); break;
      }
    }
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

bool string_list_contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

int64_t count_token_hits(const std::vector<std::string>& tokens, const std::vector<std::string>& vocabulary) {
  int64_t hits = 0;
  for (const std::string& t : tokens)
    if (!t.empty() && string_list_contains(vocabulary, t)) ++hits;
  return hits;
}

namespace {

struct Language {
  std::string language;
  int64_t rank = 0;
  std::vector<std::string> suffixes, basenames, tokens;
};

struct Candidate {
  const Language* lang;
  double score;
  bool suffix_match, basename_match;
  int64_t path_hits, content_hits;
};

constexpr std::string_view kHead = "{\"engine\":\"vorn\",\"engine_type\":\"repo_classifier\",\"results\":[";

}  // namespace

std::string repo_classifier_reply(std::string_view request) {
  int64_t top_k = rt::to_int64_trunc(json::get_float(request, "top_k", 4.0));
  if (top_k < 1) top_k = 4;
  std::vector<std::string_view> lang_items = json::split_array(json::get_array_text(request, "languages"));
  std::vector<std::string_view> file_items = json::split_array(json::get_array_text(request, "files"));
  if (lang_items.empty())
    return std::string(kHead) + "],\"error\":\"repo_classifier requires non-empty languages\"}";
  if (file_items.empty()) return std::string(kHead) + "]}";

  // Language entries do not change from file to file: read them once.
  std::vector<Language> langs;
  langs.reserve(lang_items.size());
  for (std::string_view el : lang_items) {
    Language l;
    l.language = json::get_string(el, "language");
    l.rank = rt::to_int64_trunc(json::get_float(el, "rank", 0.0));
    l.suffixes = get_string_array(el, "suffixes");
    l.basenames = get_string_array(el, "basenames");
    l.tokens = get_string_array(el, "tokens");
    langs.push_back(std::move(l));
  }

  // A file compares its suffix and basename with every language's lists and
  // each language token with its tokens, then sorts the languages it hit.
  uint64_t lang_lists = 0, lang_tokens = 0;
  for (const Language& l : langs) {
    lang_lists += l.suffixes.size() + l.basenames.size() + 1;
    lang_tokens += l.tokens.size();
  }
  const uint64_t sort_steps = langs.size() * static_cast<uint64_t>(std::bit_width(langs.size()));
  Reply r;
  r.raw(kHead);
  std::vector<Candidate> cands;
  for (std::size_t fi = 0; fi < file_items.size(); ++fi) {
    std::string_view f = file_items[fi];
    std::string path = json::get_string(f, "path");
    std::string basename = json::get_string(f, "basename");
    std::string suffix = json::get_string(f, "suffix");
    std::vector<std::string> path_tokens = get_string_array(f, "path_tokens");
    std::vector<std::string> content_tokens = get_string_array(f, "content_tokens");
    guard::charge(lang_lists + lang_tokens * (path_tokens.size() + content_tokens.size()) + sort_steps, guard::kFewOps);
    cands.clear();
    for (const Language& l : langs) {
      bool sm = !suffix.empty() && string_list_contains(l.suffixes, suffix);
      bool bm = !basename.empty() && string_list_contains(l.basenames, basename);
      int64_t ph = count_token_hits(l.tokens, path_tokens);
      int64_t ch = count_token_hits(l.tokens, content_tokens);
      double score = std::fma(2.0, static_cast<double>(ch),
                              std::fma(4.0, static_cast<double>(ph), (sm ? 20.0 : 0.0) + (bm ? 16.0 : 0.0)));
      if (score > 0) cands.push_back({&l, score, sm, bm, ph, ch});
    }
    // Repeated selection of the best remaining candidate orders by score,
    // then ascending rank, then language order: a stable sort on the first
    // two keys gives the same list.
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
      if (a.score != b.score) return a.score > b.score;
      return a.lang->rank < b.lang->rank;
    });
    std::size_t k = std::min<uint64_t>(static_cast<uint64_t>(top_k), cands.size());
    if (fi) r.ch(',');
    r.raw("{\"path\":").quoted(path).raw(",\"primary_language\":");
    if (cands.empty()) r.raw("\"unknown\"");
    else r.quoted(cands[0].lang->language);
    r.raw(",\"primary_score\":").number(cands.empty() ? 0.0 : cands[0].score).raw(",\"matches\":[");
    for (std::size_t i = 0; i < k; ++i) {
      const Candidate& c = cands[i];
      if (i) r.ch(',');
      r.raw("{\"language\":").quoted(c.lang->language).raw(",\"score\":").number(c.score);
      r.raw(",\"suffix_match\":").raw(c.suffix_match ? "true" : "false");
      r.raw(",\"basename_match\":").raw(c.basename_match ? "true" : "false");
      r.raw(",\"path_token_hits\":").integer(c.path_hits).raw(",\"content_token_hits\":").integer(c.content_hits);
      r.ch('}');
    }
    r.raw("]}");
    if (r.too_large()) return std::string(kTooLargeReply);
  }
  r.raw("]}");
  return r.finish();
}

}  // namespace vorn::profiling
