// Source of the shim's self-test module. The build lowers it with
//   nvcc -ptx -arch=sm_90 --fmad=false tc_rt_selftest.cu
// and the program carries that PTX as text, declared ISA 8.5
// (embed_selftest.cmake).
#include <cuda_fp16.h>

extern "C" __global__ void tc_rt_vadd(const float* __restrict__ a, const float* __restrict__ b, float* c,
                                      long long n) {
  for (long long i = (long long)blockIdx.x * blockDim.x + threadIdx.x; i < n; i += (long long)gridDim.x * blockDim.x)
    c[i] = __ldg(a + i) + __ldg(b + i);
}

// c[M][N] = a[M][K] . w[N][K]^T; a block of four warps computes a 64 x 32 tile.
extern "C" __global__ void tc_rt_mma_gemm(const __half* a, const __half* w, float* c, int M, int K, int N) {
  __shared__ __align__(16) unsigned short as[64 * 20];
  __shared__ __align__(16) unsigned short ws[32 * 20];
  const int tid = threadIdx.x, lane = tid & 31, warp = tid >> 5;
  const int row0 = blockIdx.y * 64, col0 = blockIdx.x * 32;
  const unsigned short* a16 = reinterpret_cast<const unsigned short*>(a);
  const unsigned short* w16 = reinterpret_cast<const unsigned short*>(w);
  float acc[4][4];
  for (int t = 0; t < 4; ++t)
    for (int r = 0; r < 4; ++r) acc[t][r] = 0.0f;
  for (int k0 = 0; k0 < K; k0 += 16) {
    for (int p = tid; p < 64 * 8; p += 128) {
      const int r = p >> 3, cp = (p & 7) * 2;
      unsigned v = 0;
      if (row0 + r < M) v = *reinterpret_cast<const unsigned*>(a16 + (long long)(row0 + r) * K + k0 + cp);
      *reinterpret_cast<unsigned*>(&as[r * 20 + cp]) = v;
    }
    for (int p = tid; p < 32 * 8; p += 128) {
      const int r = p >> 3, cp = (p & 7) * 2;
      unsigned v = 0;
      if (col0 + r < N) v = *reinterpret_cast<const unsigned*>(w16 + (long long)(col0 + r) * K + k0 + cp);
      *reinterpret_cast<unsigned*>(&ws[r * 20 + cp]) = v;
    }
    __syncthreads();
    const int g = lane >> 2, q = (lane & 3) * 2;
    const int ar = warp * 16 + g;
    const unsigned a0 = *reinterpret_cast<const unsigned*>(&as[ar * 20 + q]);
    const unsigned a1 = *reinterpret_cast<const unsigned*>(&as[(ar + 8) * 20 + q]);
    const unsigned a2 = *reinterpret_cast<const unsigned*>(&as[ar * 20 + 8 + q]);
    const unsigned a3 = *reinterpret_cast<const unsigned*>(&as[(ar + 8) * 20 + 8 + q]);
    for (int t = 0; t < 4; ++t) {
      const int n = t * 8 + g;
      const unsigned b0 = *reinterpret_cast<const unsigned*>(&ws[n * 20 + q]);
      const unsigned b1 = *reinterpret_cast<const unsigned*>(&ws[n * 20 + 8 + q]);
      asm volatile(
          "mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%0,%1,%2,%3}, {%4,%5,%6,%7}, {%8,%9}, "
          "{%0,%1,%2,%3};\n"
          : "+f"(acc[t][0]), "+f"(acc[t][1]), "+f"(acc[t][2]), "+f"(acc[t][3])
          : "r"(a0), "r"(a1), "r"(a2), "r"(a3), "r"(b0), "r"(b1));
    }
    __syncthreads();
  }
  const int g = lane >> 2, q = (lane & 3) * 2;
  for (int t = 0; t < 4; ++t)
    for (int r = 0; r < 4; ++r) {
      const int row = row0 + warp * 16 + g + (r >= 2 ? 8 : 0);
      const int col = col0 + t * 8 + q + (r & 1);
      if (row < M && col < N) c[(long long)row * N + col] = acc[t][r];
    }
}
