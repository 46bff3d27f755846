// The GEMM family's names and admission rule, and the blocked tile worker.
//
// The tile worker walks 64-row x 256-column x 128-deep tiles (all row tiles
// of its band under one column and depth tile) and, inside a tile, register
// blocks of 4 rows by 12, 8 or 4 columns that keep their C values in
// registers for the whole depth tile, reading B from a packed copy of the
// tile made once per 256-row chunk; bands of at most 16 rows read B in place
// instead. Each element still receives
// exactly one fused multiply-add per inner index, in ascending order, so the
// bits are those of the plain element chain. The vector path needs AVX2 and
// FMA and is chosen at run time; the portable path gives the same bits.
#include "library/detail/gemm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/parallel.h"
#include "core/cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_GEMM_X86 1
#endif

namespace vorn::lib::gemm {

namespace {

constexpr int64_t kTileM = 64;
constexpr int64_t kTileK = 128;
constexpr int64_t kTileN = 256;
// Rows whose A tiles, C tiles and one B tile share the L2 cache.
constexpr int64_t kChunkM = 256;
// Bands of at most kShortBand rows read B in place, kShortDepth rows at a time.
constexpr int64_t kShortBand = 16;
constexpr int64_t kShortDepth = 16;
// Rows of B ahead of the packing that are fetched in advance.
constexpr int64_t kPrefetchRows = 8;

struct Operands {
  const double* a;
  const double* b;
  double* c;
  int64_t n;
  int64_t k;
  double alpha;
};

// Portable path: the element chain as written, one tile at a time.
void tile_portable(const Operands& o, int64_t i0, int64_t i1, int64_t k0, int64_t k1, int64_t j0, int64_t j1) {
  for (int64_t i = i0; i < i1; ++i) {
    double* crow = o.c + i * o.n;
    for (int64_t p = k0; p < k1; ++p) {
      const double x = o.alpha * o.a[i * o.k + p];
      const double* brow = o.b + p * o.n;
      for (int64_t j = j0; j < j1; ++j) crow[j] = std::fma(x, brow[j], crow[j]);
    }
  }
}

#ifdef VORN_GEMM_X86

#define VORN_GEMM_TARGET __attribute__((target("avx2,fma")))

// R rows x 4V columns of C at (i, j), depth [k0, k1), held in registers; the
// B values of inner index p are at bp + (p - k0) * ldb.
template <int R, int V, bool kScaled>
VORN_GEMM_TARGET inline void block_avx2(const Operands& o, int64_t i, int64_t j, int64_t k0, int64_t k1,
                                        const double* bp, int64_t ldb) {
  __m256d acc[R][V];
  const double* arow[R];
  for (int r = 0; r < R; ++r) {
    arow[r] = o.a + (i + r) * o.k;
    for (int v = 0; v < V; ++v) acc[r][v] = _mm256_loadu_pd(o.c + (i + r) * o.n + j + 4 * v);
  }
  for (int64_t p = k0; p < k1; ++p, bp += ldb) {
    __m256d bv[V];
    for (int v = 0; v < V; ++v) bv[v] = _mm256_loadu_pd(bp + 4 * v);
    for (int r = 0; r < R; ++r) {
      double s = arow[r][p];
      if constexpr (kScaled) s = o.alpha * s;
      const __m256d x = _mm256_set1_pd(s);
      for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_pd(x, bv[v], acc[r][v]);
    }
  }
  for (int r = 0; r < R; ++r)
    for (int v = 0; v < V; ++v) _mm256_storeu_pd(o.c + (i + r) * o.n + j + 4 * v, acc[r][v]);
}

// One column of C at (i, j) for rows [i0, i1), depth [k0, k1).
template <bool kScaled>
VORN_GEMM_TARGET inline void column_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j, int64_t k0,
                                         int64_t k1) {
  for (int64_t i = i0; i < i1; ++i) {
    const double* arow = o.a + i * o.k;
    double acc = o.c[i * o.n + j];
    for (int64_t p = k0; p < k1; ++p) {
      double s = arow[p];
      if constexpr (kScaled) s = o.alpha * s;
      acc = __builtin_fma(s, o.b[p * o.n + j], acc);
    }
    o.c[i * o.n + j] = acc;
  }
}

// B's values for the strips of a tile, each strip one contiguous panel
// (inner index major, 4V values per index) at bpack + (j - j0) * depth, so
// every row block reads its strip in order: B's rows are n apart and would
// otherwise conflict in cache. The tile's row blocks of a whole chunk share
// one packing. A copy keeps every bit, so the products are unchanged.
// B's rows are read whole, one after another, each scattered over the strips.
VORN_GEMM_TARGET void pack_tile_avx2(const Operands& o, int64_t k0, int64_t k1, int64_t j0, int64_t j1,
                                     double* bpack) {
  const int64_t depth = k1 - k0;
  const int64_t vectors = (j1 - j0) / 4;  // columns past the last 4 are read in place
  for (int64_t p = 0; p < depth; ++p) {
    const double* brow = o.b + (k0 + p) * o.n + j0;
    // Rows a few ahead are fetched meanwhile: the hardware prefetchers do
    // not follow this many short strided runs.
    if (p + kPrefetchRows < depth)
      for (int64_t c = 0; c < j1 - j0; c += 8) _mm_prefetch(reinterpret_cast<const char*>(brow + kPrefetchRows * o.n + c), _MM_HINT_T0);
    int64_t v = 0;
    for (; v + 3 <= vectors; v += 3) {
      double* dst = bpack + v * 4 * depth + p * 12;
      _mm256_storeu_pd(dst, _mm256_loadu_pd(brow + 4 * v));
      _mm256_storeu_pd(dst + 4, _mm256_loadu_pd(brow + 4 * v + 4));
      _mm256_storeu_pd(dst + 8, _mm256_loadu_pd(brow + 4 * v + 8));
    }
    const int64_t w = vectors - v;  // 0, 1 or 2 vectors in the last strip
    double* dst = bpack + v * 4 * depth + p * 4 * w;
    for (int64_t t = 0; t < w; ++t) _mm256_storeu_pd(dst + 4 * t, _mm256_loadu_pd(brow + 4 * (v + t)));
  }
}

template <int V, bool kScaled>
VORN_GEMM_TARGET inline void strip_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j, int64_t k0,
                                        int64_t k1, const double* panel) {
  int64_t i = i0;
  for (; i + 4 <= i1; i += 4) block_avx2<4, V, kScaled>(o, i, j, k0, k1, panel, 4 * V);
  switch (i1 - i) {
    case 3: block_avx2<3, V, kScaled>(o, i, j, k0, k1, panel, 4 * V); break;
    case 2: block_avx2<2, V, kScaled>(o, i, j, k0, k1, panel, 4 * V); break;
    case 1: block_avx2<1, V, kScaled>(o, i, j, k0, k1, panel, 4 * V); break;
    default: break;
  }
}

template <int V, bool kScaled>
VORN_GEMM_TARGET inline void band_strip_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j, int64_t k0,
                                             int64_t k1, const double* b) {
  int64_t i = i0;
  for (; i + 4 <= i1; i += 4) block_avx2<4, V, kScaled>(o, i, j, k0, k1, b, o.n);
  switch (i1 - i) {
    case 3: block_avx2<3, V, kScaled>(o, i, j, k0, k1, b, o.n); break;
    case 2: block_avx2<2, V, kScaled>(o, i, j, k0, k1, b, o.n); break;
    case 1: block_avx2<1, V, kScaled>(o, i, j, k0, k1, b, o.n); break;
    default: break;
  }
}

template <bool kScaled>
VORN_GEMM_TARGET void tile_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t k0, int64_t k1, int64_t j0,
                                int64_t j1, const double* bpack) {
  const int64_t depth = k1 - k0;
  int64_t j = j0;
  for (; j + 12 <= j1; j += 12) strip_avx2<3, kScaled>(o, i0, i1, j, k0, k1, bpack + (j - j0) * depth);
  if (j + 8 <= j1) {
    strip_avx2<2, kScaled>(o, i0, i1, j, k0, k1, bpack + (j - j0) * depth);
    j += 8;
  }
  if (j + 4 <= j1) {
    strip_avx2<1, kScaled>(o, i0, i1, j, k0, k1, bpack + (j - j0) * depth);
    j += 4;
  }
  for (; j < j1; ++j) column_avx2<kScaled>(o, i0, i1, j, k0, k1);
}

// A band of few rows reads B in place, a few of its rows at a time across
// their whole width: every row of B is then a sequential stream, read once
// for all the band's row blocks (packing would copy each B value to use it
// once or twice).
template <bool kScaled>
VORN_GEMM_TARGET void short_band_avx2(const Operands& o, int64_t i0, int64_t i1) {
  for (int64_t k0 = 0; k0 < o.k; k0 += kShortDepth) {
    const int64_t k1 = std::min(k0 + kShortDepth, o.k);
    const double* brow = o.b + k0 * o.n;
    int64_t j = 0;
    for (; j + 12 <= o.n; j += 12) band_strip_avx2<3, kScaled>(o, i0, i1, j, k0, k1, brow + j);
    if (j + 8 <= o.n) {
      band_strip_avx2<2, kScaled>(o, i0, i1, j, k0, k1, brow + j);
      j += 8;
    }
    if (j + 4 <= o.n) {
      band_strip_avx2<1, kScaled>(o, i0, i1, j, k0, k1, brow + j);
      j += 4;
    }
    for (; j < o.n; ++j) column_avx2<kScaled>(o, i0, i1, j, k0, k1);
  }
}

bool have_avx2_fma() {
  return cpu::has_avx2_fma();
}

#endif

}  // namespace

std::string status_name(int64_t code) {
  static const char* const names[] = {"ok",
                                      "empty_dimension",
                                      "a_length_mismatch",
                                      "b_length_mismatch",
                                      "dimension_too_large",
                                      "work_budget_exceeded",
                                      "non_finite_scalar",
                                      "scale_length_mismatch",
                                      "invalid_block_size",
                                      "code_out_of_range"};
  if (code < kOk || code > kCodeOutOfRange) return "unknown_status";
  return names[code - kOk];
}

std::string backend_name(int64_t code) {
  static const char* const names[] = {"cpu_scalar", "cpu_simd", "metal", "cuda", "rocm"};
  if (code < 0 || code > 4) return "unknown_backend";
  return names[code];
}

bool work_fits(int64_t m, int64_t n, int64_t k, int64_t budget) {
  if (m < 1 || n < 1 || k < 1 || budget < 1 || m > budget) return false;
  const int64_t q = budget / m;
  if (q < n) return false;
  return q / n >= k;
}

int64_t dims_check(int64_t m, int64_t n, int64_t k, int64_t a_len, int64_t b_len) {
  if (m < 1 || n < 1 || k < 1) return kEmptyDimension;
  if (m > kMaxDim || n > kMaxDim || k > kMaxDim) return kDimensionTooLarge;
  if (k > kMaxDim / m) return kDimensionTooLarge;
  if (n > kMaxDim / k) return kDimensionTooLarge;
  const int64_t work = static_cast<int64_t>(guard::work_budget(static_cast<uint64_t>(kMaxWork)));
  if (n > work / m || k > (work / m) / n) return kWorkBudgetExceeded;
  if (a_len != m * k) return kALengthMismatch;
  if (b_len != k * n) return kBLengthMismatch;
  return kOk;
}

void gemm_tile_worker(int64_t w, std::span<double> c, std::span<const double> b, double alpha,
                      std::span<const double> a, int64_t n, int64_t k, int64_t workers, int64_t m) {
  if (workers < 1 || w < 0 || w >= workers || m < 1 || n < 1 || k < 1) return;
  const int64_t q = m / workers;
  const int64_t row_begin = w * q;
  const int64_t row_end = w == workers - 1 ? m : row_begin + q;
  const Operands o{a.data(), b.data(), c.data(), n, k, alpha};
#ifdef VORN_GEMM_X86
  const bool vector = have_avx2_fma();
  if (vector && row_end - row_begin <= kShortBand) {
    if (alpha == 1.0)
      short_band_avx2<false>(o, row_begin, row_end);
    else
      short_band_avx2<true>(o, row_begin, row_end);
    return;
  }
  std::vector<double> bpack(vector ? static_cast<std::size_t>(kTileK * kTileN) : 0);
#endif
  // One B tile stays in cache while the row tiles of a chunk of the band
  // pass over it; the inner tiles of each element still come in ascending
  // order.
  for (int64_t c0 = row_begin; c0 < row_end; c0 += kChunkM) {
    const int64_t c1 = std::min(c0 + kChunkM, row_end);
    for (int64_t j0 = 0; j0 < n; j0 += kTileN) {
      const int64_t j1 = std::min(j0 + kTileN, n);
      for (int64_t k0 = 0; k0 < k; k0 += kTileK) {
        const int64_t k1 = std::min(k0 + kTileK, k);
#ifdef VORN_GEMM_X86
        if (vector) {
          pack_tile_avx2(o, k0, k1, j0, j1, bpack.data());
          for (int64_t i0 = c0; i0 < c1; i0 += kTileM) {
            const int64_t i1 = std::min(i0 + kTileM, c1);
            // alpha * a is a itself when alpha is 1 (also for -0.0, NaN and
            // denormals read as zero), so the multiplication can go.
            if (alpha == 1.0)
              tile_avx2<false>(o, i0, i1, k0, k1, j0, j1, bpack.data());
            else
              tile_avx2<true>(o, i0, i1, k0, k1, j0, j1, bpack.data());
          }
          continue;
        }
#endif
        for (int64_t i0 = c0; i0 < c1; i0 += kTileM) tile_portable(o, i0, std::min(i0 + kTileM, c1), k0, k1, j0, j1);
      }
    }
  }
}

int64_t blocked_workers(int64_t m, int64_t n) {
  const int64_t cores = parallel::physical_cores();
  if (cores < 2 || m < cores) return 1;
  if (n < 1 || guard::saturating_product(static_cast<uint64_t>(m), static_cast<uint64_t>(n)) < static_cast<uint64_t>(kParallelElements))
    return 1;
  return cores;
}

void blocked_product(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                     int64_t k, std::span<double> c) {
  const int64_t workers = blocked_workers(m, n);
  parallel::parallel_for(
      workers, [&](int64_t w) { gemm_tile_worker(w, c, b, alpha, a, n, k, workers, m); },
      parallel::FpMode::flush_denormals);
}

}  // namespace vorn::lib::gemm
