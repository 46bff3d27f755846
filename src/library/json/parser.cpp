// Module "json.parser": the engine's lazy JSON text accessors offered as
// library functions, so a caller can scan JSON text it holds as a String.
//
// The text arrives through the String decoder, so a JSON string token is
// unquoted first and positions count bytes of the decoded text. Nothing here
// fails on malformed text: what cannot be found reads as -1, "", 0, false or
// the caller's default. A negative position is answered unchanged, without
// reading any byte.
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/json_text.h"

namespace vorn::lib::json::parser {

namespace text = ::vorn::json;

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int64_t position(std::size_t p) { return p == text::npos ? -1 : static_cast<int64_t>(p); }

}  // namespace

int64_t skip_whitespace(const std::string& t, int64_t pos) {
  if (pos < 0 || static_cast<uint64_t>(pos) >= t.size()) return pos;
  auto p = static_cast<std::size_t>(pos);
  while (p < t.size() && is_ws(t[p])) ++p;
  return static_cast<int64_t>(p);
}

int64_t skip_json_value(const std::string& t, int64_t pos) {
  if (pos < 0 || static_cast<uint64_t>(pos) >= t.size()) return pos;
  return static_cast<int64_t>(text::skip_value(t, static_cast<std::size_t>(pos)));
}

int64_t find_key(const std::string& t, const std::string& key) { return position(text::find_member(t, key)); }

std::string json_get_string(const std::string& t, const std::string& key) { return text::get_string(t, key); }

double json_get_float(const std::string& t, const std::string& key, double def) {
  return text::get_float(t, key, def);
}

int64_t json_get_int(const std::string& t, const std::string& key, int64_t def) { return text::get_int(t, key, def); }

bool json_get_bool(const std::string& t, const std::string& key, bool def) { return text::get_bool(t, key, def); }

// Absent, nothing after the colon, or a value starting with 'n' (null or any
// bare word beginning with n).
bool json_is_null(const std::string& t, const std::string& key) {
  std::size_t p = text::find_member(t, key);
  return p == text::npos || p >= t.size() || t[p] == 'n';
}

std::string json_get_object(const std::string& t, const std::string& key) {
  return std::string(text::get_object_text(t, key));
}

std::string json_get_array(const std::string& t, const std::string& key) {
  return std::string(text::get_array_text(t, key));
}

int64_t json_array_len(const std::string& t) { return static_cast<int64_t>(text::array_length(t)); }

std::string json_array_get(const std::string& t, int64_t index) { return std::string(text::array_item(t, index)); }

std::vector<std::string> json_array_tokens(const std::string& t) {
  std::vector<std::string> out;
  for (std::string_view el : text::split_array(t)) out.emplace_back(el);
  return out;
}

std::vector<uint8_t> json_decode_base64_bytes(const std::string& t) {
  std::string bytes = text::base64_decode(t);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<double> json_parse_float64_list(const std::string& t) { return text::parse_float64_array(t); }

const Module& module() {
  static const Module m{"json.parser",
                        {
                            fn("skip_whitespace", &skip_whitespace),
                            fn("skip_json_value", &skip_json_value),
                            fn("find_key", &find_key),
                            fn("json_get_string", &json_get_string),
                            fn("json_get_float", &json_get_float),
                            fn("json_get_int", &json_get_int),
                            fn("json_get_bool", &json_get_bool),
                            fn("json_is_null", &json_is_null),
                            fn("json_get_object", &json_get_object),
                            fn("json_get_array", &json_get_array),
                            fn("json_array_len", &json_array_len),
                            fn("json_array_get", &json_array_get),
                            fn("json_array_tokens", &json_array_tokens),
                            fn("json_decode_base64_bytes", &json_decode_base64_bytes),
                            fn("json_parse_float64_list", &json_parse_float64_list),
                        }};
  return m;
}

}  // namespace vorn::lib::json::parser
