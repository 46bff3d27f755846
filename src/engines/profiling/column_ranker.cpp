/*
 * Ranks candidate columns against the words of a hint and reports how clearly the best one leads.
 * The hint is joined, normalized and split into tokens once, then each candidate's name is
 * compared with it by letter pairs and by whole tokens, and adjusted for its role and for the kind
 * of source. The weighted sums are clamped, sorted and written with their parts, rounded only on
 * output. Requests without usable hint words or candidates get a fixed reply in the same form.
 * Member names are checked by a separate function that stops at the same candidate limit.
 */
#include "engines/profiling/column_ranker.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/scan.h"
#include "core/rtmath.h"

namespace vorn::profiling {

// Keeps the length, one byte out for each byte in: "Unit-Price" becomes "unit price", and "a--b"
// keeps two spaces. Code that splits the result must therefore skip empty runs.
std::string normalize_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c == ' ' || c == '-' || c == '.' || c == '_') c = ' ';
  }
  return out;
}

// Returns copies, because the normalized text they are cut from is local. Leading, trailing and
// doubled separators yield no empty tokens.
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

// Counts adjacent byte pairs in 64 slots and scales to length 1, so the dot product of two such
// vectors is their cosine. For "ab" the slot is (31 * 97 + 98) % 64 = 33. A name shorter than two
// bytes has no pairs and stays all zero, which makes it similar to nothing.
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

// Both pointers must give 64 floats. Eight lanes each take every eighth product and are then added
// in a fixed order. Float addition isn't associative, so regrouping the lanes, or replacing the
// fused step by a plain product and sum, can change the last bits of the result.
float lane_dot64(const float* a, const float* b) {
  float s[8];
  for (int j = 0; j < 8; ++j) {
    float lane = 0.0f;
    for (int m = 0; m < 8; m += 2) {
      float q = a[8 * (m + 1) + j] * b[8 * (m + 1) + j];
      float p = rt::fma(a[8 * m + j], b[8 * m + j], q);
      lane = m == 0 ? p : lane + p;
    }
    s[j] = lane;
  }
  float t0 = s[0] + s[4], t1 = s[1] + s[5], t2 = s[2] + s[6], t3 = s[3] + s[7];
  return (t0 + t2) + (t1 + t3);
}

// Zero for an all-zero vector, where the division would give infinity and later products NaN.
float inverse_sqrt_or_zero(float s) { return s > 0.0f ? 1.0f / std::sqrt(s) : 0.0f; }

// Fills the same slots as name_vector64 but leaves raw counts and returns the factor that scales
// them to length 1. The cosine of two names is lane_dot64 of their counts times both factors.
// Characters are mapped while reading, so no normalized copy is made.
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

// Halves round upward: 0.123456 becomes 1235.06, then 1235, then 0.1235. Negative boosts work as
// well, as -0.08 gives -799.5, whose floor is -800.
double four_decimals(double x) { return std::floor(rt::fma(x, 10000.0, 0.5)) / 10000.0; }

namespace {

// The parts are kept beside the score so the reply can show how it arose. name_sim is stored
// clamped, as it was used; the two boosts are stored as they were added.
struct RankedCandidate {
  std::string source, column;
  double score, name_sim, token_sim, type_boost, prior_boost;
};

constexpr std::string_view kNoHint = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"no hint_words\"}";
constexpr std::string_view kEmptyHint = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"empty hint\"}";
constexpr std::string_view kNoCandidates = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"no candidates\"}";
// Unlike the replies above, this carries no error: there were candidates, but their fill rates
// excluded them all.
constexpr std::string_view kNoneKept = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0}";
// Shared by the member check and the ranking, so both stop after the same candidate.
constexpr std::size_t kMaxCandidates = 1024;

bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// Which of the words type_boost looks for the hint's tokens hold.
struct HintKinds {
  bool unit = false, derived = false, base = false, ratio = false;
};

bool one_of(std::string_view t, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (t == w) return true;
  return false;
}

// Without a query_role the hint's words decide, otherwise only the two roles do. query_role must
// already be lower case; role is lowered here.
double type_boost(const HintKinds& h, const std::string& query_role, std::string_view role) {
  std::string r = to_lower_ascii(role);
  if (query_role.empty()) {
    const bool unit = h.unit, derived = h.derived, base = h.base, ratio = h.ratio;
    // A match is tested before the penalties, so a hint with both "unit" and "total" still rewards
    // a derived_measure instead of lowering it.
    if ((r == "unit_measure" && unit) || (r == "derived_measure" && derived) || (r == "base_measure" && base) ||
        (r == "ratio" && ratio))
      return 0.12;
    if (unit && (r == "derived_measure" || r == "base_measure")) return -0.08;
    if (derived && r == "unit_measure") return -0.08;
    return 0.0;
  }
  // Roles are compared by family, not by name: a query for "ratio" gives 0.12 to a unit_measure
  // and -0.08 to a base_measure. A role outside both families changes nothing.
  auto group = [](const std::string& x) {
    if (x == "unit_measure" || x == "ratio") return 1;
    if (x == "derived_measure" || x == "base_measure") return 2;
    return 0;
  };
  int gq = group(query_role), gr = group(r);
  if (gq == 0 || gr == 0) return 0.0;
  return gq == gr ? 0.12 : -0.08;
}

// Calls f(token) for each token of a normalized name: its runs without ' '.
template <class F>
void for_each_token(std::string_view n, F&& f) {
  std::size_t i = 0;
  while (i < n.size()) {
    std::size_t j = n.find(' ', i);
    if (j == std::string_view::npos) j = n.size();
    if (j > i && !f(n.substr(i, j - i))) return;
    i = j + 1;
  }
}

// Matches by substring, so source_type must come in lower case, while the column is normalized
// here. The first fitting rule wins and boosts don't add up: for a "pos" source, "Unit Price" gets
// 0.1 and "ext_cost" 0.05; for an "order" source, "ext_cost" gets 0.1.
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

void check_column_rank_members(std::string_view request) {
  engines::require_request_members(request, "column_rank", members::kColumnRank);
  json::require_known_members(json::get_object_text(request, "context"), "context", members::kColumnRankContext);
  std::size_t i = 0;
  for_each_element(json::get_array_text(request, "candidates"), [&](std::string_view c) {
    guard::charge(guard::kFormula);
    engines::require_known(c, [&] { return engines::element_place("candidates", i); }, members::kColumnRankCandidate);
    // i is raised after the element is checked, so the place named in a refusal is the element's
    // own index.
    return ++i < kMaxCandidates;  // the rest are not read
  });
}

std::string column_rank_reply(std::string_view request) {
  // The members, each as the type it is, before any is used.
  const std::string_view hint_words = json::array_member(request, "hint_words");
  const std::string_view context = json::object_member(request, "context");
  const std::string_view candidates = json::array_member(request, "candidates");
  const int64_t top_k = json::int_member(request, "top_k", 5);
  std::string source_type, query_role;
  engines::read_in([] { return "context"; }, [&] {
    // Lowered once here because type_boost and prior_boost compare them with lower-case words.
    source_type = to_lower_ascii(json::string_member(context, "source_type"));
    query_role = to_lower_ascii(json::string_member(context, "query_role"));
  });

  // The hint's tokens are those of its normalized text, read from it as
  // they are needed.
  std::size_t hint_items = 0;
  std::string hint_text;
  for_each_element(hint_words, [&](std::string_view item) {
    guard::charge(item.size() + guard::kFormula);
    std::string w = to_lower_ascii(json::string_element(item, "hint_words", hint_items));
    // Strips one pair of quotes that is part of the word itself. The length test keeps a lone
    // quote, which is both front and back, from making size() - 2 wrap around.
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
    // Counts items even if they are blank, which separates the two hint errors: an empty list
    // gives "no hint_words", while a list holding just "--" normalizes to spaces and gives "empty
    // hint".
    if (hint_items++ >= 1) hint_text.push_back(' ');
    hint_text += w;
    return true;
  });
  if (hint_items == 0) return std::string(kNoHint);
  const std::string hint_norm = normalize_name(hint_text);
  std::size_t hint_count = 0;
  HintKinds kinds;
  // One pass collects the token count and the kinds, which hold for all candidates. Repeated
  // tokens are counted each time.
  for_each_token(hint_norm, [&](std::string_view t) {
    ++hint_count;
    kinds.unit = kinds.unit || one_of(t, {"unit", "per", "each", "price"});
    kinds.derived = kinds.derived || one_of(t, {"ext", "extended", "total", "amount"});
    kinds.base = kinds.base || one_of(t, {"base", "standard", "list", "gross"});
    kinds.ratio = kinds.ratio || one_of(t, {"ratio", "rate", "pct", "margin", "fill"});
    return true;
  });
  if (hint_count == 0) return std::string(kEmptyHint);
  std::array<double, 64> hint_vec = name_vector64(hint_text);

  std::vector<std::string_view> cands;
  for_each_element(candidates, [&](std::string_view c) {
    // Non-object elements are refused here, before any candidate is scored; cands.size() is the
    // index of the element being read.
    cands.push_back(json::object_element(c, "candidates", cands.size()));
    return cands.size() < kMaxCandidates;
  });
  if (cands.empty()) return std::string(kNoCandidates);

  std::vector<RankedCandidate> kept;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const std::string_view c = cands[i];
    // A candidate without a fill_rate counts as full and is kept. The other members are read
    // before the fill test, so their types are checked even for a candidate that is then dropped.
    double fill = 1.0;
    std::string column, role, source;
    engines::read_in([&] { return engines::element_place("candidates", i); }, [&] {
      fill = json::float_member(c, "fill_rate", 1.0);
      column = json::string_member(c, "column");
      role = json::string_member(c, "role");
      source = json::string_member(c, "source");
    });
    if (fill < 0.02) continue;
    // The name's vector, then the hint's text read again, token by token, and
    // every hint token looked for among the name's tokens.
    guard::charge(column.size() * guard::kFewOps + 64 + hint_norm.size() + hint_count * (column.size() + 4));
    std::array<double, 64> cv = name_vector64(column);
    double name_sim = 0.0;
    // Both vectors have length 1 or 0, so this sum is the cosine; rounding can lift it slightly
    // above 1, hence the clamp before it is weighted.
    for (std::size_t j = 0; j < 64; ++j) name_sim += hint_vec[j] * cv[j];
    const std::string norm = normalize_name(column);
    std::size_t column_tokens = 0;
    for_each_token(norm, [&](std::string_view) { return ++column_tokens, true; });
    double token_sim = 0.0;
    if (column_tokens != 0) {
      std::size_t m = 0;
      for_each_token(hint_norm, [&](std::string_view h) {
        bool found = false;
        for_each_token(norm, [&](std::string_view t) { return !(found = t == h); });
        if (found) ++m;
        return true;
      });
      // Shared tokens over the tokens of both sides, the shared ones counted once: hint "unit
      // price" against "unit_price_net" gives 2 / (2 + 3 - 2) = 0.67.
      std::size_t denom = hint_count + column_tokens - m;
      token_sim = denom == 0 ? 0.0 : static_cast<double>(m) / static_cast<double>(denom);
    }
    double tb = type_boost(kinds, query_role, role);
    double pb = prior_boost(column, source_type);
    double ns = clamp01(name_sim);
    double base = 0.55 * ns + 0.25 * token_sim;
    // A perfect name match gives 0.55 + 0.25 = 0.8, and the largest boosts raise it to 0.8 + 0.12
    // + 0.1 = 1.02, which is cut to 1.
    double score = clamp01((tb + base) + pb);
    // column and source are moved out here, so whatever reads them, prior_boost included, has to
    // run earlier in the loop.
    kept.push_back({std::move(source), std::move(column), score, ns, token_sim, tb, pb});
  }
  if (kept.empty()) return std::string(kNoneKept);
  // Stable: equal scores keep candidate order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const RankedCandidate& a, const RankedCandidate& b) { return a.score > b.score; });
  // A top_k of zero, below zero or beyond the list returns every kept candidate. The cast to
  // unsigned follows the lower test, as a negative value would turn huge.
  std::size_t k = (top_k >= 1 && static_cast<uint64_t>(top_k) < kept.size()) ? static_cast<std::size_t>(top_k)
                                                                              : kept.size();
  double gap = 0.0;
  bool ambiguous = false;
  if (kept.size() >= 2) {
    // Taken from the full sorted list, so a top_k of 1 still reports the lead over the runner-up.
    // With a single kept candidate the gap stays 0 and ambiguous false.
    double d = kept[0].score - kept[1].score;
    gap = four_decimals(d);
    // Tests the unrounded difference: 0.07996 is written as a gap of 0.08 and is still ambiguous.
    ambiguous = d < 0.08;
  }
  Reply r;
  r.raw("{\"ranked\":[");
  for (std::size_t i = 0; i < k; ++i) {
    const RankedCandidate& c = kept[i];
    if (i) r.ch(',');
    r.raw("{\"source\":").quoted(c.source).raw(",\"column\":").quoted(c.column);
    // Rounded after sorting, so entries that show equal scores may still be ordered by digits not
    // shown.
    r.raw(",\"score\":").number(four_decimals(c.score));
    r.raw(",\"name_sim\":").number(four_decimals(c.name_sim));
    r.raw(",\"token_sim\":").number(four_decimals(c.token_sim));
    r.raw(",\"type_boost\":").number(four_decimals(c.type_boost));
    r.raw(",\"prior_boost\":").number(four_decimals(c.prior_boost));
    // Only the first entry carries the gap; the others always have 0.
    r.raw(",\"confidence_gap\":").number(i == 0 ? gap : 0.0).ch('}');
  }
  r.raw("],\"ambiguous\":").raw(ambiguous ? "true" : "false").raw(",\"gap\":").number(gap).ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
