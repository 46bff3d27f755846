// Keyed Philox-4x64-10 draws rebuilt with Random123's own header, for tests
// that check a module's resampling against an independent generator. The word
// of draw `position` on `stream` under `seed` is lane position & 3 of the
// block at counter {0, stream, position >> 2, 0}, key {seed, 0}; its top 53
// bits make a uniform in [0, 1). CMake defines VORN_HAVE_RANDOM123 where it
// found Random123's headers and -DVORN_RANDOM123=OFF did not switch them off;
// without it only the quantile helper is here, and a test that needs the
// headers says so with VORN_NEED_REFERENCE(false, "librandom123-dev").
#pragma once
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/reference.h"

namespace vorn::testing {

#ifdef VORN_HAVE_RANDOM123
inline uint64_t random123_word(uint64_t seed, uint64_t stream, uint64_t position) {
  r123::Philox4x64 g;
  const r123::Philox4x64::ctr_type c = {{0, stream, position >> 2, 0}};
  const r123::Philox4x64::key_type k = {{seed, 0}};
  return g(c, k)[position & 3];
}

// Index of draw `position` among n items: floor(u * n), at most n - 1.
inline std::size_t random123_index(uint64_t seed, uint64_t stream, uint64_t position, std::size_t n) {
  const double u = static_cast<double>(random123_word(seed, stream, position) >> 11) * 0x1p-53;
  return std::min(static_cast<std::size_t>(u * static_cast<double>(n)), n - 1);
}

// The process-wide random stream of a fresh worker as Random123 computes it:
// Philox-4x32-10 at key 0 from counter 0, four words a block, a uniform from
// the top 53 bits of two words. A request seed s >= 0 restarts it at key s
// (its low 32 bits in key word 0).
class ProcessStream {
 public:
  explicit ProcessStream(uint64_t key = 0) : key_{{static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)}} {}
  uint32_t word() {
    if (next_ == 4) {
      const r123::Philox4x32::ctr_type c = {
          {static_cast<uint32_t>(counter_), static_cast<uint32_t>(counter_ >> 32), 0, 0}};
      block_ = r123::Philox4x32()(c, key_);
      ++counter_;
      next_ = 0;
    }
    return block_.v[next_++];
  }
  uint64_t bits53() {
    const uint64_t a = word();
    const uint64_t b = word();
    return ((a << 32) | b) >> 11;
  }
  double uniform() { return static_cast<double>(bits53()) * 0x1.0p-53; }
  void skip(uint64_t uniforms) {
    for (uint64_t i = 0; i < uniforms; ++i) uniform();
  }
  // One uniform u, then trunc(u n) kept within [0, n - 1]; 0 for n <= 0.
  int64_t index_below(int64_t n) {
    const double u = uniform();
    if (n <= 0) return 0;
    const auto k = static_cast<int64_t>(std::trunc(u * static_cast<double>(n)));
    return k >= n ? n - 1 : k < 0 ? 0 : k;
  }

 private:
  r123::Philox4x32::key_type key_;
  uint64_t counter_ = 0;
  r123::Philox4x32::ctr_type block_{};
  int next_ = 4;
};
#endif

// Linear interpolation between order statistics at h = q (n - 1).
inline double interpolated_quantile(const std::vector<double>& sorted, double q) {
  const double h = q * static_cast<double>(sorted.size() - 1);
  const auto k = static_cast<std::size_t>(h);
  if (k + 1 >= sorted.size()) return sorted.back();
  return sorted[k] + (h - static_cast<double>(k)) * (sorted[k + 1] - sorted[k]);
}

}  // namespace vorn::testing
