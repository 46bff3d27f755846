/*
 * Computes a longest-common-subsequence length by trimming the ends the inputs share, running a
 * bit-vector walk on what remains and adding the trimmed count back. Both entry points make the
 * shorter remainder the pattern and return early when it is empty, since the walk needs at least
 * one mask word. Bytes index the mask table directly, while wider symbols are first renumbered
 * densely so the table grows with the pattern's distinct symbols.
 */
#include "numeric/common_subsequence.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "core/work_meter.h"
#include "numeric/edit_distance.h"

namespace vorn::numeric {

namespace {

// p is the pattern (not empty, not longer than t); symbols are below
// `alphabet`. Bit i of v is clear when position i of p ends a longer common
// subsequence than position i - 1 does; the length is the count of clear
// bits among the m.
template <class T>
std::size_t bit_parallel_length(std::span<const T> p, std::span<const T> t, std::size_t alphabet) {
  const std::size_t m = p.size(), words = (m + 63) / 64;
  std::vector<uint64_t> peq(alphabet * words, 0);
  for (std::size_t i = 0; i < m; ++i) peq[static_cast<std::size_t>(p[i]) * words + i / 64] |= uint64_t{1} << (i % 64);
  // A multiple of 64 needs its own case: the shift form would give 0 and drop the whole last word.
  // For m = 70 the mask is 63, the low six bits of word 1.
  const uint64_t top = m % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (m % 64)) - 1;
  if (words == 1) {
    uint64_t v = ~uint64_t{0};
    constexpr std::size_t kRows = guard::kChargeBatch / guard::kFewOps;
    for (std::size_t start = 0; start < t.size(); start += kRows) {
      const std::span<const T> part = t.subspan(start, std::min(kRows, t.size() - start));
      for (const T ch : part) {
        const uint64_t u = v & peq[static_cast<std::size_t>(ch)];
        // Pattern "ab" meeting 'b': u = 10, v + u wraps to 1, v - u ends in 01, so v ends in 01
        // and the length is 2 - 1 = 1.
        v = (v + u) | (v - u);
      }
      guard::settle_paid(part.size() * guard::kFewOps);
    }
    return m - static_cast<std::size_t>(std::popcount(v & top));
  }
  std::vector<uint64_t> v(words, ~uint64_t{0});
  // At least one row, or a long pattern would make the step 0 and the loop would never advance.
  const std::size_t rows = std::max<std::size_t>(1, guard::kChargeBatch / (words * guard::kFewOps));
  for (std::size_t start = 0; start < t.size(); start += rows) {
    const std::span<const T> part = t.subspan(start, std::min(rows, t.size() - start));
    for (const T ch : part) {
      const uint64_t* pm = &peq[static_cast<std::size_t>(ch) * words];
      unsigned long long carry = 0;
      for (std::size_t w = 0; w < words; ++w) {
        const uint64_t x = v[w], u = x & pm[w];
        unsigned long long sum = 0;
        const unsigned long long c1 = __builtin_uaddll_overflow(x, u, &sum);
        const unsigned long long c2 = __builtin_uaddll_overflow(sum, carry, &sum);
        // At most one addition overflows: a wrapped x + u is at most 2^64 - 2, which leaves room
        // for the carry.
        carry = c1 | c2;
        // u is a subset of x, so the subtraction never borrows from the next word.
        v[w] = sum | (x - u);
      }
    }
    guard::settle_paid(part.size() * words * guard::kFewOps);
  }
  std::size_t ones = 0;
  for (std::size_t w = 0; w + 1 < words; ++w) ones += static_cast<std::size_t>(std::popcount(v[w]));
  ones += static_cast<std::size_t>(std::popcount(v[words - 1] & top));
  return m - ones;
}

}  // namespace

std::size_t common_subsequence_length(std::string_view a, std::string_view b) {
  // Unsigned bytes keep values above 127 from becoming negative table indices.
  std::span<const unsigned char> x{reinterpret_cast<const unsigned char*>(a.data()), a.size()};
  std::span<const unsigned char> y{reinterpret_cast<const unsigned char*>(b.data()), b.size()};
  const std::size_t shared = drop_common_ends(x, y);
  if (x.size() > y.size()) std::swap(x, y);
  if (x.empty()) return shared;
  return shared + bit_parallel_length<unsigned char>(x, y, 256);
}

std::size_t common_subsequence_length_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const std::size_t shared = drop_common_ends(a, b);
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return shared;
  // a's distinct symbols numbered in order; a symbol of b that a lacks takes
  // the next number, whose mask is empty.
  guard::charge(a.size() + b.size(), guard::kFormula);
  std::vector<uint32_t> alphabet(a.begin(), a.end());
  std::sort(alphabet.begin(), alphabet.end());
  alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
  const auto number = [&alphabet](std::span<const uint32_t> s) {
    std::vector<uint32_t> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto it = std::lower_bound(alphabet.begin(), alphabet.end(), s[i]);
      // With a = {7, 3, 7} and b = {3, 9, 7, 5}, the alphabet is {3, 7}, an = {1, 0, 1} and bn =
      // {0, 2, 1, 2}. Absent symbols can share a number because an empty mask leaves v unchanged.
      out[i] = static_cast<uint32_t>(it != alphabet.end() && *it == s[i] ? it - alphabet.begin() : alphabet.size());
    }
    return out;
  };
  const std::vector<uint32_t> an = number(a), bn = number(b);
  const std::size_t rows = alphabet.size() + 1, words = (a.size() + 63) / 64;
  // Must precede the walk, which allocates this many mask words at once.
  guard::check_allocation(guard::saturating_product(rows, words), sizeof(uint64_t));
  guard::charge(rows, words, guard::kOp);
  return shared + bit_parallel_length<uint32_t>(an, bn, rows);
}

}  // namespace vorn::numeric
