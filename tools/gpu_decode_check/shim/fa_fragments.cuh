// Fragment-level helpers of the fused attention kernels and the layout
// probes: the m16n8k16 tensor-core product, ldmatrix loads, asynchronous
// 16-byte copies, the approximate base-2 exponential and the per-row
// online-softmax update on accumulator registers. Built with --fmad=false:
// products round on their own.
#pragma once

#include <cuda_fp16.h>

namespace gdc_fa {

constexpr int kD = 128;       // head dimension
constexpr int kKvStride = 136;  // halves per staged key / value row (16-byte rows, rotated banks)

__device__ __forceinline__ float ex2_approx(float v) {  // subnormals kept
  float r;
  asm("ex2.approx.f32 %0, %1;" : "=f"(r) : "f"(v));
  return r;
}

__device__ __forceinline__ float log2e() { return __int_as_float(0x3FB8AA3B); }

__device__ __forceinline__ unsigned pack2(float lo, float hi) {
  __half2 h = __floats2half2_rn(lo, hi);
  return *reinterpret_cast<unsigned*>(&h);
}

__device__ __forceinline__ void mma16816(float* d, const unsigned* a, const unsigned* b) {
  asm volatile(
      "mma.sync.aligned.m16n8k16.row.col.f32.f16.f16.f32 {%0,%1,%2,%3}, {%4,%5,%6,%7}, {%8,%9}, {%0,%1,%2,%3};\n"
      : "+f"(d[0]), "+f"(d[1]), "+f"(d[2]), "+f"(d[3])
      : "r"(a[0]), "r"(a[1]), "r"(a[2]), "r"(a[3]), "r"(b[0]), "r"(b[1]));
}

__device__ __forceinline__ unsigned smem_addr(const void* p) {
  return static_cast<unsigned>(__cvta_generic_to_shared(p));
}

__device__ __forceinline__ void ldmatrix_x4(unsigned* r, const void* p) {
  asm volatile("ldmatrix.sync.aligned.m8n8.x4.shared.b16 {%0,%1,%2,%3}, [%4];\n"
               : "=r"(r[0]), "=r"(r[1]), "=r"(r[2]), "=r"(r[3])
               : "r"(smem_addr(p)));
}

__device__ __forceinline__ void ldmatrix_x2(unsigned* r, const void* p) {
  asm volatile("ldmatrix.sync.aligned.m8n8.x2.shared.b16 {%0,%1}, [%2];\n" : "=r"(r[0]), "=r"(r[1]) : "r"(smem_addr(p)));
}
__device__ __forceinline__ void ldmatrix_x2_trans(unsigned* r, const void* p) {
  asm volatile("ldmatrix.sync.aligned.m8n8.x2.trans.shared.b16 {%0,%1}, [%2];\n"
               : "=r"(r[0]), "=r"(r[1])
               : "r"(smem_addr(p)));
}

__device__ __forceinline__ void ldmatrix_x4_trans(unsigned* r, const void* p) {
  asm volatile("ldmatrix.sync.aligned.m8n8.x4.trans.shared.b16 {%0,%1,%2,%3}, [%4];\n"
               : "=r"(r[0]), "=r"(r[1]), "=r"(r[2]), "=r"(r[3])
               : "r"(smem_addr(p)));
}

// 16 bytes global -> shared; src_bytes 0 fills the destination with zeros.
__device__ __forceinline__ void cp_async16(void* dst, const void* src, int src_bytes) {
  asm volatile("cp.async.cg.shared.global [%0], [%1], 16, %2;\n" ::"r"(smem_addr(dst)), "l"(src), "r"(src_bytes));
}
__device__ __forceinline__ void cp_async_commit() { asm volatile("cp.async.commit_group;\n" ::); }
template <int N>
__device__ __forceinline__ void cp_async_wait() {
  asm volatile("cp.async.wait_group %0;\n" ::"n"(N));
}

__device__ __forceinline__ bool visible(int j, int p, int lo, int n_keys) { return j >= lo && j <= p && j < n_keys; }

// Per-lane state of the online softmax for the two rows a lane holds in a
// 16-row accumulator (rows g and g + 8 of the warp's strip).
struct RowState {
  float mx[2] = {-1e30f, -1e30f};
  float l[2] = {0.0f, 0.0f};
};

// One key tile of the online softmax. s[i] holds the score of the lane's
// element i; row_of(i) its half-row (0: g, 1: g + 8), key_of(i) its key
// within the tile. Masked scores become -1e30; the tile maximum is reduced
// over the four lanes of a row, earlier sums and accumulators are rescaled
// by 2^((M - M') log2 e), and every visible score turns into its half-rounded
// weight 2^((s - M') log2 e) (0 when masked), which l adds in register order,
// then across the four lanes. alpha receives the two rescale factors.
template <int NS, class RowOf, class KeyOf>
__device__ __forceinline__ void softmax_tile(float* s, RowState& st, float* alpha, int t0, const int* p, const int* lo,
                                             int n_keys, RowOf row_of, KeyOf key_of) {
  float tmax[2] = {-1e30f, -1e30f};
#pragma unroll
  for (int i = 0; i < NS; ++i) {
    const int hr = row_of(i);
    if (!visible(t0 + key_of(i), p[hr], lo[hr], n_keys)) s[i] = -1e30f;
    tmax[hr] = fmaxf(tmax[hr], s[i]);
  }
  float mn[2];
#pragma unroll
  for (int hr = 0; hr < 2; ++hr) {
    tmax[hr] = fmaxf(tmax[hr], __shfl_xor_sync(0xffffffffu, tmax[hr], 1));
    tmax[hr] = fmaxf(tmax[hr], __shfl_xor_sync(0xffffffffu, tmax[hr], 2));
    mn[hr] = fmaxf(st.mx[hr], tmax[hr]);
    alpha[hr] = ex2_approx(__fmul_rn(__fsub_rn(st.mx[hr], mn[hr]), log2e()));
    st.mx[hr] = mn[hr];
  }
  float sum[2] = {0.0f, 0.0f};
#pragma unroll
  for (int i = 0; i < NS; ++i) {
    const int hr = row_of(i);
    const bool vis = visible(t0 + key_of(i), p[hr], lo[hr], n_keys);
    const float w = vis ? __half2float(__float2half_rn(ex2_approx(__fmul_rn(__fsub_rn(s[i], mn[hr]), log2e())))) : 0.0f;
    s[i] = w;
    sum[hr] = __fadd_rn(sum[hr], w);
  }
#pragma unroll
  for (int hr = 0; hr < 2; ++hr) {
    sum[hr] = __fadd_rn(sum[hr], __shfl_xor_sync(0xffffffffu, sum[hr], 1));
    sum[hr] = __fadd_rn(sum[hr], __shfl_xor_sync(0xffffffffu, sum[hr], 2));
    st.l[hr] = __fadd_rn(__fmul_rn(st.l[hr], alpha[hr]), sum[hr]);
  }
}

__device__ __forceinline__ float reciprocal_or_zero(float l) { return l > 0.0f ? __fdiv_rn(1.0f, l) : 0.0f; }

// Eight key or value elements of row j as halves (zeros past n_keys).
template <bool KV32>
__device__ __forceinline__ uint4 load8(const void* base, long long at, bool inside) {
  if (!inside) return make_uint4(0u, 0u, 0u, 0u);
  if (KV32) {
    const float4 a = *reinterpret_cast<const float4*>(static_cast<const float*>(base) + at);
    const float4 b = *reinterpret_cast<const float4*>(static_cast<const float*>(base) + at + 4);
    return make_uint4(pack2(a.x, a.y), pack2(a.z, a.w), pack2(b.x, b.y), pack2(b.z, b.w));
  }
  return *reinterpret_cast<const uint4*>(static_cast<const __half*>(base) + at);
}

// Stage key/value rows t0 .. t0 + BN - 1 of kv head kvh as halves in
// ks / vs ([BN][kKvStride]). ASYNC: 16-byte cp.async copies (half caches
// only), committed as one group; else 16-byte loads into registers and
// 16-byte shared stores.
template <int BN, bool KV32, bool ASYNC>
__device__ __forceinline__ void stage_kv(__half* ks, __half* vs, const void* k, const void* v, int t0, int n_keys,
                                         int h_kv, int kvh) {
  static_assert(!(ASYNC && KV32), "asynchronous copies move halves only");
  for (int e = threadIdx.x; e < BN * 16; e += blockDim.x) {
    const int r = e >> 4, c = (e & 15) * 8, j = t0 + r;
    const bool inside = j < n_keys;
    const long long at = ((long long)(inside ? j : 0) * h_kv + kvh) * kD + c;
    if (ASYNC) {
      cp_async16(ks + r * kKvStride + c, static_cast<const __half*>(k) + at, inside ? 16 : 0);
      cp_async16(vs + r * kKvStride + c, static_cast<const __half*>(v) + at, inside ? 16 : 0);
    } else {
      const uint4 kk = load8<KV32>(k, at, inside);
      const uint4 vv = load8<KV32>(v, at, inside);
      *reinterpret_cast<uint4*>(ks + r * kKvStride + c) = kk;
      *reinterpret_cast<uint4*>(vs + r * kKvStride + c) = vv;
    }
  }
  if (ASYNC) cp_async_commit();
}

// The key tiles a block visits: from the tile holding the first row's window
// start up to the last row's position (and n_keys).
struct TileRange {
  int begin, end;
};
template <int BN>
__device__ __forceinline__ TileRange tile_range(int row0, int rows, int m, int n_keys, int pos, int window) {
  const int last = min(m, row0 + rows) - 1;
  const int p_first = pos + row0, p_last = pos + last;
  const int lo = window > 0 ? max(0, p_first + 1 - window) : 0;
  TileRange t;
  t.end = min(n_keys, p_last + 1);
  t.begin = (lo / BN) * BN;
  return t;
}

__device__ __forceinline__ int window_lo(int p, int window) { return window > 0 ? max(0, p + 1 - window) : 0; }

template <bool OF16>
__device__ __forceinline__ void store_pair(void* out, long long at, float a, float b) {
  if (OF16) {
    *reinterpret_cast<__half2*>(static_cast<__half*>(out) + at) = __floats2half2_rn(a, b);
  } else {
    *reinterpret_cast<float2*>(static_cast<float*>(out) + at) = make_float2(a, b);
  }
}

}  // namespace gdc_fa
