// The fused attention kernels' fragment arithmetic replayed on the CPU, lane
// by lane: the same staging, the same fragment addresses and register
// assembly, the documented m16n8k16 / ldmatrix / accumulator layouts, half
// rounding to nearest even, float32 accumulation in fragment order. Each
// family's replay is compared with a NumPy float32 attention.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/rtmath.h"
#include "gdc_support.h"
#include "support/reference.h"

namespace {

// Rounds to the nearest half and widens back, so a plain float carries what a half register would
// hold. Leaving out one call would give the replay more precision than the kernels have.
float rh(float x) { return static_cast<float>(vorn::rt::from_binary16_bits(vorn::rt::to_binary16_bits(x))); }
// log2(e), so that ex2(x * kLog2e) equals e^x; the softmax needs base e but the device has only a
// base-2 exponential.
const float kLog2e = 0x1.715476p+0f;
float ex2(float x) { return std::exp2(x); }  // stands in for ex2.approx

// kD is the width of one head. kKs is the row stride of a staged key or value tile; the 8 floats
// past column 127 are padding and stay zero.
constexpr int kD = 128, kKs = 136;

// q is laid out [m][h_q][kD], k and v [n_keys][h_kv][kD]. Query row r sits at absolute position
// pos + r, and window 0 means no lower limit on the keys it sees.
struct Problem {
  int m, n_keys, h_q, h_kv, pos, window;
  float scale;
  std::vector<float> q, k, v;  // k, v as the cache holds them (halves unless kv32)
};

// A tile stages bn keys and the mma replay runs one softmax step per sub keys, so sub must divide
// bn and be a multiple of 16. With preg the weights go straight from registers into the value
// product, otherwise through a staged buffer.
struct Flags {
  int bn = 32, sub = 32;
  bool kv32 = false, of16 = false, preg = true;
  int block_rows = 64;  // rows of one head a block covers (tile range)
  int group_heads = 1;  // heads per block sharing the tiles (FA3: 7)
};

// Two neighbouring halves packed in one register; lo is the lower column of A or the lower row of
// B.
struct H2 {
  float lo = 0.0f, hi = 0.0f;
};
using Frag4 = std::array<H2, 4>;  // a lane's A fragment / two B fragments
using Acc = std::array<float, 4>;

// D += A B for one warp, A m16k16 and B k16n8 in the documented register
// layouts (g = lane / 4, t = lane % 4); products and sums in float32.
void mma16816(std::array<Acc, 32>& d, const std::array<Frag4, 32>& a, const std::array<std::array<H2, 2>, 32>& b) {
  // The lane fragments are first scattered into whole matrices, since a product needs values held
  // by other lanes. Lane 5 (g 1, t 1) with r 3 supplies A[9][10] and A[9][11].
  float A[16][16], B[16][8];
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, t = l % 4;
    for (int r = 0; r < 4; ++r) {
      const int row = g + 8 * (r & 1), col = 2 * t + 8 * (r >> 1);
      A[row][col] = a[l][r].lo;
      A[row][col + 1] = a[l][r].hi;
    }
    // B is indexed the other way round: the lane group picks the column and the pair runs down the
    // rows, so lane 5 with r 1 supplies B[10][1] and B[11][1].
    for (int r = 0; r < 2; ++r) {
      B[2 * t + 8 * r][g] = b[l][r].lo;
      B[2 * t + 8 * r + 1][g] = b[l][r].hi;
    }
  }
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, t = l % 4;
    for (int r = 0; r < 4; ++r) {
      const int row = g + 8 * (r >> 1), col = 2 * t + (r & 1);
      float acc = d[l][r];
      // The sum starts from the old accumulator and adds one product at a time. Summing the 16
      // products first and adding them afterwards would round differently.
      for (int kk = 0; kk < 16; ++kk) acc = acc + A[row][kk] * B[kk][col];
      d[l][r] = acc;
    }
  }
}

// ldmatrix .x4: lanes 8i .. 8i + 7 address the rows of matrix i; lane t
// receives (row t/4, columns 2(t%4), +1) of each, or of its transpose.
template <class Addr>
std::array<Frag4, 32> ldmatrix_x4(const std::vector<float>& sm, Addr addr, bool trans) {
  std::array<Frag4, 32> out{};
  for (int i = 0; i < 4; ++i)
    for (int t = 0; t < 32; ++t) {
      if (!trans) {
        // Lane 5 in matrix 2 reads columns 2 and 3 of the row whose address lane 17 supplied.
        const int base = addr(8 * i + t / 4) + 2 * (t % 4);
        out[t][i] = {sm[base], sm[base + 1]};
      } else {
        // The transposed load takes its two values from two neighbouring rows at the same column:
        // lane 5 in matrix 2 reads column 1 of the rows addressed by lanes 18 and 19.
        out[t][i] = {sm[addr(8 * i + 2 * (t % 4)) + t / 4], sm[addr(8 * i + 2 * (t % 4) + 1) + t / 4]};
      }
    }
  return out;
}

// One x4 load holds two k16n8 operands; first is 0 for matrices 0 and 1, or 2 for matrices 2 and
// 3.
std::array<std::array<H2, 2>, 32> pair(const std::array<Frag4, 32>& r, int first) {
  std::array<std::array<H2, 2>, 32> b{};
  for (int l = 0; l < 32; ++l) b[l] = {r[l][first], r[l][first + 1]};
  return b;
}

// Keys at or past n_keys read as zero, so a partial last tile never indexes beyond the cache. A
// float32 cache is rounded here, on staging; otherwise the values are halves already.
float staged(const Problem& p, const std::vector<float>& src, int j, int kvh, int c, bool kv32) {
  if (j >= p.n_keys) return 0.0f;
  const float x = src[(static_cast<std::size_t>(j) * p.h_kv + kvh) * kD + c];
  return kv32 ? rh(x) : x;
}

// Fills one tile with bn keys of a single key/value head, starting at key t0. Both buffers are
// cleared first, so nothing from the previous tile survives.
void stage(const Problem& p, const Flags& f, int t0, int kvh, std::vector<float>& ks, std::vector<float>& vs) {
  ks.assign(static_cast<std::size_t>(f.bn) * kKs, 0.0f);
  vs.assign(ks.size(), 0.0f);
  for (int r = 0; r < f.bn; ++r)
    for (int c = 0; c < kD; ++c) {
      ks[r * kKs + c] = staged(p, p.k, t0 + r, kvh, c, f.kv32);
      vs[r * kKs + c] = staged(p, p.v, t0 + r, kvh, c, f.kv32);
    }
}

// pp is the absolute query position. The window counts the query's own position: with window 17
// and pp 50 the visible keys are 34 to 50.
bool visible(const Problem& p, int j, int pp) {
  const int lo = p.window > 0 ? std::max(0, pp + 1 - p.window) : 0;
  return j >= lo && j <= pp && j < p.n_keys;
}

// Running maximum and unnormalised weight sum, per lane for its two rows g and g + 8. After each
// step the four lanes of a row hold the same maximum.
struct Rows {
  float mx[32][2], l[32][2];
};

// The online softmax of one step on per-lane scores s[lane][i]; row_of /
// key_of as in the kernels; the four lanes of a row combine by xor 1, xor 2.
template <class RowOf, class KeyOf>
void softmax_step(const Problem& p, std::vector<std::vector<float>>& s, Rows& st, float alpha[32][2], int t0,
                  int strip0, RowOf row_of, KeyOf key_of) {
  const int ns = static_cast<int>(s[0].size());
  float tmax[32][2], sum[32][2], mn[32][2];
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, c = 2 * (l % 4);
    // A row with no visible key keeps this floor as its maximum, the same value that masked scores
    // are set to.
    tmax[l][0] = tmax[l][1] = -1e30f;
    for (int i = 0; i < ns; ++i) {
      const int hr = row_of(i);
      if (!visible(p, t0 + key_of(i, c), p.pos + strip0 + g + 8 * hr)) s[l][i] = -1e30f;
      tmax[l][hr] = std::max(tmax[l][hr], s[l][i]);
    }
  }
  // Lane 5 first merges with lane 4, then with lane 7, which by then also covers lane 6. After two
  // rounds all four lanes of the row agree.
  for (int x : {1, 2}) {
    float t[32][2];
    for (int l = 0; l < 32; ++l)
      for (int hr = 0; hr < 2; ++hr) t[l][hr] = std::max(tmax[l][hr], tmax[l ^ x][hr]);
    std::copy(&t[0][0], &t[0][0] + 64, &tmax[0][0]);
  }
  for (int l = 0; l < 32; ++l)
    for (int hr = 0; hr < 2; ++hr) {
      // When the maximum grows, what was accumulated so far must shrink by e^(old - new): going
      // from 2 to 3 gives alpha of about 0.368. On a row's first visible key the old floor makes
      // alpha 0, and with nothing visible yet it is 1.
      mn[l][hr] = std::max(st.mx[l][hr], tmax[l][hr]);
      alpha[l][hr] = ex2((st.mx[l][hr] - mn[l][hr]) * kLog2e);
      st.mx[l][hr] = mn[l][hr];
    }
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, c = 2 * (l % 4);
    sum[l][0] = sum[l][1] = 0.0f;
    for (int i = 0; i < ns; ++i) {
      const int hr = row_of(i);
      // Visibility is tested again because the masked score alone is not enough: if the row's
      // maximum is still -1e30, the difference is 0 and the weight would come out as 1.
      const bool vis = visible(p, t0 + key_of(i, c), p.pos + strip0 + g + 8 * hr);
      // The weight is rounded before it is summed, so the normaliser adds up the same halves that
      // multiply the values.
      const float w = vis ? rh(ex2((s[l][i] - mn[l][hr]) * kLog2e)) : 0.0f;
      s[l][i] = w;
      sum[l][hr] = sum[l][hr] + w;
    }
  }
  for (int x : {1, 2}) {
    // The copy in t matters for the sums: updating in place would let lane 1 read lane 0's already
    // merged sum and count its own share twice.
    float t[32][2];
    for (int l = 0; l < 32; ++l)
      for (int hr = 0; hr < 2; ++hr) t[l][hr] = sum[l][hr] + sum[l ^ x][hr];
    std::copy(&t[0][0], &t[0][0] + 64, &sum[0][0]);
  }
  for (int l = 0; l < 32; ++l)
    for (int hr = 0; hr < 2; ++hr) st.l[l][hr] = st.l[l][hr] * alpha[l][hr] + sum[l][hr];
}

// Covers the keys of all rows in the tile: the first row sets the lower bound, the last real row
// the upper one. begin is rounded down to a tile boundary: pos 50, window 17, row0 0 gives lo 34
// and, with bn 32, begin 32. If begin reaches end, no tile is processed.
void tile_range(const Problem& p, const Flags& f, int row0, int& begin, int& end) {
  const int last = std::min(p.m, row0 + f.block_rows) - 1;
  const int lo = p.window > 0 ? std::max(0, p.pos + row0 + 1 - p.window) : 0;
  end = std::min(p.n_keys, p.pos + last + 1);
  begin = (lo / f.bn) * f.bn;
}

// A warp handles 16 rows even when fewer remain, so rows past m are dropped here. Half output is
// rounded once, after normalisation.
void write_out(const Problem& p, const Flags& f, std::vector<float>& out, int row, int head, int col, float x) {
  if (row >= p.m) return;
  out[(static_cast<std::size_t>(row) * p.h_q + head) * kD + col] = f.of16 ? rh(x) : x;
}

// ---- ldmatrix / mma.sync families (FA2, FA3, windowed v2 and v3) ----

void mma_warp(const Problem& p, const Flags& f, int head, int strip0, int row0, std::vector<float>& out) {
  // Consecutive query heads share a key/value head, which needs h_q to be a multiple of h_kv. With
  // 7 and 1, heads 0 to 6 all map to 0.
  const int kvh = head / (p.h_q / p.h_kv);
  // Eight A fragments of 16 rows by 16 columns cover the 128 columns of the query strip. They are
  // built once and reused for each key tile.
  std::array<std::array<Frag4, 32>, 8> qa{};
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, c = 2 * (l % 4);
    for (int kk = 0; kk < 8; ++kk)
      for (int r = 0; r < 4; ++r) {
        const int row = strip0 + g + 8 * (r & 1), col = 16 * kk + c + 8 * (r >> 1);
        float x0 = 0.0f, x1 = 0.0f;
        if (row < p.m) {
          const float* qr = &p.q[(static_cast<std::size_t>(row) * p.h_q + head) * kD];
          x0 = qr[col];
          x1 = qr[col + 1];
        }
        // The scale is applied before rounding, so the scores need no scaling later and the
        // rounding error falls on the scaled query.
        qa[kk][l][r] = {rh(x0 * p.scale), rh(x1 * p.scale)};
      }
  }
  Rows st;
  for (int l = 0; l < 32; ++l) st.mx[l][0] = st.mx[l][1] = -1e30f, st.l[l][0] = st.l[l][1] = 0.0f;
  // Sixteen output accumulators, each 16 rows by 8 columns, together 128 columns.
  std::array<std::array<Acc, 32>, 16> o{};
  int begin = 0, end = 0;
  tile_range(p, f, row0, begin, end);
  std::vector<float> ks, vs, ps(static_cast<std::size_t>(16) * f.bn, 0.0f);
  for (int t0 = begin; t0 < end; t0 += f.bn) {
    stage(p, f, t0, kvh, ks, vs);
    // Each sub-step runs its own softmax and rescale; bn 64 with sub 16 makes four per staged
    // tile.
    for (int sub = 0; sub < f.bn; sub += f.sub) {
      const int nt8 = f.sub / 8;
      std::vector<std::array<Acc, 32>> s(nt8);
      for (auto& x : s) x = {};
      for (int kp = 0; kp < 4; ++kp)
        for (int t = 0; t < nt8; ++t) {
          // No transpose is needed for the keys: lane group g receives key row g, and g is also
          // the B column, so the load already yields key columns down and keys across. One load
          // spans 32 columns, split between two A fragments.
          const auto b = ldmatrix_x4(
              ks, [&](int l) { return (sub + 8 * t + (l & 7)) * kKs + 32 * kp + 8 * (l >> 3); }, false);
          mma16816(s[t], qa[2 * kp], pair(b, 0));
          mma16816(s[t], qa[2 * kp + 1], pair(b, 2));
        }
      std::vector<std::vector<float>> flat(32, std::vector<float>(f.sub / 2));
      // Index i puts the 8-key tile in i >> 2 and the accumulator element in i & 3. The two
      // lambdas below must decode it the same way: i 7 in lane 5 is row 9, key 11 of the step.
      for (int l = 0; l < 32; ++l)
        for (int i = 0; i < f.sub / 2; ++i) flat[l][i] = s[i >> 2][l][i & 3];
      float alpha[32][2];
      softmax_step(
          p, flat, st, alpha, t0 + sub, strip0, [](int i) { return (i & 3) >> 1; },
          [](int i, int c) { return 8 * (i >> 2) + c + (i & 1); });
      // Earlier output must be brought to the new maximum before this step's products are added,
      // otherwise old and new weights would be on different scales.
      for (auto& on : o)
        for (int l = 0; l < 32; ++l)
          for (int r = 0; r < 4; ++r) on[l][r] = on[l][r] * alpha[l][r >> 1];
      if (!f.preg)
        for (int l = 0; l < 32; ++l) {
          const int g = l / 4, c = 2 * (l % 4);
          for (int t = 0; t < nt8; ++t)
            for (int hr = 0; hr < 2; ++hr) {
              ps[(g + 8 * hr) * f.bn + sub + 8 * t + c] = rh(flat[l][4 * t + 2 * hr]);
              ps[(g + 8 * hr) * f.bn + sub + 8 * t + c + 1] = rh(flat[l][4 * t + 2 * hr + 1]);
            }
        }
      for (int kt = 0; kt < f.sub / 16; ++kt) {
        std::array<Frag4, 32> pa{};
        // Two neighbouring 8-key accumulators already have the layout of one A fragment (rows g
        // and g + 8, then the same rows 8 columns on), so the weights can be used without being
        // shuffled.
        if (f.preg) {
          for (int l = 0; l < 32; ++l) {
            const float* a = &flat[l][8 * kt];
            pa[l] = {H2{rh(a[0]), rh(a[1])}, H2{rh(a[2]), rh(a[3])}, H2{rh(a[4]), rh(a[5])}, H2{rh(a[6]), rh(a[7])}};
          }
        } else {
          pa = ldmatrix_x4(
              ps, [&](int l) { return (l & 15) * f.bn + sub + 16 * kt + 8 * (l >> 4); }, false);
        }
        for (int np = 0; np < 8; ++np) {
          // The values do need the transposed load, because here the keys must run down the rows
          // of B and the value columns across.
          const auto b = ldmatrix_x4(
              vs, [&](int l) { return (sub + 16 * kt + (l & 15)) * kKs + 16 * np + 8 * (l >> 4); }, true);
          mma16816(o[2 * np], pa, pair(b, 0));
          mma16816(o[2 * np + 1], pa, pair(b, 2));
        }
      }
    }
  }
  for (int l = 0; l < 32; ++l) {
    const int g = l / 4, c = 2 * (l % 4);
    for (int hr = 0; hr < 2; ++hr) {
      // A row that saw no key has sum 0 and is written as zero instead of NaN.
      const float inv = st.l[l][hr] > 0.0f ? 1.0f / st.l[l][hr] : 0.0f;
      for (int nt = 0; nt < 16; ++nt) {
        write_out(p, f, out, strip0 + g + 8 * hr, head, 8 * nt + c, o[nt][l][2 * hr] * inv);
        write_out(p, f, out, strip0 + g + 8 * hr, head, 8 * nt + c + 1, o[nt][l][2 * hr + 1] * inv);
      }
    }
  }
}

// ---- warp-level matrix-multiply family (FA, windowed v1) ----
//
// The a / b fragments are opaque; their products are matrix products of the
// staged tiles. The accumulators are handled per lane in the layout the FA
// probe checks: element e holds row g + 8 (e in 2, 3, 6, 7), column
// c + (e mod 2) + 8 (e >= 4).
int acc_row(int l, int e) { return l / 4 + ((e == 2 || e == 3 || e == 6 || e == 7) ? 8 : 0); }
// For lane 5, element 7 is row 9, column 11.
int acc_col(int l, int e) { return 2 * (l % 4) + (e % 2) + (e >= 4 ? 8 : 0); }

// Takes the same path as mma_warp, but with one softmax step per whole tile and the weights always
// staged. The products are computed on plain matrices, and lanes matter only for the softmax and
// the output accumulators.
void wmma_warp(const Problem& p, const Flags& f, int head, int strip0, int row0, std::vector<float>& out) {
  const int kvh = head / (p.h_q / p.h_kv);
  std::vector<float> qs(16 * kD);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < kD; ++c)
      qs[r * kD + c] =
          strip0 + r < p.m ? rh(p.q[(static_cast<std::size_t>(strip0 + r) * p.h_q + head) * kD + c] * p.scale) : 0.0f;
  Rows st;
  for (int l = 0; l < 32; ++l) st.mx[l][0] = st.mx[l][1] = -1e30f, st.l[l][0] = st.l[l][1] = 0.0f;
  std::vector<std::array<float, 8>> of(8 * 32);  // [nf][lane]
  for (auto& x : of) x = {};
  int begin = 0, end = 0;
  tile_range(p, f, row0, begin, end);
  std::vector<float> ks, vs, ps(static_cast<std::size_t>(16) * f.bn);
  for (int t0 = begin; t0 < end; t0 += f.bn) {
    stage(p, f, t0, kvh, ks, vs);
    const int nf16 = f.bn / 16;
    std::vector<float> S(16 * f.bn, 0.0f);  // accumulators as matrices
    for (int kk = 0; kk < 8; ++kk)
      for (int fr = 0; fr < nf16; ++fr)
        for (int r = 0; r < 16; ++r)
          for (int c = 0; c < 16; ++c) {
            // The running score carries over from one 16-column block to the next, which keeps the
            // additions in the same order as chained fragment products.
            float acc = S[r * f.bn + 16 * fr + c];
            for (int e = 0; e < 16; ++e) acc = acc + qs[r * kD + 16 * kk + e] * ks[(16 * fr + c) * kKs + 16 * kk + e];
            S[r * f.bn + 16 * fr + c] = acc;
          }
    std::vector<std::vector<float>> flat(32, std::vector<float>(f.bn / 2));
    for (int l = 0; l < 32; ++l)
      for (int i = 0; i < f.bn / 2; ++i) flat[l][i] = S[acc_row(l, i & 7) * f.bn + 16 * (i >> 3) + acc_col(l, i & 7)];
    float alpha[32][2];
    // The lambdas mirror acc_row and acc_col: i 13 is fragment 1, element 5, so lane 5 holds the
    // upper row (g) and key 27.
    softmax_step(
        p, flat, st, alpha, t0, strip0, [](int i) { return ((i & 7) >> 1) & 1; },
        [](int i, int c) { return 16 * (i >> 3) + c + (i & 1) + 8 * ((i & 7) >> 2); });
    // Lanes and elements map one to one onto the 16 by bn matrix, so the whole buffer is
    // overwritten for each tile.
    for (int l = 0; l < 32; ++l)
      for (int i = 0; i < f.bn / 2; ++i) ps[acc_row(l, i & 7) * f.bn + 16 * (i >> 3) + acc_col(l, i & 7)] = flat[l][i];
    for (int nf = 0; nf < 8; ++nf)
      for (int l = 0; l < 32; ++l)
        for (int e = 0; e < 8; ++e) of[nf * 32 + l][e] = of[nf * 32 + l][e] * alpha[l][(e >> 1) & 1];
    for (int kf = 0; kf < nf16; ++kf)
      for (int nf = 0; nf < 8; ++nf)
        for (int l = 0; l < 32; ++l)
          for (int e = 0; e < 8; ++e) {
            const int r = acc_row(l, e), c = 16 * nf + acc_col(l, e);
            float acc = of[nf * 32 + l][e];
            for (int j = 0; j < 16; ++j) acc = acc + ps[r * f.bn + 16 * kf + j] * vs[(16 * kf + j) * kKs + c];
            of[nf * 32 + l][e] = acc;
          }
  }
  for (int l = 0; l < 32; ++l)
    for (int nf = 0; nf < 8; ++nf)
      for (int e = 0; e < 8; ++e) {
        const int hr = (e >> 1) & 1;
        const float inv = st.l[l][hr] > 0.0f ? 1.0f / st.l[l][hr] : 0.0f;
        write_out(p, f, out, strip0 + acc_row(l, e), head, 16 * nf + acc_col(l, e), of[nf * 32 + l][e] * inv);
      }
}

enum class Family { wmma, mma };

std::vector<float> replay(const Problem& p, const Flags& f, Family fam) {
  // Filled with -7 so that an element no warp writes stands out: the values lie in [-1, 1), and so
  // do their weighted averages up to rounding.
  std::vector<float> out(static_cast<std::size_t>(p.m) * p.h_q * kD, -7.0f);
  for (int head = 0; head < p.h_q; ++head)
    for (int row0 = 0; row0 < p.m; row0 += f.block_rows)
      for (int strip = row0; strip < row0 + f.block_rows; strip += 16) {
        // Each call covers 16 rows, but row0 is passed along because the key range belongs to the
        // whole block, not to the strip.
        if (fam == Family::wmma)
          wmma_warp(p, f, head, strip, row0, out);
        else
          mma_warp(p, f, head, strip, row0, out);
      }
  return out;
}

// The generator starts from a fixed state, so a given shape always yields the same problem. The
// scale is 1/sqrt(128).
Problem make_problem(int m, int n_keys, int h_q, int h_kv, int pos, int window, bool kv32) {
  Problem p{m, n_keys, h_q, h_kv, pos, window, 0.0883883476f, {}, {}, {}};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits are mapped to [-1, 1): 0 gives -1, and the float conversion is exact.
    return static_cast<float>(static_cast<int64_t>(state >> 40) - (1 << 23)) / static_cast<float>(1 << 23);
  };
  p.q.resize(static_cast<std::size_t>(m) * h_q * kD);
  for (auto& x : p.q) x = 2.0f * next();
  p.k.resize(static_cast<std::size_t>(n_keys) * h_kv * kD);
  p.v.resize(p.k.size());
  for (auto& x : p.k) x = kv32 ? 2.0f * next() : rh(2.0f * next());
  for (auto& x : p.v) x = kv32 ? next() : rh(next());
  return p;
}

// Passes the problem to the script as a file: seven int32 fields, the scale, then q, k and v as
// raw float32. An empty result signals failure, which the caller's size check catches.
std::vector<float> numpy_reference(const Problem& p) {
  gdc::test::TempDir dir;
  const std::string in = dir.file("in.bin"), outp = dir.file("out.bin");
  {
    // The stream lives in its own scope so that it is flushed and closed before the script opens
    // the file.
    std::ofstream f(in, std::ios::binary);
    const int32_t hdr[7] = {p.m, p.n_keys, p.h_q, p.h_kv, p.pos, p.window, 0};
    f.write(reinterpret_cast<const char*>(hdr), sizeof hdr);
    f.write(reinterpret_cast<const char*>(&p.scale), 4);
    for (const auto* a : {&p.q, &p.k, &p.v}) f.write(reinterpret_cast<const char*>(a->data()), 4 * a->size());
  }
  const std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR + "/tests/gpu_decode_check/fa_reference.py " +
                          in + " " + outp;
  std::vector<float> out;
  if (std::system(cmd.c_str()) != 0) return out;
  std::ifstream f(outp, std::ios::binary);
  out.resize(static_cast<std::size_t>(p.m) * p.h_q * kD);
  f.read(reinterpret_cast<char*>(out.data()), 4 * out.size());
  // A short output file is treated as a failure, not as a result padded with zeros.
  if (!f) out.clear();
  return out;
}

struct Case {
  const char* name;
  Family fam;
  Flags flags;
  int m, n_keys, h_q, h_kv, pos, window;
};

TEST(GdcFaFragments, EveryFamilyMatchesTheFloat32Reference) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  const Case cases[] = {
      // FA: wmma, two tiles of 32 keys, a partial last tile.
      {"fa bn 32", Family::wmma, Flags{}, 40, 70, 2, 1, 30, 0},
      // FA2 variant 0 (P from the accumulators) and variant 1 (P staged).
      {"fa2 p in registers", Family::mma, Flags{}, 40, 70, 2, 2, 30, 0},
      {"fa2 p staged", Family::mma, Flags{32, 32, false, false, false, 64, 1}, 40, 70, 2, 2, 30, 0},
      {"fa2 bn 64", Family::mma, Flags{64, 64, false, false, true, 64, 1}, 20, 90, 1, 1, 70, 0},
      // FA3: seven heads of one key/value head, 16 rows, 16-key steps.
      {"fa3 group 7", Family::mma, Flags{32, 16, false, false, true, 16, 7}, 20, 60, 7, 1, 40, 0},
      // Windowed: v1 on wmma with a float32 cache and half output; v2/v3 on
      // mma.sync; rows whose window lies past n_keys see nothing.
      {"window v1 kv32 of16", Family::wmma, Flags{32, 32, true, true, true, 64, 1}, 40, 70, 2, 1, 50, 17},
      {"window v2", Family::mma, Flags{32, 32, false, false, true, 64, 1}, 40, 70, 2, 1, 50, 17},
      {"window v2 kv32 of16 bn 64", Family::mma, Flags{64, 64, true, true, true, 64, 1}, 70, 130, 2, 2, 10, 33},
      // v3 with rt 2: two row tiles share each staged tile, 16-key steps.
      {"window v3 rt 2 of16", Family::mma, Flags{64, 16, false, true, true, 128, 1}, 150, 200, 2, 1, 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p = make_problem(c.m, c.n_keys, c.h_q, c.h_kv, c.pos, c.window, c.flags.kv32);
    const auto want = numpy_reference(p);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(c.m) * c.h_q * kD);
    const auto got = replay(p, c.flags, c.fam);
    double worst = 0.0;
    int zero_rows = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(std::isfinite(got[i])) << i;
      worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - want[i]));
      // Looks only at the first column of each head's row; an exact zero on both sides marks a row
      // that saw no key.
      if (i % kD == 0 && want[i] == 0.0f && got[i] == 0.0f) ++zero_rows;
    }
    EXPECT_LE(worst, 2e-3) << c.name;
    // True when the last row's window starts beyond n_keys. For pos 50, m 40, n_keys 70 and window
    // 17, 90 > 87 holds and rows 36 to 39 must come out as zeros.
    if (c.window > 0 && c.pos + c.m > c.n_keys + c.window) {
      EXPECT_GT(zero_rows, 0);
    }
  }
}

}  // namespace
