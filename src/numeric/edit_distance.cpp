#include "numeric/edit_distance.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/work_meter.h"

namespace vorn::numeric {

namespace {

// p is the pattern (not longer than t, not empty), t is walked one byte at a
// time, and the running count is the table's last row. With Swaps, the
// transposition bit of the optimal-string-alignment variant joins d0. The
// masks take 256 words per 64 bytes of p. The callers pay every block step
// before the walk (kFewOps each): the walk reports them a batch of bytes of
// t at a time, so that the CPU backstop reads its clock as it goes.
template <bool Swaps>
std::size_t bit_parallel_distance(std::string_view p, std::string_view t) {
  const std::size_t m = p.size(), words = (m + 63) / 64;
  std::vector<uint64_t> peq(256 * words, 0);
  for (std::size_t i = 0; i < m; ++i)
    peq[static_cast<unsigned char>(p[i]) * words + i / 64] |= uint64_t{1} << (i % 64);
  const uint64_t last = uint64_t{1} << ((m - 1) % 64);
  std::size_t dist = m;
  if (words == 1) {
    uint64_t vp = ~uint64_t{0}, vn = 0, d0 = 0, pm_old = 0;
    constexpr std::size_t kRows = guard::kChargeBatch / guard::kFewOps;
    for (std::size_t start = 0; start < t.size(); start += kRows) {
      const std::string_view bytes = t.substr(start, kRows);
      for (const char ch : bytes) {
        const uint64_t pm = peq[static_cast<unsigned char>(ch)];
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
    const std::string_view bytes = t.substr(start, rows);
    for (const char ch : bytes) {
      const uint64_t* pmc = &peq[static_cast<unsigned char>(ch) * words];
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

}  // namespace

std::size_t levenshtein_distance(std::string_view a, std::string_view b) {
  // A common prefix or suffix takes no edit in some optimal alignment.
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  a.remove_prefix(k);
  b.remove_prefix(k);
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return bit_parallel_distance<false>(a, b);
}

std::size_t optimal_alignment_distance(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  return bit_parallel_distance<true>(a, b);
}

}  // namespace vorn::numeric
