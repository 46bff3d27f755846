#include "engines/profiling/repo_classifier.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/fnv.h"
#include "core/json_index.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/reply.h"

namespace vorn::profiling {

namespace {

// Calls f(decoded) for each non-empty string element of an array text, the
// list member key (the view lives until the next call); an element that is
// not a string is refused.
template <class F>
void for_each_string(std::string_view array, std::string_view key, std::string& s, F&& f) {
  std::size_t index = 0;
  json::for_each_element(array, [&](std::string_view el) {
    json::string_element(el, key, index++);
    if (el.size() < 2 || el.front() != '"' || el.back() != '"') return true;
    std::string_view in = el.substr(1, el.size() - 2);
    s.clear();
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
    if (!s.empty()) f(std::string_view(s));
    return true;
  });
}

}  // namespace

std::vector<std::string> get_string_array(std::string_view object, std::string_view member) {
  std::vector<std::string> out;
  std::string s;
  for_each_string(json::array_member(object, member), member, s, [&](std::string_view v) { out.emplace_back(v); });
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

constexpr uint32_t kNone = UINT32_MAX;

// The distinct strings of the languages' lists, each with a number: two
// strings are equal exactly when their numbers are. Open addressing over
// their hashes; every probe is charged, so colliding strings cost the
// request, not the worker.
class StringTable {
 public:
  uint32_t size() const { return static_cast<uint32_t>(ends_.size()); }

  uint32_t find(std::string_view s) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = fnv::fnv1a64(s) & mask;; i = (i + 1) & mask) {
      guard::charge(guard::kFewOps);
      const uint32_t id = slots_[i];
      if (id == kNone) return kNone;
      if (text(id) == s) return id;
    }
  }

  uint32_t intern(std::string_view s) {
    if (2 * (ends_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = fnv::fnv1a64(s) & mask;
    for (;; i = (i + 1) & mask) {
      guard::charge(guard::kFewOps);
      const uint32_t id = slots_[i];
      if (id == kNone) break;
      if (text(id) == s) return id;
    }
    bytes_.append(s);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    return slots_[i] = size() - 1;
  }

 private:
  std::string_view text(uint32_t id) const {
    const uint32_t b = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_).substr(b, ends_[id] - b);
  }

  void grow() {
    std::vector<uint32_t> slots(std::max<std::size_t>(64, 2 * slots_.size()), kNone);
    guard::charge(slots.size(), guard::kOp);
    const std::size_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < size(); ++id) {
      std::size_t i = fnv::fnv1a64(text(id)) & mask;
      guard::charge(text(id).size() + guard::kScattered);
      while (slots[i] != kNone) {
        guard::charge(guard::kFewOps);
        i = (i + 1) & mask;
      }
      slots[i] = id;
    }
    slots_.swap(slots);
  }

  std::string bytes_;
  std::vector<uint32_t> ends_;
  std::vector<uint32_t> slots_;
};

// A language that can match a file: its lists as numbers of the table,
// ids[first, first + suffixes), then its basenames, then its tokens.
struct Language {
  int64_t rank = 0;
  uint32_t name_end = 0;  // in the names text, after the previous language's
  uint32_t first = 0, suffixes = 0, basenames = 0, tokens = 0;
};

struct Hits {
  bool suffix_match = false, basename_match = false;
  int64_t path_hits = 0, content_hits = 0;
  double score() const {
    return rt::fma(2.0, static_cast<double>(content_hits),
                    rt::fma(4.0, static_cast<double>(path_hits), (suffix_match ? 20.0 : 0.0) + (basename_match ? 16.0 : 0.0)));
  }
};

struct Candidate {
  double score;
  uint32_t lang;
};

constexpr std::string_view kHead = "{\"engine\":\"vorn\",\"engine_type\":\"repo_classifier\",\"results\":[";

bool any_element(std::string_view array) {
  bool any = false;
  json::for_each_element(array, [&](std::string_view) { return !(any = true); });
  return any;
}

}  // namespace

void check_repo_classifier_members(std::string_view request) {
  engines::require_request_members(request, "repo_classifier", members::kRepoClassifier);
  json::MemberIndex members(request);
  auto check_list = [&](std::string_view list, json::MemberNames known) {
    std::size_t i = 0;
    json::for_each_element(members.get_array_text(list), [&](std::string_view el) {
      guard::charge(guard::kFormula);
      engines::require_known(el, [&] { return engines::element_place(list, i); }, known);
      ++i;
      return true;
    });
  };
  check_list("languages", members::kRepoLanguage);
  check_list("files", members::kRepoFile);
}

std::string repo_classifier_reply(std::string_view request) {
  json::MemberIndex members(request);
  int64_t top_k = json::int_member(members, "top_k", 4);
  if (top_k < 1) top_k = 4;
  const std::string_view lang_items = json::array_member(members, "languages");
  const std::string_view file_items = json::array_member(members, "files");
  if (!any_element(lang_items))
    return std::string(kHead) + "],\"error\":\"repo_classifier requires non-empty languages\"}";
  if (!any_element(file_items)) return std::string(kHead) + "]}";

  // Language entries do not change from file to file: read them once. One
  // with no suffix, basename or token never scores, so only its place in
  // the count is kept.
  StringTable table;
  std::vector<uint32_t> ids;
  std::vector<Language> langs;
  std::string names, s;
  // Sized once from what the list can hold: a language that can score takes
  // at least 16 bytes ({"tokens":["a"]}), a string 4.
  langs.reserve(lang_items.size() / 16 + 1);
  ids.reserve(lang_items.size() / 4 + 1);
  names.reserve(lang_items.size());
  std::size_t lang_no = 0;
  json::for_each_element(lang_items, [&](std::string_view el) {
    // Its members walked, then its lists decoded.
    guard::charge(el.size() + guard::kFormula, guard::kFewOps);
    json::MemberIndex entry(json::object_element(el, "languages", lang_no));
    Language l;
    l.first = static_cast<uint32_t>(ids.size());
    std::string language;
    engines::read_in([&] { return engines::element_place("languages", lang_no); }, [&] {
      auto add = [&](std::string_view v) { ids.push_back(table.intern(v)); };
      for_each_string(json::array_member(entry, "suffixes"), "suffixes", s, add);
      l.suffixes = static_cast<uint32_t>(ids.size()) - l.first;
      for_each_string(json::array_member(entry, "basenames"), "basenames", s, add);
      l.basenames = static_cast<uint32_t>(ids.size()) - l.first - l.suffixes;
      for_each_string(json::array_member(entry, "tokens"), "tokens", s, add);
      l.tokens = static_cast<uint32_t>(ids.size()) - l.first - l.suffixes - l.basenames;
      l.rank = json::int_member(entry, "rank", 0);
      language = json::string_member(entry, "language");
    });
    ++lang_no;
    if (ids.size() == l.first) return true;
    names += language;
    l.name_end = static_cast<uint32_t>(names.size());
    langs.push_back(l);
    return true;
  });
  auto name = [&](uint32_t i) {
    const uint32_t b = i == 0 ? 0 : langs[i - 1].name_end;
    return std::string_view(names).substr(b, langs[i].name_end - b);
  };

  // A file compares its suffix and basename with every language's lists and
  // looks each of its tokens up once; every language then counts its tokens
  // the file holds, and the languages it hit are sorted.
  const uint64_t lang_steps = langs.size() + ids.size();
  // The file that last held each string among its path and content tokens.
  std::vector<uint32_t> in_path(table.size(), 0), in_content(table.size(), 0);
  Reply r;
  r.raw(kHead);
  std::vector<Candidate> cands;
  cands.reserve(langs.size());
  uint32_t file_no = 0;
  json::for_each_element(file_items, [&](std::string_view f) {
    guard::charge(f.size() + guard::kFormula, guard::kFewOps);
    guard::charge(lang_steps, guard::kFewOps);
    json::MemberIndex file(json::object_element(f, "files", file_no));
    ++file_no;
    std::string path, basename, suffix;
    engines::read_in([&] { return engines::element_place("files", file_no - 1); }, [&] {
      path = json::string_member(file, "path");
      basename = json::string_member(file, "basename");
      suffix = json::string_member(file, "suffix");
      const std::string_view path_tokens = json::array_member(file, "path_tokens");
      const std::string_view content_tokens = json::array_member(file, "content_tokens");
      if (table.size() == 0) return;
      for_each_string(path_tokens, "path_tokens", s, [&](std::string_view t) {
        if (uint32_t id = table.find(t); id != kNone) in_path[id] = file_no;
      });
      for_each_string(content_tokens, "content_tokens", s, [&](std::string_view t) {
        if (uint32_t id = table.find(t); id != kNone) in_content[id] = file_no;
      });
    });
    const uint32_t suffix_id = suffix.empty() ? kNone : table.find(suffix);
    const uint32_t basename_id = basename.empty() ? kNone : table.find(basename);
    auto hits = [&](uint32_t li) {
      const Language& l = langs[li];
      const uint32_t* list = ids.data() + l.first;
      Hits h;
      if (suffix_id != kNone) h.suffix_match = std::find(list, list + l.suffixes, suffix_id) != list + l.suffixes;
      list += l.suffixes;
      if (basename_id != kNone) h.basename_match = std::find(list, list + l.basenames, basename_id) != list + l.basenames;
      list += l.basenames;
      for (uint32_t k = 0; k < l.tokens; ++k) {
        h.path_hits += in_path[list[k]] == file_no;
        h.content_hits += in_content[list[k]] == file_no;
      }
      return h;
    };
    cands.clear();
    for (uint32_t li = 0; li < langs.size(); ++li)
      if (double score = hits(li).score(); score > 0) cands.push_back({score, li});
    // Repeated selection of the best remaining candidate orders by score,
    // then ascending rank, then language order: only the first k are
    // written.
    std::size_t k = std::min<uint64_t>(static_cast<uint64_t>(top_k), cands.size());
    // A partial sort to k: about log2(k) + 1 comparisons a candidate.
    guard::charge(cands.size(), static_cast<uint64_t>(std::bit_width(k) + 1) * guard::kFewOps);
    std::partial_sort(cands.begin(), cands.begin() + static_cast<std::ptrdiff_t>(k), cands.end(), [&](const Candidate& a, const Candidate& b) {
                        if (a.score != b.score) return a.score > b.score;
                        if (langs[a.lang].rank != langs[b.lang].rank) return langs[a.lang].rank < langs[b.lang].rank;
                        return a.lang < b.lang;
                      });
    if (file_no > 1) r.ch(',');
    r.raw("{\"path\":").quoted(path).raw(",\"primary_language\":");
    if (cands.empty()) r.raw("\"unknown\"");
    else r.quoted(name(cands[0].lang));
    r.raw(",\"primary_score\":").number(cands.empty() ? 0.0 : cands[0].score).raw(",\"matches\":[");
    for (std::size_t i = 0; i < k; ++i) {
      const Candidate& c = cands[i];
      const Hits h = hits(c.lang);
      if (i) r.ch(',');
      r.raw("{\"language\":").quoted(name(c.lang)).raw(",\"score\":").number(c.score);
      r.raw(",\"suffix_match\":").raw(h.suffix_match ? "true" : "false");
      r.raw(",\"basename_match\":").raw(h.basename_match ? "true" : "false");
      r.raw(",\"path_token_hits\":").integer(h.path_hits).raw(",\"content_token_hits\":").integer(h.content_hits);
      r.ch('}');
    }
    r.raw("]}");
    return !r.too_large();
  });
  if (r.too_large()) return r.too_large_reply();
  r.raw("]}");
  return r.finish();
}

}  // namespace vorn::profiling
