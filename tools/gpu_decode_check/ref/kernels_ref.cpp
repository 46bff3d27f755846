// CPU references of the resident kernels, block by block and thread by
// thread in the order the device code reduces, with the same rounding: every
// product rounded unless fused, fma where the kernel fuses. The approximate
// device operations (rsqrt.approx.ftz, ex2.approx.ftz) are stood in for by
// the correctly rounded ones with subnormals flushed, so results agree with
// a device to a few ulps, not to the bit.
#include <cmath>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "ref/cpu_device.h"
#include "ref/kernel_math.h"

namespace gdc {

namespace {

using Args = std::span<const KernelArg>;

int64_t i64(const KernelArg& a) { return a.i64; }
float f32(const KernelArg& a) { return a.f32; }

// Prologue A: the RMS-normalised copy of x in the staging array.
std::vector<float> rms_stage(const float* x, const float* gamma, int64_t k, float eps) {
  // Slot t sums the squares of x[t], x[t + 256], x[t + 512] and so on, fused into one running
  // value. When k is below 256 the slots from k upward stay at zero and still take part in the
  // tree below.
  float red[256];
  for (int t = 0; t < 256; ++t) {
    float ss = 0.0f;
    for (int64_t j = t; j < k; j += 256) ss = std::fmaf(x[j], x[j], ss);
    red[t] = ss;
  }
  // Eight halvings fold 256 slots into red[0]. Float addition is not associative, so a plain
  // left-to-right sum could differ in the last bits.
  for (int s = 128; s >= 1; s /= 2)
    for (int t = 0; t < s; ++t) red[t] = red[t] + red[t + s];
  std::vector<float> xn(static_cast<std::size_t>(k));
  // An empty input skips the division by k and returns an empty vector.
  if (k >= 1) {
    const float mean = red[0] / static_cast<float>(k);
    const float inv = rsqrt_approx(eps + mean);
    for (int64_t j = 0; j < k; ++j) xn[static_cast<std::size_t>(j)] = (inv * x[j]) * gamma[j];
  }
  return xn;
}

// B: one warp's dot product of v with a weight row, reduced by halving.
float warp_dot(const float* v, const float* w, int64_t k) {
  // k4 is the largest multiple of 128 that fits in k. For k = 300 it is 256: lane L takes elements
  // 4L to 4L + 3 of each full 128, and the 44 left over are dealt one per lane with stride 32, so
  // lanes 0 to 11 get two of them and the others one.
  const int64_t k4 = 128 * (k / 128);
  float lane[32];
  for (int L = 0; L < 32; ++L) {
    float acc = 0.0f;
    for (int64_t c = 4 * L; c < k4; c += 128) {
      // The product at c + 1 is rounded first, then the products at c, c + 2 and c + 3 are fused
      // on in that order. The group's sum joins acc with a rounding of its own, so merging the two
      // steps would change the result's last bits.
      const float p =
          std::fmaf(v[c + 3], w[c + 3], std::fmaf(v[c + 2], w[c + 2], std::fmaf(v[c], w[c], v[c + 1] * w[c + 1])));
      acc = acc + p;
    }
    for (int64_t c = k4 + L; c < k; c += 32) acc = std::fmaf(v[c], w[c], acc);
    lane[L] = acc;
  }
  for (int s = 16; s >= 1; s /= 2)
    for (int L = 0; L < s; ++L) lane[L] = lane[L] + lane[L + s];
  return lane[0];
}

// Each block covers 256 columns, so a full row needs at least d / 256 blocks, rounded up. For d =
// 600 that is 3, and the last block writes 88 values before the bound on i stops it.
void embed_row(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* hidden = arg_ptr<float>(dev, a[0]);
  const float* embed = arg_ptr<float>(dev, a[1]);
  const int64_t token = i64(a[2]), d = i64(a[3]);
  for (int64_t b = 0; b < grid; ++b)
    for (int64_t t = 0; t < 256; ++t) {
      const int64_t i = 256 * b + t;
      if (i < d) hidden[i] = embed[token * d + i];
    }
}

// x is normalised once and the copy is shared by the whole grid. A block computes eight output
// rows, one per warp, so 8 * grid must reach n for y to be filled; the bound on r drops the
// surplus warps of the last block.
void norm_gemv(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* y = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* gamma = arg_ptr<float>(dev, a[2]);
  const float* w = arg_ptr<float>(dev, a[3]);
  const int64_t k = i64(a[4]), n = i64(a[5]);
  const std::vector<float> xn = rms_stage(x, gamma, k, f32(a[6]));
  for (int64_t b = 0; b < grid; ++b)
    for (int64_t wi = 0; wi < 8; ++wi) {
      const int64_t r = 8 * b + wi;
      if (r < n) y[r] = warp_dot(xn.data(), w + r * k, k);
    }
}

void qkv_bias_add(CpuDevice& dev, int64_t grid, int64_t block, Args a) {
  float* y = arg_ptr<float>(dev, a[0]);
  const float* bias = arg_ptr<float>(dev, a[1]);
  const int64_t m = i64(a[2]), n = i64(a[3]);
  // y is m rows of n values stored end to end, and i % n applies the same bias to each row. With n
  // = 0 the bound fails first, so the modulo is not evaluated.
  for (int64_t i = 0; i < grid * block; ++i)
    if (i < m * n) y[i] = y[i] + bias[i % n];
}

// One position's qkv holds hq query heads, then hkv key heads, then hkv value heads, each d long.
// Blocks below hq rotate a query head and the rest handle a key head with its value head. Nothing
// bounds b from above here, so grid must not exceed hq + hkv.
void qk_rope_write(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* q_rot = arg_ptr<float>(dev, a[0]);
  float* ck = arg_ptr<float>(dev, a[1]);
  float* cv = arg_ptr<float>(dev, a[2]);
  const float* qkv = arg_ptr<float>(dev, a[3]);
  const float* qn = arg_ptr<float>(dev, a[4]);
  const float* kn = arg_ptr<float>(dev, a[5]);
  const float* cos_t = arg_ptr<float>(dev, a[6]);
  const float* sin_t = arg_ptr<float>(dev, a[7]);
  const int64_t pos = i64(a[8]), hq = i64(a[9]), hkv = i64(a[10]), d = i64(a[11]);
  const float eps = f32(a[12]);
  const bool norm = i64(a[13]) == 1;
  const int64_t half = d / 2;
  for (int64_t b = 0; b < grid; ++b) {
    if (b < hq) {
      rope_head(qkv + b * d, qn, norm, eps, d, cos_t + pos * half, sin_t + pos * half, q_rot + b * d);
    } else {
      // The caches are indexed by position, then head. With pos = 3, hkv = 2, hk = 1 and d = 128
      // the slot starts at (3 * 2 + 1) * 128 = 896.
      const int64_t hk = b - hq, slot = (pos * hkv + hk) * d;
      rope_head(qkv + (hq + hk) * d, kn, norm, eps, d, cos_t + pos * half, sin_t + pos * half, ck + slot);
      // Values are stored unrotated; position enters attention through queries and keys alone.
      for (int64_t t = 0; t < d; ++t) cv[slot + t] = qkv[(hq + hkv + hk) * d + t];
    }
  }
}

// Computes softmax attention in one pass over the keys, one query head per block. acc and l hold
// the weighted values and the weights relative to the largest score so far, so no exponential of a
// large positive score is taken.
void sdpa(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* out = arg_ptr<float>(dev, a[0]);
  const float* q_rot = arg_ptr<float>(dev, a[1]);
  const float* ck = arg_ptr<float>(dev, a[2]);
  const float* cv = arg_ptr<float>(dev, a[3]);
  const int64_t n_keys = i64(a[4]), hq = i64(a[5]), hkv = i64(a[6]), d = i64(a[7]);
  const float scale = f32(a[8]);
  // Consecutive query heads share a key/value head. With hq = 8 and hkv = 2 the group is 4, so
  // heads 0 to 3 read head 0 and heads 4 to 7 read head 1.
  const int64_t group = hkv > 0 ? hq / hkv : 0;
  std::vector<float> red(static_cast<std::size_t>(d)), acc(static_cast<std::size_t>(d));
  for (int64_t b = 0; b < grid; ++b) {
    const int64_t hk = group > 0 ? b / group : 0;
    if (n_keys < 1) {
      for (int64_t t = 0; t < d; ++t) out[b * d + t] = std::bit_cast<float>(0x7FC00000u);
      continue;
    }
    const float* q = q_rot + b * d;
    float m = kNegBig, l = 0.0f;
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int64_t j = 0; j < n_keys; ++j) {
      const int64_t base = (j * hkv + hk) * d;
      for (int64_t t = 0; t < d; ++t) red[t] = q[t] * ck[base + t];
      const float dot = head_sum(red, d);
      const float score = scale * dot;
      // A NaN score fails the comparison and becomes the maximum, which carries it into acc and l
      // instead of dropping it.
      const float m2 = m > score ? m : score;
      // alpha rebases the earlier sums when the maximum rises. Going from m = 2 to a score of 3
      // gives alpha = e^-1, about 0.368, and p near 1; a score of 1 instead leaves alpha at 1 and
      // gives p about 0.368.
      const float alpha = exp2_approx((m - m2) * kLog2e);
      const float p = exp2_approx(std::fmaf(scale, dot, -m2) * kLog2e);
      for (int64_t t = 0; t < d; ++t) acc[t] = std::fmaf(acc[t], alpha, p * cv[base + t]);
      l = std::fmaf(l, alpha, p);
      m = m2;
    }
    // acc and l are relative to the same maximum, so it cancels in the quotient.
    for (int64_t t = 0; t < d; ++t) out[b * d + t] = acc[t] / l;
  }
}

void gemv_accum(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* y = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* w = arg_ptr<float>(dev, a[2]);
  const int64_t k = i64(a[3]), n = i64(a[4]);
  for (int64_t b = 0; b < grid; ++b)
    for (int64_t wi = 0; wi < 8; ++wi) {
      const int64_t r = 8 * b + wi;
      if (r < n) y[r] = y[r] + warp_dot(x, w + r * k, k);
    }
}

// w stacks n_ff gate rows and then n_ff up rows. With n_ff = 1000, output 5 combines rows 5 and
// 1005.
void norm_gemv2(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* act = arg_ptr<float>(dev, a[0]);
  const float* x = arg_ptr<float>(dev, a[1]);
  const float* gamma = arg_ptr<float>(dev, a[2]);
  const float* w = arg_ptr<float>(dev, a[3]);
  const int64_t k = i64(a[4]), n_ff = i64(a[5]);
  const std::vector<float> xn = rms_stage(x, gamma, k, f32(a[6]));
  for (int64_t b = 0; b < grid; ++b)
    for (int64_t wi = 0; wi < 8; ++wi) {
      const int64_t r = 8 * b + wi;
      if (r >= n_ff) continue;
      const float gate = warp_dot(xn.data(), w + r * k, k);
      const float up = warp_dot(xn.data(), w + (n_ff + r) * k, k);
      act[r] = up * silu(gate);
    }
}

void lmhead_argmax(CpuDevice& dev, int64_t grid, int64_t, Args a) {
  float* blk_val = arg_ptr<float>(dev, a[0]);
  int32_t* blk_idx = arg_ptr<int32_t>(dev, a[1]);
  const float* x = arg_ptr<float>(dev, a[2]);
  const float* gamma = arg_ptr<float>(dev, a[3]);
  const float* w = arg_ptr<float>(dev, a[4]);
  const int64_t k = i64(a[5]), n = i64(a[6]), iters = i64(a[8]);
  const std::vector<float> xn = rms_stage(x, gamma, k, f32(a[7]));
  for (int64_t b = 0; b < grid; ++b) {
    float best[8];
    int64_t idx[8];
    for (int64_t wi = 0; wi < 8; ++wi) {
      best[wi] = kNegBig;
      idx[wi] = -1;
      for (int64_t it = 0; it < iters; ++it) {
        // Blocks stride through the rows in groups of eight. With grid = 100, block 3 on pass 2
        // takes group 203, rows 1624 to 1631. The passes cover the matrix when iters * grid * 8
        // reaches n.
        const int64_t r = (it * grid + b) * 8 + wi;
        if (r >= n) continue;
        const float dot = warp_dot(xn.data(), w + r * k, k);
        // The strict comparison keeps the earlier row on a tie and never accepts NaN. A warp that
        // accepts nothing keeps index -1.
        if (dot > best[wi]) {
          best[wi] = dot;
          idx[wi] = r;
        }
      }
    }
    float v = best[0];
    int64_t i = idx[0];
    for (int s = 1; s < 8; ++s)
      if (best[s] > v) {
        v = best[s];
        i = idx[s];
      }
    blk_val[b] = v;
    blk_idx[b] = static_cast<int32_t>(i);
  }
}

void argmax_reduce(CpuDevice& dev, int64_t, int64_t, Args a) {
  float* out_val = arg_ptr<float>(dev, a[0]);
  int32_t* out_idx = arg_ptr<int32_t>(dev, a[1]);
  const float* blk_val = arg_ptr<float>(dev, a[2]);
  const int32_t* blk_idx = arg_ptr<int32_t>(dev, a[3]);
  const int64_t n = i64(a[4]);
  float v[256];
  int32_t ix[256];
  for (int t = 0; t < 256; ++t) {
    v[t] = kNegBig;
    ix[t] = -1;
    for (int64_t j = t; j < n; j += 256)
      if (blk_val[j] > v[t]) {
        v[t] = blk_val[j];
        ix[t] = blk_idx[j];
      }
  }
  for (int s = 128; s >= 1; s /= 2)
    for (int t = 0; t < s; ++t) {
      const float mv = v[t], ov = v[t + s];
      const int32_t mi = ix[t], oi = ix[t + s];
      // On equal values the lower index wins, and -1 loses to a real index: 40 against 7 gives 7.
      // This makes the choice between equal candidates independent of their slots in the tree.
      if (ov > mv || (ov == mv && oi >= 0 && (mi < 0 || oi < mi))) {
        v[t] = ov;
        ix[t] = oi;
      }
    }
  out_val[0] = v[0];
  out_idx[0] = ix[0];
}

// Initialising this constant runs the lambda for its side effect of filling the table. Each key
// has to match the kernel's entry name, since launches look references up by it.
const bool registered = [] {
  auto& k = cpu_kernels();
  k["embed_row_kernel"] = &embed_row;
  k["norm_gemv_kernel"] = &norm_gemv;
  k["qkv_bias_add_kernel"] = &qkv_bias_add;
  k["qk_rope_write_kernel"] = &qk_rope_write;
  k["sdpa_kernel"] = &sdpa;
  k["gemv_accum_kernel"] = &gemv_accum;
  k["norm_gemv2_kernel"] = &norm_gemv2;
  k["lmhead_argmax_kernel"] = &lmhead_argmax;
  k["argmax_reduce_kernel"] = &argmax_reduce;
  return true;
}();

}  // namespace

}  // namespace gdc
