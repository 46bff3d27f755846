#include "core/utf8.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::utf8 {

namespace {

struct Noting {
  char a, b;
  std::size_t base, cap;
  std::vector<uint32_t>* at;
};

void note_bytes(const unsigned char* p, std::size_t from, std::size_t to, const Noting& n) {
  const auto a = static_cast<unsigned char>(n.a), b = static_cast<unsigned char>(n.b);
  for (std::size_t k = from; k < to; ++k)
    if (p[k] == a || p[k] == b) n.at->push_back(static_cast<uint32_t>(n.base + k));
}

// valid(s); with kNote, the bytes equal to note->a or note->b are noted as
// the check passes them, until there are more than note->cap.
template <bool kNote>
bool check(std::string_view s, const Noting* note) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  [[maybe_unused]] std::size_t noted = 0;  // the bytes before it are noted
#if defined(__SSE2__)
  [[maybe_unused]] __m128i va{}, vb{};
  if constexpr (kNote) {
    va = _mm_set1_epi8(note->a);
    vb = _mm_set1_epi8(note->b);
  }
#endif
  while (i < n) {
    if constexpr (kNote) {
      // What the byte-wise path below went over.
      if (noted < i) note_bytes(p, noted, i, *note);
      if (noted < i) noted = i;
      if (note->at->size() > note->cap) return check<false>(s.substr(i), nullptr);
    }
#if defined(__SSE2__)
    // Long ASCII runs, sixty-four bytes at a time.
    while (i + 64 <= n) {
      const auto* q = reinterpret_cast<const __m128i*>(p + i);
      const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1), x2 = _mm_loadu_si128(q + 2),
                    x3 = _mm_loadu_si128(q + 3);
      if constexpr (kNote) {
        auto hits = [&](__m128i x) { return _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)); };
        const __m128i h0 = hits(x0), h1 = hits(x1), h2 = hits(x2), h3 = hits(x3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) != 0) {
          auto bits = [](__m128i h) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(h))); };
          uint64_t m = bits(h0) | bits(h1) << 16 | bits(h2) << 32 | bits(h3) << 48;
          if (noted > i) m &= ~uint64_t{0} << (noted - i);  // a block begun inside one noted before
          for (; m != 0; m &= m - 1) note->at->push_back(static_cast<uint32_t>(note->base + i + __builtin_ctzll(m)));
          if (note->at->size() > note->cap) return check<false>(s.substr(i), nullptr);
        }
        noted = i + 64;
      }
      const __m128i any = _mm_or_si128(_mm_or_si128(x0, x1), _mm_or_si128(x2, x3));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
#endif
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
