// Module compression.lz77: greedy LZ77 over Int symbols with a window scan
// (over a byte copy, many positions at a time, when the symbols are bytes).
// A token is (offset, length, next_symbol): copy `length` symbols from
// `offset` back, then the literal; -1 as the literal ends the data. Among
// equally long matches the farthest wins, and a match may run on into the
// symbols it produces.
#include "library/compression/lz77.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_LZ77_X86 1
#endif

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/huge_pages.h"
#include "core/utf8.h"
#include "core/work_meter.h"
#include "library/compression/output_pages.h"

namespace vorn::lib::compression::lz77 {

using IntList = std::vector<int64_t>;

namespace {

struct Match {
  int64_t offset = 0;
  int64_t length = 0;
};

// The longest match for data[pos...] starting in the window.
Match longest_match(const IntList& data, int64_t pos, int64_t window, int64_t lookahead) {
  const int64_t n = static_cast<int64_t>(data.size());
  if (pos <= 0 || window <= 0 || lookahead <= 0 || pos >= n) return {};
  const int64_t start = window >= pos ? 0 : pos - window;
  const int64_t limit = std::min(lookahead, n - pos);
  const int64_t* d = data.data();
  const int64_t* ahead = d + pos;
  Match best;
  // A compare a window position, and a compare an extended symbol.
  for (int64_t s : guard::passes(start, pos, guard::kOp)) {
    if (d[s] != ahead[0]) continue;
    const int64_t offset = pos - s;
    int64_t j = 1;
    // Inside the window the source is data[s + j]; past pos it repeats the
    // last `offset` symbols, which are the ones already matched.
    while (j < limit && (j < offset ? d[s + j] : ahead[j - offset]) == ahead[j]) ++j;
    guard::charge(static_cast<uint64_t>(j) * guard::kOp);
    if (j > best.length) {
      best = {offset, j};
      if (j == limit) break;  // no nearer candidate can be longer
    }
  }
  return best;
}

// Byte symbols (every value 0 to 255, the usual case) are searched over a
// byte copy, 64 window positions at a time: bit i of level k says that the
// candidate at from + i agrees with the lookahead on its first k + 1 symbols.
// Only candidates that pass every level are extended one by one. The winner
// is longest_match's: a candidate's match length is the number of levels it
// passes plus its extension, and the scan stops at the first candidate
// reaching the cap. A chunk of 64 positions pays its own work (measured 8 ns),
// an extension a short step per 16 symbols.
constexpr unsigned kLevels = 4;
// Bytes readable past the end of the copy: a level load starts at most
// kLevels - 1 past a candidate and reads 64, an extension reads 16.
constexpr std::size_t kBytePad = 128;

#ifdef VORN_LZ77_X86
uint64_t equal_mask16(const uint8_t* p, __m128i v) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), v)));
}

void level_masks_baseline(const uint8_t* from, const uint8_t* ahead, unsigned levels, uint64_t* masks) {
  uint64_t m = ~uint64_t{0};
  for (unsigned k = 0; k < levels; ++k) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(ahead[k]));
    const uint8_t* p = from + k;
    m &= equal_mask16(p, v) | equal_mask16(p + 16, v) << 16 | equal_mask16(p + 32, v) << 32 |
         equal_mask16(p + 48, v) << 48;
    masks[k] = m;
    if (m == 0) {
      for (++k; k < levels; ++k) masks[k] = 0;
      return;
    }
  }
}

[[gnu::target("avx2")]] void level_masks_avx2(const uint8_t* from, const uint8_t* ahead, unsigned levels,
                                              uint64_t* masks) {
  uint64_t m = ~uint64_t{0};
  for (unsigned k = 0; k < levels; ++k) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(ahead[k]));
    const uint8_t* p = from + k;
    const uint64_t lo = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), v)));
    const uint64_t hi = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), v)));
    m &= lo | hi << 32;
    masks[k] = m;
    if (m == 0) {
      for (++k; k < levels; ++k) masks[k] = 0;
      return;
    }
  }
}

// Symbols a[0, limit) and b[0, limit) have in common from the start.
[[gnu::always_inline]] inline std::size_t common_prefix(const uint8_t* a, const uint8_t* b, std::size_t limit) {
  for (std::size_t j = 0; j < limit; j += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    if (differ != 0) return std::min(limit, j + static_cast<std::size_t>(__builtin_ctz(differ)));
  }
  return limit;
}
#else
void level_masks_baseline(const uint8_t* from, const uint8_t* ahead, unsigned levels, uint64_t* masks) {
  uint64_t m = ~uint64_t{0};
  for (unsigned k = 0; k < levels; ++k) {
    uint64_t eq = 0;
    for (unsigned i = 0; i < 64; ++i) eq |= static_cast<uint64_t>(from[k + i] == ahead[k]) << i;
    masks[k] = m &= eq;
  }
}

[[gnu::always_inline]] inline std::size_t common_prefix(const uint8_t* a, const uint8_t* b, std::size_t limit) {
  std::size_t j = 0;
  while (j < limit && a[j] == b[j]) ++j;
  return j;
}
#endif

// longest_match over the byte copy b of n symbols (kBytePad readable bytes
// beyond). One body, built for AVX2 (with the population count instruction
// every AVX2 processor has) and for the baseline.
template <bool kAvx2>
[[gnu::always_inline]] inline Match byte_match(const uint8_t* b, int64_t n, int64_t pos, int64_t window,
                                               int64_t lookahead) {
  if (pos <= 0 || window <= 0 || lookahead <= 0 || pos >= n) return {};
  const int64_t start = window >= pos ? 0 : pos - window;
  const int64_t limit = std::min(lookahead, n - pos);
  const unsigned levels = static_cast<unsigned>(std::min<int64_t>(limit, kLevels));
  const uint8_t* ahead = b + pos;
  Match best;
  uint64_t masks[kLevels];
  for (int64_t chunk : guard::passes((pos - start + 63) / 64, guard::kFormula)) {
    const int64_t from = start + 64 * chunk;
    const int64_t count = std::min<int64_t>(64, pos - from);
#ifdef VORN_LZ77_X86
    if constexpr (kAvx2) {
      level_masks_avx2(b + from, ahead, levels, masks);
    } else {
      level_masks_baseline(b + from, ahead, levels, masks);
    }
#else
    level_masks_baseline(b + from, ahead, levels, masks);
#endif
    const uint64_t in_window = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    masks[0] &= in_window;
    if (masks[0] == 0) continue;
    for (unsigned k = 1; k < levels; ++k) masks[k] &= in_window;
    uint64_t full = masks[levels - 1];
    // Candidates short of the last level: their best is the first one of the
    // deepest level reached.
    if (full == 0) {
      unsigned k = levels - 1;
      while (masks[k - 1] == 0) --k;  // masks[0] != 0
      if (static_cast<int64_t>(k) > best.length)
        best = {pos - (from + __builtin_ctzll(masks[k - 1])), static_cast<int64_t>(k)};
      continue;
    }
    // The shorter candidates of the chunk lose to a full one.
    uint64_t extended = 0;
    for (; full != 0; full &= full - 1) {
      const int64_t s = from + __builtin_ctzll(full);
      const int64_t j = static_cast<int64_t>(levels) +
                        static_cast<int64_t>(common_prefix(b + s + levels, ahead + levels,
                                                           static_cast<std::size_t>(limit - levels)));
      extended += (1 + static_cast<uint64_t>(j - static_cast<int64_t>(levels)) / 16) * guard::kFewOps;
      if (j > best.length) {
        best = {pos - s, j};
        if (j == limit) {
          guard::charge(extended);
          return best;  // the scan stops here
        }
      }
    }
    guard::charge(extended);
  }
  return best;
}

using ByteMatch = Match (*)(const uint8_t*, int64_t, int64_t, int64_t, int64_t);

Match byte_match_baseline(const uint8_t* b, int64_t n, int64_t pos, int64_t window, int64_t lookahead) {
  return byte_match<false>(b, n, pos, window, lookahead);
}

#ifdef VORN_LZ77_X86
[[gnu::target("avx2,popcnt")]] Match byte_match_avx2(const uint8_t* b, int64_t n, int64_t pos, int64_t window,
                                                     int64_t lookahead) {
  return byte_match<true>(b, n, pos, window, lookahead);
}
#endif

ByteMatch pick_byte_match() {
#ifdef VORN_LZ77_X86
  if (cpu::has_avx2_fma()) return byte_match_avx2;
#endif
  return byte_match_baseline;
}

}  // namespace

// Turns a text into its UTF-8 bytes, each as an Int from 0 to 255, for
// `compression.lz77.lz77_encode`.
// Returns: one Int per byte of the text, in order.
IntList bytes_to_ints(const std::string& text) {
  IntList out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

// Builds a text from Unicode code points, each written as UTF-8. A value that is not a Unicode
// scalar value (negative, above U+10FFFF, or a surrogate) is refused: it spells no text, and the
// empty text would read as the spelling of an empty list.
// Returns: the text the code points spell.
std::string ints_to_string(const IntList& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int64_t v = values[i];
    const uint64_t cp = static_cast<uint64_t>(v);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      fail("values[" + num::format_int(static_cast<int64_t>(i)) + "] = " + num::format_int(v) +
           " is not a Unicode scalar value");
  }
  std::string out;
  for (int64_t v : values) utf8::append_code_point(out, static_cast<unsigned long>(v));
  return out;
}

// Longest match for the symbols starting at pos (0-based) among the start positions of the previous
// `window` symbols, of at most `lookahead` symbols and never past the end; a match may run on into
// the symbols it covers, and of equally long matches the farthest back wins. A pos outside the data
// (below 0, at or past the end) is refused; pos 0 (nothing before it), a window or lookahead below 1
// or no match answers [0, 0].
// Returns: [offset back from pos, match length].
IntList find_longest_match(const IntList& data, int64_t pos, int64_t window, int64_t lookahead) {
  if (pos < 0 || static_cast<uint64_t>(pos) >= data.size()) {
    fail("pos = " + num::format_int(pos) + " is outside the data's " + std::to_string(data.size()) + " symbols");
  }
  const Match m = longest_match(data, pos, window, lookahead);
  return {m.offset, m.length};
}

// Greedy LZ77 over Int symbols: at each position it takes the longest match in the last `window`
// symbols (256 by default), at most `lookahead` symbols long (16 by default), as
// `compression.lz77.find_longest_match` finds it, then the symbol after it as the literal, and
// moves past both. An empty list answers no tokens.
// Returns: the tokens in order: offset (back from the current position, 0 for no copy), length
// (symbols copied) and next_symbol (the literal, -1 when the match reaches the end of the data).
std::vector<LZ77Token> lz77_encode(const IntList& data, int64_t window, int64_t lookahead) {
  std::vector<LZ77Token> out;
  const int64_t n = static_cast<int64_t>(data.size());
  // The byte copy, when every symbol fits a byte.
  std::unique_ptr<uint8_t[]> bytes;
  if (n > 1 && std::all_of(data.begin(), data.end(), [](int64_t v) { return static_cast<uint64_t>(v) < 256; })) {
    bytes.reset(new uint8_t[data.size() + kBytePad]);
    for (std::size_t i = 0; i < data.size(); ++i) bytes[i] = static_cast<uint8_t>(data[i]);
    std::memset(bytes.get() + data.size(), 0, kBytePad);
  }
  const ByteMatch byte_match = pick_byte_match();
  int64_t pos = 0;
  while (pos < n) {
    const Match m = bytes ? byte_match(bytes.get(), n, pos, window, lookahead)
                          : longest_match(data, pos, window, lookahead);
    const int64_t at = pos + m.length;
    out.push_back({m.offset, m.length, at < n ? data[static_cast<std::size_t>(at)] : -1});
    pos = at + 1;
  }
  return out;
}

namespace {

// Symbols a token gives: its copy (when it has one) and its literal.
uint64_t symbols_of(const LZ77Token& t) {
  const bool copies = t.length > 0 && t.offset > 0;
  return (copies ? static_cast<uint64_t>(t.length) : 0) + (t.next_symbol >= 0);
}

uint64_t saturating_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The symbols tokens [first, last) give (saturating); `wide` is set when a
// literal does not fit a byte.
uint64_t count_part(const LZ77Token* first, const LZ77Token* last, bool& wide) {
  uint64_t sum = 0;
  bool any_wide = false;
  for (const LZ77Token* t = first; t != last; ++t) {
    sum = saturating_sum(sum, symbols_of(*t));
    any_wide |= t->next_symbol >= 256;
  }
  wide = any_wide;
  return sum;
}

// Tokens counted per part on the pool.
constexpr std::size_t kCountPart = std::size_t{1} << 16;

// The symbols the tokens give, refused when their list could not fit a
// reply (a symbol at one digit at least).
uint64_t count_symbols(const std::vector<LZ77Token>& tokens, bool& wide) {
  const std::size_t parts = (tokens.size() + kCountPart - 1) / kCountPart;
  uint64_t total = 0;
  wide = false;
  if (parts >= 4 && parallel::physical_cores() >= 2) {
    std::vector<uint64_t> sums(parts);
    std::unique_ptr<bool[]> wides(new bool[parts]);
    parallel::parallel_for(static_cast<int64_t>(parts), [&](int64_t k) {
      const std::size_t first = static_cast<std::size_t>(k) * kCountPart;
      const std::size_t last = std::min(tokens.size(), first + kCountPart);
      sums[static_cast<std::size_t>(k)] =
          count_part(tokens.data() + first, tokens.data() + last, wides[static_cast<std::size_t>(k)]);
    });
    for (std::size_t k = 0; k < parts; ++k) {
      total = saturating_sum(total, sums[k]);
      wide |= wides[k];
    }
  } else {
    total = count_part(tokens.data(), tokens.data() + tokens.size(), wide);
  }
  guard::check_result_ints(total);
  return total;
}

// Bytes kept readable and writable before and after the byte copy: a copy
// of up to 16 symbols from at least 16 back is one 16-byte move (a token
// without a copy moves 16 bytes from just before the end, to no effect).
constexpr std::size_t kSlack = 16;

// Decodes tokens whose literals all fit a byte into b (from b[0]; kSlack
// bytes before it and past the last symbol are there), storing how many
// symbols are final into `progress` now and then (release), and all of
// them at the end, then setting `finished`.
void decode_bytes(const std::vector<LZ77Token>& tokens, uint8_t* b, std::atomic<std::size_t>& progress,
                  std::atomic<bool>& finished) {
  constexpr std::size_t kStep = std::size_t{1} << 14;
  std::size_t p = 0, published = 0;
  for (const LZ77Token& t : tokens) {
    const bool copies = t.length > 0 && t.offset > 0;
    const std::size_t length = copies ? static_cast<std::size_t>(t.length) : 0;
    if (length == 0 || (length <= 16 && t.offset >= 16 && static_cast<uint64_t>(t.offset) <= p)) {
      const std::size_t back = length == 0 ? 16 : static_cast<std::size_t>(t.offset);
      std::memcpy(b + p, b + p - back, 16);
      p += length;
    } else if (static_cast<uint64_t>(t.offset) <= p) {
      uint8_t* to = b + p;
      const uint8_t* from = to - t.offset;
      if (static_cast<uint64_t>(t.offset) >= length) {
        std::memcpy(to, from, length);
      } else {
        for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
      }
      p += length;
    } else {
      for (std::size_t k = 0; k < length; ++k, ++p) {
        const int64_t from = static_cast<int64_t>(p) - t.offset;
        b[p] = from >= 0 ? b[from] : 0;
      }
    }
    b[p] = static_cast<uint8_t>(t.next_symbol);
    p += t.next_symbol >= 0;
    if (p - published >= kStep) {
      progress.store(p, std::memory_order_release);
      published = p;
    }
  }
  progress.store(p, std::memory_order_release);
  finished.store(true, std::memory_order_release);
}

// Appends to out, as Ints, the bytes decode_bytes makes final, following
// it until it has finished.
void widen_behind(IntList& out, const uint8_t* b, const std::atomic<std::size_t>& progress,
                  const std::atomic<bool>& finished) {
  const AppendWidened append_widened = pick_append_widened();
  std::size_t done = 0;
  while (true) {
    const bool last = finished.load(std::memory_order_acquire);
    const std::size_t ready = progress.load(std::memory_order_acquire);
    if (ready - done >= kWidenBlock || (last && ready > done)) {
      const std::size_t m = std::min(kWidenBlock, ready - done);
      append_widened(out, b + done, m);
      done += m;
    } else if (last) {
      return;
    } else {
#ifdef VORN_LZ77_X86
      _mm_pause();
#endif
    }
  }
}

// Symbols from which the byte decoding and the widening run side by side.
constexpr uint64_t kSideBySideFrom = uint64_t{1} << 20;

}  // namespace

// Rebuilds the symbols from LZ77 tokens: each token with a positive offset and length copies that
// many symbols from offset back (a copy may overlap what it writes, and a copy reaching before the
// start of the output writes zeros), then appends next_symbol unless it is negative. A token list
// too long to fit is refused.
// Returns: the decoded symbols in order.
IntList lz77_decode(const std::vector<LZ77Token>& tokens) {
  bool wide = false;
  const uint64_t total = count_symbols(tokens, wide);
  guard::check_allocation(total, sizeof(int64_t));
  IntList out;
  if (wide) {
    out.reserve(total);
  } else {
    // Its pages fault in on the pool (OutputPages).
    const huge_pages::FaultsOwn own;
    out.reserve(total);
  }
  if (!wide) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[total + 3 * kSlack]);
    huge_pages::advise(bytes.get(), total + 3 * kSlack);
    std::memset(bytes.get(), 0, kSlack);
    uint8_t* b = bytes.get() + kSlack;
    const OutputPages pages(out.data(), total * sizeof(int64_t));
    std::atomic<std::size_t> progress{0};
    std::atomic<bool> finished{false};
    if (total < kSideBySideFrom || parallel::physical_cores() < 2) {
      decode_bytes(tokens, b, progress, finished);
      widen_behind(out, b, progress, finished);
      return out;
    }
    // Task 0 decodes the bytes, task 1 widens them as they become final
    // (task 0 has started before task 1 does, so task 1 never waits for a
    // task that is not running), the others fault the output's pages in.
    parallel::parallel_for(2 + pages.parts(), [&](int64_t w) {
      if (w == 0) return decode_bytes(tokens, b, progress, finished);
      if (w == 1) return widen_behind(out, b, progress, finished);
      pages.populate(w - 2);
    });
    return out;
  }
  huge_pages::advise(out.data(), total * sizeof(int64_t));
  for (const LZ77Token& t : tokens) {
    if (t.length > 0 && t.offset > 0) {
      if (static_cast<uint64_t>(t.offset) <= out.size()) {
        // The whole source lies in what is written (room was reserved, so
        // the list never moves while it is read).
        for (int64_t k = 0; k < t.length; ++k) out.push_back(out[out.size() - static_cast<std::size_t>(t.offset)]);
      } else {
        for (int64_t k = 0; k < t.length; ++k) {
          const int64_t from = static_cast<int64_t>(out.size()) - t.offset;
          out.push_back(from >= 0 ? out[static_cast<std::size_t>(from)] : 0);
        }
      }
    }
    if (t.next_symbol >= 0) out.push_back(t.next_symbol);
  }
  return out;
}

// Size ratio of the original symbols to LZ77 tokens counted as three Ints each: first / (3 *
// second), first the number of symbols and second the number of tokens. Zero tokens answer 0.0.
// Returns: the compression ratio (symbols per token Int).
double compression_ratio(int64_t first, int64_t second) {
  if (second == 0) return 0.0;
  const int64_t ints = static_cast<int64_t>(static_cast<uint64_t>(second) * 3);
  return static_cast<double>(first) / static_cast<double>(ints);
}

const Module& module() {
  static const Module m{"compression.lz77",
                        {
                            fn("bytes_to_ints", &bytes_to_ints),
                            fn("ints_to_string", &ints_to_string),
                            fn("find_longest_match", &find_longest_match),
                            fn("lz77_encode", &lz77_encode, int64_t{256}, int64_t{16}),
                            fn("lz77_decode", &lz77_decode),
                            fn("compression_ratio", &compression_ratio),
                        }};
  return m;
}

}  // namespace vorn::lib::compression::lz77
