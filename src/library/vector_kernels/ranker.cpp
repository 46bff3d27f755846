// Module vector_kernels.ranker: one request text in, one reply text out.
// Candidates are scored from a name-vector cosine, a token overlap, a role
// boost and a source prior, all in Float32, and answered best first.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "engines/profiling/column_ranker.h"
#include "library/vector_kernels/detail/scan.h"
#include "core/rtmath.h"

namespace vorn::lib::vector_kernels::ranker {

namespace {

constexpr std::size_t kMaxObjects = 256;
constexpr std::string_view kEmptyReply = "{\"matches\":[],\"confidence_gap\":0.0,\"ambiguous\":false}";

struct NameFeatures {
  std::array<float, 64> vec;
  float inv = 0.0f;
  std::vector<std::string> tokens;  // sorted copy in `sorted`
  std::vector<std::string> sorted;
};

NameFeatures features_of(std::string_view name) {
  NameFeatures f;
  f.inv = profiling::hash_name_vec64(name, f.vec);
  f.tokens = profiling::name_tokens(name);
  f.sorted = f.tokens;
  std::sort(f.sorted.begin(), f.sorted.end());
  return f;
}

bool has_token(const std::vector<std::string>& sorted, std::string_view t) {
  return std::binary_search(sorted.begin(), sorted.end(), t);
}

bool has_any(const std::vector<std::string>& sorted, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (has_token(sorted, w)) return true;
  return false;
}

bool contains(const std::string& lowered, std::string_view word) { return lowered.find(word) != std::string::npos; }

struct Match {
  std::string_view source, column;
  float score, name_sim, token_sim, type_boost, prior_boost;
};

float token_overlap(const NameFeatures& q, const NameFeatures& c) {
  if (q.tokens.empty() || c.tokens.empty()) return 0.0f;
  uint64_t m = 0;
  for (const std::string& t : q.tokens)
    if (has_token(c.sorted, t)) ++m;
  const float fm = static_cast<float>(m);
  return fm / (static_cast<float>(q.tokens.size()) + static_cast<float>(c.tokens.size()) - fm);
}

Match score(const NameFeatures& q, std::string_view role_hint, std::string_view query_source, std::string_view name,
            std::string_view source) {
  const NameFeatures c = features_of(name);
  Match m{source, name, 0, 0, 0, 0, 0};
  if (q.inv != 0.0f && c.inv != 0.0f) {
    const float x = (profiling::lane_dot64(q.vec.data(), c.vec.data()) * q.inv) * c.inv;
    m.name_sim = x > 1.0f ? 1.0f : std::max(0.0f, x);
  }
  m.token_sim = token_overlap(q, c);

  const bool unit_like = has_any(c.sorted, {"unit", "per", "each"});
  const bool derived_like = has_any(c.sorted, {"ext", "extended", "total", "amount"});
  if (role_hint == "unit_measure")
    m.type_boost = unit_like ? 0.12f : derived_like ? -0.08f : 0.0f;
  else if (role_hint == "derived_measure")
    m.type_boost = derived_like ? 0.12f : unit_like ? -0.08f : 0.0f;

  std::string lowered(name);
  for (char& ch : lowered)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  const bool price_or_cost = contains(lowered, "price") || contains(lowered, "cost");
  if (query_source == "POS")
    m.prior_boost = contains(lowered, "unit") && price_or_cost ? 0.1f : 0.0f;
  else if (query_source == "BACKLOG")
    m.prior_boost = contains(lowered, "ext") && price_or_cost ? 0.1f : 0.0f;
  else if (query_source == "INVOICE")
    m.prior_boost = contains(lowered, "amount") || contains(lowered, "total") ? 0.1f : 0.0f;

  const float s = ((rt::fma(m.name_sim, 0.55f, m.token_sim * 0.25f)) + m.type_boost) + m.prior_boost;
  m.score = s > 1.0f ? 1.0f : std::max(0.0f, s);
  return m;
}

void append_number(std::string& out, std::string_view key, float v) {
  out.append(",\"").append(key).append("\":");
  append_fixed4(out, v);
}

}  // namespace

// Ranks candidate columns for a query column, request and reply as JSON text: the request holds
// "query" {name, role_hint, source}, "candidates" [{source, name}, ...] (at most 256 objects, those
// without a name counted) and an optional "top_k" (default 5). Each score is 0.55 * the name-vector cosine (see
// `vector_kernels.dot.build_vec64_f32`) + 0.25 * the token Jaccard overlap + a role boost (+0.12 /
// -0.08 for unit- or derived-measure words) + a source prior (+0.1), clamped to [0, 1], in Float32.
// The request is scanned leniently, not parsed.
// Returns: the text {"matches":[{source, column, score, name_sim, token_sim, type_boost,
// prior_boost}, ...] best first (ties in input order, at most top_k), "confidence_gap" (best minus
// second score), "ambiguous" (gap below 0.08)}, numbers with four decimals; {"error":"missing
// query.name"}, {"error":"missing candidates"} or {"error":"malformed candidates"} for a request
// lacking them, and {"error":"too many candidates: at most 256 are ranked"} past the limit.
std::string run_column_rank_v2(const std::string& request) {
  const std::string_view req(request);
  const std::size_t qk = req.find("\"query\"");
  const std::size_t qo = qk == std::string_view::npos ? qk : req.find('{', qk);
  const std::size_t qc = qo == std::string_view::npos ? qo : req.find('}', qo);
  if (qc == std::string_view::npos) return "{\"error\":\"missing query.name\"}";
  const std::string_view query = req.substr(qo, qc - qo + 1);
  const std::string_view qname = scan_member_text(query, "name");
  if (qname.empty()) return "{\"error\":\"missing query.name\"}";
  const std::string_view role_hint = scan_member_text(query, "role_hint");
  const std::string_view qsource = scan_member_text(query, "source");
  const int64_t top_k = scan_top_k(req, 5);

  const BracketBody list = find_bracket_body(req, "candidates");
  if (!list.found_key) return "{\"error\":\"missing candidates\"}";
  if (!list.bracketed) return "{\"error\":\"malformed candidates\"}";
  if (list.close == list.open + 1) return std::string(kEmptyReply);

  const NameFeatures q = features_of(qname);
  std::vector<Match> matches;
  std::size_t pos = list.open + 1;
  std::string_view object;
  std::size_t examined = 0;
  for (; examined < kMaxObjects && next_flat_object(req, pos, list.close, object);) {
    const std::string_view source = scan_member_text(object, "source");
    const std::string_view name = scan_member_text(object, "name");
    if (!name.empty()) matches.push_back(score(q, role_hint, qsource, name, source));
    ++examined;
    if (pos >= list.close) break;
  }
  // Ranking the first 256 alone could leave the best candidate out.
  if (examined == kMaxObjects && pos < list.close && next_flat_object(req, pos, list.close, object))
    return "{\"error\":\"too many candidates: at most 256 are ranked\"}";
  if (matches.empty()) return std::string(kEmptyReply);

  // Stable: a match moves forward only past strictly lower scores.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
  const float gap = matches.size() >= 2 ? matches[0].score - matches[1].score : 0.0f;
  const bool ambiguous = matches.size() >= 2 && gap < 0.08f;
  const std::size_t k = static_cast<uint64_t>(top_k) < matches.size() ? static_cast<std::size_t>(top_k) : matches.size();

  std::string out = "{\"matches\":[";
  for (std::size_t i = 0; i < k; ++i) {
    const Match& m = matches[i];
    if (i) out.push_back(',');
    out.append("{\"source\":");
    append_echo(out, m.source);
    out.append(",\"column\":");
    append_echo(out, m.column);
    append_number(out, "score", m.score);
    append_number(out, "name_sim", m.name_sim);
    append_number(out, "token_sim", m.token_sim);
    append_number(out, "type_boost", m.type_boost);
    append_number(out, "prior_boost", m.prior_boost);
    out.push_back('}');
    // The reply travels as a JSON string, each '"' and '\' doubled.
    guard::check_result_at_least(out.size(), 2);
  }
  out.append("],\"confidence_gap\":");
  append_fixed4(out, gap);
  out.append(ambiguous ? ",\"ambiguous\":true}" : ",\"ambiguous\":false}");
  return out;
}

const Module& module() {
  static const Module m{"vector_kernels.ranker", {fn("run_column_rank_v2", &run_column_rank_v2)}};
  return m;
}

}  // namespace vorn::lib::vector_kernels::ranker
