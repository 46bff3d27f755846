// Module lossk.cross_entropy: softmax cross-entropy from a logits matrix or
// fused with the output projection, its gradient, the memory that chunking
// saves and a chunked-against-unchunked agreement check.
//
// Matrices are flat row-major lists: logits n_rows x vocab, hidden
// n_rows x d_model, weight vocab x d_model. The logit z(r, u) is one fma
// chain over ascending m from 0.0; each row's log-sum-exp runs in index order
// and the loss sum in row order, so every chunk size gives the same bits.
// The gradient's coefficient g = inv x (p - y) of row r and entry u adds
// fused steps to grad_hidden row r (its chain over ascending u) and to
// grad_weight row u (over ascending r); a g of exactly zero adds nothing.
// Refusals are records with the status and zeroed fields; a non-finite
// field or gradient entry makes the encoder fail (the generic failure).
//
// Memory: the forward pass holds min(chunk_rows, n_rows) x vocab logits, the
// backward pass up to 256 rows of them (at most 2^23 logits, and never less
// than one row), each one more row of vocab values; their rows are 8
// values longer than vocab. The blocked kernels pack their operands: the
// block's hidden rows, and the weights either a panel of 12 x 256 at a time
// or, for the logits, when more than one row block reads them and they fit
// 2^24 values, once for the whole call (a copy of the weights); the blocked
// backward also packs 64 x rows coefficients for the weight gradient and
// 128 x 64 for the hidden gradient. The logits and the copy of
// the weights are scratch blocks the process keeps for the next call.
//
// The blocked kernels (AVX2 and FMA) run register tiles of 4 rows by 12
// columns; every output keeps its own chain in the order above, so they
// give the plain loops' bits. The backward's blocked products also step
// through coefficients of exactly zero, which leaves a chain unchanged
// only when the other factor is finite: with a non-finite hidden or weight
// value the entry-by-entry loop, which skips them, runs instead.
#include "library/lossk/cross_entropy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/rtmath.h"
#include "core/scratch.h"
#include "core/work_meter.h"
#include "library/lossk/contract.h"
#include "library/numerical_stability.h"
#include "numeric/fma_tile.h"

namespace vorn::lib::lossk::cross_entropy {

namespace lc = lossk::contract;

namespace {

using std::size_t;

size_t sz(int64_t v) { return static_cast<size_t>(v); }

// 582 when a list is shorter than its dimensions need, else 580.
int64_t length_check(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                     int64_t d_model, int64_t vocab) {
  if (targets.size() < sz(n_rows) || hidden.size() < sz(n_rows) * sz(d_model) ||
      weight.size() < sz(vocab) * sz(d_model))
    return lc::kLengthMismatch;
  return lc::kOk;
}

// Logits of rows [r0, r1) into out (row-major, rows ld apart). Every entry
// is its own fused chain over ascending m, so the blocked paths below give
// the same bits as this one.
void fill_logits_plain(const double* hidden, const double* weight, size_t r0, size_t r1, size_t d, size_t vocab,
                       double* out, size_t ld) {
  for (size_t r = r0; r < r1; ++r) {
    const double* h = hidden + r * d;
    double* o = out + (r - r0) * ld;
    for (size_t u = 0; u < vocab; ++u) {
      const double* w = weight + u * d;
      double acc = 0.0;
      for (size_t m = 0; m < d; ++m) acc = rt::fma(h[m], w[m], acc);
      o[u] = acc;
    }
  }
}

#if defined(__x86_64__)
// A contiguous range read next, touched a few cache lines per tile ahead
// of its use.
struct Ahead {
  const char* next = nullptr;
  const char* end = nullptr;
  size_t lines_per_step = 0;
  Ahead() = default;
  Ahead(const double* begin, size_t count, size_t steps)
      : next(reinterpret_cast<const char*>(begin)), end(next + count * sizeof(double)),
        lines_per_step((count * sizeof(double) / 64 + steps) / std::max<size_t>(steps, 1)) {}
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void step() {
    for (size_t q = 0; q < lines_per_step && next < end; ++q, next += 64) _mm_prefetch(next, _MM_HINT_T1);
  }
};

// The same for `rows` ranges of `count` values, `stride` values apart.
struct AheadRows {
  const double* base = nullptr;
  size_t stride = 0, lines_per_row = 0, total = 0, next = 0, lines_per_step = 0;
  AheadRows(const double* b, size_t s, size_t count, size_t rows, size_t steps)
      : base(b), stride(s), lines_per_row((count * sizeof(double) + 63) / 64), total(lines_per_row * rows),
        lines_per_step((total + steps) / std::max<size_t>(steps, 1)) {}
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void step() {
    for (size_t q = 0; q < lines_per_step && next < total; ++q, ++next)
      _mm_prefetch(reinterpret_cast<const char*>(base + (next / lines_per_row) * stride) + (next % lines_per_row) * 64,
                   _MM_HINT_T1);
  }
};

// Tiles of 4 rows (then the 1 to 3 left) down `rows` rows of one column
// strip; the tile of rows [i, i + 4) reads a + (i / 4) x ags.
template <int NV, bool kLoad>
[[gnu::target("avx2,fma")]] void strip_fma(size_t rows, size_t kc, const double* a, size_t ars, size_t aks,
                                           size_t ags, const double* b, size_t bks, double* c, size_t ldc,
                                           Ahead& ahead) {
  size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    ahead.step();
    numeric::fma_tile::tile<4, NV, kLoad>(kc, a + (i / 4) * ags, ars, aks, b, bks, c + i * ldc, ldc);
  }
  ahead.step();
  const double* at = a + (i / 4) * ags;
  switch (rows - i) {
    case 3: numeric::fma_tile::tile<3, NV, kLoad>(kc, at, ars, aks, b, bks, c + i * ldc, ldc); break;
    case 2: numeric::fma_tile::tile<2, NV, kLoad>(kc, at, ars, aks, b, bks, c + i * ldc, ldc); break;
    case 1: numeric::fma_tile::tile<1, NV, kLoad>(kc, at, ars, aks, b, bks, c + i * ldc, ldc); break;
    default: break;
  }
}

// A strip of `width` columns (4, 8 or 12).
template <bool kLoad>
[[gnu::target("avx2,fma")]] void strip_any_fma(size_t width, size_t rows, size_t kc, const double* a, size_t ars,
                                               size_t aks, size_t ags, const double* b, size_t bks, double* c,
                                               size_t ldc, Ahead& ahead) {
  if (width == 12)
    strip_fma<3, kLoad>(rows, kc, a, ars, aks, ags, b, bks, c, ldc, ahead);
  else if (width == 8)
    strip_fma<2, kLoad>(rows, kc, a, ars, aks, ags, b, bks, c, ldc, ahead);
  else
    strip_fma<1, kLoad>(rows, kc, a, ars, aks, ags, b, bks, c, ldc, ahead);
}

// Width of the strip at column pos of full (a multiple of 4): 12 where it
// can, a last 16 as two strips of 8.
size_t strip_width(size_t full, size_t pos) {
  const size_t left = full - pos;
  return left == 16 ? 8 : std::min<size_t>(12, left);
}

// Tiles one strip pass issues (row tiles, the short one included).
size_t tiles_down(size_t rows) { return rows / 4 + 1; }

// Depth of one packed weight panel (12 entries x kLogitDepth values).
constexpr size_t kLogitDepth = 256;
// Most values a call packs its weights into once, for all its row blocks.
constexpr size_t kWholePanels = size_t{1} << 24;
// Scratch slots of that copy and of the backward pass's logits, kept by
// the process between calls so that their pages are faulted in once.
constexpr int kWholeSlot = 4;
constexpr int kLogitsSlot = 7;

// The weight panels of the logit tiles. The strip of entries [u0, u0 + w)
// is m-major: entry u0 + j at depth m is at u0 x d + m x w + j, its depth
// block from k0 at u0 x d + k0 x w. With `whole` set (full_u x d values)
// the first pass packs every strip there and later passes read it; else
// each strip's depth block is packed into `panel` as it comes.
struct LogitPanels {
  std::optional<scratch::Lease<double>> lease;
  double* whole = nullptr;
  Floats panel;
  bool packed = false;
};

// Logits of rows [r0, r1): strips of up to 12 entries, their weights packed
// m-major in depth blocks, against tiles of 4 hidden rows, which are packed
// m-major in groups of four (hpack: row i at depth m is at
// (i / 4) x 4d + 4m + i % 4); the last vocab % 4 entries as plain chains.
[[gnu::target("avx2,fma")]] void fill_logits_fma(const double* hidden, const double* weight, size_t r0, size_t r1,
                                                 size_t d, size_t vocab, double* out, size_t ld, LogitPanels& lp,
                                                 double* hpack) {
  const size_t rows = r1 - r0, full_u = vocab - vocab % 4;
  const double* h = hidden + r0 * d;
  for (size_t i = 0; i < rows; ++i) {
    double* dst = hpack + (i / 4) * 4 * d + i % 4;
    for (size_t m = 0; m < d; ++m) dst[m * 4] = h[i * d + m];
  }
  const bool whole = lp.whole != nullptr, packed = whole && lp.packed;
  for (size_t u0 = 0, w = 0; u0 < full_u; u0 += w) {
    w = strip_width(full_u, u0);
    // The next strip's weights, while this one runs.
    const size_t next = std::min(u0 + w, full_u), next_w = next < full_u ? strip_width(full_u, next) : 0;
    Ahead ahead((packed ? lp.whole : weight) + next * d, next_w * d, tiles_down(rows));
    for (size_t k0 = 0; k0 < d; k0 += kLogitDepth) {
      const size_t kc = std::min(kLogitDepth, d - k0);
      double* panel = whole ? lp.whole + u0 * d + k0 * w : lp.panel.data();
      if (!packed)
        for (size_t j = 0; j < w; ++j) {
          const double* src = weight + (u0 + j) * d + k0;
          for (size_t k = 0; k < kc; ++k) panel[k * w + j] = src[k];
        }
      if (k0 == 0)
        strip_any_fma<false>(w, rows, kc, hpack, 1, 4, 4 * d, panel, w, out + u0, ld, ahead);
      else
        strip_any_fma<true>(w, rows, kc, hpack + k0 * 4, 1, 4, 4 * d, panel, w, out + u0, ld, ahead);
    }
  }
  lp.packed = whole;
  for (size_t r = r0; r < r1; ++r) {
    const double* hr = hidden + r * d;
    for (size_t u = full_u; u < vocab; ++u) {
      const double* wu = weight + u * d;
      double acc = 0.0;
      for (size_t m = 0; m < d; ++m) acc = std::fma(hr[m], wu[m], acc);
      out[(r - r0) * ld + u] = acc;
    }
  }
}

// Entries of grad_hidden's chain (over u) taken per depth block.
constexpr size_t kHiddenDepth = 128;
// Entries whose transposed coefficients are packed together for grad_weight.
constexpr size_t kWeightBand = 64;

// grad_hidden rows [r0, r1) += g x weight over the depth blocks of entries
// [u_begin, u_end) (u_begin a multiple of kHiddenDepth), each entry's chain
// in ascending u; g holds the rows' coefficients (rows ld apart). Every coefficient takes
// its fused step, so this is only for finite weights (a zero step then
// leaves the entry as it was).
[[gnu::target("avx2,fma")]] void grad_hidden_fma(const double* g, size_t ld, const double* weight, size_t rows,
                                                 size_t d, size_t vocab, size_t u_begin, size_t u_end, double* gh,
                                                 double* panel, double* gpack) {
  const size_t full_m = d - d % 4;
  for (size_t u0 = u_begin; u0 < u_end; u0 += kHiddenDepth) {
    const size_t kc = std::min(kHiddenDepth, vocab - u0);
    // The block's coefficients, which every strip reads: rows in groups of
    // four, u-major (row i at u0 + k is at (i / 4) x 4kc + 4k + i % 4).
    for (size_t i = 0; i < rows; ++i) {
      double* dst = gpack + (i / 4) * 4 * kc + i % 4;
      const double* src = g + i * ld + u0;
      for (size_t k = 0; k < kc; ++k) dst[k * 4] = src[k];
    }
    // The next block's weights, spread over this block's tiles.
    const size_t next = u0 + kc, next_kc = next < vocab ? std::min(kHiddenDepth, vocab - next) : 0;
    Ahead ahead(weight + next * d, next_kc * d, tiles_down(rows) * (full_m / 8 + 1));
    for (size_t m0 = 0, w = 0; m0 < full_m; m0 += w) {
      w = strip_width(full_m, m0);
      for (size_t k = 0; k < kc; ++k) {
        const double* src = weight + (u0 + k) * d + m0;
        for (size_t j = 0; j < w; ++j) panel[k * w + j] = src[j];
      }
      strip_any_fma<true>(w, rows, kc, gpack, 1, 4, 4 * kc, panel, w, gh + m0, d, ahead);
    }
    for (size_t r = 0; r < rows; ++r)
      for (size_t m = full_m; m < d; ++m) {
        double acc = gh[r * d + m];
        for (size_t u = u0; u < u0 + kc; ++u) acc = std::fma(weight[u * d + m], g[r * ld + u], acc);
        gh[r * d + m] = acc;
      }
  }
}

// grad_weight rows [u_begin, u_end) += g^T x hidden rows [0, rows), each
// entry's chain in ascending r, hpack from pack_hidden_strips; the
// coefficients of a band of entries are packed transposed
// in 4-entry panels (pack holds kWeightBand x rows values). Finite hidden
// values only, as above.
// The rows' hidden values strip by strip, each strip r-major (hpack).
void pack_hidden_strips(const double* hidden, size_t rows, size_t d, double* hpack) {
  const size_t full_m = d - d % 4;
  for (size_t m0 = 0, w = 0; m0 < full_m; m0 += w) {
    w = strip_width(full_m, m0);
    for (size_t r = 0; r < rows; ++r)
      for (size_t j = 0; j < w; ++j) hpack[m0 * rows + r * w + j] = hidden[r * d + m0 + j];
  }
}

[[gnu::target("avx2,fma")]] void grad_weight_fma(const double* g, size_t ld, const double* hidden, size_t rows,
                                                 size_t d, size_t vocab, size_t u_begin, size_t u_end, double* gw,
                                                 double* pack, const double* hpack) {
  const size_t full_m = d - d % 4;
  for (size_t b0 = u_begin; b0 < u_end; b0 += kWeightBand) {
    const size_t b1 = std::min(b0 + kWeightBand, u_end);
    for (size_t p0 = b0; p0 < b1; p0 += 4) {
      const size_t mr = std::min<size_t>(4, b1 - p0);
      double* dst = pack + (p0 - b0) * rows;
      for (size_t k = 0; k < rows; ++k)
        for (size_t i = 0; i < mr; ++i) dst[k * mr + i] = g[k * ld + p0 + i];
    }
    // The next band's weight-gradient rows, spread over this band's tiles.
    const size_t next_rows = b1 < vocab ? std::min(kWeightBand, vocab - b1) : 0;
    Ahead ahead(gw + b1 * d, next_rows * d, (full_m / 8 + 1) * (kWeightBand / 4));
    // And the next band's coefficients, which the packing reads.
    AheadRows gahead(g + b1, ld, next_rows, next_rows ? rows : 0, (full_m / 8 + 1) * (kWeightBand / 4));
    for (size_t m0 = 0, w = 0; m0 < full_m; m0 += w) {
      w = strip_width(full_m, m0);
      for (size_t p0 = b0; p0 < b1; p0 += 4) {
        ahead.step();
        gahead.step();
        const size_t mr = std::min<size_t>(4, b1 - p0);
        const double* a = pack + (p0 - b0) * rows;
        double* c = gw + p0 * d + m0;
        const double* b = hpack + m0 * rows;
        // Rows of the tile are entries: a[i][k] = a[k * mr + i].
        if (mr == 4) {
          if (w == 12) numeric::fma_tile::tile<4, 3, true>(rows, a, 1, 4, b, w, c, d);
          else if (w == 8) numeric::fma_tile::tile<4, 2, true>(rows, a, 1, 4, b, w, c, d);
          else numeric::fma_tile::tile<4, 1, true>(rows, a, 1, 4, b, w, c, d);
        } else {
          for (size_t i = 0; i < mr; ++i) {
            if (w == 12) numeric::fma_tile::tile<1, 3, true>(rows, a + i, 1, mr, b, w, c + i * d, d);
            else if (w == 8) numeric::fma_tile::tile<1, 2, true>(rows, a + i, 1, mr, b, w, c + i * d, d);
            else numeric::fma_tile::tile<1, 1, true>(rows, a + i, 1, mr, b, w, c + i * d, d);
          }
        }
      }
    }
    for (size_t u = b0; u < b1; ++u)
      for (size_t m = full_m; m < d; ++m) {
        double acc = gw[u * d + m];
        for (size_t r = 0; r < rows; ++r) acc = std::fma(hidden[r * d + m], g[r * ld + u], acc);
        gw[u * d + m] = acc;
      }
  }
}

// gh[m] += w[m] x g and gw[m] += h[m] x g, each one fused step.
[[gnu::target("avx2,fma")]] void grad_step_fma(const double* w, const double* h, double g, double* gh,
                                               double* gw, size_t d) {
  const __m256d gv = _mm256_set1_pd(g);
  size_t m = 0;
  for (; m + 4 <= d; m += 4) {
    _mm256_storeu_pd(gh + m, _mm256_fmadd_pd(_mm256_loadu_pd(w + m), gv, _mm256_loadu_pd(gh + m)));
    _mm256_storeu_pd(gw + m, _mm256_fmadd_pd(_mm256_loadu_pd(h + m), gv, _mm256_loadu_pd(gw + m)));
  }
  for (; m < d; ++m) {
    gh[m] = std::fma(w[m], g, gh[m]);
    gw[m] = std::fma(h[m], g, gw[m]);
  }
}

bool has_fma() {
  return cpu::has_avx2_fma();
}
#endif

// Logits of rows [r0, r1), of one call's row blocks of at most max_rows
// rows; `passes` is how many blocks the call fills.
class Logits {
 public:
  Logits(size_t d, size_t vocab, size_t max_rows, size_t passes) : d_(d), vocab_(vocab) {
#if defined(__x86_64__)
    fast_ = has_fma() && vocab >= 4;
    if (!fast_) return;
    const size_t full_u = vocab - vocab % 4;
    if (passes > 1 && full_u <= kWholePanels / d)
    {
      panels_.lease.emplace(kWholeSlot, full_u * d);
      panels_.whole = panels_.lease->get();
    }
    else
      panels_.panel.resize(12 * kLogitDepth);
    hpack_.resize((max_rows + 3) / 4 * 4 * d);
#else
    (void)max_rows;
    (void)passes;
#endif
  }
  void fill(const double* hidden, const double* weight, size_t r0, size_t r1, double* out, size_t ld) {
#if defined(__x86_64__)
    if (fast_) {
      fill_logits_fma(hidden, weight, r0, r1, d_, vocab_, out, ld, panels_, hpack_.data());
      return;
    }
#endif
    fill_logits_plain(hidden, weight, r0, r1, d_, vocab_, out, ld);
  }

 private:
  size_t d_, vocab_;
  bool fast_ = false;
#if defined(__x86_64__)
  LogitPanels panels_;
  Floats hpack_;
#endif
};

void grad_step(const double* w, const double* h, double g, double* gh, double* gw, size_t d) {
#if defined(__x86_64__)
  if (has_fma()) {
    grad_step_fma(w, h, g, gh, gw, d);
    return;
  }
#endif
  for (size_t m = 0; m < d; ++m) {
    gh[m] = rt::fma(w[m], g, gh[m]);
    gw[m] = rt::fma(h[m], g, gw[m]);
  }
}

bool all_finite(const double* x, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Logit rows are this many values longer than vocab: rows a large power of
// two apart share their cache sets, and the blocked products read many rows
// at once.
constexpr size_t kRowPad = 8;

// Rows whose logits the backward pass forms together, at most 2^22 logits
// (the arithmetic is per entry, so only the memory held depends on it).
constexpr size_t kBackwardRows = 256;
constexpr size_t kBackwardCells = size_t{1} << 23;
// Rows of a block that grad_hidden's tiles take at once (their
// coefficients, gradient rows and weight panel stay in L2).
constexpr size_t kHiddenRows = 64;

// Steps of the logits of n rows: per logit its log-sum-exp term and d fused
// steps (3d in the backward pass, which adds to both gradients too). The
// blocked kernels take about 16 fused steps a nanosecond (2,000 rows of 512
// by 4,096 logits in 0.25 s), so d / 16 steps stand for d of them.
uint64_t logit_steps(size_t n, size_t v, size_t d, size_t fused_per_logit) {
  return guard::saturating_product(guard::saturating_product(n, v), guard::kFewOps + fused_per_logit * d / 16);
}

CeOut refused_out(int64_t status) {
  CeOut out;
  out.status = status;
  return out;
}

CeGrad refused_grad(int64_t status) {
  CeGrad out;
  out.status = status;
  return out;
}

CeMemory refused_memory(int64_t status) {
  CeMemory out;
  out.status = status;
  return out;
}

CeAgreement refused_agreement(int64_t status) {
  CeAgreement out;
  out.status = status;
  return out;
}

}  // namespace

// Memory that chunked cross-entropy saves: with chunk_rows rows of vocab logits held at a time
// instead of all n_rows, the peak is min(chunk_rows, n_rows) * vocab cells. Sizes above their caps
// answer status 583, a count below 1 status 581, and the chunk is checked as
// `lossk.contract.loss_chunk_check`.
// Returns: a CeMemory record: peak_logit_cells, the logits held at once; full_logit_cells, n_rows *
// vocab; reduction, full over peak; n_chunks, ceil(n_rows / chunk_rows); status, 580 (ok) or a
// refusal code with the other fields zero (codes: see the family's status table).
CeMemory ce_peak_logit_cells(int64_t n_rows, int64_t vocab, int64_t chunk_rows) {
  if (n_rows > lc::kMaxRows || vocab > lc::kMaxVocab) return refused_memory(lc::kDimensionTooLarge);
  if (n_rows < 1 || vocab < 1) return refused_memory(lc::kEmptyDimension);
  if (int64_t s = lc::chunk_check(chunk_rows, vocab); s != lc::kOk) return refused_memory(s);
  const int64_t c = std::min(chunk_rows, n_rows);
  CeMemory out;
  out.peak_logit_cells = static_cast<double>(vocab) * static_cast<double>(c);
  out.full_logit_cells = static_cast<double>(n_rows) * static_cast<double>(vocab);
  out.reduction = out.full_logit_cells / out.peak_logit_cells;
  out.n_chunks = (n_rows + chunk_rows - 1) / chunk_rows;
  out.status = lc::kOk;
  return out;
}

// Mean softmax cross-entropy of n_rows rows of logits (flat row-major, n_rows x vocab) against
// 0-based target ids: each row's loss is logsumexp(row) - row[target], in nats. Counts below 1
// answer 581, above the caps 583, lists shorter than their shapes 582, a target outside 0..vocab-1
// 586.
// Returns: a CeOut record: loss, the mean over rows; loss_sum, the sum; rows, n_rows;
// peak_logit_cells, n_rows * vocab; status, 580 (ok) or a refusal code with the other fields zero
// (codes: see the family's status table).
CeOut ce_from_logits_flat(const Floats& logits, const Ints& targets, int64_t n_rows, int64_t vocab) {
  if (n_rows < 1 || vocab < 1) return refused_out(lc::kEmptyDimension);
  if (n_rows > lc::kMaxRows || vocab > lc::kMaxVocab) return refused_out(lc::kDimensionTooLarge);
  if (logits.size() < sz(n_rows) * sz(vocab) || targets.size() < sz(n_rows)) return refused_out(lc::kLengthMismatch);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_out(lc::kTargetIdOutOfRange);
  const size_t v = sz(vocab);
  Floats row_buffer(v);
  double sum = 0.0;
  for (size_t r = 0; r < sz(n_rows); ++r) {
    const std::span<const double> row(logits.data() + r * v, v);
    const double lse = numerical_stability::logsumexp_vector(row, row_buffer.data());
    sum += lse - row[sz(targets[r])];
  }
  CeOut out;
  out.loss = sum / static_cast<double>(n_rows);
  out.loss_sum = sum;
  out.rows = n_rows;
  out.peak_logit_cells = n_rows * vocab;
  out.status = lc::kOk;
  return out;
}

// Softmax cross-entropy fused with the output projection: the logits hidden (n_rows x d_model, flat
// row-major) times weight^T (weight vocab x d_model) are formed chunk_rows rows at a time and never
// held whole, and the loss is the mean of logsumexp(row) - row[target] over rows (0-based targets,
// nats). Every chunk size gives the same bits. Sizes are checked as
// `lossk.contract.loss_dims_check` and `lossk.contract.loss_chunk_check`; short lists answer 582, a
// target out of range 586.
// Returns: a CeOut record: loss, the mean over rows; loss_sum, the sum; rows, n_rows;
// peak_logit_cells, min(chunk_rows, n_rows) * vocab; status, 580 (ok) or a refusal code with the
// other fields zero (codes: see the family's status table).
CeOut fused_linear_ce_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                           int64_t d_model, int64_t vocab, int64_t chunk_rows) {
  if (int64_t s = lc::dims_check(n_rows, d_model, vocab); s != lc::kOk) return refused_out(s);
  if (int64_t s = lc::chunk_check(chunk_rows, vocab); s != lc::kOk) return refused_out(s);
  if (int64_t s = length_check(hidden, weight, targets, n_rows, d_model, vocab); s != lc::kOk) return refused_out(s);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_out(lc::kTargetIdOutOfRange);
  const size_t n = sz(n_rows), d = sz(d_model), v = sz(vocab);
  const size_t c = sz(std::min(chunk_rows, n_rows));
  guard::check_allocation(c * v, sizeof(double));
  guard::charge(logit_steps(n, v, d, 1));
  // Each chunk's rows are filled before they are read.
  const size_t ld = v + kRowPad;
  const scratch::Lease<double> chunk(kLogitsSlot, c * ld);
  Floats row_buffer(v);
  Logits logits(d, v, c, (n + c - 1) / c);
  double sum = 0.0;
  for (size_t s = 0; s < n; s += c) {
    const size_t e = std::min(s + c, n);
    logits.fill(hidden.data(), weight.data(), s, e, chunk.get(), ld);
    for (size_t r = s; r < e; ++r) {
      const std::span<const double> row(chunk.get() + (r - s) * ld, v);
      const double lse = numerical_stability::logsumexp_vector(row, row_buffer.data());
      sum += lse - row[sz(targets[r])];
    }
  }
  CeOut out;
  out.loss = sum / static_cast<double>(n_rows);
  out.loss_sum = sum;
  out.rows = n_rows;
  out.peak_logit_cells = static_cast<int64_t>(c * v);
  out.status = lc::kOk;
  return out;
}

// Gradient of the mean fused linear cross-entropy (as `lossk.cross_entropy.fused_linear_ce_flat`)
// with respect to the hidden states and the projection weight, from the coefficients (softmax(z) -
// onehot(target)) / n_rows, without holding the whole logits matrix. Sizes are checked as
// `lossk.contract.loss_dims_check`; short lists answer 582, a target out of range 586.
// Returns: a CeGrad record: grad_hidden, n_rows x d_model flat row-major; grad_weight, vocab x
// d_model flat row-major; rows, n_rows; d_model; status, 580 (ok) or a refusal code with empty
// lists (codes: see the family's status table).
CeGrad fused_linear_ce_bwd_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                                int64_t d_model, int64_t vocab) {
  if (int64_t s = lc::dims_check(n_rows, d_model, vocab); s != lc::kOk) return refused_grad(s);
  if (int64_t s = length_check(hidden, weight, targets, n_rows, d_model, vocab); s != lc::kOk) return refused_grad(s);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_grad(lc::kTargetIdOutOfRange);
  const size_t n = sz(n_rows), d = sz(d_model), v = sz(vocab);
  // Both gradients come back in one record, values at "0.0", rows, d_model
  // and status at "0" at least.
  guard::check_result_text(guard::least_record_text(
      6, 5,
      guard::saturating_sum(guard::saturating_sum(guard::least_list_text(n * d, guard::kLeastFloatText),
                                                  guard::least_list_text(v * d, guard::kLeastFloatText)),
                            3 * guard::kLeastIntText)));
  guard::check_allocation(n * d, sizeof(double));
  guard::check_allocation(v * d, sizeof(double));
  guard::charge(logit_steps(n, v, d, 3));
  CeGrad out;
  out.grad_hidden.assign(n * d, 0.0);
  huge_pages::assign_zeros(out.grad_weight, v * d);
  const size_t block = std::min({n, kBackwardRows, std::max<size_t>(1, kBackwardCells / v)});
  const size_t ld = v + kRowPad;
  const scratch::Lease<double> logits(kLogitsSlot, block * ld);
  Floats row_buffer(v);
  Logits logit_tiles(d, v, block, (n + block - 1) / block);
  const double inv = 1.0 / static_cast<double>(n_rows);
#if defined(__x86_64__)
  // Blocked products where every coefficient may take its step: a zero step
  // leaves a finite chain as it was, but not when the other factor is not
  // finite.
  const bool blocked = has_fma() && all_finite(hidden.data(), n * d) && all_finite(weight.data(), v * d);
#else
  const bool blocked = false;
#endif
  Floats pack, hpack, panel, gpack;
  for (size_t b = 0; b < n; b += block) {
    const size_t e = std::min(b + block, n);
    logit_tiles.fill(hidden.data(), weight.data(), b, e, logits.get(), ld);
    // Each logit becomes its coefficient g = inv x (p - y).
    for (size_t r = b; r < e; ++r) {
      double* z = logits.get() + (r - b) * ld;
      const double lse = numerical_stability::logsumexp_vector(std::span<const double>(z, v), row_buffer.data());
      for (size_t u = 0; u < v; ++u) z[u] = z[u] - lse;
      rt::exp_n(z, z, static_cast<int64_t>(v));
      const size_t t = sz(targets[r]);
      for (size_t u = 0; u < v; ++u) z[u] = inv * (z[u] - (u == t ? 1.0 : 0.0));
    }
#if defined(__x86_64__)
    if (blocked) {
      if (pack.size() < kWeightBand * block) pack.resize(kWeightBand * block);
      if (hpack.size() < block * d) hpack.resize(block * d);
      if (panel.size() < 12 * kHiddenDepth) panel.resize(12 * kHiddenDepth);
      const size_t hrows = std::min(block, kHiddenRows);
      if (gpack.size() < (hrows + 3) / 4 * 4 * kHiddenDepth) gpack.resize((hrows + 3) / 4 * 4 * kHiddenDepth);
      pack_hidden_strips(hidden.data() + b * d, e - b, d, hpack.data());
      // Both gradients a depth block of entries at a time, while its
      // coefficients are cached; grad_hidden kHiddenRows rows at a time.
      for (size_t u0 = 0; u0 < v; u0 += kHiddenDepth) {
        const size_t u1 = std::min(u0 + kHiddenDepth, v);
        for (size_t s = b; s < e; s += kHiddenRows)
          grad_hidden_fma(logits.get() + (s - b) * ld, ld, weight.data(), std::min(s + kHiddenRows, e) - s, d, v,
                          u0, u1, out.grad_hidden.data() + s * d, panel.data(), gpack.data());
        grad_weight_fma(logits.get(), ld, hidden.data() + b * d, e - b, d, v, u0, u1, out.grad_weight.data(),
                        pack.data(), hpack.data());
      }
      continue;
    }
#endif
    // Entries outermost: a weight-gradient row takes its block's terms while
    // cached, still in ascending r, and each hidden-gradient row its terms
    // in ascending u.
    for (size_t u = 0; u < v; ++u) {
      const double* w = weight.data() + u * d;
      double* gw = out.grad_weight.data() + u * d;
      for (size_t r = b; r < e; ++r) {
        const double g = logits[(r - b) * ld + u];
        if (g == 0.0) continue;
        grad_step(w, hidden.data() + r * d, g, out.grad_hidden.data() + r * d, gw, d);
      }
    }
  }
  out.rows = n_rows;
  out.d_model = d_model;
  out.status = lc::kOk;
  return out;
}

// Checks that chunking does not change the fused cross-entropy: computes the loss sum of
// `lossk.cross_entropy.fused_linear_ce_flat` with one row per chunk and with a single chunk, and
// compares the difference with `lossk.contract.loss_tol_for`(the unchunked sum, vocab). Refusals
// are as for the fused loss.
// Returns: a CeAgreement record: abs_diff, |chunked sum - unchunked sum|; tolerance, the allowed
// difference; agrees, true when abs_diff <= tolerance; rows, n_rows; status, 580 (ok) or a refusal
// code (codes: see the family's status table).
CeAgreement ce_chunk_invariance_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                                     int64_t d_model, int64_t vocab) {
  if (int64_t s = lc::dims_check(n_rows, d_model, vocab); s != lc::kOk) return refused_agreement(s);
  if (int64_t s = length_check(hidden, weight, targets, n_rows, d_model, vocab); s != lc::kOk)
    return refused_agreement(s);
  const CeOut a = fused_linear_ce_flat(hidden, weight, targets, n_rows, d_model, vocab, 1);
  if (a.status != lc::kOk) return refused_agreement(a.status);
  const CeOut b = fused_linear_ce_flat(hidden, weight, targets, n_rows, d_model, vocab, n_rows);
  if (b.status != lc::kOk) return refused_agreement(b.status);
  CeAgreement out;
  out.abs_diff = std::fabs(a.loss_sum - b.loss_sum);
  out.tolerance = lc::tol_for(b.loss_sum, vocab);
  out.agrees = out.tolerance >= out.abs_diff;
  out.rows = n_rows;
  out.status = lc::kOk;
  return out;
}

const Module& module() {
  static const Module m{"lossk.cross_entropy",
                        {
                            fn("ce_peak_logit_cells", &ce_peak_logit_cells),
                            fn("ce_from_logits_flat", &ce_from_logits_flat),
                            fn("fused_linear_ce_flat", &fused_linear_ce_flat),
                            fn("fused_linear_ce_bwd_flat", &fused_linear_ce_bwd_flat),
                            fn("ce_chunk_invariance_flat", &ce_chunk_invariance_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::lossk::cross_entropy
