// The forward paths of module attnk.tiled, for callers in process. Layout
// [batch][heads][seq][head_dim]; query head h reads key/value head
// h / (heads_q / heads_kv). out and score_abs_max are the same bits for every
// worker count (workers < 1: one slot per physical core); failed checks
// answer a status with empty out. See tiled.cpp for the invariants.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::attnk::tiled {

struct AttnResult {
  std::vector<double> out;
  int64_t rows = 0, head_dim = 0, backend = 0;
  double flops = 0.0, workspace_bytes = 0.0;
  int64_t workers = 0;
  double score_abs_max = 0.0;
  int64_t status = 0;
};

// The tiled and direct paths as attn_forward_tiled / attn_forward_direct
// (stable) or attn_forward_unstable answer them, without the bound of one
// reply on the output.
AttnResult forward_tiled(const std::vector<double>& q, const std::vector<double>& k, const std::vector<double>& v,
                         int64_t batch, int64_t heads_q, int64_t heads_kv, int64_t seq_q, int64_t seq_k,
                         int64_t head_dim, double scale, bool causal, int64_t tile_q, int64_t tile_k,
                         int64_t workers);
AttnResult forward_direct(const std::vector<double>& q, const std::vector<double>& k, const std::vector<double>& v,
                          int64_t batch, int64_t heads_q, int64_t heads_kv, int64_t seq_q, int64_t seq_k,
                          int64_t head_dim, double scale, bool causal, int64_t workers, bool stable);

}  // namespace vorn::lib::attnk::tiled
