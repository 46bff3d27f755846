#include "numeric/edit_distance.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/work_meter.h"

namespace vorn::numeric {

namespace {

// p is the pattern (not longer than t, not empty), t is walked one symbol at
// a time, and the running count is the table's last row. Symbols are below
// `alphabet` (bytes: 256). With Swaps, the transposition bit of the
// optimal-string-alignment variant joins d0. The masks take `alphabet` words
// per 64 symbols of p. The callers pay every block step before the walk
// (kFewOps each): the walk reports them a batch of symbols of t at a time,
// so that the CPU backstop reads its clock as it goes.
template <bool Swaps, class T>
std::size_t bit_parallel_distance(std::span<const T> p, std::span<const T> t, std::size_t alphabet) {
  const std::size_t m = p.size(), words = (m + 63) / 64;
  std::vector<uint64_t> peq(alphabet * words, 0);
  for (std::size_t i = 0; i < m; ++i) peq[static_cast<std::size_t>(p[i]) * words + i / 64] |= uint64_t{1} << (i % 64);
  const uint64_t last = uint64_t{1} << ((m - 1) % 64);
  std::size_t dist = m;
  if (words == 1) {
    uint64_t vp = ~uint64_t{0}, vn = 0, d0 = 0, pm_old = 0;
    constexpr std::size_t kRows = guard::kChargeBatch / guard::kFewOps;
    for (std::size_t start = 0; start < t.size(); start += kRows) {
      const std::span<const T> bytes = t.subspan(start, std::min(kRows, t.size() - start));
      for (const T ch : bytes) {
        const uint64_t pm = peq[static_cast<std::size_t>(ch)];
        uint64_t tr = 0;
        if constexpr (Swaps) tr = (((~d0) & pm) << 1) & pm_old;
        d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
        uint64_t hp = vn | ~(d0 | vp);
        uint64_t hn = d0 & vp;
        dist += (hp & last) != 0;
        dist -= (hn & last) != 0;
        hp = (hp << 1) | 1;
        hn = hn << 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
        if constexpr (Swaps) pm_old = pm;
      }
      guard::settle_paid(bytes.size() * guard::kFewOps);
    }
    return dist;
  }
  // Per block: vp and vn side by side; with Swaps also d0 and the pattern
  // mask of the previous byte of t.
  std::vector<uint64_t> v(2 * words), d0v(Swaps ? words : 0, 0), pm_old(Swaps ? words : 0, 0);
  for (std::size_t w = 0; w < words; ++w) v[2 * w] = ~uint64_t{0}, v[2 * w + 1] = 0;
  const std::size_t rows = std::max<std::size_t>(1, guard::kChargeBatch / (words * guard::kFewOps));
  for (std::size_t start = 0; start < t.size(); start += rows) {
    const std::span<const T> bytes = t.subspan(start, std::min(rows, t.size() - start));
    for (const T ch : bytes) {
      const uint64_t* pmc = &peq[static_cast<std::size_t>(ch) * words];
      uint64_t hp_carry = 1, hn_carry = 0;
      // The previous block's d0 and mask of the row before, for the swap bit
      // that crosses into this block.
      uint64_t d0_below = 0, pm_below = 0;
      uint64_t hp_top = 0, hn_top = 0;
      for (std::size_t w = 0; w < words; ++w) {
        const uint64_t pm = pmc[w];
        uint64_t tr = 0;
        if constexpr (Swaps) {
          const uint64_t d0_prev = d0v[w];
          tr = ((((~d0_prev) & pm) << 1) | (((~d0_below) & pm_below) >> 63)) & pm_old[w];
          d0_below = d0_prev;
          pm_below = pm;
        }
        const uint64_t x = pm | hn_carry;
        const uint64_t vp = v[2 * w], vn = v[2 * w + 1];
        const uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn | tr;
        uint64_t hp = vn | ~(d0 | vp);
        uint64_t hn = d0 & vp;
        hp_top = hp;
        hn_top = hn;
        const uint64_t hp_out = hp >> 63, hn_out = hn >> 63;
        hp = (hp << 1) | hp_carry;
        hn = (hn << 1) | hn_carry;
        hp_carry = hp_out;
        hn_carry = hn_out;
        v[2 * w] = hn | ~(d0 | hp);
        v[2 * w + 1] = hp & d0;
        if constexpr (Swaps) {
          d0v[w] = d0;
          pm_old[w] = pm;
        }
      }
      dist += (hp_top & last) != 0;
      dist -= (hn_top & last) != 0;
    }
    guard::settle_paid(bytes.size() * words * guard::kFewOps);
  }
  return dist;
}

std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The symbols of p and t renumbered 0, 1, ... by p's distinct symbols, a
// symbol of t that p lacks taking the next number; then the distance. The
// renumbering is a sort of p and a search for each symbol of t, paid here.
template <bool Swaps>
std::size_t symbol_distance(std::span<const uint32_t> p, std::span<const uint32_t> t) {
  guard::charge(p.size() + t.size(), guard::kFormula);
  std::vector<uint32_t> alphabet(p.begin(), p.end());
  std::sort(alphabet.begin(), alphabet.end());
  alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
  const auto number = [&alphabet](std::span<const uint32_t> s) {
    std::vector<uint32_t> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      out[i] = static_cast<uint32_t>(std::lower_bound(alphabet.begin(), alphabet.end(), s[i]) - alphabet.begin());
    for (std::size_t i = 0; i < s.size(); ++i)
      if (out[i] < alphabet.size() && alphabet[out[i]] != s[i]) out[i] = static_cast<uint32_t>(alphabet.size());
    return out;
  };
  const std::vector<uint32_t> pn = number(p), tn = number(t);
  // The masks: a word per symbol and 64 symbols of p, cleared before the walk.
  const std::size_t rows = alphabet.size() + 1, words = (p.size() + 63) / 64;
  guard::check_allocation(guard::saturating_product(rows, words), sizeof(uint64_t));
  guard::charge(rows, words, guard::kOp);
  return bit_parallel_distance<Swaps, uint32_t>(pn, tn, rows);
}

}  // namespace

std::size_t levenshtein_distance(std::string_view a, std::string_view b) {
  auto x = bytes_of(a), y = bytes_of(b);
  drop_common_ends(x, y);
  if (x.size() > y.size()) std::swap(x, y);
  if (x.empty()) return y.size();
  return bit_parallel_distance<false, unsigned char>(x, y, 256);
}

std::size_t optimal_alignment_distance(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return bit_parallel_distance<true, unsigned char>(bytes_of(a), bytes_of(b), 256);
}

std::size_t levenshtein_distance_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  drop_common_ends(a, b);
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return symbol_distance<false>(a, b);
}

std::size_t optimal_alignment_distance_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return symbol_distance<true>(a, b);
}

}  // namespace vorn::numeric
