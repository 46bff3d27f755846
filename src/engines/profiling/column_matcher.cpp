#include "engines/profiling/column_matcher.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/work_meter.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/string_distance.h"

namespace vorn::profiling {

std::string normalize_column_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : to_lower_ascii(name))
    if (c != ' ' && c != '-' && c != '_') out.push_back(c);
  static constexpr std::pair<std::string_view, std::string_view> kAbbrev[] = {
      {"qty", "quantity"}, {"amt", "amount"}, {"rev", "revenue"}, {"cst", "cost"},
      {"num", "number"},   {"dt", "date"},    {"cust", "customer"}, {"prc", "price"},
  };
  for (const auto& [abbr, full] : kAbbrev)
    if (out == abbr) return std::string(full);
  return out;
}

std::vector<MatchColumn> parse_match_columns(std::string_view text) {
  std::vector<MatchColumn> out;
  std::size_t p = text.find('[');
  if (p == std::string_view::npos) return out;
  ++p;
  while (p < text.size()) {
    char c = text[p];
    if (c == ']') break;
    if (c != '{') {
      ++p;
      continue;
    }
    std::size_t e = bracketed_value_end(text, p);
    std::string_view d = text.substr(p, e - p);
    MatchColumn m;
    m.name = json::get_string(d, "name");
    m.semantic_type = json::get_string(d, "semantic_type");
    m.distribution = json::get_string(d, "distribution");
    m.polarity = json::get_int(d, "polarity", 0);
    m.mean = json::get_float(d, "mean", 0.0);
    m.std = json::get_float(d, "std", 0.0);
    if (!m.name.empty()) out.push_back(std::move(m));
    p = e;
  }
  return out;
}

namespace {

bool numeric_group(std::string_view t) { return t == "currency" || t == "metric" || t == "count"; }
bool textual_group(std::string_view t) { return t == "category" || t == "text"; }

// Type score of a pair, or a negative value when the pair is skipped.
double type_score(const std::string& a, const std::string& b) {
  if (a == b) return 1.0;
  if (a == "id" || a == "date" || b == "id" || b == "date") return -1.0;
  if (numeric_group(a) && numeric_group(b)) {
    if ((a == "metric" && b == "currency") || (a == "currency" && b == "metric")) return 0.7;
    return 0.5;  // the remaining numeric pairs all hold "count"
  }
  if (textual_group(a) && textual_group(b)) return 0.6;
  return -1.0;
}

double name_score(const std::string& na, const std::string& nb) {
  if (na == nb) return 1.0;
  double dice = dice_coefficient(na, nb);
  std::size_t longest = std::max(na.size(), nb.size());
  double levsim = 1.0 - static_cast<double>(levenshtein(na, nb)) / static_cast<double>(longest);
  double bonus = (nb.find(na) != std::string::npos || na.find(nb) != std::string::npos) ? 0.15 : 0.0;
  return std::min(1.0, std::fma(0.6, dice, 0.4 * levsim) + bonus);
}

double polarity_score(int64_t a, int64_t b) {
  if (a == b) return 1.0;
  if (a == 0 || b == 0) return 0.5;
  return 0.2;
}

double dist_score(const MatchColumn& a, const MatchColumn& b) {
  double s = (!a.distribution.empty() && a.distribution == b.distribution) ? 0.5 : 0.0;
  double cva = a.mean == 0 ? 0.0 : std::fabs(a.std / a.mean);
  double cvb = b.mean == 0 ? 0.0 : std::fabs(b.std / b.mean);
  if (cva > 0 && cvb > 0) {
    double r = std::max(cva, cvb) / std::min(cva, cvb);
    if (r <= 1.5) s += ((1 - (r - 1)) * 0.5) * 0.5;
  }
  return s;
}

constexpr std::string_view kRequires = "{\"error\":\"column_match requires columns_a and columns_b arrays\"}";

}  // namespace

std::string column_match_reply(std::string_view request) {
  std::string source_a = json::get_string(request, "source_a");
  if (source_a.empty()) source_a = "source_a";
  std::string source_b = json::get_string(request, "source_b");
  if (source_b.empty()) source_b = "source_b";
  double min_conf = json::get_float(request, "min_confidence", 0.5);

  std::size_t pos_a = request.find("\"columns_a\"");
  std::size_t pos_b = request.find("\"columns_b\"");
  if (pos_a == std::string_view::npos || pos_b == std::string_view::npos) return std::string(kRequires);
  std::size_t open_a = request.find('[', pos_a + 11);
  if (open_a == std::string_view::npos) return "{\"error\":\"columns_a must be a JSON array\"}";
  std::vector<MatchColumn> A = parse_match_columns(request.substr(open_a));
  std::size_t open_b = request.find('[', pos_b + 11);
  if (open_b == std::string_view::npos) return "{\"error\":\"columns_b must be a JSON array\"}";
  std::vector<MatchColumn> B = parse_match_columns(request.substr(open_b));
  if (A.empty() || B.empty()) return "{\"matches\":[],\"total_pairs\":0}";

  std::vector<std::string> nb(B.size());
  uint64_t nb_bytes = 0;
  for (std::size_t j = 0; j < B.size(); ++j) {
    nb[j] = normalize_column_name(B[j].name);
    nb_bytes += nb[j].size();
  }

  Reply r;
  r.raw("{\"source_a\":").quoted(source_a).raw(",\"source_b\":").quoted(source_b).raw(",\"matches\":[");
  bool first = true;
  for (const MatchColumn& a : A) {
    std::string na = normalize_column_name(a.name);
    // Against every b: the distance's tables, a bigram sort over both names
    // and the bit-parallel walk (a word of na's bits a byte of b's name).
    const uint64_t words = na.size() / 64 + 1;
    guard::charge(B.size() * (guard::kScattered + na.size() * guard::kFewOps) + nb_bytes * (guard::kFewOps + words));
    for (std::size_t j = 0; j < B.size(); ++j) {
      const MatchColumn& b = B[j];
      double ts = type_score(a.semantic_type, b.semantic_type);
      if (ts < 0) continue;
      double ns = name_score(na, nb[j]);
      double ps = polarity_score(a.polarity, b.polarity);
      double ds = dist_score(a, b);
      double score = std::fma(0.15, ds, std::fma(0.2, ps, std::fma(0.25, ts, 0.4 * ns)));
      if (!(score >= min_conf || std::isnan(min_conf))) continue;
      const char* type = ns >= 0.99 ? "exact" : ns >= 0.8 ? "name_similar" : (ts >= 0.9 && ds >= 0.5) ? "statistical"
                                                                                                   : "semantic";
      if (!first) r.ch(',');
      first = false;
      r.raw("{\"field_a\":").quoted(a.name).raw(",\"field_b\":").quoted(b.name);
      r.raw(",\"score\":").number(score).raw(",\"name_score\":").number(ns);
      r.raw(",\"type_score\":").number(ts).raw(",\"polarity_score\":").number(ps);
      r.raw(",\"dist_score\":").number(ds).raw(",\"match_type\":\"").raw(type).raw("\"}");
      if (r.too_large()) return std::string(kTooLargeReply);
    }
  }
  r.raw("],\"total_pairs\":").integer(static_cast<int64_t>(A.size() * B.size())).ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
