// Module "json.writer": builds the text of a JSON object one member at a
// time. The object under construction is a String the caller passes in and
// gets back extended; nothing is kept between calls and nothing the caller
// passes is validated (keys, raw values and object texts are trusted).
//
// Keys and string values use the codec's writer rule: \b and \f get their
// two-byte escapes and other control bytes lower-case \u00xx, unlike the
// reply rule. Bytes from 0x20 up pass through unchanged.
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/codec.h"
#include "core/numtext.h"

namespace vorn::lib::json::writer {

namespace {

void append_quoted(std::string& out, std::string_view text) {
  codec::append_quoted(out, text, codec::Escape::writer);
}

// object_text, then "key": and the value text that fill() appends, then ",".
template <class F>
std::string add_member(const std::string& object_text, const std::string& key, F&& fill) {
  std::string out = object_text;
  append_quoted(out, key);
  out.push_back(':');
  fill(out);
  out.push_back(',');
  return out;
}

}  // namespace

// Starts the text of a JSON object built member by member with the `json.writer.json_add_*` functions.
// Returns: "{".
std::string json_object_start() { return "{"; }

// Escapes text for use inside a JSON string, without adding the quotes: the quote and backslash get a
// backslash, \b \f \n \r \t their two-byte escapes and other control bytes \u00xx (lower-case hex); "/" and
// bytes from 0x20 up, UTF-8 included, pass unchanged.
// Returns: the escaped text.
std::string json_escape_string(const std::string& text) {
  return codec::json_escape(text, codec::Escape::writer);
}

// Closes an object text built with the `json.writer.json_add_*` functions: the trailing comma they leave, if
// any, is replaced by "}", otherwise "}" is appended ("{" gives "{}"). The text is not checked.
// Returns: the finished object text.
std::string json_object_end(const std::string& object_text) {
  if (!object_text.empty() && object_text.back() == ',')
    return object_text.substr(0, object_text.size() - 1) + "}";
  return object_text + "}";
}

// Appends a member "key":value to an object text under construction, followed by a comma (closed by
// `json.writer.json_object_end`). The key is escaped; the object text is not checked.
// Returns: the object text extended by the member and a comma.
std::string json_add_int(const std::string& o, const std::string& key, int64_t value) {
  return add_member(o, key, [&](std::string& out) { num::append_int(out, value); });
}

// Appends a member "key":value with the value written as the shortest decimal that reads back to the same
// float (2.0 as "2.0", 1e300 as "1e+300"), followed by a comma. A non-finite value is refused with the
// generic failure.
// Returns: the object text extended by the member and a comma.
std::string json_add_float(const std::string& o, const std::string& key, double value) {
  return add_member(o, key, [&](std::string& out) { num::append_float64(out, value); });
}

// Appends a member "key":"value", both escaped as `json.writer.json_escape_string` does, followed by a comma.
// Returns: the object text extended by the member and a comma.
std::string json_add_string(const std::string& o, const std::string& key, const std::string& value) {
  return add_member(o, key, [&](std::string& out) { append_quoted(out, value); });
}

// Appends a member "key":true or "key":false, followed by a comma.
// Returns: the object text extended by the member and a comma.
std::string json_add_bool(const std::string& o, const std::string& key, bool value) {
  return add_member(o, key, [&](std::string& out) { out.append(value ? "true" : "false"); });
}

// Appends a member "key":null, followed by a comma.
// Returns: the object text extended by the member and a comma.
std::string json_add_null(const std::string& o, const std::string& key) {
  return add_member(o, key, [](std::string& out) { out.append("null"); });
}

// Appends a member whose value is an array of floats, each written as `json.writer.json_add_float` writes it,
// followed by a comma. Any non-finite element is refused with the generic failure.
// Returns: the object text extended by the member and a comma.
std::string json_add_array_float(const std::string& o, const std::string& key, const std::vector<double>& values) {
  for (double v : values)
    if (!num::finite(v)) fail("json_add_array_float: non-finite value");
  return add_member(o, key, [&](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out.push_back(',');
      num::append_float64(out, values[i]);
    }
    out.push_back(']');
  });
}

// Appends a member whose value is an array of strings, each quoted and escaped, followed by a comma.
// Returns: the object text extended by the member and a comma.
std::string json_add_array_string(const std::string& o, const std::string& key,
                                  const std::vector<std::string>& values) {
  return add_member(o, key, [&](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out.push_back(',');
      append_quoted(out, values[i]);
    }
    out.push_back(']');
  });
}

// Appends a member whose value is the raw text given, inserted as it is and not checked (so invalid JSON
// passes through), followed by a comma; only the key is escaped.
// Returns: the object text extended by the member and a comma.
std::string json_add_raw(const std::string& o, const std::string& key, const std::string& raw) {
  return add_member(o, key, [&](std::string& out) { out.append(raw); });
}

// Builds a whole object from [key, raw value text] pairs in their order: the key is quoted and escaped, the
// value inserted unchecked (a string value must carry its own quotes). A pair of fewer than two entries is
// skipped; entries past the second are ignored.
// Returns: the object text, "{}" for no usable pair.
std::string json_build_object(const codec::StringRows& pairs) {
  std::string out = "{";
  // Each pair's bytes, its key's quotes, its colon and comma, unless escapes
  // or longer rows make it other.
  out.reserve(2 + pairs.text_bytes() + 4 * pairs.size());
  bool first = true;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const codec::StringRows::Row pair = pairs[i];
    if (pair.size() < 2) continue;
    if (!first) out.push_back(',');
    first = false;
    append_quoted(out, pair[0]);
    out.push_back(':');
    out.append(pair[1]);
  }
  out.push_back('}');
  return out;
}

const Module& module() {
  static const Module m{"json.writer",
                        {
                            fn("json_object_start", &json_object_start),
                            fn("json_escape_string", &json_escape_string),
                            fn("json_object_end", &json_object_end),
                            fn("json_add_int", &json_add_int),
                            fn("json_add_float", &json_add_float),
                            fn("json_add_string", &json_add_string),
                            fn("json_add_bool", &json_add_bool),
                            fn("json_add_null", &json_add_null),
                            fn("json_add_array_float", &json_add_array_float),
                            fn("json_add_array_string", &json_add_array_string),
                            fn("json_add_raw", &json_add_raw),
                            fn("json_build_object", &json_build_object),
                        }};
  return m;
}

}  // namespace vorn::lib::json::writer
