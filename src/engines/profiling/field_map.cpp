// The field_map engine: named business fields to simulation variables.
#include <string>
#include <string_view>
#include <vector>

#include "core/fnv.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/engine_bodies.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/scan.h"

namespace vorn::profiling {

namespace {

constexpr std::string_view kNoData =
    "{\"error\":\"field_map requires a data object\",\"example\":{\"engine_type\":\"field_map\",\"data\":{"
    "\"revenue\":[100,200],\"cost\":[50,80]}}}";
constexpr std::string_view kNoFields =
    "{\"error\":\"no mappable numeric fields found in data\",\"variables\":[],\"objective_function\":\"\"}";

constexpr std::size_t kNoValue = json::npos;

bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Calls f(key, value) for the keys of the object in document order, raw,
// duplicates kept, until f returns false: value is where the key's value
// starts, or kNoValue for a key with no colon after it.
template <class F>
void for_each_key(std::string_view t, F&& f) {
  std::size_t n = t.size(), p = 0;
  while (p < n && ws(t[p])) ++p;
  if (p >= n || t[p] != '{' || p + 1 >= n) return;
  ++p;
  while (true) {
    while (p < n && ws(t[p])) ++p;
    if (p >= n || t[p] == '}') break;
    if (t[p] == ',') {
      ++p;
      while (p < n && ws(t[p])) ++p;
      if (p >= n) break;
    }
    if (t[p] != '"') break;
    std::size_t e = key_end(t, p);
    std::string_view key = t.substr(p + 1, e - p - 1);
    p = e < n ? e + 1 : n;
    while (p < n && ws(t[p])) ++p;
    std::size_t value = kNoValue;
    if (p < n && t[p] == ':') {
      ++p;
      value = json::skip_ws(t, p);
    }
    if (!f(key, value)) return;
    p = json::skip_value(t, p);
    if (p >= n) break;
  }
}

struct FieldMapping {
  std::string_view key;
  std::string_view distribution;  // a literal
  uint32_t params_end = 0, unit_end = 0;  // its params, then its unit, in the mappings' text
  int8_t polarity = 0;
  double confidence = 0;
};

// The distribution names as literals.
std::string_view distribution_literal(std::string_view name) {
  static constexpr std::string_view kNames[] = {"bernoulli", "beta", "lognormal", "normal", "triangular"};
  for (std::string_view n : kNames)
    if (n == name) return n;
  return "normal";
}

// The first member of each key, as a key's look-up finds it: members are
// the keys in order up to the first one with no colon.
class FirstMembers {
 public:
  // The value of the first member named key; a key read while the members
  // last is entered with its own value.
  std::size_t value_of(std::string_view key, std::size_t own) {
    if (own == kNoValue) open_ = false;
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = fnv::fnv1a64(key) & mask;
    for (;; i = (i + 1) & mask) {
      guard::charge(guard::kFewOps);
      const uint32_t at = slots_[i];
      if (at == kEmpty) break;
      if (keys_[at] == key) return values_[at];
    }
    if (!open_) return kNoValue;
    slots_[i] = static_cast<uint32_t>(keys_.size());
    keys_.push_back(key);
    values_.push_back(own);
    return own;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  void grow() {
    std::vector<uint32_t> slots(std::max<std::size_t>(64, 2 * slots_.size()), kEmpty);
    guard::charge(slots.size(), guard::kOp);
    const std::size_t mask = slots.size() - 1;
    for (uint32_t at = 0; at < keys_.size(); ++at) {
      guard::charge(keys_[at].size() + guard::kScattered);
      std::size_t i = fnv::fnv1a64(keys_[at]) & mask;
      while (slots[i] != kEmpty) {
        guard::charge(guard::kFewOps);
        i = (i + 1) & mask;
      }
      slots[i] = at;
    }
    slots_.swap(slots);
  }

  std::vector<std::string_view> keys_;
  std::vector<std::size_t> values_;
  std::vector<uint32_t> slots_;
  bool open_ = true;
};

}  // namespace

void check_field_map_members(std::string_view request) {
  engines::require_request_members(request, "field_map", members::kFieldMap);
  // A field given as an object is read for its range.
  const std::string_view data = json::get_object_text(request, "data");
  auto is_object = [&](std::size_t v) { return v != kNoValue && v < data.size() && data[v] == '{'; };
  bool any_object = false;
  for_each_key(data, [&](std::string_view, std::size_t own) { return !(any_object = is_object(own)); });
  if (!any_object) return;
  // Each field's value as the engine finds it: the first of its key.
  FirstMembers members;
  for_each_key(data, [&](std::string_view key, std::size_t own) {
    const std::size_t v = members.value_of(key, own);
    if (v != own || !is_object(v)) return true;
    const std::string_view o = data.substr(v, json::skip_value(data, v) - v);
    guard::charge(guard::kFormula);
    engines::require_known(o, [&] { return "data." + reply::quoted_text(key); }, members::kFieldRange);
    return true;
  });
}

std::string field_map_reply(std::string_view request) {
  std::string_view data = json::get_object_text(request, "data");
  if (data.empty()) return std::string(kNoData);
  bool any_key = false;
  for_each_key(data, [&](std::string_view, std::size_t) { return !(any_key = true); });
  if (!any_key) return std::string(kNoFields);

  // The keys are read once, each written to the variables as it is mapped
  // and kept for the analysis that follows them: the reply bounds how many
  // are kept.
  FirstMembers members;
  auto in_data = [] { return "data"; };
  std::vector<FieldMapping> maps;
  std::string texts;  // each mapping's params, then its unit
  std::string positive, negative, first_name;
  bool any_positive = false;
  Reply r;
  r.raw("{\"variables\":[");
  for_each_key(data, [&](std::string_view key, std::size_t own) {
    // The name's vocabulary: lowered three times and searched for some
    // sixty words.
    guard::charge(key.size() + 1, guard::kFormula * 2);
    FieldMapping m;
    m.key = key;
    std::string name = to_lower_ascii(key);
    m.polarity = static_cast<int8_t>(field_polarity(key));
    std::size_t v = members.value_of(key, own);
    char first = (v == json::npos || v >= data.size()) ? '\0' : data[v];
    double base;
    std::string_view params;
    std::string built;
    if (first == '[') {
      std::string_view list = data.substr(v, json::skip_value(data, v) - v);
      // Two walks of the list at most, each reading every number.
      guard::charge(list.size(), guard::kFewOps);
      DistributionGuess g = infer_distribution_of([&](auto&& f) {
        std::size_t i = 0;
        json::for_each_element(list, [&](std::string_view el) {
          guard::charge(guard::kFormula);
          f(engines::read_in(in_data, [&] { return json::float64_element(el, key, i++); }));
          return true;
        });
      });
      m.distribution = distribution_literal(g.name);
      built = std::move(g.params);
      if (!g.finite) r.set_non_finite();
      base = 0.7;
    } else if (first == '{') {
      std::string_view o = data.substr(v, json::skip_value(data, v) - v);
      guard::charge(o.size(), guard::kFewOps);
      double low = 0, high = 0;
      engines::read_in([&] { return "data." + reply::quoted_text(key); }, [&] {
        low = json::float_member(o, "low", 0.0);
        high = json::float_member(o, "high", 0.0);
      });
      ParamsText p;
      if (low >= 0 && high <= 1) {
        m.distribution = "beta";
        params = "{\"alpha\":2,\"beta\":2}";
      } else {
        double mid = (low + high) * 0.5;
        if (low > 0 && high / low > 10) {
          m.distribution = "lognormal";
          p.add("mean", rt::ln(mid), true);
          p.add("std", (rt::ln(high) - rt::ln(low)) * 0.25);
        } else {
          m.distribution = "triangular";
          p.add("low", low, true);
          p.add("mode", mid);
          p.add("high", high);
        }
        p.close();
        built = std::move(p.text);
        if (!p.finite) r.set_non_finite();
      }
      base = 0.8;
    } else if (first == '-' || (first >= '0' && first <= '9')) {
      std::size_t e = v;
      while (e < data.size() && !num::is_ws(data[e]) && data[e] != ',' && data[e] != ']' && data[e] != '}') ++e;
      guard::charge(e - v, guard::kFewOps);
      double x = e == v ? 0.0 : num::parse_float64(data.substr(v, e - v));
      double s = x == 0 ? 1.0 : rt::max(0.1 * x, -(0.1 * x));
      ParamsText p;
      p.add("mean", x, true);
      p.add("std", s);
      p.close();
      m.distribution = "normal";
      built = std::move(p.text);
      if (!p.finite) r.set_non_finite();
      base = 0.6;
    } else {
      m.distribution = "normal";
      params = "{\"mean\":0,\"std\":1}";
      base = 0.5;
    }
    if (params.empty()) params = built;
    if (m.polarity == 0) {
      m.confidence = base;
    } else {
      double c = base + 0.1;
      m.confidence = c > 1.0 ? 1.0 : c;
    }
    if (!maps.empty()) r.ch(',');
    r.raw("{\"name\":").quoted_raw(name).raw(",\"distribution\":\"").raw(m.distribution);
    r.raw("\",\"params\":").raw(params).ch('}');
    if (r.too_large()) return false;
    if (m.polarity == 1) {
      if (any_positive) positive += " + ";
      positive += name;
      any_positive = true;
    } else if (m.polarity == -1) {
      negative += " - ";
      negative += name;
    }
    if (maps.empty()) first_name = std::move(name);
    texts += params;
    m.params_end = static_cast<uint32_t>(texts.size());
    texts += infer_unit(key);
    m.unit_end = static_cast<uint32_t>(texts.size());
    maps.push_back(m);
    return true;
  });
  if (r.too_large()) return r.too_large_reply();

  std::string objective = any_positive ? std::move(positive) + negative : std::move(first_name);
  r.raw("],\"objective_function\":").quoted_raw(objective);
  r.raw(",\"engine\":\"").raw(maps.size() > 5 ? "lhs" : "monte_carlo").raw("\",\"field_count\":");
  r.integer(static_cast<int64_t>(maps.size())).raw(",\"field_analysis\":{");
  const std::string_view text = texts;
  uint32_t begin = 0;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const FieldMapping& m = maps[i];
    if (i) r.ch(',');
    r.quoted_raw(m.key).raw(":{\"polarity\":").integer(m.polarity).raw(",\"distribution\":\"").raw(m.distribution);
    r.raw("\",\"params\":").raw(text.substr(begin, m.params_end - begin));
    r.raw(",\"unit\":\"").raw(text.substr(m.params_end, m.unit_end - m.params_end));
    begin = m.unit_end;
    r.raw("\",\"confidence\":");
    r.number(m.confidence).ch('}');
    if (r.too_large()) return r.too_large_reply();
  }
  r.raw("}}");
  return r.finish();
}

}  // namespace vorn::profiling
