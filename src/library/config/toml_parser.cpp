// Module config.toml_parser: a line-oriented TOML subset read into a flat
// node pool (TomlDoc) that the caller passes back to typed lookups by dotted
// path.
//
// Parsing never fails on content: lines it does not recognise are skipped and
// values stay text (numbers, dates and inline tables are converted only by the
// getters). Node 0 is the root table; nodes are appended in text order, an
// array before its items. Keys within a table are unique: a key assigned
// again keeps its place and points to the new node, the old one stays in the
// pool unreferenced. No escapes are read, and brackets are not tracked when an
// array is split at commas ([[1, 2], [3]] gives [], 2] and [3]).
//
// Quote rule (comment cut, '=' search, array split): outside a quote a double
// quote or an apostrophe opens one that only the same byte closes; a
// backslash escapes nothing.
#include "library/config/toml_parser.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib::config::toml_parser {

struct TomlNode {
  int64_t kind = kScalar;
  std::string text;
  std::vector<std::string> keys;
  std::vector<int64_t> values;
  std::vector<int64_t> items;
};
VORN_RECORD(TomlNode, kind, text, keys, values, items)

struct TomlPool {
  std::vector<TomlNode> nodes;
};
VORN_RECORD_TAGGED(TomlPool, "_TomlPool", nodes)

struct TomlDoc {
  TomlPool pool;
  int64_t root = 0;
};
VORN_RECORD(TomlDoc, pool, root)

// ---- Text conversions shared with the YAML twin -------------------------------

namespace {

// Whitespace the conversions allow around a number.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Each reply node takes at least this many bytes of text.
constexpr uint64_t kMinNodeBytes = 50;
// A node's least text with its comma: {"__corvane_struct":"TomlNode","v":[0,"",[],[],[]]}
// (YamlNode the same length), its text and keys apart.
constexpr uint64_t kLeastNodeText = 52;
// The document's and the pool's envelopes, the root and the pool's list
// brackets, less the last node's comma.
constexpr uint64_t kLeastDocumentText = 79;

}  // namespace

bool text_to_int(std::string_view text, int64_t& out) {
  std::string_view s = trim_space(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !num::is_digit(s.front()) || !num::is_digit(s.back())) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!num::is_digit(s[i + 1]) || !num::is_digit(s[i - 1])) return false;  // ends are digits
      continue;
    }
    if (!num::is_digit(s[i])) return false;
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  out = negative ? static_cast<int64_t>(uint64_t{0} - v) : static_cast<int64_t>(v);
  return true;
}

bool text_to_float(std::string_view text, double& out) {
  std::string_view s = trim_space(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equals_lower(s, "inf") || equals_lower(s, "infinity")) {
    out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (equals_lower(s, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) s.remove_suffix(1);
  if (s.empty()) return false;
  const auto edge = [](char c) { return num::is_digit(c) || c == '.'; };
  if (!edge(s.front()) || !edge(s.back())) return false;
  std::size_t p = 0, mantissa = 0;
  while (p < s.size() && num::is_digit(s[p])) ++p, ++mantissa;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && num::is_digit(s[p])) ++p, ++mantissa;
  }
  if (mantissa == 0 || mantissa > 24) return false;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const std::size_t digits = p;
    while (p < s.size() && num::is_digit(s[p])) ++p;
    if (p == digits) return false;
  }
  if (p != s.size()) return false;
  const double v = num::parse_float64(s);
  out = negative ? -v : v;
  return true;
}

void check_pool_size(std::size_t nodes, std::size_t text_bytes) {
  guard::check_result_text(guard::saturating_sum(guard::saturating_product(nodes, kLeastNodeText),
                                                 guard::saturating_sum(text_bytes, kLeastDocumentText)));
}

bool may_exceed_frame(std::size_t nodes, std::size_t text_bytes) {
  return guard::saturating_product(nodes, kMinNodeBytes) + 6 * uint64_t{text_bytes} > guard::kMaxReplyBytes;
}

// ---- Parser -------------------------------------------------------------------

namespace {

constexpr std::size_t npos = std::string_view::npos;

// First `target` outside quotes at or after `from` (scanning starts outside).
std::size_t find_unquoted(std::string_view s, char target, std::size_t from = 0) {
  char quote = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == target) {
      return i;
    }
  }
  return npos;
}

// The text of a scalar value (trimmed, not an array): quotes removed when the
// same quote byte closes the text, booleans normalised.
std::string_view scalar_text(std::string_view t) {
  if (t.empty()) return t;
  if (t[0] == '"' || t[0] == '\'') return t.size() >= 2 && t.back() == t[0] ? t.substr(1, t.size() - 2) : t;
  if (t == "true" || t == "True") return "true";
  if (t == "false" || t == "False") return "false";
  return t;
}

struct TableKey {
  int64_t table;
  std::string_view key;
  bool operator==(const TableKey&) const = default;
};
struct TableKeyHash {
  std::size_t operator()(const TableKey& k) const {
    return std::hash<std::string_view>{}(k.key) ^ (static_cast<std::size_t>(k.table) * 0x9E3779B97F4A7C15ull);
  }
};

class Builder {
 public:
  explicit Builder(std::vector<TomlNode>& nodes) : nodes_(nodes) {}

  int64_t add(int64_t kind, std::string_view text = {}) {
    text_bytes_ += text.size();
    check_pool_size(nodes_.size() + 1, text_bytes_);
    TomlNode n;
    n.kind = kind;
    n.text.assign(text);
    nodes_.push_back(std::move(n));
    return static_cast<int64_t>(nodes_.size() - 1);
  }

  // Position of the key among the table's keys, or -1. The index gives the
  // first equal key, as a search from the first key would.
  int64_t find(int64_t table, std::string_view key) const {
    auto it = index_.find(TableKey{table, key});
    return it == index_.end() ? -1 : it->second;
  }

  void table_set(int64_t table, std::string_view key, int64_t value) {
    const int64_t at = find(table, key);
    TomlNode& t = nodes_[static_cast<std::size_t>(table)];
    if (at >= 0) {
      t.values[static_cast<std::size_t>(at)] = value;
      return;
    }
    text_bytes_ += key.size() + 3;
    check_pool_size(nodes_.size(), text_bytes_);
    index_.emplace(TableKey{table, key}, static_cast<int64_t>(t.keys.size()));
    t.keys.emplace_back(key);
    t.values.push_back(value);
  }

  // A value's nodes; arrays are walked with an explicit stack, so nesting
  // depth costs heap, not call stack.
  int64_t parse_value(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty() || text[0] != '[') return add(kScalar, scalar_text(text));
    std::vector<Frame> stack;
    const int64_t top = open_array(text, stack);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.pos > f.inner.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t comma = f.nested ? npos : find_unquoted(f.inner, ',', f.pos);
      const std::size_t end = comma == npos ? f.inner.size() : comma;
      const std::string_view piece = trim_blanks(f.inner.substr(f.pos, end - f.pos));
      f.pos = end + 1;
      if (piece.empty()) continue;
      const int64_t owner = f.node;
      const int64_t child = piece[0] == '[' ? open_array(piece, stack) : add(kScalar, scalar_text(piece));
      nodes_[static_cast<std::size_t>(owner)].items.push_back(child);
    }
    return top;
  }

  std::size_t text_bytes() const { return text_bytes_; }

 private:
  // An array inside an array is one element of its parent, which holds no
  // comma outside quotes, and its scan starts in the state the parent's scan
  // had there: so it has at most one element, its whole inner text. Reading
  // it so keeps "[[[[...]]]]" linear.
  struct Frame {
    int64_t node;
    std::string_view inner;  // the array text without its first and last byte
    std::size_t pos;         // start of the next element
    bool nested;
  };

  int64_t open_array(std::string_view text, std::vector<Frame>& stack) {
    const int64_t node = add(kArray);
    const std::string_view inner = trim_blanks(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view());
    if (!inner.empty()) stack.push_back(Frame{node, inner, 0, !stack.empty()});
    return node;
  }

  std::vector<TomlNode>& nodes_;
  std::unordered_map<TableKey, int64_t, TableKeyHash> index_;
  std::size_t text_bytes_ = 0;
};

void read_header(Builder& b, const std::vector<TomlNode>& nodes, std::string_view inner, int64_t& current) {
  int64_t at = 0;  // headers walk from the root
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = inner.find('.', start);
    const std::string_view part = trim_blanks(inner.substr(start, dot == npos ? npos : dot - start));
    const int64_t k = b.find(at, part);
    const int64_t child = k >= 0 ? nodes[static_cast<std::size_t>(at)].values[static_cast<std::size_t>(k)] : -1;
    if (child >= 0 && nodes[static_cast<std::size_t>(child)].kind == kTable) {
      at = child;
    } else {
      const int64_t table = b.add(kTable);
      b.table_set(at, part, table);
      at = table;
    }
    if (dot == npos) break;
    start = dot + 1;
  }
  current = at;
}

}  // namespace

// Reads a TOML subset line by line into a flat node pool: [a.b] headers (walked from the root,
// creating tables), key = value lines, # comments outside quotes, arrays split at commas outside
// quotes (nested brackets are not tracked). Values stay text, with one pair of enclosing quotes
// removed and True/False written true/false; lines it does not recognise are skipped, and a key
// assigned again points to the new value. It never fails on content; only a document too large for
// a reply is refused.
// Returns: the document: pool.nodes, each with kind (0 scalar, 1 table, 2 array), text (a scalar's
// text), keys and values (a table's keys and the node indices they lead to) and items (an array's
// node indices); and root, the index of the root table (0).
TomlDoc toml_parse(const std::string& text) {
  TomlDoc doc;
  std::vector<TomlNode>& nodes = doc.pool.nodes;
  Builder b(nodes);
  int64_t current = b.add(kTable);
  const std::string_view all(text);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t nl = all.find('\n', start);
    if (nl == npos) nl = all.size();
    std::string_view line = trim_blanks(all.substr(start, nl - start));
    start = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t hash = find_unquoted(line, '#');
    if (hash != npos) {
      line = trim_blanks(line.substr(0, hash));
      if (line.empty()) continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      read_header(b, nodes, trim_blanks(line.substr(1, line.size() - 2)), current);
      continue;
    }
    const std::size_t eq = find_unquoted(line, '=');
    if (eq == npos || eq == 0) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const int64_t value = b.parse_value(line.substr(eq + 1));
    b.table_set(current, key, value);
  }
  if (may_exceed_frame(nodes.size(), b.text_bytes())) guard::check_result_text(codec::encode(doc).size());
  return doc;
}

// Looks up the scalar at a dotted path (parts split at '.' and trimmed of blanks, walking tables
// only, the first equal key winning) in a document from `config.toml_parser.toml_parse`. A missing
// key, a table or array at the path, or an index outside the pool answers the empty text.
// Returns: the scalar's text (quotes already removed at parsing).
std::string toml_get_string(const TomlDoc& doc, const std::string& path) {
  return std::string(lookup_text(doc.pool.nodes, doc.root, path, true));
}

// Looks up the scalar at a dotted path as `config.toml_parser.toml_get_string` does and reads it as
// a base-10 Int: optional sign, digits with single underscores between digits, signed 64-bit range,
// blanks around allowed. Anything else (3.7, 0x10, 1e3, a miss) answers the fallback.
// Returns: the Int value, or the fallback.
int64_t toml_get_int(const TomlDoc& doc, const std::string& path, int64_t fallback) {
  int64_t v = 0;
  return text_to_int(lookup_text(doc.pool.nodes, doc.root, path, true), v) ? v : fallback;
}

// Looks up the scalar at a dotted path as `config.toml_parser.toml_get_string` does and reads it as
// a decimal Float64 (nearest value): optional sign, digits with an optional point and exponent, one
// trailing f or F dropped, at most 24 mantissa digits, or inf, infinity or nan in any case.
// Anything else, or a miss, answers the fallback.
// Returns: the Float64 value, or the fallback.
double toml_get_float(const TomlDoc& doc, const std::string& path, double fallback) {
  double v = 0;
  return text_to_float(lookup_text(doc.pool.nodes, doc.root, path, true), v) ? v : fallback;
}

// Looks up the scalar at a dotted path as `config.toml_parser.toml_get_string` does: true or True
// gives true, false or False gives false; anything else, or a miss, answers the fallback.
// Returns: the Bool value, or the fallback.
bool toml_get_bool(const TomlDoc& doc, const std::string& path, bool fallback) {
  const std::string_view t = lookup_text(doc.pool.nodes, doc.root, path, true);
  if (t == "true" || t == "True") return true;
  if (t == "false" || t == "False") return false;
  return fallback;
}

const Module& module() {
  static const Module m{"config.toml_parser",
                        {
                            fn("toml_parse", &toml_parse),
                            fn("toml_get_string", &toml_get_string),
                            fn("toml_get_int", &toml_get_int),
                            fn("toml_get_float", &toml_get_float),
                            fn("toml_get_bool", &toml_get_bool),
                        }};
  return m;
}

}  // namespace vorn::lib::config::toml_parser
