#include "engines/profiling/column_matcher.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "core/json_index.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/string_distance.h"
#include "numeric/edit_distance.h"
#include "core/rtmath.h"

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

namespace {

// Calls f(d, skipped) for each object text d of the array opened by the
// text's first '[', in order, skipped the bytes passed over before it,
// until f returns false (then npos); else returns the bytes passed over
// after the last. An element that is not an object is refused as an
// element of the list member key.
template <class F>
std::size_t for_each_descriptor(std::string_view text, std::string_view key, F&& f) {
  std::size_t p = text.find('[');
  if (p == std::string_view::npos) return 0;
  ++p;
  std::size_t paid = p, index = 0;
  while (p < text.size()) {
    char c = text[p];
    if (c == ']') break;
    if (c != '{') {
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != ',')
        json::refuse_element(text.substr(p, json::skip_value(text, p) - p), key, index, "an object");
      ++p;
      continue;
    }
    std::size_t e = bracketed_value_end(text, p);
    if (!f(text.substr(p, e - p), p - paid)) return std::string_view::npos;
    ++index;
    paid = e;
    p = e;
  }
  return p - paid;
}

// Calls f(column) for each named descriptor of the array opened by the
// text's first '[' (the list member key), in order, until f returns false,
// charging the bytes walked as it goes.
template <class F>
void for_each_match_column(std::string_view text, std::string_view key, F&& f) {
  std::size_t index = 0;
  const std::size_t rest = for_each_descriptor(text, key, [&](std::string_view d, std::size_t skipped) {
    // Its extent, then six member look-ups walking it.
    guard::charge(skipped + d.size() * guard::kFewOps + guard::kFormula);
    MatchColumn m;
    engines::read_in([&] { return engines::element_place(key, index); }, [&] {
      m.name = json::string_member(d, "name");
      m.semantic_type = json::string_member(d, "semantic_type");
      m.distribution = json::string_member(d, "distribution");
      m.polarity = json::int_member(d, "polarity", 0);
      m.mean = json::float_member(d, "mean", 0.0);
      m.std = json::float_member(d, "std", 0.0);
    });
    ++index;
    return m.name.empty() || f(m);
  });
  if (rest != std::string_view::npos) guard::charge(rest);
}

}  // namespace

std::vector<MatchColumn> parse_match_columns(std::string_view text, std::string_view key) {
  std::vector<MatchColumn> out;
  for_each_match_column(text, key, [&](MatchColumn& m) {
    out.push_back(std::move(m));
    return true;
  });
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

// Steps of one comparison of two different names, at its worst shape (no
// common prefix or suffix for the distance to skip): the distance's block
// steps and its pattern masks, the bigram count and the search of the
// shorter name in the longer.
uint64_t name_score_steps(std::size_t a, std::size_t b) {
  const uint64_t words = (std::min(a, b) + 63) / 64;
  return guard::saturating_sum(guard::saturating_product(numeric::edit_distance_steps(a, b), guard::kFewOps),
                               words * 64 + dice_coefficient_steps(a, b) + a + b);
}

double name_score(const std::string& na, const std::string& nb) {
  if (na == nb) return 1.0;
  guard::charge(name_score_steps(na.size(), nb.size()));
  double dice = dice_coefficient(na, nb);
  std::size_t longest = std::max(na.size(), nb.size());
  double levsim = 1.0 - static_cast<double>(numeric::levenshtein_distance(na, nb)) / static_cast<double>(longest);
  // Only the shorter name can lie inside the other; memmem finds it in
  // linear time whatever the bytes (an empty name lies in any).
  const std::string& s = na.size() <= nb.size() ? na : nb;
  const std::string& l = na.size() <= nb.size() ? nb : na;
  const bool inside = s.empty() || ::memmem(l.data(), l.size(), s.data(), s.size()) != nullptr;
  double bonus = inside ? 0.15 : 0.0;
  return std::min(1.0, rt::fma(0.6, dice, 0.4 * levsim) + bonus);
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

// Bytes of b descriptors kept in memory at most.
constexpr uint64_t kKeptBytes = uint64_t{16} << 20;

constexpr std::string_view kRequires = "{\"error\":\"column_match requires columns_a and columns_b arrays\"}";

}  // namespace

void check_column_match_members(std::string_view request) {
  engines::require_request_members(request, "column_match", members::kColumnMatch);
  for (std::string_view list : {"columns_a", "columns_b"}) {
    std::size_t i = 0;
    // A list the engine does not read (not a list) is its own to refuse.
    for_each_descriptor(json::get_array_text(request, list), list, [&](std::string_view d, std::size_t) {
      guard::charge(guard::kFormula);
      engines::require_known(d, [&] { return engines::element_place(list, i); }, members::kColumnDescriptor);
      ++i;
      return true;
    });
  }
}

std::string column_match_reply(std::string_view request) {
  json::MemberIndex members(request);
  std::string source_a = json::string_member(members, "source_a");
  if (source_a.empty()) source_a = "source_a";
  std::string source_b = json::string_member(members, "source_b");
  if (source_b.empty()) source_b = "source_b";
  double min_conf = json::float_member(members, "min_confidence", 0.5);

  // The lists, each the member itself: absent (or null), or not a list, is
  // refused in the engine's own words.
  auto given = [&](std::string_view key) {
    const std::size_t v = members.find(key);
    return v != json::npos && v < request.size() && request[v] != 'n';
  };
  if (!given("columns_a") || !given("columns_b")) return std::string(kRequires);
  const std::string_view text_a = members.get_array_text("columns_a");
  if (text_a.empty()) return "{\"error\":\"columns_a must be a JSON array\"}";
  const std::string_view text_b = members.get_array_text("columns_b");
  if (text_b.empty()) return "{\"error\":\"columns_b must be a JSON array\"}";

  // Every a is compared with every b, so the b descriptors are kept, with
  // their normalised names, while they are few; past kKeptBytes of them
  // each a walks the list again instead. The a descriptors are read one at
  // a time.
  std::vector<MatchColumn> B;
  std::vector<std::string> nb;
  uint64_t b_count = 0, nb_bytes = 0, kept_bytes = 0;
  bool kept = true;
  for_each_match_column(text_b, "columns_b", [&](MatchColumn& m) {
    std::string n = normalize_column_name(m.name);
    ++b_count;
    nb_bytes += n.size();
    if (!kept) return true;
    kept_bytes += sizeof(MatchColumn) + sizeof(std::string) + m.name.size() + m.semantic_type.size() + m.distribution.size() + 2 * n.size();
    if (kept_bytes > kKeptBytes) {
      kept = false;
      std::vector<MatchColumn>().swap(B);
      std::vector<std::string>().swap(nb);
      return true;
    }
    B.push_back(std::move(m));
    nb.push_back(std::move(n));
    return true;
  });
  bool any_a = false;
  for_each_match_column(text_a, "columns_a", [&](MatchColumn&) { return !(any_a = true); });
  if (!any_a || b_count == 0) return "{\"matches\":[],\"total_pairs\":0}";

  Reply r;
  r.raw("{\"source_a\":").quoted(source_a).raw(",\"source_b\":").quoted(source_b).raw(",\"matches\":[");
  bool first = true;
  uint64_t a_count = 0;
  std::string na;
  auto compare = [&](const MatchColumn& a, const MatchColumn& b, const std::string& nbj) {
    double ts = type_score(a.semantic_type, b.semantic_type);
    if (ts < 0) return true;
    double ns = name_score(na, nbj);
    double ps = polarity_score(a.polarity, b.polarity);
    double ds = dist_score(a, b);
    double score = rt::fma(0.15, ds, rt::fma(0.2, ps, rt::fma(0.25, ts, 0.4 * ns)));
    if (!(score >= min_conf || std::isnan(min_conf))) return true;
    const char* type = ns >= 0.99 ? "exact" : ns >= 0.8 ? "name_similar" : (ts >= 0.9 && ds >= 0.5) ? "statistical"
                                                                                                 : "semantic";
    if (!first) r.ch(',');
    first = false;
    r.raw("{\"field_a\":").quoted(a.name).raw(",\"field_b\":").quoted(b.name);
    r.raw(",\"score\":").number(score).raw(",\"name_score\":").number(ns);
    r.raw(",\"type_score\":").number(ts).raw(",\"polarity_score\":").number(ps);
    r.raw(",\"dist_score\":").number(ds).raw(",\"match_type\":\"").raw(type).raw("\"}");
    return !r.too_large();
  };
  for_each_match_column(text_a, "columns_a", [&](MatchColumn& a) {
    ++a_count;
    na = normalize_column_name(a.name);
    // Against every b: the scores' tables and a walk of both names; each
    // comparison of two different names pays for its distance as it begins
    // (name_score).
    guard::charge(guard::saturating_sum(
        guard::saturating_product(b_count, guard::kScattered + na.size() * guard::kOp),
        guard::saturating_product(nb_bytes, guard::kOp)));
    if (kept) {
      for (std::size_t j = 0; j < B.size(); ++j)
        if (!compare(a, B[j], nb[j])) return false;
      return true;
    }
    std::string nbj;
    for_each_match_column(text_b, "columns_b", [&](MatchColumn& b) {
      nbj = normalize_column_name(b.name);
      return compare(a, b, nbj);
    });
    return !r.too_large();
  });
  if (r.too_large()) return r.too_large_reply();
  r.raw("],\"total_pairs\":").integer(static_cast<int64_t>(a_count * b_count)).ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
