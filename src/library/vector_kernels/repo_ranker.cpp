// Module vector_kernels.repo_ranker: files scored against query terms by a
// character-pair text vector and a token overlap, in Float32, best first.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "engines/profiling/column_ranker.h"
#include "library/vector_kernels/detail/scan.h"

namespace vorn::lib::vector_kernels::repo_ranker {

namespace {

constexpr std::size_t kMaxObjects = 512;

struct TextFeatures {
  std::array<float, 64> vec{};
  float inv = 0.0f;
  std::vector<std::string_view> tokens;  // views into mapped
  std::vector<std::string_view> sorted;
  std::string mapped;
};

// Letters lowered, letters and digits kept, every other byte a space; the
// bigram buckets of the mapped text and its runs of letters and digits.
void features_of(std::string_view text, TextFeatures& f) {
  f.mapped.assign(text);
  for (char& c : f.mapped) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = ' ';
  }
  const std::string& m = f.mapped;
  for (std::size_t i = 1; i < m.size(); ++i) {
    const unsigned p = static_cast<unsigned char>(m[i - 1]), c = static_cast<unsigned char>(m[i]);
    f.vec[(31 * p + c) % 64] += 1.0f;
  }
  f.inv = profiling::inverse_sqrt_or_zero(profiling::lane_dot64(f.vec.data(), f.vec.data()));
  const std::string_view mv(m);
  for (std::size_t i = 0; i < mv.size();) {
    if (mv[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = mv.find(' ', i);
    if (j == std::string_view::npos) j = mv.size();
    f.tokens.push_back(mv.substr(i, j - i));
    i = j;
  }
  f.sorted = f.tokens;
  std::sort(f.sorted.begin(), f.sorted.end());
}

float file_score(const TextFeatures& q, const TextFeatures& f) {
  float vector_part = 0.0f;
  if (q.inv != 0.0f && f.inv != 0.0f) {
    const float x = (profiling::lane_dot64(q.vec.data(), f.vec.data()) * q.inv) * f.inv;
    vector_part = x > 1.0f ? 0.6f : 0.6f * std::max(0.0f, x);
  }
  float token_part = 0.0f;
  if (!q.tokens.empty() && !f.tokens.empty()) {
    uint64_t m = 0;
    for (std::string_view t : q.tokens)
      if (std::binary_search(f.sorted.begin(), f.sorted.end(), t)) ++m;
    const float fm = static_cast<float>(m);
    token_part = (fm / (static_cast<float>(q.tokens.size()) + static_cast<float>(f.tokens.size()) - fm)) * 0.4f;
  }
  return std::min(1.0f, vector_part + token_part);
}

struct Match {
  std::string_view path;
  float score;
};

}  // namespace

// Ranks repository files against query terms, request and reply as JSON text: the request holds
// "query_terms" [...], "candidates" [{path, text}, ...] (at most 512 objects, those without a path
// counted; a missing text uses the path) and an optional "top_k" (default 25). Text is lowered with non-alphanumerics as spaces;
// each score is 0.6 * the character-pair vector cosine + 0.4 * the token Jaccard overlap, at most
// 1, in Float32. The request is scanned leniently, not parsed.
// Returns: the text {"matches":[{"path":..., "score":...}, ...]} best first (ties in input order,
// at most top_k, scores with four decimals); {"matches":[]} when the terms or candidates are
// missing or empty, and {"error":"too many candidates: at most 512 are ranked"} past the limit.
std::string run_repo_rank(const std::string& request) {
  static constexpr std::string_view kNone = "{\"matches\":[]}";
  const std::string_view req(request);
  const int64_t top_k = scan_top_k(req, 25);

  const BracketBody terms = find_bracket_body(req, "query_terms");
  if (!terms.bracketed || terms.close == terms.open + 1) return std::string(kNone);
  const BracketBody list = find_bracket_body(req, "candidates");
  if (!list.bracketed || list.close == list.open + 1) return std::string(kNone);

  TextFeatures q;
  features_of(req.substr(terms.open + 1, terms.close - terms.open - 1), q);
  std::vector<Match> matches;
  std::size_t pos = list.open + 1;
  std::string_view object;
  std::size_t examined = 0;
  for (; examined < kMaxObjects && next_flat_object(req, pos, list.close, object);) {
    const std::string_view path = scan_member_text(object, "path");
    if (!path.empty()) {
      std::string_view text = scan_member_text(object, "text");
      if (text.empty()) text = path;
      TextFeatures f;
      features_of(text, f);
      matches.push_back({path, file_score(q, f)});
    }
    ++examined;
    if (pos >= list.close) break;
  }
  // Ranking the first 512 alone could leave the best file out.
  if (examined == kMaxObjects && pos < list.close && next_flat_object(req, pos, list.close, object))
    return "{\"error\":\"too many candidates: at most 512 are ranked\"}";

  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
  const std::size_t k = static_cast<uint64_t>(top_k) < matches.size() ? static_cast<std::size_t>(top_k) : matches.size();
  std::string out = "{\"matches\":[";
  for (std::size_t i = 0; i < k; ++i) {
    if (i) out.push_back(',');
    out.append("{\"path\":");
    append_echo(out, matches[i].path);
    out.append(",\"score\":");
    append_fixed4(out, matches[i].score);
    out.push_back('}');
    // The reply travels as a JSON string, each '"' and '\' doubled.
    guard::check_result_at_least(out.size(), 2);
  }
  out.append("]}");
  return out;
}

const Module& module() {
  static const Module m{"vector_kernels.repo_ranker", {fn("run_repo_rank", &run_repo_rank)}};
  return m;
}

}  // namespace vorn::lib::vector_kernels::repo_ranker
