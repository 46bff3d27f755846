// Module compression.rle: run-length coding of byte lists (count, value
// pairs, runs of at most 255) and of text (decimal count, then the symbol).
//
// The text functions work on characters: a symbol is one well-formed UTF-8
// character (a stray byte of ill-formed text counts as a symbol of its own)
// and is written back with its own bytes, so any text comes back unchanged
// from rle_encode_string followed by rle_decode_string unless it holds
// decimal digits.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/utf8.h"
#include "library/compression/output_pages.h"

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

// Run-length codes a byte list as (count, value) pairs, a run of more than 255 equal bytes split
// into runs of at most 255. An empty list answers an empty list.
// Returns: the flat list count1, value1, count2, value2, ... in input order.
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

// Expands a flat (count, value) byte list back into the runs: each value repeated count times, a
// count of 0 writing nothing. A trailing count without a value is ignored.
// Returns: the decoded bytes in order.
Bytes rle_decode(const Bytes& pairs) {
  const std::size_t whole = pairs.size() / 2;
  const uint8_t* p = pairs.data();
  uint64_t total = 0;
  std::size_t k = 0;
  // Four pairs at a time: the counts are the low bytes of four 16-bit lanes,
  // summed by one multiplication (at most 4 * 255).
  for (; k + 4 <= whole; k += 4) {
    uint64_t x;
    std::memcpy(&x, p + 2 * k, 8);
    total += ((x & 0x00FF00FF00FF00FFull) * 0x0001000100010001ull) >> 48;
  }
  for (; k < whole; ++k) total += p[2 * k];
  guard::check_result(total, 2);
  Bytes out;
  {
    const huge_pages::FaultsOwn own;
    out.reserve(total);
  }
  prefault_output(out.data(), total);
  // Runs are written into a block that stays in cache, 16 bytes at a time
  // (runs of up to 16 with one store), and the block is appended whole.
  constexpr std::size_t kBlock = 4096;
  uint8_t block[kBlock + 256];
  std::size_t held = 0;
  for (k = 0; k < whole; ++k) {
    const std::size_t count = p[2 * k];
    uint8_t run[16];
    std::memset(run, p[2 * k + 1], 16);
    for (std::size_t at = 0; at < count; at += 16) std::memcpy(block + held + at, run, 16);
    held += count;
    if (held >= kBlock) {
      out.insert(out.end(), block, block + held);
      held = 0;
    }
  }
  out.insert(out.end(), block, block + held);
  return out;
}

// Run-length codes a text as the decimal count of each run followed by its symbol, a symbol being
// one UTF-8 character (a stray byte of ill-formed text counts as its own symbol); runs have no
// length cap. A text holding digits does not come back unchanged from
// `compression.rle.rle_decode_string`. The empty text answers the empty text.
// Returns: the coded text, for example "3a2b" for "aaabb".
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

// Expands a run-length coded text: a run of decimal digits (wrapping like a 64-bit Int) is the
// count of the UTF-8 character after it. A symbol with no digits before it, or a count below 1,
// writes nothing, and trailing digits without a symbol are dropped.
// Returns: the decoded text.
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
      guard::check_result_string(grown);
      guard::check_allocation(grown, 1);
      for (uint64_t k = 0; k < count; ++k) out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Plain size ratio first / second (original size over coded size). A second of 0 answers 0.0.
// Returns: the ratio first / second.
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
