/*
 * Creates and fills the device memory of a decode session. open_cuda_session() computes the sizes
 * with overflow checks, opens the device and registers each buffer with the session, so that
 * release() can free them together. The upload functions check counts and ranges, then write
 * through rewrite_f32(), which edits a host-visible copy of a buffer and sends it back. They
 * answer 600 on success and stop at the first failing part, so earlier parts may already be on the
 * device. seal() comes after the uploads and waits for the device.
 */
#include "host/session.h"

#include <algorithm>
#include <cstring>

namespace gdc {

namespace {

// A staging buffer released on every path.
class Staging {
 public:
  Staging(DeviceContext& dev, int64_t elements, int elem_bytes)
      : dev_(dev), id_(dev.create_staging(elements, elem_bytes)) {}
  // A copy would release the same buffer id twice.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { dev_.release(id_); }
  BufferId id() const { return id_; }
  float* f32() { return static_cast<float*>(dev_.host_data(id_)); }

 private:
  DeviceContext& dev_;
  BufferId id_;
};

int64_t f32_elements(DeviceContext& dev, BufferId buffer) { return dev.byte_size(buffer) / 4; }

// Copies the whole buffer to a staging buffer, lets `write` change it, and
// copies it back.
template <class Write>
void rewrite_f32(DeviceContext& dev, BufferId buffer, Write write) {
  // The whole buffer makes the round trip, so elements that `write` does not touch keep their
  // values. That is what lets q, k and v be written one after another into a shared buffer.
  Staging st(dev, f32_elements(dev, buffer), 4);
  dev.copy(st.id(), buffer);
  // The host must not read or change the staging memory until the copy into it has finished.
  dev.wait();
  write(st.f32());
  dev.copy(buffer, st.id());
  // The staging buffer is released on return, so the copy out of it has to be complete by then.
  dev.wait();
}

[[noreturn]] void too_big() { throw DeviceError("gpu_decode_check: a device buffer size overflows"); }

// Negative factors are rejected along with overflow, so a malformed geometry ends here and not in
// a buffer request.
int64_t mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) too_big();
  return r;
}

}  // namespace

int64_t upload_f32_at(DeviceContext& dev, BufferId buffer, const std::vector<double>& values, int64_t expected,
                      int64_t offset) {
  const auto count = static_cast<int64_t>(values.size());
  if (count != expected) return 607;
  const int64_t elements = f32_elements(dev, buffer);
  // Comparing with elements - count avoids an overflow in offset + count, and the count test
  // before it keeps the difference from going negative. With 10 elements and 4 values, offset 6
  // fills 6 to 9, while offset 7 gives 607.
  if (offset < 0 || count > elements || offset > elements - count) return 607;
  rewrite_f32(dev, buffer, [&](float* dst) {
    for (int64_t i = 0; i < count; ++i) dst[offset + i] = static_cast<float>(values[static_cast<std::size_t>(i)]);
  });
  return 600;
}

int64_t upload_f32_transposed(DeviceContext& dev, BufferId buffer, const std::vector<double>& values, int64_t rows,
                              int64_t cols, int64_t row_offset) {
  int64_t cells = 0;
  if (rows < 0 || cols < 0 || __builtin_mul_overflow(rows, cols, &cells) ||
      static_cast<int64_t>(values.size()) != cells)
    return 607;
  const int64_t elements = f32_elements(dev, buffer);
  int64_t end_row = 0, end = 0;
  // The end of the written range is (row_offset + cols) * rows, since the destination rows are
  // `rows` long. A 2 x 3 matrix at row_offset 1 ends at (1 + 3) * 2 = 8 elements.
  if (row_offset < 0 || __builtin_add_overflow(row_offset, cols, &end_row) ||
      __builtin_mul_overflow(end_row, rows, &end) || end > elements)
    return 607;
  rewrite_f32(dev, buffer, [&](float* dst) {
    constexpr int64_t kTile = 64;
    // Works in 64 x 64 tiles so that neither matrix is crossed with long strides for a whole row
    // or column. In the 2 x 3 case with row_offset 1, the value at row 1, column 2 moves from
    // index 5 to (1 + 2) * 2 + 1 = 7.
    for (int64_t i0 = 0; i0 < rows; i0 += kTile)
      for (int64_t j0 = 0; j0 < cols; j0 += kTile)
        for (int64_t j = j0; j < std::min(cols, j0 + kTile); ++j)
          for (int64_t i = i0; i < std::min(rows, i0 + kTile); ++i)
            dst[(row_offset + j) * rows + i] = static_cast<float>(values[static_cast<std::size_t>(i * cols + j)]);
  });
  return 600;
}

// Buffers go in reverse order of creation and the device last, because it is needed to release
// them. Emptying owned_ and device is what makes a second call harmless, such as the one from the
// destructor.
void CudaDecodeSession::release() noexcept {
  if (device) {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) device->release(*it);
  }
  owned_.clear();
  layers.clear();
  qkv_bias_buffers.clear();
  half_qkv.clear();
  half_o.clear();
  half_gate_up.clear();
  half_down.clear();
  g = {};
  pf = {};
  half_act = gate_up_product = 0;
  device.reset();
}

std::unique_ptr<CudaDecodeSession> open_cuda_session(const SessionGeometry& geo, DeviceOpener open) {
  auto s = std::make_unique<CudaDecodeSession>();
  s->d_model = geo.d_model;
  s->h_q = geo.h_q;
  s->h_kv = geo.h_kv;
  s->d_head = geo.d_head;
  s->d_ff = geo.d_ff;
  s->n_layers = geo.n_layers;
  s->vocab = geo.vocab;
  s->context = geo.context;
  s->qk_norm = geo.qk_norm;
  s->untied = geo.untied;
  s->placeholder_weights = geo.placeholder_weights;
  s->qkv_bias = geo.qkv_bias;
  s->rms_eps = static_cast<float>(geo.rms_norm_eps);
  s->scale = static_cast<float>(geo.scale);

  // Every size first, so nothing is created for a geometry that overflows.
  const int64_t heads = mul(2, geo.h_kv);
  int64_t all_heads = 0;
  if (__builtin_add_overflow(geo.h_q, heads, &all_heads)) too_big();
  const int64_t n_qkv = mul(all_heads, geo.d_head);
  const int64_t q_width = mul(geo.h_q, geo.d_head);
  const int64_t half = geo.d_head / 2;
  const bool ph = geo.placeholder_weights == 1;
  // With placeholder weights the four projection buffers shrink to one element; upload_layer()
  // then only checks list sizes for them.
  const int64_t qkv_w = ph ? 1 : mul(n_qkv, geo.d_model);
  const int64_t o_w = ph ? 1 : mul(geo.d_model, q_width);
  const int64_t gate_up_w = ph ? 1 : mul(mul(2, geo.d_ff), geo.d_model);
  const int64_t down_w = ph ? 1 : mul(geo.d_model, geo.d_ff);
  const int64_t cache = mul(mul(geo.context, geo.h_kv), geo.d_head);
  const int64_t table = mul(geo.context, half);
  const int64_t embed = mul(geo.vocab, geo.d_model);
  const int64_t tile = 128;
  // The product is thrown away; the call is only a check. It covers the largest width, so the
  // unchecked tile * width products further down cannot overflow either.
  mul(tile, std::max({geo.d_model, n_qkv, q_width, geo.d_ff}));
  if (geo.n_layers < 0) too_big();

  s->device = open("cuda", 0);
  try {
    DeviceContext& dev = *s->device;
    // own() records each buffer as soon as it exists, so a failure halfway through still leaves a
    // full list for release().
    auto f32 = [&](int64_t n) { return s->own(dev.create_buffer(n, 4)); };
    auto i32 = [&](int64_t n) { return s->own(dev.create_buffer(n, 4)); };
    for (int64_t l = 0; l < geo.n_layers; ++l) {
      LayerBuffers b;
      b.attn_norm = f32(geo.d_model);
      b.mlp_norm = f32(geo.d_model);
      b.q_norm = f32(geo.d_head);
      b.k_norm = f32(geo.d_head);
      b.qkv_w = f32(qkv_w);
      b.o_w = f32(o_w);
      b.gate_up_w = f32(gate_up_w);
      b.down_w = f32(down_w);
      b.k_cache = f32(cache);
      b.v_cache = f32(cache);
      s->layers.push_back(b);
    }
    // A session without bias still gets a one-element buffer per layer, which keeps the list
    // indexable by layer.
    for (int64_t l = 0; l < geo.n_layers; ++l) s->qkv_bias_buffers.push_back(f32(geo.qkv_bias == 1 ? n_qkv : 1));
    GlobalBuffers& g = s->g;
    g.embedding = f32(embed);
    g.lm_head = f32(geo.untied == 1 ? embed : 1);
    g.final_norm = f32(geo.d_model);
    g.rope_cos = f32(table);
    g.rope_sin = f32(table);
    g.hidden = f32(geo.d_model);
    g.qkv = f32(n_qkv);
    g.q_rot = f32(q_width);
    g.attn_out = f32(q_width);
    g.mlp_act = f32(geo.d_ff);
    g.block_max = f32(2048);
    g.block_idx = i32(2048);
    g.final_val = f32(1);
    g.final_idx = i32(1);
    g.host_val = s->own(dev.create_staging(1, 4));
    g.host_idx = s->own(dev.create_staging(1, 4));
    PrefillBuffers& p = s->pf;
    p.token_ids = i32(tile);
    p.hidden = f32(tile * geo.d_model);
    p.normed = f32(tile * geo.d_model);
    p.qkv = f32(tile * n_qkv);
    p.q_rot = f32(tile * q_width);
    p.attn_out = f32(tile * q_width);
    p.mlp_act = f32(tile * geo.d_ff);
    s->half_act = s->own(dev.create_buffer(1, 2));
    s->gate_up_product = f32(1);
  } catch (...) {
    s->release();
    throw;
  }
  return s;
}

int64_t upload_globals(CudaDecodeSession& s, const std::vector<double>& embedding,
                       const std::vector<double>& final_norm, const std::vector<double>& cos,
                       const std::vector<double>& sin, int64_t positions) {
  if (s.context < positions) return 606;
  DeviceContext& dev = *s.device;
  if (int64_t st = upload_f32_at(dev, s.g.embedding, embedding, s.d_model * s.vocab, 0); st != 600) return st;
  if (int64_t st = upload_f32_at(dev, s.g.final_norm, final_norm, s.d_model, 0); st != 600) return st;
  if (positions < 0) return 607;
  // Cannot overflow for a session made by open_cuda_session(): positions is at most context, and
  // context * (d_head / 2) was checked there. With d_head = 128 and 100 positions, n is 6400.
  const int64_t n = positions * (s.d_head / 2);
  // The rotary lists may be longer than needed; only the first n values are used. The embedding
  // and norm lists, by contrast, must match their counts exactly.
  if (static_cast<int64_t>(cos.size()) < n || static_cast<int64_t>(sin.size()) < n) return 607;
  for (const auto& part : {std::pair{s.g.rope_cos, &cos}, std::pair{s.g.rope_sin, &sin}}) {
    if (n > f32_elements(dev, part.first)) return 607;
    const std::vector<double>& list = *part.second;
    rewrite_f32(dev, part.first, [&](float* dst) {
      for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(list[static_cast<std::size_t>(i)]);
    });
  }
  return 600;
}

int64_t upload_layer(CudaDecodeSession& s, int64_t layer, const std::vector<std::vector<double>>& lists) {
  if (layer < 0 || layer >= s.n_layers || lists.size() != 11) return 607;
  DeviceContext& dev = *s.device;
  const LayerBuffers& b = s.layers[static_cast<std::size_t>(layer)];
  if (int64_t st = upload_f32_at(dev, b.attn_norm, lists[0], s.d_model, 0); st != 600) return st;
  if (int64_t st = upload_f32_at(dev, b.mlp_norm, lists[1], s.d_model, 0); st != 600) return st;
  for (const auto& part : {std::pair{b.q_norm, &lists[2]}, std::pair{b.k_norm, &lists[3]}}) {
    // An empty norm list stands for "no norm" and fills the buffer with ones instead of failing
    // the count check.
    if (!part.second->empty()) {
      if (int64_t st = upload_f32_at(dev, part.first, *part.second, s.d_head, 0); st != 600) return st;
    } else {
      const int64_t n = std::min(s.d_head, f32_elements(dev, part.first));
      rewrite_f32(dev, part.first, [&](float* dst) { std::fill(dst, dst + n, 1.0f); });
    }
  }
  const int64_t qw = s.q_width(), kvw = s.h_kv * s.d_head;
  // Nothing is uploaded for the projections here, but their sizes are still held to the model
  // geometry.
  if (s.placeholder_weights == 1) {
    auto len = [&](std::size_t i) { return static_cast<int64_t>(lists[i].size()); };
    const bool ok = len(4) == s.d_model * qw && len(7) == s.d_model * qw && len(5) == s.d_model * kvw &&
                    len(6) == s.d_model * kvw && len(8) == s.d_model * s.d_ff && len(9) == s.d_model * s.d_ff &&
                    len(10) == len(9);
    return ok ? 600 : 607;
  }
  struct Part {
    BufferId buffer;
    std::size_t list;
    int64_t rows, cols, row_offset;
  };
  // Query, key and value weights share one buffer, stacked by output row. With h_q = 4, h_kv = 2
  // and d_head = 8, q takes rows 0 to 31, k rows 32 to 47 and v rows 48 to 63, which fills all
  // n_qkv = 64 rows. Gate and up are stacked the same way, with up starting at row d_ff.
  const Part parts[] = {
      {b.qkv_w, 4, s.d_model, qw, 0},
      {b.qkv_w, 5, s.d_model, kvw, qw},
      {b.qkv_w, 6, s.d_model, kvw, qw + kvw},
      {b.o_w, 7, qw, s.d_model, 0},
      {b.gate_up_w, 8, s.d_model, s.d_ff, 0},
      {b.gate_up_w, 9, s.d_model, s.d_ff, s.d_ff},
      {b.down_w, 10, s.d_ff, s.d_model, 0},
  };
  int64_t st = 600;
  for (const Part& p : parts) {
    st = upload_f32_transposed(dev, p.buffer, lists[p.list], p.rows, p.cols, p.row_offset);
    if (st != 600) return st;
  }
  return st;
}

// The biases are stacked in the same q, k, v order as the weight rows, so element n of this buffer
// belongs to row n of qkv_w.
int64_t upload_qkv_bias(CudaDecodeSession& s, int64_t layer, const std::vector<double>& q,
                        const std::vector<double>& k, const std::vector<double>& v) {
  if (layer < 0 || s.qkv_bias != 1 || layer >= s.n_layers) return 607;
  DeviceContext& dev = *s.device;
  const BufferId b = s.qkv_bias_buffers[static_cast<std::size_t>(layer)];
  const int64_t qw = s.q_width(), kvw = s.h_kv * s.d_head;
  if (int64_t st = upload_f32_at(dev, b, q, qw, 0); st != 600) return st;
  if (int64_t st = upload_f32_at(dev, b, k, kvw, qw); st != 600) return st;
  return upload_f32_at(dev, b, v, kvw, qw + kvw);
}

int64_t seal(CudaDecodeSession& s) {
  s.device->wait();
  return 600;
}

}  // namespace gdc
