#include "common.cuh"

extern "C" __global__ void pf_embed_rows_kernel(float* hidden, const float* embed, const int* token_ids, i64 d_model_i64,
                                                i64 m_rows_i64) {
  const i64 per_row = (d_model_i64 + 255) / 256;
  const i64 r = blockIdx.x / per_row, c = (blockIdx.x % per_row) * 256 + threadIdx.x;
  if (r < m_rows_i64 && c < d_model_i64) hidden[r * d_model_i64 + c] = embed[(i64)token_ids[r] * d_model_i64 + c];
}
