// The Cholesky factor in blocks of kBlock columns (left-looking).
//
// Every entry keeps its own chain: L[i][j] takes its products for k
// ascending, one fma each, whatever the order the entries are made in, so
// the bits are those of the plain row-by-row loop. A block first finishes
// its rows on and above the diagonal (in row order, so the pivot tests fail
// where the row loop's would), then every row below: their chains are
// independent, so they run twelve rows to a register tile and the tiles over
// the pool's threads. The clamped rule keeps the row loop (factor_rows).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "numeric/fma_tile.h"

namespace vorn::numeric {

namespace {

constexpr std::size_t kBlock = 4;  // columns per block: the tile's broadcast rows
constexpr std::size_t kLanes = 12;  // rows per tile: three vectors
// Tiles below the diagonal worth a thread: below this the pool's wake-up
// costs more than the products.
constexpr uint64_t kParallelFrom = 1 << 18;

bool downdates(CholeskyRule rule) { return rule == CholeskyRule::kDowndate; }

// The chain of L[i][j] over k < j, from the rows of L.
double chain(const double* li, const double* lj, std::size_t j, double aij, bool down) {
  if (!down) return fused_dot(li, lj, j);
  double x = aij;
  for (std::size_t k = 0; k < j; ++k) x = rt::fma(-li[k], lj[k], x);
  return x;
}

// L[i][j] below the diagonal from its chain x and the divisor L[j][j] (the
// floor of kStrictFloored is tested once per column, by the caller).
inline double below(CholeskyRule rule, double aij, double x, double ljj) {
  switch (rule) {
    case CholeskyRule::kDowndate:
      return x / ljj;
    case CholeskyRule::kClamped:
      return ljj > 1e-10 ? (aij - x) / ljj : 0.0;
    default:
      return (aij - x) / ljj;
  }
}

// L[i][i] from its chain into *out; false when the rule fails there.
inline bool diagonal(CholeskyRule rule, double aii, double x, double* out) {
  if (downdates(rule)) {
    if (x <= 0.0) return false;
    *out = std::sqrt(x);
    return true;
  }
  const double d = aii - x;
  if (rule == CholeskyRule::kClamped) {
    *out = std::sqrt(d > 0.0 ? d : 0.0);
    return true;
  }
  if (d <= 0.0) return false;
  *out = std::sqrt(d);
  return true;
}

// The products of a block's rows below its diagonal block.
uint64_t below_products(std::size_t n, std::size_t j0, std::size_t b) {
  return guard::saturating_product(guard::saturating_product(n - j0 - b, j0 + 1), b);
}

// A block's steps: 3/8 of a step per product of its chains (measured: a
// tile runs twelve rows' chains side by side), 8 for each entry's tail and
// division, and 2^16 for a round of the pool where its rows are worth one.
uint64_t block_steps(std::size_t n, std::size_t j0, std::size_t b) {
  const uint64_t chains = guard::saturating_product(n - j0, b);
  const uint64_t pool = below_products(n, j0, b) >= kParallelFrom ? uint64_t{1} << 16 : 0;
  return guard::saturating_sum(guard::saturating_product(chains, 3 * (j0 + b) / 8 + 8), pool);
}

// The diagonal block's rows j0 .. j0 + b - 1 in row order, each entry from
// its chain over k < j0 (given in x[r][c], the chain of row j0 + r and
// column j0 + c) continued over the block's own columns.
bool diagonal_block(std::span<const double* const> a, std::span<double* const> lower, CholeskyRule rule,
                    std::size_t j0, std::size_t b, const double (*x)[kBlock]) {
  const bool down = downdates(rule);
  const std::size_t n = a.size();
  for (std::size_t r = 0; r < b; ++r) {
    const std::size_t i = j0 + r;
    double* li = lower[i];
    for (std::size_t c = 0; c <= r; ++c) {
      const std::size_t j = j0 + c;
      const double* lj = lower[j];
      double s = x[r][c];
      for (std::size_t k = j0; k < j; ++k) s = down ? rt::fma(-li[k], lj[k], s) : rt::fma(li[k], lj[k], s);
      if (c == r) {
        if (!diagonal(rule, a[i][i], s, &li[i])) return false;
        // The row loop tests the floor before the first entry that divides by it.
        if (rule == CholeskyRule::kStrictFloored && i + 1 < n && std::fabs(li[i]) < 1e-15) return false;
      } else {
        li[j] = below(rule, a[i][j], s, lj[j]);
      }
    }
  }
  return true;
}

// Row by row, row i paying dot_steps(i + 1, i / 2) as it begins: the
// clamped rule's loop (its caller, the simulation engine's correlated draws,
// bounds what its path holds, which leaves no room for the tiles' copy, and
// weighs its requests by these rows).
bool factor_rows(std::span<const double* const> a, std::span<double* const> lower, CholeskyRule rule) {
  const std::size_t n = a.size();
  const bool down = downdates(rule);
  for (std::size_t i = 0; i < n; ++i) {
    guard::charge(dot_steps(i + 1, i / 2));
    double* li = lower[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (rule == CholeskyRule::kStrictFloored && std::fabs(lower[j][j]) < 1e-15) return false;
      li[j] = below(rule, a[i][j], chain(li, lower[j], j, a[i][j], down), lower[j][j]);
    }
    if (!diagonal(rule, a[i][i], chain(li, li, i, a[i][i], down), &li[i])) return false;
  }
  return true;
}

// Any CPU: every entry's chain on its own.
bool factor_plain(std::span<const double* const> a, std::span<double* const> lower, CholeskyRule rule) {
  const std::size_t n = a.size();
  const bool down = downdates(rule);
  double x[kBlock][kBlock];
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    const std::size_t b = std::min(kBlock, n - j0);
    guard::charge(block_steps(n, j0, b));
    for (std::size_t r = 0; r < b; ++r)
      for (std::size_t c = 0; c <= r; ++c) x[r][c] = chain(lower[j0 + r], lower[j0 + c], j0, a[j0 + r][j0 + c], down);
    if (!diagonal_block(a, lower, rule, j0, b, x)) return false;
    for (std::size_t i = j0 + b; i < n; ++i) {
      double* li = lower[i];
      for (std::size_t j = j0; j < j0 + b; ++j) {
        const double s = chain(li, lower[j], j, a[i][j], down);
        li[j] = below(rule, a[i][j], s, lower[j][j]);
      }
    }
  }
  return true;
}

#if defined(__x86_64__)
// The twelve-row tiles: packed[t * kLanes * n + k * kLanes + r] holds L[12t + r][k]
// (negated for kDowndate, whose chains subtract), zero past the last row.
struct Tiles {
  std::size_t n = 0;
  std::vector<double> packed;
  double* tile(std::size_t t) { return packed.data() + t * kLanes * n; }
};

// Rows 12t .. 12t + 11 of the block's columns: their chains over k < j0
// in the register tile, then over the block's columns, then the entries;
// rows from `first` on are written.
[[gnu::target("avx2,fma")]] void below_tile(std::span<const double* const> a, std::span<double* const> lower,
                                            CholeskyRule rule, Tiles& tiles, const double* cols, std::size_t ld,
                                            std::size_t j0, std::size_t b, std::size_t t, std::size_t first) {
  const bool down = downdates(rule);
  const std::size_t n = a.size();
  const std::size_t r0 = t * kLanes;
  const std::size_t lo = std::max(first, r0);
  const std::size_t hi = std::min(n, r0 + kLanes);
  alignas(32) double acc[kBlock][kLanes] = {};
  if (down)
    for (std::size_t c = 0; c < b; ++c)
      for (std::size_t i = lo; i < hi; ++i) acc[c][i - r0] = a[i][j0 + c];
  double* tp = tiles.tile(t);
  fma_tile::tile<kBlock, kLanes / 4, true>(j0, cols, ld, 1, tp, kLanes, &acc[0][0], kLanes);
  for (std::size_t c = 0; c < b; ++c) {
    const std::size_t j = j0 + c;
    const double* lj = lower[j];
    for (std::size_t i = lo; i < hi; ++i) {
      const std::size_t r = i - r0;
      double s = acc[c][r];
      for (std::size_t k = j0; k < j; ++k) s = rt::fma(tp[k * kLanes + r], lj[k], s);
      const double v = below(rule, a[i][j], s, lj[j]);
      lower[i][j] = v;
      tp[j * kLanes + r] = down ? -v : v;
    }
  }
}

[[gnu::target("avx2,fma")]] bool factor_tiled(std::span<const double* const> a, std::span<double* const> lower,
                                              CholeskyRule rule) {
  const std::size_t n = a.size();
  const bool down = downdates(rule);
  const std::size_t ntiles = (n + kLanes - 1) / kLanes;
  guard::check_allocation(guard::saturating_product(ntiles * kLanes, n), sizeof(double));
  Tiles tiles;
  tiles.n = n;
  tiles.packed.assign(ntiles * kLanes * n, 0.0);
  // The block's columns as broadcast rows: cols[c * j0 + k] = L[j0 + c][k], k < j0.
  std::vector<double> cols(kBlock * n, 0.0);
  alignas(32) double diag_tile[kBlock][kLanes];
  std::vector<double> diag_rows(kLanes * n, 0.0);
  const int cores = parallel::physical_cores();
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    const std::size_t b = std::min(kBlock, n - j0);
    guard::charge(block_steps(n, j0, b));
    const std::size_t ld = j0;
    for (std::size_t c = 0; c < kBlock; ++c)
      for (std::size_t k = 0; k < j0; ++k) cols[c * ld + k] = c < b ? lower[j0 + c][k] : 0.0;

    // The diagonal block's chains over k < j0, from its rows packed as a tile.
    for (std::size_t k = 0; k < j0; ++k)
      for (std::size_t r = 0; r < kLanes; ++r) {
        const double v = r < b ? lower[j0 + r][k] : 0.0;
        diag_rows[k * kLanes + r] = down ? -v : v;
      }
    for (std::size_t c = 0; c < kBlock; ++c)
      for (std::size_t r = 0; r < kLanes; ++r) diag_tile[c][r] = down && r < b && c <= r ? a[j0 + r][j0 + c] : 0.0;
    fma_tile::tile<kBlock, kLanes / 4, true>(j0, cols.data(), ld, 1, diag_rows.data(), kLanes, &diag_tile[0][0],
                                             kLanes);
    double x[kBlock][kBlock];
    for (std::size_t r = 0; r < b; ++r)
      for (std::size_t c = 0; c <= r; ++c) x[r][c] = diag_tile[c][r];
    if (!diagonal_block(a, lower, rule, j0, b, x)) return false;
    for (std::size_t r = 0; r < b; ++r) {
      const std::size_t i = j0 + r;
      double* tp = tiles.tile(i / kLanes);
      for (std::size_t c = 0; c <= r; ++c) tp[(j0 + c) * kLanes + i % kLanes] = down ? -lower[i][j0 + c] : lower[i][j0 + c];
    }

    const std::size_t first = j0 + b;
    if (first >= n) break;
    const std::size_t t0 = first / kLanes;
    const std::size_t count = ntiles - t0;
    const auto run = [&](std::size_t from, std::size_t to) {
      for (std::size_t t = from; t < to; ++t) below_tile(a, lower, rule, tiles, cols.data(), ld, j0, b, t, first);
    };
    const auto workers = static_cast<int64_t>(std::min<std::size_t>(static_cast<std::size_t>(cores), count));
    if (workers > 1 && below_products(n, j0, b) >= kParallelFrom) {
      parallel::parallel_for(workers, [&](int64_t w) {
        const parallel::Range r = parallel::chunk_range(w, static_cast<int64_t>(count), workers);
        run(t0 + static_cast<std::size_t>(r.begin), t0 + static_cast<std::size_t>(r.end));
      });
    } else {
      run(t0, ntiles);
    }
  }
  return true;
}
#endif

}  // namespace

bool cholesky(std::span<const double* const> a, std::span<double* const> lower, CholeskyRule rule) {
  if (rule == CholeskyRule::kClamped) return factor_rows(a, lower, rule);
#if defined(__x86_64__)
  if (cpu::has_avx2_fma() && a.size() > kBlock) return factor_tiled(a, lower, rule);
#endif
  return factor_plain(a, lower, rule);
}

}  // namespace vorn::numeric
