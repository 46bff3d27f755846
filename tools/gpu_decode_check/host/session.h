// The decode session: every buffer a run keeps on the device, sized once at
// open from the model geometry and the context length, and the checked
// uploads that fill the weights. Operations answer a resident status (600
// success, 606, 607, 608) and throw DeviceError only for platform failures.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/device.h"

namespace gdc {

struct StepResult {
  int64_t token_id = -1;
  double logit = 0.0;
  int64_t dispatches = 0;
  int64_t status = 600;
};

// Writes values (as float32) at elements offset .. offset + count - 1 of a
// float32 buffer; 607 when the count differs or the range leaves the buffer.
int64_t upload_f32_at(DeviceContext& dev, BufferId buffer, const std::vector<double>& values, int64_t expected,
                      int64_t offset);
// Writes an R x C row-major matrix transposed, as C rows of R values from
// destination row `row_offset`; 607 when the count differs or the rows leave
// the buffer.
int64_t upload_f32_transposed(DeviceContext& dev, BufferId buffer, const std::vector<double>& values, int64_t rows,
                              int64_t cols, int64_t row_offset);

struct LayerBuffers {
  BufferId attn_norm = 0, mlp_norm = 0, q_norm = 0, k_norm = 0, qkv_w = 0, o_w = 0, gate_up_w = 0, down_w = 0,
           k_cache = 0, v_cache = 0;
};

struct GlobalBuffers {
  BufferId embedding = 0, lm_head = 0, final_norm = 0, rope_cos = 0, rope_sin = 0, hidden = 0, qkv = 0, q_rot = 0,
           attn_out = 0, mlp_act = 0, block_max = 0, block_idx = 0, final_val = 0, final_idx = 0, host_val = 0,
           host_idx = 0;
};

struct PrefillBuffers {
  BufferId token_ids = 0, hidden = 0, normed = 0, qkv = 0, q_rot = 0, attn_out = 0, mlp_act = 0;
};

class CudaDecodeSession {
 public:
  CudaDecodeSession() = default;
  CudaDecodeSession(const CudaDecodeSession&) = delete;
  CudaDecodeSession& operator=(const CudaDecodeSession&) = delete;
  ~CudaDecodeSession() { release(); }
  // Releases every buffer, then the device context; safe to call twice.
  void release() noexcept;

  std::unique_ptr<DeviceContext> device;
  int64_t d_model = 0, h_q = 0, h_kv = 0, d_head = 0, d_ff = 0, n_layers = 0, vocab = 0, context = 0;
  float rms_eps = 0.0f, scale = 0.0f;
  int64_t qk_norm = 0, untied = 0, placeholder_weights = 0, qkv_bias = 0;
  std::vector<LayerBuffers> layers;
  std::vector<BufferId> qkv_bias_buffers;
  GlobalBuffers g;
  PrefillBuffers pf;
  // Half-precision weight copies and staging of the tensor-core prefill path.
  std::vector<BufferId> half_qkv, half_o, half_gate_up, half_down;
  BufferId half_act = 0, gate_up_product = 0;
  int64_t tc_state = 0;  // 0 not tried, 1 staged, -1 staging failed

  int64_t n_qkv() const { return (h_q + 2 * h_kv) * d_head; }
  int64_t q_width() const { return h_q * d_head; }
  // Creates a buffer the session owns (released with it).
  BufferId own(BufferId b) {
    owned_.push_back(b);
    return b;
  }

 private:
  std::vector<BufferId> owned_;
};

struct SessionGeometry {
  int64_t d_model, h_q, h_kv, d_head, d_ff, n_layers, vocab, context, qk_norm, untied, placeholder_weights, qkv_bias;
  double rms_norm_eps, scale;
};

// Opens the device context ("cuda", 0) through `open` and creates every
// buffer; on any failure everything created is released and the error
// rethrown. Buffer sizes are checked for overflow before anything is created.
using DeviceOpener = std::unique_ptr<DeviceContext> (*)(std::string_view api, int index);
std::unique_ptr<CudaDecodeSession> open_cuda_session(const SessionGeometry& geometry,
                                                     DeviceOpener open = &open_device_context);

int64_t upload_globals(CudaDecodeSession& s, const std::vector<double>& embedding,
                       const std::vector<double>& final_norm, const std::vector<double>& cos,
                       const std::vector<double>& sin, int64_t positions);
// The eleven lists in order: attention norm, MLP norm, query norm, key norm,
// q, k, v, o, gate, up, down (projections input-major).
int64_t upload_layer(CudaDecodeSession& s, int64_t layer, const std::vector<std::vector<double>>& lists);
int64_t upload_qkv_bias(CudaDecodeSession& s, int64_t layer, const std::vector<double>& q,
                        const std::vector<double>& k, const std::vector<double>& v);
int64_t seal(CudaDecodeSession& s);

// The prompt through every layer, tile by tile; the first generated token.
StepResult prefill(CudaDecodeSession& s, const std::vector<int64_t>& ids);
// One decode step for the token at `position`.
StepResult step(CudaDecodeSession& s, int64_t token_id, int64_t position);

}  // namespace gdc
