// The join_detect engine: column pairs of different sources that look like
// join keys (overlapping values, alike names, one side nearly unique).
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/reply.h"
#include "core/sorted_unique.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/column_profiler.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/string_distance.h"
#include "engines/profiling/scan.h"
#include "core/rtmath.h"

namespace vorn::profiling {

namespace {

// Only a column's first values are compared.
constexpr std::size_t kCompared = 200;

struct JoinColumn {
  std::string_view source, field;  // raw, between the key's quotes
  double unique_ratio = 0.5;
  std::vector<int64_t> hash_set;  // sorted_unique of the first kCompared value hashes
  std::string lower_field;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Calls f(text) for the value texts of the column's "values" list (numbers
// and strings), in order, until f returns false; an element of another type
// is refused.
template <class F>
void for_each_value_text(std::string_view value, F&& f) {
  std::string_view v = json::array_member(value, "values");
  std::size_t n = v.size(), p = 1, index = 0;
  if (n < 2) return;
  while (p < n) {
    char c = v[p];
    if (c == '\n' || c == ' ' || c == ',') {
      ++p;
    } else if (c == '"') {
      std::size_t q = v.find('"', p + 1);
      std::size_t e = q == std::string_view::npos ? n : q;
      if (!f(v.substr(p + 1, e - p - 1))) return;
      ++index;
      p = e + 1;
    } else if (c == ']') {
      break;
    } else if (is_digit(c) || c == '-') {
      std::size_t s = p;
      if (v[p] == '-') ++p;
      while (p < n && is_digit(v[p])) ++p;
      if (p < n && v[p] == '.') {
        ++p;
        while (p < n && is_digit(v[p])) ++p;
      }
      if (!f(v.substr(s, p - s))) return;
      ++index;
    } else if (c == '\r' || c == '\t' || c == 'e' || c == 'E' || c == '+') {
      // Whitespace, or the exponent the value text leaves out: passed over
      // to the next comma, as it always has been.
      while (p < n && v[p] != ',' && v[p] != ']') ++p;
    } else {
      json::refuse_element(v.substr(p, json::skip_value(v, p) - p), "values", index, "a number or a string");
    }
  }
}

// Calls f(key, value) for each member of the request's "columns" object:
// the raw key and the text of its value (empty for a key with no colon
// after it, the last one read).
template <class F>
void for_each_join_column(std::string_view request, F&& f) {
  for_each_column_member(find_columns_object(request).text, [&](std::string_view key, std::string_view value) {
    f(key, value);
    return true;
  });
}

}  // namespace

void check_join_detect_members(std::string_view request) {
  engines::require_request_members(request, "join_detect", members::kJoinDetect);
  for_each_join_column(request, [&](std::string_view key, std::string_view value) {
    guard::charge(guard::kFormula);
    engines::require_known(value, [&] { return "columns." + reply::quoted_text(key); }, members::kJoinColumn);
  });
}

std::string join_detect_reply(std::string_view request) {
  double min_conf = json::float_member(request, "min_confidence", 0.5);
  if (const ColumnsObject c = find_columns_object(request); c.key_found && !c.brace_found)
    json::object_member(request, "columns");  // refused: not an object

  // Every pair of columns is compared: a pair merges both hash sets and
  // compares the lowered fields, and pays for that as it begins (below).
  // Reading a column pays for its text and the sort of its hashes. Columns
  // without values pair with nothing and are only counted.
  std::vector<JoinColumn> cols;
  uint64_t count = 0;
  std::vector<int64_t> hashes;
  hashes.reserve(kCompared);
  for_each_join_column(request, [&](std::string_view key, std::string_view value) {
    // The value's extent, its list and its unique_ratio member.
    guard::charge(key.size() + value.size(), guard::kFewOps);
    if (const std::size_t v = json::skip_ws(value, 0); v < value.size() && value[v] != '{')
      engines::read_in([] { return "columns"; }, [&] { json::refuse_member_value(value, key, "an object"); });
    JoinColumn col;
    std::size_t dot = key.find('.');
    if (dot == std::string_view::npos) {
      col.field = key;
    } else {
      col.source = key.substr(0, dot);
      col.field = key.substr(dot + 1);
    }
    hashes.clear();
    bool any = false;
    engines::read_in([&] { return "columns." + reply::quoted_text(key); }, [&] {
      for_each_value_text(value, [&](std::string_view v) {
        any = true;
        if (hashes.size() == kCompared) return false;
        hashes.push_back(value_hash(v));
        return true;
      });
      col.unique_ratio = json::float_member(value, "unique_ratio", 0.5);
    });
    guard::charge(hashes.size() * guard::kFewOps * static_cast<uint64_t>(std::bit_width(hashes.size())));
    col.hash_set = sets::sorted_unique(hashes);
    col.lower_field = to_lower_ascii(col.field);
    ++count;
    if (any) cols.push_back(std::move(col));
  });
  if (count < 2) return "{\"join_keys\":[],\"error\":\"need at least 2 columns from different sources\"}";

  Reply r;
  r.raw("{\"join_keys\":[");
  int64_t listed = 0;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const JoinColumn& A = cols[i];
    guard::charge(cols.size() - i, guard::kOp);
    for (std::size_t j = i + 1; j < cols.size(); ++j) {
      const JoinColumn& B = cols[j];
      if (!A.source.empty() && A.source == B.source) continue;
      // The merge, the fields' comparison and the scores.
      const bool same_field = A.lower_field == B.lower_field;
      guard::charge(guard::kElementary + A.hash_set.size() + B.hash_set.size() + A.lower_field.size() +
                    (same_field ? 0 : dice_coefficient_steps(A.lower_field.size(), B.lower_field.size())));
      std::size_t x = 0, y = 0, inter = 0, uni = 0;
      const std::vector<int64_t>& sa = A.hash_set;
      const std::vector<int64_t>& sb = B.hash_set;
      while (x < sa.size() || y < sb.size()) {
        ++uni;
        if (y >= sb.size() || (x < sa.size() && sa[x] < sb[y])) {
          ++x;
        } else if (x >= sa.size() || sb[y] < sa[x]) {
          ++y;
        } else {
          ++inter;
          ++x;
          ++y;
        }
      }
      double overlap = uni == 0 ? 1.0 : static_cast<double>(inter) / static_cast<double>(uni);
      double name_sim = same_field ? 1.0 : dice_coefficient(A.lower_field, B.lower_field);
      double avg = (A.unique_ratio + B.unique_ratio) * 0.5;
      double u = (A.unique_ratio > 0.8 || B.unique_ratio > 0.8) ? avg * 0.5 + 0.5 : 0.0;
      double confidence = rt::fma(u, 0.2, rt::fma(overlap, 0.5, name_sim * 0.3));
      if (!(confidence >= min_conf)) continue;
      double fk = rt::fma(u, 0.4, overlap * 0.6);
      bool ua = A.unique_ratio > 0.85, ub = B.unique_ratio > 0.85;
      const char* card = ua && ub ? "1:1" : ua ? "1:N" : ub ? "N:1" : "N:N";
      if (listed) r.ch(',');
      ++listed;
      r.raw("{\"field_a\":").quoted_raw(A.field).raw(",\"source_a\":").quoted_raw(A.source);
      r.raw(",\"field_b\":").quoted_raw(B.field).raw(",\"source_b\":").quoted_raw(B.source);
      r.raw(",\"overlap\":").number(overlap).raw(",\"name_similarity\":").number(name_sim);
      r.raw(",\"cardinality\":\"").raw(card).raw("\",\"fk_probability\":").number(fk);
      r.raw(",\"confidence\":").number(confidence).ch('}');
      if (r.too_large()) return r.too_large_reply();
    }
  }
  r.raw("],\"total_candidates\":").integer(listed).ch('}');
  return r.finish();
}

}  // namespace vorn::profiling
