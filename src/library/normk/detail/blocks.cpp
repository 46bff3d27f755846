/*
 * Cuts a launch into blocks and deals them to pool tasks; single-task work also goes through
 * parallel_for, since that call applies the flush-denormals mode.
 */
#include "library/normk/detail/blocks.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/parallel.h"

namespace vorn::lib::normk {

namespace {

constexpr int64_t kParallelElements = 32768;

}  // namespace

int64_t norm_block_count(int64_t extent, int64_t total) {
  const int64_t cores = parallel::physical_cores();
  if (extent < cores || total < kParallelElements) return 1;
  return cores;
}

void norm_parallel_blocks(int64_t extent, int64_t w, const std::function<void(int64_t, int64_t)>& body) {
  if (extent <= 0 || w <= 0) return;
  // With extent 10 and w 4, c is 2 and the blocks are [0, 2), [2, 4), [4, 6) and [6, 10).
  const int64_t c = extent / w;
  auto block = [&](int64_t b) {
    const int64_t begin = b * c;
    body(begin, b == w - 1 ? extent : begin + c);
  };
  const int64_t p = parallel::physical_cores();
  if (p <= 1) {
    parallel::parallel_for(
        1, [&](int64_t) { for (int64_t b = 0; b < w; ++b) block(b); }, parallel::FpMode::flush_denormals);
    return;
  }
  // For w = 10 and p = 4, tasks start at blocks 0, 3, 6 and 8 and run 3, 3, 2 and 2.
  const int64_t q = w / p, r = w % p;
  parallel::parallel_for(
      p,
      [&](int64_t t) {
        const int64_t first = q * t + std::min(t, r);
        const int64_t count = q + (t < r ? 1 : 0);
        for (int64_t b = first; b < first + count; ++b) block(b);
      },
      parallel::FpMode::flush_denormals);
}

void in_block_mode(const std::function<void()>& fn) {
  parallel::parallel_for(1, [&](int64_t) { fn(); }, parallel::FpMode::flush_denormals);
}

}  // namespace vorn::lib::normk
