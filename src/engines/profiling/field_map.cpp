// The field_map engine: named business fields to simulation variables.
#include <string>
#include <string_view>
#include <vector>

#include "core/json_index.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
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

bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Keys of the object in document order, raw, duplicates kept.
std::vector<std::string_view> list_keys(std::string_view t) {
  std::vector<std::string_view> keys;
  std::size_t n = t.size(), p = 0;
  while (p < n && ws(t[p])) ++p;
  if (p >= n || t[p] != '{' || p + 1 >= n) return keys;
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
    keys.push_back(t.substr(p + 1, e - p - 1));
    p = e < n ? e + 1 : n;
    while (p < n && ws(t[p])) ++p;
    if (p < n && t[p] == ':') ++p;
    p = json::skip_value(t, p);
    if (p >= n) break;
  }
  return keys;
}

struct FieldMapping {
  std::string_view key;
  std::string name;
  int polarity = 0;
  std::string distribution;
  std::string params;
  std::string unit;
  double confidence = 0;
};

}  // namespace

std::string field_map_reply(std::string_view request) {
  std::string_view data = json::get_object_text(request, "data");
  if (data.empty()) return std::string(kNoData);
  std::vector<std::string_view> keys = list_keys(data);
  if (keys.empty()) return std::string(kNoFields);

  // The members of data are walked once; each key's two look-ups then
  // compare it with the keys before it.
  json::MemberIndex members(data);
  bool finite = true;
  std::vector<FieldMapping> maps;
  maps.reserve(keys.size());
  for (std::string_view key : keys) {
    guard::charge(2 * (maps.size() + 1) + key.size(), guard::kFewOps);
    FieldMapping m;
    m.key = key;
    m.name = to_lower_ascii(key);
    m.polarity = field_polarity(key);
    m.unit = infer_unit(key);
    std::size_t v = members.find(key);
    char first = (v == json::npos || v >= data.size()) ? '\0' : data[v];
    double base;
    if (first == '[') {
      std::vector<double> values;
      for (std::string_view el : json::split_array(members.get_array_text(key)))
        values.push_back(num::parse_float64(el));
      DistributionGuess g = infer_distribution(values);
      m.distribution = std::move(g.name);
      m.params = std::move(g.params);
      finite = finite && g.finite;
      base = 0.7;
    } else if (first == '{') {
      std::string_view o = members.get_object_text(key);
      double low = json::get_float(o, "low", 0.0), high = json::get_float(o, "high", 0.0);
      ParamsText p;
      if (low >= 0 && high <= 1) {
        m.distribution = "beta";
        m.params = "{\"alpha\":2,\"beta\":2}";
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
        m.params = std::move(p.text);
        finite = finite && p.finite;
      }
      base = 0.8;
    } else if (first == '-' || (first >= '0' && first <= '9')) {
      double x = members.get_float(key, 0.0);
      double s = x == 0 ? 1.0 : rt::max(0.1 * x, -(0.1 * x));
      ParamsText p;
      p.add("mean", x, true);
      p.add("std", s);
      p.close();
      m.distribution = "normal";
      m.params = std::move(p.text);
      finite = finite && p.finite;
      base = 0.6;
    } else {
      m.distribution = "normal";
      m.params = "{\"mean\":0,\"std\":1}";
      base = 0.5;
    }
    if (m.polarity == 0) {
      m.confidence = base;
    } else {
      double c = base + 0.1;
      m.confidence = c > 1.0 ? 1.0 : c;
    }
    maps.push_back(std::move(m));
  }

  std::string objective;
  bool any_positive = false;
  for (const FieldMapping& m : maps) {
    if (m.polarity != 1) continue;
    if (any_positive) objective += " + ";
    objective += m.name;
    any_positive = true;
  }
  if (any_positive) {
    for (const FieldMapping& m : maps)
      if (m.polarity == -1) objective += " - " + m.name;
  } else {
    objective = maps.front().name;
  }

  Reply r;
  if (!finite) r.non_finite = true;
  r.raw("{\"variables\":[");
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const FieldMapping& m = maps[i];
    if (i) r.ch(',');
    r.raw("{\"name\":").quoted_raw(m.name).raw(",\"distribution\":\"").raw(m.distribution);
    r.raw("\",\"params\":").raw(m.params).ch('}');
  }
  r.raw("],\"objective_function\":").quoted_raw(objective);
  r.raw(",\"engine\":\"").raw(maps.size() > 5 ? "lhs" : "monte_carlo").raw("\",\"field_count\":");
  r.integer(static_cast<int64_t>(maps.size())).raw(",\"field_analysis\":{");
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const FieldMapping& m = maps[i];
    if (i) r.ch(',');
    r.quoted_raw(m.key).raw(":{\"polarity\":").integer(m.polarity).raw(",\"distribution\":\"").raw(m.distribution);
    r.raw("\",\"params\":").raw(m.params).raw(",\"unit\":\"").raw(m.unit).raw("\",\"confidence\":");
    r.number(m.confidence).ch('}');
    if (r.too_large()) return std::string(kTooLargeReply);
  }
  r.raw("}}");
  return r.finish();
}

}  // namespace vorn::profiling
