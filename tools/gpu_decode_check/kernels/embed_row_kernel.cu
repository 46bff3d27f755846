#include "common.cuh"

extern "C" __global__ void embed_row_kernel(float* hidden, const float* embed, i64 token_id_i64, i64 d_model_i64) {
  const i64 i = 256LL * blockIdx.x + threadIdx.x;
  if (i < d_model_i64) hidden[i] = embed[token_id_i64 * d_model_i64 + i];
}
