// The blocked tile worker of the dense matrix products.
//
// The vector path (AVX2 and FMA, chosen at run time) packs A and B into
// panels and runs a 4-row x 12-column register block over them:
//   for each block of kNC columns, for each depth panel of kKC (ascending):
//     B's panel is packed into 12-column strips (stays in L3);
//     for each block of kMC rows: A's block is packed into 4-row strips
//       (alpha applied), then for each slice of kSlice columns (its strips
//       stay in L2) every 4-row strip (in L1) meets every strip of the slice.
// Bands of at most kShortBand rows read B in place instead, a few of its
// rows at a time, or, over a large B, copy it a few rows at a time. The
// pool's items on one product share a single packed copy of B instead of
// packing their own. Each element still receives exactly one fused
// multiply-add per inner index, in ascending order (a block's C values are
// loaded before its depth panel and stored after it), so the bits are those
// of the plain element chain. The portable path runs that chain tile by
// tile.
#include "numeric/gemm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/scratch.h"
#include "core/work_meter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_GEMM_X86 1
#endif

namespace vorn::numeric::gemm {

namespace {

// Portable path tiles.
constexpr int64_t kTileM = 64;
constexpr int64_t kTileK = 128;
constexpr int64_t kTileN = 256;
// Rows whose A tiles, C tiles and one B tile share the L2 cache.
constexpr int64_t kChunkM = 256;

// The products are paid before they run: each block settles as it ends, so
// that the CPU backstop reads its clock as the product goes.
inline void block_done(int64_t rows, int64_t cols, int64_t depth) {
  guard::settle_paid(guard::saturating_product(
      guard::saturating_product(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols)),
      static_cast<uint64_t>(depth)));
}
// Bands of at most kShortBand rows read B in place, kShortDepth rows at a time.
constexpr int64_t kShortBand = 16;
constexpr int64_t kShortDepth = 16;
// Products with fewer rows than kSplitRows per item split their columns
// among the items instead, in multiples of kSplitAlign; products this deep
// go parallel even with few output elements.
constexpr int64_t kSplitRows = 64;
constexpr int64_t kSplitAlign = 12;
constexpr int64_t kParallelWork = int64_t{1} << 22;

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
      for (int64_t j = j0; j < j1; ++j) crow[j] = rt::fma(x, brow[j], crow[j]);
    }
  }
}

#ifdef VORN_GEMM_X86

#define VORN_GEMM_TARGET __attribute__((target("avx2,fma")))

// Register block: kMR rows by kNR = 4 * kNV columns of C.
constexpr int kMR = 4;
constexpr int kNV = 3;
constexpr int64_t kNR = 4 * kNV;
// Depth of a panel; rows of A and columns of B packed at a time; columns of
// B's panel whose strips are swept by each strip of A.
constexpr int64_t kKC = 256;
constexpr int64_t kMC = 128;
constexpr int64_t kNC = 1020;
constexpr int64_t kSlice = 96;
static_assert(kNC % kNR == 0 && kSlice % kNR == 0 && kMC % kMR == 0, "panels hold whole strips");
// Packed A values fetched ahead of the register block (the A panel has
// room for them past its end).
constexpr int64_t kPrefetchA = 64;
// Short bands of at least kMR rows across all of a B of at least
// kStreamValues values (8 MiB) copy it kStreamDepth rows by at most
// kStreamWidth columns at a time: up to that width the copy of a depth is
// whole rows, one sequential run through memory (blocks of 4096 columns
// were 4-9% slower at N = 6144 to 15000). (The pool's column ranges of B
// read it in place: side by side that was faster.)
constexpr int64_t kStreamDepth = 16;
constexpr int64_t kStreamWidth = 16000;
constexpr int64_t kStreamValues = int64_t{1} << 20;
static_assert(kStreamDepth * (kStreamWidth + kNR + 8) <= kKC * kNC && kStreamDepth <= kKC &&
                  kShortBand <= kMC,
              "the copies fit the panels");

// Packed panels, 64-byte aligned, one pair per thread, kept for its lifetime.
struct Panels {
  double* a = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * (kMC * kKC + kPrefetchA + 64)));
  double* b = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * kKC * kNC));
  Panels() = default;
  ~Panels() {
    std::free(a);
    std::free(b);
  }
  Panels(const Panels&) = delete;
  Panels& operator=(const Panels&) = delete;
};

// This thread's panels, or null when they could not be allocated.
Panels* thread_panels() {
  thread_local Panels p;
  return p.a && p.b ? &p : nullptr;
}

// The 4 x 12 register block's accumulators, row r, columns 4v..4v+3.
struct Acc4x12 {
  __m256d c00, c01, c02, c10, c11, c12, c20, c21, c22, c30, c31, c32;
};

// One inner index of the register block: row r += a[r] * b[0..11].
[[gnu::always_inline]] VORN_GEMM_TARGET inline void step_avx2(Acc4x12& t, const double* ap, const double* bp) {
  const __m256d b0 = _mm256_load_pd(bp), b1 = _mm256_load_pd(bp + 4), b2 = _mm256_load_pd(bp + 8);
  __m256d x = _mm256_broadcast_sd(ap);
  t.c00 = _mm256_fmadd_pd(x, b0, t.c00);
  t.c01 = _mm256_fmadd_pd(x, b1, t.c01);
  t.c02 = _mm256_fmadd_pd(x, b2, t.c02);
  x = _mm256_broadcast_sd(ap + 1);
  t.c10 = _mm256_fmadd_pd(x, b0, t.c10);
  t.c11 = _mm256_fmadd_pd(x, b1, t.c11);
  t.c12 = _mm256_fmadd_pd(x, b2, t.c12);
  x = _mm256_broadcast_sd(ap + 2);
  t.c20 = _mm256_fmadd_pd(x, b0, t.c20);
  t.c21 = _mm256_fmadd_pd(x, b1, t.c21);
  t.c22 = _mm256_fmadd_pd(x, b2, t.c22);
  x = _mm256_broadcast_sd(ap + 3);
  t.c30 = _mm256_fmadd_pd(x, b0, t.c30);
  t.c31 = _mm256_fmadd_pd(x, b1, t.c31);
  t.c32 = _mm256_fmadd_pd(x, b2, t.c32);
}

// The register block over depth kc: ap holds kMR values (A's rows) per
// inner index, bp kNR values (B's columns); C's rows are ldc apart. The C
// values of the next block (at next, when given) are fetched meanwhile.
VORN_GEMM_TARGET inline void kernel_avx2(int64_t kc, const double* ap, const double* bp, double* c, int64_t ldc,
                                         const double* next) {
  static_assert(kMR == 4 && kNV == 3, "the block is 4 x 12");
  double* const r0 = c;
  double* const r1 = c + ldc;
  double* const r2 = c + 2 * ldc;
  double* const r3 = c + 3 * ldc;
  Acc4x12 t{_mm256_loadu_pd(r0),     _mm256_loadu_pd(r0 + 4), _mm256_loadu_pd(r0 + 8), _mm256_loadu_pd(r1),
            _mm256_loadu_pd(r1 + 4), _mm256_loadu_pd(r1 + 8), _mm256_loadu_pd(r2),     _mm256_loadu_pd(r2 + 4),
            _mm256_loadu_pd(r2 + 8), _mm256_loadu_pd(r3),     _mm256_loadu_pd(r3 + 4), _mm256_loadu_pd(r3 + 8)};
  if (next)
    for (int r = 0; r < kMR; ++r) {
      const char* row = reinterpret_cast<const char*>(next + r * ldc);
      _mm_prefetch(row, _MM_HINT_T0);
      _mm_prefetch(row + 64, _MM_HINT_T0);
      _mm_prefetch(row + 32 * kNV - 1, _MM_HINT_T0);
    }
  // The odd inner indices first, so that the unrolled loop ends the block.
  for (int64_t p = kc % 4; p > 0; --p, ap += kMR, bp += kNR) step_avx2(t, ap, bp);
  for (int64_t p = kc / 4; p > 0; --p, ap += 4 * kMR, bp += 4 * kNR) {
    _mm_prefetch(reinterpret_cast<const char*>(ap + kPrefetchA), _MM_HINT_T0);
    step_avx2(t, ap, bp);
    step_avx2(t, ap + kMR, bp + kNR);
    _mm_prefetch(reinterpret_cast<const char*>(ap + kPrefetchA + 8), _MM_HINT_T0);
    step_avx2(t, ap + 2 * kMR, bp + 2 * kNR);
    step_avx2(t, ap + 3 * kMR, bp + 3 * kNR);
  }
  _mm256_storeu_pd(r0, t.c00);
  _mm256_storeu_pd(r0 + 4, t.c01);
  _mm256_storeu_pd(r0 + 8, t.c02);
  _mm256_storeu_pd(r1, t.c10);
  _mm256_storeu_pd(r1 + 4, t.c11);
  _mm256_storeu_pd(r1 + 8, t.c12);
  _mm256_storeu_pd(r2, t.c20);
  _mm256_storeu_pd(r2 + 4, t.c21);
  _mm256_storeu_pd(r2 + 8, t.c22);
  _mm256_storeu_pd(r3, t.c30);
  _mm256_storeu_pd(r3 + 4, t.c31);
  _mm256_storeu_pd(r3 + 8, t.c32);
}

// A partial block (rows < kMR or columns < kNR), through a full-size copy
// of its C values: the padding lanes meet packed zeros and are dropped.
VORN_GEMM_TARGET void edge_kernel_avx2(int64_t kc, const double* ap, const double* bp, double* c, int64_t ldc,
                                       int64_t rows, int64_t cols) {
  alignas(64) double t[kMR * kNR] = {};
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t j = 0; j < cols; ++j) t[r * kNR + j] = c[r * ldc + j];
  kernel_avx2(kc, ap, bp, t, kNR, nullptr);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t j = 0; j < cols; ++j) c[r * ldc + j] = t[r * kNR + j];
}

// B's rows [k0, k0 + kc) and columns [j0, j0 + nc) as strips of kNR columns
// at bp + s * kc * kNR, each inner index major (kNR values per index, zeros
// past column j0 + nc). B's rows are read whole, one after another.
VORN_GEMM_TARGET void pack_b_avx2(const Operands& o, int64_t k0, int64_t kc, int64_t j0, int64_t nc, double* bp) {
  const int64_t full = nc / kNR;
  const int64_t rest = nc - full * kNR;
  for (int64_t p = 0; p < kc; ++p) {
    const double* brow = o.b + (k0 + p) * o.n + j0;
    double* dst = bp + p * kNR;
    for (int64_t s = 0; s < full; ++s, dst += kc * kNR, brow += kNR)
      for (int v = 0; v < kNV; ++v) _mm256_store_pd(dst + 4 * v, _mm256_loadu_pd(brow + 4 * v));
    if (rest > 0) {
      int64_t j = 0;
      for (; j < rest; ++j) dst[j] = brow[j];
      for (; j < kNR; ++j) dst[j] = 0.0;
    }
  }
}

// A's rows [i0, i0 + mc) and columns [k0, k0 + kc) as strips of kMR rows at
// ap + s * kc * kMR, each inner index major (kMR values per index, zeros past
// row i0 + mc), each value alpha * a when kScaled (the same rounding as in
// the chain).
template <bool kScaled>
VORN_GEMM_TARGET void pack_a_avx2(const Operands& o, int64_t i0, int64_t mc, int64_t k0, int64_t kc, double* ap) {
  static_assert(kMR == 4, "the packing transposes 4 x 4 blocks");
  const __m256d alpha = _mm256_set1_pd(o.alpha);
  for (int64_t s = 0; s < mc; s += kMR, ap += kc * kMR) {
    const int64_t rows = std::min<int64_t>(kMR, mc - s);
    const double* a0 = o.a + (i0 + s) * o.k + k0;
    int64_t p = 0;
    if (rows == kMR) {
      for (; p + 4 <= kc; p += 4) {
        __m256d r0 = _mm256_loadu_pd(a0 + p);
        __m256d r1 = _mm256_loadu_pd(a0 + o.k + p);
        __m256d r2 = _mm256_loadu_pd(a0 + 2 * o.k + p);
        __m256d r3 = _mm256_loadu_pd(a0 + 3 * o.k + p);
        if constexpr (kScaled) {
          r0 = _mm256_mul_pd(alpha, r0);
          r1 = _mm256_mul_pd(alpha, r1);
          r2 = _mm256_mul_pd(alpha, r2);
          r3 = _mm256_mul_pd(alpha, r3);
        }
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // r0[0] r1[0] r0[2] r1[2]
        const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // r0[1] r1[1] r0[3] r1[3]
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
        const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
        double* d = ap + p * kMR;
        _mm256_store_pd(d, _mm256_permute2f128_pd(t0, t2, 0x20));
        _mm256_store_pd(d + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
        _mm256_store_pd(d + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
        _mm256_store_pd(d + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
      }
    }
    for (; p < kc; ++p)
      for (int64_t r = 0; r < kMR; ++r) {
        double x = r < rows ? a0[r * o.k + p] : 0.0;
        if constexpr (kScaled) x = o.alpha * x;
        ap[p * kMR + r] = x;
      }
  }
}

// One slice [js, je) of a column block of width nb at jb: every 4-row strip
// of the packed A block (rows [ic, ic + mc), depth kc) meets every strip of
// the slice; strip jr of the block's packed B panel is at bp + jr * kc.
VORN_GEMM_TARGET inline void slice_avx2(const Operands& o, const double* ap, int64_t ic, int64_t mc, int64_t kc,
                                        int64_t jb, int64_t nb, const double* bp, int64_t js, int64_t je) {
  for (int64_t ir = 0; ir < mc; ir += kMR) {
    const double* as = ap + ir * kc;
    const int64_t rows = std::min<int64_t>(kMR, mc - ir);
    double* crow = o.c + (ic + ir) * o.n + jb;
    for (int64_t jr = js; jr < je; jr += kNR) {
      const double* bs = bp + jr * kc;
      const int64_t cols = std::min(kNR, nb - jr);
      if (rows == kMR && cols == kNR) {
        // The next block: the slice's next strip, or its first strip
        // four rows down (when that is a whole block).
        const double* next = nullptr;
        if (jr + kNR < je && jr + 2 * kNR <= nb)
          next = crow + jr + kNR;
        else if (jr + kNR >= je && ir + 2 * kMR <= mc)
          next = crow + kMR * o.n + js;
        kernel_avx2(kc, as, bs, crow + jr, o.n, next);
      } else {
        edge_kernel_avx2(kc, as, bs, crow + jr, o.n, rows, cols);
      }
    }
  }
}

// Rows [i0, i1) and columns [j0, j1) of C from packed panels; each
// element's depth panels come in ascending order.
template <bool kScaled>
VORN_GEMM_TARGET void packed_range_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j0, int64_t j1,
                                        Panels& w) {
  // Blocks of equal width (whole strips, at most kNC), so that no block is
  // a thin remainder.
  const int64_t blocks = (j1 - j0 + kNC - 1) / kNC;
  const int64_t width = ((j1 - j0 + blocks - 1) / blocks + kNR - 1) / kNR * kNR;
  for (int64_t jb = j0; jb < j1; jb += width) {
    const int64_t nb = std::min(width, j1 - jb);
    for (int64_t pc = 0; pc < o.k; pc += kKC) {
      const int64_t kc = std::min(kKC, o.k - pc);
      pack_b_avx2(o, pc, kc, jb, nb, w.b);
      for (int64_t ic = i0; ic < i1; ic += kMC) {
        const int64_t mc = std::min(kMC, i1 - ic);
        pack_a_avx2<kScaled>(o, ic, mc, pc, kc, w.a);
        for (int64_t js = 0; js < nb; js += kSlice) slice_avx2(o, w.a, ic, mc, kc, jb, nb, w.b, js, std::min(js + kSlice, nb));
        block_done(mc, nb, kc);
      }
    }
  }
}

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

// A band of few rows reads B in place, a few of its rows at a time across
// their whole width: every row of B is then a sequential stream, read once
// for all the band's row blocks (packing would copy each B value to use it
// once or twice).
template <bool kScaled>
VORN_GEMM_TARGET void short_band_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j0, int64_t j1) {
  for (int64_t k0 = 0; k0 < o.k; k0 += kShortDepth) {
    const int64_t k1 = std::min(k0 + kShortDepth, o.k);
    const double* brow = o.b + k0 * o.n;
    int64_t j = j0;
    for (; j + 12 <= j1; j += 12) band_strip_avx2<3, kScaled>(o, i0, i1, j, k0, k1, brow + j);
    if (j + 8 <= j1) {
      band_strip_avx2<2, kScaled>(o, i0, i1, j, k0, k1, brow + j);
      j += 8;
    }
    if (j + 4 <= j1) {
      band_strip_avx2<1, kScaled>(o, i0, i1, j, k0, k1, brow + j);
      j += 4;
    }
    for (; j < j1; ++j) column_avx2<kScaled>(o, i0, i1, j, k0, k1);
    block_done(i1 - i0, j1 - j0, k1 - k0);
  }
}

// The C values of a streamed band: rows rounded up to kMR, kNR columns per
// strip, strip after strip (one thread's, kept for its lifetime).
double* band_c_buffer() {
  thread_local std::unique_ptr<double, decltype(&std::free)> c{
      static_cast<double*>(std::aligned_alloc(64, sizeof(double) * kShortBand * (kStreamWidth + kNR))), &std::free};
  return c.get();
}

// The 4 x 12 register block over depth kc with B's inner indices ldb apart
// (32-byte aligned) and the block's C rows kNR apart.
VORN_GEMM_TARGET inline void strided_kernel_avx2(int64_t kc, const double* ap, const double* bp, int64_t ldb,
                                                 double* c) {
  static_assert(kMR == 4 && kNV == 3, "the block is 4 x 12");
  Acc4x12 t{_mm256_load_pd(c),      _mm256_load_pd(c + 4),  _mm256_load_pd(c + 8),  _mm256_load_pd(c + 12),
            _mm256_load_pd(c + 16), _mm256_load_pd(c + 20), _mm256_load_pd(c + 24), _mm256_load_pd(c + 28),
            _mm256_load_pd(c + 32), _mm256_load_pd(c + 36), _mm256_load_pd(c + 40), _mm256_load_pd(c + 44)};
  for (int64_t p = kc % 4; p > 0; --p, ap += kMR, bp += ldb) step_avx2(t, ap, bp);
  for (int64_t p = kc / 4; p > 0; --p, ap += 4 * kMR, bp += 4 * ldb) {
    step_avx2(t, ap, bp);
    step_avx2(t, ap + kMR, bp + ldb);
    step_avx2(t, ap + 2 * kMR, bp + 2 * ldb);
    step_avx2(t, ap + 3 * kMR, bp + 3 * ldb);
  }
  const __m256d out[] = {t.c00, t.c01, t.c02, t.c10, t.c11, t.c12, t.c20, t.c21, t.c22, t.c30, t.c31, t.c32};
  for (int v = 0; v < kMR * kNV; ++v) _mm256_store_pd(c + 4 * v, out[v]);
}

// A band of few rows over a B larger than the caches: B is copied
// kStreamDepth rows at a time, at most kStreamWidth columns (blocks of
// equal width), each row segment as one sequential run into a row of the
// copy (zeros past the block to a whole strip). The copy's rows are an odd
// number of cache lines apart, so a strip's rows fall into different cache
// sets (B's own rows, at a power-of-two distance, would share them); the
// band's C block is held strip by strip in a buffer, so the register block
// meets contiguous C and its padding rows and columns need no edge path.
template <bool kScaled>
VORN_GEMM_TARGET void streamed_band_avx2(const Operands& o, int64_t i0, int64_t i1, int64_t j0, int64_t j1,
                                         Panels& w, double* cbuf) {
  const int64_t mc = i1 - i0;
  const int64_t mp = (mc + kMR - 1) / kMR * kMR;
  const int64_t blocks = (j1 - j0 + kStreamWidth - 1) / kStreamWidth;
  const int64_t width = ((j1 - j0 + blocks - 1) / blocks + kNR - 1) / kNR * kNR;
  for (int64_t jb = j0; jb < j1; jb += width) {
    const int64_t nb = std::min(width, j1 - jb);
    const int64_t strips = (nb + kNR - 1) / kNR;
    const int64_t padded = strips * kNR;
    int64_t ldb = (padded + 7) / 8 * 8;
    if (ldb / 8 % 2 == 0) ldb += 8;
    for (int64_t s = 0; s < strips; ++s) {
      const int64_t cols = std::min(kNR, nb - s * kNR);
      double* d = cbuf + s * mp * kNR;
      for (int64_t r = 0; r < mp; ++r)
        for (int64_t j = 0; j < kNR; ++j)
          d[r * kNR + j] = r < mc && j < cols ? o.c[(i0 + r) * o.n + jb + s * kNR + j] : 0.0;
    }
    for (int64_t pc = 0; pc < o.k; pc += kStreamDepth) {
      const int64_t kc = std::min(kStreamDepth, o.k - pc);
      for (int64_t p = 0; p < kc; ++p) {
        const double* src = o.b + (pc + p) * o.n + jb;
        double* dst = w.b + p * ldb;
        int64_t j = 0;
        for (; j + 16 <= nb; j += 16) {
          const __m256d x0 = _mm256_loadu_pd(src + j), x1 = _mm256_loadu_pd(src + j + 4);
          const __m256d x2 = _mm256_loadu_pd(src + j + 8), x3 = _mm256_loadu_pd(src + j + 12);
          _mm256_store_pd(dst + j, x0);
          _mm256_store_pd(dst + j + 4, x1);
          _mm256_store_pd(dst + j + 8, x2);
          _mm256_store_pd(dst + j + 12, x3);
        }
        for (; j < nb; ++j) dst[j] = src[j];
        for (; j < padded; ++j) dst[j] = 0.0;
      }
      pack_a_avx2<kScaled>(o, i0, mc, pc, kc, w.a);
      double* cs = cbuf;
      for (int64_t s = 0; s < strips; ++s, cs += mp * kNR)
        for (int64_t ir = 0; ir < mp; ir += kMR) strided_kernel_avx2(kc, w.a + ir * kc, w.b + s * kNR, ldb, cs + ir * kNR);
      block_done(mc, nb, kc);
    }
    for (int64_t s = 0; s < strips; ++s) {
      const int64_t cols = std::min(kNR, nb - s * kNR);
      const double* d = cbuf + s * mp * kNR;
      for (int64_t r = 0; r < mc; ++r)
        for (int64_t j = 0; j < cols; ++j) o.c[(i0 + r) * o.n + jb + s * kNR + j] = d[r * kNR + j];
    }
  }
}

bool have_avx2_fma() {
  return cpu::has_avx2_fma();
}

#endif

// Rows [i0, i1) and columns [j0, j1) of C set to +0.0.
void zero_range(const Operands& o, int64_t i0, int64_t i1, int64_t j0, int64_t j1) {
  for (int64_t i = i0; i < i1; ++i) std::fill(o.c + i * o.n + j0, o.c + i * o.n + j1, 0.0);
}

// Rows [i0, i1) and columns [j0, j1) of C.
void product_range(const Operands& o, int64_t i0, int64_t i1, int64_t j0, int64_t j1) {
  if (i0 >= i1 || j0 >= j1) return;
#ifdef VORN_GEMM_X86
  if (have_avx2_fma()) {
    // alpha * a is a itself when alpha is 1 (also for -0.0, NaN and
    // denormals read as zero), so the multiplication can go.
    const bool scaled = o.alpha != 1.0;
    if (i1 - i0 <= kShortBand) {
      if (i1 - i0 >= kMR && j1 - j0 == o.n && o.k * o.n >= kStreamValues)
        if (Panels* w = thread_panels())
          if (double* cbuf = band_c_buffer()) {
            if (scaled)
              streamed_band_avx2<true>(o, i0, i1, j0, j1, *w, cbuf);
            else
              streamed_band_avx2<false>(o, i0, i1, j0, j1, *w, cbuf);
            return;
          }
      if (scaled)
        short_band_avx2<true>(o, i0, i1, j0, j1);
      else
        short_band_avx2<false>(o, i0, i1, j0, j1);
      return;
    }
    if (Panels* w = thread_panels()) {
      if (scaled)
        packed_range_avx2<true>(o, i0, i1, j0, j1, *w);
      else
        packed_range_avx2<false>(o, i0, i1, j0, j1, *w);
      return;
    }
  }
#endif
  // One B tile stays in cache while the row tiles of a chunk pass over it;
  // the inner tiles of each element still come in ascending order.
  for (int64_t c0 = i0; c0 < i1; c0 += kChunkM) {
    const int64_t c1 = std::min(c0 + kChunkM, i1);
    for (int64_t t0 = j0; t0 < j1; t0 += kTileN) {
      const int64_t t1 = std::min(t0 + kTileN, j1);
      for (int64_t k0 = 0; k0 < o.k; k0 += kTileK) {
        const int64_t k1 = std::min(k0 + kTileK, o.k);
        for (int64_t r0 = c0; r0 < c1; r0 += kTileM) tile_portable(o, r0, std::min(r0 + kTileM, c1), k0, k1, t0, t1);
        block_done(c1 - c0, t1 - t0, k1 - k0);
      }
    }
  }
}

#ifdef VORN_GEMM_X86

// Many items on one product share a single packed copy of B: every depth
// panel as kNR-column strips, packed group by group (kGroup columns of one
// panel) by whichever item needs the group first, the others packing the
// next free groups meanwhile. The items take tiles of C (rows x a block of
// whole groups) from a common counter; each tile runs its depth panels in
// ascending order, so the bits are those of the tile worker.
constexpr int64_t kGroup = kSlice;
static_assert(kGroup % kNR == 0, "groups hold whole strips");
// Groups per column block at most, and the lease slot of the packed copy.
constexpr int64_t kBlockGroups = 10;
constexpr int kSharedSlot = 12;

enum : uint8_t { kFree = 0, kPacking = 1, kPacked = 2 };

struct SharedB {
  const Operands& o;
  double* packed;  // panel p, strip s at p * kKC * npad + s * kc * kNR
  int64_t npad;
  int64_t groups;
  std::atomic<uint8_t>* state;  // per (panel, group)
};

VORN_GEMM_TARGET bool try_pack_group(const SharedB& s, int64_t pb, int64_t g) {
  std::atomic<uint8_t>& st = s.state[pb * s.groups + g];
  uint8_t expected = kFree;
  if (st.load(std::memory_order_relaxed) != kFree ||
      !st.compare_exchange_strong(expected, kPacking, std::memory_order_acquire))
    return false;
  const int64_t pc = pb * kKC, kc = std::min(kKC, s.o.k - pc);
  const int64_t j0 = g * kGroup;
  pack_b_avx2(s.o, pc, kc, j0, std::min(kGroup, s.o.n - j0), s.packed + pc * s.npad + j0 * kc);
  st.store(kPacked, std::memory_order_release);
  return true;
}

// Group g of panel pb packed; while another item packs it, this one packs
// the free groups after it up to g1.
VORN_GEMM_TARGET void ensure_group(const SharedB& s, int64_t pb, int64_t g, int64_t g1) {
  std::atomic<uint8_t>& st = s.state[pb * s.groups + g];
  if (st.load(std::memory_order_acquire) == kPacked || try_pack_group(s, pb, g)) return;
  for (int64_t h = g + 1; h < g1; ++h) try_pack_group(s, pb, h);
  for (int spins = 0; st.load(std::memory_order_acquire) != kPacked; ++spins) {
    if (spins < 4096)
      _mm_pause();
    else
      std::this_thread::yield();
  }
}

// Rows [i0, i1) (at most kMC) and the columns of groups [g0, g1); with
// kUnset the tile's C is unwritten and is set to +0.0 first (here, so that
// the fill is spread over the items and the tile meets it in cache).
template <bool kScaled, bool kUnset>
VORN_GEMM_TARGET void shared_tile_avx2(const SharedB& s, int64_t i0, int64_t i1, int64_t g0, int64_t g1,
                                       double* ap) {
  const Operands& o = s.o;
  const int64_t jb = g0 * kGroup;
  const int64_t nb = std::min(g1 * kGroup, o.n) - jb;
  const int64_t mc = i1 - i0;
  if constexpr (kUnset) zero_range(o, i0, i1, jb, jb + nb);
  for (int64_t pb = 0, pc = 0; pc < o.k; ++pb, pc += kKC) {
    const int64_t kc = std::min(kKC, o.k - pc);
    pack_a_avx2<kScaled>(o, i0, mc, pc, kc, ap);
    const double* bp = s.packed + pc * s.npad + jb * kc;
    for (int64_t g = g0; g < g1; ++g) {
      ensure_group(s, pb, g, g1);
      const int64_t js = (g - g0) * kGroup;
      slice_avx2(o, ap, i0, mc, kc, jb, nb, bp, js, std::min(js + kGroup, nb));
    }
    block_done(mc, nb, kc);
  }
}

// The product on `workers` items over tiles of C with one shared packed B;
// false (nothing written) when its memory is not to be had. With unset, C
// holds no values on entry.
bool shared_product(const Operands& o, int64_t m, int64_t workers, bool unset) {
  const int64_t groups = (o.n + kGroup - 1) / kGroup;
  const int64_t npad = (o.n + kNR - 1) / kNR * kNR;
  const int64_t panels = (o.k + kKC - 1) / kKC;
  if (static_cast<uint64_t>(o.k) * static_cast<uint64_t>(npad) > scratch::kKeepBytes / sizeof(double)) return false;
  // Tiles: at most kMC rows and kBlockGroups groups, smaller until there
  // are a few tiles per item.
  const int64_t target = 4 * workers;
  int64_t blocks = (groups + kBlockGroups - 1) / kBlockGroups;
  int64_t rows = kMC;
  while (rows > 16 && (m + rows - 1) / rows * blocks < target) rows /= 2;
  const int64_t row_tiles = (m + rows - 1) / rows;
  if (row_tiles * blocks < target) blocks = std::min(groups, (target + row_tiles - 1) / row_tiles);
  const int64_t tiles = row_tiles * blocks;
  try {
    scratch::Lease<double> packed(kSharedSlot, static_cast<std::size_t>(o.k * npad));
    std::unique_ptr<std::atomic<uint8_t>[]> state(new std::atomic<uint8_t>[static_cast<std::size_t>(panels * groups)]());
    const SharedB s{o, packed.get(), npad, groups, state.get()};
    std::atomic<int64_t> next{0};
    const bool scaled = o.alpha != 1.0;
    parallel::parallel_for(
        workers,
        [&](int64_t) {
          Panels* w = thread_panels();
          for (int64_t t = next.fetch_add(1, std::memory_order_relaxed); t < tiles;
               t = next.fetch_add(1, std::memory_order_relaxed)) {
            const int64_t b = t / row_tiles;
            const int64_t i0 = t % row_tiles * rows, i1 = std::min(i0 + rows, m);
            const int64_t g0 = groups * b / blocks, g1 = groups * (b + 1) / blocks;
            if (!w) {
              const int64_t j0 = g0 * kGroup, j1 = std::min(g1 * kGroup, o.n);
              if (unset) zero_range(o, i0, i1, j0, j1);
              product_range(o, i0, i1, j0, j1);
            } else if (unset) {
              if (scaled)
                shared_tile_avx2<true, true>(s, i0, i1, g0, g1, w->a);
              else
                shared_tile_avx2<false, true>(s, i0, i1, g0, g1, w->a);
            } else if (scaled) {
              shared_tile_avx2<true, false>(s, i0, i1, g0, g1, w->a);
            } else {
              shared_tile_avx2<false, false>(s, i0, i1, g0, g1, w->a);
            }
          }
        },
        parallel::FpMode::flush_denormals);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

#endif

}  // namespace

void gemm_tile_worker(int64_t w, std::span<double> c, std::span<const double> b, double alpha,
                      std::span<const double> a, int64_t n, int64_t k, int64_t workers, int64_t m) {
  if (workers < 1 || w < 0 || w >= workers || m < 1 || n < 1 || k < 1) return;
  const int64_t q = m / workers;
  const int64_t row_begin = w * q;
  const int64_t row_end = w == workers - 1 ? m : row_begin + q;
  product_range(Operands{a.data(), b.data(), c.data(), n, k, alpha}, row_begin, row_end, 0, n);
}

int64_t blocked_workers(int64_t m, int64_t n) {
  const int64_t cores = parallel::physical_cores();
  if (cores < 2 || m < cores) return 1;
  if (n < 1 || guard::saturating_product(static_cast<uint64_t>(m), static_cast<uint64_t>(n)) < static_cast<uint64_t>(kParallelElements))
    return 1;
  return cores;
}

int64_t blocked_workers(int64_t m, int64_t n, int64_t k) {
  const int64_t rows = blocked_workers(m, n);
  if (rows > 1) return rows;
  const int64_t cores = parallel::physical_cores();
  if (cores < 2 || m < 1 || k < 1 || n < cores * kSplitAlign) return 1;
  const uint64_t work = guard::saturating_product(
      guard::saturating_product(static_cast<uint64_t>(m), static_cast<uint64_t>(n)), static_cast<uint64_t>(k));
  return work < static_cast<uint64_t>(kParallelWork) ? 1 : cores;
}

namespace {

// blocked_product over C's values, or over +0.0 (C unwritten) when unset.
void run_blocked(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n, int64_t k,
                 std::span<double> c, bool unset) {
  const int64_t workers = blocked_workers(m, n, k);
#ifdef VORN_GEMM_X86
  if (workers > 1 && m > kShortBand && have_avx2_fma() &&
      shared_product(Operands{a.data(), b.data(), c.data(), n, k, alpha}, m, workers, unset))
    return;
#endif
  if (workers > 1 && m / workers < kSplitRows && n >= workers * kSplitAlign) {
    // Few rows per item: the items take column ranges of every row instead,
    // so that B is read once in all rather than once per item.
    const Operands o{a.data(), b.data(), c.data(), n, k, alpha};
    const int64_t units = n / kSplitAlign;
    parallel::parallel_for(
        workers,
        [&](int64_t w) {
          const int64_t j0 = units * w / workers * kSplitAlign;
          const int64_t j1 = w == workers - 1 ? n : units * (w + 1) / workers * kSplitAlign;
          if (unset) zero_range(o, 0, m, j0, j1);
          product_range(o, 0, m, j0, j1);
        },
        parallel::FpMode::flush_denormals);
    return;
  }
  parallel::parallel_for(
      workers,
      [&](int64_t w) {
        if (unset) {
          const int64_t q = m / workers;
          const int64_t i0 = w * q, i1 = w == workers - 1 ? m : i0 + q;
          std::fill(c.begin() + i0 * n, c.begin() + i1 * n, 0.0);
        }
        gemm_tile_worker(w, c, b, alpha, a, n, k, workers, m);
      },
      parallel::FpMode::flush_denormals);
}

}  // namespace

void blocked_product(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                     int64_t k, std::span<double> c) {
  run_blocked(a, b, alpha, m, n, k, c, false);
}

void blocked_product_unset(std::span<const double> a, std::span<const double> b, double alpha, int64_t m, int64_t n,
                           int64_t k, std::span<double> c) {
  run_blocked(a, b, alpha, m, n, k, c, true);
}

}  // namespace vorn::numeric::gemm
