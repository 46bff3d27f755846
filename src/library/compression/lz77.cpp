// Module compression.lz77: greedy LZ77 over Int symbols with a plain window
// scan. A token is (offset, length, next_symbol): copy `length` symbols from
// `offset` back, then the literal; -1 as the literal ends the data. Among
// equally long matches the farthest wins, and a match may run on into the
// symbols it produces.
#include "library/compression/lz77.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/utf8.h"
#include "core/work_meter.h"

namespace vorn::lib::compression::lz77 {

using IntList = std::vector<int64_t>;

namespace {

// Symbol comparisons (~1 ns each) are charged in batches of this many.
constexpr uint64_t kChargeBatch = uint64_t{1} << 16;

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
  uint64_t compared = static_cast<uint64_t>(pos - start);
  for (int64_t s = start; s < pos; ++s) {
    if (d[s] != ahead[0]) continue;
    const int64_t offset = pos - s;
    int64_t j = 1;
    // Inside the window the source is data[s + j]; past pos it repeats the
    // last `offset` symbols, which are the ones already matched.
    while (j < limit && (j < offset ? d[s + j] : ahead[j - offset]) == ahead[j]) ++j;
    compared += static_cast<uint64_t>(j);
    if (compared >= kChargeBatch) {
      guard::charge(compared);
      compared = 0;
    }
    if (j > best.length) {
      best = {offset, j};
      if (j == limit) break;  // no nearer candidate can be longer
    }
  }
  guard::charge(compared);
  return best;
}

}  // namespace

IntList bytes_to_ints(const std::string& text) {
  IntList out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

// Values that are not Unicode scalar values (negative, above U+10FFFF,
// surrogates) give the empty text.
std::string ints_to_string(const IntList& values) {
  for (int64_t v : values) {
    const uint64_t cp = static_cast<uint64_t>(v);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  }
  std::string out;
  for (int64_t v : values) utf8::append_code_point(out, static_cast<unsigned long>(v));
  return out;
}

IntList find_longest_match(const IntList& data, int64_t pos, int64_t window, int64_t lookahead) {
  const Match m = longest_match(data, pos, window, lookahead);
  return {m.offset, m.length};
}

std::vector<LZ77Token> lz77_encode(const IntList& data, int64_t window, int64_t lookahead) {
  std::vector<LZ77Token> out;
  const int64_t n = static_cast<int64_t>(data.size());
  int64_t pos = 0;
  while (pos < n) {
    const Match m = longest_match(data, pos, window, lookahead);
    const int64_t at = pos + m.length;
    out.push_back({m.offset, m.length, at < n ? data[static_cast<std::size_t>(at)] : -1});
    pos = at + 1;
  }
  return out;
}

// A copy that reaches before the start of the output writes zeros.
IntList lz77_decode(const std::vector<LZ77Token>& tokens) {
  uint64_t total = 0;
  for (const LZ77Token& t : tokens) {
    const uint64_t add = (t.length > 0 && t.offset > 0 ? static_cast<uint64_t>(t.length) : 0) + (t.next_symbol >= 0);
    total = add > UINT64_MAX - total ? UINT64_MAX : total + add;
    guard::check_result(total, 2);
  }
  guard::check_allocation(total, sizeof(int64_t));
  IntList out;
  out.reserve(total);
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
