// The tensor-core shim's element-wise kernels: conversions, packed
// expansion, SwiGLU, masked softmax, the wmma smoke test and the layout
// probes. Built with --fmad=false: products round on their own.
#include <cuda_fp16.h>
#include <mma.h>

#include <cstdint>

#include "fa_fragments.cuh"

namespace {

typedef long long i64;

using namespace gdc_fa;

}  // namespace

// ---- conversions ----

__global__ void _f32_to_f16_kernel(const float* src, __half* dst, i64 n) {
  for (i64 i = (i64)blockIdx.x * 256 + threadIdx.x; i < n; i += (i64)gridDim.x * 256) dst[i] = __float2half_rn(src[i]);
}

__global__ void _f16_to_f32_kernel(const __half* src, float* dst, i64 n) {
  for (i64 i = (i64)blockIdx.x * 256 + threadIdx.x; i < n; i += (i64)gridDim.x * 256) dst[i] = __half2float(src[i]);
}

__global__ void _f32_to_f16_v8_kernel(const float* src, __half* dst, i64 groups, i64 tail) {
  for (i64 g = (i64)blockIdx.x * 256 + threadIdx.x; g < groups; g += (i64)gridDim.x * 256) {
    const float4 a = reinterpret_cast<const float4*>(src)[2 * g];
    const float4 b = reinterpret_cast<const float4*>(src)[2 * g + 1];
    __half2 h[4] = {__floats2half2_rn(a.x, a.y), __floats2half2_rn(a.z, a.w), __floats2half2_rn(b.x, b.y),
                    __floats2half2_rn(b.z, b.w)};
    reinterpret_cast<uint4*>(dst)[g] = *reinterpret_cast<const uint4*>(h);
  }
  if (blockIdx.x == 0 && threadIdx.x == 0)
    for (i64 i = 8 * groups; i < 8 * groups + tail; ++i) dst[i] = __float2half_rn(src[i]);
}

__device__ __forceinline__ void packed3_element(const uint32_t* codes, const float* tab_a, const float* tab_b,
                                                __half* dst, i64 i, i64 cols, i64 words, i64 entries) {
  const i64 r = i / cols, c = i - r * cols;
  const i64 w = c / 3, b = c - 3 * w;
  const uint32_t q = (codes[r * words + w] >> (8 * b)) & 255u;
  const i64 t = r * entries + c / 32;
  dst[i] = __float2half_rn(tab_a[t] * ((float)q - tab_b[t]));
}

__global__ void _packed3_to_f16_kernel(const uint32_t* codes, const float* tab_a, const float* tab_b, __half* dst,
                                       i64 p5, i64 p6, i64 p7, i64 p8, i64 p9) {
  (void)p6;
  const i64 total = p5 * p7;
  for (i64 i = (i64)blockIdx.x * 256 + threadIdx.x; i < total; i += (i64)gridDim.x * 256)
    packed3_element(codes, tab_a, tab_b, dst, i, p7, p8, p9);
}

__global__ void _packed3_to_f16_dense_kernel(const uint32_t* codes, const float* tab_a, const float* tab_b,
                                             __half* dst, i64 p5, i64 p6, i64 p7, i64 p8) {
  const i64 total = p5 * p6;
  for (i64 i = (i64)blockIdx.x * 256 + threadIdx.x; i < total; i += (i64)gridDim.x * 256)
    packed3_element(codes, tab_a, tab_b, dst, i, p6, p7, p8);
}

// ---- SwiGLU ----

__global__ void _swiglu_f16_fastexp_kernel(const __half* gu, __half* out, int width, int groups) {
  const int x = blockIdx.x * 256 + threadIdx.x;
  if (x >= groups) return;
  const i64 y = blockIdx.y;
  const uint4 gv = *reinterpret_cast<const uint4*>(gu + y * 2 * width + 8 * x);
  const uint4 uv = *reinterpret_cast<const uint4*>(gu + y * 2 * width + width + 8 * x);
  const __half* g = reinterpret_cast<const __half*>(&gv);
  const __half* u = reinterpret_cast<const __half*>(&uv);
  __align__(16) __half r[8];
  for (int j = 0; j < 8; ++j) {
    const float gf = __half2float(g[j]);
    const float silu = __fdiv_rn(gf, ex2_approx(gf * -1.4426950216293335f) + 1.0f);
    r[j] = __float2half_rn(__half2float(u[j]) * silu);
  }
  *reinterpret_cast<uint4*>(out + y * width + 8 * x) = *reinterpret_cast<const uint4*>(r);
}

// ---- masked softmax ----

namespace {
__device__ float block_reduce(float v, float* shared, bool is_max) {
  for (int o = 16; o >= 1; o >>= 1) {
    const float w = __shfl_xor_sync(0xffffffffu, v, o);
    v = is_max ? fmaxf(v, w) : v + w;
  }
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5;
  __syncthreads();
  if (lane == 0) shared[warp] = v;
  __syncthreads();
  const int warps = blockDim.x >> 5;
  v = lane < warps ? shared[lane] : (is_max ? -1e30f : 0.0f);
  if (warp == 0)
    for (int o = 16; o >= 1; o >>= 1) {
      const float w = __shfl_xor_sync(0xffffffffu, v, o);
      v = is_max ? fmaxf(v, w) : v + w;
    }
  if (threadIdx.x == 0) shared[0] = v;
  __syncthreads();
  return shared[0];
}
}  // namespace

__global__ void _attn_softmax_mask_kernel(const float* scores, __half* probs, int n_keys, int m, int pos,
                                          int window) {
  __shared__ float red[32];
  const i64 b = blockIdx.x;
  const int i = (int)(b % m);
  const int p = pos + i;
  const int lo = window > 0 ? max(0, p + 1 - window) : 0;
  const float* row = scores + b * n_keys;
  float mx = -1e30f;
  for (int j = threadIdx.x; j < n_keys; j += blockDim.x)
    if (j >= lo && j <= p) mx = fmaxf(mx, row[j]);
  mx = block_reduce(mx, red, true);
  float sum = 0.0f;
  for (int j = threadIdx.x; j < n_keys; j += blockDim.x)
    if (j >= lo && j <= p) sum += ex2_approx((row[j] - mx) * 1.4426950216293335f);
  sum = block_reduce(sum, red, false);
  const float inv = sum > 0.0f ? __fdiv_rn(1.0f, sum) : 0.0f;
  for (int j = threadIdx.x; j < n_keys; j += blockDim.x)
    probs[b * n_keys + j] =
        __float2half_rn(j >= lo && j <= p ? inv * ex2_approx((row[j] - mx) * 1.4426950216293335f) : 0.0f);
}

// ---- wmma smoke ----

__global__ void _wmma_smoke_kernel(const __half* a, const __half* b, float* c) {
  using namespace nvcuda;
  wmma::fragment<wmma::matrix_a, 16, 16, 16, __half, wmma::row_major> fa;
  wmma::fragment<wmma::matrix_b, 16, 16, 16, __half, wmma::col_major> fb;
  wmma::fragment<wmma::accumulator, 16, 16, 16, float> fc;
  wmma::fill_fragment(fc, 0.0f);
  wmma::load_matrix_sync(fa, a, 16);
  wmma::load_matrix_sync(fb, b, 16);
  wmma::mma_sync(fc, fa, fb, fc);
  wmma::store_matrix_sync(c, fc, 16, wmma::mem_row_major);
}

// ---- layout probes ----

// A 16 x 16 float accumulator and a 16 x 16 half accumulator holding
// 16 row + col: the first per lane in fragment order, the second as stored.
__global__ void _fa_layout_probe_kernel(float* out) {
  using namespace nvcuda;
  __shared__ __align__(32) float ftile[256];
  __shared__ __align__(32) __half htile[256];
  const int lane = threadIdx.x;
  // Half accumulator = A . B with A[r][0] = r, A[r][1] = 1, B[0][c] = 16,
  // B[1][c] = c; A and B staged in the float tile's bytes.
  __half* a = reinterpret_cast<__half*>(ftile);
  __half* b = a + 256;
  for (int e = lane; e < 256; e += 32) {
    const int r = e / 16, k = e % 16;
    a[e] = __float2half_rn(k == 0 ? (float)r : k == 1 ? 1.0f : 0.0f);
    // b col-major: element (k, c) at c * 16 + k.
    const int c = e / 16, kk = e % 16;
    b[e] = __float2half_rn(kk == 0 ? 16.0f : kk == 1 ? (float)c : 0.0f);
  }
  __syncwarp();
  wmma::fragment<wmma::matrix_a, 16, 16, 16, __half, wmma::row_major> fa;
  wmma::fragment<wmma::matrix_b, 16, 16, 16, __half, wmma::col_major> fb;
  wmma::fragment<wmma::accumulator, 16, 16, 16, __half> fh;
  wmma::fill_fragment(fh, __float2half_rn(0.0f));
  wmma::load_matrix_sync(fa, a, 16);
  wmma::load_matrix_sync(fb, b, 16);
  wmma::mma_sync(fh, fa, fb, fh);
  wmma::store_matrix_sync(htile, fh, 16, wmma::mem_row_major);
  __syncwarp();
  for (int e = lane; e < 256; e += 32) out[256 + e] = __half2float(htile[e]);
  __syncwarp();
  for (int e = lane; e < 256; e += 32) ftile[e] = (float)e;
  __syncwarp();
  wmma::fragment<wmma::accumulator, 16, 16, 16, float> ff;
  wmma::load_matrix_sync(ff, ftile, 16, wmma::mem_row_major);
  for (int e = 0; e < ff.num_elements && e < 8; ++e) out[8 * lane + e] = ff.x[e];
}

// The m16n8 accumulator of (row + 1)(col + 1): the key operand through a
// non-transposing ldmatrix, then the value operand through a transposing one.
__global__ void _fa2_layout_probe_kernel(float* out) {
  __shared__ __align__(16) __half qs[16 * 136];
  __shared__ __align__(16) __half ks[32 * 136];
  const int lane = threadIdx.x;
  for (int e = lane; e < 16 * 136; e += 32) qs[e] = __float2half_rn(e % 136 == 0 ? (float)(e / 136 + 1) : 0.0f);
  for (int e = lane; e < 32 * 136; e += 32) ks[e] = __float2half_rn(e % 136 == 0 ? (float)(e / 136 + 1) : 0.0f);
  __syncwarp();
  unsigned a[4], b[2];
  ldmatrix_x4(a, &qs[(lane % 16) * 136 + 8 * (lane / 16)]);
  const int l16 = lane % 16;
  ldmatrix_x2(b, &ks[(l16 % 8) * 136 + 8 * (l16 / 8)]);
  float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  mma16816(d, a, b);
  for (int r = 0; r < 4; ++r) out[4 * lane + r] = d[r];
  __syncwarp();
  // V[k][n] = (k == 0 ? n + 1 : 0), keys as rows.
  for (int e = lane; e < 32 * 136; e += 32)
    ks[e] = __float2half_rn(e / 136 == 0 && e % 136 < 128 ? (float)(e % 136 + 1) : 0.0f);
  __syncwarp();
  ldmatrix_x2_trans(b, &ks[l16 * 136]);
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  mma16816(v, a, b);
  for (int r = 0; r < 4; ++r) out[128 + 4 * lane + r] = v[r];
}

// An A fragment built by hand from two m16n8 accumulators (C1[r][c] =
// (c == 0 ? r + 1 : 0)), multiplied by B2[k][n] = (k == 0 ? n + 1 : 0).
__global__ void _fa3_layout_probe_kernel(float* out) {
  __shared__ __align__(16) __half qs[16 * 136];
  __shared__ __align__(16) __half vs[32 * 128];
  const int lane = threadIdx.x;
  for (int e = lane; e < 16 * 136; e += 32) qs[e] = __float2half_rn(e % 136 == 0 ? (float)(e / 136 + 1) : 0.0f);
  for (int e = lane; e < 32 * 128; e += 32) vs[e] = __float2half_rn(e / 128 == 0 ? (float)(e % 128 + 1) : 0.0f);
  __syncwarp();
  unsigned a[4];
  ldmatrix_x4(a, &qs[(lane % 16) * 136 + 8 * (lane / 16)]);
  // B1[k][n] = (k == 0 && n == 0): lane t holds k = 2(t%4), +1 of column t/4.
  const int g = lane / 4, q = 2 * (lane % 4);
  unsigned b1[2] = {pack2(q == 0 && g == 0 ? 1.0f : 0.0f, 0.0f), pack2(0.0f, 0.0f)};
  unsigned zero[2] = {0u, 0u};
  float c0[4] = {0.0f, 0.0f, 0.0f, 0.0f}, c1[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  mma16816(c0, a, b1);
  mma16816(c1, a, zero);
  const unsigned a2[4] = {pack2(c0[0], c0[1]), pack2(c0[2], c0[3]), pack2(c1[0], c1[1]), pack2(c1[2], c1[3])};
  unsigned b2[2];
  ldmatrix_x2_trans(b2, &vs[(lane % 16) * 128]);
  float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  mma16816(d, a2, b2);
  for (int r = 0; r < 4; ++r) out[4 * lane + r] = d[r];
}

const void* gdc_shim_attention_kernel(int family, int instance);

// The kernel of (family, instance), numbered as host/shim_core.h numbers them.
const void* gdc_shim_kernel(int family, int instance) {
  switch (family) {
    case 0: return reinterpret_cast<const void*>(&_f32_to_f16_kernel);
    case 1: return reinterpret_cast<const void*>(&_f16_to_f32_kernel);
    case 2: return reinterpret_cast<const void*>(&_f32_to_f16_v8_kernel);
    case 3: return reinterpret_cast<const void*>(&_packed3_to_f16_kernel);
    case 4: return reinterpret_cast<const void*>(&_packed3_to_f16_dense_kernel);
    case 5: return reinterpret_cast<const void*>(&_swiglu_f16_fastexp_kernel);
    case 6: return reinterpret_cast<const void*>(&_attn_softmax_mask_kernel);
    case 7: return reinterpret_cast<const void*>(&_wmma_smoke_kernel);
    case 8: return reinterpret_cast<const void*>(&_fa_layout_probe_kernel);
    case 9: return reinterpret_cast<const void*>(&_fa2_layout_probe_kernel);
    case 10: return reinterpret_cast<const void*>(&_fa3_layout_probe_kernel);
    default: return gdc_shim_attention_kernel(family, instance);
  }
}
