/*
 * Turns a request's columns object into one profile per column: a guessed semantic type, polarity,
 * unique ratio, confidence and, where there are numbers, summary figures. Each column's lists are
 * cut from its member text and scanned into a Column of parsed numbers, a few kept strings and
 * string hashes, which is then profiled and appended to one shared Reply. Reading and sorting are
 * charged to the work meter in advance, and the scans and sorts settle against that charge as they
 * run. The walk over the columns stops once the reply has grown too large. Member names are
 * checked by a separate walk that builds no reply.
 */
#include "engines/profiling/column_profiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "engines/known_members.h"
#include "engines/member_reads.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/string_distance.h"
#include "engines/profiling/scan.h"

namespace vorn::profiling {

namespace {
// The quoted key is matched as plain bytes, so the first hit counts wherever it stands, even
// inside a nested member. The result views the caller's text and runs on past the list's own ']';
// array_tail_after_key returns a copy instead.
std::string_view array_tail_view(std::string_view text, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern.push_back('"');
  pattern.append(key);
  pattern.push_back('"');
  std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + pattern.size());
  std::size_t open = rest.find('[');
  if (open == std::string_view::npos) return {};
  return rest.substr(open);
}
}  // namespace

std::string array_tail_after_key(std::string_view text, std::string_view key) {
  return std::string(array_tail_view(text, key));
}

int64_t value_hash(std::string_view text) {
  // Unsigned, so that overflow wraps instead of being undefined. For "a": 5381 * 33 = 177573, xor
  // 97 gives 177604, which is below the modulus and is returned as it is.
  uint64_t h = 5381;
  for (char c : text) h = (h * 33u) ^ static_cast<unsigned char>(c);
  constexpr uint64_t kMod = 1000000007u;
  auto s = static_cast<int64_t>(h);
  // This one value has no positive counterpart in int64_t and follows its own rule: the remainder
  // -291172004 is shifted to 708828003, where the magnitude path below would give 291172004.
  // Merging the two would change the result.
  if (s == INT64_MIN) {
    int64_t r = s % static_cast<int64_t>(kMod);
    return r < 0 ? r + static_cast<int64_t>(kMod) : r;
  }
  uint64_t mag = s < 0 ? (~h + 1) : h;
  return static_cast<int64_t>(mag % kMod);
}

namespace {

// The first strings are kept for the type tests; the rest only hashed.
constexpr std::size_t kKeptStrings = 10;

// Names and strings are views, so the text they were cut from must outlive the column.
// profile_column reorders values and hashes in place, after which neither list matches the order
// of the request.
struct Column {
  std::string_view name;  // raw, between its quotes
  std::vector<double> values;
  std::vector<std::string_view> strings;  // the first kKeptStrings
  std::vector<int64_t> hashes;            // of every string
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_to_comma_or_close(std::string_view t, std::size_t p) {
  while (p < t.size() && t[p] != ',' && t[p] != ']') ++p;
  return p;
}

// The numbers of a "values" list, each element read as a Float64.
std::vector<double> scan_values(std::string_view t) {
  std::vector<double> out;
  if (t.empty()) return out;
  // At most one number every two bytes: one reservation, never two copies.
  out.reserve(t.size() / 2 + 1);
  // Starts behind the opening '['. Commas are passed over like white space, so an element's index
  // is simply the count of numbers read before it.
  std::size_t p = 1, n = t.size();
  while (p < n) {
    char c = t[p];
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == ',') {
      ++p;
    } else if (c == ']') {
      break;
    } else {
      std::size_t s = p;
      p = number_end(t, p);
      const std::string_view token = t.substr(s, p - s);
      double x = p > s ? num::parse_float64(token) : 0.0;
      // Not a number, or one past the range: refused as the element reader words it.
      if (p == s || !num::finite(x)) x = json::float64_element(t.substr(s, json::skip_value(t, s) - s), "values", out.size());
      out.push_back(x);
      guard::settle_paid((p - s) * guard::kFewOps);  // the reading was paid with the list
    }
  }
  return out;
}

// The strings of a "strings" list, raw between their quotes.
void scan_strings(std::string_view t, Column& col) {
  if (t.empty()) return;
  col.hashes.reserve(t.size() / 3 + 1);  // at most one string every three bytes
  // Strings past the kept ones still add a hash, so hashes.size() is the true count of strings
  // while strings.size() stops at kKeptStrings.
  auto keep = [&](std::string_view s) {
    if (col.strings.size() < kKeptStrings) col.strings.push_back(s);
    col.hashes.push_back(value_hash(s));
  };
  std::size_t p = 1, n = t.size();
  while (p < n) {
    char c = t[p];
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == ',') {
      ++p;
    } else if (c == ']') {
      break;
    } else if (c == '"') {
      std::size_t q = t.find('"', p + 1);
      // Without a closing quote the string runs to the end of the text, and p then lands past n,
      // which ends the loop.
      std::size_t e = q == std::string_view::npos ? n : q;
      keep(t.substr(p + 1, e - p - 1));
      guard::settle_paid((e - p) * guard::kFewOps);  // the reading was paid with the list
      p = e + 1;
    } else if (c == '\r' || c == '\t') {
      // Passed over to the next comma, as it always has been.
      p = skip_to_comma_or_close(t, p);
      if (p >= n) break;
    } else {
      // The index reported is taken from hashes, not strings, because only hashes grows with each
      // element.
      json::refuse_element(t.substr(p, json::skip_value(t, p) - p), "strings", col.hashes.size(), "a string");
    }
  }
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Needs both a letter and a digit, with '_' and '-' as the only other characters: "AB-12" passes,
// "1234" and "AB 12" do not.
bool code_like(std::string_view s) {
  if (s.size() < 2 || s.size() > 30) return false;
  bool letter = false, digit = false;
  for (char c : s) {
    if (is_letter(c)) letter = true;
    else if (is_digit(c)) digit = true;
    else if (c != '_' && c != '-') return false;
  }
  return letter && digit;
}

// A loose test that parses nothing: a digit and one separator anywhere, within the length limits,
// are enough. "12:30:00" passes, and so does "AB-123", which code_like accepts too; the order of
// the tests in profile_column decides between them.
bool date_like(std::string_view s) {
  if (s.size() < 6 || s.size() > 32) return false;
  bool digit = false, sep = false;
  for (char c : s) {
    if (is_digit(c)) digit = true;
    if (c == '-' || c == '/' || c == ':') sep = true;
  }
  return digit && sep;
}

// The words are lower case: the name is lowered once for all of them.
bool name_has_any(std::string_view name, std::initializer_list<std::string_view> words) {
  // Words are found anywhere in the name, not only at word borders: "id" is in "order_id" and also
  // in "width". An upper-case word in the list would never match.
  const std::string lowered = to_lower_ascii(name);
  for (std::string_view w : words)
    if (w.size() <= lowered.size() && lowered.find(w) != std::string::npos) return true;
  return false;
}

// Bin of x in the 32-bin histogram; NaN (from an infinite range) in bin 0.
int entropy_bin(double x, double mn, double range) {
  // Scaled by 31, so the last bin is reached only at the maximum, rounding aside: in a range from
  // 0 to 10, 5 gives 15.5 and bin 15, while 10 gives bin 31. The negated test below also catches
  // NaN, whose conversion to int would be undefined.
  double f = ((x - mn) / range) * 31;
  if (!(f > 0)) return 0;
  if (f >= 31) return 31;
  return static_cast<int>(f);
}

// Works in a fixed order: figures taken from the values as they came, then the sorts that count
// distinct entries, then the type, then the confidence that depends on the type. The column is
// left reordered, so it can't be profiled twice with the same guarantees.
void profile_column(Reply& r, Column& col) {
  std::size_t n = col.values.size(), u = col.hashes.size();
  int polarity = field_polarity(col.name);
  std::string unit = infer_unit(col.name);
  bool id_name = name_has_any(col.name, {"id", "_no", "number", "code", "ref", "key"});

  double mean = 0, sd = 0, mn = 0, mx = 0, entropy = 0;
  DistributionGuess dist{"categorical", "{}", true};
  if (n >= 1) {
    mn = mx = col.values[0];
    double sum = 0;
    for (double v : col.values) {
      sum += v;
      if (v < mn) mn = v;
      if (v > mx) mx = v;
    }
    if (n == 1) {
      mean = col.values[0];
    } else {
      mean = sum / static_cast<double>(n);
      double ss = 0;
      for (double v : col.values) ss += (v - mean) * (v - mean);
      // Sample deviation, divided by n - 1; the single-value case is split off above because that
      // divisor would be zero, and its deviation stays 0.
      sd = std::sqrt(ss / static_cast<double>(n - 1));
      double range = mx - mn;
      // A constant column has no range to divide by and keeps entropy 0.
      if (range > 0) {
        std::size_t bins[32] = {};
        for (double v : col.values) ++bins[entropy_bin(v, mn, range)];
        double acc = 0;
        for (std::size_t b : bins) {
          // An empty bin adds nothing to the entropy, and its logarithm would be infinite.
          if (b == 0) continue;
          double p = static_cast<double>(b) / static_cast<double>(n);
          acc += p * rt::ln(p) / rt::kLn2;
        }
        // Entropy in bits, at most 5 for 32 bins. The values 0, 0, 10, 10 fill bins 0 and 31
        // equally, so each p is 0.5 and the result is 1.
        entropy = -acc;
      }
    }
    dist = infer_distribution(col.values);
  }
  // Distinct values, counted once the figures that depend on their order
  // are taken: the values are sorted in place.
  std::size_t distinct_numbers = n;
  guard::PaidComparisons paid(guard::kOp);  // the sorts were paid with the column
  if (n >= 2) {
    std::sort(col.values.begin(), col.values.end(), paid.less_than(std::less<>()));
    distinct_numbers = 1;
    for (std::size_t i = 1; i < n; ++i)
      if (!(col.values[i] == col.values[i - 1])) ++distinct_numbers;
  }
  std::vector<int64_t>& hashes = col.hashes;
  std::sort(hashes.begin(), hashes.end(), paid.less_than(std::less<>()));
  // Texts are compared by hash alone, so two different strings with the same hash count as one.
  // The list isn't shortened, but u was taken earlier and remains the number of strings.
  std::size_t distinct_texts = static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
  // Numbers and strings share one ratio: 1, 1, 2 with "a", "b" gives (2 + 2) / 5 = 0.8. The lower
  // bound of 1 makes an empty column 0 instead of 0 / 0.
  double unique_ratio = static_cast<double>(distinct_numbers + distinct_texts) /
                        static_cast<double>(std::max<std::size_t>(n + u, 1));

  std::string_view type;
  if (unique_ratio > 0.85 && id_name) {
    type = "id";
  } else {
    auto more_than_half = [&](std::size_t limit, bool (*test)(std::string_view)) {
      // The limit must not exceed kKeptStrings, since the loop indexes the kept strings while u
      // counts them all. Halving rounds down, so 5 strings need 3 hits, 10 need 6 and a single one
      // needs 1.
      std::size_t m = std::min(u, limit), hits = 0;
      for (std::size_t i = 0; i < m; ++i)
        if (test(col.strings[i])) ++hits;
      return hits > m / 2;
    };
    bool all_integral = true;
    for (double v : col.values)
      if (v != std::trunc(v)) all_integral = false;
    // The first match wins, so the order matters. Tests on strings come first, and a column
    // without numbers leaves the chain as "text" before mn and mx, still 0 for it, could be taken
    // for real figures.
    if (unique_ratio > 0.85 && u >= 1 && more_than_half(10, code_like)) type = "id";
    else if (u >= 1 && more_than_half(5, date_like)) type = "date";
    else if (u >= 1 && unique_ratio < 0.1) type = "category";
    else if (n == 0) type = "text";
    else if (unit == "currency") type = "currency";
    else if (unit == "percentage") type = "percentage";
    else if (mn >= 0 && mx <= 1.05 && name_has_any(col.name, {"pct", "percent", "ratio", "rate", "margin", "fill", "utiliz"}))
      type = "percentage";
    else if (all_integral && mn >= 0 && mx < 1000000 && !id_name &&
             name_has_any(col.name, {"qty", "quantity", "count", "units"}))
      type = "count";
    else if (polarity != 0 && (mx > 10 || mn < -10)) type = "currency";
    else type = "metric";
  }
  // The default stands unless the evidence is stronger. Three distinct entries in 40 give 0.075, a
  // category at 0.7; two in 50 give 0.04, a category at 0.88. Currency guessed from polarity and
  // size alone also stays at 0.7.
  double confidence = 0.7;
  if (type == "id" && unique_ratio > 0.95) confidence = 0.95;
  else if (type == "currency" && unit == "currency" && polarity != 0) confidence = 0.92;
  else if (type == "date") confidence = 0.9;
  else if (type == "category" && unique_ratio < 0.05) confidence = 0.88;

  r.quoted_raw(col.name).raw(":{\"semantic_type\":\"").raw(type).raw("\",\"polarity\":").integer(polarity);
  r.raw(",\"unique_ratio\":").number(unique_ratio).raw(",\"sample_count\":").integer(static_cast<int64_t>(n + u));
  r.raw(",\"confidence\":").number(confidence);
  // Columns holding only strings omit these members, so the zeros and the "categorical" default
  // set at the top are never written.
  if (n >= 1) {
    r.raw(",\"mean\":").number(mean).raw(",\"std\":").number(sd).raw(",\"min\":").number(mn);
    r.raw(",\"max\":").number(mx).raw(",\"entropy\":").number(entropy);
    r.raw(",\"distribution\":\"").raw(dist.name).raw("\",\"dist_params\":").raw(dist.params);
    if (!dist.finite) r.set_non_finite();
  }
  if (!unit.empty()) r.raw(",\"unit\":\"").raw(unit).ch('"');
  r.ch('}');
}

}  // namespace

// Checks the request's own members before those of each column. The column's place in the message
// is passed as a callable that builds the quoted name when called.
void check_column_profile_members(std::string_view request) {
  engines::require_request_members(request, "column_profile", members::kColumnProfile);
  for_each_column_member(find_columns_object(request).text, [&](std::string_view name, std::string_view value) {
    guard::charge(guard::kFormula);
    engines::require_known(value, [&] { return "columns." + reply::quoted_text(name); }, members::kProfiledColumn);
    return true;
  });
}

std::string column_profile_reply(std::string_view request) {
  ColumnsObject columns = find_columns_object(request);
  if (!columns.key_found) return "{\"error\":\"column_profile requires a columns object\"}";
  if (!columns.brace_found) return "{\"error\":\"columns must be a JSON object\"}";
  std::string_view t = columns.text;
  if (t.size() < 2) return "{\"profiles\":{}}";

  Reply r;
  r.raw("{\"profiles\":{");
  bool first = true;
  for_each_column_member(t, [&](std::string_view name, std::string_view value) {
    Column col;
    col.name = name;
    // Reading the lists (as far as the request goes from each), then sorting them.
    guard::charge(array_tail_view(value, "values").size() + array_tail_view(value, "strings").size(), guard::kFewOps);
    // A column that is not an object is refused under "columns", before its lists are read; errors
    // inside the lists are placed under the column's own name.
    if (const std::size_t v = json::skip_ws(value, 0); v < value.size() && value[v] != '{')
      engines::read_in([] { return "columns"; }, [&] { json::refuse_member_value(value, name, "an object"); });
    engines::read_in([&] { return "columns." + reply::quoted_text(name); }, [&] {
      col.values = scan_values(json::array_member(value, "values"));
      scan_strings(json::array_member(value, "strings"), col);
    });
    const std::size_t count = col.values.size() + col.hashes.size();
    // The bit width stands for the depth of the sorts: 1000 entries have width 10, so each is
    // charged kFormula + 10.
    guard::charge(count, guard::kFormula + static_cast<uint64_t>(std::bit_width(count)));
    guard::charge(col.name.size(), guard::kFormula);  // the name's vocabulary searches
    if (!first) r.ch(',');
    first = false;
    profile_column(r, col);
    // Stops profiling further columns once the reply is too large; the partial text is then
    // dropped for too_large_reply instead of being closed.
    return !r.too_large();
  });
  if (r.too_large()) return r.too_large_reply();
  r.raw("}}");
  return r.finish();
}

}  // namespace vorn::profiling
