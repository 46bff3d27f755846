#include "worker/column_rank.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/profiling/column_ranker.h"
#include "core/rtmath.h"

namespace vorn::worker {

namespace {

constexpr std::string_view kNotInitialized = "{\"error\":\"resident column rank not initialized\"}";
constexpr std::string_view kNoCandidates = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0,\"error\":\"no candidates\"}";
constexpr std::string_view kNoneKept = "{\"ranked\":[],\"ambiguous\":false,\"gap\":0.0}";
constexpr std::string_view kOutOfMemory = "{\"error\":\"out_of_memory\"}";

struct ResidentMatch {
  int32_t id;
  double score, name_sim, type_boost;
  std::size_t order;  // among the candidates that name an entry
};

// Low bits, two's complement, without relying on out-of-range conversions.
int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu)); }
int8_t low8(int64_t v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFFu)); }

double clamp01(double x) { return x > 1 ? 1.0 : (x < 0 ? 0.0 : x); }

// A member the request does not read is refused before the table is read
// or built (in the table's short form, the message prefixed by
// invalid_arguments), so that a misspelt name never runs as if it had been
// left out: the request's own, then each of the list's objects. Empty: none.
std::string unknown_member_reply(std::string_view request, std::string_view kind, json::MemberNames known,
                                 std::string_view list = {}, json::MemberNames item_known = {},
                                 const std::vector<std::string_view>* items = nullptr) {
  std::string m = json::check_members(request, "the " + std::string(kind) + " request", known);
  for (std::size_t i = 0; m.empty() && items && i < items->size(); ++i) {
    guard::charge(guard::kFormula);
    if (const auto key = json::unknown_member((*items)[i], item_known))
      m = json::unknown_member_message(*key, engines::element_place(list, i), item_known);
  }
  return m.empty() ? m : reply::short_error("invalid_arguments: " + m);
}

}  // namespace

// The new table is built aside and put in place only once whole: a refused
// or failed init (a typo, out of memory, the budget) leaves the old one
// answering, rather than losing a table that may have taken a long request.
std::string handle_column_rank_init(std::string_view request, ColumnRankTable& table) {
  try {
    // Paid as it is read: the entries' text once, then each entry's members
    // and name vector, so that the backstop sees a long table being built.
    guard::charge(request.size());
    std::vector<std::string_view> items = json::split_array(json::array_member(request, "entries"));
    if (std::string refused =
            unknown_member_reply(request, "column_rank_init", members::kColumnRankInit, "entries",
                                 members::kColumnRankEntry, &items);
        !refused.empty())
      return refused;
    if (items.empty()) return "{\"status\":\"error\",\"error\":\"no entries\"}";
    ColumnRankTable built;
    // Sized once: growing by doubling would hold the old and new arrays
    // together. A usable entry takes at least {"column":"a"}, 14 bytes.
    built.entries.reserve(std::min(items.size(), request.size() / 14 + 1));
    for (std::size_t i = 0; i < items.size(); ++i) {
      guard::charge(guard::kScattered + items[i].size());
      std::string column = json::string_member(items[i], "column");
      if (column.empty()) continue;
      ColumnRankEntry e;
      e.index = static_cast<int32_t>(i);
      e.source_id = low16(json::int_member(items[i], "source_id", 0));
      e.role_id = low8(json::int_member(items[i], "role_id", 0));
      e.norm = profiling::hash_name_vec64(column, e.vector);
      built.entries.push_back(e);
    }
    if (built.entries.empty()) return "{\"status\":\"error\",\"error\":\"no usable entries\"}";
    built.initialized = true;
    reply::Writer out;
    out.open_object().key("status").string("ok").key("count").uinteger(built.entries.size()).close_object();
    std::string text = out.take();
    table = std::move(built);
    return text;
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  }
}

std::string column_rank_lookup(const ColumnRankTable& table, std::string_view hint, int64_t source_id,
                               int64_t role_id, int64_t top_k, std::string_view candidate_ids) {
  if (!table.initialized) return std::string(kNotInitialized);
  std::array<float, 64> q;
  float qn = profiling::hash_name_vec64(hint, q);
  // The candidates are walked in place, twice: no list of them is held.
  bool any = false;
  json::for_each_element(candidate_ids, [&](std::string_view) { return !(any = true); });
  if (!any) return std::string(kNoCandidates);
  int8_t r = low8(role_id);
  int16_t s = low16(source_id);
  auto entry_at = [&](std::string_view tok) -> const ColumnRankEntry* {
    int64_t id = num::parse_int(tok);
    if (id < 0 || static_cast<uint64_t>(id) >= table.entries.size()) return nullptr;
    return &table.entries[static_cast<std::size_t>(id)];
  };
  std::size_t valid = 0;
  json::for_each_element(candidate_ids, [&](std::string_view tok) {
    valid += entry_at(tok) != nullptr;
    return true;
  });
  if (valid == 0) return std::string(kNoneKept);
  std::size_t k = (top_k >= 1 && static_cast<uint64_t>(top_k) < valid) ? static_cast<std::size_t>(top_k) : valid;
  // Each ranked entry takes at least {"id":0,"score":0.0,"name_sim":0.0,
  // "type_boost":0.0,"confidence_gap":0.0} and a comma, the rest of the reply
  // 40 bytes less one comma: a ranking that cannot fit is refused before any
  // is kept.
  constexpr uint64_t kLeastEntryBytes = 74, kLeastRestBytes = 40;
  const uint64_t least = guard::saturating_sum(kLeastRestBytes, guard::saturating_product(k, kLeastEntryBytes));
  if (least > reply::kFrameCapBytes) throw guard::ReplyTooLarge{least};
  // Only the best k (and the runner-up, for the gap) are kept, ranked by
  // score and then by their place among the candidates.
  const std::size_t keep = std::max<std::size_t>(k, 2);
  auto better = [](const ResidentMatch& a, const ResidentMatch& b) {
    return a.score > b.score || (a.score == b.score && a.order < b.order);
  };
  std::vector<ResidentMatch> kept;
  kept.reserve(std::min(keep, valid));
  std::size_t order = 0;
  json::for_each_element(candidate_ids, [&](std::string_view tok) {
    const ColumnRankEntry* found = entry_at(tok);
    if (!found) return true;
    const ColumnRankEntry& e = *found;
    double name_sim = 0.0;
    if (qn != 0.0f && e.norm != 0.0f) {
      double dot = 0.0;
      for (std::size_t j = 0; j < 64; ++j) dot += static_cast<double>(q[j]) * static_cast<double>(e.vector[j]);
      name_sim = clamp01(dot * static_cast<double>(qn) * static_cast<double>(e.norm));
    }
    double role_part = 0.0;
    if (r != 0) role_part = e.role_id == r ? 0.15 : (e.role_id != 0 ? -0.08 : 0.0);
    double source_part = 0.0;
    if (((s == 1 && e.role_id == 1) || ((s == 2 || s == 3) && e.role_id == 2)) &&
        (e.source_id == 0 || e.source_id == s))
      source_part = 0.1;
    double score = clamp01(rt::fma(0.55, name_sim, role_part) + source_part);
    const ResidentMatch m{e.index, score, name_sim, role_part + source_part, order++};
    // A heap whose top is the worst kept.
    if (kept.size() < keep) {
      kept.push_back(m);
      std::push_heap(kept.begin(), kept.end(), better);
    } else if (better(m, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), better);
      kept.back() = m;
      std::push_heap(kept.begin(), kept.end(), better);
    }
    return true;
  });
  std::sort_heap(kept.begin(), kept.end(), better);
  double gap = 0.0;
  bool ambiguous = false;
  if (kept.size() >= 2) {
    double d = kept[0].score - kept[1].score;
    gap = profiling::four_decimals(d);
    ambiguous = d < 0.08;
  }
  reply::Writer out;
  out.open_object().key("ranked").open_array();
  for (std::size_t i = 0; i < k; ++i) {
    const ResidentMatch& m = kept[i];
    out.open_object().key("id").integer(m.id);
    out.key("score").number(profiling::four_decimals(m.score));
    out.key("name_sim").number(profiling::four_decimals(m.name_sim));
    out.key("type_boost").number(profiling::four_decimals(m.type_boost));
    out.key("confidence_gap").number(i == 0 ? gap : 0.0).close_object();
    // Stop at the cap: the router answers result_too_large.
    if (out.over_cap()) throw guard::ReplyTooLarge{out.size()};
  }
  out.close_array().key("ambiguous").boolean(ambiguous).key("gap").number(gap).close_object();
  return out.take();
}

std::string handle_column_rank_query(std::string_view request, const ColumnRankTable& table) {
  try {
    if (std::string refused = unknown_member_reply(request, "column_rank_query", members::kColumnRankQuery);
        !refused.empty())
      return refused;
    return column_rank_lookup(table, json::string_member(request, "hint"), json::int_member(request, "source_id", 0),
                              json::int_member(request, "role_id", 0), json::int_member(request, "top_k", 5),
                              json::array_member(request, "candidate_ids"));
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  }
}

std::string handle_column_rank_batch(std::string_view request, const ColumnRankTable& table) {
  try {
    const std::vector<std::string_view> items = json::split_array(json::array_member(request, "requests"));
    if (std::string refused =
            unknown_member_reply(request, "column_rank_batch", members::kColumnRankBatch, "requests",
                                 members::kColumnRankBatchQuery, &items);
        !refused.empty())
      return refused;
    reply::Writer out;
    out.open_object().key("results").open_array();
    for (std::string_view el : items) {
      out.raw(column_rank_lookup(table, json::string_member(el, "hint"), json::int_member(el, "source_id", 0),
                                 json::int_member(el, "role_id", 0), json::int_member(el, "top_k", 5),
                                 json::array_member(el, "candidate_ids")));
      if (out.over_cap()) throw guard::ReplyTooLarge{out.size()};
    }
    out.close_array().close_object();
    return out.take();
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemory);
  }
}

}  // namespace vorn::worker
