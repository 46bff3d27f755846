#include "core/json_strict.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json_string.h"
#include "core/numtext.h"

namespace vorn::json {

namespace {

// Sixteen bytes at a time where SSE2 is there: a run's end is then found
// without a branch a byte, which short numbers of varied lengths mispredict.
inline const char* skip_digits(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  while (end - p >= 16) {
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const auto others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, nine), x))) & 0xFFFFu;
    if (others != 0) return p + __builtin_ctz(others);
    p += 16;
  }
#endif
  while (p < end && num::is_digit(*p)) ++p;
  return p;
}

#if defined(__SSE2__)
// Bit k set where p[k] is a quote, a backslash or a byte below 0x20.
inline unsigned string_stops(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                    _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// What a token reader found wrong, and where.
struct Fault {
  const char* at = nullptr;
  const char* what = nullptr;
};

inline const char* fault(Fault& f, const char* at, const char* what) {
  f = {at, what};
  return nullptr;
}

// The end of the string whose opening quote is at p, or null.
inline const char* string_end(std::string_view text, const char* p, Fault& f) {
  const std::size_t n = text.size();
  std::size_t i = static_cast<std::size_t>(p - text.data()) + 1;
#if defined(__SSE2__)
  // Most strings of a long value are short: one look settles them.
  if (n - i >= 16) {
    const unsigned m = string_stops(p + 1);
    if (m == 0) {
      i += 16;
    } else {
      const auto at = static_cast<std::size_t>(__builtin_ctz(m));
      if (p[1 + at] == '"') return p + 2 + at;
    }
  }
#endif
  for (;;) {
    i = document_run_end(text, i);
    if (i == n) return fault(f, text.data() + n, "a closing quote");
    const char c = text[i];
    if (c == '"') return text.data() + i + 1;
    if (c != '\\') return fault(f, text.data() + i, "a string character, not a raw control byte");
    const std::size_t e = escape_length(text, i);
    if (e == 0) return fault(f, text.data() + i, "a valid escape");
    i += e;
  }
}

// The end of the number that begins at p (a digit or '-'), or null.
inline const char* number_end(const char* p, const char* end, Fault& f) {
#if defined(__SSE2__)
  // A number without exponent that ends within sixteen bytes, the usual
  // one, is read from one load's digit mask; any other by the bytes.
  if (end - p >= 16) {
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    const __m128i nine = _mm_set1_epi8(9);
    // Bit k set where p[k] is not a digit; bit 16 stands for the bytes past the load.
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, nine), x)));
    const unsigned first = *p == '-' ? 1u : 0u;
    if (!((others >> first) & 1u)) {
      unsigned at = p[first] == '0' ? first + 1 : static_cast<unsigned>(__builtin_ctz(others >> first)) + first;
      if (at < 15 && p[at] == '.' && !((others >> (at + 1)) & 1u))
        at = static_cast<unsigned>(__builtin_ctz(others >> (at + 1))) + at + 1;
      if (at < 16 && p[at] != '.' && (p[at] | 0x20) != 'e') return p + at;
    }
  }
#endif
  if (*p == '-') ++p;
  if (p == end || !num::is_digit(*p)) return fault(f, p, "a digit");
  // A leading zero stands alone; a digit after it is then out of place.
  p = *p == '0' ? p + 1 : skip_digits(p + 1, end);
  if (p < end && *p == '.') {
    if (++p == end || !num::is_digit(*p)) return fault(f, p, "a digit");
    p = skip_digits(p + 1, end);
  }
  if (p < end && (*p | 0x20) == 'e') {
    if (++p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !num::is_digit(*p)) return fault(f, p, "a digit");
    p = skip_digits(p + 1, end);
  }
  return p;
}

}  // namespace

bool StrictCheck::fail(const char* at, const char* what) {
  fault_at_ = static_cast<std::size_t>(at - text_.data());
  expected_ = what;
  return false;
}

bool StrictCheck::read_to(std::size_t upto) {
  if (expected_) return false;
  const char* const end = text_.data() + text_.size();
  const char* const stop = text_.data() + (upto < text_.size() ? upto : text_.size());
  const char* p = p_;
  Want want = want_;
  std::size_t depth = depth_;
  Fault f;
  // Whether the innermost open level is an object (its bit set) or an array.
  auto level_is_object = [&] { return depth > 0 && ((open_[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1); };
  bool object = level_is_object();
  // Reads the number, string or word that begins at q, if one does: 1 when
  // read (q then past it), 0 when anything else is there, -1 on a fault.
  auto scalar = [&](const char*& q) {
    if (q == end) return 0;
    const char d = *q;
    if (num::is_digit(d) || d == '-') {
      q = number_end(q, end, f);
    } else if (d == '"') {
      q = string_end(text_, q, f);
    } else if (end - q >= 4 && (std::memcmp(q, "true", 4) == 0 || std::memcmp(q, "null", 4) == 0)) {
      q += 4;
    } else if (end - q >= 5 && std::memcmp(q, "false", 5) == 0) {
      q += 5;
    } else {
      return 0;
    }
    return q ? 1 : -1;
  };
  // Most elements of a long array, and members of its objects, are
  // numbers, strings or words right after their comma (or ':'): they are
  // read one after another here, each loop below leaving want at what
  // comes next.
  // Elements from p (just past '[' or ','), while each is a scalar.
  auto elements = [&] {
    for (;;) {
      if (const int r = scalar(p); r <= 0) return r == 0;
      want = Want::next;
      if (p >= stop || *p != ',') return true;
      ++p;
      want = Want::value;
    }
  };
  // Members from p (a key's opening quote), while each value is a scalar
  // right after its ':'.
  auto members = [&] {
    for (;;) {
      if (!(p = string_end(text_, p, f))) return false;
      if (p == end || *p != ':') {
        want = Want::colon;
        return true;
      }
      ++p;
      want = Want::value;
      if (const int r = scalar(p); r <= 0) return r == 0;
      want = Want::next;
      if (p + 1 >= stop || *p != ',' || p[1] != '"') return true;
      ++p;
    }
  };
  while (p < stop) {
    const char c = *p;
    if (static_cast<unsigned char>(c) <= ' ' && num::is_ws(c)) {
      ++p;
      continue;
    }
    switch (want) {
      case Want::value_or_close:
        if (c == ']') {
          --depth;
          object = level_is_object();
          ++p;
          want = Want::next;
          continue;
        }
        [[fallthrough]];
      case Want::value:
        if (c == '[' || c == '{') {
          if (depth / 64 == open_.size()) open_.push_back(0);
          uint64_t& word = open_[depth / 64];
          const uint64_t bit = uint64_t{1} << (depth % 64);
          object = c == '{';
          word = object ? word | bit : word & ~bit;
          ++depth;
          ++p;
          if (object) {
            want = Want::key_or_close;
            if (p < end && *p == '"' && !members()) return fail(f.at, f.what);
          } else {
            want = Want::value_or_close;
            if (!elements()) return fail(f.at, f.what);
          }
          continue;
        }
        if (const int r = scalar(p); r < 0) {
          return fail(f.at, f.what);
        } else if (r == 0) {
          return fail(p, want == Want::value ? "a value" : "a value or ']'");
        }
        want = Want::next;
        continue;
      case Want::key_or_close:
        if (c == '}') {
          --depth;
          object = level_is_object();
          ++p;
          want = Want::next;
          continue;
        }
        [[fallthrough]];
      case Want::key:
        if (c != '"') return fail(p, want == Want::key ? "a key string" : "a key string or '}'");
        if (!members()) return fail(f.at, f.what);
        continue;
      case Want::colon:
        if (c != ':') return fail(p, "':'");
        ++p;
        want = Want::value;
        continue;
      case Want::next:
        if (depth == 0) return fail(p, "the end of the value");
        if (c == (object ? '}' : ']')) {
          --depth;
          object = level_is_object();
          ++p;
        } else if (c != ',') {
          return fail(p, object ? "',' or '}'" : "',' or ']'");
        } else if (object) {
          ++p;
          want = Want::key;
          if (p < end && *p == '"' && !members()) return fail(f.at, f.what);
        } else {
          ++p;
          want = Want::value;
          if (!elements()) return fail(f.at, f.what);
        }
        continue;
    }
  }
  p_ = p;
  want_ = want;
  depth_ = depth;
  if (p < end) return true;
  switch (want) {
    case Want::value: return fail(end, "a value");
    case Want::value_or_close: return fail(end, "a value or ']'");
    case Want::key: return fail(end, "a key string");
    case Want::key_or_close: return fail(end, "a key string or '}'");
    case Want::colon: return fail(end, "':'");
    case Want::next: break;
  }
  if (depth == 0) return true;
  return fail(end, object ? "',' or '}'" : "',' or ']'");
}

}  // namespace vorn::json
