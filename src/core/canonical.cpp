#include "core/canonical.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"

namespace vorn::canonical {

namespace {

constexpr int kMaxDepth = 64;

// Steps of the encoding (core/work_meter.h): a byte of a container's text
// walked (where brackets are dense, over a step), an element encoded, an
// object's member lists allocated, a member's key decoded and sorted, a
// scalar read and written.
constexpr uint64_t kWalkedByteWork = 2;
constexpr uint64_t kElementWork = guard::kFormula;
constexpr uint64_t kObjectWork = guard::kScattered;
constexpr uint64_t kMemberWork = guard::kElementary;
constexpr uint64_t kScalarWork = guard::kElementary + guard::kFormula;
const std::string kPrefix = "canonical.from_json: ";

[[noreturn]] void fail_with(const std::string& what) { fail(kPrefix + what); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::size_t encode_value(std::string_view t, std::size_t pos, int depth, std::string& buf);

// The permutation this selection sort leaves, in n log n comparisons:
//   for i: m = the first position from i on with the least key; swap(order[i], order[m])
// A tree over the positions keeps each range's least (key, position).
template <class Less>
void selection_sort_order(std::vector<std::size_t>& order, const Less& less) {
  const std::size_t n = order.size();
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t size = 1;
  while (size < n) size <<= 1;
  std::vector<std::size_t> tree(2 * size, kNone);
  auto least = [&](std::size_t a, std::size_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (less(order[b], order[a])) return b;
    if (less(order[a], order[b])) return a;
    return a < b ? a : b;
  };
  auto refresh = [&](std::size_t p) {
    for (std::size_t v = (size + p) / 2; v >= 1; v /= 2) tree[v] = least(tree[2 * v], tree[2 * v + 1]);
  };
  for (std::size_t p = 0; p < n; ++p) tree[size + p] = p;
  for (std::size_t v = size - 1; v >= 1; --v) tree[v] = least(tree[2 * v], tree[2 * v + 1]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t m = kNone;
    for (std::size_t lo = size + i, hi = size + n; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) m = least(m, tree[lo++]);
      if (hi & 1) m = least(m, tree[--hi]);
    }
    if (m != i) {
      std::swap(order[i], order[m]);
      refresh(i);
      refresh(m);
    }
  }
}

std::size_t encode_array(std::string_view t, std::size_t open, int depth, std::string& buf) {
  std::size_t n = t.size();
  // The elements are encoded as they are counted (an element ends where a
  // skip of it would), and their count written before them after: a level
  // of nesting walks its text once, not twice.
  buf.push_back(6);
  const std::size_t at = buf.size();
  buf.push_back(0);  // the count's first byte; one under 128 is all of it
  std::size_t count = 0;
  std::size_t p = json::skip_ws(t, open + 1);
  while (p < n) {
    if (t[p] == ']') break;
    guard::charge(kElementWork);
    p = json::skip_ws(t, encode_value(t, p, depth + 1, buf));
    ++count;
    if (p < n && t[p] == ',') p = json::skip_ws(t, p + 1);
  }
  if (count < 128) {
    buf[at] = static_cast<char>(count);
  } else {
    std::string head;
    write_varint(head, count);
    buf.replace(at, 1, head);
  }
  // The skip to the array's end walks its text again: nesting pays at every level.
  guard::charge(kWalkedByteWork * (p - open));
  return json::skip_value(t, open);
}

std::size_t encode_object(std::string_view t, std::size_t open, int depth, std::string& buf) {
  struct Member {
    std::string key;
    std::size_t value_pos;
  };
  std::vector<Member> members;
  guard::charge(kObjectWork);
  std::size_t n = t.size();
  std::size_t p = json::skip_ws(t, open + 1);
  while (p < n) {
    if (t[p] == '}') break;
    std::size_t ke = json::skip_value(t, p);
    std::string key = decode_string_token(t, p, ke);
    p = json::skip_ws(t, ke);
    if (p < n && t[p] == ':') p = json::skip_ws(t, p + 1);
    members.push_back({std::move(key), p});
    const std::size_t end = json::skip_value(t, p);
    // A value is walked here and again by the skip to the object's end.
    guard::charge(2 * kWalkedByteWork * (end - members.back().value_pos) + kMemberWork);
    p = json::skip_ws(t, end);
    if (p < n && t[p] == ',') p = json::skip_ws(t, p + 1);
  }
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto less = [&](std::size_t a, std::size_t b) { return key_less(members[a].key, members[b].key); };
  std::vector<std::size_t> sorted = order;
  std::sort(sorted.begin(), sorted.end(), less);
  bool duplicates = false;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (members[sorted[i - 1]].key == members[sorted[i]].key) duplicates = true;
  if (duplicates) {
    // Equal keys keep the order a selection sort gives them.
    selection_sort_order(order, less);
  } else {
    order = std::move(sorted);
  }
  buf.push_back(7);
  write_varint(buf, members.size());
  for (std::size_t idx : order) {
    write_string(buf, members[idx].key);
    encode_value(t, members[idx].value_pos, depth + 1, buf);
  }
  return json::skip_value(t, open);
}

std::size_t encode_value(std::string_view t, std::size_t pos, int depth, std::string& buf) {
  if (depth > kMaxDepth) fail_with("nesting deeper than " + std::to_string(kMaxDepth));
  std::size_t p = json::skip_ws(t, pos);
  if (p >= t.size()) fail_with("unexpected end of input");
  char c = t[p];
  if (c == '[') return encode_array(t, p, depth, buf);
  if (c == '{') return encode_object(t, p, depth, buf);
  std::size_t end = json::skip_value(t, p);
  guard::charge(end - p + kScalarWork);
  if (c == '"') {
    write_string(buf, decode_string_token(t, p, end));
    return end;
  }
  if (c == 'f' || c == 'n' || c == 't') {
    std::size_t e = p;
    while (e < t.size() && is_letter(t[e])) ++e;
    std::string_view word = t.substr(p, e - p);
    if (word == "true") buf.push_back(2);
    else if (word == "false") buf.push_back(1);
    else if (word == "null") buf.push_back(0);
    else fail_with("not a JSON literal: " + std::string(word));
    return end;
  }
  std::string_view token = t.substr(p, end - p);
  if (!is_number_text(token)) fail_with("not a JSON number: " + std::string(token));
  if (is_integer_token(token)) {
    int64_t v = parse_integer_token(token);
    uint64_t u = static_cast<uint64_t>(v);
    uint64_t zz = (u << 1) ^ (v < 0 ? ~uint64_t{0} : 0);
    buf.push_back(3);
    write_varint(buf, zz);
  } else {
    write_float(buf, parse_float_token(token));
  }
  return end;
}

}  // namespace

void write_varint(std::string& buf, uint64_t v) {
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    buf.push_back(static_cast<char>(b));
  } while (v);
}

void write_float(std::string& buf, double x) {
  uint64_t bits;
  if (x == 0.0) bits = 0;
  else if (std::isnan(x)) bits = 0x7FF8000000000000ull;
  else std::memcpy(&bits, &x, 8);
  buf.push_back(4);
  for (int i = 7; i >= 0; --i) buf.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void write_string(std::string& buf, std::string_view bytes) {
  buf.push_back(5);
  write_varint(buf, bytes.size());
  buf.append(bytes);
}

bool key_less(std::string_view a, std::string_view b) {
  // std::string_view compares with char_traits<char>, which orders bytes as
  // unsigned char.
  return a.compare(b) < 0;
}

bool is_number_text(std::string_view tok) {
  if (tok.empty()) return false;
  std::size_t i = tok[0] == '-' ? 1 : 0;
  if (i >= tok.size()) return false;
  bool digit = false;
  for (; i < tok.size(); ++i) {
    char c = tok[i];
    if (num::is_digit(c)) digit = true;
    else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
  }
  return digit;
}

bool is_integer_token(std::string_view tok) { return tok.find_first_of(".eE") == std::string_view::npos; }

int64_t parse_integer_token(std::string_view tok) {
  std::size_t i = 0;
  bool neg = false;
  if (i < tok.size() && tok[i] == '-') {
    neg = true;
    ++i;
  }
  uint64_t v = 0;
  for (; i < tok.size() && num::is_digit(tok[i]); ++i) v = v * 10u + static_cast<uint64_t>(tok[i] - '0');
  if (neg) v = 0u - v;
  return static_cast<int64_t>(v);
}

double parse_float_token(std::string_view tok) {
  double v = 0;
  auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
  if (r.ec == std::errc::result_out_of_range && r.ptr == tok.data() + tok.size()) {
    return std::strtod(std::string(tok).c_str(), nullptr);
  }
  if (r.ec != std::errc() || r.ptr != tok.data() + tok.size())
    fail("could not convert float token '" + reply::quoted_text(tok) + "'");
  return v;
}

std::string decode_string_token(std::string_view t, std::size_t start, std::size_t end) {
  if (end < start + 2 || t[start] != '"' || t[end - 1] != '"') fail_with("unterminated string token");
  std::string_view content = t.substr(start + 1, end - start - 2);
  std::string out;
  json::Unescaped r = json::unescape(out, content, json::Unescape::strict);
  switch (r.stop) {
    case json::Unescaped::end: return out;
    case json::Unescaped::final_backslash: fail_with("string ends in a backslash");
    case json::Unescaped::short_unicode: fail_with("truncated \\u escape");
    case json::Unescaped::bad_unicode: fail_with("\\u escape needs four hex digits");
    default: break;  // an unknown escape: the only other stop of a strict decode
  }
  fail_with("invalid string escape (byte " + std::to_string(static_cast<unsigned char>(content[r.at + 1])) + ")");
}

std::string canonical_from_json(std::string_view text) {
  std::string buf;
  encode_value(text, 0, 0, buf);
  return buf;
}

}  // namespace vorn::canonical
