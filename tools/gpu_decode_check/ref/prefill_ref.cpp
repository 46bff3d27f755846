// CPU references of the prefill kernels (tiles of up to 128 prompt rows), in
// the device code's order of rounding; see kernels_ref.cpp for the stand-ins
// of the approximate operations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ref/cpu_device.h"
#include "ref/kernel_math.h"

namespace gdc {

namespace {

using Args = std::span<const KernelArg>;


// A row of d columns is split over per_row blocks. With d = 600 there are 3 per row, so block 7
// handles row 2 and columns 256 to 511. d must be at least 1 when grid is not zero, because
// per_row is a divisor.
void pf_embed_rows(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* hidden = arg_ptr<float>(dev, a[0]);
  const float* embed = arg_ptr<float>(dev, a[1]);
  const int32_t* ids = arg_ptr<int32_t>(dev, a[2]);
  const int64_t d = a[3].i64, m = a[4].i64;
  const int64_t per_row = (d + 255) / 256;
  for (int64_t i = 0; i < grid; ++i)
    for (int64_t t = 0; t < 256; ++t) {
      const int64_t r = i / per_row, c = (i % per_row) * 256 + t;
      // The token id is widened before the multiplication, so the offset into a large table is
      // computed in 64 bits.
      if (r < m && c < d) hidden[r * d + c] = embed[static_cast<int64_t>(ids[r]) * d + c];
    }
}

// A warp's butterfly sum as lane 0 sees it: at each distance every lane adds
// its partner's value (the first level may fuse the lane's own product).
float butterfly_lane0(std::vector<float> v) {
  // The partner of lane L is L ^ dist. Each level is built in a second array, because adding in
  // place would let a lane read a partner that was already updated.
  for (int dist = 16; dist >= 1; dist /= 2) {
    std::vector<float> next(32);
    for (int L = 0; L < 32; ++L) next[L] = v[L] + v[L ^ dist];
    v = next;
  }
  return v[0];
}

// One block normalises one prompt row. The sum runs within each group of 32 lanes first and then
// across the eight groups, while rms_stage in the single-row kernels pairs slots 128 apart first,
// so the two can differ in the last bits on the same row.
void pf_rmsnorm(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* xn = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* gamma = arg_ptr<float>(dev, a[2]);
  const int64_t k = a[3].i64, m = a[5].i64;
  const float eps = a[4].f32;
  for (int64_t r = 0; r < grid && r < m; ++r) {
    const float* row = x + r * k;
    float slot[8];
    for (int wi = 0; wi < 8; ++wi) {
      std::vector<float> lane(32);
      for (int L = 0; L < 32; ++L) {
        float ss = 0.0f;
        for (int64_t c = wi * 32 + L; c < k; c += 256) ss = std::fmaf(row[c], row[c], ss);
        lane[L] = ss;
      }
      slot[wi] = butterfly_lane0(lane);
    }
    float total = 0.0f;
    // The eight warp sums are added left to right, starting from zero, not as a tree.
    for (int wi = 0; wi < 8; ++wi) total = total + slot[wi];
    const float inv = rsqrt_approx(eps + total / static_cast<float>(k));
    for (int64_t c = 0; c < k; ++c) xn[r * k + c] = (inv * row[c]) * gamma[c];
  }
}

// acc = x row . w row over k padded with zeros to a multiple of 16.
float tile_dot(const float* x, const float* w, int64_t k) {
  // For k = 20 the loop runs to 32. The 12 padding steps add zero and do not touch x or w, which
  // would already be in the next row or past the end.
  const int64_t padded = (k + 15) / 16 * 16;
  float acc = 0.0f;
  for (int64_t c = 0; c < padded; ++c) acc = c < k ? std::fmaf(x[c], w[c], acc) : std::fmaf(0.0f, 0.0f, acc);
  return acc;
}

template <bool kAccum>
void pf_gemm(CpuDevice& dev, int64_t, int64_t, Args a) {
  float* y = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* w = arg_ptr<float>(dev, a[2]);
  const int64_t m = a[3].i64, k = a[4].i64, n = a[5].i64;
  for (int64_t r = 0; r < m; ++r)
    for (int64_t o = 0; o < n; ++o) {
      const float acc = tile_dot(x + r * k, w + o * k, k);
      // The old output is added after the whole dot product, as one more rounding. Without
      // accumulation y is not read, so it may hold anything beforehand.
      y[r * n + o] = kAccum ? acc + y[r * n + o] : acc;
    }
}

// Does in one step what a plain product followed by pf_swiglu does in two. Gate and up weights are
// stacked in w, so output o uses rows o and n_ff + o.
void pf_gate_up_silu(CpuDevice& dev, int64_t, int64_t, Args a) {
  float* act = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* w = arg_ptr<float>(dev, a[2]);
  const int64_t m = a[3].i64, k = a[4].i64, n_ff = a[5].i64;
  for (int64_t r = 0; r < m; ++r)
    for (int64_t o = 0; o < n_ff; ++o) {
      const float g = tile_dot(x + r * k, w + o * k, k);
      const float u = tile_dot(x + r * k, w + (n_ff + o) * k, k);
      act[r * n_ff + o] = u * silu(g);
    }
}

void pf_ropewrt(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* q_rot = arg_ptr<float>(dev, a[0]);
  float* ck = arg_ptr<float>(dev, a[1]);
  float* cv = arg_ptr<float>(dev, a[2]);
  const float* qkv = arg_ptr<float>(dev, a[3]);
  const float* qn = arg_ptr<float>(dev, a[4]);
  const float* kn = arg_ptr<float>(dev, a[5]);
  const float* cos_t = arg_ptr<float>(dev, a[6]);
  const float* sin_t = arg_ptr<float>(dev, a[7]);
  const int64_t pos_base = a[8].i64, hq = a[9].i64, hkv = a[10].i64, d = a[11].i64, m = a[13].i64;
  const float eps = a[12].f32;
  const bool norm = a[14].i64 == 1;
  // heads leaves out the value heads because a key's block also copies its value, while n_qkv
  // counts them. With hq = 8, hkv = 2 and d = 128 there are 10 blocks per row and 1536 floats per
  // row; block 19 is row 1, key head 1.
  const int64_t heads = hq + hkv, n_qkv = (hq + 2 * hkv) * d, half = d / 2;
  for (int64_t i = 0; i < grid; ++i) {
    const int64_t r = i / heads, h = i % heads;
    if (r >= m) continue;
    // The absolute position p selects the rotation row and the cache row. Rotated queries are
    // packed by r instead, since they belong to this tile alone.
    const int64_t p = pos_base + r;
    const float* row = qkv + r * n_qkv;
    const bool query = h < hq;
    const float* x = row + (query ? h : hq + (h - hq)) * d;
    float* dst = query ? q_rot + (r * hq + h) * d : ck + (p * hkv + (h - hq)) * d;
    rope_head(x, query ? qn : kn, norm, eps, d, cos_t + p * half, sin_t + p * half, dst);
    if (!query) {
      const int64_t kh = h - hq;
      for (int64_t t = 0; t < d; ++t) cv[(p * hkv + kh) * d + t] = row[(hq + hkv + kh) * d + t];
    }
  }
}

// Each prompt row attends to cache positions 0 up to and including its own, so the caches must
// already hold the tile's keys and values, which pf_ropewrt writes. Later rows of the same tile
// are excluded by the loop bound, without a mask.
void pf_attn_tiled(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* out = arg_ptr<float>(dev, a[0]);
  const float* q_rot = arg_ptr<float>(dev, a[1]);
  const float* ck = arg_ptr<float>(dev, a[2]);
  const float* cv = arg_ptr<float>(dev, a[3]);
  const int64_t pos_base = a[4].i64, hq = a[5].i64, hkv = a[6].i64, d = a[7].i64, m = a[9].i64;
  const float scale = a[8].f32;
  const int64_t G = hkv > 0 ? hq / hkv : 0;
  std::vector<float> acc(static_cast<std::size_t>(d));
  for (int64_t i = 0; i < grid; ++i) {
    const int64_t r = i / hq, h = i % hq;
    if (r >= m) continue;
    const int64_t p = pos_base + r, kv = G == 0 ? 0 : h / G;
    const float* q = q_rot + (r * hq + h) * d;
    float run_max = kNegBig, l = 0.0f;
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int64_t j = 0; j <= p; ++j) {
      const float* kr = ck + (j * hkv + kv) * d;
      float dot = 0.0f;
      // The dot product is taken in words of 32 elements and a remainder is left out, so d has to
      // be a multiple of 32. For d = 128 there are four words, added in order.
      for (int64_t w = 0; w < d / 32; ++w) {
        std::vector<float> prod(32), first(32);
        for (int L = 0; L < 32; ++L) prod[L] = q[w * 32 + L] * kr[w * 32 + L];
        // The first level fuses a lane's own product with its partner's rounded one, so lanes 0
        // and 16 may end up with slightly different sums. The result follows lane 0, and swapping
        // the two operands would change its rounding.
        for (int L = 0; L < 32; ++L) first[L] = std::fmaf(q[w * 32 + L], kr[w * 32 + L], prod[L ^ 16]);
        for (int dist = 8; dist >= 1; dist /= 2) {
          std::vector<float> next(32);
          for (int L = 0; L < 32; ++L) next[L] = first[L] + first[L ^ dist];
          first = next;
        }
        dot = dot + first[0];
      }
      const float s = scale * dot;
      // This is the running-maximum softmax of sdpa. The first key sets the maximum, its alpha
      // flushes to zero and its weight is about 1, so the starting values of acc and l leave no
      // trace.
      const float new_max = run_max > s ? run_max : s;
      const float alpha = exp2_approx((run_max - new_max) * kLog2e);
      const float e = exp2_approx(std::fmaf(scale, dot, -new_max) * kLog2e);
      const float* vr = cv + (j * hkv + kv) * d;
      for (int64_t t = 0; t < d; ++t) acc[t] = std::fmaf(acc[t], alpha, e * vr[t]);
      l = std::fmaf(l, alpha, e);
      run_max = new_max;
    }
    for (int64_t t = 0; t < d; ++t) out[(r * hq + h) * d + t] = acc[t] / l;
  }
}

// Each row of gu holds n_ff gates followed by n_ff ups, and act has half that width. With n_ff =
// 1000, output 2005 is row 2, column 5, and reads the gate at 4005 and the up at 5005. total
// counts the outputs and cuts off the last block's spare threads.
void pf_swiglu(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* act = arg_ptr<float>(dev, a[0]);
  const float* gu = arg_ptr<float>(dev, a[1]);
  const int64_t total = a[2].i64, n_ff = a[3].i64;
  for (int64_t i = 0; i < grid * 256 && i < total; ++i) {
    const int64_t row = i / n_ff, j = i % n_ff;
    const float g = gu[row * 2 * n_ff + j], u = gu[row * 2 * n_ff + n_ff + j];
    act[i] = u * silu(g);
  }
}

// The plain and accumulating products share one template body under two entry names, so a change
// to pf_gemm reaches both.
const bool registered = [] {
  auto& k = cpu_kernels();
  k["pf_embed_rows_kernel"] = &pf_embed_rows;
  k["pf_rmsnorm_kernel"] = &pf_rmsnorm;
  k["pf_gemm_kernel"] = &pf_gemm<false>;
  k["pf_gemm_accum_kernel"] = &pf_gemm<true>;
  k["pf_gate_up_silu_kernel"] = &pf_gate_up_silu;
  k["pf_ropewrt_kernel"] = &pf_ropewrt;
  k["pf_attn_tiled_kernel"] = &pf_attn_tiled;
  k["pf_swiglu_kernel"] = &pf_swiglu;
  return true;
}();

}  // namespace

}  // namespace gdc
