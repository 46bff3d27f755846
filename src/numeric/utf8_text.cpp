/*
 * Cuts text into characters by one rule, char_bytes, and the walks for symbols, offsets, counts
 * and shared prefixes all step by it, so they agree on where characters begin. Whole-text walks
 * charge for their bytes before reading; the prefix walk charges afterwards, once it knows how far
 * it got.
 */
#include "numeric/utf8_text.h"

#include <cstring>

#include "core/utf8.h"
#include "core/work_meter.h"

namespace vorn::numeric {

bool is_ascii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Gathers the bits of all bytes, so one test of the top bits at the end suffices; empty text
  // counts as ASCII.
  uint64_t seen = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    seen |= w;
  }
  for (; i < n; ++i) seen |= p[i];
  return (seen & 0x8080808080808080ull) == 0;
}

std::size_t char_bytes(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  std::size_t skip = 1;
  const std::size_t n = utf8::char_length(s, i, &skip);
  // A length of 0 becomes 1, so the walks below always advance.
  return n != 0 ? n : 1;
}

namespace {

// len must come from char_bytes: the continuation bytes are read unchecked. E2 82 AC gives 0x2000
// | 0x80 | 0x2C = 0x20AC; a stray 0x80 gives 0x110080.
uint32_t symbol_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  switch (len) {
    case 1: return p[0] < 0x80 ? p[0] : kStrayByte + p[0];
    case 2: return (uint32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return (uint32_t{p[0]} & 0x0F) << 12 | (uint32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
    default:
      return (uint32_t{p[0]} & 0x07) << 18 | (uint32_t{p[1]} & 0x3F) << 12 | (uint32_t{p[2]} & 0x3F) << 6 |
             (p[3] & 0x3F);
  }
}

}  // namespace

std::vector<uint32_t> char_symbols(std::string_view s) {
  guard::charge(s.size(), guard::kOp);
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = char_bytes(s, i);
    out.push_back(symbol_at(s, i, len));
    i += len;
  }
  return out;
}

std::vector<std::size_t> char_offsets(std::string_view s) {
  guard::charge(s.size(), guard::kOp);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); i += char_bytes(s, i)) out.push_back(i);
  // Closes the last character's range; empty text gives just {0}.
  out.push_back(s.size());
  return out;
}

std::size_t char_count(std::string_view s) {
  guard::charge(s.size(), guard::kOp);
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += char_bytes(s, i)) ++count;
  return count;
}

std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
  std::size_t i = 0, count = 0;
  while (i < a.size() && i < b.size()) {
    const std::size_t len = char_bytes(a, i);
    // Lengths are compared first: C3 A9 against a final lone C3 is 2 against 1.
    if (char_bytes(b, i) != len || a.compare(i, len, b, i, len) != 0) break;
    i += len;
    ++count;
  }
  guard::charge(i + 1, guard::kOp);
  return count;
}

}  // namespace vorn::numeric
