// The tensor-core shim's fused attention families: FA, FA2, FA3 and the
// three windowed generations, one instance per tile shape and flag set.
// Built with --fmad=false: products round on their own.
#include <cuda_fp16.h>

namespace {

typedef long long i64;

__device__ __forceinline__ float ex2_approx(float v) {  // subnormals kept
  float r;
  asm("ex2.approx.f32 %0, %1;" : "=f"(r) : "f"(v));
  return r;
}

#define TC_LOG2E __int_as_float(0x3FB8AA3B)

}  // namespace

// ---- fused attention ----
//
// Every instance computes, per query row and head, the online softmax of
// the stated rounding: query scaled by aux[0] and rounded to half, half
// products accumulated in float32, half weights 2^((s - M) log2 e) times half
// values accumulated in float32, out = acc * (1 / l). Key and value tiles of
// BN keys are staged as half in the dynamic shared memory.
namespace {

struct Unit {
  int head, row;
};

template <int BN, bool KV32, bool OF16>
__device__ void attention_body(const float* q, const void* kp, const void* vp, void* outp, const float* aux, int m,
                               int n_keys, int h_q, int h_kv, int pos, int window, int kv_head, Unit first, int rows,
                               int heads) {
  extern __shared__ __align__(16) unsigned char dyn[];
  __half* ks = reinterpret_cast<__half*>(dyn);
  __half* vs = ks + BN * 128;
  const int units = rows * heads;
  const float scale = aux[0];
  int last_p = -1, first_lo = 0x7fffffff;
  #pragma unroll 1
  for (int u = 0; u < units; ++u) {
    const int row = first.row + u % rows;
    if (row >= m) continue;
    const int p = pos + row;
    last_p = max(last_p, p);
    first_lo = min(first_lo, window > 0 ? max(0, p + 1 - window) : 0);
  }
  const int end = min(n_keys, last_p + 1);
  #pragma unroll 1
  for (int unit0 = 0; unit0 < units; unit0 += blockDim.x) {
    const int u = unit0 + threadIdx.x;
    const int row = first.row + u % rows, head = first.head + u / rows;
    const bool active = u < units && row < m;
    const int p = pos + row;
    const int lo = window > 0 ? max(0, p + 1 - window) : 0;
    __half2 qh[64];
    float acc[128];
    float mx = -1e30f, l = 0.0f;
    const float* qr = q + ((i64)row * h_q + head) * 128;
    #pragma unroll 1
    for (int e = 0; e < 64; ++e) {
      qh[e] = active ? __floats2half2_rn(qr[2 * e] * scale, qr[2 * e + 1] * scale) : __floats2half2_rn(0.0f, 0.0f);
    }
    #pragma unroll 1
    for (int e = 0; e < 128; ++e) acc[e] = 0.0f;
    #pragma unroll 1
    for (int t0 = end <= 0 ? 0 : (first_lo / BN) * BN; t0 < end; t0 += BN) {
      __syncthreads();
      #pragma unroll 1
      for (int e = threadIdx.x; e < BN * 128; e += blockDim.x) {
        const int j = t0 + e / 128, c = e % 128;
        const i64 at = ((i64)j * h_kv + kv_head) * 128 + c;
        float kv = 0.0f, vv = 0.0f;
        if (j < n_keys) {
          kv = KV32 ? static_cast<const float*>(kp)[at] : __half2float(static_cast<const __half*>(kp)[at]);
          vv = KV32 ? static_cast<const float*>(vp)[at] : __half2float(static_cast<const __half*>(vp)[at]);
        }
        ks[e] = __float2half_rn(kv);
        vs[e] = __float2half_rn(vv);
      }
      __syncthreads();
      if (!active) continue;
      float s[BN];
      float tile_max = -1e30f;
      #pragma unroll 1
      for (int jj = 0; jj < BN; ++jj) {
        const int j = t0 + jj;
        float dot = 0.0f;
        if (j >= lo && j <= p && j < n_keys) {
          #pragma unroll 1
          for (int e = 0; e < 64; ++e) {
            const float2 qf = __half22float2(qh[e]);
            dot = dot + qf.x * __half2float(ks[jj * 128 + 2 * e]);
            dot = dot + qf.y * __half2float(ks[jj * 128 + 2 * e + 1]);
          }
          tile_max = fmaxf(tile_max, dot);
        } else {
          dot = -1e30f;
        }
        s[jj] = dot;
      }
      const float mn = fmaxf(mx, tile_max);
      const float rescale = ex2_approx((mx - mn) * TC_LOG2E);
      l = l * rescale;
      #pragma unroll 1
      for (int e = 0; e < 128; ++e) acc[e] = acc[e] * rescale;
      mx = mn;
      #pragma unroll 1
      for (int jj = 0; jj < BN; ++jj) {
        const int j = t0 + jj;
        if (!(j >= lo && j <= p && j < n_keys)) continue;
        const float w = __half2float(__float2half_rn(ex2_approx((s[jj] - mx) * TC_LOG2E)));
        l = l + w;
        #pragma unroll 1
        for (int e = 0; e < 128; ++e) acc[e] = acc[e] + w * __half2float(vs[jj * 128 + e]);
      }
    }
    if (!active) continue;
    const float inv = l > 0.0f ? __fdiv_rn(1.0f, l) : 0.0f;
    const i64 at = ((i64)row * h_q + head) * 128;
    #pragma unroll 1
    for (int e = 0; e < 128; ++e) {
      const float o = l > 0.0f ? acc[e] * inv : 0.0f;
      if (OF16)
        static_cast<__half*>(outp)[at + e] = __float2half_rn(o);
      else
        static_cast<float*>(outp)[at + e] = o;
    }
  }
}

}  // namespace

// FA and FA2: a block serves 64 query rows of one head.
template <int BN>
__global__ void _fa_causal_kernel(const float* q, const __half* k, const __half* v, float* out, const float* aux, int m,
                                  int n_keys, int h_q, int h_kv, int d, int pos) {
  (void)d;
  const int head = blockIdx.y;
  attention_body<BN, false, false>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, 0, head / (h_q / h_kv),
                                   Unit{head, (int)blockIdx.x * 64}, 64, 1);
}

template <int BN, int PMMA, int ASYNC>
__global__ void _fa2_causal_kernel(const float* q, const __half* k, const __half* v, float* out, const float* aux,
                                   int m, int n_keys, int h_q, int h_kv, int d, int pos) {
  (void)d;
  const int head = blockIdx.y;
  attention_body<BN, false, false>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, 0, head / (h_q / h_kv),
                                   Unit{head, (int)blockIdx.x * 64}, 64, 1);
}

// FA3: a block serves BMQ query rows of the 7 heads of one key/value head.
template <int BN, int BMQ, int G, int MINB>
__global__ void __launch_bounds__(BMQ == 32 ? 448 : 224, MINB)
    _fa3_causal_kernel(const float* q, const __half* k, const __half* v, float* out, const float* aux, int m,
                       int n_keys, int h_q, int h_kv, int d, int pos) {
  (void)d;
  const int kvh = blockIdx.y;
  attention_body<BN, false, false>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, 0, kvh,
                                   Unit{kvh * G, (int)blockIdx.x * BMQ}, BMQ, G);
}

template <int BN, int KV32, int OF16>
__global__ void _fa_g3_window_kernel(const float* q, const void* k, const void* v, void* out, const float* aux, int m,
                                     int n_keys, int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  const int head = blockIdx.y;
  attention_body<BN, KV32 != 0, OF16 != 0>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, window, head / (h_q / h_kv),
                                           Unit{head, (int)blockIdx.x * 64}, 64, 1);
}

template <int BN, int KV32, int OF16, int DBUF>
__global__ void _fa_g3_window2_kernel(const float* q, const void* k, const void* v, void* out, const float* aux,
                                      int m, int n_keys, int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  const int head = blockIdx.y;
  attention_body<BN, KV32 != 0, OF16 != 0>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, window, head / (h_q / h_kv),
                                           Unit{head, (int)blockIdx.x * 64}, 64, 1);
}

// RT tiles of 64 rows per block: consecutive row tiles of one head, or with
// GQA one row tile of RT consecutive heads (which share a key/value head).
template <int BN, int KV32, int OF16, int DBUF, int RT, int GQA>
__global__ void _fa_g3_window3_kernel(const float* q, const void* k, const void* v, void* out, const float* aux,
                                      int m, int n_keys, int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  if (GQA) {
    const int head = blockIdx.y * RT;
    attention_body<BN, KV32 != 0, OF16 != 0>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, window,
                                             head / (h_q / h_kv), Unit{head, (int)blockIdx.x * 64}, 64, RT);
  } else {
    const int head = blockIdx.y;
    attention_body<BN, KV32 != 0, OF16 != 0>(q, k, v, out, aux, m, n_keys, h_q, h_kv, pos, window,
                                             head / (h_q / h_kv), Unit{head, (int)blockIdx.x * 64 * RT}, 64 * RT, 1);
  }
}

// ---- the table the platform launches from ----

namespace {

template <int BN, int KV32, int OF16>
const void* w3_rt(int t) {
  switch (t) {
    case 0: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 0, 1, 0>);
    case 1: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 0, 2, 0>);
    default: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 0, 2, 1>);
  }
}
template <int BN, int KV32, int OF16>
const void* w3_rt_dbuf(int t) {
  switch (t) {
    case 0: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 1, 1, 0>);
    case 1: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 1, 2, 0>);
    default: return reinterpret_cast<const void*>(&_fa_g3_window3_kernel<BN, KV32, OF16, 1, 2, 1>);
  }
}
// Combos in request order: (KV32, OF16, DBUF) = (1,0,0) (1,1,0) (0,0,0)
// (0,1,0) (0,0,1) (0,1,1).
template <int BN>
const void* w3(int combo, int t) {
  switch (combo) {
    case 0: return w3_rt<BN, 1, 0>(t);
    case 1: return w3_rt<BN, 1, 1>(t);
    case 2: return w3_rt<BN, 0, 0>(t);
    case 3: return w3_rt<BN, 0, 1>(t);
    case 4: return w3_rt_dbuf<BN, 0, 0>(t);
    default: return w3_rt_dbuf<BN, 0, 1>(t);
  }
}
template <int BN>
const void* w2(int combo) {
  switch (combo) {
    case 0: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 1, 0, 0>);
    case 1: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 1, 1, 0>);
    case 2: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 0, 0, 0>);
    case 3: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 0, 1, 0>);
    case 4: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 0, 0, 1>);
    default: return reinterpret_cast<const void*>(&_fa_g3_window2_kernel<BN, 0, 1, 1>);
  }
}
template <int BN>
const void* w1(int flags) {
  switch (flags) {
    case 0: return reinterpret_cast<const void*>(&_fa_g3_window_kernel<BN, 0, 0>);
    case 1: return reinterpret_cast<const void*>(&_fa_g3_window_kernel<BN, 0, 1>);
    case 2: return reinterpret_cast<const void*>(&_fa_g3_window_kernel<BN, 1, 0>);
    default: return reinterpret_cast<const void*>(&_fa_g3_window_kernel<BN, 1, 1>);
  }
}

}  // namespace

// The instance of an attention family (11 .. 16), numbered as
// host/shim_core.h numbers them.
const void* gdc_shim_attention_kernel(int family, int instance) {
  switch (family) {
    case 11:
      switch (instance) {
        case 0: return reinterpret_cast<const void*>(&_fa_causal_kernel<32>);
        case 1: return reinterpret_cast<const void*>(&_fa_causal_kernel<64>);
        default: return reinterpret_cast<const void*>(&_fa_causal_kernel<128>);
      }
    case 12:
      switch (instance) {
        case 0: return reinterpret_cast<const void*>(&_fa2_causal_kernel<32, 1, 1>);
        case 1: return reinterpret_cast<const void*>(&_fa2_causal_kernel<64, 1, 1>);
        case 2: return reinterpret_cast<const void*>(&_fa2_causal_kernel<128, 1, 1>);
        case 3: return reinterpret_cast<const void*>(&_fa2_causal_kernel<32, 0, 1>);
        case 4: return reinterpret_cast<const void*>(&_fa2_causal_kernel<64, 0, 1>);
        case 5: return reinterpret_cast<const void*>(&_fa2_causal_kernel<128, 0, 1>);
        default: return reinterpret_cast<const void*>(&_fa2_causal_kernel<64, 1, 0>);
      }
    case 13:
      switch (instance) {
        case 0: return reinterpret_cast<const void*>(&_fa3_causal_kernel<32, 16, 7, 1>);
        case 1: return reinterpret_cast<const void*>(&_fa3_causal_kernel<32, 16, 7, 2>);
        case 2: return reinterpret_cast<const void*>(&_fa3_causal_kernel<64, 16, 7, 1>);
        case 3: return reinterpret_cast<const void*>(&_fa3_causal_kernel<64, 16, 7, 2>);
        case 4: return reinterpret_cast<const void*>(&_fa3_causal_kernel<32, 32, 7, 1>);
        default: return reinterpret_cast<const void*>(&_fa3_causal_kernel<64, 32, 7, 1>);
      }
    case 14: {
      const int bn = instance / 4, flags = instance % 4;
      return bn == 0 ? w1<32>(flags) : bn == 1 ? w1<64>(flags) : w1<128>(flags);
    }
    case 15: {
      const int bn = instance / 6, combo = instance % 6;
      return bn == 0 ? w2<32>(combo) : bn == 1 ? w2<64>(combo) : w2<128>(combo);
    }
    case 16: {
      const int bn = instance / 18, combo = (instance / 3) % 6, t = instance % 3;
      return bn == 0 ? w3<32>(combo, t) : w3<64>(combo, t);
    }
    default: return nullptr;
  }
}
