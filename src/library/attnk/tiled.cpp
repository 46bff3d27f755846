// Module attnk.tiled: multi-head attention over [batch][heads][seq][head_dim]
// Float64 lists with grouped key/value heads, run in worker slots on the CPU
// pool: the tiled path (online softmax over key blocks), the direct path (a
// full score matrix per pair, stable or unstable), their comparison and the
// FLOP estimate.
//
// Invariants:
// - Every score is scale * (sum over d ascending of q[d] * k[d], one fma per
//   term from 0.0). Vector code only runs independent scores (different keys)
//   or independent output elements side by side; each keeps that order.
// - An output element's weighted sum adds its keys in ascending order, one
//   fma each, so out is bit-for-bit the same for every worker count; the
//   tiled path depends on the tile sizes, the direct path on nothing.
// - Slots write only their own output rows and their own per-slot entries.
// - Slot work runs with denormals flushed (the pool's flush_denormals mode).
// - The budget check admits the work: slots pay their items inside a
//   guard::Admitted scope, counted but never cut.
// - Checks answer statuses inside the record; the tiled scratch of the slots
//   running at once is bounded (invalid_tile_shape above 2^30 bytes) and the
//   direct score matrices too (score_matrix_bytes_exceeded), both before
//   anything is allocated; an output that could not fit a reply is then
//   refused as result_too_large before it is computed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/attnk/detail/common.h"
#include "library/attnk/tiled.h"
#include "numeric/four_lanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VORN_ATTNK_AVX2 1
#endif

namespace vorn::lib::attnk::tiled {

using Floats = std::vector<double>;

VORN_RECORD(AttnResult, out, rows, head_dim, backend, flops, workspace_bytes, workers, score_abs_max, status)

struct AttnDelta {
  double max_abs_err = 0.0, max_rel_err = 0.0, tolerance = 0.0;
  bool within_tolerance = false;
  int64_t compared = 0, status = 0;
};
VORN_RECORD(AttnDelta, max_abs_err, max_rel_err, tolerance, within_tolerance, compared, status)

namespace {

constexpr double kLowest = -1e308;
constexpr uint64_t kScratchBytes = uint64_t{1} << 30;  // slots running at once, tiled and direct alike

// The scratch bound, 4,096 times lower under the fuzzing limits.
uint64_t scratch_bytes() { return guard::work_budget(kScratchBytes); }
constexpr int64_t kChunk = 64;                         // keys packed at once for the score kernel
constexpr int64_t kGroup = 8;                          // keys per packed group

// Refuses an output of n values whose record could not fit one reply: the
// values at "0.0", five counts at one digit and three Float64 at "0.0".
void check_attn_reply(uint64_t n) {
  guard::check_result_text(guard::least_record_text(
      10, 9,
      guard::saturating_sum(guard::least_list_text(n, guard::kLeastFloatText),
                            5 * guard::kLeastIntText + 3 * guard::kLeastFloatText)));
}

double max_keep(double m, double x) { return x > m ? x : m; }

// A row of the vector kernels: a step a multiply-add, kElementary an
// exponential, some times what they cost in lanes (0.13 to 0.4 ns a step on
// one slot, measured).
uint64_t lane_row_steps(int64_t keys, int64_t head_dim) {
  return guard::saturating_product(static_cast<uint64_t>(keys),
                                   2 * static_cast<uint64_t>(head_dim) * guard::kOp + guard::kElementary);
}

// s[j] = attn_exp(s[j] - shift) for j < n; their sum in ascending order.
double weights_in_place(double* s, int64_t n, double shift) {
  for (int64_t j = 0; j < n; ++j) s[j] = rt::min(s[j] - shift, 709.437);
  rt::exp_n(s, s, n);
  double sigma = 0.0;
  for (int64_t j = 0; j < n; ++j) sigma = sigma + s[j];
  return sigma;
}

struct Dims {
  int64_t B, Hq, Hkv, Sq, Sk, D;
};

double flop_estimate(int64_t B, int64_t Hq, int64_t Sq, int64_t Sk, int64_t D, bool causal) {
  const double f = (((4.0 * static_cast<double>(B)) * static_cast<double>(Hq)) * static_cast<double>(Sq)) *
                   static_cast<double>(Sk) * static_cast<double>(D);
  return causal ? f * 0.5 : f;
}

// The checks every forward path shares, in order; ok when they pass.
int64_t shared_checks(const Floats& q, const Floats& k, const Floats& v, const Dims& s, double scale, bool causal) {
  const int64_t dims = attn_dims_check(s.B, s.Hq, s.Hkv, s.Sq, s.Sk, s.D);
  if (dims != status::ok) return dims;
  // The budget check bounds every product below by 2^38.
  const auto nkv = static_cast<uint64_t>(s.B * s.Hkv * s.Sk * s.D);
  const auto nq = static_cast<uint64_t>(s.B * s.Hq * s.Sq * s.D);
  if (v.size() < nkv || q.size() < nq || k.size() < nkv) return status::length_mismatch;
  if (!std::isfinite(scale)) return status::non_finite_scale;
  if (causal && s.Sq != s.Sk) return status::causal_requires_equal_seq_lengths;
  return status::ok;
}

int64_t slot_count(int64_t workers, int64_t items) {
  int64_t w = workers >= 1 ? workers : parallel::physical_cores();
  if (w > items) w = items;
  return w < 1 ? 1 : w;
}

// Items [first, end) of slot a when n items are cut into w slots, the last
// slot taking the remainder.
std::pair<int64_t, int64_t> slot_items(int64_t a, int64_t n, int64_t w) {
  const int64_t c = n / w;
  return {a * c, a == w - 1 ? n : (a + 1) * c};
}

void run_slots(int64_t w, const std::function<void(int64_t)>& slot) {
  parallel::parallel_for(w, slot, parallel::FpMode::flush_denormals);
}

// ---- kernels ---------------------------------------------------------------
// Keys are packed kChunk at a time: group g of 8 keys holds key 8g + l's
// element d at panel[(g * D + d) * 8 + l]; missing keys are zeros.

void pack_keys(const double* k, int64_t count, int64_t D, double* panel) {
  const int64_t groups = (count + kGroup - 1) / kGroup;
  for (int64_t g = 0; g < groups; ++g) {
    double* dst = panel + g * D * kGroup;
    for (int64_t l = 0; l < kGroup; ++l) {
      const int64_t j = g * kGroup + l;
      if (j < count) {
        const double* row = k + j * D;
        for (int64_t d = 0; d < D; ++d) dst[d * kGroup + l] = row[d];
      } else {
        for (int64_t d = 0; d < D; ++d) dst[d * kGroup + l] = 0.0;
      }
    }
  }
}

// s[r][j] = scale * dot(q[r], key j) for the four rows and keys [0, count) of
// the packed chunk.
void score_groups_scalar(const double* panel, int64_t count, int64_t D, double scale, const double* const q[4],
                         double* const s[4]) {
  for (int r = 0; r < 4; ++r)
    for (int64_t j = 0; j < count; ++j) {
      const double* col = panel + (j / kGroup) * D * kGroup + j % kGroup;
      double acc = 0.0;
      for (int64_t d = 0; d < D; ++d) acc = rt::fma(q[r][d], col[d * kGroup], acc);
      s[r][j] = scale * acc;
    }
}

// o[r][d] = fma(p[r][j], v[j][d], o[r][d]) for j ascending over [0, n), rows r < rows.
void weighted_sum_scalar(const double* const p[4], int rows, const double* v, int64_t n, int64_t D,
                         double* const o[4]) {
  for (int r = 0; r < rows; ++r)
    for (int64_t j = 0; j < n; ++j) {
      const double w = p[r][j];
      const double* vr = v + j * D;
      for (int64_t d = 0; d < D; ++d) o[r][d] = rt::fma(w, vr[d], o[r][d]);
    }
}

#ifdef VORN_ATTNK_AVX2
[[gnu::target("avx2,fma")]] void score_groups_avx2(const double* panel, int64_t count, int64_t D, double scale,
                                                   const double* const q[4], double* const s[4]) {
  const __m256d sc = _mm256_set1_pd(scale);
  const int64_t groups = (count + kGroup - 1) / kGroup;
  for (int64_t g = 0; g < groups; ++g) {
    const double* col = panel + g * D * kGroup;
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, b0 = a0, b1 = a0, c0 = a0, c1 = a0, e0 = a0, e1 = a0;
    for (int64_t d = 0; d < D; ++d) {
      const __m256d k0 = _mm256_loadu_pd(col + d * kGroup), k1 = _mm256_loadu_pd(col + d * kGroup + 4);
      const __m256d x0 = _mm256_broadcast_sd(q[0] + d), x1 = _mm256_broadcast_sd(q[1] + d);
      const __m256d x2 = _mm256_broadcast_sd(q[2] + d), x3 = _mm256_broadcast_sd(q[3] + d);
      a0 = _mm256_fmadd_pd(x0, k0, a0);
      a1 = _mm256_fmadd_pd(x0, k1, a1);
      b0 = _mm256_fmadd_pd(x1, k0, b0);
      b1 = _mm256_fmadd_pd(x1, k1, b1);
      c0 = _mm256_fmadd_pd(x2, k0, c0);
      c1 = _mm256_fmadd_pd(x2, k1, c1);
      e0 = _mm256_fmadd_pd(x3, k0, e0);
      e1 = _mm256_fmadd_pd(x3, k1, e1);
    }
    const __m256d acc[4][2] = {{a0, a1}, {b0, b1}, {c0, c1}, {e0, e1}};
    const int64_t j0 = g * kGroup;
    const int64_t take = count - j0 < kGroup ? count - j0 : kGroup;
    for (int r = 0; r < 4; ++r) {
      const __m256d lo = _mm256_mul_pd(sc, acc[r][0]), hi = _mm256_mul_pd(sc, acc[r][1]);
      if (take == kGroup) {
        _mm256_storeu_pd(s[r] + j0, lo);
        _mm256_storeu_pd(s[r] + j0 + 4, hi);
      } else {
        alignas(32) double tmp[kGroup];
        _mm256_store_pd(tmp, lo);
        _mm256_store_pd(tmp + 4, hi);
        for (int64_t l = 0; l < take; ++l) s[r][j0 + l] = tmp[l];
      }
    }
  }
}

[[gnu::target("avx2,fma")]] void weighted_sum_avx2(const double* const p[4], int rows, const double* v, int64_t n,
                                                   int64_t D, double* const o[4]) {
  int64_t d = 0;
  if (rows == 4) {
    for (; d + 8 <= D; d += 8) {
      __m256d a0 = _mm256_loadu_pd(o[0] + d), a1 = _mm256_loadu_pd(o[0] + d + 4);
      __m256d b0 = _mm256_loadu_pd(o[1] + d), b1 = _mm256_loadu_pd(o[1] + d + 4);
      __m256d c0 = _mm256_loadu_pd(o[2] + d), c1 = _mm256_loadu_pd(o[2] + d + 4);
      __m256d e0 = _mm256_loadu_pd(o[3] + d), e1 = _mm256_loadu_pd(o[3] + d + 4);
      for (int64_t j = 0; j < n; ++j) {
        const double* vr = v + j * D + d;
        const __m256d v0 = _mm256_loadu_pd(vr), v1 = _mm256_loadu_pd(vr + 4);
        const __m256d w0 = _mm256_broadcast_sd(p[0] + j), w1 = _mm256_broadcast_sd(p[1] + j);
        const __m256d w2 = _mm256_broadcast_sd(p[2] + j), w3 = _mm256_broadcast_sd(p[3] + j);
        a0 = _mm256_fmadd_pd(w0, v0, a0);
        a1 = _mm256_fmadd_pd(w0, v1, a1);
        b0 = _mm256_fmadd_pd(w1, v0, b0);
        b1 = _mm256_fmadd_pd(w1, v1, b1);
        c0 = _mm256_fmadd_pd(w2, v0, c0);
        c1 = _mm256_fmadd_pd(w2, v1, c1);
        e0 = _mm256_fmadd_pd(w3, v0, e0);
        e1 = _mm256_fmadd_pd(w3, v1, e1);
      }
      _mm256_storeu_pd(o[0] + d, a0);
      _mm256_storeu_pd(o[0] + d + 4, a1);
      _mm256_storeu_pd(o[1] + d, b0);
      _mm256_storeu_pd(o[1] + d + 4, b1);
      _mm256_storeu_pd(o[2] + d, c0);
      _mm256_storeu_pd(o[2] + d + 4, c1);
      _mm256_storeu_pd(o[3] + d, e0);
      _mm256_storeu_pd(o[3] + d + 4, e1);
    }
  }
  for (int r = 0; r < rows; ++r) {
    int64_t e = d;
    for (; e + 8 <= D; e += 8) {
      __m256d a0 = _mm256_loadu_pd(o[r] + e), a1 = _mm256_loadu_pd(o[r] + e + 4);
      for (int64_t j = 0; j < n; ++j) {
        const __m256d w = _mm256_broadcast_sd(p[r] + j);
        a0 = _mm256_fmadd_pd(w, _mm256_loadu_pd(v + j * D + e), a0);
        a1 = _mm256_fmadd_pd(w, _mm256_loadu_pd(v + j * D + e + 4), a1);
      }
      _mm256_storeu_pd(o[r] + e, a0);
      _mm256_storeu_pd(o[r] + e + 4, a1);
    }
    for (; e + 4 <= D; e += 4) {
      __m256d a0 = _mm256_loadu_pd(o[r] + e);
      for (int64_t j = 0; j < n; ++j)
        a0 = _mm256_fmadd_pd(_mm256_broadcast_sd(p[r] + j), _mm256_loadu_pd(v + j * D + e), a0);
      _mm256_storeu_pd(o[r] + e, a0);
    }
    for (; e < D; ++e) {
      double acc = o[r][e];
      for (int64_t j = 0; j < n; ++j) acc = __builtin_fma(p[r][j], v[j * D + e], acc);
      o[r][e] = acc;
    }
  }
}
#endif

void score_groups(const double* panel, int64_t count, int64_t D, double scale, const double* const q[4],
                  double* const s[4]) {
#ifdef VORN_ATTNK_AVX2
  if (numeric::have_avx2()) return score_groups_avx2(panel, count, D, scale, q, s);
#endif
  score_groups_scalar(panel, count, D, scale, q, s);
}

void weighted_sum(const double* const p[4], int rows, const double* v, int64_t n, int64_t D, double* const o[4]) {
#ifdef VORN_ATTNK_AVX2
  if (numeric::have_avx2()) return weighted_sum_avx2(p, rows, v, n, D, o);
#endif
  weighted_sum_scalar(p, rows, v, n, D, o);
}

// Scores of query rows [0, r) (row stride D) against keys [0, kn) of k: the
// rows of group g (4g .. 4g + 3) get the keys [0, count[g]) (none when
// count[g] <= 0), written to s at row stride ld. Rows past r repeat the last
// row, which computes the same values again.
void score_tile(const double* q, int64_t r, const double* k, int64_t kn, int64_t D, double scale,
                const int64_t* count, double* s, int64_t ld, double* panel) {
  const int64_t groups = (r + 3) / 4;
  int64_t widest = 0;
  for (int64_t g = 0; g < groups; ++g) widest = count[g] > widest ? count[g] : widest;
  if (widest > kn) widest = kn;
  for (int64_t j0 = 0; j0 < widest; j0 += kChunk) {
    const int64_t in_chunk = widest - j0 < kChunk ? widest - j0 : kChunk;
    pack_keys(k + j0 * D, in_chunk, D, panel);
    for (int64_t g = 0; g < groups; ++g) {
      const int64_t want = (count[g] < kn ? count[g] : kn) - j0;
      if (want <= 0) continue;
      const double* qr[4];
      double* sr[4];
      for (int64_t l = 0; l < 4; ++l) {
        const int64_t row = 4 * g + l < r ? 4 * g + l : r - 1;
        qr[l] = q + row * D;
        sr[l] = s + row * ld + j0;
      }
      score_groups(panel, want < kChunk ? want : kChunk, D, scale, qr, sr);
    }
  }
}

// ---- tiled path ------------------------------------------------------------

struct TiledPlan {
  Dims s;
  double scale;
  bool causal;
  int64_t tq, tk, nqt, items, W;
};

void tiled_slot(const TiledPlan& pl, const Floats& q, const Floats& k, const Floats& v, Floats& out,
                double& slot_max, int64_t a) {
  const Dims& s = pl.s;
  const int64_t tq = pl.tq, tk = pl.tk, D = s.D, G = s.Hq / s.Hkv;
  Floats score(static_cast<std::size_t>(tq * tk)), acc(static_cast<std::size_t>(tq * D));
  Floats m(static_cast<std::size_t>(tq)), l(static_cast<std::size_t>(tq));
  Floats panel(static_cast<std::size_t>(kChunk * D));
  std::vector<int64_t> count(static_cast<std::size_t>((tq + 3) / 4));
  double mx = 0.0;
  const auto [first, end] = slot_items(a, pl.items, pl.W);
  const uint64_t item_steps = guard::saturating_product(static_cast<uint64_t>(tq), lane_row_steps(s.Sk, D));
  for (int64_t t : guard::passes(first, end, item_steps)) {
    const int64_t pair = t / pl.nqt, b = pair / s.Hq, h = pair % s.Hq, g = h / G;
    const int64_t q0 = (t % pl.nqt) * tq;
    const int64_t r = tq < s.Sq - q0 ? tq : s.Sq - q0;
    const double* qt = q.data() + ((b * s.Hq + h) * s.Sq + q0) * D;
    const double* kh = k.data() + (b * s.Hkv + g) * s.Sk * D;
    const double* vh = v.data() + (b * s.Hkv + g) * s.Sk * D;
    for (int64_t i = 0; i < r; ++i) {
      m[static_cast<std::size_t>(i)] = kLowest;
      l[static_cast<std::size_t>(i)] = 0.0;
    }
    std::fill(acc.begin(), acc.begin() + r * D, 0.0);
    for (int64_t k0 = 0; k0 < s.Sk; k0 += tk) {
      if (pl.causal && k0 > q0 + r - 1) break;
      const int64_t kn = tk < s.Sk - k0 ? tk : s.Sk - k0;
      auto visible = [&](int64_t row) {
        if (!pl.causal) return kn;
        const int64_t n = q0 + row - k0 + 1;
        return n < kn ? n : kn;
      };
      const int64_t groups = (r + 3) / 4;
      for (int64_t gi = 0; gi < groups; ++gi) {
        const int64_t last = 4 * gi + 3 < r ? 4 * gi + 3 : r - 1;
        count[static_cast<std::size_t>(gi)] = visible(last);
      }
      score_tile(qt, r, kh + k0 * D, kn, D, pl.scale, count.data(), score.data(), tk, panel.data());
      for (int64_t gi = 0; gi < groups; ++gi) {
        const int64_t c = count[static_cast<std::size_t>(gi)];
        const int64_t rows_end = 4 * gi + 4 < r ? 4 * gi + 4 : r;
        for (int64_t row = 4 * gi; row < rows_end; ++row)
          for (int64_t j = 0; j < c; ++j) mx = max_keep(mx, std::fabs(score[static_cast<std::size_t>(row * tk + j)]));
      }
      for (int64_t row = 0; row < r; ++row) {
        const int64_t n = visible(row);
        if (n <= 0) continue;
        double* sr = score.data() + row * tk;
        double mb = kLowest;
        for (int64_t j = 0; j < n; ++j) mb = max_keep(mb, sr[j]);
        double& mrow = m[static_cast<std::size_t>(row)];
        const double mnew = rt::max(mrow, mb);
        const double sigma = weights_in_place(sr, n, mnew);
        const double alpha = attn_exp(mrow - mnew);
        double& lrow = l[static_cast<std::size_t>(row)];
        lrow = rt::fma(alpha, lrow, sigma);
        mrow = mnew;
        if (alpha != 1.0) {
          double* o = acc.data() + row * D;
          for (int64_t d = 0; d < D; ++d) o[d] = o[d] * alpha;
        }
      }
      for (int64_t gi = 0; gi < groups; ++gi) {
        const int64_t row0 = 4 * gi, rows_end = row0 + 4 < r ? row0 + 4 : r;
        const double* pr[4];
        double* orow[4];
        bool same = rows_end - row0 == 4;
        for (int64_t row = row0; row < rows_end; ++row) {
          pr[row - row0] = score.data() + row * tk;
          orow[row - row0] = acc.data() + row * D;
          same = same && visible(row) == visible(row0);
        }
        if (same && visible(row0) > 0) {
          weighted_sum(pr, 4, vh + k0 * D, visible(row0), D, orow);
          continue;
        }
        for (int64_t row = row0; row < rows_end; ++row) {
          const int64_t n = visible(row);
          if (n <= 0) continue;
          const double* p1[4] = {pr[row - row0], nullptr, nullptr, nullptr};
          double* o1[4] = {orow[row - row0], nullptr, nullptr, nullptr};
          weighted_sum(p1, 1, vh + k0 * D, n, D, o1);
        }
      }
    }
    for (int64_t row = 0; row < r; ++row) {
      double* dst = out.data() + ((b * s.Hq + h) * s.Sq + q0 + row) * D;
      const double lr = l[static_cast<std::size_t>(row)];
      if (lr <= 0.0) continue;  // already zeros
      const double inv = 1.0 / lr;
      const double* o = acc.data() + row * D;
      for (int64_t d = 0; d < D; ++d) dst[d] = o[d] * inv;
    }
  }
  slot_max = mx;
}

AttnResult tiled_failure(int64_t code) {
  AttnResult r;
  r.backend = backend::tiled;
  r.status = code;
  return r;
}

// The tiled path's plan, or the status of the first check that fails.
int64_t tiled_admit(const Floats& q, const Floats& k, const Floats& v, const Dims& s, double scale, bool causal,
                    int64_t tile_q, int64_t tile_k, int64_t workers, TiledPlan& pl) {
  const int64_t checked = shared_checks(q, k, v, s, scale, causal);
  if (checked != status::ok) return checked;
  if (tile_q < 1 || tile_k < 1) return status::invalid_tile_shape;
  pl = {s, scale, causal, tile_q < s.Sq ? tile_q : s.Sq, tile_k < s.Sk ? tile_k : s.Sk, 0, 0, 0};
  pl.nqt = (s.Sq - 1) / pl.tq + 1;
  pl.items = s.B * s.Hq * pl.nqt;
  pl.W = slot_count(workers, pl.items);
  // Scratch of one slot: score tile, accumulator, running maximum and sum.
  const auto tq = static_cast<uint64_t>(pl.tq), tk = static_cast<uint64_t>(pl.tk), D = static_cast<uint64_t>(s.D);
  const uint64_t slot_bytes = (tq * tk + tq * D + 2 * tq) * 8;
  const auto at_once = static_cast<uint64_t>(pl.W < parallel::physical_cores() ? pl.W : parallel::physical_cores());
  if (guard::saturating_product(slot_bytes, at_once) > scratch_bytes()) return status::invalid_tile_shape;
  return status::ok;
}

// The tiled path once admitted, inside its caller's Admitted scope.
AttnResult run_tiled(const Floats& q, const Floats& k, const Floats& v, const TiledPlan& pl, bool for_reply) {
  const Dims& s = pl.s;
  const int64_t n = s.B * s.Hq * s.Sq * s.D;
  if (for_reply) check_attn_reply(static_cast<uint64_t>(n));
  AttnResult r;
  r.out.assign(static_cast<std::size_t>(n), 0.0);
  Floats slot_max(static_cast<std::size_t>(pl.W), 0.0);
  run_slots(pl.W, [&](int64_t a) { tiled_slot(pl, q, k, v, r.out, slot_max[static_cast<std::size_t>(a)], a); });
  double mx = 0.0;
  for (double x : slot_max) mx = max_keep(mx, x);
  r.rows = s.B * s.Hq * s.Sq;
  r.head_dim = s.D;
  r.backend = backend::tiled;
  r.flops = flop_estimate(s.B, s.Hq, s.Sq, s.Sk, s.D, pl.causal);
  r.workspace_bytes = attn_ws_bytes_tiled(pl.tq, pl.tk, s.D);
  r.workers = pl.W;
  r.score_abs_max = mx;
  r.status = status::ok;
  if (for_reply) reply::check_record_reply(r, r.out);
  return r;
}

// ---- direct path -----------------------------------------------------------

struct DirectPlan {
  Dims s;
  double scale;
  bool causal, stable;
  int64_t W;
};

void direct_slot(const DirectPlan& pl, const Floats& q, const Floats& k, const Floats& v, Floats& out,
                 double& slot_max, double& slot_flag, int64_t a) {
  const Dims& s = pl.s;
  const int64_t Sq = s.Sq, Sk = s.Sk, D = s.D, G = s.Hq / s.Hkv;
  Floats score(static_cast<std::size_t>(Sq * Sk)), panel(static_cast<std::size_t>(kChunk * D));
  std::vector<int64_t> count(static_cast<std::size_t>((Sq + 3) / 4));
  auto visible = [&](int64_t i) { return pl.causal ? (i + 1 < Sk ? i + 1 : Sk) : Sk; };
  for (int64_t gi = 0; gi < static_cast<int64_t>(count.size()); ++gi)
    count[static_cast<std::size_t>(gi)] = visible(4 * gi + 3 < Sq ? 4 * gi + 3 : Sq - 1);
  double mx = 0.0, flag = 0.0;
  double mult[4] = {0.0, 0.0, 0.0, 0.0};
  const auto [first, end] = slot_items(a, s.B * s.Hq, pl.W);
  const uint64_t pair_steps = guard::saturating_product(static_cast<uint64_t>(Sq), lane_row_steps(Sk, D));
  for (int64_t e : guard::passes(first, end, pair_steps)) {
    const int64_t b = e / s.Hq, h = e % s.Hq, g = h / G;
    const double* qh = q.data() + (b * s.Hq + h) * Sq * D;
    const double* kh = k.data() + (b * s.Hkv + g) * Sk * D;
    const double* vh = v.data() + (b * s.Hkv + g) * Sk * D;
    double* oh = out.data() + (b * s.Hq + h) * Sq * D;
    score_tile(qh, Sq, kh, Sk, D, pl.scale, count.data(), score.data(), Sk, panel.data());
    for (int64_t i = 0; i < Sq; ++i) {
      const double* sr = score.data() + i * Sk;
      for (int64_t j = 0; j < visible(i); ++j) mx = max_keep(mx, std::fabs(sr[j]));
    }
    for (int64_t i0 = 0; i0 < Sq; i0 += 4) {
      const int64_t rows_end = i0 + 4 < Sq ? i0 + 4 : Sq;
      for (int64_t i = i0; i < rows_end; ++i) {
        double* sr = score.data() + i * Sk;
        const int64_t n = visible(i);
        double shift = 0.0;
        if (pl.stable) {
          shift = kLowest;
          for (int64_t j = 0; j < n; ++j) shift = max_keep(shift, sr[j]);
        }
        const double sigma = weights_in_place(sr, n, shift);
        double& mul = mult[i - i0];
        if (sigma > 0.0 && std::isfinite(sigma)) {
          mul = 1.0 / sigma;
        } else {
          mul = 0.0;
          flag = 1.0;
        }
      }
      const double* pr[4];
      double* orow[4];
      bool same = rows_end - i0 == 4;
      for (int64_t i = i0; i < rows_end; ++i) {
        pr[i - i0] = score.data() + i * Sk;
        orow[i - i0] = oh + i * D;
        same = same && visible(i) == visible(i0);
      }
      if (same) {
        weighted_sum(pr, 4, vh, visible(i0), D, orow);
      } else {
        for (int64_t i = i0; i < rows_end; ++i) {
          const double* p1[4] = {pr[i - i0], nullptr, nullptr, nullptr};
          double* o1[4] = {orow[i - i0], nullptr, nullptr, nullptr};
          weighted_sum(p1, 1, vh, visible(i), D, o1);
        }
      }
      for (int64_t i = i0; i < rows_end; ++i) {
        double* o = orow[i - i0];
        const double mul = mult[i - i0];
        for (int64_t d = 0; d < D; ++d) {
          o[d] = o[d] * mul;
          if (!std::isfinite(o[d])) flag = 1.0;
        }
      }
    }
  }
  slot_max = mx;
  slot_flag = flag;
}

// The direct path's plan, or r with the status of the first check that
// fails (and the score matrices' bytes when they are too many).
AttnResult direct_admit(const Floats& q, const Floats& k, const Floats& v, const Dims& s, double scale, bool causal,
                        int64_t workers, bool stable, DirectPlan& pl) {
  AttnResult r;
  r.backend = stable ? backend::direct : backend::unstable;
  r.status = shared_checks(q, k, v, s, scale, causal);
  if (r.status != status::ok) return r;
  const int64_t W = slot_count(workers, s.B * s.Hq);
  // W * Sq * Sk * 8 bytes of score matrices, divided out factor by factor.
  const auto budget = static_cast<int64_t>(scratch_bytes());
  if (W > budget || budget / W < s.Sq || budget / W / s.Sq < s.Sk || budget / W / s.Sq / s.Sk < 8) {
    r.status = status::score_matrix_bytes_exceeded;
    r.workspace_bytes = 8.0 * static_cast<double>(s.Sq) * static_cast<double>(s.Sk);
    r.workers = W;
    return r;
  }
  pl = {s, scale, causal, stable, W};
  return r;
}

// The direct path once admitted, inside its caller's Admitted scope.
AttnResult run_direct(const Floats& q, const Floats& k, const Floats& v, const DirectPlan& pl, bool for_reply) {
  const Dims& s = pl.s;
  const int64_t W = pl.W;
  AttnResult r;
  r.backend = pl.stable ? backend::direct : backend::unstable;
  const int64_t n = s.B * s.Hq * s.Sq * s.D;
  if (for_reply) check_attn_reply(static_cast<uint64_t>(n));
  r.out.assign(static_cast<std::size_t>(n), 0.0);
  Floats slot_max(static_cast<std::size_t>(W), 0.0), slot_flag(static_cast<std::size_t>(W), 0.0);
  run_slots(W, [&](int64_t a) {
    direct_slot(pl, q, k, v, r.out, slot_max[static_cast<std::size_t>(a)], slot_flag[static_cast<std::size_t>(a)], a);
  });
  double mx = 0.0;
  bool overflow = false;
  for (std::size_t a = 0; a < slot_max.size(); ++a) {
    mx = max_keep(mx, slot_max[a]);
    overflow = overflow || slot_flag[a] != 0.0;
  }
  r.rows = s.B * s.Hq * s.Sq;
  r.head_dim = s.D;
  r.flops = flop_estimate(s.B, s.Hq, s.Sq, s.Sk, s.D, pl.causal);
  r.workspace_bytes = 8.0 * static_cast<double>(s.Sq) * static_cast<double>(s.Sk);
  r.workers = W;
  r.score_abs_max = mx;
  r.status = overflow ? status::softmax_overflow : status::ok;
  if (for_reply) reply::check_record_reply(r, r.out);
  // Unshifted weights that overflow leave no output to answer: the scores
  // scale gave are past what exp(score) holds.
  if (for_reply && !pl.stable) {
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      if (!std::isfinite(r.out[i])) {
        fail("attn_forward_unstable: out[" + std::to_string(i) +
             "] is not finite: without the max-shift the weights exp(score) overflow, score = scale * q . k with "
             "scale = " + num::format_float64(pl.scale) + " (largest |score| " + num::format_float64(mx) +
             "); attn_forward_direct shifts them");
      }
    }
  }
  return r;
}

// Each path as one call makes it: admitted and run in a scope opened right
// after its checks, lasting until the reply.
AttnResult tiled_call(const Floats& q, const Floats& k, const Floats& v, const Dims& s, double scale, bool causal,
                      int64_t tile_q, int64_t tile_k, int64_t workers, bool for_reply) {
  TiledPlan pl{};
  if (const int64_t st = tiled_admit(q, k, v, s, scale, causal, tile_q, tile_k, workers, pl); st != status::ok)
    return tiled_failure(st);
  guard::Admitted admitted;
  return run_tiled(q, k, v, pl, for_reply);
}

AttnResult direct_call(const Floats& q, const Floats& k, const Floats& v, const Dims& s, double scale, bool causal,
                       int64_t workers, bool stable, bool for_reply) {
  DirectPlan pl{};
  AttnResult refused = direct_admit(q, k, v, s, scale, causal, workers, stable, pl);
  if (refused.status != status::ok) return refused;
  guard::Admitted admitted;
  return run_direct(q, k, v, pl, for_reply);
}

}  // namespace

AttnResult forward_tiled(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                         int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale, bool causal,
                         int64_t tile_q, int64_t tile_k, int64_t workers) {
  return tiled_call(q, k, v, {batch, heads_q, heads_kv, seq_q, seq_k, head_dim}, scale, causal, tile_q, tile_k,
                    workers, false);
}

AttnResult forward_direct(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                          int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale, bool causal,
                          int64_t workers, bool stable) {
  return direct_call(q, k, v, {batch, heads_q, heads_kv, seq_q, seq_k, head_dim}, scale, causal, workers, stable,
                     false);
}

// Multi-head attention forward pass on the CPU pool by the tiled path: online softmax over key
// blocks of tile_k keys for tiles of tile_q queries (both cut to the sequence lengths). Layouts are
// flat [batch][heads][seq][head_dim]: q with heads_q and seq_q, k and v with heads_kv and seq_k;
// query head h uses key/value head h / (heads_q / heads_kv). Scores are scale * q.k (scale is used
// as given; it must be finite); causal lets query i see keys 0..i and needs seq_q == seq_k. workers
// below 1 means one slot per physical core; out is the same bits for every worker count, but
// depends on the tile sizes.
// Returns: a record: out (flat [batch][heads_q][seq_q][head_dim]), rows (batch heads_q seq_q),
// head_dim, backend (1 tiled), flops (4 B Hq Sq Sk D, halved when causal), workspace_bytes (one
// tile pair's scratch), workers (slots used), score_abs_max (largest |score| seen) and status (360
// ok; 361..366 shape statuses, 364 for a short list, 371 non_finite_scale, 372 causal with unequal
// lengths, 373 invalid_tile_shape for a tile below 1 or scratch above 2^30 bytes, with empty out;
// codes: see the attention status table).
AttnResult attn_forward_tiled(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                              int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale,
                              bool causal, int64_t tile_q, int64_t tile_k, int64_t workers) {
  return tiled_call(q, k, v, {batch, heads_q, heads_kv, seq_q, seq_k, head_dim}, scale, causal, tile_q, tile_k,
                    workers, true);
}

// Multi-head attention forward pass on the CPU pool by the direct path: a full score matrix per
// (batch, head) pair, softmax shifted by each row's maximum, then the weighted sum of values in
// ascending key order. Layouts, grouped heads, scale, causal and workers as in
// `attnk.tiled.attn_forward_tiled`; out is the same bits for every worker count. The score matrices
// of the slots running at once must fit 2^30 bytes.
// Returns: a record with the fields of `attnk.tiled.attn_forward_tiled`: backend 0 direct,
// workspace_bytes 8 seq_q seq_k (one score matrix), status 360 ok, the shared check statuses, 374
// score_matrix_bytes_exceeded (workspace_bytes and workers still filled in) or 375 softmax_overflow
// when a row's weights do not sum to a positive finite value (codes: see the attention status
// table).
AttnResult attn_forward_direct(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                               int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale,
                               bool causal, int64_t workers) {
  return direct_call(q, k, v, {batch, heads_q, heads_kv, seq_q, seq_k, head_dim}, scale, causal, workers, true, true);
}

// The direct path of `attnk.tiled.attn_forward_direct` without the max-shift: each weight is
// exp(score) itself. A row whose weights all underflow to 0 (scores below about -745) gives a zero
// row and status 375; one whose weights overflow (scores past about 709) makes the output
// non-finite and the call fails. Kept to show why the shift is needed.
// Returns: a record as for `attnk.tiled.attn_forward_direct`, with backend 2 unstable and status
// 375 softmax_overflow when some row's weights summed to 0 (codes: see the attention status table).
AttnResult attn_forward_unstable(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                                 int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale,
                                 bool causal, int64_t workers) {
  return direct_call(q, k, v, {batch, heads_q, heads_kv, seq_q, seq_k, head_dim}, scale, causal, workers, false,
                     true);
}

// Compares the tiled path (tiles 32 x 128, all cores) with the stable direct path on the same
// arguments (layouts as in `attnk.tiled.attn_forward_tiled`). Each element must be within eps
// |direct| + gamma max|v|, with eps = 2^-52 and gamma = seq_k eps / (1 - seq_k eps).
// Returns: a record: max_abs_err (largest |tiled - direct|), max_rel_err (largest relative
// difference over non-zero direct values), tolerance (at the largest difference, 0 when nothing
// differs), within_tolerance (every element within its own tolerance), compared (number of output
// elements) and status (360 ok, or the first refusing status of either path, 376
// output_length_mismatch if the outputs differ in size; codes: see the attention status table).
AttnDelta attn_reference_delta(const Floats& q, const Floats& k, const Floats& v, int64_t batch, int64_t heads_q,
                               int64_t heads_kv, int64_t seq_q, int64_t seq_k, int64_t head_dim, double scale,
                               bool causal) {
  const Dims s{batch, heads_q, heads_kv, seq_q, seq_k, head_dim};
  AttnDelta r;
  TiledPlan tiled_plan{};
  if (const int64_t st = tiled_admit(q, k, v, s, scale, causal, 32, 128, 0, tiled_plan); st != status::ok) {
    r.status = st;
    return r;
  }
  // The direct path is checked once the tiled pass has run.
  guard::Admitted admitted;
  const AttnResult t = run_tiled(q, k, v, tiled_plan, false);
  DirectPlan direct_plan{};
  if (const AttnResult refused = direct_admit(q, k, v, s, scale, causal, 0, true, direct_plan);
      refused.status != status::ok) {
    r.status = refused.status;
    return r;
  }
  const AttnResult d = run_direct(q, k, v, direct_plan, false);
  if (t.out.size() != d.out.size() || t.out.empty()) {
    r.status = status::output_length_mismatch;
    return r;
  }
  constexpr double eps = 2.220446049250313e-16;
  double vmax = 0.0;
  for (double x : v) vmax = max_keep(vmax, std::fabs(x));
  const double ske = static_cast<double>(seq_k) * eps;
  const double gamma = ske < 0.5 ? ske / (1.0 - ske) : 1.0;
  const double base = std::fabs(gamma * vmax);
  r.within_tolerance = true;
  for (std::size_t i = 0; i < t.out.size(); ++i) {
    const double tv = t.out[i], dv = d.out[i];
    const double tol = std::isfinite(base) && std::isfinite(dv) ? rt::fma(eps, std::fabs(dv), base) : 0.0;
    const double err = std::fabs(tv - dv);
    if (err > tol) r.within_tolerance = false;
    if (dv != 0.0) {
      const double rel = std::fabs((tv - dv) / dv);
      if (rel > r.max_rel_err) r.max_rel_err = rel;
    }
    if (err > r.max_abs_err) {
      r.max_abs_err = err;
      r.tolerance = tol;
    }
  }
  r.compared = static_cast<int64_t>(t.out.size());
  r.status = status::ok;
  return r;
}

// Estimated floating-point operations of an attention forward pass: 4 batch heads_q seq_q seq_k
// head_dim (two matrix products of 2 flops per multiply-add), halved when causal. A zero size
// answers 0.0; a negative one is refused.
// Returns: the FLOP count, as a Float64.
double attn_flop_count(int64_t batch, int64_t heads_q, int64_t seq_q, int64_t seq_k, int64_t head_dim, bool causal) {
  argument_checks::require_count("batch", batch);
  argument_checks::require_count("heads_q", heads_q);
  argument_checks::require_count("seq_q", seq_q);
  argument_checks::require_count("seq_k", seq_k);
  argument_checks::require_count("head_dim", head_dim);
  if (batch < 1 || heads_q < 1 || seq_q < 1 || seq_k < 1 || head_dim < 1) return 0.0;
  return flop_estimate(batch, heads_q, seq_q, seq_k, head_dim, causal);
}

const Module& module() {
  static const Module m{"attnk.tiled",
                        {
                            fn("attn_forward_tiled", &attn_forward_tiled),
                            fn("attn_forward_direct", &attn_forward_direct),
                            fn("attn_forward_unstable", &attn_forward_unstable),
                            fn("attn_reference_delta", &attn_reference_delta),
                            fn("attn_flop_count", &attn_flop_count),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::tiled
