// The symbol forms of the edit distances: against the full table written out
// here (the textbook recurrences, cell by cell) over generated sequences with
// symbols far apart and repeated, across the 64-symbol words of the bit
// vectors; and equal to the byte forms on sequences of byte values, as the
// header states.
#include "numeric/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vorn::numeric {
namespace {

using Seq = std::vector<uint32_t>;

// Levenshtein, or with swaps the optimal string alignment, by the full table.
std::size_t table(const Seq& a, const Seq& b, bool swaps) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (swaps && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
    }
  return d[a.size()][b.size()];
}

TEST(EditDistanceSymbols, HandCounts) {
  // "café" and "cafe" as code points: one substitution.
  EXPECT_EQ(levenshtein_distance_symbols(Seq{'c', 'a', 'f', 0xE9}, Seq{'c', 'a', 'f', 'e'}), 1u);
  // "éa" and "aé": a swap, two edits without it.
  EXPECT_EQ(optimal_alignment_distance_symbols(Seq{0xE9, 'a'}, Seq{'a', 0xE9}), 1u);
  EXPECT_EQ(levenshtein_distance_symbols(Seq{0xE9, 'a'}, Seq{'a', 0xE9}), 2u);
  EXPECT_EQ(levenshtein_distance_symbols(Seq{}, Seq{0x1F600, 0x110000 + 0xC3}), 2u);
  EXPECT_EQ(optimal_alignment_distance_symbols(Seq{0x4E00}, Seq{}), 1u);
  EXPECT_EQ(levenshtein_distance_symbols(Seq{}, Seq{}), 0u);
}

TEST(EditDistanceSymbols, AgreeWithTheFullTable) {
  std::mt19937_64 rng(11);
  // Few distinct symbols (swaps and repeats common) or many.
  for (const uint32_t spread : {3u, 40u, 5000u}) {
    std::uniform_int_distribution<uint32_t> symbol(0, spread - 1);
    for (const std::size_t n : {0, 1, 2, 5, 63, 64, 65, 127, 129, 200}) {
      for (int k = 0; k < 4; ++k) {
        Seq a(n), b(n + rng() % 20);
        // Symbols spread over the code points and past them.
        for (auto& c : a) c = symbol(rng) * 277 + 0x3000;
        for (auto& c : b) c = symbol(rng) * 277 + 0x3000;
        if (k == 1) b.insert(b.begin(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n / 2));
        if (k == 2 && n > 1) std::swap(b[0], b[1]);
        EXPECT_EQ(levenshtein_distance_symbols(a, b), table(a, b, false)) << n << " " << spread;
        EXPECT_EQ(levenshtein_distance_symbols(b, a), table(a, b, false)) << n << " " << spread;
        EXPECT_EQ(optimal_alignment_distance_symbols(a, b), table(a, b, true)) << n << " " << spread;
        EXPECT_EQ(optimal_alignment_distance_symbols(b, a), table(b, a, true)) << n << " " << spread;
      }
    }
  }
}

TEST(EditDistanceSymbols, EqualTheByteFormsOnByteValues) {
  std::mt19937_64 rng(12);
  for (const std::size_t n : {1, 30, 64, 65, 150}) {
    for (int k = 0; k < 5; ++k) {
      std::string a, b;
      for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<char>("ab\xC3\xA9z"[rng() % 5]));
      for (std::size_t i = 0; i < n + rng() % 9; ++i) b.push_back(static_cast<char>("ab\xC3\xA9z"[rng() % 5]));
      Seq xs, ys;
      for (const char c : a) xs.push_back(static_cast<unsigned char>(c));
      for (const char c : b) ys.push_back(static_cast<unsigned char>(c));
      EXPECT_EQ(levenshtein_distance_symbols(xs, ys), levenshtein_distance(a, b));
      EXPECT_EQ(optimal_alignment_distance_symbols(xs, ys), optimal_alignment_distance(a, b));
    }
  }
}

}  // namespace
}  // namespace vorn::numeric
