// Module lossk.cross_entropy: softmax cross-entropy from a logits matrix or
// fused with the output projection, its gradient, the memory that chunking
// saves and a chunked-against-unchunked agreement check.
//
// Matrices are flat row-major lists: logits n_rows x vocab, hidden
// n_rows x d_model, weight vocab x d_model. The logit z(r, u) is one fma
// chain over ascending m from 0.0; each row's log-sum-exp runs in index order
// and the loss sum in row order, so every chunk size gives the same bits.
// Refusals are records with the status and zeroed fields; a non-finite
// field or gradient entry makes the encoder fail (the generic failure).
//
// Memory: the forward pass holds min(chunk_rows, n_rows) x vocab logits, the
// backward pass up to 16 rows of them (at most 2^21 logits, and never less
// than one row), and each a panel of 8 x d_model packed weights for the
// blocked kernel.
#include "library/lossk/cross_entropy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "library/lossk/contract.h"
#include "library/numerical_stability.h"
#include "core/cpu_features.h"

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

// Logits of rows [r0, r1) into out (row-major, vocab per row). Every entry
// is its own fused chain over ascending m, so the blocked paths below give
// the same bits as this one.
void fill_logits_plain(const double* hidden, const double* weight, size_t r0, size_t r1, size_t d, size_t vocab,
                       double* out) {
  for (size_t r = r0; r < r1; ++r) {
    const double* h = hidden + r * d;
    double* o = out + (r - r0) * vocab;
    for (size_t u = 0; u < vocab; ++u) {
      const double* w = weight + u * d;
      double acc = 0.0;
      for (size_t m = 0; m < d; ++m) acc = std::fma(h[m], w[m], acc);
      o[u] = acc;
    }
  }
}

#if defined(__x86_64__)
// Panels of 8 entries, their weights packed m-major, against blocks of 4
// rows: 8 vector accumulators, one lane per (row, entry) chain.
__attribute__((target("avx2,fma"))) void fill_logits_fma(const double* hidden, const double* weight, size_t r0,
                                                         size_t r1, size_t d, size_t vocab, double* out,
                                                         double* panel) {
  const size_t rows = r1 - r0;
  const size_t full_u = vocab - vocab % 8, full_r = rows - rows % 4;
  for (size_t u0 = 0; u0 < full_u; u0 += 8) {
    for (size_t m = 0; m < d; ++m)
      for (size_t j = 0; j < 8; ++j) panel[m * 8 + j] = weight[(u0 + j) * d + m];
    for (size_t i = 0; i < full_r; i += 4) {
      const double* h0 = hidden + (r0 + i) * d;
      const double* h1 = h0 + d;
      const double* h2 = h1 + d;
      const double* h3 = h2 + d;
      __m256d a0 = _mm256_setzero_pd(), b0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(),
              b1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), b2 = _mm256_setzero_pd(),
              a3 = _mm256_setzero_pd(), b3 = _mm256_setzero_pd();
      for (size_t m = 0; m < d; ++m) {
        const __m256d wa = _mm256_loadu_pd(panel + m * 8), wb = _mm256_loadu_pd(panel + m * 8 + 4);
        const __m256d x0 = _mm256_broadcast_sd(h0 + m), x1 = _mm256_broadcast_sd(h1 + m),
                      x2 = _mm256_broadcast_sd(h2 + m), x3 = _mm256_broadcast_sd(h3 + m);
        a0 = _mm256_fmadd_pd(x0, wa, a0);
        b0 = _mm256_fmadd_pd(x0, wb, b0);
        a1 = _mm256_fmadd_pd(x1, wa, a1);
        b1 = _mm256_fmadd_pd(x1, wb, b1);
        a2 = _mm256_fmadd_pd(x2, wa, a2);
        b2 = _mm256_fmadd_pd(x2, wb, b2);
        a3 = _mm256_fmadd_pd(x3, wa, a3);
        b3 = _mm256_fmadd_pd(x3, wb, b3);
      }
      double* o = out + i * vocab + u0;
      _mm256_storeu_pd(o, a0);
      _mm256_storeu_pd(o + 4, b0);
      _mm256_storeu_pd(o + vocab, a1);
      _mm256_storeu_pd(o + vocab + 4, b1);
      _mm256_storeu_pd(o + 2 * vocab, a2);
      _mm256_storeu_pd(o + 2 * vocab + 4, b2);
      _mm256_storeu_pd(o + 3 * vocab, a3);
      _mm256_storeu_pd(o + 3 * vocab + 4, b3);
    }
    for (size_t i = full_r; i < rows; ++i) {
      const double* h = hidden + (r0 + i) * d;
      __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
      for (size_t m = 0; m < d; ++m) {
        const __m256d x = _mm256_broadcast_sd(h + m);
        a = _mm256_fmadd_pd(x, _mm256_loadu_pd(panel + m * 8), a);
        b = _mm256_fmadd_pd(x, _mm256_loadu_pd(panel + m * 8 + 4), b);
      }
      _mm256_storeu_pd(out + i * vocab + u0, a);
      _mm256_storeu_pd(out + i * vocab + u0 + 4, b);
    }
  }
  for (size_t r = r0; r < r1; ++r) {
    const double* h = hidden + r * d;
    for (size_t u = full_u; u < vocab; ++u) {
      const double* w = weight + u * d;
      double acc = 0.0;
      for (size_t m = 0; m < d; ++m) acc = std::fma(h[m], w[m], acc);
      out[(r - r0) * vocab + u] = acc;
    }
  }
}

// gh[m] += w[m] x g and gw[m] += h[m] x g, each one fused step.
__attribute__((target("avx2,fma"))) void grad_step_fma(const double* w, const double* h, double g, double* gh,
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

// Logits of rows [r0, r1); panel holds 8 x d values for the blocked path.
void fill_logits(const double* hidden, const double* weight, size_t r0, size_t r1, size_t d, size_t vocab,
                 double* out, Floats& panel) {
#if defined(__x86_64__)
  if (has_fma() && vocab >= 8) {
    if (panel.size() < 8 * d) panel.resize(8 * d);
    fill_logits_fma(hidden, weight, r0, r1, d, vocab, out, panel.data());
    return;
  }
#endif
  (void)panel;
  fill_logits_plain(hidden, weight, r0, r1, d, vocab, out);
}

void grad_step(const double* w, const double* h, double g, double* gh, double* gw, size_t d) {
#if defined(__x86_64__)
  if (has_fma()) {
    grad_step_fma(w, h, g, gh, gw, d);
    return;
  }
#endif
  for (size_t m = 0; m < d; ++m) {
    gh[m] = std::fma(w[m], g, gh[m]);
    gw[m] = std::fma(h[m], g, gw[m]);
  }
}

// Rows whose logits the backward pass forms together, at most 2^21 logits
// (the arithmetic is per entry, so only the memory held depends on it).
constexpr size_t kBackwardRows = 16;
constexpr size_t kBackwardCells = size_t{1} << 21;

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

CeOut ce_from_logits_flat(const Floats& logits, const Ints& targets, int64_t n_rows, int64_t vocab) {
  if (n_rows < 1 || vocab < 1) return refused_out(lc::kEmptyDimension);
  if (n_rows > lc::kMaxRows || vocab > lc::kMaxVocab) return refused_out(lc::kDimensionTooLarge);
  if (logits.size() < sz(n_rows) * sz(vocab) || targets.size() < sz(n_rows)) return refused_out(lc::kLengthMismatch);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_out(lc::kTargetIdOutOfRange);
  const size_t v = sz(vocab);
  double sum = 0.0;
  for (size_t r = 0; r < sz(n_rows); ++r) {
    const std::span<const double> row(logits.data() + r * v, v);
    const double lse = numerical_stability::logsumexp(row);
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

CeOut fused_linear_ce_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                           int64_t d_model, int64_t vocab, int64_t chunk_rows) {
  if (int64_t s = lc::dims_check(n_rows, d_model, vocab); s != lc::kOk) return refused_out(s);
  if (int64_t s = lc::chunk_check(chunk_rows, vocab); s != lc::kOk) return refused_out(s);
  if (int64_t s = length_check(hidden, weight, targets, n_rows, d_model, vocab); s != lc::kOk) return refused_out(s);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_out(lc::kTargetIdOutOfRange);
  const size_t n = sz(n_rows), d = sz(d_model), v = sz(vocab);
  const size_t c = sz(std::min(chunk_rows, n_rows));
  guard::check_allocation(c * v, sizeof(double));
  Floats chunk(c * v), panel;
  double sum = 0.0;
  for (size_t s = 0; s < n; s += c) {
    const size_t e = std::min(s + c, n);
    fill_logits(hidden.data(), weight.data(), s, e, d, v, chunk.data(), panel);
    for (size_t r = s; r < e; ++r) {
      const std::span<const double> row(chunk.data() + (r - s) * v, v);
      const double lse = numerical_stability::logsumexp(row);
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

CeGrad fused_linear_ce_bwd_flat(const Floats& hidden, const Floats& weight, const Ints& targets, int64_t n_rows,
                                int64_t d_model, int64_t vocab) {
  if (int64_t s = lc::dims_check(n_rows, d_model, vocab); s != lc::kOk) return refused_grad(s);
  if (int64_t s = length_check(hidden, weight, targets, n_rows, d_model, vocab); s != lc::kOk) return refused_grad(s);
  if (!lc::targets_in_range(targets, n_rows, vocab)) return refused_grad(lc::kTargetIdOutOfRange);
  const size_t n = sz(n_rows), d = sz(d_model), v = sz(vocab);
  // Both gradients come back in one reply ("0.0," at least per value).
  guard::check_result(n * d + v * d, 4);
  guard::check_allocation(n * d, sizeof(double));
  guard::check_allocation(v * d, sizeof(double));
  CeGrad out;
  out.grad_hidden.assign(n * d, 0.0);
  out.grad_weight.assign(v * d, 0.0);
  const size_t block = std::min({n, kBackwardRows, std::max<size_t>(1, kBackwardCells / v)});
  Floats logits(block * v), panel;
  const double inv = 1.0 / static_cast<double>(n_rows);
  double lse[kBackwardRows];
  for (size_t b = 0; b < n; b += block) {
    const size_t e = std::min(b + block, n);
    fill_logits(hidden.data(), weight.data(), b, e, d, v, logits.data(), panel);
    for (size_t r = b; r < e; ++r)
      lse[r - b] = numerical_stability::logsumexp(std::span<const double>(logits.data() + (r - b) * v, v));
    // Entries outermost: a weight-gradient row takes its block's terms while
    // cached, still in ascending r, and each hidden-gradient row its terms
    // in ascending u.
    for (size_t u = 0; u < v; ++u) {
      const double* w = weight.data() + u * d;
      double* gw = out.grad_weight.data() + u * d;
      for (size_t r = b; r < e; ++r) {
        const double p = rt::exp(logits[(r - b) * v + u] - lse[r - b]);
        const double g = inv * (p - (u == sz(targets[r]) ? 1.0 : 0.0));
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
