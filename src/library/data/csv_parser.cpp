// data.csv_parser: CSV rows that arrive already split into fields, read one
// field at a time or written out as the text of a JSON array of objects. No
// CSV text is parsed here: fields are used exactly as they come.
//
// A column index i is present when 0 <= i < field_count; an index at or past
// field_count is absent and gives the empty string or the default. A negative
// index or field_count is refused, and so is a present index at or past the
// end of the field list (the count promised more fields than were sent).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/codec.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib::data::csv_parser {

struct CSVRow {
  std::vector<std::string> fields;
  int64_t field_count = 0;
};
VORN_RECORD(CSVRow, fields, field_count)

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The field of a present column, nullptr for an absent one.
const std::string* field_at(const CSVRow& row, int64_t index) {
  argument_checks::require_count("field_count", row.field_count);
  argument_checks::require_count("index", index);
  if (index >= row.field_count) return nullptr;
  if (static_cast<uint64_t>(index) >= row.fields.size()) {
    std::string m = "fields has ";
    num::append_uint(m, row.fields.size());
    m.append(row.fields.size() == 1 ? " value" : " values");
    m.append(", but the row's field_count = ");
    num::append_int(m, row.field_count);
    m.append(" counts index ");
    num::append_int(m, index);
    m.append(" present");
    fail(m);
  }
  return &row.fields[static_cast<std::size_t>(index)];
}

// Blanks, an optional sign, then [begin, end) of what lies between the sign
// and the trailing blanks.
struct Body {
  std::size_t begin, end;
};
Body body_of(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  if (b < e && (s[b] == '+' || s[b] == '-')) ++b;
  return {b, e};
}

bool digits(std::string_view s, std::size_t& p, std::size_t end) {
  const std::size_t start = p;
  while (p < end && num::is_digit(s[p])) ++p;
  return p > start;
}

// Blanks, sign, digits with at most one point (one digit at least), an
// optional exponent with at least one digit, blanks.
bool float_shape(std::string_view s) {
  auto [p, end] = body_of(s);
  const bool before = digits(s, p, end);
  bool after = false;
  if (p < end && s[p] == '.') {
    ++p;
    after = digits(s, p, end);
  }
  if (!before && !after) return false;
  if (p < end && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < end && (s[p] == '+' || s[p] == '-')) ++p;
    if (!digits(s, p, end)) return false;
  }
  return p == end;
}

bool int_shape(std::string_view s) {
  auto [p, end] = body_of(s);
  return digits(s, p, end) && p == end;
}

void append_member(std::string& out, std::string_view key, std::string_view value) {
  out.push_back('"');
  codec::append_escaped(out, key);
  out.append("\":\"");
  codec::append_escaped(out, value);
  out.push_back('"');
}

}  // namespace

// The field at a 0-based column of an already split CSV row, exactly as sent. An index at or past
// field_count answers the empty text; an index or field_count below 0 is refused, as is a
// field_count larger than the fields sent when the index falls in the gap.
// Returns: the field's text.
std::string csv_get_field(const CSVRow& row, int64_t index) {
  const std::string* f = field_at(row, index);
  return f ? *f : std::string();
}

// The field at a 0-based column read as a Float64 (nearest value): blanks, an optional sign, digits
// with at most one point, an optional exponent, blanks. An absent column (at or past field_count)
// or any other text answers the fallback (0.0 by default); a value past the Float64 range fails the
// call as non-finite. Rows and indexes are refused as by `data.csv_parser.csv_get_field`.
// Returns: the number, or the fallback.
double csv_get_float(const CSVRow& row, int64_t index, double fallback) {
  const std::string* f = field_at(row, index);
  if (!f || !float_shape(*f)) return fallback;
  return num::parse_float64(*f);
}

// The field at a 0-based column read as a base-10 Int: blanks, an optional sign, digits, blanks. An
// absent column or any other text answers the fallback (0 by default); digits outside the Int range
// answer 0, not the fallback.
// Rows and indexes are refused as by `data.csv_parser.csv_get_field`.
// Returns: the Int, or the fallback.
int64_t csv_get_int(const CSVRow& row, int64_t index, int64_t fallback) {
  const std::string* f = field_at(row, index);
  if (!f || !int_shape(*f)) return fallback;
  int64_t v = 0;
  return num::parse_int_standard(*f, v) ? v : 0;
}

// Writes split CSV rows as the text of a JSON array of objects, without whitespace: keys are the
// header names, or col0, col1, ... when headers is empty; each row gives min(field_count, header
// count) members (field_count without headers), values as JSON strings, escaped. A field_count past
// the fields sent is refused, as is a text past half the reply limit.
// Returns: the JSON text, e.g. [{"a":"1","b":"2"}].
//
// Keys and values are escaped as every JSON text of the replies is: \" \\ \t \n \r, other control
// bytes \u00XX, so the text always parses.
std::string csv_to_json_array(const std::vector<std::string>& headers, const std::vector<CSVRow>& rows) {
  // The reply writes the array text once more as a string: at most twice its size.
  constexpr std::size_t kLimit = guard::kMaxReplyBytes / 2;
  std::string out = "[";
  std::string key;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CSVRow& row = rows[r];
    if (r) out.push_back(',');
    out.push_back('{');
    int64_t m = row.field_count;
    if (!headers.empty() && m > 0 && static_cast<uint64_t>(m) > headers.size()) m = static_cast<int64_t>(headers.size());
    if (m > 0 && static_cast<uint64_t>(m) > row.fields.size()) fail("index out of bounds");
    for (int64_t j = 0; j < m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      if (j) out.push_back(',');
      if (headers.empty()) {
        key = "col";
        num::append_int(key, j);
        append_member(out, key, row.fields[uj]);
      } else {
        append_member(out, headers[uj], row.fields[uj]);
      }
      if (out.size() > kLimit) fail("array text too large");
    }
    out.push_back('}');
    if (out.size() > kLimit) fail("array text too large");
  }
  out.push_back(']');
  return out;
}

const Module& module() {
  static const Module m{"data.csv_parser", {
      fn("csv_get_field", &csv_get_field),
      fn("csv_get_float", &csv_get_float, 0.0),
      fn("csv_get_int", &csv_get_int, int64_t{0}),
      fn("csv_to_json_array", &csv_to_json_array),
  }};
  return m;
}

}  // namespace vorn::lib::data::csv_parser
