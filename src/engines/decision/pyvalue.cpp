/*
 * Turns a configuration text into a Value tree and gives that tree Python's behaviour for lookup,
 * length, indexing, number conversion and text. load_config is the entrance: it checks the
 * encoding, bounds the tree's size by a scan, parses, and then checks integer lengths, so the
 * readers work on a tree that passed all four. Failures in Python's terms go through raise as a
 * runtime_error that starts with the Python exception's name, while the two refuse functions at
 * the end report a mistyped member by its place. Pointers, references and Sequence objects handed
 * out refer into the caller's tree, which has to outlive them.
 */
#include "engines/decision/pyvalue.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "core/utf8.h"
#include "engines/size_reason.h"

namespace vorn::engines::decision {

namespace {

using pyjson::Kind;

// Python's names for the kinds, for messages that imitate the interpreter; kind_of below has the
// wording for member refusals.
std::string_view type_name(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "str";
    case Kind::Array: return "list";
    case Kind::Object: return "dict";
  }
  return "object";
}

// Being noreturn, it lets the value-returning readers end a branch with a call to it and no return
// after it.
[[noreturn]] void raise(std::string_view type, const std::string& message) {
  throw std::runtime_error(std::string(type) + ": " + message);
}

// Decodes the code point at s[i] and advances i. Input is valid UTF-8 or the
// 3-byte form the reader keeps for a lone surrogate escape.
unsigned long next_code_point(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte fixes the length, and its remaining low bits start the value. For C3 A9 the
  // length is 2, the lead gives 3, and (3 << 6) | 0x29 is U+00E9.
  int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  unsigned long cp = len == 1 ? c : c & (len == 4 ? 0x07u : len == 3 ? 0x0Fu : 0x1Fu);
  ++i;
  // The size test keeps a sequence cut short at the end from reading past the text.
  for (int k = 1; k < len && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
  return cp;
}

// Zero code points of the Unicode decimal-digit blocks (Unicode 14), which
// float() reads as the ASCII digits.
constexpr unsigned long kDigitZeros[] = {
    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,   0xce6,
    0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,  0x19d0,
    0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,  0xa9f0,
    0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450,
    0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60, 0x16ac0,
    0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0,
};

// Each block holds ten consecutive digits, so the offset from its zero is the value: U+0663 lies 3
// above 0x660 and gives 3. ASCII digits are not in the table and give -1; py_float_text handles
// them before it calls here.
int unicode_digit(unsigned long cp) {
  for (unsigned long z : kDigitZeros)
    if (cp >= z && cp < z + 10) return static_cast<int>(cp - z);
  return -1;
}

// Covers just the non-ASCII spaces; ascii_space has the others.
bool unicode_space(unsigned long cp) {
  return cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// Non-ASCII code points that repr escapes: controls, format characters,
// separators, surrogates, private use and noncharacters. Unassigned code
// points are not tracked and print as themselves.
bool unicode_unprintable(unsigned long cp) {
  struct Range {
    unsigned long lo, hi;
  };
  // Both ends are inclusive. The range from 0xd800 takes in the surrogates and the private use
  // area that follows them.
  static constexpr Range kRanges[] = {
      {0x80, 0xa0},       {0xad, 0xad},       {0x600, 0x605},     {0x61c, 0x61c},     {0x6dd, 0x6dd},
      {0x70f, 0x70f},     {0x890, 0x891},     {0x8e2, 0x8e2},     {0x1680, 0x1680},   {0x180e, 0x180e},
      {0x2000, 0x200f},   {0x2028, 0x202f},   {0x205f, 0x2064},   {0x2066, 0x206f},   {0x3000, 0x3000},
      {0xd800, 0xf8ff},   {0xfdd0, 0xfdef},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
      {0x110cd, 0x110cd}, {0x13430, 0x13438}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
      {0xe0020, 0xe007f}, {0xf0000, 0x10ffff},
  };
  // Matches the last two code points of each plane, such as U+FFFE and U+1FFFF, which are
  // noncharacters.
  if ((cp & 0xfffe) == 0xfffe) return true;
  for (const Range& r : kRanges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

// Writes exactly the given number of digits, padded with zeros, highest first: 7 with two digits
// gives 07. Higher digits would be dropped, so callers choose the width by the size of the code
// point.
void append_hex(std::string& out, unsigned long v, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int k = digits - 1; k >= 0; --k) out.push_back(hex[(v >> (4 * k)) & 15]);
}

void repr_text(std::string& out, std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used just when the text has a single quote and no double one, so it's
  // becomes "it's" without escapes. With both present, single quotes enclose the text and the
  // inner ones are escaped.
  char quote = has_single && !has_double ? '"' : '\'';
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    unsigned long cp = next_code_point(s, i);
    if (cp == static_cast<unsigned char>(quote) || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\t') {
      out.append("\\t");
    } else if (cp == '\n') {
      out.append("\\n");
    } else if (cp == '\r') {
      out.append("\\r");
    } else if (cp < 0x20 || cp == 0x7f) {
      out.append("\\x");
      append_hex(out, cp, 2);
    } else if (cp < 0x7f) {
      out.push_back(static_cast<char>(cp));
    } else if (!unicode_unprintable(cp)) {
      // Printable non-ASCII text is copied as its original bytes rather than encoded again.
      out.append(s.substr(start, i - start));
    } else if (cp <= 0xff) {
      out.append("\\x");
      append_hex(out, cp, 2);
    } else if (cp <= 0xffff) {
      out.append("\\u");
      append_hex(out, cp, 4);
    } else {
      out.append("\\U");
      append_hex(out, cp, 8);
    }
  }
  out.push_back(quote);
}

// A non-empty big_digits holds the integer's decimal text, sign included, and takes precedence
// over the integer field.
void append_int_text(std::string& out, const Value& v) {
  if (!v.big_digits.empty()) out.append(v.big_digits);
  else num::append_int(out, v.integer);
}

// Recurses once per nesting level, so its stack use follows the depth of the tree. Strings inside
// containers are quoted and escaped, and so are keys.
void repr_into(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out.append("None"); break;
    case Kind::Bool: out.append(v.boolean ? "True" : "False"); break;
    case Kind::Int: append_int_text(out, v); break;
    case Kind::Float: num::append_float64(out, v.number); break;
    case Kind::String: repr_text(out, v.text); break;
    case Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out.append(", ");
        repr_into(out, v.items[i]);
      }
      out.push_back(']');
      break;
    case Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out.append(", ");
        repr_text(out, v.members[i].first);
        out.append(": ");
        repr_into(out, v.members[i].second);
      }
      out.push_back('}');
      break;
  }
}

// The interpreter refuses integers longer than its digit limit; the reader
// keeps them, so the check happens here, over an explicit stack.
void check_int_digits(const Value& root) {
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (v->kind == Kind::Int && !v->big_digits.empty()) {
      // The minus sign is not a digit: "-123" counts as three.
      std::size_t digits = v->big_digits.size() - (v->big_digits[0] == '-' ? 1 : 0);
      if (digits > kMaxIntDigits)
        raise("ValueError", "Exceeds the limit (4300 digits) for integer string conversion: value has " +
                                std::to_string(digits) + " digits");
    }
    // No test of the kind is needed, as a value without items or members pushes nothing.
    for (const Value& item : v->items) stack.push_back(&item);
    for (const auto& m : v->members) stack.push_back(&m.second);
  }
}

// The space and the codes 9 to 13, tested directly so that the result does not depend on the
// locale.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace {

// What reading a configuration may take: the reader's tree holds
// sizeof(Value) a value, and its longest list up to twice that again while
// the list grows (two lists of a million values peak at 295 MB).
constexpr double kMaxConfigBytes = 420.0 * 1024 * 1024;

// Upper bounds taken from the punctuation alone, so load_config can charge for a text and refuse
// it before a tree exists.
struct TreeBound {
  uint64_t values = 1;  // at least the values the text holds
  uint64_t longest = 0;  // at least the length of its longest list
  uint64_t key_pairs = 0;  // pairs of keys within one object
};

// One value, and one more after each '[', ',' and ':' outside strings; a
// container's members are its commas plus one.
TreeBound tree_bound(std::string_view text) {
  // For {"a":[1,2]} the count starts at 1 and the colon, the bracket and the comma bring it to 4:
  // the object, the list and its two numbers. The longest list is 2. An empty list counts one
  // value too many, which is harmless in an upper bound.
  TreeBound b;
  struct Open {
    uint64_t members;
    bool list;
  };
  std::vector<Open> open;
  std::size_t unseen = 0;  // containers opened past the reader's depth limit
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string and the punctuation after
      // it is not misread.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (c == '[') ++b.values;
        // Containers past the limit are merely counted, which caps the size of the stack; the
        // count pairs their closers so that the tracked ones stay aligned.
        if (open.size() > static_cast<std::size_t>(pyjson::kMaxDepth)) ++unseen;
        else open.push_back({1, c == '['});
        break;
      case ']':
      case '}':
        if (unseen > 0) {
          --unseen;
        } else if (!open.empty()) {
          // Either closer ends either kind of container here; whether brackets match is left to
          // the reader.
          const Open o = open.back();
          open.pop_back();
          // Roughly the n(n-1)/2 comparisons of n keys, and not less: 5 keys give 10, 4 keys give
          // 8 where 6 are needed. Saturating arithmetic keeps a huge object from wrapping to a
          // small charge.
          if (o.list) b.longest = o.members > b.longest ? o.members : b.longest;
          else b.key_pairs = guard::saturating_sum(b.key_pairs, guard::saturating_product(o.members, o.members / 2));
        }
        break;
      case ',':
        ++b.values;
        // Inside an untracked container the comma still counts as a value, but must not lengthen
        // the tracked container around it.
        if (unseen == 0 && !open.empty()) ++open.back().members;
        break;
      case ':': ++b.values; break;
      default: break;
    }
  }
  return b;
}

}  // namespace

// The order matters: the scan is charged before it runs, and the key comparisons and the tree size
// are settled before pyjson::loads allocates anything.
Value load_config(std::string_view text) {
  if (!utf8::valid(text)) raise("UnicodeDecodeError", "'utf-8' codec can't decode the configuration text");
  // The text is scanned, then read: each key is compared with the keys
  // before it in its object. A text whose tree could take more than
  // kMaxConfigBytes is refused before it is read.
  guard::charge(text.size(), guard::kOp);
  const TreeBound bound = tree_bound(text);
  guard::charge(bound.key_pairs, 2 * guard::kFewOps);  // a key comparison measures about 6 ns
  // The longest list is added a second time for the room it takes while growing. The example
  // {"a":[1,2]} is estimated at 4 + 2 values.
  const double tree_bytes = static_cast<double>(bound.values + bound.longest) * sizeof(Value);
  if (!(tree_bytes <= kMaxConfigBytes))
    raise("MemoryError", size_reason("the configuration holds too many values", tree_bytes, "bytes of parsed tree",
                                     kMaxConfigBytes));
  Value v;
  try {
    v = pyjson::loads(text);
  } catch (const BudgetRefusal&) {
    // This handler stands before the runtime_error one so that a budget refusal leaves unchanged
    // and is not relabelled as a decoding error.
    throw;
  } catch (const std::runtime_error& e) {
    raise("json.decoder.JSONDecodeError", e.what());
  }
  check_int_digits(v);
  // The reading was paid at once: a long one has the backstop look.
  guard::check_cpu_backstop_now();
  return v;
}

// One shared list with static lifetime, so a Sequence built on it stays valid however long it is
// kept.
const Value& empty_list() {
  static const Value list = [] {
    Value v;
    v.kind = Kind::Array;
    return v;
  }();
  return list;
}

// Python's dict.get: an absent key gives a null pointer, but a key holding null gives a pointer to
// that Null value. py_member is the reader that treats the two alike.
const Value* py_get(const Value& v, std::string_view key) {
  if (v.kind != Kind::Object) raise("AttributeError", "'" + std::string(type_name(v)) + "' object has no attribute 'get'");
  return v.get(key);
}

// The default replaces an absent key, not a null value. It is returned by reference, so the caller
// must keep def alive as long as the result.
const Value& py_get_or(const Value& v, std::string_view key, const Value& def) {
  const Value* m = py_get(v, key);
  return m ? *m : def;
}

// Unlike py_get, an absent key is an error here, with the key in its repr form, as in KeyError:
// 'paths'.
const Value& py_subscript(const Value& v, std::string_view key) {
  switch (v.kind) {
    case Kind::Object: {
      const Value* m = v.get(key);
      if (!m) {
        std::string k;
        repr_text(k, key);
        raise("KeyError", k);
      }
      return *m;
    }
    case Kind::Array: raise("TypeError", "list indices must be integers or slices, not str");
    case Kind::String: raise("TypeError", "string indices must be integers, not 'str'");
    default: raise("TypeError", "'" + std::string(type_name(v)) + "' object is not subscriptable");
  }
}

int64_t py_len(const Value& v) {
  switch (v.kind) {
    case Kind::Array: return static_cast<int64_t>(v.items.size());
    case Kind::Object: return static_cast<int64_t>(v.members.size());
    case Kind::String: {
      int64_t n = 0;
      for (char c : v.text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
      return n;
    }
    default: raise("TypeError", "object of type '" + std::string(type_name(v)) + "' has no len()");
  }
}

// Keeps a pointer to v and no copy. For a string it also records where each code point starts,
// plus the end, so that item can slice in constant time: "aé" gives offsets 0, 1 and 3.
Sequence::Sequence(const Value& v) : value(&v) {
  length = py_len(v);
  if (v.kind == Kind::String) {
    offsets.reserve(static_cast<std::size_t>(length) + 1);
    for (std::size_t pos = 0; pos < v.text.size();) {
      offsets.push_back(pos);
      next_code_point(v.text, pos);
    }
    offsets.push_back(v.text.size());
  }
}

const Value& Sequence::item(int64_t i, Value& scratch) const {
  const Value& v = *value;
  // An object has a length but text keys, so looking up an integer in it fails as a missing key.
  if (v.kind == Kind::Object) raise("KeyError", std::to_string(i));
  // Negative indices are refused too; they do not count from the end as in Python.
  if (i < 0 || i >= length)
    raise("IndexError", v.kind == Kind::String ? "string index out of range" : "list index out of range");
  if (v.kind == Kind::Array) return v.items[static_cast<std::size_t>(i)];
  std::size_t k = static_cast<std::size_t>(i);
  // A character of a string has no Value of its own in the tree, so it is built in the caller's
  // scratch. The next such call with the same scratch overwrites it, and with it the reference
  // returned before.
  scratch = Value();
  scratch.kind = Kind::String;
  scratch.text = v.text.substr(offsets[k], offsets[k + 1] - offsets[k]);
  return scratch;
}

// Reads text as Python's float() does, in stages: fold Unicode spaces and digits to ASCII, trim,
// drop underscores, take the words for infinity and NaN, then check the whole grammar before
// strtod converts. The check is needed because strtod alone accepts hexadecimal forms and stops
// quietly at trailing characters.
double py_float_text(std::string_view s) {
  auto refuse = [&]() {
    std::string r;
    repr_text(r, s);
    raise("ValueError", "could not convert string to float: " + r);
  };
  // Non-ASCII spaces and decimal digits become their ASCII forms; any other
  // non-ASCII character makes the text unreadable.
  std::string t;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // A zero byte would end the C string early and hide what follows it from strtod.
      if (c == 0) refuse();
      t.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    unsigned long cp = next_code_point(s, i);
    int d = unicode_digit(cp);
    if (d >= 0) t.push_back(static_cast<char>('0' + d));
    else if (unicode_space(cp)) t.push_back(' ');
    else refuse();
  }
  std::size_t b = 0, e = t.size();
  while (b < e && ascii_space(t[b])) ++b;
  while (e > b && ascii_space(t[e - 1])) --e;
  std::string u;
  for (std::size_t i = b; i < e; ++i) {
    if (t[i] == '_') {
      // Only between two digits.
      if (i == b || i + 1 == e || !num::is_digit(t[i - 1]) || !num::is_digit(t[i + 1])) refuse();
      continue;
    }
    u.push_back(t[i]);
  }
  std::size_t p = 0;
  bool negative = false;
  // Takes one sign at most; in "+-1" the second one is met where a digit is due and the text is
  // refused.
  if (p < u.size() && (u[p] == '+' || u[p] == '-')) negative = u[p++] == '-';
  std::string word;
  for (std::size_t i = p; i < u.size(); ++i)
    word.push_back(u[i] >= 'A' && u[i] <= 'Z' ? static_cast<char>(u[i] - 'A' + 'a') : u[i]);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return negative ? -std::nan("") : std::nan("");
  std::size_t digits = 0, q = p;
  while (q < u.size() && num::is_digit(u[q])) ++q, ++digits;
  if (q < u.size() && u[q] == '.') {
    ++q;
    while (q < u.size() && num::is_digit(u[q])) ++q, ++digits;
  }
  // The count covers both sides of the point, so "5." and ".5" pass and "." or "e5" do not.
  if (digits == 0) refuse();
  if (q < u.size() && (u[q] == 'e' || u[q] == 'E')) {
    ++q;
    if (q < u.size() && (u[q] == '+' || u[q] == '-')) ++q;
    std::size_t exp_digits = 0;
    while (q < u.size() && num::is_digit(u[q])) ++q, ++exp_digits;
    if (exp_digits == 0) refuse();
  }
  if (q != u.size()) refuse();
  // strtod rounds correctly, gives +/-HUGE_VAL on overflow and 0 on underflow.
  return std::strtod(u.c_str(), nullptr);
}

double py_float(const Value& v) {
  switch (v.kind) {
    case Kind::Float: return v.number;
    case Kind::Bool: return v.boolean ? 1.0 : 0.0;
    case Kind::Int: {
      if (v.big_digits.empty()) return static_cast<double>(v.integer);
      double d = std::strtod(v.big_digits.c_str(), nullptr);
      // An integer too large for a double is an error, as in Python, whereas text such as "1e999"
      // reads as infinity in py_float_text.
      if (std::isinf(d)) raise("OverflowError", "int too large to convert to float");
      return d;
    }
    case Kind::String: return py_float_text(v.text);
    default:
      raise("TypeError", "float() argument must be a string or a real number, not '" + std::string(type_name(v)) + "'");
  }
}

std::string py_str(const Value& v) {
  std::string out;
  if (v.kind == Kind::String) out = v.text;
  else repr_into(out, v);
  // Catches a lone surrogate the reader kept in a top-level string. Strings nested in a list or
  // object have it escaped by repr_text and pass.
  if (!utf8::valid(out)) raise("UnicodeEncodeError", "'utf-8' codec can't encode a surrogate: surrogates not allowed");
  return out;
}

std::string py_repr(const Value& v) {
  std::string out;
  repr_into(out, v);
  return out;
}

const Value* py_member(const Value& object, std::string_view key) {
  const Value* m = py_get(object, key);
  // Null counts as absent, so callers fall back to their default for both. A value that is not an
  // object still raises through py_get.
  return m && m->kind == Kind::Null ? nullptr : m;
}

namespace {

// What a value is, as the request's member reads name it.
std::string_view kind_of(const Value& v) {
  // Names kinds in JSON's terms, without telling integers from floats; booleans are named by their
  // value.
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean ? "true" : "false";
    case Kind::Int:
    case Kind::Float: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
  }
  return "a value";
}

// An empty where, used for members of the request itself, leaves out the leading part, so the text
// begins with "member".
std::string member_place(std::string_view where, std::string_view key) {
  std::string m(where);
  if (!m.empty()) m.append(": ");
  m.append("member '").append(reply::quoted_text(key)).append("': ");
  return m;
}

}  // namespace

// With where "scenario_config" and a number found for text, the message has the form:
// scenario_config: member 'name': expected a string, got a number.
void refuse_type(std::string_view where, std::string_view key, std::string_view expected, const Value& got) {
  refuse_invalid(member_place(where, key) + "expected " + std::string(expected) + ", got " + std::string(kind_of(got)));
}

// The same refusal for one element of a list member, whose index counts from zero.
void refuse_element_type(std::string_view where, std::string_view key, std::size_t index, std::string_view expected,
                         const Value& got) {
  refuse_invalid(member_place(where, key) + "element " + std::to_string(index) + ": expected " +
                 std::string(expected) + ", got " + std::string(kind_of(got)));
}

}  // namespace vorn::engines::decision
