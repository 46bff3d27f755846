// One decode step: the token at `position` through every layer with the
// resident matrix-vector kernels, its keys and values written into each
// layer's caches, and the fused final norm, output projection and argmax.
#include "host/kernels.h"

namespace gdc {

namespace {
// Label handed to each launch and to the final argmax, so both name the same place.
constexpr std::string_view kWhere = "residentk/session_cuda step";
}

// Runs the layers strictly in order, because g.hidden is both the input and the accumulator of
// every layer and the other global buffers are reused by the next one. Rejected input returns
// token -1 with a status before anything is launched, so the caches stay untouched.
StepResult step(CudaDecodeSession& s, int64_t token_id, int64_t position) {
  StepResult r;
  // The position must lie inside the context, since it selects the cache slot that this step
  // writes; position == s.context is already out of range.
  if (position < 0 || position >= s.context) return {-1, 0.0, 0, 606};
  // The token id selects a row of the embedding table, so it is bounded by the vocabulary before
  // it reaches the kernel.
  if (token_id < 0 || token_id >= s.vocab) return {-1, 0.0, 0, 607};
  if (s.placeholder_weights == 1 || !resident_kernels_fit(s)) return {-1, 0.0, 0, 607};
  using A = KernelArg;
  const GlobalBuffers& g = s.g;
  const int64_t n_qkv = s.n_qkv(), qw = s.q_width();
  // Launches one kernel and counts it in r.dispatches. With two layers and no qkv bias the count
  // is 1 + 2 * 6 = 13 when the loop ends; a bias adds one launch per layer.
  auto launch = [&](std::string_view entry, int64_t grid, int64_t block, bool check_block,
                    std::initializer_list<KernelArg> args) {
    launch_kernel(s, kWhere, entry, grid, block, check_block, args);
    ++r.dispatches;
  };
  // The grid is rounded up so that a partial last block still covers the tail: a d_model of 1000
  // gives 4 blocks of 256 threads.
  launch("embed_row_kernel", ceil_div(s.d_model, 256), 256, false,
         {A::of(g.hidden), A::of(g.embedding), A::of_i64(token_id), A::of_i64(s.d_model)});
  for (int64_t l = 0; l < s.n_layers; ++l) {
    const LayerBuffers& b = s.layers[static_cast<std::size_t>(l)];
    // The matrix-vector launches use one block per 8 outputs, so n_qkv = 20 gives 3 blocks. The
    // result in g.qkv feeds the optional bias and then the rotation.
    launch("norm_gemv_kernel", ceil_div(n_qkv, 8), 256, false,
           {A::of(g.qkv), A::of(g.hidden), A::of(b.attn_norm), A::of(b.qkv_w), A::of_i64(s.d_model),
            A::of_i64(n_qkv), A::of_f32(s.rms_eps)});
    // The bias has to be added to g.qkv before the next launch splits it into queries, keys and
    // values.
    if (s.qkv_bias == 1)
      launch("qkv_bias_add_kernel", ceil_div(n_qkv, 256), 256, false,
             {A::of(g.qkv), A::of(s.qkv_bias_buffers[static_cast<std::size_t>(l)]), A::of_i64(1), A::of_i64(n_qkv)});
    // The grid is the sum of query and key/value heads, and the block size is d_head. That size
    // comes from the model rather than being the fixed 256, so this launch and the attention
    // launch are the ones that pass true for check_block.
    launch("qk_rope_write_kernel", s.h_q + s.h_kv, s.d_head, true,
           {A::of(g.q_rot), A::of(b.k_cache), A::of(b.v_cache), A::of(g.qkv), A::of(b.q_norm), A::of(b.k_norm),
            A::of(g.rope_cos), A::of(g.rope_sin), A::of_i64(position), A::of_i64(s.h_q), A::of_i64(s.h_kv),
            A::of_i64(s.d_head), A::of_f32(s.rms_eps), A::of_i64(s.qk_norm)});
    // Attention runs after the cache write and gets position + 1 as its length, so the entry just
    // written is included; at position 0 the length is 1.
    launch("sdpa_kernel", s.h_q, s.d_head, true,
           {A::of(g.attn_out), A::of(g.q_rot), A::of(b.k_cache), A::of(b.v_cache), A::of_i64(position + 1),
            A::of_i64(s.h_q), A::of_i64(s.h_kv), A::of_i64(s.d_head), A::of_f32(s.scale)});
    // Adds the projected attention output onto g.hidden, which must happen before the MLP half of
    // the layer normalises g.hidden.
    launch("gemv_accum_kernel", ceil_div(s.d_model, 8), 256, false,
           {A::of(g.hidden), A::of(g.attn_out), A::of(b.o_w), A::of_i64(qw), A::of_i64(s.d_model)});
    launch("norm_gemv2_kernel", ceil_div(s.d_ff, 8), 256, false,
           {A::of(g.mlp_act), A::of(g.hidden), A::of(b.mlp_norm), A::of(b.gate_up_w), A::of_i64(s.d_model),
            A::of_i64(s.d_ff), A::of_f32(s.rms_eps)});
    // Closes the layer with the second addition onto g.hidden; the next layer, or the final norm,
    // reads the sum.
    launch("gemv_accum_kernel", ceil_div(s.d_model, 8), 256, false,
           {A::of(g.hidden), A::of(g.mlp_act), A::of(b.down_w), A::of_i64(s.d_ff), A::of_i64(s.d_model)});
  }
  // Passes the launches counted so far, so that the final dispatch can be added to the same total.
  return finish_argmax(s, g.hidden, 0, r.dispatches, kWhere);
}

}  // namespace gdc
