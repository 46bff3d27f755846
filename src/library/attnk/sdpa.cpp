// Module attnk.sdpa: the raw score matrix, a row-wise softmax and the serial
// forward pass with grouped-query heads, an optional additive mask and a
// log-sum-exp per row (the routine behind sdpa.h).
//
// The forward pass holds one score row of seq_k values and the two result
// lists; the admission check bounds its work to 2^38 multiply-adds before
// anything is allocated, and the pass runs admitted. A score matrix answers at most 2^24 cells, the most
// a reply frame could carry (score_matrix_bytes_exceeded above it). Bad
// sizes answer a status inside the record; non-finite results fail the call.
#include "library/attnk/sdpa.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "library/attnk/detail/common.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk::sdpa {

using Floats = std::vector<double>;

struct SdpaScores {
  Floats scores;
  int64_t heads = 0, rows = 0, cols = 0, status = 0;
};
VORN_RECORD(SdpaScores, scores, heads, rows, cols, status)
VORN_RECORD(SdpaOut, out, lse, seq_q, heads_q, head_dim, status)

namespace {

constexpr uint64_t kMaxScoreCells = uint64_t{1} << 24;

// Once admitted, every product below is at most 2^38.
std::size_t q_len(const SdpaArgs& a) { return static_cast<std::size_t>(a.seq_q * a.heads_q * a.head_dim); }
std::size_t kv_len(const SdpaArgs& a) { return static_cast<std::size_t>(a.seq_k * a.heads_kv * a.head_dim); }

}  // namespace

int64_t sdpa_admit(const SdpaArgs& a) {
  if (const int64_t st = attn_dims_check(1, a.heads_q, a.heads_kv, a.seq_q, a.seq_k, a.head_dim); st != status::ok)
    return st;
  if (!std::isfinite(a.scale)) return status::non_finite_scalar;
  if (a.v.size() < kv_len(a) || a.q.size() < q_len(a) || a.k.size() < kv_len(a)) return status::length_mismatch;
  if (a.use_mask && a.mask.size() < static_cast<std::size_t>(a.seq_q * a.seq_k)) return status::length_mismatch;
  return status::ok;
}

// Runs inside its caller's Admitted scope.
SdpaOut sdpa_forward(const SdpaArgs& a) {
  if (const int64_t st = sdpa_admit(a); st != status::ok) return {{}, {}, 0, 0, 0, st};
  const int64_t D = a.head_dim, Hq = a.heads_q, Hkv = a.heads_kv, Lq = a.seq_q, Lk = a.seq_k;
  const int64_t group = Hq / Hkv;
  const double root = std::sqrt(static_cast<double>(D));
  SdpaOut r{Floats(q_len(a), 0.0), Floats(static_cast<std::size_t>(Hq * Lq), 0.0), Lq, Hq, D, status::ok};
  Floats score(static_cast<std::size_t>(Lk));
  for (int64_t h = 0; h < Hq; ++h) {
    const int64_t g = h / group;
    for (int64_t i : guard::passes(Lq, attn_row_steps(Lk, D))) {
      double m = kScoreFloor;
      for (int64_t j = 0; j < Lk; ++j) {
        const double s = sdpa_key_score(a, h, i, j, root);
        score[static_cast<std::size_t>(j)] = s;
        if (s > m) m = s;
      }
      double sum = 0.0;
      for (double& s : score) {
        s = attn_exp(s - m);
        sum = sum + s;
      }
      // Only a row whose every score lies below -1e308 sums to 0.
      r.lse[static_cast<std::size_t>(h * Lq + i)] = sum > 0 ? m + std::log(sum) : kScoreFloor;
      double* orow = r.out.data() + (i * Hq + h) * D;
      for (int64_t j = 0; j < Lk; ++j) {
        const double p = sum > 0 ? score[static_cast<std::size_t>(j)] / sum : 0.0;
        if (p == 0) continue;
        const double* vrow = a.v.data() + (j * Hkv + g) * D;
        for (int64_t d = 0; d < D; ++d) orow[d] = rt::fma(p, vrow[d], orow[d]);
      }
    }
  }
  return r;
}

// Raw attention scores s q.k per query head, before any softmax or mask: q flat row-major
// [seq_q][heads_q][head_dim], k [seq_k][heads_kv][head_dim], query head h reading key head h /
// (heads_q / heads_kv); scale multiplies the dot product when above 0, otherwise it is divided by
// sqrt(head_dim). Longer lists are accepted (extra values ignored). At most 2^24 cells.
// Returns: a record: scores (flat [heads_q][seq_q][seq_k]), heads (heads_q), rows (seq_q), cols
// (seq_k) and status (360 ok; a shape status 361..366, 364 length_mismatch for a short list, 374
// score_matrix_bytes_exceeded past 2^24 cells, with empty scores and zero sizes; codes: see the
// attention status table).
SdpaScores sdpa_scores_flat(const Floats& q, const Floats& k, int64_t seq_q, int64_t seq_k, int64_t heads_q,
                            int64_t heads_kv, int64_t head_dim, double scale) {
  const Floats none;
  const SdpaArgs a{q, k, k, none, seq_q, seq_k, heads_q, heads_kv, head_dim, scale, false};
  if (const int64_t st = sdpa_admit(a); st != status::ok) return {{}, 0, 0, 0, st};
  const auto cells = static_cast<uint64_t>(heads_q * seq_q * seq_k);
  if (cells > kMaxScoreCells) return {{}, 0, 0, 0, status::score_matrix_bytes_exceeded};
  const int64_t D = head_dim, group = heads_q / heads_kv;
  const double root = std::sqrt(static_cast<double>(D));
  Floats out;
  out.reserve(cells);
  guard::Admitted admitted;
  const uint64_t row_steps =
      guard::saturating_product(static_cast<uint64_t>(seq_k), static_cast<uint64_t>(D) * attn_fma_steps);
  for (int64_t h = 0; h < heads_q; ++h)
    for (int64_t i : guard::passes(seq_q, row_steps))
      for (int64_t j = 0; j < seq_k; ++j)
        out.push_back(sdpa_score(q.data() + (i * heads_q + h) * D, k.data() + (j * heads_kv + h / group) * D, D,
                                 scale, root));
  SdpaScores r{std::move(out), heads_q, seq_q, seq_k, status::ok};
  reply::check_record_reply(r, r.scores);
  return r;
}

// Row-wise softmax of a flat row-major rows x cols matrix, each row shifted by its maximum before
// exponentiation. A row that sums to 0 gives zeros. Longer lists are accepted (extra values
// ignored).
// Returns: a record: scores (the probabilities, same layout), heads (1), rows, cols and status (360
// ok; 361 empty_dimension for rows or cols below 1, 364 length_mismatch for a short list or an
// overflowing size, with empty scores; codes: see the attention status table).
SdpaScores sdpa_softmax_rows_flat(const Floats& scores, int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) return {{}, 0, 0, 0, status::empty_dimension};
  int64_t cells = 0;
  if (__builtin_mul_overflow(rows, cols, &cells) || scores.size() < static_cast<uint64_t>(cells))
    return {{}, 0, 0, 0, status::length_mismatch};
  const auto c = static_cast<std::size_t>(cols);
  Floats out(static_cast<std::size_t>(cells));
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    const double* x = scores.data() + r * c;
    double* y = out.data() + r * c;
    double m = x[0];
    for (std::size_t j = 1; j < c; ++j)
      if (x[j] > m) m = x[j];
    double sum = 0.0;
    for (std::size_t j = 0; j < c; ++j) {
      y[j] = attn_exp(x[j] - m);
      sum = sum + y[j];
    }
    for (std::size_t j = 0; j < c; ++j) y[j] = sum > 0 ? y[j] / sum : 0.0;
  }
  SdpaScores r{std::move(out), 1, rows, cols, status::ok};
  reply::check_record_reply(r, r.scores);
  return r;
}

// Serial reference forward pass of multi-head scaled-dot-product attention with grouped-query
// heads: out = softmax(s Q K^T + mask) V per query head. Layouts are flat row-major: q and out
// [seq_q][heads_q][head_dim], k and v [seq_k][heads_kv][head_dim], mask [seq_q][seq_k] (additive,
// shared by every head, read only when use_mask is true); query head h uses key/value head h /
// (heads_q / heads_kv). scale multiplies the scores when above 0, otherwise they are divided by
// sqrt(head_dim). A row whose every score is below -1e308 (fully masked) gives zeros. Work is
// bounded by 2^38 multiply-adds.
// Returns: a record: out (as above), lse (log-sum-exp of each row's scores, flat [heads_q][seq_q],
// -1e308 for a fully masked row), seq_q, heads_q, head_dim and status (360 ok; a shape status
// 361..366, 367 non_finite_scalar, 364 length_mismatch for a short list, with empty lists and zero
// sizes; codes: see the attention status table).
SdpaOut sdpa_forward_flat(const Floats& q, const Floats& k, const Floats& v, const Floats& mask, int64_t seq_q,
                          int64_t seq_k, int64_t heads_q, int64_t heads_kv, int64_t head_dim, double scale,
                          bool use_mask) {
  const SdpaArgs a{q, k, v, mask, seq_q, seq_k, heads_q, heads_kv, head_dim, scale, use_mask};
  if (const int64_t st = sdpa_admit(a); st != status::ok) return {{}, {}, 0, 0, 0, st};
  guard::Admitted admitted;
  SdpaOut r = sdpa_forward(a);
  reply::check_record_reply(r, r.out, r.lse);
  return r;
}

const Module& module() {
  static const Module m{"attnk.sdpa",
                        {
                            fn("sdpa_scores_flat", &sdpa_scores_flat),
                            fn("sdpa_softmax_rows_flat", &sdpa_softmax_rows_flat),
                            fn("sdpa_forward_flat", &sdpa_forward_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::sdpa
