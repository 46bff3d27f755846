// Module attnk.flash: the blocked online-softmax forward pass, a planner that
// sizes key blocks from a byte budget, and a self-check against the serial
// reference pass of attnk.sdpa.
//
// The pass keeps, per (query head, query) row, a running maximum, a running
// sum and one head_dim-long accumulator, and folds every key in by the same
// steps in ascending order; the block size only counts blocks, so out and
// lse are the same bits for every block_k. Admission is the reference
// pass's. Bad sizes answer a status inside the record; non-finite results
// fail the call.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "library/attnk/detail/common.h"
#include "library/attnk/sdpa.h"
#include "core/rtmath.h"

namespace vorn::lib::attnk::flash {

using Floats = std::vector<double>;

struct FlashPlan {
  int64_t block_k = 0, num_blocks = 0, block_bytes = 0;
  double score_bytes = 0.0;
  int64_t status = 0;
};
VORN_RECORD(FlashPlan, block_k, num_blocks, block_bytes, score_bytes, status)

struct FlashOut {
  Floats out, lse;
  int64_t seq_q = 0, heads_q = 0, head_dim = 0, blocks_visited = 0, status = 0;
};
VORN_RECORD(FlashOut, out, lse, seq_q, heads_q, head_dim, blocks_visited, status)

struct FlashAgreement {
  double max_abs_err = 0.0, max_lse_err = 0.0, tolerance = 0.0;
  bool within_tolerance = false;
  int64_t compared = 0, status = 0;
};
VORN_RECORD(FlashAgreement, max_abs_err, max_lse_err, tolerance, within_tolerance, compared, status)

namespace {

constexpr int64_t kMaxBlock = 4096;
constexpr int64_t kDefaultBlock = 64;

// Runs inside its caller's Admitted scope, admitted like the reference pass;
// a key also pays its second exponential.
FlashOut flash_pass(const sdpa::SdpaArgs& a, int64_t block_k) {
  if (const int64_t st = sdpa::sdpa_admit(a); st != status::ok) return {{}, {}, 0, 0, 0, 0, st};
  const int64_t D = a.head_dim, Hq = a.heads_q, Hkv = a.heads_kv, Lq = a.seq_q, Lk = a.seq_k;
  const int64_t group = Hq / Hkv;
  const int64_t block = block_k >= 1 ? (block_k < Lk ? block_k : Lk) : (kDefaultBlock < Lk ? kDefaultBlock : Lk);
  const double root = std::sqrt(static_cast<double>(D));
  FlashOut r{Floats(static_cast<std::size_t>(Lq * Hq * D), 0.0), Floats(static_cast<std::size_t>(Hq * Lq), 0.0),
             Lq, Hq, D, 0, status::ok};
  Floats acc(static_cast<std::size_t>(D));
  const uint64_t row_steps =
      attn_row_steps(Lk, D) + guard::saturating_product(static_cast<uint64_t>(Lk), guard::kFormula);
  for (int64_t h = 0; h < Hq; ++h) {
    const int64_t g = h / group;
    for (int64_t i : guard::passes(Lq, row_steps)) {
      for (double& x : acc) x = 0.0;
      double m = kScoreFloor, l = 0.0;
      for (int64_t b0 = 0; b0 < Lk; b0 += block) {
        ++r.blocks_visited;
        const int64_t end = Lk - b0 < block ? Lk : b0 + block;
        for (int64_t j = b0; j < end; ++j) {
          const double s = sdpa::sdpa_key_score(a, h, i, j, root);
          const double m_new = s > m ? s : m;
          const double alpha = attn_exp(m - m_new);
          const double p = attn_exp(s - m_new);
          const double* vrow = a.v.data() + (j * Hkv + g) * D;
          for (int64_t d = 0; d < D; ++d)
            acc[static_cast<std::size_t>(d)] = rt::fma(alpha, acc[static_cast<std::size_t>(d)], p * vrow[d]);
          l = rt::fma(alpha, l, p);
          m = m_new;
        }
      }
      double* orow = r.out.data() + (i * Hq + h) * D;
      if (l > 0) {
        for (int64_t d = 0; d < D; ++d) orow[d] = acc[static_cast<std::size_t>(d)] / l;
        r.lse[static_cast<std::size_t>(h * Lq + i)] = m + std::log(l);
      } else {
        r.lse[static_cast<std::size_t>(h * Lq + i)] = kScoreFloor;
      }
    }
  }
  return r;
}

// 8 * seq_k * 2^-52 * |r| + 1e-12, the scaled part 0 for a non-finite r.
double tolerance_of(double r, double seq_k) {
  const double a = std::isfinite(r) ? std::fabs(r) * 0x1p-52 : 0.0;
  return rt::fma(8.0, seq_k * a, 1e-12);
}

}  // namespace

// Plans the key blocks of the blocked (flash) forward pass from a byte budget: a key block holds a
// K and a V row of head_dim Float64s (16 head_dim bytes per key), so block_k = budget / (16
// head_dim), at least 1 and at most min(seq_len, 4,096).
// Returns: a record: block_k (keys per block), num_blocks (ceil(seq_len / block_k)), block_bytes
// (16 head_dim block_k), score_bytes (8 seq_len^2, what a full score matrix would take) and status
// (360 ok; 364 length_mismatch for an argument below 1, 366 dimension_too_large when a size
// overflows, with zero fields; codes: see the attention status table).
FlashPlan flash_block_plan(int64_t seq_len, int64_t head_dim, int64_t budget_bytes) {
  if (seq_len < 1 || head_dim < 1 || budget_bytes < 1) return {0, 0, 0, 0.0, status::length_mismatch};
  int64_t pair_bytes = 0;
  if (__builtin_mul_overflow(int64_t{16}, head_dim, &pair_bytes)) return {0, 0, 0, 0.0, status::dimension_too_large};
  int64_t rows = budget_bytes / pair_bytes;
  if (rows < 1) rows = 1;
  int64_t block_k = rows < seq_len ? rows : seq_len;
  if (block_k > kMaxBlock) block_k = kMaxBlock;
  int64_t block_bytes = 0;
  if (__builtin_mul_overflow(pair_bytes, block_k, &block_bytes)) return {0, 0, 0, 0.0, status::dimension_too_large};
  const auto n = static_cast<double>(seq_len);
  return {block_k, (seq_len - 1) / block_k + 1, block_bytes, (n * 8.0) * n, status::ok};
}

// Blocked online-softmax (flash) forward pass of attention, with the layouts, grouped heads, mask
// and scale rule of `attnk.sdpa.sdpa_forward_flat` and the same admission. Keys are folded in one
// at a time with a running maximum and sum, so out and lse are the same bits for every block size;
// block_k (64 when below 1, at most seq_k) only sets how blocks are counted.
// Returns: a record: out, lse, seq_q, heads_q, head_dim as in `attnk.sdpa.sdpa_forward_flat`,
// blocks_visited (key blocks over all rows and heads) and status (360 ok or the refusing status,
// with empty lists; codes: see the attention status table).
FlashOut flash_forward_flat(const Floats& q, const Floats& k, const Floats& v, const Floats& mask, int64_t seq_q,
                            int64_t seq_k, int64_t heads_q, int64_t heads_kv, int64_t head_dim, double scale,
                            bool use_mask, int64_t block_k) {
  const sdpa::SdpaArgs a{q, k, v, mask, seq_q, seq_k, heads_q, heads_kv, head_dim, scale, use_mask};
  if (const int64_t st = sdpa::sdpa_admit(a); st != status::ok) return {{}, {}, 0, 0, 0, 0, st};
  guard::Admitted admitted;
  FlashOut r = flash_pass(a, block_k);
  reply::check_record_reply(r, r.out, r.lse);
  return r;
}

// Self-check of `attnk.flash.flash_forward_flat` against the serial pass of
// `attnk.sdpa.sdpa_forward_flat` on the same arguments: each output element must be within 8 seq_k
// 2^-52 |reference| + 1e-12, and so must each lse except fully masked rows.
// Returns: a record: max_abs_err (largest output difference), max_lse_err (largest lse difference),
// tolerance (the tolerance at the largest output difference), within_tolerance (every element
// within its own tolerance), compared (number of output elements) and status (360 ok or the
// refusing status of the shared admission, with zero fields; codes: see the attention status
// table).
FlashAgreement flash_agrees_with_sdpa(const Floats& q, const Floats& k, const Floats& v, const Floats& mask,
                                      int64_t seq_q, int64_t seq_k, int64_t heads_q, int64_t heads_kv,
                                      int64_t head_dim, double scale, bool use_mask, int64_t block_k) {
  const sdpa::SdpaArgs a{q, k, v, mask, seq_q, seq_k, heads_q, heads_kv, head_dim, scale, use_mask};
  if (const int64_t st = sdpa::sdpa_admit(a); st != status::ok) return {0.0, 0.0, 0.0, false, 0, st};
  guard::Admitted admitted;
  const sdpa::SdpaOut ref = sdpa::sdpa_forward(a);
  if (ref.status != status::ok) return {0.0, 0.0, 0.0, false, 0, ref.status};
  const FlashOut got = flash_pass(a, block_k);
  if (got.status != status::ok) return {0.0, 0.0, 0.0, false, 0, got.status};
  if (got.out.size() != ref.out.size() || got.lse.size() != ref.lse.size())
    return {0.0, 0.0, 0.0, false, 0, status::length_mismatch};
  const auto lk = static_cast<double>(seq_k);
  FlashAgreement r{0.0, 0.0, 0.0, true, static_cast<int64_t>(ref.out.size()), status::ok};
  for (std::size_t e = 0; e < ref.out.size(); ++e) {
    const double tol = tolerance_of(ref.out[e], lk);
    const double diff = std::fabs(got.out[e] - ref.out[e]);
    if (diff > tol) r.within_tolerance = false;
    if (diff > r.max_abs_err) {
      r.max_abs_err = diff;
      r.tolerance = tol;
    }
  }
  for (std::size_t e = 0; e < ref.lse.size(); ++e) {
    if (!(ref.lse[e] > -5e307)) continue;
    const double diff = std::fabs(got.lse[e] - ref.lse[e]);
    if (diff > tolerance_of(ref.lse[e], lk)) r.within_tolerance = false;
    r.max_lse_err = rt::max(r.max_lse_err, diff);
  }
  return r;
}

const Module& module() {
  static const Module m{"attnk.flash",
                        {
                            fn("flash_block_plan", &flash_block_plan),
                            fn("flash_forward_flat", &flash_forward_flat),
                            fn("flash_agrees_with_sdpa", &flash_agrees_with_sdpa),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::flash
