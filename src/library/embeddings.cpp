// Module embeddings: dense Float64 vectors compared and combined.
//
// Plain functions work over the common prefix of vectors of different
// lengths; each _strict twin first refuses a length mismatch (generic
// failure), then computes exactly what its plain twin computes. Values are
// never inspected: a non-finite scalar result is non_finite_result, a list
// holding one fails in the encoder.
//
// Summation orders (they fix the bits):
// - dot_product, vector_magnitude, cosine_similarity, the distances, the
//   norms of normalize_vector, of the search query and of the matrix rows:
//   four lanes over the largest multiple of four elements (element i in lane
//   i mod 4, products and squares fused; plain additions for the Manhattan
//   distance), combined as (lane 0 + lane 2) + (lane 1 + lane 3), then the
//   remaining elements one by one in order.
// - The searches' candidate sums and the matrix's pairwise dot products: one
//   fused chain per pair, element by element from the first. The kernels run
//   several chains side by side (across candidates, across pairs), never
//   reordering one; large matrices share their row tiles over the CPU pool.
//
// Sizes: the matrix's n * n entries and its pairwise work are checked before
// anything is allocated, and every list result against the reply frame.
#include "library/embeddings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "core/work_meter.h"
#include "numeric/fma_tile.h"
#include "numeric/four_lanes.h"
#include "core/reply_text.h"
#include "core/uncleared.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_EMBEDDINGS_AVX2 1
#endif

namespace vorn::lib::embeddings {

using Floats = std::vector<double>;
using Vectors = std::vector<std::vector<double>>;
using Indices = std::vector<int64_t>;

namespace {

// Multiply-adds of the blocked, pooled dot products per step: 0.05 ns each
// measured (1,400 vectors of 20,000); kOp would refuse matrices answered in 1 s.
constexpr uint64_t kBlockedDotsPerStep = 8;

enum class Term { product, square_of_difference, abs_difference };

template <Term T>
[[gnu::always_inline]] inline double lane_term(double a, double b, double acc) {
  if constexpr (T == Term::product) {
    return __builtin_fma(a, b, acc);
  } else if constexpr (T == Term::square_of_difference) {
    const double d = a - b;
    return __builtin_fma(d, d, acc);
  } else {
    return acc + __builtin_fabs(a - b);
  }
}

// The four-lane sum over i < n of the term of x[i] and y[i].
template <Term T>
[[gnu::always_inline]] inline double lane_sum_body(const double* x, const double* y, std::size_t n) {
  double lane[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t s = 0;
  for (; s + 4 <= n; s += 4)
    for (int j = 0; j < 4; ++j) lane[j] = lane_term<T>(x[s + j], y[s + j], lane[j]);
  double sum = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  for (; s < n; ++s) sum = lane_term<T>(x[s], y[s], sum);
  return sum;
}

double lane_sum_portable(const double* x, const double* y, std::size_t n, Term term) {
  switch (term) {
    case Term::product: return lane_sum_body<Term::product>(x, y, n);
    case Term::square_of_difference: return lane_sum_body<Term::square_of_difference>(x, y, n);
    default: return lane_sum_body<Term::abs_difference>(x, y, n);
  }
}

#ifdef VORN_EMBEDDINGS_AVX2
[[gnu::target("avx2,fma")]] double lane_sum_fma(const double* x, const double* y, std::size_t n, Term term) {
  switch (term) {
    case Term::product: return lane_sum_body<Term::product>(x, y, n);
    case Term::square_of_difference: return lane_sum_body<Term::square_of_difference>(x, y, n);
    default: return lane_sum_body<Term::abs_difference>(x, y, n);
  }
}
#endif

bool fast() {
#ifdef VORN_EMBEDDINGS_AVX2
  return numeric::have_avx2();
#else
  return false;
#endif
}

double lane_sum(const double* x, const double* y, std::size_t n, Term term) {
#ifdef VORN_EMBEDDINGS_AVX2
  if (fast()) return lane_sum_fma(x, y, n, term);
#endif
  return lane_sum_portable(x, y, n, term);
}

double lane_dot(const Floats& a, const Floats& b, std::size_t n) { return lane_sum(a.data(), b.data(), n, Term::product); }
double norm(const Floats& v) { return std::sqrt(lane_dot(v, v, v.size())); }

std::size_t common(const Floats& a, const Floats& b) { return std::min(a.size(), b.size()); }

// The one-chain dot product: sum of x[i] * y[i], i < n, fused, in order.
[[gnu::always_inline]] inline double chain_dot(const double* x, const double* y, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum = __builtin_fma(x[i], y[i], sum);
  return sum;
}

// Sums of query * candidate and candidate^2 over the common prefix of each
// candidate, four candidates side by side (each its own chains).
[[gnu::always_inline]] inline void candidate_sums_body(const Floats& q, const Vectors& cands, double* dot,
                                                       double* sq) {
  const std::size_t n = cands.size();
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    const double* p[4];
    std::size_t len[4];
    std::size_t shared = SIZE_MAX;
    for (int j = 0; j < 4; ++j) {
      p[j] = cands[c + j].data();
      len[j] = std::min(q.size(), cands[c + j].size());
      shared = std::min(shared, len[j]);
    }
    double d[4] = {0.0, 0.0, 0.0, 0.0}, s[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < shared; ++i) {
      const double x = q[i];
      for (int j = 0; j < 4; ++j) {
        d[j] = __builtin_fma(x, p[j][i], d[j]);
        s[j] = __builtin_fma(p[j][i], p[j][i], s[j]);
      }
    }
    for (int j = 0; j < 4; ++j) {
      for (std::size_t i = shared; i < len[j]; ++i) {
        d[j] = __builtin_fma(q[i], p[j][i], d[j]);
        s[j] = __builtin_fma(p[j][i], p[j][i], s[j]);
      }
      dot[c + j] = d[j];
      sq[c + j] = s[j];
    }
  }
  for (; c < n; ++c) {
    const double* p = cands[c].data();
    const std::size_t len = std::min(q.size(), cands[c].size());
    double d = 0.0, s = 0.0;
    for (std::size_t i = 0; i < len; ++i) {
      d = __builtin_fma(q[i], p[i], d);
      s = __builtin_fma(p[i], p[i], s);
    }
    dot[c] = d;
    sq[c] = s;
  }
}

void candidate_sums_portable(const Floats& q, const Vectors& cands, double* dot, double* sq) {
  candidate_sums_body(q, cands, dot, sq);
}

#ifdef VORN_EMBEDDINGS_AVX2
[[gnu::target("avx2,fma")]] void candidate_sums_fma(const Floats& q, const Vectors& cands, double* dot, double* sq) {
  candidate_sums_body(q, cands, dot, sq);
}
#endif

// cosine_with_query_norm of every candidate.
Floats similarities(const Floats& query, const Vectors& candidates) {
  const double nq = norm(query);
  Floats sim(candidates.size(), 0.0);
  if (nq <= 0) return sim;
  guard::check_allocation(candidates.size(), sizeof(double));
  Floats sq(candidates.size());
#ifdef VORN_EMBEDDINGS_AVX2
  if (fast())
    candidate_sums_fma(query, candidates, sim.data(), sq.data());
  else
#endif
    candidate_sums_portable(query, candidates, sim.data(), sq.data());
  for (std::size_t c = 0; c < sim.size(); ++c) sim[c] = sq[c] <= 0 ? 0.0 : sim[c] / (nq * std::sqrt(sq[c]));
  return sim;
}

std::string dims_message(const char* fn, std::size_t na, std::size_t nb) {
  return std::string(fn) + ": a has " + std::to_string(na) + " dimensions but b has " + std::to_string(nb) +
         " dimensions; both vectors must share the same dimensionality";
}

void check_pair(const char* fn, const Floats& a, const Floats& b) {
  if (a.size() != b.size()) fail(dims_message(fn, a.size(), b.size()));
}

void check_candidates(const char* fn, const Floats& query, const Vectors& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].size() != query.size())
      fail(std::string(fn) + ": query has " + std::to_string(query.size()) + " dimensions but candidates[" +
           std::to_string(i) + "] has " + std::to_string(candidates[i].size()) +
           " dimensions; every candidate must share the query's dimensionality");
}

// ---- The pairwise matrix -------------------------------------------------------

// The similarity of a pair from its raw dot product.
inline double scaled(double dot, double ni, double nj) { return ni > 0 && nj > 0 ? dot / (ni * nj) : 0.0; }

// Register blocks of 4 rows by 12 columns, both packed element-major (rows
// in groups of 4, columns in panels of 12 vectors), in tiles of 64 rows,
// 8 panels and 256 elements.
constexpr std::size_t kPanel = 12;
constexpr std::size_t kTileRows = 64;
constexpr std::size_t kTilePanels = 8;
constexpr std::size_t kTileDepth = 256;
// Scratch slots of the packed column panels and row groups.
constexpr int kPanelsSlot = 4;
constexpr int kRowsSlot = 7;
// Multiply-adds of the upper triangle from which the pool shares the tiles.
constexpr uint64_t kParallelDots = uint64_t{1} << 22;

#ifdef VORN_EMBEDDINGS_AVX2
// acc[r][w] += rows4[k][r] * panel[k][w] for k in [k0, k1), one fused step
// per k, so every entry is the chain of its pair; from k0 = 0 the chains
// start at 0.0 instead of acc.
[[gnu::target("avx2,fma")]] void block_4x12(const double* rows4, const double* panel, std::size_t k0,
                                            std::size_t k1, double* acc) {
  if (k0 == 0)
    numeric::fma_tile::tile<4, 3, false>(k1, rows4, 1, 4, panel, kPanel, acc, kPanel);
  else
    numeric::fma_tile::tile<4, 3, true>(k1 - k0, rows4 + k0 * 4, 1, 4, panel + k0 * kPanel, kPanel, acc, kPanel);
}

// The 4 x 12 block of raw dots acc (rows i..i+3, columns j..j+11, all above
// the diagonal and inside the matrix) scaled as scaled() does, written to
// rows i..i+3 and, four rows a store, to the mirrored columns.
[[gnu::target("avx2,fma")]] void write_block_4x12(const double* acc, const double* ni, const double* nj,
                                                  std::size_t n, double* row_out, double* col_out) {
  const __m256d zero = _mm256_setzero_pd();
  __m256d q[4][3];
  const __m256d njv[3] = {_mm256_loadu_pd(nj), _mm256_loadu_pd(nj + 4), _mm256_loadu_pd(nj + 8)};
  __m256d njpos[3];
  for (int c = 0; c < 3; ++c) njpos[c] = _mm256_cmp_pd(njv[c], zero, _CMP_GT_OQ);
  for (int r = 0; r < 4; ++r) {
    const __m256d nr = _mm256_set1_pd(ni[r]);
    const __m256d nrpos = _mm256_cmp_pd(nr, zero, _CMP_GT_OQ);
    for (int c = 0; c < 3; ++c) {
      const __m256d x = _mm256_div_pd(_mm256_loadu_pd(acc + r * 12 + c * 4), _mm256_mul_pd(nr, njv[c]));
      q[r][c] = _mm256_and_pd(x, _mm256_and_pd(nrpos, njpos[c]));
      _mm256_storeu_pd(row_out + static_cast<std::size_t>(r) * n + c * 4, q[r][c]);
    }
  }
  for (int c = 0; c < 3; ++c) {
    // Transpose the 4 x 4 of rows 0..3, columns 4c..4c+3.
    const __m256d t0 = _mm256_unpacklo_pd(q[0][c], q[1][c]), t1 = _mm256_unpackhi_pd(q[0][c], q[1][c]);
    const __m256d t2 = _mm256_unpacklo_pd(q[2][c], q[3][c]), t3 = _mm256_unpackhi_pd(q[2][c], q[3][c]);
    double* o = col_out + static_cast<std::size_t>(c) * 4 * n;
    _mm256_storeu_pd(o, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(o + n, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(o + 2 * n, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(o + 3 * n, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
}

// The finished block of rows i..i+3 (below i1) and panel p, scaled and
// written to both halves: above the diagonal and inside the matrix in
// vectors, else entry by entry.
[[gnu::target("avx2,fma")]] void write_block(const double* acc, std::size_t i, std::size_t i1, std::size_t p,
                                             const Floats& norms, std::size_t n, double* out) {
  const std::size_t j0 = p * kPanel;
  if (j0 > i + 3 && j0 + kPanel <= n && i + 4 <= i1) {
    write_block_4x12(acc, norms.data() + i, norms.data() + j0, n, out + i * n + j0, out + j0 * n + i);
    return;
  }
  for (std::size_t r = 0; r < 4 && i + r < i1; ++r)
    for (std::size_t w = 0; w < kPanel; ++w) {
      const std::size_t j = j0 + w;
      if (j > i + r && j < n) {
        const double x = scaled(acc[r * 12 + w], norms[i + r], norms[j]);
        out[(i + r) * n + j] = x;
        out[j * n + i + r] = x;
      }
    }
}

// A whole tile of 64 rows from i0 by np panels from pb0, every entry above
// the diagonal, with n a multiple of 8: scaled as write_block_4x12 does into
// q (64 rows of np x 12), then written to both halves a full cache line at a
// time past the caches (the result is not read again here).
[[gnu::target("avx2,fma")]] void write_tile_streamed(const double* tile, std::size_t i0, std::size_t pb0,
                                                     std::size_t np, const Floats& norms, std::size_t n, double* out,
                                                     double* q) {
  const std::size_t w = np * kPanel, j0 = pb0 * kPanel;
  const __m256d zero = _mm256_setzero_pd();
  for (std::size_t g = 0; g < kTileRows / 4; ++g)
    for (std::size_t pp = 0; pp < np; ++pp) {
      const double* acc = tile + (g * kTilePanels + pp) * 48;
      const double* nj = norms.data() + j0 + pp * kPanel;
      for (int r = 0; r < 4; ++r) {
        const __m256d nr = _mm256_set1_pd(norms[i0 + 4 * g + static_cast<std::size_t>(r)]);
        const __m256d nrpos = _mm256_cmp_pd(nr, zero, _CMP_GT_OQ);
        for (int c = 0; c < 3; ++c) {
          const __m256d njv = _mm256_loadu_pd(nj + 4 * c);
          const __m256d x = _mm256_div_pd(_mm256_loadu_pd(acc + r * 12 + c * 4), _mm256_mul_pd(nr, njv));
          const __m256d m = _mm256_and_pd(nrpos, _mm256_cmp_pd(njv, zero, _CMP_GT_OQ));
          _mm256_storeu_pd(q + (4 * g + static_cast<std::size_t>(r)) * w + pp * kPanel + 4 * static_cast<std::size_t>(c),
                           _mm256_and_pd(x, m));
        }
      }
    }
  // Rows i0.., columns j0..j0 + w: j0 is a multiple of 4, so a row starts
  // on a line or half way into one.
  for (std::size_t r = 0; r < kTileRows; ++r) {
    double* dst = out + (i0 + r) * n + j0;
    const double* src = q + r * w;
    std::size_t k = 0;
    if ((reinterpret_cast<std::uintptr_t>(dst) & 63) != 0) {
      _mm256_storeu_pd(dst, _mm256_loadu_pd(src));
      k = 4;
    }
    for (; k + 8 <= w; k += 8) {
      _mm256_stream_pd(dst + k, _mm256_loadu_pd(src + k));
      _mm256_stream_pd(dst + k + 4, _mm256_loadu_pd(src + k + 4));
    }
    for (; k < w; k += 4) _mm256_storeu_pd(dst + k, _mm256_loadu_pd(src + k));
  }
  // The mirror: column j0 + c of rows i0..i0 + 63 is row j0 + c from column
  // i0, 64 values on whole lines; 4 x 4 transposes, two per line.
  for (std::size_t c = 0; c < w; c += 4)
    for (std::size_t r = 0; r < kTileRows; r += 8) {
      __m256d t[2][4];
      for (std::size_t h = 0; h < 2; ++h) {
        const double* s0 = q + (r + 4 * h) * w + c;
        const __m256d a0 = _mm256_loadu_pd(s0), a1 = _mm256_loadu_pd(s0 + w), a2 = _mm256_loadu_pd(s0 + 2 * w),
                      a3 = _mm256_loadu_pd(s0 + 3 * w);
        const __m256d u0 = _mm256_unpacklo_pd(a0, a1), u1 = _mm256_unpackhi_pd(a0, a1);
        const __m256d u2 = _mm256_unpacklo_pd(a2, a3), u3 = _mm256_unpackhi_pd(a2, a3);
        t[h][0] = _mm256_permute2f128_pd(u0, u2, 0x20);
        t[h][1] = _mm256_permute2f128_pd(u1, u3, 0x20);
        t[h][2] = _mm256_permute2f128_pd(u0, u2, 0x31);
        t[h][3] = _mm256_permute2f128_pd(u1, u3, 0x31);
      }
      for (std::size_t e = 0; e < 4; ++e) {
        double* dst = out + (j0 + c + e) * n + i0 + r;
        _mm256_stream_pd(dst, t[0][e]);
        _mm256_stream_pd(dst + 4, t[1][e]);
      }
    }
}

// Every entry (i, j), i != j, of n vectors of one length d >= 1 into out
// (n x n, row-major): each upper-triangle dot product as its tile finishes,
// scaled and written to both halves; the diagonal untouched.
void scaled_dots_blocked(const Vectors& v, std::size_t d, const Floats& norms, double* out) {
  const std::size_t n = v.size();
  const std::size_t panels = (n + kPanel - 1) / kPanel;
  guard::check_allocation(guard::saturating_product(panels * kPanel, d), sizeof(double));
  // Both packings are kept by the process from one call to the next, so
  // their pages are faulted in once; zero past the last vector.
  const scratch::Lease<double> packed(kPanelsSlot, panels * kPanel * d);
  // The packings are paid as they go, apart from the dots: a few vectors of
  // many dimensions cost little but them (a write a panel's stride apart
  // weighs a formula, one a group's stride apart a few ops).
  for (std::size_t j = 0; j < panels * kPanel; ++j) {
    guard::charge(guard::saturating_product(d, guard::kFormula));
    double* p = packed.get() + (j / kPanel) * kPanel * d + j % kPanel;
    if (j < n)
      for (std::size_t k = 0; k < d; ++k) p[k * kPanel] = v[j][k];
    else
      for (std::size_t k = 0; k < d; ++k) p[k * kPanel] = 0.0;
  }
  // Rows in groups of four, element-major.
  const std::size_t groups = (n + 3) / 4;
  guard::check_allocation(guard::saturating_product(groups * 4, d), sizeof(double));
  const scratch::Lease<double> rows(kRowsSlot, groups * 4 * d);
  for (std::size_t i = 0; i < groups * 4; ++i) {
    guard::charge(guard::saturating_product(d, guard::kFewOps));
    double* p = rows.get() + (i / 4) * 4 * d + i % 4;
    if (i < n)
      for (std::size_t k = 0; k < d; ++k) p[k * 4] = v[i][k];
    else
      for (std::size_t k = 0; k < d; ++k) p[k * 4] = 0.0;
  }
  // Row tiles are the pool's items, claimed in order as threads come free
  // (the triangle's rows shorten as they go); each entry is its own chain
  // whichever thread computes it, and tiles write disjoint entries.
  const std::size_t tiles = (n + kTileRows - 1) / kTileRows;
  const uint64_t work = guard::saturating_product(n * (n - 1) / 2, d);
  const bool pool = work >= kParallelDots && tiles >= 2 && parallel::physical_cores() >= 2;
  // Whole tiles go past the caches where every row starts on a line.
  const bool streamed = n % 8 == 0 && (reinterpret_cast<std::uintptr_t>(out) & 63) == 0;
  const auto row_tile = [&](int64_t item) {
    uncleared::Vector<double> tile((kTileRows / 4) * kTilePanels * 48);
    uncleared::Vector<double> scaled_tile(kTileRows * kTilePanels * kPanel);
    const std::size_t i0 = static_cast<std::size_t>(item) * kTileRows;
    const std::size_t i1 = std::min(i0 + kTileRows, n);
    for (std::size_t pb0 = i0 / kPanel; pb0 < panels; pb0 += kTilePanels) {
      const std::size_t pb1 = std::min(pb0 + kTilePanels, panels);
      for (std::size_t k0 = 0; k0 < d; k0 += kTileDepth) {
        const std::size_t k1 = std::min(k0 + kTileDepth, d);
        for (std::size_t p = pb0; p < pb1; ++p) {
          const double* panel = packed.get() + p * kPanel * d;
          for (std::size_t i = i0; i < i1; i += 4) {
            if (p * kPanel + kPanel - 1 <= i) continue;  // every column at or left of the diagonal
            double* acc = tile.data() + (((i - i0) / 4) * kTilePanels + (p - pb0)) * 48;
            block_4x12(rows.get() + (i / 4) * 4 * d, panel, k0, k1, acc);
          }
        }
      }
      if (streamed && i1 - i0 == kTileRows && pb0 * kPanel >= i1 && pb1 * kPanel <= n) {
        write_tile_streamed(tile.data(), i0, pb0, pb1 - pb0, norms, n, out, scaled_tile.data());
        continue;
      }
      for (std::size_t p = pb0; p < pb1; ++p)
        for (std::size_t i = i0; i < i1; i += 4)
          if (p * kPanel + kPanel - 1 > i)
            write_block(tile.data() + (((i - i0) / 4) * kTilePanels + (p - pb0)) * 48, i, i1, p, norms, n, out);
    }
    _mm_sfence();  // the streamed stores, before the pool's hand-back
  };
  if (pool)
    parallel::parallel_for(static_cast<int64_t>(tiles), row_tile, parallel::FpMode::keep);
  else
    for (std::size_t t = 0; t < tiles; ++t) row_tile(static_cast<int64_t>(t));
}
#endif

// The same entries one pair at a time, each over its common prefix.
void upper_dots_pairs(const Vectors& v, const Floats& norms, double* out) {
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(norms[i] > 0)) continue;
    for (std::size_t j = i + 1; j < n; ++j)
      if (norms[j] > 0) out[i * n + j] = chain_dot(v[i].data(), v[j].data(), std::min(v[i].size(), v[j].size()));
  }
}

// Sum over pairs i < j of min(len i, len j).
uint64_t pair_work(const Vectors& v) {
  std::vector<uint64_t> len(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) len[i] = v[i].size();
  std::sort(len.begin(), len.end());
  uint64_t work = 0;
  for (std::size_t k = 0; k < len.size(); ++k)
    work = std::min<uint64_t>(UINT64_MAX / 2, work + guard::saturating_product(len[k], len.size() - 1 - k));
  return work;
}

// ---- k-NN ranking ----------------------------------------------------------------

// Candidates [0, count) as the insertion sort leaves them: it moves a pair up
// only past strictly lower similarities, so a NaN neither moves nor is
// passed, and each run between NaNs ends up stably sorted, highest first.
Indices insertion_order(const Floats& sim, std::size_t count) {
  Indices out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<int64_t>(i);
  auto higher = [&sim](int64_t a, int64_t b) {
    return sim[static_cast<std::size_t>(a)] > sim[static_cast<std::size_t>(b)];
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i)
    if (i == count || std::isnan(sim[i])) {
      std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(i),
                       higher);
      start = i + 1;
    }
  return out;
}

}  // namespace

// ---- Functions computed by the module's own code ------------------------------

// Dot product sum of a[i] * b[i] over the first min(len(a), len(b))
// elements; the rest of the longer vector is ignored, and no common element
// gives 0.0.
// Returns: the dot product.
double dot_product(const Floats& a, const Floats& b) { return lane_dot(a, b, common(a, b)); }

// Like `embeddings.dot_product`, but vectors of different lengths are
// refused (the generic failure) instead of read over their common prefix.
// Returns: the dot product.
double dot_product_strict(const Floats& a, const Floats& b) {
  check_pair("dot_product_strict", a, b);
  return dot_product(a, b);
}

// Euclidean (L2) norm of a vector; an empty vector gives 0.0.
// Returns: sqrt(sum of v[i]^2), >= 0.
double vector_magnitude(const Floats& v) { return norm(v); }

// Multiplies every element of a vector by `factor`. An element that
// overflows to infinity is refused (the generic failure).
// Returns: the scaled vector, same length and order.
Floats vector_scale(const Floats& v, double factor) {
  Floats out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = factor * v[i];
  reply::check_float64_reply(out);
  return out;
}

// ---- Similarities, distances and arithmetic -------------------------------------

// Cosine similarity dot(a, b) / (|a| |b|) over the first min(len(a), len(b))
// elements, both norms taken over that common prefix too (so [1, 1] against
// [1] gives 1.0). A vector that is zero over the prefix, or no common
// element, answers 0.0.
// Returns: the similarity, in [-1, 1].
double cosine_similarity(const Floats& a, const Floats& b) {
  const std::size_t m = common(a, b);
  const double dot = lane_dot(a, b, m), sa = lane_dot(a, a, m), sb = lane_dot(b, b, m);
  if (sa <= 0 || sb <= 0) return 0.0;
  return dot / (std::sqrt(sa) * std::sqrt(sb));
}

// Like `embeddings.cosine_similarity`, but vectors of different lengths are
// refused (the generic failure) instead of read over their common prefix.
// Returns: the similarity, in [-1, 1] (0.0 for a zero vector).
double cosine_similarity_strict(const Floats& a, const Floats& b) {
  check_pair("cosine_similarity_strict", a, b);
  return cosine_similarity(a, b);
}

// Euclidean (L2) distance over the first min(len(a), len(b)) elements; the
// rest of the longer vector is ignored, and no common element gives 0.0.
// Returns: the distance, >= 0.
double euclidean_distance(const Floats& a, const Floats& b) {
  return std::sqrt(lane_sum(a.data(), b.data(), common(a, b), Term::square_of_difference));
}

// Like `embeddings.euclidean_distance`, but vectors of different lengths are
// refused (the generic failure) instead of read over their common prefix.
// Returns: the distance, >= 0.
double euclidean_distance_strict(const Floats& a, const Floats& b) {
  check_pair("euclidean_distance_strict", a, b);
  return euclidean_distance(a, b);
}

// Manhattan (L1) distance, the sum of |a[i] - b[i]| over the first
// min(len(a), len(b)) elements; no common element gives 0.0.
// Returns: the distance, >= 0.
double manhattan_distance(const Floats& a, const Floats& b) {
  return lane_sum(a.data(), b.data(), common(a, b), Term::abs_difference);
}

// Like `embeddings.manhattan_distance`, but vectors of different lengths are
// refused (the generic failure) instead of read over their common prefix.
// Returns: the distance, >= 0.
double manhattan_distance_strict(const Floats& a, const Floats& b) {
  check_pair("manhattan_distance_strict", a, b);
  return manhattan_distance(a, b);
}

// Element-wise sum of two vectors over their first min(len(a), len(b))
// elements; the rest of the longer one is dropped. An element that
// overflows is refused (the generic failure).
// Returns: the sum vector, of the shorter length.
Floats vector_add(const Floats& a, const Floats& b) {
  Floats out(common(a, b));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] + b[i];
  reply::check_float64_reply(out);
  return out;
}

// Like `embeddings.vector_add`, but vectors of different lengths are refused
// (the generic failure) instead of cut to the shorter one.
// Returns: the element-wise sum a[i] + b[i].
Floats vector_add_strict(const Floats& a, const Floats& b) {
  check_pair("vector_add_strict", a, b);
  return vector_add(a, b);
}

// Scales a vector to unit Euclidean length (each element times 1 / norm). A
// zero vector answers zeros of the same length; an empty vector answers [].
// Returns: the unit vector, same length and order.
//
// A multiplication by the reciprocal; a NaN norm takes that path too.
Floats normalize_vector(const Floats& v) {
  if (v.empty()) return {};
  const double m = norm(v);
  if (m == 0) {
    Floats zeros(v.size(), 0.0);
    reply::check_float64_reply(zeros);
    return zeros;
  }
  const double inv = 1.0 / m;
  Floats out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] * inv;
  reply::check_float64_reply(out);
  return out;
}

// Element-wise mean of a list of vectors, which must all have the length of
// the first (else the generic failure). No vectors answer [].
// Returns: the mean vector.
Floats centroid(const Vectors& vectors) {
  if (vectors.empty()) return {};
  const std::size_t d = vectors[0].size();
  for (std::size_t i = 1; i < vectors.size(); ++i)
    if (vectors[i].size() != d)
      fail("centroid: vectors[0] has " + std::to_string(d) + " dimensions but vectors[" + std::to_string(i) +
           "] has " + std::to_string(vectors[i].size()) + "; all vectors must share the same dimensionality");
  Floats out = vectors[0];
  for (std::size_t i = 1; i < vectors.size(); ++i)
    for (std::size_t k = 0; k < d; ++k) out[k] += vectors[i][k];
  const double inv = 1.0 / static_cast<double>(vectors.size());
  for (double& x : out) x *= inv;
  reply::check_float64_reply(out);
  return out;
}

// ---- Searches ---------------------------------------------------------------------

// Index of the candidate most similar to `query` by cosine similarity, the
// query's norm over all its elements and each candidate's dot product and
// norm over the prefix it shares with the query; a zero candidate scores 0.0.
// Ties and an all-zero query answer the lowest index; an empty candidate list
// answers -1, no candidate (index 0 would name one that is not there).
// Returns: the 0-based index into `candidates`, or -1.
int64_t nearest_neighbor(const Floats& query, const Vectors& candidates) {
  if (candidates.empty()) return -1;
  const Floats sim = similarities(query, candidates);
  std::size_t best = 0;
  for (std::size_t c = 1; c < sim.size(); ++c)
    if (sim[c] > sim[best]) best = c;
  return static_cast<int64_t>(best);
}

// Like `embeddings.nearest_neighbor`, but a candidate whose length differs
// from the query's is refused (the generic failure).
// Returns: the 0-based index of the most similar candidate (the lowest on
// ties), or -1 for an empty list.
int64_t nearest_neighbor_strict(const Floats& query, const Vectors& candidates) {
  check_candidates("nearest_neighbor_strict", query, candidates);
  return nearest_neighbor(query, candidates);
}

// The k candidates most similar to `query` by cosine similarity, scored as in
// `embeddings.nearest_neighbor` (query norm over all its elements, candidate
// over the shared prefix; a zero query or candidate scores 0.0). Equal scores
// keep the lower index first; all candidates when k exceeds their number. A
// negative k is refused (invalid_arguments); no candidates or k = 0 answer [].
// Returns: 0-based candidate indices, most similar first.
//
// The ranked list of at most k pairs: the first k candidates as the
// insertion sort leaves them; after that a candidate enters only above the
// last pair and moves up to the last NaN at most, so the part after that NaN
// ends as the best of its own pairs and the later non-NaN candidates, by
// similarity, then index. With k >= n the insertion sort of all.
Indices k_nearest_neighbors(const Floats& query, const Vectors& candidates, int64_t k) {
  if (k < 0) refuse_invalid("embeddings.k_nearest_neighbors: k = " + std::to_string(k) + " must not be negative");
  const std::size_t n = candidates.size();
  if (n == 0 || k < 1) return {};
  const Floats sim = similarities(query, candidates);
  const std::size_t kk = static_cast<uint64_t>(k) < n ? static_cast<std::size_t>(k) : n;
  Indices out = insertion_order(sim, kk);
  if (kk < n) {
    std::size_t fixed = 0;  // pairs up to and including the last NaN
    for (std::size_t i = kk; i-- > 0;)
      if (std::isnan(sim[static_cast<std::size_t>(out[i])])) {
        fixed = i + 1;
        break;
      }
    if (fixed < kk) {
      Indices pool(out.begin() + static_cast<std::ptrdiff_t>(fixed), out.end());
      for (std::size_t c = kk; c < n; ++c)
        if (!std::isnan(sim[c])) pool.push_back(static_cast<int64_t>(c));
      const std::size_t keep = kk - fixed;
      auto better = [&sim](int64_t a, int64_t b) {
        const double sa = sim[static_cast<std::size_t>(a)], sb = sim[static_cast<std::size_t>(b)];
        return sa > sb || (!(sb > sa) && a < b);
      };
      std::partial_sort(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(keep), pool.end(), better);
      std::copy(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(keep),
                out.begin() + static_cast<std::ptrdiff_t>(fixed));
    }
  }
  reply::check_list_reply<int64_t>(out);
  return out;
}

// Like `embeddings.k_nearest_neighbors`, but a candidate whose length differs
// from the query's is refused (the generic failure); a negative k is refused
// (invalid_arguments).
// Returns: 0-based candidate indices, most similar first.
Indices k_nearest_neighbors_strict(const Floats& query, const Vectors& candidates, int64_t k) {
  if (k < 0)
    refuse_invalid("embeddings.k_nearest_neighbors_strict: k = " + std::to_string(k) + " must not be negative");
  check_candidates("k_nearest_neighbors_strict", query, candidates);
  return k_nearest_neighbors(query, candidates, k);
}

// ---- The similarity matrix ----------------------------------------------------------

MatrixEntries cosine_matrix_flat(const Vectors& vectors) {
  const std::size_t n = vectors.size();
  if (n == 0) return {};
  guard::check_allocation(guard::saturating_product(n, n), sizeof(double));
  Floats norms(n);
  for (std::size_t i = 0; i < n; ++i) norms[i] = norm(vectors[i]);
  bool one_length = true;
  for (const auto& v : vectors) one_length = one_length && v.size() == vectors[0].size();
  const uint64_t work = one_length ? guard::saturating_product(n * (n - 1) / 2, vectors[0].size()) : pair_work(vectors);
  bool blocked = false;
#ifdef VORN_EMBEDDINGS_AVX2
  blocked = one_length && !vectors[0].empty() && fast();
#endif
  // Pair by pair, a dot product is one chain of fused steps over two vectors
  // rarely both in cache: kFewOps a step (2.5 ns measured).
  guard::charge(blocked ? work / kBlockedDotsPerStep : guard::saturating_product(work, guard::kFewOps));
  // Every entry is written below, the blocked path's pages first by the
  // tile that fills them.
  MatrixEntries out;
  out.resize(n * n);
#ifdef VORN_EMBEDDINGS_AVX2
  if (blocked) {
    scaled_dots_blocked(vectors, vectors[0].size(), norms, out.data());
  } else
#endif
  {
    std::fill(out.begin(), out.end(), 0.0);
    upper_dots_pairs(vectors, norms, out.data());
    // Scale and mirror in square blocks, so the column writes stay in cache.
    constexpr std::size_t kB = 32;
    for (std::size_t bi = 0; bi < n; bi += kB)
      for (std::size_t bj = bi; bj < n; bj += kB)
        for (std::size_t i = bi; i < std::min(bi + kB, n); ++i)
          for (std::size_t j = std::max(bj, i + 1); j < std::min(bj + kB, n); ++j) {
            const double x = scaled(out[i * n + j], norms[i], norms[j]);
            out[i * n + j] = x;
            out[j * n + i] = x;
          }
  }
  for (std::size_t i = 0; i < n; ++i) out[i * n + i] = norms[i] > 0 ? 1.0 : 0.0;
  return out;
}

// All pairwise cosine similarities of a list of vectors. Each norm is taken
// over the whole vector and each dot product over the prefix two vectors
// share, so for vectors of different lengths an entry can differ from
// `embeddings.cosine_similarity` of the pair. The diagonal is 1.0 (0.0 for a
// zero vector) and a pair with a zero vector gives 0.0. No vectors answer [].
// Returns: the symmetric n x n matrix as n rows; entry [i][j] compares
// vectors i and j.
Vectors cosine_similarity_matrix(const Vectors& vectors) {
  const std::size_t n = vectors.size();
  if (n == 0) return {};
  guard::check_result_text(guard::least_list_text(n, guard::least_list_text(n, guard::kLeastFloatText)));
  const MatrixEntries flat = cosine_matrix_flat(vectors);
  reply::check_rows_reply<double>(flat, n);
  Vectors out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(i * n),
                  flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
  return out;
}

// Like `embeddings.cosine_similarity_matrix`, but vectors of different
// lengths are refused (the generic failure).
// Returns: the symmetric n x n matrix of cosine similarities as n rows.
Vectors cosine_similarity_matrix_strict(const Vectors& vectors) {
  for (std::size_t i = 1; i < vectors.size(); ++i)
    if (vectors[i].size() != vectors[0].size())
      fail("cosine_similarity_matrix_strict: vectors[0] has " + std::to_string(vectors[0].size()) +
           " dimensions but vectors[" + std::to_string(i) + "] has " + std::to_string(vectors[i].size()) +
           " dimensions; all vectors must share the same dimensionality");
  return cosine_similarity_matrix(vectors);
}

const Module& module() {
  static const Module m{"embeddings", {
      fn("dot_product", &dot_product),
      fn("dot_product_strict", &dot_product_strict),
      fn("vector_magnitude", &vector_magnitude),
      fn("cosine_similarity", &cosine_similarity),
      fn("cosine_similarity_strict", &cosine_similarity_strict),
      fn("euclidean_distance", &euclidean_distance),
      fn("euclidean_distance_strict", &euclidean_distance_strict),
      fn("manhattan_distance", &manhattan_distance),
      fn("manhattan_distance_strict", &manhattan_distance_strict),
      fn("normalize_vector", &normalize_vector),
      fn("centroid", &centroid),
      fn("nearest_neighbor", &nearest_neighbor),
      fn("nearest_neighbor_strict", &nearest_neighbor_strict),
      fn("k_nearest_neighbors", &k_nearest_neighbors),
      fn("k_nearest_neighbors_strict", &k_nearest_neighbors_strict),
      fn("cosine_similarity_matrix", &cosine_similarity_matrix),
      fn("cosine_similarity_matrix_strict", &cosine_similarity_matrix_strict),
      fn("vector_add", &vector_add),
      fn("vector_add_strict", &vector_add_strict),
      fn("vector_scale", &vector_scale),
  }};
  return m;
}

}  // namespace vorn::lib::embeddings
