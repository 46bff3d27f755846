#include "core/utf8.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cpu_features.h"

namespace vorn::utf8 {

namespace {

struct Noting {
  char a, b;
  std::size_t base, cap;
  std::vector<uint32_t>* at;
  bool full() const { return at->size() > cap; }
};

void note_bytes(const unsigned char* p, std::size_t from, std::size_t to, const Noting& n) {
  const auto a = static_cast<unsigned char>(n.a), b = static_cast<unsigned char>(n.b);
  for (std::size_t k = from; k < to; ++k)
    if (p[k] == a || p[k] == b) n.at->push_back(static_cast<uint32_t>(n.base + k));
}

// Notes the bits of m (bit k: byte i + k) from `noted` on; noted becomes i + 64.
inline void note_block(uint64_t m, std::size_t i, std::size_t& noted, const Noting& n) {
  if (noted > i) m &= ~uint64_t{0} << (noted - i);  // a block begun inside one noted before
  for (; m != 0; m &= m - 1) n.at->push_back(static_cast<uint32_t>(n.base + i + __builtin_ctzll(m)));
  noted = i + 64;
}

// The 64-byte blocks of ASCII from i on: the start of the first block that
// holds a byte past 0x7F, or of the first that is not whole. With kNote, the
// bytes equal to note->a or note->b in the blocks looked at are noted, and
// the walk stops at a block once there are more than note->cap.
#if defined(__SSE2__)
template <bool kNote>
std::size_t ascii_blocks(const unsigned char* p, std::size_t i, std::size_t n, const Noting* note,
                         std::size_t& noted) {
  [[maybe_unused]] __m128i va{}, vb{};
  if constexpr (kNote) {
    va = _mm_set1_epi8(note->a);
    vb = _mm_set1_epi8(note->b);
  }
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m128i*>(p + i);
    const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1), x2 = _mm_loadu_si128(q + 2),
                  x3 = _mm_loadu_si128(q + 3);
    if constexpr (kNote) {
      auto hits = [&](__m128i x) { return _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)); };
      const __m128i h0 = hits(x0), h1 = hits(x1), h2 = hits(x2), h3 = hits(x3);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) != 0) {
        auto bits = [](__m128i h) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(h))); };
        note_block(bits(h0) | bits(h1) << 16 | bits(h2) << 32 | bits(h3) << 48, i, noted, *note);
        if (note->full()) return i;
      } else {
        noted = i + 64;
      }
    }
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(x0, x1), _mm_or_si128(x2, x3))) != 0) return i;
  }
  return i;
}
#else
template <bool kNote>
std::size_t ascii_blocks(const unsigned char*, std::size_t i, std::size_t, const Noting*, std::size_t&) {
  return i;
}
#endif

#if defined(__x86_64__)
template <bool kNote>
[[gnu::target("avx2")]] std::size_t ascii_blocks_avx2(const unsigned char* p, std::size_t i, std::size_t n,
                                                       const Noting* note, std::size_t& noted) {
  [[maybe_unused]] __m256i va{}, vb{};
  if constexpr (kNote) {
    va = _mm256_set1_epi8(note->a);
    vb = _mm256_set1_epi8(note->b);
  }
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m256i*>(p + i);
    const __m256i x0 = _mm256_loadu_si256(q), x1 = _mm256_loadu_si256(q + 1);
    if constexpr (kNote) {
      const __m256i h0 = _mm256_or_si256(_mm256_cmpeq_epi8(x0, va), _mm256_cmpeq_epi8(x0, vb));
      const __m256i h1 = _mm256_or_si256(_mm256_cmpeq_epi8(x1, va), _mm256_cmpeq_epi8(x1, vb));
      if (!_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) {
        const uint64_t m = static_cast<uint32_t>(_mm256_movemask_epi8(h0)) |
                           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(h1))) << 32;
        note_block(m, i, noted, *note);
        if (note->full()) return i;
      } else {
        noted = i + 64;
      }
    }
    if (_mm256_movemask_epi8(_mm256_or_si256(x0, x1)) != 0) return i;
  }
  return i;
}
#endif

template <bool kNote>
std::size_t ascii_blocks_any(const unsigned char* p, std::size_t i, std::size_t n, const Noting* note,
                             std::size_t& noted) {
#if defined(__x86_64__)
  if (cpu::has_avx2()) return ascii_blocks_avx2<kNote>(p, i, n, note, noted);
#endif
  return ascii_blocks<kNote>(p, i, n, note, noted);
}

#if defined(__x86_64__)
// The whole text checked 32 bytes at a time, after "Validating UTF-8 In
// Less Than One Instruction Per Byte" (Keiser and Lemire): each byte's
// high nibble and the one before it index three tables whose common bits
// name the error a pair of bytes makes (a lead without its continuation, a
// continuation without its lead, an overlong form, a surrogate, a value
// past U+10FFFF); a third or fourth byte must follow a lead of three or
// four bytes. The rules are those of char_length.
namespace lookup {
constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                  kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                  kTwoConts = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
}  // namespace lookup

[[gnu::target("avx2")]] inline __m256i nibble_lookup(__m256i table, __m256i nibbles) {
  return _mm256_shuffle_epi8(table, nibbles);
}

// The bytes of `input` one to three places back, the earlier ones from `prev`.
template <int N>
[[gnu::target("avx2")]] inline __m256i back(__m256i input, __m256i prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
}

[[gnu::target("avx2")]] inline __m256i pair_errors(__m256i input, __m256i prev) {
  using namespace lookup;
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = back<1>(input, prev);
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  constexpr uint8_t k1000 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr uint8_t k1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr uint8_t k101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  // By the high nibble of the byte before, its low nibble, and the byte's
  // high nibble (each table twice, once for each 16-byte lane).
  alignas(32) static constexpr uint8_t kFirstHigh[32] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts, kTwoConts,
      kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTooLong, kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  alignas(32) static constexpr uint8_t kFirstLow[32] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge, kLarge,
      kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge,
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge, kLarge,
      kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge};
  alignas(32) static constexpr uint8_t kSecondHigh[32] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, k1000, k1001, k101, k101,
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooShort, kTooShort, k1000, k1001, k101, k101, kTooShort, kTooShort, kTooShort, kTooShort};
  const __m256i t1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirstHigh));
  const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirstLow));
  const __m256i t3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSecondHigh));
  const __m256i b1h = nibble_lookup(t1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low));
  const __m256i b1l = nibble_lookup(t2, _mm256_and_si256(prev1, low));
  const __m256i b2h = nibble_lookup(t3, _mm256_and_si256(_mm256_srli_epi16(input, 4), low));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
  // A third byte after a lead of three or more, a fourth after one of four.
  const __m256i third = _mm256_subs_epu8(back<2>(input, prev), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(back<3>(input, prev), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must, special);
}

// Leads at the end of a block whose continuations would be in the next.
[[gnu::target("avx2")]] inline __m256i incomplete(__m256i input) {
  alignas(32) static constexpr uint8_t kMost[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                    255, 255, 255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  return _mm256_subs_epu8(input, _mm256_load_si256(reinterpret_cast<const __m256i*>(kMost)));
}

struct Blocks {
  __m256i error, prev, pending;
};

[[gnu::target("avx2")]] inline void check_block(Blocks& b, const unsigned char* at) {
  const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  if (_mm256_movemask_epi8(input) == 0) {
    // ASCII: only a sequence the block before left open is an error.
    b.error = _mm256_or_si256(b.error, b.pending);
    b.pending = _mm256_setzero_si256();
  } else {
    b.error = _mm256_or_si256(b.error, pair_errors(input, b.prev));
    b.pending = incomplete(input);
  }
  b.prev = input;
}

[[gnu::target("avx2")]] bool valid_avx2(const unsigned char* p, std::size_t n) {
  Blocks b{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  __m256i& error = b.error;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    check_block(b, p + i);
    check_block(b, p + i + 32);
    if (!_mm256_testz_si256(error, error)) return false;
  }
  for (; i < n; i += 32) {
    // The last bytes, padded with ASCII.
    alignas(32) unsigned char tail[32];
    std::memset(tail, 0x20, sizeof tail);
    std::memcpy(tail, p + i, std::min<std::size_t>(32, n - i));
    check_block(b, tail);
  }
  error = _mm256_or_si256(error, b.pending);
  return _mm256_testz_si256(error, error) != 0;
}
#endif

// valid(s); with kNote, the bytes equal to note->a or note->b are noted as
// the check passes them, until there are more than note->cap.
template <bool kNote>
bool check(std::string_view s, const Noting* note) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
#if defined(__x86_64__)
  if constexpr (!kNote) {
    if (n >= 64 && cpu::has_avx2()) return valid_avx2(p, n);
  }
#endif
  std::size_t noted = 0;  // with kNote, the bytes before it are noted
  while (i < n) {
    if constexpr (kNote) {
      // What the byte-wise path below went over.
      if (noted < i) note_bytes(p, noted, i, *note);
      if (noted < i) noted = i;
      if (note->full()) return check<false>(s.substr(i), nullptr);
    }
    // Long ASCII runs, sixty-four bytes at a time.
    if (n - i >= 64) {
      i = ascii_blocks_any<kNote>(p, i, n, note, noted);
      if constexpr (kNote) {
        if (note->full()) continue;
      }
    }
    // ASCII runs, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    std::size_t skip = 0;
    std::size_t len = char_length(s, i, &skip);
    if (len == 0) return false;
    i += len;
  }
  if constexpr (kNote) {
    if (noted < n) note_bytes(p, noted, n, *note);
  }
  return true;
}

}  // namespace

bool valid(std::string_view s) { return check<false>(s, nullptr); }

bool valid_noting(std::string_view s, char a, char b, std::size_t base, std::vector<uint32_t>& at, std::size_t cap) {
  const Noting note{a, b, base, cap, &at};
  return check<true>(s, &note);
}

std::size_t char_length(std::string_view s, std::size_t i, std::size_t* skip) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char c = p[i];
  *skip = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
      *skip = k;
      return 0;
    }
  }
  return len;
}

std::size_t boundary_at_or_before(std::string_view s, std::size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  std::size_t n = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // would be cut, then decide whether it fits whole.
  std::size_t k = n;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && n - k < 3) --k;
  if ((static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) return n;  // not UTF-8 here
  return k;
}

void append_code_point(std::string& out, unsigned long cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  append_code_point_raw(out, cp);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

long read_hex4(std::string_view s, std::size_t p) {
  if (p + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int h = hex_value(s[p + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

void append_code_point_raw(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace vorn::utf8
