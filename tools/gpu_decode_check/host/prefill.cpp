// The prompt through every layer in tiles of up to 128 rows with the prefill
// kernels, filling the caches of positions 0 .. n-1, then the greedy choice
// of the next token from the last prompt row.
#include <algorithm>

#include "host/kernels.h"
#include "host/tc_path.h"

namespace gdc {

namespace {

constexpr std::string_view kWhere = "residentk/session_cuda prefill";
constexpr int64_t kTile = 128;

// Writes m prompt ids into the device's id buffer through a temporary staging buffer, which is
// released on both the normal and the throwing path.
void stage_tile_ids(CudaDecodeSession& s, const std::vector<int64_t>& ids, int64_t start, int64_t m) {
  DeviceContext& dev = *s.device;
  const BufferId st = dev.create_staging(kTile, 4);
  try {
    // Copies move whole buffers, so the present contents are fetched first and a tile with m below
    // 128 leaves the entries from m on unchanged. The wait must precede the host writes, or the
    // queued copy could overwrite them.
    dev.copy(st, s.pf.token_ids);
    dev.wait();
    auto* dst = static_cast<int32_t*>(dev.host_data(st));
    // The narrowing loses nothing: prefill has checked that ids lie in 0 to vocab - 1, and
    // resident_kernels_fit caps vocab at 2147483647.
    for (int64_t r = 0; r < m; ++r) dst[r] = static_cast<int32_t>(ids[static_cast<std::size_t>(start + r)]);
    dev.copy(s.pf.token_ids, st);
    // The staging buffer is released next, so the copy out of it has to be finished here.
    dev.wait();
  } catch (...) {
    dev.release(st);
    throw;
  }
  dev.release(st);
}

}  // namespace

// Arguments are checked before any work is queued: 606 means the prompt exceeds the context, 607
// an empty prompt, unusable weights or geometry, or an id out of range. A failed projection
// returns 608 with the launches counted so far, while a refused launch throws.
StepResult prefill(CudaDecodeSession& s, const std::vector<int64_t>& ids) {
  const auto n = static_cast<int64_t>(ids.size());
  if (n < 1) return {-1, 0.0, 0, 607};
  if (n > s.context) return {-1, 0.0, 0, 606};
  if (s.placeholder_weights == 1 || !resident_kernels_fit(s)) return {-1, 0.0, 0, 607};
  for (int64_t id : ids)
    if (id < 0 || id >= s.vocab) return {-1, 0.0, 0, 607};

  using A = KernelArg;
  // Staging is attempted while the state is 0. The result stays in the session, so once it is 1 or
  // -1 later calls skip this.
  if (s.tc_state == 0) tc_stage(s);
  const PrefillBuffers& p = s.pf;
  const int64_t n_qkv = s.n_qkv(), qw = s.q_width();
  int64_t dispatches = 0;
  int64_t last_rows = 0;
  auto launch = [&](std::string_view entry, int64_t grid, int64_t block, bool check_block,
                    std::initializer_list<KernelArg> args) {
    launch_kernel(s, kWhere, entry, grid, block, check_block, args);
    ++dispatches;
  };
  // A prompt of 300 ids runs as tiles at 0, 128 and 256 with 128, 128 and 44 rows, leaving
  // last_rows at 44. The last tile is partial and takes the native chain even in a staged session.
  for (int64_t start = 0; start < n; start += kTile) {
    const int64_t m = std::min(n - start, kTile);
    last_rows = m;
    // Full tiles of a staged session project on tensor cores (steps b, f, h
    // and i); the counter grows as on the native chain.
    TcOps* tc = s.tc_state == 1 && n - start > kTile - 1 ? tc_ops() : nullptr;
    auto project = [&](BufferId x, BufferId w, int64_t k, int64_t width, BufferId y, int64_t accumulate) {
      if (tc_project(s, *tc, x, w, m, k, width, y, accumulate) != 0) return false;
      ++dispatches;
      return true;
    };
    stage_tile_ids(s, ids, start, m);
    // The grid is one group per 256 values of a row, times the rows: a width of 1024 and 44 rows
    // give 4 * 44 = 176.
    launch("pf_embed_rows_kernel", ceil_div(s.d_model, 256) * m, 256, false,
           {A::of(p.hidden), A::of(s.g.embedding), A::of(p.token_ids), A::of_i64(s.d_model), A::of_i64(m)});
    // Rows are grouped in bands of 64, rounded up: 44 rows make 1 band, 100 make 2.
    const int64_t bands = ceil_div(m, 64);
    for (int64_t l = 0; l < s.n_layers; ++l) {
      const LayerBuffers& b = s.layers[static_cast<std::size_t>(l)];
      // The normalised rows go to a separate buffer because hidden must survive as the residual
      // that the accumulating steps add to.
      launch("pf_rmsnorm_kernel", m, 256, false,
             {A::of(p.normed), A::of(p.hidden), A::of(b.attn_norm), A::of_i64(s.d_model), A::of_f32(s.rms_eps),
              A::of_i64(m)});
      const auto li = static_cast<std::size_t>(l);
      // Both routes leave their product in p.qkv, so the bias, rotary and attention steps below
      // serve either one.
      if (!tc)
        launch("pf_gemm_kernel", ceil_div(n_qkv, 64) * bands, 256, false,
               {A::of(p.qkv), A::of(p.normed), A::of(b.qkv_w), A::of_i64(m), A::of_i64(s.d_model), A::of_i64(n_qkv)});
      else if (!project(p.normed, s.half_qkv[li], s.d_model, n_qkv, p.qkv, 0))
        return {-1, 0.0, dispatches, 608};
      if (s.qkv_bias == 1)
        launch("qkv_bias_add_kernel", ceil_div(n_qkv * m, 256), 256, false,
               {A::of(p.qkv), A::of(s.qkv_bias_buffers[static_cast<std::size_t>(l)]), A::of_i64(m), A::of_i64(n_qkv)});
      // Must come before attention, which reads the key and value caches at the positions this
      // step fills from start on. The block is the head width, not a constant, so it is checked.
      // With 8 query heads, 2 key heads and 44 rows the grid is 440.
      launch("pf_ropewrt_kernel", (s.h_q + s.h_kv) * m, s.d_head, true,
             {A::of(p.q_rot), A::of(b.k_cache), A::of(b.v_cache), A::of(p.qkv), A::of(b.q_norm), A::of(b.k_norm),
              A::of(s.g.rope_cos), A::of(s.g.rope_sin), A::of_i64(start), A::of_i64(s.h_q), A::of_i64(s.h_kv),
              A::of_i64(s.d_head), A::of_f32(s.rms_eps), A::of_i64(m), A::of_i64(s.qk_norm)});
      launch("pf_attn_tiled_kernel", s.h_q * m, s.d_head, true,
             {A::of(p.attn_out), A::of(p.q_rot), A::of(b.k_cache), A::of(b.v_cache), A::of_i64(start),
              A::of_i64(s.h_q), A::of_i64(s.h_kv), A::of_i64(s.d_head), A::of_f32(s.scale), A::of_i64(m)});
      if (!tc)
        launch("pf_gemm_accum_kernel", ceil_div(s.d_model, 64) * bands, 256, false,
               {A::of(p.hidden), A::of(p.attn_out), A::of(b.o_w), A::of_i64(m), A::of_i64(qw), A::of_i64(s.d_model)});
      else if (!project(p.attn_out, s.half_o[li], qw, s.d_model, p.hidden, 1))
        return {-1, 0.0, dispatches, 608};
      // Reuses p.normed, which is free once the qkv product exists. It has to follow the attention
      // output's addition to hidden, since the feed-forward part works on that sum.
      launch("pf_rmsnorm_kernel", m, 256, false,
             {A::of(p.normed), A::of(p.hidden), A::of(b.mlp_norm), A::of_i64(s.d_model), A::of_f32(s.rms_eps),
              A::of_i64(m)});
      if (!tc) {
        launch("pf_gate_up_silu_kernel", ceil_div(s.d_ff, 64) * bands, 256, false,
               {A::of(p.mlp_act), A::of(p.normed), A::of(b.gate_up_w), A::of_i64(m), A::of_i64(s.d_model),
                A::of_i64(s.d_ff)});
        launch("pf_gemm_accum_kernel", ceil_div(s.d_model, 64) * bands, 256, false,
               {A::of(p.hidden), A::of(p.mlp_act), A::of(b.down_w), A::of_i64(m), A::of_i64(s.d_ff),
                A::of_i64(s.d_model)});
        continue;
      }
      // The tensor-core route needs a product of 2 * d_ff columns and then a separate activation,
      // where the native route has one fused kernel. The activation is launched without the
      // counting helper, so a layer counts 8 on either route, or 9 with the bias.
      if (!project(p.normed, s.half_gate_up[li], s.d_model, 2 * s.d_ff, s.gate_up_product, 0))
        return {-1, 0.0, dispatches, 608};
      // The SwiGLU of the gate-up product belongs to step h's count.
      launch_kernel(s, kWhere, "pf_swiglu_kernel", ceil_div(m * s.d_ff, 256), 256, false,
                    {A::of(p.mlp_act), A::of(s.gate_up_product), A::of_i64(m * s.d_ff), A::of_i64(s.d_ff)});
      if (!project(p.mlp_act, s.half_down[li], s.d_ff, s.d_model, p.hidden, 1)) return {-1, 0.0, dispatches, 608};
    }
  }
  // hidden holds just the last tile, so the row is found from last_rows, not n. With 44 rows of
  // 1024 four-byte values the offset is 43 * 4096 = 176128.
  return finish_argmax(s, p.hidden, (last_rows - 1) * s.d_model * 4, dispatches, kWhere);
}

}  // namespace gdc
