#include "numeric/utf8_reverse.h"

#include <cstdint>
#include <cstring>

#include "core/huge_pages.h"

namespace vorn::numeric {

namespace {

// Bytes of the character a lead byte begins, by its high four bits (valid
// text: a continuation byte never leads).
constexpr unsigned char kLength[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

// The text's parts walked side by side: each turn of one part waits on its
// own previous turn only, so the parts' turns overlap.
constexpr std::size_t kParts = 4;

struct Walk {
  const unsigned char* in;
  unsigned char* to;
  std::size_t n;

  std::size_t length_at(std::size_t i) const { return kLength[in[i] >> 4]; }

  // The character at i, exactly at [n - i - len, n - i).
  std::size_t exact(std::size_t i) const {
    const std::size_t len = length_at(i);
    std::memcpy(to + n - i - len, in + i, len);
    return i + len;
  }

  // Writes the word at i byte-swapped, steps past its leading ASCII bytes
  // (seven at most), then writes the character there,
  // whatever it is, as the four bytes that end it. Each write lands its own
  // bytes in place and some below them, which the characters after it
  // overwrite. Needs 3 <= i and i + 16 <= n.
  std::size_t turn(std::size_t i) const {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    const uint64_t back = __builtin_bswap64(w);
    std::memcpy(to + n - i - 8, &back, 8);
    // The top bit stands in for an eighth ASCII byte: the character there is
    // written as the turn's character either way, and the count is never
    // taken of zero.
    i += static_cast<std::size_t>(__builtin_ctzll((w & 0x8080808080808080ull) | (uint64_t{1} << 63))) >> 3;
    const std::size_t len = length_at(i);
    uint32_t c;
    std::memcpy(&c, in + i + len - 4, 4);
    std::memcpy(to + n - i - 4, &c, 4);
    return i + len;
  }
};

}  // namespace

std::string reverse_valid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n);
  huge_pages::advise(out.data(), n);
  out.resize(n);
  const Walk walk{reinterpret_cast<const unsigned char*>(text.data()), reinterpret_cast<unsigned char*>(out.data()),
                  n};
  // Parts begin at characters. A part's turns write only below the place of
  // its first character and stop 16 bytes before its end, where exact writes
  // take over: no part writes into another's place.
  std::size_t at[kParts], end[kParts];
  std::size_t from = 0;
  for (std::size_t k = 0; k < kParts; ++k) {
    std::size_t e = k + 1 == kParts ? n : n / kParts * (k + 1);
    if (e < from) e = from;
    while (e < n && (walk.in[e] & 0xC0) == 0x80) ++e;
    at[k] = from;
    end[k] = e;
    while (at[k] < e && at[k] < from + 3) at[k] = walk.exact(at[k]);
    from = e;
  }
  const auto open = [&](std::size_t k) { return at[k] + 16 <= end[k]; };
  while (open(0) && open(1) && open(2) && open(3))
    for (std::size_t k = 0; k < kParts; ++k) at[k] = walk.turn(at[k]);
  for (std::size_t k = 0; k < kParts; ++k) {
    while (open(k)) at[k] = walk.turn(at[k]);
    while (at[k] < end[k]) at[k] = walk.exact(at[k]);
  }
  return out;
}

}  // namespace vorn::numeric
