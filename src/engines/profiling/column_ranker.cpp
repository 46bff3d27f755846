#include "engines/profiling/column_ranker.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/work_meter.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"

namespace vorn::profiling {

std::string normalize_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c == ' ' || c == '-' || c == '.' || c == '_') c = ' ';
  }
  return out;
}

std::vector<std::string> name_tokens(std::string_view text) {
  std::string n = normalize_name(text);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < n.size()) {
    std::size_t j = n.find(' ', i);
    if (j == std::string::npos) j = n.size();
    if (j > i) out.emplace_back(n.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::array<double, 64> name_vector64(std::string_view text) {
  std::array<double, 64> v{};
  std::string n = normalize_name(text);
  for (std::size_t i = 0; i + 1 < n.size(); ++i) {
    unsigned p = static_cast<unsigned char>(n[i]), c = static_cast<unsigned char>(n[i + 1]);
    v[(31 * p + c) % 64] += 1.0;
  }
  double sq = 0.0;
  for (double x : v) sq += x * x;
  if (sq > 0) {
    double r = std::sqrt(sq);
    for (double& x : v) x /= r;
  }
  return v;
}

float lane_dot64(const float* a, const float* b) {
  float s[8];
  for (int j = 0; j < 8; ++j) {
    float lane = 0.0f;
    for (int m = 0; m < 8; m += 2) {
      float q = a[8 * (m + 1) + j] * b[8 * (m + 1) + j];
      float p = std::fma(a[8 * m + j], b[8 * m + j], q);
      lane = m == 0 ? p : lane + p;
    }
    s[j] = lane;
  }
  float t0 = s[0] + s[4], t1 = s[1] + s[5], t2 = s[2] + s[6], t3 = s[3] + s[7];
  return (t0 + t2) + (t1 + t3);
}

float inverse_sqrt_or_zero(float s) { return s > 0.0f ? 1.0f / std::sqrt(s) : 0.0f; }

float hash_name_vec64(std::string_view name, std::array<float, 64>& counts) {
  counts.fill(0.0f);
  auto map = [](char ch) -> unsigned {
    if (ch == '_' || ch == '-' || ch == '.') return ' ';
    if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned>(ch + 32);
    return static_cast<unsigned char>(ch);
  };
  for (std::size_t i = 0; i + 1 < name.size(); ++i) counts[(map(name[i + 1]) + 31 * map(name[i])) % 64] += 1.0f;
  return inverse_sqrt_or_zero(lane_dot64(counts.data(), counts.data()));
}

double four_decimals(double x) { return std::floor(std::fma(x, 10000.0, 0.5)) / 10000.0; }

namespace {

struct RankedCandidate {
  std::string source, column;
  double score, name_sim, token_sim, type_boost, prior_boost;
};

constexpr std::string_view kNoHint = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"no hint_words\"}";
constexpr std::string_view kEmptyHint = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"empty hint\"}";
constexpr std::string_view kNoCandidates = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"no candidates\"}";
constexpr std::string_view kNoneKept = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0}";
constexpr std::size_t kMaxCandidates = 1024;

bool any_equal(const std::vector<std::string>& tokens, std::initializer_list<std::string_view> words) {
  for (const std::string& t : tokens)
    for (std::string_view w : words)
      if (t == w) return true;
  return false;
}

bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

double type_boost(const std::vector<std::string>& hint_tokens, const std::string& query_role, std::string_view role) {
  std::string r = to_lower_ascii(role);
  if (query_role.empty()) {
    bool unit = any_equal(hint_tokens, {"unit", "per", "each", "price"});
    bool derived = any_equal(hint_tokens, {"ext", "extended", "total", "amount"});
    bool base = any_equal(hint_tokens, {"base", "standard", "list", "gross"});
    bool ratio = any_equal(hint_tokens, {"ratio", "rate", "pct", "margin", "fill"});
    if ((r == "unit_measure" && unit) || (r == "derived_measure" && derived) || (r == "base_measure" && base) ||
        (r == "ratio" && ratio))
      return 0.12;
    if (unit && (r == "derived_measure" || r == "base_measure")) return -0.08;
    if (derived && r == "unit_measure") return -0.08;
    return 0.0;
  }
  auto group = [](const std::string& x) {
    if (x == "unit_measure" || x == "ratio") return 1;
    if (x == "derived_measure" || x == "base_measure") return 2;
    return 0;
  };
  int gq = group(query_role), gr = group(r);
  if (gq == 0 || gr == 0) return 0.0;
  return gq == gr ? 0.12 : -0.08;
}

double prior_boost(std::string_view column, const std::string& source_type) {
  std::string c = normalize_name(column);
  const std::string& s = source_type;
  bool pos_source = has(s, "pos") || has(s, "point") || has(s, "sale");
  bool order_source = has(s, "backlog") || has(s, "order");
  bool invoice_source = has(s, "invoice") || has(s, "ap") || has(s, "ar");
  bool unit = has(c, "unit"), ext = has(c, "ext"), price = has(c, "price");
  bool price_or_cost = price || has(c, "cost");
  bool amount = has(c, "amount") || has(c, "amt") || has(c, "total");
  if (pos_source && (unit || ext) && price_or_cost) return unit ? 0.1 : 0.05;
  if (order_source && ext && price_or_cost) return 0.1;
  if (order_source && unit && price) return 0.05;
  if (amount && invoice_source) return 0.1;
  return 0.0;
}

double clamp01(double x) { return x > 1 ? 1.0 : (x < 0 ? 0.0 : x); }

}  // namespace

std::string column_rank_reply(std::string_view request) {
  std::vector<std::string_view> hint_items = json::split_array(json::get_array_text(request, "hint_words"));
  if (hint_items.empty()) return std::string(kNoHint);
  std::vector<std::string> hint_tokens;
  std::string hint_text;
  for (std::size_t i = 0; i < hint_items.size(); ++i) {
    std::string w = to_lower_ascii(hint_items[i]);
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
    for (std::string& t : name_tokens(w)) hint_tokens.push_back(std::move(t));
    if (i >= 1) hint_text.push_back(' ');
    hint_text += w;
  }
  if (hint_tokens.empty()) return std::string(kEmptyHint);
  std::array<double, 64> hint_vec = name_vector64(hint_text);

  std::string_view context = json::get_object_text(request, "context");
  std::string source_type = to_lower_ascii(json::get_string(context, "source_type"));
  std::string query_role = to_lower_ascii(json::get_string(context, "query_role"));

  std::vector<std::string_view> cands = json::split_array(json::get_array_text(request, "candidates"));
  if (cands.empty()) return std::string(kNoCandidates);
  if (cands.size() > kMaxCandidates) cands.resize(kMaxCandidates);
  int64_t top_k = json::get_int(request, "top_k", 5);

  std::vector<RankedCandidate> kept;
  for (std::string_view c : cands) {
    double fill = json::get_float(c, "fill_rate", 1.0);
    if (fill < 0.02) continue;
    std::string column = json::get_string(c, "column");
    // The name's vector, then every hint token looked for among its tokens.
    guard::charge(column.size() * guard::kFewOps + 64 + hint_tokens.size() * (column.size() + 4));
    std::array<double, 64> cv = name_vector64(column);
    double name_sim = 0.0;
    for (std::size_t j = 0; j < 64; ++j) name_sim += hint_vec[j] * cv[j];
    std::vector<std::string> ct = name_tokens(column);
    double token_sim = 0.0;
    if (!ct.empty()) {
      std::size_t m = 0;
      for (const std::string& h : hint_tokens)
        if (std::find(ct.begin(), ct.end(), h) != ct.end()) ++m;
      std::size_t denom = hint_tokens.size() + ct.size() - m;
      token_sim = denom == 0 ? 0.0 : static_cast<double>(m) / static_cast<double>(denom);
    }
    double tb = type_boost(hint_tokens, query_role, json::get_string(c, "role"));
    double pb = prior_boost(column, source_type);
    double ns = clamp01(name_sim);
    double base = 0.55 * ns + 0.25 * token_sim;
    double score = clamp01((tb + base) + pb);
    kept.push_back({json::get_string(c, "source"), std::move(column), score, ns, token_sim, tb, pb});
  }
  if (kept.empty()) return std::string(kNoneKept);
  // Stable: equal scores keep candidate order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const RankedCandidate& a, const RankedCandidate& b) { return a.score > b.score; });
  std::size_t k = (top_k >= 1 && static_cast<uint64_t>(top_k) < kept.size()) ? static_cast<std::size_t>(top_k)
                                                                              : kept.size();
  double gap = 0.0;
  bool ambiguous = false;
  if (kept.size() >= 2) {
    double d = kept[0].score - kept[1].score;
    gap = four_decimals(d);
    ambiguous = d < 0.08;
  }
  Reply r;
  r.raw("{\"ranked\":[");
  for (std::size_t i = 0; i < k; ++i) {
    const RankedCandidate& c = kept[i];
    if (i) r.ch(',');
    r.raw("{\"source\":").quoted(c.source).raw(",\"column\":").quoted(c.column);
    r.raw(",\"score\":").number(four_decimals(c.score));
    r.raw(",\"name_sim\":").number(four_decimals(c.name_sim));
    r.raw(",\"token_sim\":").number(four_decimals(c.token_sim));
    r.raw(",\"type_boost\":").number(four_decimals(c.type_boost));
    r.raw(",\"prior_boost\":").number(four_decimals(c.prior_boost));
    r.raw(",\"confidence_gap\":").number(i == 0 ? gap : 0.0).ch('}');
  }
  r.raw("],\"ambiguous\":").raw(ambiguous ? "true" : "false").raw(",\"gap\":").number(gap).ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
