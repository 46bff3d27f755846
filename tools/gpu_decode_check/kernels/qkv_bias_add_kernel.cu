#include "common.cuh"

extern "C" __global__ void qkv_bias_add_kernel(float* y, const float* bias, i64 m_rows_i64, i64 n_i64) {
  const i64 i = (i64)blockIdx.x * blockDim.x + threadIdx.x;
  if (i < m_rows_i64 * n_i64) y[i] = y[i] + bias[i % n_i64];
}
