// Text rules of the configuration readers, shared by the TOML module and its
// YAML twin (config.yaml_parser). Both keep a document as a flat pool of
// 5-field nodes (kind, text, keys, values, items) that refer to one another by
// index; the caller holds the pool between calls, so every index is checked
// before it is followed.
//
// - trim_blanks: drops space, tab, CR and LF from both ends.
// - text_to_int: base-10 Int; whitespace around, an optional sign, digits
//   with single '_' between two digits, signed 64-bit range. Anything else
//   does not convert (3.7, 0x10, 1e3, _1, 1__0).
// - text_to_float: decimal text to the nearest Float64; whitespace around,
//   an optional sign, then inf, infinity or nan in any case, or digits with
//   an optional point and an optional exponent. The number must start and
//   end with a digit or '.', after one trailing f or F is dropped; more than
//   24 mantissa digits do not convert.
// - lookup_text: the scalar text at a dotted path ('.' splits, empty parts
//   kept), walking key tables only and taking the first equal key within the
//   shorter of keys and values; the empty text on every miss.
// - A double-quoted value is one string when its last byte is a double quote
//   that no backslash escapes (an odd run of backslashes before it); its
//   body's escapes are read by quoted_text, TOML's basic-string set (\b \t
//   \n \f \r \" \\ \uXXXX \UXXXXXXXX) or YAML's double-quoted set (those
//   and \0 \a \v \e \/ \N \_ \L \P, an escaped space or tab, \xXX, and
//   \u surrogate pairs). A code point must be a Unicode scalar value; any
//   other escape is refused, naming the key and the escape's byte offset in
//   the document text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::lib::config::toml_parser {

// Node kinds: a table is a YAML mapping, an array a YAML sequence.
inline constexpr int64_t kScalar = 0, kTable = 1, kArray = 2;

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool text_to_int(std::string_view text, int64_t& out);
bool text_to_float(std::string_view text, double& out);

enum class Dialect { toml, yaml };

// Whether a trimmed value is one double-quoted string (see above).
bool double_quoted(std::string_view v);
// The body of a double-quoted value v (double_quoted(v)) with its escapes
// read; `at` is v's byte offset in the document text and `key` the key the
// value belongs to, both for the refusal of an invalid escape.
std::string quoted_text(std::string_view v, Dialect dialect, std::string_view key, std::size_t at);

// Refuses a parse whose reply could not fit one frame, at the least text of
// `nodes` nodes holding `text_bytes` bytes of texts and keys, 3 more a key
// (checked as the pool grows).
void check_pool_size(std::size_t nodes, std::size_t text_bytes);
// Whether escaping could still push such a pool past the frame (then the
// parser measures its encoded reply).
bool may_exceed_frame(std::size_t nodes, std::size_t text_bytes);

template <class Node>
std::string_view lookup_text(const std::vector<Node>& nodes, int64_t root, std::string_view path, bool trim_parts) {
  const auto in_range = [&](int64_t i) { return i >= 0 && static_cast<uint64_t>(i) < nodes.size(); };
  if (!in_range(root)) return {};
  const Node* node = &nodes[static_cast<std::size_t>(root)];
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (trim_parts) part = trim_blanks(part);
    if (node->kind != kTable) return {};
    const std::size_t n = node->keys.size() < node->values.size() ? node->keys.size() : node->values.size();
    std::size_t k = 0;
    while (k < n && node->keys[k] != part) ++k;
    if (k == n || !in_range(node->values[k])) return {};
    node = &nodes[static_cast<std::size_t>(node->values[k])];
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return node->kind == kScalar ? std::string_view(node->text) : std::string_view();
}

}  // namespace vorn::lib::config::toml_parser
