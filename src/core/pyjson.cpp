/*
 * Turns JSON text into a tree of Values and back. loads sets one Parser over the text; its helpers
 * share the cursor pos, and value() recurses into arrays and objects while string_body() and
 * number() each take one token. A token reader expects pos on the token's first byte and leaves it
 * just past the last. Failures throw, from error() or from the count of values, so a caller gets a
 * whole tree or none. dumps walks a tree through write(), which recurses the same way and sends
 * strings and keys through write_string().
 */
#include "core/pyjson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/guard.h"
#include "core/json_string.h"
#include "core/numtext.h"
#include "core/work_meter.h"

namespace vorn::pyjson {

namespace {

constexpr uint64_t kValuesPerLook = 4096;

struct Parser {
  std::string_view s;
  std::size_t pos = 0;
  uint64_t values = 0;  // values built so far, bounded by the size guard

  // Called for array items and object members, so a scalar document never reaches it. The count
  // goes up before the guard is asked, and a refusal throws before the value is stored in its
  // parent.
  void count_value() {
    if (!guard::allocation_ok(++values, sizeof(Value))) throw std::runtime_error("MemoryError");
    // The caller paid for the reading: a long text has the backstop look as it goes.
    if (values % kValuesPerLook == 0) guard::settle_paid(kValuesPerLook * guard::kScattered);
  }

  [[noreturn]] void error(const std::string& what, std::size_t at) const {
    std::size_t line = 1, col_start = 0;
    for (std::size_t i = 0; i < at && i < s.size(); ++i)
      if (s[i] == '\n') {
        ++line;
        col_start = i + 1;
      }
    throw std::runtime_error(what + ": line " + std::to_string(line) + " column " +
                             std::to_string(at - col_start + 1) + " (char " + std::to_string(at) + ")");
  }

  void ws() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  }

  // substr cuts w.size() down to what is left, so a text that ends inside a word compares unequal.
  // It needs pos <= s.size(), which value() has checked by then.
  bool starts(std::string_view w) const { return s.substr(pos, w.size()) == w; }

  // Moves pos only when the closing quote is found. The error cases need no break because error()
  // does not return; a text that ends early, even right after a backslash, is reported at the
  // opening quote.
  std::string string_body() {
    std::size_t begin = pos;  // at the opening quote
    std::string out;
    json::Unescaped r = json::unescape(out, s, json::Unescape::document, pos + 1);
    switch (r.stop) {
      case json::Unescaped::quote: pos = r.at + 1; return out;
      case json::Unescaped::control_byte: error("Invalid control character at", r.at);
      case json::Unescaped::unknown_escape: error("Invalid \\escape", r.at);
      case json::Unescaped::short_unicode:
      case json::Unescaped::bad_unicode: error("Invalid \\uXXXX escape", r.at + 1);
      case json::Unescaped::end:
      case json::Unescaped::final_backslash: break;
    }
    error("Unterminated string starting at", begin);
  }

  // Takes the longest prefix that is a number and leaves the rest to the caller. "01" gives 0 with
  // pos at 1, and loads then reports extra data at char 1; "1." and "1e+" give the Int 1 and stop
  // before the dot or the e.
  Value number() {
    std::size_t begin = pos;
    if (s[pos] == '-') ++pos;
    if (pos >= s.size() || !num::is_digit(s[pos])) error("Expecting value", begin);
    if (s[pos] == '0') ++pos;
    else
      while (pos < s.size() && num::is_digit(s[pos])) ++pos;
    bool is_float = false;
    if (pos + 1 < s.size() && s[pos] == '.' && num::is_digit(s[pos + 1])) {
      is_float = true;
      pos += 1;
      while (pos < s.size() && num::is_digit(s[pos])) ++pos;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
      // Looks ahead with e so that pos stays before the exponent unless a digit follows it.
      std::size_t e = pos + 1;
      if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
      if (e < s.size() && num::is_digit(s[e])) {
        is_float = true;
        pos = e;
        while (pos < s.size() && num::is_digit(s[pos])) ++pos;
      }
    }
    std::string_view tok = s.substr(begin, pos - begin);
    Value v;
    if (is_float) {
      v.kind = Kind::Float;
      auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v.number);
      // from_chars leaves v.number unset when the value does not fit, while strtod gives a result
      // for it: infinity for 1e999, zero or a tiny value for 1e-999. The copy is there because
      // strtod needs a terminated string.
      if (r.ec == std::errc::result_out_of_range) v.number = std::strtod(std::string(tok).c_str(), nullptr);
      return v;
    }
    v.kind = Kind::Int;
    auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v.integer);
    // The token is already known to be digits with an optional minus, so the failure left is
    // overflow: 9223372036854775808 is kept as text. A non-empty big_digits is what marks such an
    // Int, and readers must test it before integer.
    if (r.ec != std::errc()) {
      v.integer = 0;
      v.big_digits = std::string(tok);
    }
    return v;
  }

  Value value(int depth) {
    // The root has depth 0 and each array or object adds one. Checking on entry bounds the native
    // stack that nested input can use.
    if (depth > kMaxDepth) error("maximum recursion depth exceeded while decoding a JSON document", pos);
    if (pos >= s.size()) error("Expecting value", pos);
    char c = s[pos];
    Value v;
    if (c == '"') {
      v.kind = Kind::String;
      v.text = string_body();
    } else if (c == '{') {
      v.kind = Kind::Object;
      std::size_t open = pos++;
      ws();
      if (pos < s.size() && s[pos] == '}') {
        ++pos;
        return v;
      }
      while (true) {
        if (pos >= s.size() || s[pos] != '"')
          error("Expecting property name enclosed in double quotes", pos);
        std::string key = string_body();
        ws();
        if (pos >= s.size() || s[pos] != ':') error("Expecting ':' delimiter", pos);
        ++pos;
        ws();
        Value member = value(depth + 1);
        // A repeated key overwrites the value in place, so {"a": 1, "b": 2, "a": 3} gives a = 3,
        // then b = 2. The replaced value was counted as well, so the count can exceed the members
        // kept.
        bool replaced = false;
        for (auto& m : v.members)
          if (m.first == key) {
            m.second = std::move(member);
            replaced = true;
            break;
          }
        count_value();
        if (!replaced) v.members.emplace_back(std::move(key), std::move(member));
        ws();
        if (pos < s.size() && s[pos] == '}') {
          ++pos;
          return v;
        }
        if (pos >= s.size() || s[pos] != ',') error("Expecting ',' delimiter", pos);
        ++pos;
        ws();
        // Without this test a closing brace after a comma would get the message about a missing
        // property name.
        if (pos < s.size() && s[pos] == '}') error("Illegal trailing comma before end of object", pos);
        (void)open;
      }
    } else if (c == '[') {
      v.kind = Kind::Array;
      ++pos;
      ws();
      if (pos < s.size() && s[pos] == ']') {
        ++pos;
        return v;
      }
      while (true) {
        count_value();
        v.items.push_back(value(depth + 1));
        ws();
        if (pos < s.size() && s[pos] == ']') {
          ++pos;
          return v;
        }
        if (pos >= s.size() || s[pos] != ',') error("Expecting ',' delimiter", pos);
        ++pos;
        ws();
        if (pos < s.size() && s[pos] == ']') error("Illegal trailing comma before end of array", pos);
      }
    } else if (starts("null")) {
      // The kind is Null by default, so only the cursor moves.
      pos += 4;
    } else if (starts("true")) {
      v.kind = Kind::Bool;
      v.boolean = true;
      pos += 4;
    } else if (starts("false")) {
      v.kind = Kind::Bool;
      pos += 5;
    } else if (starts("NaN")) {
      v.kind = Kind::Float;
      v.number = std::nan("");
      pos += 3;
    } else if (starts("Infinity")) {
      v.kind = Kind::Float;
      v.number = HUGE_VAL;
      pos += 8;
    } else if (starts("-Infinity")) {
      v.kind = Kind::Float;
      v.number = -HUGE_VAL;
      pos += 9;
    } else if (c == '-' || num::is_digit(c)) {
      return number();
    } else {
      error("Expecting value", pos);
    }
    return v;
  }
};

void write_string(std::string& out, std::string_view t) {
  static const char hex[] = "0123456789abcdef";
  auto u = [&](unsigned long cp) {
    out.append("\\u");
    for (int k = 3; k >= 0; --k) out.push_back(hex[(cp >> (4 * k)) & 15]);
  };
  out.push_back('"');
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
          if (c < 0x20) u(c);
          else out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    // The lead byte gives the length and the mask for its payload bits. The bound on k keeps a
    // sequence cut off by the end of t from reading past it.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    unsigned long cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < t.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(t[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u(0xD800 + (cp >> 10));
      u(0xDC00 + (cp & 0x3FF));
    } else {
      u(cp);
    }
  }
  out.push_back('"');
}

void write(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(v.boolean ? "true" : "false"); break;
    case Kind::Int:
      // Tested first, since integer holds 0 when the digits did not fit.
      if (!v.big_digits.empty()) out.append(v.big_digits);
      else num::append_int(out, v.integer);
      break;
    case Kind::Float:
      if (std::isnan(v.number)) out.append("NaN");
      else if (std::isinf(v.number)) out.append(v.number > 0 ? "Infinity" : "-Infinity");
      else num::append_float64(out, v.number);
      break;
    case Kind::String: write_string(out, v.text); break;
    case Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out.append(", ");
        write(out, v.items[i]);
      }
      out.push_back(']');
      break;
    case Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out.append(", ");
        write_string(out, v.members[i].first);
        out.append(": ");
        write(out, v.members[i].second);
      }
      out.push_back('}');
      break;
  }
}

}  // namespace

// Kinds that are not numbers give 0.0, so a caller that must tell them from a real zero asks
// is_number() first.
double Value::as_double() const {
  if (kind == Kind::Float) return number;
  if (kind == Kind::Int) return big_digits.empty() ? static_cast<double>(integer) : std::strtod(big_digits.c_str(), nullptr);
  return 0.0;
}

// Scans in order and returns the first match; trees from loads hold each key once. The pointer
// goes into members, so adding a member can invalidate it. A Value that is not an object has no
// members and gives null.
const Value* Value::get(std::string_view key) const {
  for (const auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

// Whitespace is skipped on both sides, and whatever else follows the root is an error. Empty text
// fails in value() with "Expecting value" at char 0.
Value loads(std::string_view text) {
  Parser p{text};
  p.ws();
  Value v = p.value(0);
  p.ws();
  if (p.pos != text.size()) p.error("Extra data", p.pos);
  return v;
}

std::string dumps(const Value& v) {
  std::string out;
  write(out, v);
  return out;
}

}  // namespace vorn::pyjson
