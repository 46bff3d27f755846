#include "engines/profiling/string_distance.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/work_meter.h"

namespace vorn::profiling {

std::string substring(std::string_view text, int64_t start, int64_t end) {
  int64_t lo = std::max<int64_t>(start, 0);
  int64_t hi = std::min<int64_t>(end, static_cast<int64_t>(text.size()));
  if (lo >= hi) return {};
  return std::string(text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
}

std::size_t bracketed_value_end(std::string_view t, std::size_t p) {
  bool in_string = false;
  int64_t depth = 0;
  for (std::size_t i = p; i < t.size(); ++i) {
    char c = t[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth-- == 1) return i + 1;
    }
  }
  return t.size();
}


std::vector<std::string> char_bigrams(std::string_view text) {
  std::vector<std::string> out;
  if (text.size() < 2) return out;
  out.reserve(text.size() - 1);
  for (std::size_t i = 1; i < text.size(); ++i) out.emplace_back(text.substr(i - 1, 2));
  return out;
}

namespace {
// Texts together longer than this count their bigrams in a table.
constexpr std::size_t kCountedFrom = 4096;

std::vector<uint16_t> bigram_codes(std::string_view t) {
  std::vector<uint16_t> out;
  out.reserve(t.size() - 1);
  for (std::size_t i = 1; i < t.size(); ++i)
    out.push_back(static_cast<uint16_t>((static_cast<unsigned char>(t[i - 1]) << 8) | static_cast<unsigned char>(t[i])));
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::size_t bigram_matches(std::string_view a, std::string_view b) {
  // The greedy first-free matching of each bigram of a against b pairs up
  // exactly min(count in a, count in b) copies of every bigram: count that
  // over sorted codes, or over a table of counts for long texts (no copy of
  // either, no sort).
  std::size_t m = 0;
  if (a.size() + b.size() > kCountedFrom) {
    std::vector<uint32_t> count(65536, 0);
    auto code = [](std::string_view t, std::size_t i) {
      return (static_cast<unsigned char>(t[i - 1]) << 8) | static_cast<unsigned char>(t[i]);
    };
    for (std::size_t i = 1; i < a.size(); ++i) ++count[code(a, i)];
    for (std::size_t i = 1; i < b.size(); ++i) {
      uint32_t& c = count[code(b, i)];
      if (c != 0) {
        --c;
        ++m;
      }
    }
    return m;
  }
  std::vector<uint16_t> A = bigram_codes(a), B = bigram_codes(b);
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (A[i] < B[j]) {
      ++i;
    } else if (B[j] < A[i]) {
      ++j;
    } else {
      ++m;
      ++i;
      ++j;
    }
  }
  return m;
}

uint64_t dice_coefficient_steps(std::size_t a, std::size_t b) {
  const uint64_t both = static_cast<uint64_t>(a) + b;
  if (both > kCountedFrom) return (uint64_t{1} << 16) / 8 + 2 * both;
  // Each list sorted: some k log k comparisons of k codes, and a sort of
  // random codes mispredicts about a branch a comparison.
  auto sort = [](uint64_t n) {
    const uint64_t k = n > 1 ? n - 1 : 0;
    return k * static_cast<uint64_t>(std::bit_width(k));
  };
  return 2 * guard::kFormula + (sort(a) + sort(b)) * guard::kFewOps;
}

double dice_coefficient(std::string_view a, std::string_view b) {
  bool ea = a.size() < 2, eb = b.size() < 2;
  if (ea && eb) return a == b ? 1.0 : 0.0;
  if (ea || eb) return 0.0;
  return 2.0 * static_cast<double>(bigram_matches(a, b)) / static_cast<double>(a.size() - 1 + b.size() - 1);
}

}  // namespace vorn::profiling
