// Module config.yaml_parser: an indentation-based YAML subset read into the
// same kind of flat node pool as the TOML module (YamlDoc), with typed lookups
// by dotted path.
//
// A block starts at a line and an indentation (leading spaces; a tab counts as
// none). It is a sequence when its first line, trimmed, begins with "- ",
// else a mapping. Sequence items are scalars taken as written (quotes stay);
// mapping entries are "key:" at the end of the line or "key: value", a
// quoted value read as YAML reads it: a double-quoted one's escapes decoded,
// a single-quoted one's '' read as '. A key with nothing after the
// colon opens a nested block on the next line when that line is deeper, else
// its value is the empty scalar. Deeper lines nothing consumed, lines without
// a key colon and blank lines are passed over; a shallower line ends the
// mapping. There are no comments and no flow collections; repeated keys add
// entries (lookups find the first). Nodes are appended in pre-order, so the
// whole document is node 0. Parsing fails on content only for an invalid
// escape in a double-quoted value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/config/toml_parser.h"

namespace vorn::lib::config::yaml_parser {

using toml_parser::kArray;
using toml_parser::kScalar;
using toml_parser::kTable;
using toml_parser::trim_blanks;

struct YamlNode {
  int64_t kind = kScalar;
  std::string text;
  std::vector<std::string> keys;
  std::vector<int64_t> values;
  std::vector<int64_t> items;
};
VORN_RECORD(YamlNode, kind, text, keys, values, items)

struct YamlPool {
  std::vector<YamlNode> nodes;
};
VORN_RECORD_TAGGED(YamlPool, "_YamlPool", nodes)

struct YamlDoc {
  YamlPool pool;
  int64_t root = 0;
};
VORN_RECORD(YamlDoc, pool, root)

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Lines are addressed by the offset of their first byte; the piece after the
// last line feed is a line too, so a text of size n has lines up to offset n.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool exists(std::size_t at) const { return at <= text_.size(); }
  std::string_view line(std::size_t at) const {
    const std::size_t nl = text_.find('\n', at);
    return text_.substr(at, nl == npos ? npos : nl - at);
  }
  std::size_t next(std::size_t at) const {
    const std::size_t nl = text_.find('\n', at);
    return nl == npos ? text_.size() + 1 : nl + 1;
  }

 private:
  std::string_view text_;
};

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool is_item(std::string_view trimmed) { return trimmed.size() >= 2 && trimmed[0] == '-' && trimmed[1] == ' '; }

// The first ':' that ends the trimmed line or stands before a space.
std::size_t find_key_colon(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return i;
  return npos;
}

// A mapping value's text, a view of v or of `decoded`: a double-quoted
// string's body with its escapes read, a single-quoted one's with each ''
// read as ', anything else as written.
std::string_view scalar_text(std::string_view v, std::string_view all, std::string_view key, std::string& decoded) {
  if (v.size() >= 2 && v[0] == '\'' && v.back() == '\'') {
    const std::string_view body = v.substr(1, v.size() - 2);
    if (body.find("''") == npos) return body;
    decoded.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
      decoded += body[i];
      if (body[i] == '\'' && i + 1 < body.size() && body[i + 1] == '\'') ++i;
    }
    return decoded;
  }
  if (!toml_parser::double_quoted(v)) return v;
  if (v.find('\\') == npos) return v.substr(1, v.size() - 2);
  const auto at = static_cast<std::size_t>(v.data() - all.data());
  decoded = toml_parser::quoted_text(v, toml_parser::Dialect::yaml, key, at);
  return decoded;
}

class Builder {
 public:
  explicit Builder(std::vector<YamlNode>& nodes) : nodes_(nodes) {}

  int64_t add(int64_t kind, std::string_view text = {}) {
    text_bytes_ += text.size();
    toml_parser::check_pool_size(nodes_.size() + 1, text_bytes_);
    YamlNode n;
    n.kind = kind;
    n.text.assign(text);
    nodes_.push_back(std::move(n));
    return static_cast<int64_t>(nodes_.size() - 1);
  }

  void add_entry(int64_t mapping, std::string_view key, int64_t value) {
    text_bytes_ += key.size() + 3;
    toml_parser::check_pool_size(nodes_.size(), text_bytes_);
    YamlNode& m = nodes_[static_cast<std::size_t>(mapping)];
    m.keys.emplace_back(key);
    m.values.push_back(value);
  }

  void add_item(int64_t sequence, std::string_view text) {
    const int64_t item = add(kScalar, text);
    nodes_[static_cast<std::size_t>(sequence)].items.push_back(item);
  }

  std::size_t text_bytes() const { return text_bytes_; }

 private:
  std::vector<YamlNode>& nodes_;
  std::size_t text_bytes_ = 0;
};

// A block being read; nested blocks sit above their parent on an explicit
// stack, so nesting depth costs heap, not call stack.
struct Block {
  int64_t node;
  std::size_t indent;
  bool sequence;
  std::string_view pending_key;  // the parent entry waiting for a nested block
};

}  // namespace

// Reads an indentation-based YAML subset into a flat node pool: a block is a sequence when its
// first line begins with "- " (items kept as written, quotes included), else a mapping of "key:
// value" lines and "key:" lines opening a deeper nested block. A value between double quotes has its
// escapes decoded as YAML defines them (\t \n \" \\ \/ \0 \a \b \v \f \r \e \N \_ \L \P, an
// escaped space or tab, \xXX, \uXXXX with surrogate pairs, \UXXXXXXXX), one between single quotes
// reads '' as '; other values are taken as written. Indentation counts leading spaces only; there
// are no comments or flow collections, repeated keys add entries, and lines it cannot use are
// passed over. An invalid escape is refused, naming the key and the escape's byte offset in the
// text; a document too large for a reply is refused too.
// Returns: the document: pool.nodes in pre-order, each with kind (0 scalar, 1 mapping, 2 sequence),
// text (a scalar's text), keys and values (a mapping's keys and the node indices they lead to) and
// items (a sequence's node indices); and root, the index of the top block (0).
YamlDoc yaml_parse(const std::string& text) {
  YamlDoc doc;
  Builder b(doc.pool.nodes);
  const Lines lines(text);
  std::vector<Block> stack;
  std::string decoded;
  const auto open = [&](std::size_t at, std::size_t indent) {
    const bool sequence = is_item(trim_blanks(lines.line(at)));
    stack.push_back(Block{b.add(sequence ? kArray : kTable), indent, sequence, {}});
  };
  std::size_t at = 0;
  open(at, 0);
  while (!stack.empty()) {
    Block& blk = stack.back();
    bool nested = false;
    for (; lines.exists(at); at = lines.next(at)) {
      const std::string_view line = lines.line(at);
      const std::string_view s = trim_blanks(line);
      if (s.empty()) continue;
      const std::size_t indent = leading_spaces(line);
      if (blk.sequence) {
        if (indent != blk.indent || !is_item(s)) break;
        b.add_item(blk.node, trim_blanks(s.substr(2)));
        continue;
      }
      if (indent < blk.indent) break;
      if (indent > blk.indent) continue;
      const std::size_t c = find_key_colon(s);
      if (c == npos) continue;
      const std::string_view key = trim_blanks(s.substr(0, c));
      if (c + 1 < s.size()) {
        b.add_entry(blk.node, key, b.add(kScalar, scalar_text(trim_blanks(s.substr(c + 1)), text, key, decoded)));
        continue;
      }
      const std::size_t next = lines.next(at);
      const std::string_view next_line = lines.exists(next) ? lines.line(next) : std::string_view();
      if (!lines.exists(next) || trim_blanks(next_line).empty() || leading_spaces(next_line) <= blk.indent) {
        b.add_entry(blk.node, key, b.add(kScalar));
        continue;
      }
      blk.pending_key = key;
      at = next;
      open(at, leading_spaces(next_line));  // blk is not used past this point
      nested = true;
      break;
    }
    if (nested) continue;
    const int64_t done = stack.back().node;
    stack.pop_back();
    if (!stack.empty()) b.add_entry(stack.back().node, stack.back().pending_key, done);
  }
  if (toml_parser::may_exceed_frame(doc.pool.nodes.size(), b.text_bytes()))
    guard::check_result_text(codec::encode(doc).size());
  return doc;
}

// Looks up the scalar at a dotted path (parts split at '.', not trimmed, walking mappings only, the
// first equal key winning) in a document from `config.yaml_parser.yaml_parse`. A missing key, a
// mapping or sequence at the path, or an index outside the pool answers the empty text.
// Returns: the scalar's text.
std::string yaml_get_string(const YamlDoc& doc, const std::string& path) {
  return std::string(toml_parser::lookup_text(doc.pool.nodes, doc.root, path, false));
}

// Looks up the scalar at a dotted path as `config.yaml_parser.yaml_get_string` does and reads it as
// a base-10 Int: optional sign, digits with single underscores between digits, signed 64-bit range,
// whitespace around allowed. Anything else (3.7, 0x10, 1e3, a miss) answers the fallback.
// Returns: the Int value, or the fallback.
int64_t yaml_get_int(const YamlDoc& doc, const std::string& path, int64_t fallback) {
  int64_t v = 0;
  return toml_parser::text_to_int(toml_parser::lookup_text(doc.pool.nodes, doc.root, path, false), v) ? v : fallback;
}

// Looks up the scalar at a dotted path as `config.yaml_parser.yaml_get_string` does and reads it as
// a decimal Float64 (nearest value): optional sign, digits with an optional point and exponent, one
// trailing f or F dropped, at most 24 mantissa digits, or inf, infinity or nan in any case.
// Anything else, or a miss, answers the fallback.
// Returns: the Float64 value, or the fallback.
double yaml_get_float(const YamlDoc& doc, const std::string& path, double fallback) {
  double v = 0;
  return toml_parser::text_to_float(toml_parser::lookup_text(doc.pool.nodes, doc.root, path, false), v) ? v
                                                                                                            : fallback;
}

// Looks up the scalar at a dotted path as `config.yaml_parser.yaml_get_string` does: true, True,
// yes, Yes, on or On give true; false, False, no, No, off or Off give false; anything else, or a
// miss, answers the fallback.
// Returns: the Bool value, or the fallback.
bool yaml_get_bool(const YamlDoc& doc, const std::string& path, bool fallback) {
  const std::string_view t = toml_parser::lookup_text(doc.pool.nodes, doc.root, path, false);
  for (std::string_view yes : {"true", "True", "yes", "Yes", "on", "On"})
    if (t == yes) return true;
  for (std::string_view no : {"false", "False", "no", "No", "off", "Off"})
    if (t == no) return false;
  return fallback;
}

const Module& module() {
  static const Module m{"config.yaml_parser",
                        {
                            fn("yaml_parse", &yaml_parse),
                            fn("yaml_get_string", &yaml_get_string),
                            fn("yaml_get_int", &yaml_get_int),
                            fn("yaml_get_float", &yaml_get_float),
                            fn("yaml_get_bool", &yaml_get_bool),
                        }};
  return m;
}

}  // namespace vorn::lib::config::yaml_parser
