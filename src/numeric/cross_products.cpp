#include "numeric/cross_products.h"

#include <algorithm>
#include <cstring>

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/fma_tile.h"

namespace vorn::numeric {
namespace {

using Rows = std::vector<std::vector<double>>;

// A row's multiply-adds into the triangle, each weighted as the plain
// path's call of the C library's fma costs (about 3 ns), and its values read.
uint64_t row_steps(uint64_t p) {
  return guard::saturating_sum(guard::saturating_product(guard::saturating_product(p, p + 1) / 2, guard::kFewOps), p);
}

// Rows at most a block of the plain path holds (about 256 KB of values).
std::size_t plain_block_rows(std::size_t p) { return std::clamp<std::size_t>((std::size_t{1} << 15) / p, 1, 64); }

// A block of rows at a time, each entry running its chain through the
// block's rows, so that the sums are read and written once a block.
UpperSums plain_sums(const Rows& rows, std::size_t p) {
  guard::check_allocation(guard::saturating_product(p, p), sizeof(double));
  UpperSums out{std::vector<double>(p * p, 0.0), p};
  const uint64_t steps = row_steps(p);
  const std::size_t kc = plain_block_rows(p);
  std::vector<const double*> block(kc);
  for (std::size_t k0 = 0; k0 < rows.size(); k0 += kc) {
    const std::size_t kn = std::min(kc, rows.size() - k0);
    for (std::size_t k = 0; k < kn; ++k) block[k] = rows[k0 + k].data();
    for (std::size_t i = 0; i < p; ++i) {
      double* si = out.values.data() + i * p;
      std::size_t j = i;
      // Four chains at a time, so that each step need not wait for the last.
      for (; j + 4 <= p; j += 4) {
        double s0 = si[j], s1 = si[j + 1], s2 = si[j + 2], s3 = si[j + 3];
        for (std::size_t k = 0; k < kn; ++k) {
          const double* r = block[k];
          s0 = rt::fma(r[i], r[j], s0);
          s1 = rt::fma(r[i], r[j + 1], s1);
          s2 = rt::fma(r[i], r[j + 2], s2);
          s3 = rt::fma(r[i], r[j + 3], s3);
        }
        si[j] = s0, si[j + 1] = s1, si[j + 2] = s2, si[j + 3] = s3;
      }
      for (; j < p; ++j) {
        double s = si[j];
        for (std::size_t k = 0; k < kn; ++k) s = rt::fma(block[k][i], block[k][j], s);
        si[j] = s;
      }
    }
    guard::settle_paid(guard::saturating_product(steps, kn));
  }
  return out;
}

#if defined(__x86_64__)
// Lanes of a vector: the sums come in 4 x 4 blocks, and a tile is a row of
// one to three blocks.
constexpr std::size_t kLanes = 4;
// A block of rows: at most 64 rows (a tile's rows stay in the first-level
// cache) and about 256 KB.
constexpr std::size_t kMaxBlockRows = 64;
constexpr std::size_t kBlockValues = std::size_t{1} << 15;
// Multiply-adds from which the tiles go to the pool.
constexpr uint64_t kPoolWork = uint64_t{1} << 22;
constexpr std::size_t kPanel = 12;

// A block of rows holds its columns in panels, each kc rows of its columns
// in a row: the first 4, 8 or 12 wide, the others 12 (w = 4 x quads >= p
// columns in all, those past p zero), so that a row of the sums' blocks
// meets a narrow panel only at the diagonal.
struct Panels {
  std::size_t first;  // the first panel's width
  std::size_t of(std::size_t col) const { return col < first ? 0 : 1 + (col - first) / kPanel; }
  std::size_t start(std::size_t g) const { return g == 0 ? 0 : first + (g - 1) * kPanel; }
  std::size_t width(std::size_t g) const { return g == 0 ? first : kPanel; }
};

// The tile of rows c0 to c0 + 3 of the sums by columns [start + o,
// start + width) of a panel.
[[gnu::target("avx2,fma")]] inline void panel_tile(std::size_t kn, const double* a, std::size_t aks, const double* b,
                                                   std::size_t bks, std::size_t vectors, double* c, std::size_t ldc) {
  switch (vectors) {
    case 3: fma_tile::tile<4, 3, true>(kn, a, 1, aks, b, bks, c, ldc); break;
    case 2: fma_tile::tile<4, 2, true>(kn, a, 1, aks, b, bks, c, ldc); break;
    default: fma_tile::tile<4, 1, true>(kn, a, 1, aks, b, bks, c, ldc); break;
  }
}

// Rows of blocks [q0, q1) of the sums (rows 4q to 4q + 3, the blocks from
// the diagonal on) into acc (w x w), over all rows in order: rows are copied
// kc at a time into panels, and every tile takes the block's rows in order.
[[gnu::target("avx2,fma")]] void block_rows(const Rows& rows, std::size_t p, std::size_t w, std::size_t q0,
                                            std::size_t q1, double* acc, uint64_t steps_each_row) {
  const Panels pan{w % kPanel == 0 ? kPanel : w % kPanel};
  const std::size_t panels = pan.of(w - 1) + 1;
  const std::size_t g0 = pan.of(q0 * kLanes);
  const std::size_t kc = std::clamp<std::size_t>(kBlockValues / w, 16, kMaxBlockRows);
  guard::check_allocation(guard::saturating_product(kc, w), sizeof(double));
  std::vector<double> block(kc * w, 0.0);
  for (std::size_t k0 = 0; k0 < rows.size(); k0 += kc) {
    const std::size_t kn = std::min(kc, rows.size() - k0);
    for (std::size_t k = 0; k < kn; ++k) {
      const double* r = rows[k0 + k].data();
      for (std::size_t g = g0; g < panels; ++g) {
        const std::size_t at = pan.start(g), width = pan.width(g), count = std::min(width, p - at);
        double* dst = block.data() + at * kc + k * width;
        std::size_t j = 0;
        for (; j + kLanes <= count; j += kLanes) _mm256_storeu_pd(dst + j, _mm256_loadu_pd(r + at + j));
        for (; j < count; ++j) dst[j] = r[at + j];
      }
    }
    // The next block's rows are fetched a share at each row of blocks, so
    // that reading them overlaps the tiles.
    const std::size_t next = k0 + kn, ahead = std::min(kc, rows.size() - next);
    const std::size_t share = (ahead + (q1 - q0) - 1) / (q1 - q0);
    for (std::size_t q = q0; q < q1; ++q) {
      const std::size_t r0 = next + (q - q0) * share;
      for (std::size_t r = r0; r < std::min(r0 + share, next + ahead); ++r)
        for (std::size_t j = pan.start(g0); j < p; j += 8)
          _mm_prefetch(reinterpret_cast<const char*>(rows[r].data() + j), _MM_HINT_T0);
      const std::size_t col = q * kLanes, g = pan.of(col), at = pan.start(g), o = col - at;
      const double* a = block.data() + at * kc + o;
      double* c = acc + col * w;
      panel_tile(kn, a, pan.width(g), a, pan.width(g), (pan.width(g) - o) / kLanes, c + col, w);
      for (std::size_t h = g + 1; h < panels; ++h)
        panel_tile(kn, a, pan.width(g), block.data() + pan.start(h) * kc, kPanel, kPanel / kLanes, c + pan.start(h),
                   w);
    }
    guard::settle_paid(guard::saturating_product(steps_each_row, kn));
  }
}
#endif

}  // namespace

uint64_t cross_product_steps(uint64_t n, uint64_t p) { return guard::saturating_product(n, row_steps(p)); }

UpperSums upper_cross_products(const Rows& rows, std::size_t p) {
  if (p == 0) return {};
#if defined(__x86_64__)
  const std::size_t w = (p + kLanes - 1) / kLanes * kLanes;
  if (cpu::has_avx2_fma() && guard::allocation_ok(guard::saturating_product(w, w), sizeof(double))) {
    UpperSums out{std::vector<double>(w * w, 0.0), w};
    const std::size_t quads = w / kLanes;
    // The blocks of row q of the sums number quads - q; each worker takes
    // a run of rows with about an equal share of them.
    const uint64_t blocks = static_cast<uint64_t>(quads) * (quads + 1) / 2;
    const uint64_t work = guard::saturating_product(guard::saturating_product(rows.size(), blocks), 16);
    const int64_t workers =
        work < kPoolWork ? 1 : std::min<int64_t>(parallel::physical_cores(), static_cast<int64_t>(quads));
    if (workers <= 1) {
      block_rows(rows, p, w, 0, quads, out.values.data(), row_steps(p));
      return out;
    }
    std::vector<std::size_t> first(static_cast<std::size_t>(workers) + 1, quads);
    first[0] = 0;
    uint64_t seen = 0;
    std::size_t t = 1;
    for (std::size_t q = 0; q < quads && t < first.size() - 1; ++q) {
      seen += quads - q;
      if (seen * static_cast<uint64_t>(workers) >= blocks * t) first[t++] = q + 1;
    }
    parallel::parallel_for(workers, [&](int64_t i) {
      const std::size_t q0 = first[static_cast<std::size_t>(i)], q1 = first[static_cast<std::size_t>(i) + 1];
      if (q0 >= q1) return;
      uint64_t share = 0;
      for (std::size_t q = q0; q < q1; ++q) share += quads - q;
      block_rows(rows, p, w, q0, q1, out.values.data(), row_steps(p) / blocks * share + 1);
    });
    return out;
  }
#endif
  return plain_sums(rows, p);
}

}  // namespace vorn::numeric
