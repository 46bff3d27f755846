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
#include "core/error.h"
#include "core/json_text.h"

namespace vorn::lib::json::parser {

namespace text = ::vorn::json;

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int64_t position(std::size_t p) { return p == text::npos ? -1 : static_cast<int64_t>(p); }

// A byte position of the text: 0 to len(text), the end included.
void require_position(const std::string& t, int64_t pos) {
  if (pos < 0 || static_cast<uint64_t>(pos) > t.size())
    fail("pos = " + std::to_string(pos) + " is outside t's 0.." + std::to_string(t.size()) +
         " byte positions");
}

}  // namespace

// Moves a byte position of JSON text past any space, tab, line feed and carriage return. The end of
// the text (pos = len(text)) is answered unchanged; a negative position, or one past the end, is
// refused.
// Returns: the 0-based byte position of the first other byte, or len(text) when only whitespace follows.
int64_t skip_whitespace(const std::string& t, int64_t pos) {
  require_position(t, pos);
  if (static_cast<uint64_t>(pos) == t.size()) return pos;
  auto p = static_cast<std::size_t>(pos);
  while (p < t.size() && is_ws(t[p])) ++p;
  return static_cast<int64_t>(p);
}

// Finds the end of the JSON value that starts at a byte position, after any whitespace: a string, an object
// or array with everything nested in it, a number, or a bare word (true, false, null or any run of letters).
// It does not check that the value is valid. The end of the text (pos = len(text)) is answered unchanged; a
// negative position, or one past the end, is refused.
// Returns: the 0-based byte position just after the value; len(text) when it runs to the end.
int64_t skip_json_value(const std::string& t, int64_t pos) {
  require_position(t, pos);
  if (static_cast<uint64_t>(pos) == t.size()) return pos;
  return static_cast<int64_t>(text::skip_value(t, static_cast<std::size_t>(pos)));
}

// Finds a member of the outermost JSON object by its key (compared as raw bytes, escapes included; nested
// objects are not searched).
// Returns: the 0-based byte position of the first byte of the member's value, or -1 when the text is not an
// object or has no such key.
int64_t find_key(const std::string& t, const std::string& key) { return position(text::find_member(t, key)); }

// Reads the string value of a member of the outermost JSON object, with its escapes decoded.
// Returns: the string; "" when the key is absent or its value is not a string.
std::string json_get_string(const std::string& t, const std::string& key) { return text::get_string(t, key); }

// Reads the number value of a member of the outermost JSON object. The default is answered when the key is
// absent or the value is null (or any bare word starting with "n"); a value that is present but not a number
// (a quoted "5", true, a word) reads as 0.0, not the default.
// Returns: the number, the default, or 0.0 as above.
double json_get_float(const std::string& t, const std::string& key, double def) {
  return text::get_float(t, key, def);
}

// Reads the integer value of a member of the outermost JSON object from its leading digits, so 3.7 reads 3
// and 1e3 reads 1. The default is answered when the key is absent or the value is null (or any bare word
// starting with "n"); a value present but not a number reads as 0.
// Returns: the integer, the default, or 0 as above.
int64_t json_get_int(const std::string& t, const std::string& key, int64_t def) { return text::get_int(t, key, def); }

// Reads the boolean value of a member of the outermost JSON object by its first byte: "t" is true, "f" false.
// Returns: the boolean; the default when the key is absent or its value is anything else (a quoted "true", 1,
// null).
bool json_get_bool(const std::string& t, const std::string& key, bool def) { return text::get_bool(t, key, def); }

// Whether a member of the outermost JSON object is null: true also when the key is absent, when nothing
// follows its colon, or when the value is any bare word starting with "n".
// Returns: true for null or absent, false for any other value.
bool json_is_null(const std::string& t, const std::string& key) {
  std::size_t p = text::find_member(t, key);
  return p == text::npos || p >= t.size() || t[p] == 'n';
}

// The text of a member of the outermost JSON object whose value is an object, from its "{" to the matching
// "}", unparsed.
// Returns: that object's text; "" when the key is absent or its value is not an object.
std::string json_get_object(const std::string& t, const std::string& key) {
  return std::string(text::get_object_text(t, key));
}

// The text of a member of the outermost JSON object whose value is an array, from its "[" to the matching
// "]", unparsed.
// Returns: that array's text; "" when the key is absent or its value is not an array.
std::string json_get_array(const std::string& t, const std::string& key) {
  return std::string(text::get_array_text(t, key));
}

// Counts the top-level elements of a JSON array text (nested arrays and objects count once each).
// Returns: the number of elements; 0 when the text is not an array.
int64_t json_array_len(const std::string& t) { return static_cast<int64_t>(text::array_length(t)); }

// The text of one top-level element of a JSON array, by 0-based index, unparsed (a string keeps its quotes).
// A negative index is refused.
// Returns: the element's text; "" for an index past the end or a text that is not an array.
std::string json_array_get(const std::string& t, int64_t index) {
  if (index < 0) fail("index = " + std::to_string(index) + " must not be negative");
  return std::string(text::array_item(t, index));
}

// Splits a JSON array text into its top-level elements, each as its unparsed text (strings keep their quotes,
// nested values stay whole).
// Returns: the element texts in order; an empty list when the text is not an array.
std::vector<std::string> json_array_tokens(const std::string& t) {
  std::vector<std::string> out;
  for (std::string_view el : text::split_array(t)) out.emplace_back(el);
  return out;
}

// Decodes standard base64 (A-Z a-z 0-9 + /) leniently: every other byte, "=" padding and line breaks
// included, is skipped, and trailing bits short of a byte are dropped; nothing is refused.
// Returns: the decoded bytes, each an Int 0-255.
std::vector<uint8_t> json_decode_base64_bytes(const std::string& t) {
  std::string bytes = text::base64_decode(t);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads a JSON array text of numbers into floats; an element that is not a number (a string, true, a nested
// array) reads as 0.0. A JSON string token "@u8:<base64>" (with its quotes) is read instead as base64 bytes,
// each byte one value 0-255. Any other text gives an empty list.
// Returns: one float per element, in order.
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
