// Module config.toml_parser: a line-oriented TOML subset read into a flat
// node pool (TomlDoc) that the caller passes back to typed lookups by dotted
// path.
//
// Parsing fails on content only for an invalid escape in a basic string:
// lines it does not recognise are skipped and values stay text (numbers,
// dates and inline tables are converted only by the getters). Node 0 is the
// root table; nodes are appended in text order, an array before its items.
// Keys within a table are unique: a key assigned again keeps its place and
// points to the new node, the old one stays in the pool unreferenced. A basic
// string ("...") has its escapes read, a literal string ('...') is kept as
// written; brackets are not tracked when an array is split at commas
// ([[1, 2], [3]] gives [], 2] and [3]).
//
// Quote rule (comment cut, '=' search, array split): outside a quote a double
// quote or an apostrophe opens one that only the same byte closes; inside a
// double quote a backslash escapes the byte after it.
#include "library/config/toml_parser.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/utf8.h"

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

// ---- Quoted strings, shared with the YAML twin ---------------------------------

bool double_quoted(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  std::size_t run = 0;
  while (run + 2 < v.size() && v[v.size() - 2 - run] == '\\') ++run;
  return run % 2 == 0;
}

namespace {

// The key as a refusal names it: its first 64 bytes at most, whole
// characters.
std::string key_for_message(std::string_view key) {
  if (key.size() <= 64) return std::string(key);
  return std::string(key.substr(0, utf8::boundary_at_or_before(key, 64))) + "...";
}

[[noreturn]] void refuse_escape(std::string_view escape, std::string_view why, std::string_view key,
                                std::size_t offset) {
  fail("invalid escape " + std::string(escape) + " in the value of key " + key_for_message(key) + " (offset " +
       std::to_string(offset) + " of the text)" + (why.empty() ? "" : ": " + std::string(why)));
}

// The value of `digits` hex digits at body[from], or -1 with *got the digits
// there.
long read_hex(std::string_view body, std::size_t from, std::size_t digits, std::size_t* got) {
  long v = 0;
  std::size_t k = 0;
  for (; k < digits && from + k < body.size(); ++k) {
    const int h = utf8::hex_value(body[from + k]);
    if (h < 0) break;
    v = v * 16 + h;
  }
  *got = k;
  return k == digits ? v : -1;
}

// The one-letter escapes and the code points they stand for: TOML's, and
// the further ones of YAML.
struct Escape {
  char letter;
  unsigned long code_point;
};
constexpr Escape kTomlEscapes[] = {{'b', 0x08}, {'t', 0x09}, {'n', 0x0A}, {'f', 0x0C},
                                   {'r', 0x0D}, {'"', 0x22}, {'\\', 0x5C}};
constexpr Escape kYamlEscapes[] = {{'0', 0x00}, {'a', 0x07},  {'v', 0x0B},    {'e', 0x1B},
                                   {' ', 0x20}, {'\t', 0x09}, {'/', 0x2F},    {'N', 0x85},
                                   {'_', 0xA0}, {'L', 0x2028}, {'P', 0x2029}};

// Appends what escape letter c stands for when the table holds it.
template <std::size_t N>
bool append_escape(const Escape (&table)[N], char c, std::string& out) {
  for (const Escape& e : table) {
    if (e.letter != c) continue;
    utf8::append_code_point(out, e.code_point);
    return true;
  }
  return false;
}

bool simple_escape(char c, Dialect dialect, std::string& out) {
  if (append_escape(kTomlEscapes, c, out)) return true;
  return dialect == Dialect::yaml && append_escape(kYamlEscapes, c, out);
}

}  // namespace

std::string quoted_text(std::string_view v, Dialect dialect, std::string_view key, std::size_t at) {
  const std::string_view body = v.substr(1, v.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const std::size_t slash = body.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(body.substr(i));
      break;
    }
    out.append(body.substr(i, slash - i));
    const std::size_t offset = at + 1 + slash;  // the backslash's place in the text
    if (slash + 1 == body.size()) refuse_escape("\\", "a backslash ends the string", key, offset);
    const char c = body[slash + 1];
    i = slash + 2;
    if (simple_escape(c, dialect, out)) continue;
    const std::size_t digits = c == 'u' ? 4 : c == 'U' ? 8 : c == 'x' && dialect == Dialect::yaml ? 2 : 0;
    if (digits == 0) {
      // Name the whole character after the backslash.
      std::size_t skip = 1;
      const std::size_t len = static_cast<unsigned char>(c) < 0x80 ? 1 : utf8::char_length(body, slash + 1, &skip);
      refuse_escape(body.substr(slash, 1 + (len != 0 ? len : skip)), "", key, offset);
    }
    std::size_t got = 0;
    long cp = read_hex(body, i, digits, &got);
    if (cp < 0) {
      const std::string why = "\\" + std::string(1, c) + " takes " + std::to_string(digits) + " hex digits";
      refuse_escape(body.substr(slash, 2 + got), why, key, offset);
    }
    i += digits;
    std::size_t shown = 2 + digits;
    // YAML reads a UTF-16 surrogate pair written as two \u escapes as one code point.
    if (dialect == Dialect::yaml && c == 'u' && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < body.size() &&
        body[i] == '\\' && body[i + 1] == 'u') {
      const long low = read_hex(body, i + 2, 4, &got);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
        shown += 6;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      refuse_escape(body.substr(slash, shown), "not a Unicode scalar value", key, offset);
    utf8::append_code_point(out, static_cast<unsigned long>(cp));
  }
  return out;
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
      if (quote == '"' && c == '\\')
        ++i;  // an escape: the byte after it closes nothing
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == target) {
      return i;
    }
  }
  return npos;
}

// The text of a scalar value (trimmed, not an array), a view of t or of
// `decoded`: a literal string's body as written, a basic string's body with
// its escapes read, a string its quote does not close as written, booleans
// normalised.
std::string_view scalar_text(std::string_view t, std::string_view all, std::string_view key, std::string& decoded) {
  if (t.empty()) return t;
  if (t[0] == '\'') return t.size() >= 2 && t.back() == '\'' ? t.substr(1, t.size() - 2) : t;
  if (t[0] == '"') {
    if (!double_quoted(t)) return t;
    if (t.find('\\') == std::string_view::npos) return t.substr(1, t.size() - 2);
    decoded = quoted_text(t, Dialect::toml, key, static_cast<std::size_t>(t.data() - all.data()));
    return decoded;
  }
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
  // all: the document text, which the values parsed are views of.
  Builder(std::vector<TomlNode>& nodes, std::string_view all) : nodes_(nodes), all_(all) {}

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

  // The nodes of key's value; arrays are walked with an explicit stack, so
  // nesting depth costs heap, not call stack.
  int64_t parse_value(std::string_view key, std::string_view text) {
    text = trim_blanks(text);
    std::string decoded;
    if (text.empty() || text[0] != '[') return add(kScalar, scalar_text(text, all_, key, decoded));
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
      const int64_t child =
          piece[0] == '[' ? open_array(piece, stack) : add(kScalar, scalar_text(piece, all_, key, decoded));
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
  std::string_view all_;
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
// quotes (nested brackets are not tracked). Values stay text, True/False written true/false; a
// basic string "..." loses its quotes and has its escapes read as TOML defines them (\b \t \n \f
// \r \" \\ \uXXXX \UXXXXXXXX, a Unicode scalar value), and a literal string '...' loses its
// quotes only. Lines it does not recognise are skipped, and a key assigned again points to the new
// value. An invalid escape is refused, naming the key and the escape's byte offset in the text; a
// document too large for a reply is refused too.
// Returns: the document: pool.nodes, each with kind (0 scalar, 1 table, 2 array), text (a scalar's
// text), keys and values (a table's keys and the node indices they lead to) and items (an array's
// node indices); and root, the index of the root table (0).
TomlDoc toml_parse(const std::string& text) {
  TomlDoc doc;
  std::vector<TomlNode>& nodes = doc.pool.nodes;
  const std::string_view all(text);
  Builder b(nodes, all);
  int64_t current = b.add(kTable);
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
    const int64_t value = b.parse_value(key, line.substr(eq + 1));
    b.table_set(current, key, value);
  }
  if (may_exceed_frame(nodes.size(), b.text_bytes())) guard::check_result_text(codec::encode(doc).size());
  return doc;
}

// Looks up the scalar at a dotted path (parts split at '.' and trimmed of blanks, walking tables
// only, the first equal key winning) in a document from `config.toml_parser.toml_parse`. A missing
// key, a table or array at the path, or an index outside the pool answers the empty text.
// Returns: the scalar's text (quotes removed and escapes read at parsing).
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
