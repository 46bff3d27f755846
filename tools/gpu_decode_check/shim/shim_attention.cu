// The tensor-core shim's fused attention families: FA (warp-level
// matrix-multiply fragments), FA2 (ldmatrix loads and m16n8k16 mma.sync,
// P assembled from the score accumulators or staged in shared memory,
// asynchronous or register-staged key/value tiles), FA3 (seven query heads
// of one key/value head per block) and the three windowed generations, one
// instance per tile shape and flag set. Built with --fmad=false: products
// round on their own.
//
// Every instance computes, per query row and head: query times aux[0] in
// float32, rounded to half; scores as half products accumulated in float32
// on tensor cores; masked scores -1e30; an online softmax over key tiles of
// BN keys whose weights 2^((s - M) log2 e) are rounded to half before their
// product with the half value rows, accumulated in float32; out = acc * (1/l).
#include <cuda_fp16.h>
#include <mma.h>

#include "fa_fragments.cuh"

namespace {

using namespace gdc_fa;
typedef long long i64;

// ---- FA: warp-level matrix-multiply fragments ----
//
// 128 threads, 64 query rows of one head; warp w owns rows 16w .. 16w + 15.
// Dynamic shared memory: Q [64][144] half, K and V [BN][136] half, P
// [64][BN] half: 18,432 + 672 BN bytes. The softmax works on the float
// accumulator registers in the layout the FA probe checks: element e of a
// lane holds row g + 8 (e in 2, 3, 6, 7) and column c + (e mod 2) + 8 (e >= 4).
template <int BN, bool KV32, bool OF16>
__device__ __forceinline__ void wmma_attention(const float* q, const void* k, const void* v, void* out, float scale,
                                               int m, int n_keys, int h_q, int h_kv, int pos, int window, int head,
                                               int kvh, int row0) {
  using namespace nvcuda;
  constexpr int QS = 144;
  extern __shared__ __align__(128) unsigned char dyn[];
  __half* qs = reinterpret_cast<__half*>(dyn);
  __half* ks = qs + 64 * QS;
  __half* vs = ks + BN * kKvStride;
  __half* ps = vs + BN * kKvStride;
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5;
  const int g = lane >> 2, c = 2 * (lane & 3);

  for (int e = threadIdx.x; e < 64 * 32; e += blockDim.x) {
    const int r = e >> 5, col = (e & 31) * 4, row = row0 + r;
    float4 x = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (row < m) x = *reinterpret_cast<const float4*>(q + ((i64)row * h_q + head) * kD + col);
    __half2* d2 = reinterpret_cast<__half2*>(qs + r * QS + col);
    d2[0] = __floats2half2_rn(__fmul_rn(x.x, scale), __fmul_rn(x.y, scale));
    d2[1] = __floats2half2_rn(__fmul_rn(x.z, scale), __fmul_rn(x.w, scale));
  }

  int p[2], lo[2];
  for (int hr = 0; hr < 2; ++hr) {
    p[hr] = pos + row0 + warp * 16 + g + 8 * hr;
    lo[hr] = window_lo(p[hr], window);
  }
  RowState st;
  wmma::fragment<wmma::accumulator, 16, 16, 16, float> of[8];
#pragma unroll
  for (int nf = 0; nf < 8; ++nf) wmma::fill_fragment(of[nf], 0.0f);

  const TileRange tr = tile_range<BN>(row0, 64, m, n_keys, pos, window);
#pragma unroll 1
  for (int t0 = tr.begin; t0 < tr.end; t0 += BN) {
    __syncthreads();
    stage_kv<BN, KV32, false>(ks, vs, k, v, t0, n_keys, h_kv, kvh);
    __syncthreads();
    wmma::fragment<wmma::accumulator, 16, 16, 16, float> sf[BN / 16];
#pragma unroll
    for (int f = 0; f < BN / 16; ++f) wmma::fill_fragment(sf[f], 0.0f);
#pragma unroll
    for (int kk = 0; kk < kD / 16; ++kk) {
      wmma::fragment<wmma::matrix_a, 16, 16, 16, __half, wmma::row_major> a;
      wmma::load_matrix_sync(a, qs + warp * 16 * QS + 16 * kk, QS);
#pragma unroll
      for (int f = 0; f < BN / 16; ++f) {
        wmma::fragment<wmma::matrix_b, 16, 16, 16, __half, wmma::col_major> b;
        wmma::load_matrix_sync(b, ks + 16 * f * kKvStride + 16 * kk, kKvStride);
        wmma::mma_sync(sf[f], a, b, sf[f]);
      }
    }
    float s[BN / 2];
#pragma unroll
    for (int i = 0; i < BN / 2; ++i) s[i] = sf[i >> 3].x[i & 7];
    float alpha[2];
    softmax_tile<BN / 2>(
        s, st, alpha, t0, p, lo, n_keys, [](int i) { return ((i & 7) >> 1) & 1; },
        [c](int i) { return 16 * (i >> 3) + c + (i & 1) + 8 * ((i & 7) >> 2); });
#pragma unroll
    for (int i = 0; i < BN / 2; i += 2) {
      const int e = i & 7, row = warp * 16 + g + 8 * ((e >> 1) & 1);
      const int col = 16 * (i >> 3) + c + 8 * (e >> 2);
      *reinterpret_cast<__half2*>(ps + row * BN + col) = __floats2half2_rn(s[i], s[i + 1]);
    }
#pragma unroll
    for (int nf = 0; nf < 8; ++nf)
#pragma unroll
      for (int e = 0; e < 8; ++e) of[nf].x[e] = __fmul_rn(of[nf].x[e], alpha[(e >> 1) & 1]);
    __syncwarp();
#pragma unroll 1
    for (int kf = 0; kf < BN / 16; ++kf) {
      wmma::fragment<wmma::matrix_a, 16, 16, 16, __half, wmma::row_major> a;
      wmma::load_matrix_sync(a, ps + warp * 16 * BN + 16 * kf, BN);
#pragma unroll
      for (int nf = 0; nf < 8; ++nf) {
        wmma::fragment<wmma::matrix_b, 16, 16, 16, __half, wmma::row_major> b;
        wmma::load_matrix_sync(b, vs + 16 * kf * kKvStride + 16 * nf, kKvStride);
        wmma::mma_sync(of[nf], a, b, of[nf]);
      }
    }
  }

  const float inv[2] = {reciprocal_or_zero(st.l[0]), reciprocal_or_zero(st.l[1])};
#pragma unroll
  for (int hr = 0; hr < 2; ++hr) {
    const int row = row0 + warp * 16 + g + 8 * hr;
    if (row >= m) continue;
    const i64 at = ((i64)row * h_q + head) * kD;
#pragma unroll
    for (int nf = 0; nf < 8; ++nf)
#pragma unroll
      for (int half8 = 0; half8 < 2; ++half8) {
        const int e = 2 * hr + 4 * half8;
        store_pair<OF16>(out, at + 16 * nf + c + 8 * half8, __fmul_rn(of[nf].x[e], inv[hr]),
                         __fmul_rn(of[nf].x[e + 1], inv[hr]));
      }
  }
}

// ---- FA2 / FA3 / windowed v2, v3: ldmatrix and m16n8k16 mma.sync ----
//
// Each warp owns 16 query rows of one head; the block's warps share the
// staged key/value tiles of one key/value head (NBUF buffers of K and V
// [BN][136] half, 1,088 BN bytes double-buffered). The query A fragments are
// built in registers from global memory. S = Q K^T takes its B fragments
// from K with non-transposing ldmatrix, O += P V from V with transposing
// ldmatrix. PREG: P's A fragments are assembled from the m16n8 score
// accumulators (the layout the FA3 probe checks); else P is staged as half
// in shared memory ([warps * 16][BN] after the buffers, then 16 bytes of row
// statistics per row) and read back with ldmatrix. Within a staged tile the
// online softmax steps SUB keys at a time (SUB = BN unless registers are
// scarce).
template <int BN, bool KV32, bool OF16, int NBUF, bool ASYNC, bool PREG, int SUB = BN, int NR = 1>
__device__ __forceinline__ void mma_attention(const float* q, const void* k, const void* v, void* out, float scale,
                                              int m, int n_keys, int h_q, int h_kv, int pos, int window, int head0,
                                              int head_step, int kvh, int strip0, int strip_step, int blk_row0,
                                              int blk_rows) {
  static_assert(NR == 1 || PREG, "several strips per warp keep P in registers");
  extern __shared__ __align__(128) unsigned char dyn[];
  __half* kv_base = reinterpret_cast<__half*>(dyn);
  __half* ps = kv_base + NBUF * 2 * BN * kKvStride;
  float* stats = reinterpret_cast<float*>(ps + (blockDim.x >> 5) * 16 * BN);
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5;
  const int g = lane >> 2, c = 2 * (lane & 3);

  unsigned qa[NR][kD / 16][4];
  int p[NR][2], lo[NR][2];
  RowState st[NR];
  float o[NR][kD / 8][4];
#pragma unroll
  for (int u = 0; u < NR; ++u) {
    const int head = head0 + u * head_step, strip = strip0 + u * strip_step;
#pragma unroll
    for (int kk = 0; kk < kD / 16; ++kk)
#pragma unroll
      for (int r = 0; r < 4; ++r) {
        const int row = strip + g + 8 * (r & 1), col = 16 * kk + c + 8 * (r >> 1);
        float2 x = make_float2(0.0f, 0.0f);
        if (row < m) x = *reinterpret_cast<const float2*>(q + ((i64)row * h_q + head) * kD + col);
        qa[u][kk][r] = pack2(__fmul_rn(x.x, scale), __fmul_rn(x.y, scale));
      }
#pragma unroll
    for (int hr = 0; hr < 2; ++hr) {
      p[u][hr] = pos + strip + g + 8 * hr;
      lo[u][hr] = window_lo(p[u][hr], window);
    }
#pragma unroll
    for (int nt = 0; nt < kD / 8; ++nt)
#pragma unroll
      for (int r = 0; r < 4; ++r) o[u][nt][r] = 0.0f;
  }

  const TileRange tr = tile_range<BN>(blk_row0, blk_rows, m, n_keys, pos, window);
  if (NBUF == 2 && tr.begin < tr.end)
    stage_kv<BN, KV32, ASYNC>(kv_base, kv_base + BN * kKvStride, k, v, tr.begin, n_keys, h_kv, kvh);
  int it = 0;
#pragma unroll 1
  for (int t0 = tr.begin; t0 < tr.end; t0 += BN, ++it) {
    __half* ks = kv_base + (NBUF == 2 ? (it & 1) : 0) * 2 * BN * kKvStride;
    __half* vs = ks + BN * kKvStride;
    if (NBUF == 1) {
      stage_kv<BN, KV32, ASYNC>(ks, vs, k, v, t0, n_keys, h_kv, kvh);
      if (ASYNC) cp_async_wait<0>();
    } else if (t0 + BN < tr.end) {
      __half* nk = kv_base + ((it + 1) & 1) * 2 * BN * kKvStride;
      stage_kv<BN, KV32, ASYNC>(nk, nk + BN * kKvStride, k, v, t0 + BN, n_keys, h_kv, kvh);
      if (ASYNC) cp_async_wait<1>();
    } else if (ASYNC) {
      cp_async_wait<0>();
    }
    __syncthreads();

#pragma unroll 1
    for (int sub = 0; sub < BN; sub += SUB) {
#pragma unroll
      for (int u = 0; u < NR; ++u) {
        float s[SUB / 8][4];
#pragma unroll
        for (int t = 0; t < SUB / 8; ++t)
#pragma unroll
          for (int r = 0; r < 4; ++r) s[t][r] = 0.0f;
#pragma unroll
        for (int kp = 0; kp < kD / 32; ++kp)
#pragma unroll
          for (int t = 0; t < SUB / 8; ++t) {
            unsigned b[4];
            ldmatrix_x4(b, ks + (sub + 8 * t + (lane & 7)) * kKvStride + 32 * kp + 8 * (lane >> 3));
            mma16816(s[t], qa[u][2 * kp], b);
            mma16816(s[t], qa[u][2 * kp + 1], b + 2);
          }
        float alpha[2];
        softmax_tile<SUB / 2>(
            &s[0][0], st[u], alpha, t0 + sub, p[u], lo[u], n_keys, [](int i) { return (i & 3) >> 1; },
            [c](int i) { return 8 * (i >> 2) + c + (i & 1); });
#pragma unroll
        for (int nt = 0; nt < kD / 8; ++nt)
#pragma unroll
          for (int r = 0; r < 4; ++r) o[u][nt][r] = __fmul_rn(o[u][nt][r], alpha[r >> 1]);
        if (!PREG) {
#pragma unroll
          for (int t = 0; t < SUB / 8; ++t)
#pragma unroll
            for (int hr = 0; hr < 2; ++hr)
              *reinterpret_cast<__half2*>(ps + (warp * 16 + g + 8 * hr) * BN + sub + 8 * t + c) =
                  __floats2half2_rn(s[t][2 * hr], s[t][2 * hr + 1]);
          __syncwarp();
        }
#pragma unroll
        for (int kt = 0; kt < SUB / 16; ++kt) {
          unsigned pa[4];
          if (PREG) {
            pa[0] = pack2(s[2 * kt][0], s[2 * kt][1]);
            pa[1] = pack2(s[2 * kt][2], s[2 * kt][3]);
            pa[2] = pack2(s[2 * kt + 1][0], s[2 * kt + 1][1]);
            pa[3] = pack2(s[2 * kt + 1][2], s[2 * kt + 1][3]);
          } else {
            ldmatrix_x4(pa, ps + (warp * 16 + (lane & 15)) * BN + sub + 16 * kt + 8 * (lane >> 4));
          }
#pragma unroll
          for (int np = 0; np < kD / 16; ++np) {
            unsigned b[4];
            ldmatrix_x4_trans(b, vs + (sub + 16 * kt + (lane & 15)) * kKvStride + 16 * np + 8 * (lane >> 4));
            mma16816(o[u][2 * np], pa, b);
            mma16816(o[u][2 * np + 1], pa, b + 2);
          }
        }
      }
    }
    __syncthreads();
  }

#pragma unroll
  for (int u = 0; u < NR; ++u) {
    const int head = head0 + u * head_step, strip = strip0 + u * strip_step;
    const float inv[2] = {reciprocal_or_zero(st[u].l[0]), reciprocal_or_zero(st[u].l[1])};
#pragma unroll
    for (int hr = 0; hr < 2; ++hr) {
      const int row = strip + g + 8 * hr;
      if (!PREG && (lane & 3) == 0) {
        stats[(warp * 16 + g + 8 * hr) * 4] = st[u].mx[hr];
        stats[(warp * 16 + g + 8 * hr) * 4 + 1] = st[u].l[hr];
      }
      if (row >= m) continue;
      const i64 at = ((i64)row * h_q + head) * kD;
#pragma unroll
      for (int nt = 0; nt < kD / 8; ++nt)
        store_pair<OF16>(out, at + 8 * nt + c, __fmul_rn(o[u][nt][2 * hr], inv[hr]),
                         __fmul_rn(o[u][nt][2 * hr + 1], inv[hr]));
    }
  }
}

}  // namespace

// FA: a block serves 64 query rows of one head.
template <int BN>
__global__ void __launch_bounds__(128) _fa_causal_kernel(const float* q, const __half* k, const __half* v, float* out,
                                                         const float* aux, int m, int n_keys, int h_q, int h_kv, int d,
                                                         int pos) {
  (void)d;
  const int head = blockIdx.y;
  wmma_attention<BN, false, false>(q, k, v, out, aux[0], m, n_keys, h_q, h_kv, pos, 0, head, head / (h_q / h_kv),
                                   (int)blockIdx.x * 64);
}

// FA2: a block serves 64 query rows of one head, double-buffered tiles.
template <int BN, int PMMA, int ASYNC>
__global__ void __launch_bounds__(128) _fa2_causal_kernel(const float* q, const __half* k, const __half* v, float* out,
                                                          const float* aux, int m, int n_keys, int h_q, int h_kv,
                                                          int d, int pos) {
  (void)d;
  const int head = blockIdx.y, row0 = (int)blockIdx.x * 64;
  mma_attention<BN, false, false, 2, ASYNC != 0, PMMA != 0>(q, k, v, out, aux[0], m, n_keys, h_q, h_kv, pos, 0, head,
                                                             0, head / (h_q / h_kv), row0 + 16 * (threadIdx.x >> 5), 0,
                                                             row0, 64);
}

// FA3: a block serves BMQ query rows of the G heads of one key/value head;
// warp w takes head w mod G and rows 16 (w / G) of the block's rows.
template <int BN, int BMQ, int G, int MINB>
__global__ void __launch_bounds__(G * BMQ * 2, MINB)
    _fa3_causal_kernel(const float* q, const __half* k, const __half* v, float* out, const float* aux, int m,
                       int n_keys, int h_q, int h_kv, int d, int pos) {
  (void)d;
  const int kvh = blockIdx.y, warp = threadIdx.x >> 5, row0 = (int)blockIdx.x * BMQ;
  // 14 warps per multiprocessor partition leave 128 registers: 16-key steps.
  constexpr int SUB = (BMQ == 32 || MINB == 2) ? 16 : BN;
  mma_attention<BN, false, false, 2, true, true, SUB>(q, k, v, out, aux[0], m, n_keys, h_q, h_kv, pos, 0,
                                                      kvh * G + warp % G, 0, kvh, row0 + 16 * (warp / G), 0, row0,
                                                      BMQ);
}

// Windowed, first generation: the FA fragments.
template <int BN, int KV32, int OF16>
__global__ void __launch_bounds__(128)
    _fa_g3_window_kernel(const float* q, const void* k, const void* v, void* out, const float* aux, int m, int n_keys,
                         int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  const int head = blockIdx.y;
  wmma_attention<BN, KV32 != 0, OF16 != 0>(q, k, v, out, aux[0], m, n_keys, h_q, h_kv, pos, window, head,
                                           head / (h_q / h_kv), (int)blockIdx.x * 64);
}

// Windowed, second generation: the FA2 fragments, single or double-buffered
// tiles; half caches arrive by cp.async, float32 caches through registers.
template <int BN, int KV32, int OF16, int DBUF>
__global__ void __launch_bounds__(128)
    _fa_g3_window2_kernel(const float* q, const void* k, const void* v, void* out, const float* aux, int m,
                          int n_keys, int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  const int head = blockIdx.y, row0 = (int)blockIdx.x * 64;
  mma_attention<BN, KV32 != 0, OF16 != 0, DBUF ? 2 : 1, KV32 == 0, true>(
      q, k, v, out, aux[0], m, n_keys, h_q, h_kv, pos, window, head, 0, head / (h_q / h_kv),
      row0 + 16 * (threadIdx.x >> 5), 0, row0, 64);
}

// Windowed, third generation: RT 64-row tiles per block. Consecutive row
// tiles of one head share every staged key/value tile, each warp holding a
// 16-row strip of each; with GQA the block takes one row tile of RT
// consecutive heads (which share a key/value head) one after the other, which
// keeps the instances within the register file.
template <int BN, int KV32, int OF16, int DBUF, int RT, int GQA>
__global__ void __launch_bounds__(128)
    _fa_g3_window3_kernel(const float* q, const void* k, const void* v, void* out, const float* aux, int m,
                          int n_keys, int h_q, int h_kv, int d, int pos, int window) {
  (void)d;
  const float scale = aux[0];
  const int strip = 16 * (threadIdx.x >> 5);
  if (GQA) {
    const int row0 = (int)blockIdx.x * 64;
#pragma unroll 1
    for (int r = 0; r < RT; ++r) {
      const int head = (int)blockIdx.y * RT + r;
      if (r > 0) __syncthreads();
      mma_attention<BN, KV32 != 0, OF16 != 0, DBUF ? 2 : 1, KV32 == 0, true>(
          q, k, v, out, scale, m, n_keys, h_q, h_kv, pos, window, head, 0, head / (h_q / h_kv), row0 + strip, 0, row0,
          64);
    }
  } else {
    const int head = blockIdx.y, row0 = (int)blockIdx.x * 64 * RT;
    mma_attention<BN, KV32 != 0, OF16 != 0, DBUF ? 2 : 1, KV32 == 0, true, RT == 2 ? 16 : BN, RT>(
        q, k, v, out, scale, m, n_keys, h_q, h_kv, pos, window, head, 0, head / (h_q / h_kv), row0 + strip, 64, row0,
        64 * RT);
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
