#include "core/json_strict.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/fnv.h"
#include "core/json_string.h"
#include "core/numtext.h"
#include "core/parallel.h"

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

// What a token reader found wrong, and where.
struct Fault {
  const char* at = nullptr;
  const char* what = nullptr;
};

inline const char* fault(Fault& f, const char* at, const char* what) {
  f = {at, what};
  return nullptr;
}

// A string's bytes are read at most this far past the stretch asked for:
// a long one pauses there, so that a caller walking the text in stretches
// looks at its clock within one string too.
constexpr std::size_t kStringStretch = std::size_t{1} << 16;

// The rest of a string from i (inside it, no escape pending): the position
// after its closing quote, or null on a fault; paused, with the position it
// reached, where a plain run goes on past stop + kStringStretch.
inline const char* string_part(std::string_view text, std::size_t i, std::size_t stop, Fault& f, bool& paused) {
  const std::size_t n = text.size();
  paused = false;
  for (;;) {
    const std::size_t cap = std::min(n, std::max(stop, i) + kStringStretch);
    i = string_scan(text.substr(0, cap), i);
    if (i == cap && cap < n) {
      paused = true;
      return text.data() + i;
    }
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
[[gnu::always_inline]] inline const char* number_end(const char* p, const char* end, Fault& f) {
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

#if defined(__SSE2__)
// Where a 64-byte block holds quotes, backslashes, bytes below 0x20,
// whitespace, the structural bytes {}[]:, and digits (bit k for byte k).
struct BlockBits {
  uint64_t quote = 0, slash = 0, control = 0, space = 0, structural = 0, digit = 0;
};

inline BlockBits classify(const char* p) {
  BlockBits b;
  const __m128i below = _mm_set1_epi8(0x1F), nine = _mm_set1_epi8(9);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[' and ']' differ from '{' and '}' only in the 0x20 bit.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    auto bits = [&](__m128i m) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k); };
    b.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    b.slash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    b.control |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
    b.space |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    b.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
    b.structural |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(lower, _mm_set1_epi8('{')), _mm_cmpeq_epi8(lower, _mm_set1_epi8('}'))),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')), _mm_cmpeq_epi8(v, _mm_set1_epi8(',')))));
  }
  return b;
}

// How far the byte reads go on alone past 64 bytes without a quote.
constexpr std::ptrdiff_t kPlainStretch = 4096;

// Whether the 64 bytes from p hold a quote.
inline bool has_quote(const char* p) {
  const __m128i q = _mm_set1_epi8('"');
  auto at = [&](int k) { return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), q); };
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(at(0), at(1)), _mm_or_si128(at(2), at(3)))) != 0;
}

// Bit k set where an odd number of m's bits are at k or below.
inline uint64_t prefix_xor(uint64_t m) {
  for (int s = 1; s < 64; s *= 2) m ^= m << s;
  return m;
}
#endif

// What a byte can begin where a value is wanted.
enum Lead : uint8_t { other, space, number, quote, word_true, word_false, word_null, open_array, open_object };

constexpr auto kLeads = [] {
  std::array<Lead, 256> t{};
  for (const char c : {' ', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] = space;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = number;
  t['-'] = number;
  t['"'] = quote;
  t['t'] = word_true;
  t['f'] = word_false;
  t['n'] = word_null;
  t['['] = open_array;
  t['{'] = open_object;
  return t;
}();

inline bool is_space(char c) { return kLeads[static_cast<unsigned char>(c)] == space; }

// The closing byte the innermost level wants; outside every level, one no
// byte equals.
constexpr unsigned kNoLevel = 256;

}  // namespace

// Each open object's '{' and keys (the opening quotes' offsets), the
// innermost last: an object's keys are compared as it closes, then dropped,
// so that only the open objects' keys are held. A check that starts inside
// levels opened before it (a part of a long text) notes the keys and closes
// of those outer objects in order, for the part before it to take on.
class MemberCheck {
 public:
  explicit MemberCheck(std::string_view text) : text_(text) {}

  [[gnu::noinline]] void open(std::size_t at) { frames_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(keys_.size())}); }
  [[gnu::noinline]] void key(std::size_t at) {
    if (frames_.empty()) outer_.push_back(uint64_t{at} << 1);
    else keys_.push_back(static_cast<uint32_t>(at));
  }
  [[gnu::noinline]] void close() {
    if (frames_.empty()) outer_.push_back(1);
    else settle();
  }
  void clear() {
    frames_.clear();
    keys_.clear();
    outer_.clear();
    twice_ = std::string_view::npos;
  }
  // For another text, keeping the room of the last (a little of it).
  void reset(std::string_view text) {
    text_ = text;
    clear();
    constexpr std::size_t kKept = std::size_t{1} << 12;
    if (keys_.capacity() > kKept || hashed_.capacity() > kKept || frames_.capacity() > kKept) {
      keys_ = {}, hashed_ = {}, group_ = {}, frames_ = {}, outer_ = {};
    }
  }
  // The keys and objects of the check that read on from where this one
  // ended, in the text's order.
  void take_on(const MemberCheck& later) {
    for (const uint64_t e : later.outer_) {
      if (frames_.empty()) continue;
      if ((e & 1) != 0) settle();
      else keys_.push_back(static_cast<uint32_t>(e >> 1));
    }
    const auto base = static_cast<uint32_t>(keys_.size());
    for (const Frame f : later.frames_) frames_.push_back({f.at, f.first + base});
    keys_.insert(keys_.end(), later.keys_.begin(), later.keys_.end());
    note(later.twice_, later.first_, later.object_);
  }
  void into(JsonVerdict& v) const {
    if (twice_ == std::string_view::npos) return;
    v.twice_at = twice_, v.first_at = first_, v.object_at = object_;
  }

 private:
  struct Frame {
    uint32_t at, first;  // the '{', and where its keys begin in keys_
  };
  // Objects of at most this many keys are compared pair by pair.
  static constexpr std::size_t kPairwise = 8;

  // The text of the key whose opening quote is at `at`: its bytes, or,
  // where it holds an escape, its decoded text in out.
  std::string_view key_text(std::size_t at, std::string& out) const {
    const std::size_t n = text_.size();
    std::size_t i = at + 1;
    while (i < n && text_[i] != '"' && text_[i] != '\\') ++i;
    if (i >= n || text_[i] == '"') return text_.substr(at + 1, i - at - 1);
    while (i < n && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    out.clear();
    unescape(out, text_.substr(at + 1, std::min(i, n) - at - 1), Unescape::strict);
    return out;
  }
  // A key's first eight bytes: the whole key and its length in the top
  // byte (shorter than eight, no escape), or its first eight (no escape
  // among them; a raw byte of a string is never below 0x20, so the two
  // never meet). Two keys whose words differ differ; one whose word does
  // not settle it (an escape among them, too near the text's end) is not
  // settled, and compared by its text.
  uint64_t word_of(std::size_t at, bool& settled) const {
    if (text_.size() - at < 17) return settled = false, 0;
    const char* const p = text_.data() + at + 1;
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    // Where the first quote or backslash is.
    unsigned len = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
    if ((hits & 0xFF) == 0) return w;
    len = static_cast<unsigned>(__builtin_ctz(hits));
#else
    while (len < 8 && p[len] != '"' && p[len] != '\\') ++len;
    if (len == 8) return w;
#endif
    if (p[len] != '"') return settled = false, 0;
    const uint64_t kept = len == 0 ? 0 : w & (~uint64_t{0} >> (64 - 8 * len));
    return kept | uint64_t{len} << 56;
  }
  void note(std::size_t twice, std::size_t first, std::size_t object) {
    if (twice < twice_) twice_ = twice, first_ = first, object_ = object;
  }
  void settle() {
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t n = keys_.size() - f.first;
    if (n >= 2) compare(f.at, f.first, n);
    keys_.resize(f.first);
  }
  void compare(std::size_t object, std::size_t from, std::size_t n) {
    const uint32_t* const k = keys_.data() + from;
    if (n <= kPairwise) {
      // Most keys are told apart by their first eight bytes alone.
      std::array<uint64_t, kPairwise> w;
      unsigned odd = 0;  // a bit for each key its word does not settle
      for (std::size_t j = 0; j < n; ++j) {
        bool settled = true;
        w[j] = word_of(k[j], settled);
        if (!settled) odd |= 1u << j;
        for (std::size_t i = 0; i < j; ++i) {
          if (w[i] != w[j] && ((odd >> i | odd >> j) & 1) == 0) continue;
          if (((odd >> i | odd >> j) & 1) == 0 && (w[j] >> 56) < 8) return note(k[j], k[i], object);
          if (decoded_.size() < 2) decoded_.resize(2);
          if (key_text(k[i], decoded_[0]) == key_text(k[j], decoded_[1])) return note(k[j], k[i], object);
        }
      }
      return;
    }
    // A hash of each key above its place in the object: sorted, keys of the
    // same hash are neighbours, ordered by place.
    if (decoded_.size() < 2) decoded_.resize(2);
    hashed_.clear();
    hashed_.reserve(n);
    for (std::size_t j = 0; j < n; ++j)
      hashed_.push_back((fnv::fnv1a64(key_text(k[j], decoded_[0])) & ~uint64_t{0xFFFFFFFF}) | j);
    std::sort(hashed_.begin(), hashed_.end());
    for (std::size_t g = 0; g < n;) {
      std::size_t e = g + 1;
      while (e < n && (hashed_[e] >> 32) == (hashed_[g] >> 32)) ++e;
      if (e - g >= 2) {
        // The few of one hash: by text, then by place, so that equal texts
        // are neighbours with the earliest first.
        group_.assign(hashed_.begin() + static_cast<std::ptrdiff_t>(g), hashed_.begin() + static_cast<std::ptrdiff_t>(e));
        std::sort(group_.begin(), group_.end(), [&](uint64_t a, uint64_t b) {
          const std::string_view a_text = key_text(k[a & 0xFFFFFFFF], decoded_[0]);
          const std::string_view b_text = key_text(k[b & 0xFFFFFFFF], decoded_[1]);
          return a_text != b_text ? a_text < b_text : a < b;
        });
        for (std::size_t j = 1; j < group_.size(); ++j) {
          const std::size_t a = group_[j - 1] & 0xFFFFFFFF, b = group_[j] & 0xFFFFFFFF;
          const bool run_start = j == 1 || key_text(k[group_[j - 2] & 0xFFFFFFFF], decoded_[0]) !=
                                               key_text(k[a], decoded_[1]);
          if (run_start && key_text(k[a], decoded_[0]) == key_text(k[b], decoded_[1])) note(k[b], k[a], object);
        }
      }
      g = e;
    }
  }

  std::string_view text_;  // a request's, well under 4 GiB
  std::vector<Frame> frames_;
  std::vector<uint32_t> keys_;
  std::vector<uint64_t> outer_;  // an outer object's key (offset << 1) or close (1)
  std::vector<uint64_t> hashed_, group_;
  std::vector<std::string> decoded_;
  std::size_t twice_ = std::string_view::npos, first_ = 0, object_ = 0;
};

bool StrictCheck::fail(const char* at, const char* what) {
  fault_at_ = static_cast<std::size_t>(at - text_.data());
  expected_ = what;
  return false;
}

// Each state is a label, and a token's reader goes straight to the state
// that follows it: a long text of small tokens is read without coming back
// to a dispatch on the state between them. The block's end is looked at as
// each state begins.
bool StrictCheck::read_to(std::size_t upto) {
  if (expected_) return false;
  const char* const end = text_.data() + text_.size();
  const char* const stop = text_.data() + (upto < text_.size() ? upto : text_.size());
  const char* p = p_;
  std::size_t depth = depth_;
  uint64_t inner = inner_;
  Fault f;
  const char* wanted = nullptr;
  // The innermost open level's closing byte.
  auto closer = [&] { return depth == 0 ? kNoLevel : (inner & 1) != 0 ? unsigned{'}'} : unsigned{']'}; };
  unsigned close = closer();
  auto open = [&](bool object) {
    if (depth >= 64) {
      // The level 64 out leaves the register for the vector.
      const std::size_t k = depth - 64;
      if (k / 64 == outer_.size()) outer_.push_back(0);
      const uint64_t bit = uint64_t{1} << (k % 64);
      outer_[k / 64] = (inner >> 63) != 0 ? outer_[k / 64] | bit : outer_[k / 64] & ~bit;
    }
    inner = inner << 1 | (object ? 1 : 0);
    ++depth;
    close = object ? '}' : ']';
    if (object && members_) members_->open(static_cast<std::size_t>(p - text_.data()));
  };
  auto shut = [&] {
    if (members_ && (inner & 1) != 0) members_->close();
    --depth;
    inner >>= 1;
    if (depth >= 64) {
      const std::size_t k = depth - 64;
      inner |= ((outer_[k / 64] >> (k % 64)) & 1) << 63;
    }
    close = closer();
  };
  // The rest of the string p is in; false on a fault. A long one pauses,
  // want_ set to `in`, the state that goes on with it.
  auto read_string = [&](Want in) {
    bool paused = false;
    const char* const q =
        string_part(text_, static_cast<std::size_t>(p - text_.data()), static_cast<std::size_t>(stop - text_.data()),
                    f, paused);
    if (!q) return false;
    p = q;
    want_ = paused ? in : Want::next;
    return true;
  };
#if defined(__SSE2__)
  // Whole 64-byte blocks from p in state `want`, their bytes classified at
  // once so that the tokens are found from bit masks, not byte by byte: a
  // block's strings, numbers and words are then read independently of one
  // another. The walk stops before a token it cannot settle (a number or
  // word longer than a block, a string the string reader refuses, any byte
  // out of place), leaving it to the reads below, which also name any
  // fault; p is then at that token, and the state is returned.
  auto blocks = [&](Want want) {
    while (p < stop && end - p >= 64) {
      const char* const base = p;
      const BlockBits b = classify(base);
      const uint64_t inside = prefix_xor(b.quote);  // an opening quote and the bytes it opens
      const uint64_t closing = b.quote & ~inside;
      const uint64_t outside = ~(inside | closing);
      const uint64_t other = outside & ~b.structural & ~b.space;
      uint64_t tokens = (outside & b.structural) | (b.quote & inside) | (other & ~(other << 1));
      for (; tokens != 0; tokens &= tokens - 1) {
        const auto i = static_cast<unsigned>(__builtin_ctzll(tokens));
        const char c = base[i];
        p = base + i;
        switch (want) {
          case Want::next:
            if (c == ',') {
              if (close == kNoLevel) return want;
              want = close == '}' ? Want::key : Want::value;
            } else if (static_cast<unsigned char>(c) == close) {
              shut();
            } else {
              return want;
            }
            continue;
          case Want::colon:
            if (c != ':') return want;
            want = Want::value;
            continue;
          case Want::key_or_close:
            if (c == '}') {
              shut();
              want = Want::next;
              continue;
            }
            [[fallthrough]];
          case Want::key:
          case Want::value_or_close:
          case Want::value:
            break;
          case Want::value_string:
          case Want::key_string:
            return want;  // never in a block's walk: strings are read whole there
        }
        if (c == '"') {
          const Want then = want == Want::key || want == Want::key_or_close ? Want::colon : Want::next;
          // Its closing quote is the next one, unless a backslash comes
          // first; one with a backslash or a control byte, or that runs
          // past the block, is read by the string reader, and a new block
          // begins past it (a backslash may hide a quote).
          const uint64_t after = closing >> i;
          if (after == 0 || ((b.slash | b.control) & (((after & -after) - 1) << i)) != 0) {
            // One that pauses (a long one) is left to the reads below.
            bool paused = false;
            const char* const q =
                string_part(text_, static_cast<std::size_t>(p - text_.data()) + 1,
                            static_cast<std::size_t>(stop - text_.data()), f, paused);
            if (!q || paused) return want;
            if (then == Want::colon && members_) members_->key(static_cast<std::size_t>(base + i - text_.data()));
            p = q;
            want = then;
            goto unfinished;
          }
          if (then == Want::colon && members_) members_->key(static_cast<std::size_t>(p - text_.data()));
          want = then;
          continue;
        }
        if (want == Want::key || want == Want::key_or_close) return want;
        if (c == '[') {
          open(false);
          want = Want::value_or_close;
          continue;
        }
        if (c == '{') {
          open(true);
          want = Want::key_or_close;
          continue;
        }
        if (c == ']' && want == Want::value_or_close) {
          shut();
          want = Want::next;
          continue;
        }
        // A number or word runs to the block's next byte that is not one.
        const uint64_t run_end = ~other >> i;
        if (run_end == 0) goto unfinished;
        const char* const token_end = base + i + __builtin_ctzll(run_end);
        const auto length = token_end - p;
        bool whole = false;
        switch (kLeads[static_cast<unsigned char>(c)]) {
          case number: {
            // Digits, with at most a '-' before and one '.' among them, are
            // settled from the digit bits; any other number by its reader.
            const auto first = i + (c == '-' ? 1u : 0u);
            const auto last = i + static_cast<unsigned>(length);  // one past the token
            const uint64_t span = (last == 64 ? ~uint64_t{0} : (uint64_t{1} << last) - 1) & (~uint64_t{0} << first);
            const uint64_t others = span & ~b.digit;
            const unsigned dot = others == 0 ? last : static_cast<unsigned>(__builtin_ctzll(others));
            if (first < dot && (others & (others - 1)) == 0 && (dot == last || (base[dot] == '.' && dot + 1 < last)) &&
                (base[first] != '0' || first + 1 == dot)) {
              whole = true;
            } else {
              whole = number_end(p, end, f) == token_end;
            }
            break;
          }
          case word_true: whole = length == 4 && std::memcmp(p, "true", 4) == 0; break;
          case word_false: whole = length == 5 && std::memcmp(p, "false", 5) == 0; break;
          case word_null: whole = length == 4 && std::memcmp(p, "null", 4) == 0; break;
          default: break;
        }
        if (!whole) return want;
        want = Want::next;
      }
      // Whatever the tokens left is whitespace.
      p = base + 64;
      continue;
    unfinished:
      // The next block begins at p, with the token this one ends in; a
      // number or word longer than a block is left to the reads below.
      if (p == base) return want;
    }
    return want;
  };
  // The walk starts where the reads below have gone past the byte it
  // last stopped at.
  const char* walk_from = p;
  auto walk = [&](Want want) {
    if (!has_quote(p)) {
      // Numbers and brackets alone are read faster by the reads below.
      walk_from = p + kPlainStretch;
      return want;
    }
    const char* const from = p;
    want = blocks(want);
    walk_from = p == from ? p + 64 : p + 1;
    return want;
  };
#endif
  switch (want_) {
    case Want::value: goto value;
    case Want::value_or_close: goto value_or_close;
    case Want::key: goto key;
    case Want::key_or_close: goto key_or_close;
    case Want::colon: goto colon;
    case Want::next: goto next;
    case Want::value_string: goto value_string;
    case Want::key_string: goto key_string;
  }

value_or_close:
  if (p >= stop) {
    want_ = Want::value_or_close;
    goto pause;
  }
  if (*p == ']') {
    ++p;
    shut();
    goto next;
  }
  if (is_space(*p)) {
    ++p;
    goto value_or_close;
  }
  wanted = "a value or ']'";
  goto value_token;

value:
  if (p >= stop) {
    want_ = Want::value;
    goto pause;
  }
  wanted = "a value";
value_token:
  switch (kLeads[static_cast<unsigned char>(*p)]) {
    case space:
      ++p;
      goto value;
    case number:
      if (!(p = number_end(p, end, f))) return fail(f.at, f.what);
      goto next;
    case quote:
      ++p;
      goto value_string;
    case word_true:
      if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return fail(p, wanted);
      p += 4;
      goto next;
    case word_false:
      if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return fail(p, wanted);
      p += 5;
      goto next;
    case word_null:
      if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return fail(p, wanted);
      p += 4;
      goto next;
    case open_array:
      open(false);
      ++p;
      goto value_or_close;
    case open_object:
      open(true);
      ++p;
      goto key_or_close;
    case other: break;
  }
  return fail(p, wanted);

value_string:
  if (!read_string(Want::value_string)) return fail(f.at, f.what);
  if (want_ == Want::value_string) goto pause;
next:
  if (p >= stop) {
    want_ = Want::next;
    goto pause;
  }
#if defined(__SSE2__)
  if (p >= walk_from && end - p >= 64) {
    switch (walk(Want::next)) {
      case Want::value: goto value;
      case Want::value_or_close: goto value_or_close;
      case Want::key: goto key;
      case Want::key_or_close: goto key_or_close;
      case Want::colon: goto colon;
      case Want::next: break;
      case Want::value_string: goto value_string;
      case Want::key_string: goto key_string;
    }
    if (p >= stop) {
      want_ = Want::next;
      goto pause;
    }
  }
#endif
  if (*p == ',' && close != kNoLevel) {
    ++p;
    if (close == '}') goto key;
    goto value;
  }
  if (static_cast<unsigned char>(*p) == close) {
    ++p;
    shut();
    goto next;
  }
  if (is_space(*p)) {
    ++p;
    goto next;
  }
  if (close == kNoLevel) return fail(p, "the end of the value");
  return fail(p, close == '}' ? "',' or '}'" : "',' or ']'");

key_or_close:
  if (p >= stop) {
    want_ = Want::key_or_close;
    goto pause;
  }
  if (*p == '}') {
    ++p;
    shut();
    goto next;
  }
  if (*p == '"') goto member;
  if (is_space(*p)) {
    ++p;
    goto key_or_close;
  }
  return fail(p, "a key string or '}'");

key:
  if (p >= stop) {
    want_ = Want::key;
    goto pause;
  }
  if (*p == '"') goto member;
  if (is_space(*p)) {
    ++p;
    goto key;
  }
  return fail(p, "a key string");

member:
  if (members_) members_->key(static_cast<std::size_t>(p - text_.data()));
  ++p;
key_string:
  if (!read_string(Want::key_string)) return fail(f.at, f.what);
  if (want_ == Want::key_string) goto pause;
  if (p < end && *p == ':') {
    ++p;
    goto value;
  }
colon:
  if (p >= stop) {
    want_ = Want::colon;
    goto pause;
  }
  if (*p == ':') {
    ++p;
    goto value;
  }
  if (is_space(*p)) {
    ++p;
    goto colon;
  }
  return fail(p, "':'");

pause:
  p_ = p;
  depth_ = depth;
  inner_ = inner;
  if (p < end) return true;
  switch (want_) {
    case Want::value_string:
    case Want::key_string: return fail(end, "a closing quote");
    case Want::value: return fail(end, "a value");
    case Want::value_or_close: return fail(end, "a value or ']'");
    case Want::key: return fail(end, "a key string");
    case Want::key_or_close: return fail(end, "a key string or '}'");
    case Want::colon: return fail(end, "':'");
    case Want::next: break;
  }
  if (close == kNoLevel) return true;
  return fail(end, close == '}' ? "',' or '}'" : "',' or ']'");
}

StrictCheck StrictCheck::resumed(std::string_view text, std::size_t at) const {
  StrictCheck c = *this;
  c.text_ = text;
  c.p_ = text.data() + at;
  c.fault_at_ = 0;
  c.expected_ = nullptr;
  return c;
}

bool StrictCheck::ended_between(std::size_t at) const {
  return expected_ != nullptr && fault_at_ == at && at == text_.size() && want_ == Want::next &&
         p_ == text_.data() + at && depth_ > 0;
}

bool StrictCheck::same_levels(const StrictCheck& other) const {
  // Past 64 levels the outer words may hold stale bits: not compared.
  return depth_ == other.depth_ && inner_ == other.inner_ && depth_ <= 64;
}

namespace {

constexpr std::size_t kStretch = std::size_t{1} << 20;
// Texts from this size on are read in parts on the pool; the first part,
// read before the others can start, is short.
constexpr std::size_t kPartsFrom = std::size_t{8} << 20;
constexpr std::size_t kPartBytes = std::size_t{2} << 20;
constexpr std::size_t kFirstCut = std::size_t{256} << 10;
// How far past a part's place its ',' is looked for.
constexpr std::size_t kAnchorWindow = std::size_t{1} << 20;

// Reads c on from `from` to its text's end a stretch at a time; false on a
// fault; stopped when look() asked to stop.
bool read_stretches(StrictCheck& c, std::size_t from, std::size_t end, bool (*look)(), bool& stopped) {
  for (std::size_t at = from; at < end;) {
    if (look != nullptr && look()) {
      stopped = true;
      return true;
    }
    at = std::min(end, at + kStretch);
    if (!c.read_to(at)) return false;
  }
  return c.read_to(end);
}

// A ',' between values, by what ends the value before it and begins the one
// after it (whitespace aside): 0 where either byte begins or ends no value.
unsigned anchor_shape(std::string_view t, std::size_t comma) {
  std::size_t b = comma, a = comma + 1;
  while (b > 0 && is_space(t[b - 1])) --b;
  while (a < t.size() && is_space(t[a])) ++a;
  if (b == 0 || a >= t.size()) return 0;
  const char before = t[b - 1], after = t[a];
  const char ends = num::is_digit(before) ? '0' : (before == 'e' || before == 'l') ? 'w'
                  : (before == '"' || before == ']' || before == '}') ? before : 0;
  const char begins = (num::is_digit(after) || after == '-') ? '0' : (after == 't' || after == 'f' || after == 'n') ? 'w'
                    : (after == '"' || after == '[' || after == '{') ? after : 0;
  return ends && begins ? static_cast<unsigned>(static_cast<unsigned char>(ends)) << 8 |
                              static_cast<unsigned char>(begins)
                        : 0;
}

// The first ',' in [from, to) of the shape (any shape when 0), or npos.
std::size_t anchor_in(std::string_view t, std::size_t from, std::size_t to, unsigned& shape) {
  to = std::min(to, t.size());
  for (std::size_t p = from; p < to;) {
    const void* hit = std::memchr(t.data() + p, ',', to - p);
    if (!hit) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
    const unsigned s = anchor_shape(t, at);
    if (s != 0 && (shape == 0 || s == shape)) {
      shape = s;
      return at;
    }
    p = at + 1;
  }
  return std::string_view::npos;
}

JsonVerdict verdict(const StrictCheck& c, bool ok) {
  return ok ? JsonVerdict{} : JsonVerdict{false, c.fault_at(), c.expected()};
}

JsonVerdict whole(std::string_view text, std::size_t from, StrictCheck c, bool (*look)()) {
  bool stopped = false;
  const bool ok = read_stretches(c, from, text.size(), look, stopped);
  return stopped ? JsonVerdict{} : verdict(c, ok);
}

}  // namespace

// ---------------------------------------------------------------------------
// The fast verdict. Where AVX2 and the carry-less multiply are there, a text
// is first read 64 bytes at a time into bit masks (quotes, escapes, strings,
// structural bytes, the bytes of numbers), numbers are checked whole from
// the masks, and the grammar is walked over the tokens alone. It answers
// only "valid" or "not sure": a text it is not sure of (not JSON, nesting
// past 64 levels) is read again by StrictCheck, which gives the verdict and
// the fault, so that the fast path decides nothing the detailed one would
// not.
#if defined(__x86_64__)
namespace {

struct FastMasks {
  uint64_t quote = 0, slash = 0, control = 0, space = 0, structural = 0;
  uint64_t digit = 0, zero = 0, minus = 0, plus = 0, dot = 0, exp = 0;
  uint64_t comma = 0, open = 0, close = 0;
};

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t lanes_mask(__m256i lo, __m256i hi) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) | static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t equal_mask(__m256i a, __m256i b, char c) {
  const __m256i k = _mm256_set1_epi8(c);
  return lanes_mask(_mm256_cmpeq_epi8(a, k), _mm256_cmpeq_epi8(b, k));
}

[[gnu::target("avx2"), gnu::always_inline]] inline FastMasks fast_classify(const char* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  FastMasks m;
  m.quote = equal_mask(a, b, '"');
  m.slash = equal_mask(a, b, '\\');
  const __m256i below = _mm256_set1_epi8(0x1F);
  m.control = lanes_mask(_mm256_cmpeq_epi8(_mm256_max_epu8(a, below), below), _mm256_cmpeq_epi8(_mm256_max_epu8(b, below), below));
  // Whitespace by its low nibble: ' ' 0x20, '\t' 0x09, '\n' 0x0A, '\r' 0x0D.
  const __m256i spaces = _mm256_setr_epi8(0x20, -128, -128, -128, -128, -128, -128, -128, -128, 0x09, 0x0A, -128, -128, 0x0D, -128, -128,
                                          0x20, -128, -128, -128, -128, -128, -128, -128, -128, 0x09, 0x0A, -128, -128, 0x0D, -128, -128);
  m.space = lanes_mask(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, a), a), _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, b), b));
  // '[' and ']' differ from '{' and '}' only in the 0x20 bit, 'E' from 'e'.
  const __m256i x20 = _mm256_set1_epi8(0x20);
  const __m256i la = _mm256_or_si256(a, x20), lb = _mm256_or_si256(b, x20);
  m.structural = equal_mask(la, lb, '{') | equal_mask(la, lb, '}') | equal_mask(a, b, ':') | equal_mask(a, b, ',');
  const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
  const __m256i da = _mm256_sub_epi8(a, zero), db = _mm256_sub_epi8(b, zero);
  m.digit = lanes_mask(_mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da), _mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db));
  m.zero = equal_mask(a, b, '0');
  m.minus = equal_mask(a, b, '-');
  m.plus = equal_mask(a, b, '+');
  m.dot = equal_mask(a, b, '.');
  m.exp = equal_mask(la, lb, 'e');
  m.comma = equal_mask(a, b, ',');
  m.open = equal_mask(a, b, '[');
  m.close = equal_mask(a, b, ']');
  return m;
}

// The bytes of the 64 from p that may follow a backslash besides a quote
// and a backslash (/bfnrtu), the u among them, and the hex digits.
[[gnu::target("avx2"), gnu::always_inline]] inline void escape_masks(const char* p, uint64_t& escapable, uint64_t& u, uint64_t& hex) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  u = equal_mask(a, b, 'u');
  escapable = u | equal_mask(a, b, '/') | equal_mask(a, b, 'b') | equal_mask(a, b, 'f') | equal_mask(a, b, 'n') |
              equal_mask(a, b, 'r') | equal_mask(a, b, 't');
  const __m256i nine = _mm256_set1_epi8(9), five = _mm256_set1_epi8(5);
  const __m256i da = _mm256_sub_epi8(a, _mm256_set1_epi8('0')), db = _mm256_sub_epi8(b, _mm256_set1_epi8('0'));
  const __m256i x20 = _mm256_set1_epi8(0x20), letter_a = _mm256_set1_epi8('a');
  const __m256i la = _mm256_sub_epi8(_mm256_or_si256(a, x20), letter_a), lb = _mm256_sub_epi8(_mm256_or_si256(b, x20), letter_a);
  hex = lanes_mask(_mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da), _mm256_cmpeq_epi8(_mm256_min_epu8(la, five), la)),
                   _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db), _mm256_cmpeq_epi8(_mm256_min_epu8(lb, five), lb)));
}

// Whitespace by its low nibble, in each 16-byte lane: ' ' 0x20, '\t' 0x09,
// '\n' 0x0A, '\r' 0x0D; no byte with the high bit set matches.
constexpr auto kSpaceLanes = [] {
  std::array<char, 64> t{};
  for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<char>(0x80);
  for (std::size_t l = 0; l < 64; l += 16) t[l] = 0x20, t[l + 9] = 0x09, t[l + 10] = 0x0A, t[l + 13] = 0x0D;
  return t;
}();

[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t eq(__m512i v, char c) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// The same masks from one 64-byte load where AVX-512's byte lanes are there.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline FastMasks fast_classify_wide(const char* p) {
  const __m512i a = _mm512_loadu_si512(p);
  FastMasks m;
  m.quote = eq(a, '"');
  m.slash = eq(a, '\\');
  m.control = _mm512_cmple_epu8_mask(a, _mm512_set1_epi8(0x1F));
  const __m512i spaces = _mm512_loadu_si512(kSpaceLanes.data());
  m.space = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(spaces, a), a);
  const __m512i la = _mm512_or_si512(a, _mm512_set1_epi8(0x20));
  m.comma = eq(a, ',');
  m.open = eq(a, '[');
  m.close = eq(a, ']');
  m.structural = eq(la, '{') | eq(la, '}') | eq(a, ':') | m.comma;
  m.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  m.zero = eq(a, '0');
  m.minus = eq(a, '-');
  m.plus = eq(a, '+');
  m.dot = eq(a, '.');
  m.exp = eq(la, 'e');
  return m;
}

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline uint64_t clmul_prefix_xor(uint64_t m) {
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<int64_t>(m)), _mm_set1_epi8(-1), 0)));
}

// Bytes after which a word (true, false, null) may end: whitespace, the
// structural bytes and a quote, or the text's end.
constexpr auto kWordEnds = [] {
  std::array<bool, 256> t{};
  for (const char c : {' ', '\t', '\n', '\r', '{', '}', '[', ']', ':', ',', '"'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();


// A word (true, false, null) at the text's byte at, whose first byte is c,
// ending where a value may end; false for any other run.
inline bool word_at(std::string_view t, char c, std::size_t at) {
  if (c != 't' && c != 'n' && c != 'f') return false;
  const std::size_t len = c == 'f' ? 5 : 4;
  if (t.size() - at < len || std::memcmp(t.data() + at, c == 't' ? "true" : c == 'n' ? "null" : "false", len) != 0)
    return false;
  return at + len >= t.size() || kWordEnds[static_cast<unsigned char>(t[at + len])];
}

// What the read carries from one block to the next; a plain value, so that
// the loop over the blocks keeps it in registers.
struct FastState {
  [[gnu::target("avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline bool block(std::string_view t, const char* p,
                                                                               std::size_t base, const FastMasks& m);
  [[gnu::target("avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline bool array_tokens(
      std::string_view t, const char* p, std::size_t base, const FastMasks& m, uint64_t structural, uint64_t single,
      uint64_t words);

  // A block inside a string, no number running into it (in_string all
  // ones, prev_r 0), that holds no quote ending the string and no control
  // byte leaves the state but for its escapes as block() would: read:
  // its escapes alone read, the other masks never made (the blocks of a
  // long string argument); fault: an escape is not the RFC's; no: the block
  // is left to block().
  enum class Quick : uint8_t { read, fault, no };
  [[gnu::target("avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline Quick string_block(const char* p);
  // The same from one 64-byte load where AVX-512's byte lanes are there.
  [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline Quick string_block_wide(const char* p);
  // escapes() from the block's masks of the bytes that may follow a
  // backslash (/bfnrtu), its u and its hex digits.
  [[gnu::target("avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline bool escapes_from(
      uint64_t slash_bytes, uint64_t quote_bytes, uint64_t escapable, uint64_t u, uint64_t hex, uint64_t& escaped);
  // The escapes of the 64 bytes from p: escaped set to the bytes they
  // escape; false where one is not the RFC's.
  [[gnu::target("avx2,bmi,bmi2,pclmul"), gnu::always_inline]] inline bool escapes(const char* p, uint64_t slash_bytes,
                                                                                uint64_t quote_bytes, uint64_t& escaped);

  uint64_t escaped_next = 0;  // bit 0: the first byte is escaped
  uint64_t hex_due = 0;       // the first bytes that a \u of the block before wants hex digits
  uint64_t in_string = 0;     // all ones inside a string
  uint64_t scalar63 = 0, number_carry = 0, frac_carry = 0, exp_carry = 0;
  uint64_t prev_r = 0, prev_d = 0, prev_dot = 0, prev_exp = 0, prev_zero_int = 0, prev_exp_sign = 0,
           prev_ns_minus = 0;
  // The grammar: state and a bit per open level (1 an object).
  enum : uint8_t { value, value_or_close, key, key_or_close, colon, next } want_ = value;
  unsigned depth_ = 0;
  uint64_t levels_ = 0;
  MemberCheck* members = nullptr;
};

class FastCheck {
 public:
  FastCheck(std::string_view text, bool narrow, MemberCheck* members)
      : t_(text),
        wide_(!narrow && cpu::has_avx512bw()),
        lead_((64 - reinterpret_cast<std::uintptr_t>(text.data()) % 64) % 64) {
    state_.members = members;
  }

  // Reads blocks up to about `upto`; false once not sure. done() after the
  // whole text (and the flush block past it) was read.
  [[gnu::target("avx2,bmi,bmi2,pclmul")]] bool read_to(std::size_t upto);
  bool done() const { return done_; }

 private:
  [[gnu::target("avx512f,avx512bw,avx2,bmi,bmi2,pclmul")]] bool read_wide(std::size_t upto);

  std::string_view t_;
  bool wide_;
  std::size_t lead_;  // the bytes before the text's first 64-byte boundary
  std::size_t at_ = 0;
  bool done_ = false;
  FastState state_;
};

// A block inside an array whose tokens are brackets, commas and values
// alone (no object), read at once: the tokens' kinds packed in token order
// (pext), each token checked against the next by shifts. Levels are closed
// only where the block can neither close the outermost one nor reach one
// that is an object. False where the block is left to the token walk.
bool FastState::array_tokens(std::string_view t, const char* p, std::size_t base, const FastMasks& m,
                              uint64_t structural, uint64_t single, uint64_t words) {
  if (depth_ == 0 || (levels_ & 1) != 0 || !(want_ == value || want_ == value_or_close || want_ == next)) return false;
  const uint64_t comma = structural & m.comma, open = structural & m.open, close = structural & m.close;
  if ((structural & ~(comma | open | close)) != 0) return false;
  const uint64_t all = structural | single;
  const auto count = static_cast<unsigned>(__builtin_popcountll(all));
  const uint64_t within = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  if ((open | close | words) == 0) {
    // Values and commas alone: they take turns.
    constexpr uint64_t odd = 0xAAAAAAAAAAAAAAAAull;
    const uint64_t k = _pext_u64(comma, all);
    const bool value_first = want_ != next;
    if (k != ((value_first ? odd : ~odd) & within)) return false;
    if ((count & 1) != 0) want_ = value_first ? next : value;
    return true;
  }
  const auto opens = static_cast<unsigned>(__builtin_popcountll(open));
  const auto closes = static_cast<unsigned>(__builtin_popcountll(close));
  if (depth_ + opens > 64) return false;
  const uint64_t k = _pext_u64(comma, all), o = _pext_u64(open, all), c = _pext_u64(close, all),
                 s = _pext_u64(single, all);
  // How many of the levels open at the block's start it closes: the most
  // closes ahead of opens after any token.
  int dip = 0;
  for (uint64_t rest = c; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<unsigned>(__builtin_ctzll(rest));
    const uint64_t upto = j == 63 ? ~uint64_t{0} : (uint64_t{2} << j) - 1;
    dip = std::max(dip, __builtin_popcountll(c & upto) - __builtin_popcountll(o & upto));
  }
  // The outermost level stays open; every level the block closes of those,
  // and the one then innermost, is an array.
  if (static_cast<unsigned>(dip) >= depth_ || (levels_ << (63 - dip)) != 0) return false;
  const uint64_t v = o | s, e = s | c;
  const uint64_t pairs = count == 64 ? ~uint64_t{0} >> 1 : (uint64_t{1} << (count - 1)) - 1;
  if ((((k & ~(v >> 1)) | (o & ~((v | c) >> 1)) | (e & ~((k | c) >> 1))) & pairs) != 0) return false;
  const uint64_t first = want_ == value ? v : want_ == value_or_close ? v | c : k | c;
  if ((first & 1) == 0) return false;
  for (; words != 0; words &= words - 1) {
    const auto i = static_cast<unsigned>(__builtin_ctzll(words));
    if (!word_at(t, p[i], base + i)) return false;
  }
  const uint64_t last = uint64_t{1} << (count - 1);
  want_ = (k & last) != 0 ? value : (o & last) != 0 ? value_or_close : next;
  depth_ = depth_ + opens - closes;
  levels_ = opens >= closes ? levels_ << (opens - closes) : levels_ >> (closes - opens);
  return true;
}

bool FastState::escapes_from(uint64_t slash_bytes, uint64_t quote_bytes, uint64_t escapable, uint64_t u, uint64_t hex,
                             uint64_t& escaped) {
  // Escaped bytes: those after an odd run of backslashes.
  constexpr uint64_t even = 0x5555555555555555ull;
  const uint64_t slash = slash_bytes & ~escaped_next;
  const uint64_t follows = slash << 1 | escaped_next;
  const uint64_t odd_starts = slash & ~even & ~follows;
  unsigned long long sum = 0;
  escaped_next = __builtin_uaddll_overflow(odd_starts, slash, &sum) ? 1 : 0;
  escaped = ((even ^ (sum << 1)) & follows);
  // Every escape is one of the RFC's, and the four bytes after each \u
  // are hex digits (those past the block checked in the next one).
  if ((escaped & ~(escapable | quote_bytes | slash_bytes)) != 0) return false;
  u &= escaped;
  if (((hex_due | u << 1 | u << 2 | u << 3 | u << 4) & ~hex) != 0) return false;
  hex_due = u >> 63 | u >> 62 | u >> 61 | u >> 60;
  return true;
}

bool FastState::escapes(const char* p, uint64_t slash_bytes, uint64_t quote_bytes, uint64_t& escaped) {
  uint64_t escapable = 0, u = 0, hex = 0;
  escape_masks(p, escapable, u, hex);
  return escapes_from(slash_bytes, quote_bytes, escapable, u, hex, escaped);
}

FastState::Quick FastState::string_block_wide(const char* p) {
  const __m512i a = _mm512_loadu_si512(p);
  if (_mm512_cmple_epu8_mask(a, _mm512_set1_epi8(0x1F)) != 0) return Quick::no;
  const uint64_t quote = eq(a, '"'), slash = eq(a, '\\');
  const uint64_t next_before = escaped_next, due_before = hex_due;
  uint64_t escaped = escaped_next;
  if ((slash | escaped_next | hex_due) != 0) {
    const uint64_t u = eq(a, 'u');
    const uint64_t escapable = u | eq(a, '/') | eq(a, 'b') | eq(a, 'f') | eq(a, 'n') | eq(a, 'r') | eq(a, 't');
    const uint64_t hex = _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, _mm512_set1_epi8('0')), _mm512_set1_epi8(9)) |
                         _mm512_cmple_epu8_mask(_mm512_sub_epi8(_mm512_or_si512(a, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
                                                _mm512_set1_epi8(5));
    if (!escapes_from(slash, quote, escapable, u, hex, escaped)) return Quick::fault;
  }
  if ((quote & ~escaped) == 0) return Quick::read;
  escaped_next = next_before, hex_due = due_before;
  return Quick::no;
}

FastState::Quick FastState::string_block(const char* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i below = _mm256_set1_epi8(0x1F);
  if (lanes_mask(_mm256_cmpeq_epi8(_mm256_max_epu8(a, below), below), _mm256_cmpeq_epi8(_mm256_max_epu8(b, below), below)) != 0)
    return Quick::no;
  const uint64_t quote = equal_mask(a, b, '"'), slash = equal_mask(a, b, '\\');
  const uint64_t next_before = escaped_next, due_before = hex_due;
  uint64_t escaped = escaped_next;
  if ((slash | escaped_next | hex_due) != 0 && !escapes(p, slash, quote, escaped)) return Quick::fault;
  if ((quote & ~escaped) == 0) return Quick::read;
  escaped_next = next_before, hex_due = due_before;
  return Quick::no;
}

bool FastState::block(std::string_view t_, const char* p, std::size_t base, const FastMasks& m) {
  uint64_t escaped = escaped_next;
  if ((m.slash | escaped_next | hex_due) != 0 && !escapes(p, m.slash, m.quote, escaped)) return false;
  const uint64_t quote = m.quote & ~escaped;
  // An opening quote and the bytes it opens (none in a block of numbers).
  const uint64_t inside = (quote | in_string) == 0 ? 0 : clmul_prefix_xor(quote) ^ in_string;
  in_string = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
  if ((m.control & inside) != 0) return false;
  const uint64_t outside = ~(inside | quote);
  const uint64_t scalar = outside & ~m.space & ~m.structural;
  const uint64_t starts = scalar & ~(scalar << 1 | scalar63);
  scalar63 = scalar >> 63;
  // Runs that begin with a digit or '-' are numbers, their bytes r.
  const uint64_t ns = starts & (m.digit | m.minus);
  unsigned long long sum = 0;
  const bool c1 = __builtin_uaddll_overflow(scalar, ns, &sum);
  const bool c2 = __builtin_uaddll_overflow(sum, number_carry, &sum);
  number_carry = (c1 || c2) ? 1 : 0;
  const uint64_t r = (sum ^ scalar) & scalar;
  uint64_t err = 0;
  if ((r | prev_r) != 0) {
    // A number's '.', 'e' and end each follow a digit, and a sign follows
    // its 'e' (a '-' may begin the number instead): every byte out of place
    // after a '.', an 'e' or a sign is then one of these.
    const uint64_t d = m.digit & r, minus = m.minus & r, dot = m.dot & r;
    auto sh = [](uint64_t x, uint64_t prev) { return x << 1 | prev >> 63; };
    const uint64_t after_digit = sh(d, prev_d), after_dot = sh(dot, prev_dot);
    const uint64_t end = sh(r, prev_r) & ~r;
    const uint64_t exp_or_plus = (m.exp | m.plus) & r;
    // A leading zero stands alone.
    const uint64_t ns_minus = ns & m.minus;
    const uint64_t zero_int = ((ns & m.zero) | (sh(ns_minus, prev_ns_minus) & m.zero)) & r;
    err |= sh(zero_int, prev_zero_int) & d;
    // After a fraction's digits no second '.': the digit run after a '.'
    // ends in no '.'.
    unsigned long long fr = 0;
    const bool f1 = __builtin_uaddll_overflow(d, after_dot & d, &fr);
    const bool f2 = __builtin_uaddll_overflow(fr, frac_carry, &fr);
    frac_carry = (f1 || f2) ? 1 : 0;
    err |= (fr & ~d) & dot;
    if ((exp_or_plus | ((prev_exp | prev_exp_sign) >> 63) | exp_carry) == 0) {
      // No exponent near.
      err |= r & ~(d | minus | dot);
      err |= (dot | end) & ~after_digit;
      err |= minus & ~ns;
      prev_exp = 0, prev_exp_sign = 0;
    } else {
      const uint64_t sign = (m.minus | m.plus) & r, ex = m.exp & r;
      const uint64_t after_exp = sh(ex, prev_exp);
      err |= r & ~(d | sign | dot | ex);
      err |= (dot | ex | end) & ~after_digit;
      err |= minus & ~(ns | after_exp);
      err |= (m.plus & r) & ~after_exp;
      // The digit run after an exponent ends the number: no '.' or 'e' then.
      const uint64_t exp_sign = after_exp & sign;
      const uint64_t exp_digits = (after_exp & d) | (sh(exp_sign, prev_exp_sign) & d);
      unsigned long long xs = 0;
      const bool x1 = __builtin_uaddll_overflow(d, exp_digits, &xs);
      const bool x2 = __builtin_uaddll_overflow(xs, exp_carry, &xs);
      exp_carry = (x1 || x2) ? 1 : 0;
      err |= (xs & ~d) & (dot | ex);
      prev_exp = ex, prev_exp_sign = exp_sign;
    }
    prev_r = r, prev_d = d, prev_dot = dot;
    prev_zero_int = zero_int, prev_ns_minus = ns_minus;
  }
  if (err != 0) return false;
  // The grammar over the tokens: structural bytes, opening quotes, runs.
  uint64_t tokens = (outside & m.structural) | (quote & inside) | starts;
  if (tokens != 0 && array_tokens(t_, p, base, m, outside & m.structural, (quote & inside) | starts, starts & ~ns))
    return true;
  for (; tokens != 0; tokens &= tokens - 1) {
    const auto i = static_cast<unsigned>(__builtin_ctzll(tokens));
    const char c = p[i];
    switch (want_) {
      case next:
        if (c == ',') {
          if (depth_ == 0) return false;
          want_ = (levels_ & 1) != 0 ? key : value;
        } else if ((c == '}' && depth_ != 0 && (levels_ & 1) != 0) || (c == ']' && depth_ != 0 && (levels_ & 1) == 0)) {
          if (c == '}' && members) members->close();
          levels_ >>= 1;
          --depth_;
        } else {
          return false;
        }
        continue;
      case colon:
        if (c != ':') return false;
        want_ = value;
        continue;
      case key_or_close:
        if (c == '}') {
          if (members) members->close();
          levels_ >>= 1;
          --depth_;
          want_ = next;
          continue;
        }
        [[fallthrough]];
      case key:
        if (c != '"') return false;
        if (members) members->key(base + i);
        want_ = colon;
        continue;
      case value_or_close:
        if (c == ']') {
          levels_ >>= 1;
          --depth_;
          want_ = next;
          continue;
        }
        [[fallthrough]];
      case value: break;
    }
    switch (c) {
      case '"': want_ = next; continue;
      case '[':
      case '{':
        if (depth_ == 64) return false;
        if (c == '{' && members) members->open(base + i);
        levels_ = levels_ << 1 | (c == '{' ? 1 : 0);
        ++depth_;
        want_ = c == '{' ? key_or_close : value_or_close;
        continue;
      case 't':
      case 'n':
      case 'f':
        if (!word_at(t_, c, base + i)) return false;
        want_ = next;
        continue;
      default:
        if (c != '-' && !num::is_digit(c)) return false;  // a number, checked above
        want_ = next;
        continue;
    }
  }
  return true;
}

// The loop over the blocks, once for each way of classifying them (a
// function's instruction set cannot be chosen by a template argument). The
// blocks are read from the text's first 64-byte boundary, the bytes before
// it as a block led by spaces (a load across two cache lines costs about
// twice one within a line, and a frame's text begins 4 bytes into its
// buffer); the tail is read padded with spaces, then a block of spaces
// settles what the last bytes left open.
#define VORN_FAST_READ_BLOCKS(classify, quick) \
  const std::size_t n = t_.size(); \
  FastState st = state_; \
  std::size_t at = at_; \
  if (at == 0 && lead_ != 0 && lead_ < n) { \
    alignas(64) char front[64]; \
    std::memset(front, ' ', sizeof front); \
    std::memcpy(front + (64 - lead_), t_.data(), lead_); \
    if (!st.block(t_, front, std::size_t{0} - (64 - lead_), classify(front))) return false; \
    at = lead_; \
  } \
  while (at + 64 <= n && at < upto) { \
    if (st.in_string == ~uint64_t{0} && st.prev_r == 0) { \
      const FastState::Quick q = st.quick(t_.data() + at); \
      if (q == FastState::Quick::fault) return false; \
      if (q == FastState::Quick::read) { \
        at += 64; \
        continue; \
      } \
    } \
    if (!st.block(t_, t_.data() + at, at, classify(t_.data() + at))) return false; \
    at += 64; \
  } \
  if (at < upto || upto >= n) { \
    alignas(32) char pad[64]; \
    std::memset(pad, ' ', sizeof pad); \
    if (at < n) { \
      std::memcpy(pad, t_.data() + at, n - at); \
      if (!st.block(t_, pad, at, classify(pad))) return false; \
      std::memset(pad, ' ', sizeof pad); \
    } \
    if (!st.block(t_, pad, n, classify(pad))) return false; \
    at_ = n; \
    done_ = true; \
    return st.in_string == 0 && st.escaped_next == 0 && st.want_ == FastState::next && st.depth_ == 0; \
  } \
  at_ = at; \
  state_ = st; \
  return true;

bool FastCheck::read_to(std::size_t upto) {
  if (wide_) return read_wide(upto);
  VORN_FAST_READ_BLOCKS(fast_classify, string_block)
}

bool FastCheck::read_wide(std::size_t upto) { VORN_FAST_READ_BLOCKS(fast_classify_wide, string_block_wide) }

#undef VORN_FAST_READ_BLOCKS

}  // namespace
#endif

namespace {

// whole() with the keys noted in members (read from the start: members is
// cleared first).
JsonVerdict whole_from_start(std::string_view text, bool (*look)(), MemberCheck& members) {
  members.clear();
  StrictCheck c(text);
  c.watch_members(&members);
  JsonVerdict v = whole(text, 0, c, look);
  if (v.ok) members.into(v);
  return v;
}

JsonVerdict detailed_check(std::string_view text, bool (*look)(), MemberCheck& members) {
  const std::size_t n = text.size();
  const auto cores = static_cast<std::size_t>(std::max(1, parallel::physical_cores()));
  const std::size_t parts = n >= kPartsFrom && cores > 1 ? std::min(n / kPartBytes, 4 * cores) : 1;
  unsigned shape = 0;
  std::vector<std::size_t> cuts;  // the parts' ',' after the first part's
  if (parts > 1) {
    const std::size_t first = anchor_in(text, kFirstCut, kFirstCut + kAnchorWindow, shape);
    if (first != std::string_view::npos) cuts.push_back(first);
    for (std::size_t k = 1; k < parts && !cuts.empty(); ++k) {
      const std::size_t at = std::max(n / parts * k, cuts.back() + kPartBytes / 2);
      if (at >= n) break;
      const std::size_t cut = anchor_in(text, at, at + kAnchorWindow, shape);
      if (cut != std::string_view::npos) cuts.push_back(cut);
    }
  }
  if (cuts.size() < 2) return whole_from_start(text, look, members);
  // The first part is read alone: it ends between two values, in the state
  // the others are guessed to start in.
  members.clear();
  StrictCheck first(text.substr(0, cuts[0]));
  first.watch_members(&members);
  bool stopped = false;
  if (read_stretches(first, 0, cuts[0], look, stopped)) {
    if (stopped) return {};
    return whole_from_start(text, look, members);  // a whole value before the cut: no guess to make
  }
  if (!first.ended_between(cuts[0])) {
    if (first.fault_at() < cuts[0]) return verdict(first, false);
    return whole_from_start(text, look, members);
  }
  // Part k reads from cuts[k] to cuts[k + 1] (the last to the end).
  const std::size_t m = cuts.size();
  std::vector<StrictCheck> checks;
  std::vector<MemberCheck> part_members(m, MemberCheck(text));
  checks.reserve(m);
  for (std::size_t k = 0; k < m; ++k) {
    checks.push_back(first.resumed(text.substr(0, k + 1 < m ? cuts[k + 1] : n), cuts[k]));
    checks.back().watch_members(&part_members[k]);
  }
  std::vector<char> ok(m, 0), part_stopped(m, 0);
  parallel::parallel_for(static_cast<int64_t>(m), [&](int64_t i) {
    const auto k = static_cast<std::size_t>(i);
    bool s = false;
    ok[k] = read_stretches(checks[k], cuts[k], k + 1 < m ? cuts[k + 1] : n, look, s) ? 1 : 0;
    part_stopped[k] = s ? 1 : 0;
  });
  // Part k's start is confirmed: the first part ended there, or part k - 1,
  // itself confirmed, ended at its cut with the same levels open.
  for (std::size_t k = 0; k < m; ++k) {
    const StrictCheck& c = checks[k];
    if (part_stopped[k]) return {};
    if (k + 1 == m) {
      JsonVerdict v = verdict(c, ok[k] != 0);
      members.take_on(part_members[k]);
      if (v.ok) members.into(v);
      return v;
    }
    if (!ok[k] && c.fault_at() < cuts[k + 1]) return verdict(c, false);
    if (ok[k] || !c.ended_between(cuts[k + 1]) || !c.same_levels(first)) {
      // The guess failed: read on from here.
      MemberCheck rest(text);
      StrictCheck on = first.resumed(text, cuts[k]);
      on.watch_members(&rest);
      JsonVerdict v = whole(text, cuts[k], on, look);
      members.take_on(rest);
      if (v.ok) members.into(v);
      return v;
    }
    members.take_on(part_members[k]);
  }
  return {};
}

}  // namespace

namespace {

bool fast_read(std::string_view text, bool (*look)(), bool& stopped, bool blocks_of_32, MemberCheck* members) {
  stopped = false;
#if defined(__x86_64__)
  static const bool usable = cpu::has_avx2() && cpu::has_bmi2() && cpu::has_pclmul();
  if (usable) {
    FastCheck f(text, blocks_of_32, members);
    for (std::size_t at = 0; !f.done();) {
      if (look != nullptr && look()) {
        stopped = true;
        return true;
      }
      at += kStretch;
      if (!f.read_to(at)) return false;
    }
    return true;
  }
#endif
  (void)text;
  (void)look;
  (void)blocks_of_32;
  (void)members;
  return false;
}

}  // namespace

bool fast_check_valid(std::string_view text, bool (*look)(), bool& stopped, bool blocks_of_32) {
  return fast_read(text, look, stopped, blocks_of_32, nullptr);
}

JsonVerdict check_json(std::string_view text, bool (*look)()) {
  // A short text is read faster by the byte reads than by blocks; one long
  // enough to be read in parts on the pool (more than one core), faster in
  // parts by the byte reads than by the blocks on one core.
  constexpr std::size_t kFastFrom = 256;
  const bool in_parts = text.size() >= kPartsFrom && parallel::physical_cores() > 1;
  bool stopped = false;
  // Kept from call to call: a small request's keys are noted without an
  // allocation.
  thread_local MemberCheck members{std::string_view{}};
  members.reset(text);
  JsonVerdict v;
  if (text.size() >= kFastFrom && !in_parts && fast_read(text, look, stopped, false, &members)) {
    if (!stopped) members.into(v);
  } else {
    v = detailed_check(text, look, members);
  }
  members.reset({});
  return v;
}

}  // namespace vorn::json
