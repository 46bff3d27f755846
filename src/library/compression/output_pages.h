// Large outputs of the codecs faulted in on the CPU pool before their first
// write: the kernel then zeroes their pages on many cores at once, not on
// the thread that goes on to fill them. And bytes appended as Ints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_OUTPUT_X86 1
#endif

#include "core/cpu_features.h"
#include "core/huge_pages.h"
#include "core/parallel.h"

namespace vorn::lib::compression {

// The whole huge pages inside [data, data + bytes), advised as such, in
// parts of 8 MiB to fault in for writing: none below 16 MiB or on one core.
// Only a hint: where the kernel declines, the pages fault in on first write.
class OutputPages {
 public:
  static constexpr std::size_t kPart = std::size_t{8} << 20;

  OutputPages(const void* data, std::size_t bytes) {
    huge_pages::advise(data, bytes);
    if (bytes < 2 * kPart || parallel::physical_cores() < 2) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    first_ = (begin + huge_pages::kHugePage - 1) & ~(huge_pages::kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge_pages::kHugePage - 1);
    if (last > first_) span_ = last - first_;
  }

  int64_t parts() const { return static_cast<int64_t>((span_ + kPart - 1) / kPart); }

  void populate(int64_t part) const {
    const std::size_t from = static_cast<std::size_t>(part) * kPart;
    const std::size_t length = from + kPart <= span_ ? kPart : span_ - from;
    huge_pages::populate_for_write(reinterpret_cast<const void*>(first_ + from), length);
  }

 private:
  std::uintptr_t first_ = 0;
  std::size_t span_ = 0;
};

// Advises [data, data + bytes) as huge pages and faults its parts in on the
// pool, returning when all are in.
inline void prefault_output(const void* data, std::size_t bytes) {
  const OutputPages pages(data, bytes);
  if (pages.parts() > 0) parallel::parallel_for(pages.parts(), [&](int64_t i) { pages.populate(i); });
}

// Widened a block at a time in a buffer that stays in cache.
constexpr std::size_t kWidenBlock = 2048;

// Appends b[0, n), n at most kWidenBlock, to out as Ints: 16 bytes at a
// time by unpacking with zeros (SSE2), four at a time zero-extended (AVX2).
inline void append_widened_baseline(std::vector<int64_t>& out, const uint8_t* b, std::size_t n) {
  int64_t block[kWidenBlock];
  std::size_t k = 0;
#ifdef VORN_OUTPUT_X86
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const __m128i w[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (unsigned h = 0; h < 2; ++h) {
      const __m128i d[2] = {_mm_unpacklo_epi16(w[h], zero), _mm_unpackhi_epi16(w[h], zero)};
      for (unsigned q = 0; q < 2; ++q) {
        int64_t* to = block + k + 8 * h + 4 * q;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(d[q], zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), _mm_unpackhi_epi32(d[q], zero));
      }
    }
  }
#endif
  for (; k < n; ++k) block[k] = b[k];
  out.insert(out.end(), block, block + n);
}

#ifdef VORN_OUTPUT_X86
[[gnu::target("avx2,fma")]] inline void append_widened_avx2(std::vector<int64_t>& out, const uint8_t* b,
                                                           std::size_t n) {
  int64_t block[kWidenBlock];
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + k), _mm256_cvtepu8_epi64(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + k + 4), _mm256_cvtepu8_epi64(_mm_srli_si128(v, 4)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + k + 8), _mm256_cvtepu8_epi64(_mm_srli_si128(v, 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + k + 12), _mm256_cvtepu8_epi64(_mm_srli_si128(v, 12)));
  }
  for (; k < n; ++k) block[k] = b[k];
  out.insert(out.end(), block, block + n);
}
#endif

using AppendWidened = void (*)(std::vector<int64_t>&, const uint8_t*, std::size_t);

inline AppendWidened pick_append_widened() {
#ifdef VORN_OUTPUT_X86
  if (cpu::has_avx2_fma()) return append_widened_avx2;
#endif
  return append_widened_baseline;
}

}  // namespace vorn::lib::compression
