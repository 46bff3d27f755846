// The serial scaled dot-product forward pass, the reference of the other
// attention paths.
//
// What callers rely on:
// - Layouts: q and out [seq_q][heads_q][head_dim], k and v
//   [seq_k][heads_kv][head_dim], mask [seq_q][seq_k] for every head, lse
//   [heads_q][seq_q]; query head h reads key/value head h / (heads_q /
//   heads_kv). Longer lists are accepted, the extra elements ignored.
// - sdpa_admit: the shared dimension and budget check for one batch, then a
//   non-finite scale (non_finite_scalar), then short q, k, v or (with
//   use_mask) mask lists (length_mismatch); ok when the pass may run.
// - sdpa_score: the fused dot product in ascending d, times scale when
//   scale > 0, else divided by sqrt(head_dim) (root).
// - sdpa_key_score: the score of query i of head h against key j (of
//   key/value head h / (heads_q / heads_kv)), plus mask(i, j) when the mask
//   is used, added after scaling.
// - sdpa_forward: out and lse with status ok, or empty lists, zero sizes
//   and the refusing status. A row whose every score lies below -1e308 has
//   zero output and lse -1e308. Nothing is tested for finiteness.
#pragma once
#include <cstdint>
#include <vector>

#include "library/attnk/detail/common.h"

namespace vorn::lib::attnk::sdpa {

struct SdpaOut {
  std::vector<double> out, lse;
  int64_t seq_q = 0, heads_q = 0, head_dim = 0, status = 0;
};

struct SdpaArgs {
  const std::vector<double>& q;
  const std::vector<double>& k;
  const std::vector<double>& v;
  const std::vector<double>& mask;
  int64_t seq_q, seq_k, heads_q, heads_kv, head_dim;
  double scale;
  bool use_mask;
};

int64_t sdpa_admit(const SdpaArgs& a);

inline double sdpa_score(const double* q, const double* k, int64_t head_dim, double scale, double root) {
  const double dot = attn_dot(q, k, head_dim);
  return scale > 0 ? scale * dot : dot / root;
}

inline double sdpa_key_score(const SdpaArgs& a, int64_t h, int64_t i, int64_t j, double root) {
  const int64_t g = h / (a.heads_q / a.heads_kv);
  const double s = sdpa_score(a.q.data() + (i * a.heads_q + h) * a.head_dim,
                              a.k.data() + (j * a.heads_kv + g) * a.head_dim, a.head_dim, a.scale, root);
  return a.use_mask ? s + a.mask[static_cast<std::size_t>(i * a.seq_k + j)] : s;
}

SdpaOut sdpa_forward(const SdpaArgs& a);

}  // namespace vorn::lib::attnk::sdpa
