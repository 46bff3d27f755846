// Module compression.rle: run-length coding of byte lists (count, value
// pairs, runs of at most 255) and of text (decimal count, then the symbol).
//
// The text functions work on characters: a symbol is one well-formed UTF-8
// character (a stray byte of ill-formed text counts as a symbol of its own)
// and is written back with its own bytes, so any text comes back unchanged
// from rle_encode_string followed by rle_decode_string unless it holds
// decimal digits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/utf8.h"

namespace vorn::lib::compression::rle {

using Bytes = std::vector<uint8_t>;

namespace {

// Length in bytes of the symbol that starts at s[i].
std::size_t symbol_length(std::string_view s, std::size_t i) {
  std::size_t skip = 1;
  const std::size_t n = utf8::char_length(s, i, &skip);
  return n != 0 ? n : 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Bytes rle_encode(const Bytes& data) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    const uint8_t value = data[i];
    std::size_t count = 1;
    while (i + count < data.size() && count != 255 && data[i + count] == value) ++count;
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(value);
    i += count;
  }
  return out;
}

Bytes rle_decode(const Bytes& pairs) {
  uint64_t total = 0;
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) total += pairs[k];
  guard::check_result(total, 2);
  Bytes out;
  out.reserve(total);
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) out.insert(out.end(), static_cast<std::size_t>(pairs[k]), pairs[k + 1]);
  return out;
}

std::string rle_encode_string(const std::string& text) {
  const std::string_view s = text;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = symbol_length(s, i);
    const std::string_view symbol = s.substr(i, len);
    uint64_t count = 1;
    std::size_t next = i + len;
    while (next < s.size() && s.compare(next, len, symbol) == 0 && symbol_length(s, next) == len) {
      ++count;
      next += len;
    }
    out.append(std::to_string(count)).append(symbol);
    i = next;
  }
  return out;
}

// A count wraps like a 64-bit Int; a run whose count is below 1 writes
// nothing, and trailing digits without a symbol are dropped.
std::string rle_decode_string(const std::string& text) {
  const std::string_view s = text;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    uint64_t count = 0;
    while (i < s.size() && is_digit(s[i])) count = count * 10 + static_cast<uint64_t>(s[i++] - '0');
    if (i >= s.size()) break;
    const std::size_t len = symbol_length(s, i);
    if (static_cast<int64_t>(count) >= 1) {
      const uint64_t grown = out.size() + guard::saturating_product(count, len);
      guard::check_result(grown, 1);
      guard::check_allocation(grown, 1);
      for (uint64_t k = 0; k < count; ++k) out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

double compression_ratio(int64_t first, int64_t second) {
  if (second == 0) return 0.0;
  return static_cast<double>(first) / static_cast<double>(second);
}

const Module& module() {
  static const Module m{"compression.rle",
                        {
                            fn("rle_encode", &rle_encode),
                            fn("rle_decode", &rle_decode),
                            fn("rle_encode_string", &rle_encode_string),
                            fn("rle_decode_string", &rle_decode_string),
                            fn("compression_ratio", &compression_ratio),
                        }};
  return m;
}

}  // namespace vorn::lib::compression::rle
