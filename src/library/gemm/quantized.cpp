// Module gemm.quantized: products of weights stored as codes with one scale
// per block of consecutive weights (blocks cut from the flat row-major list,
// so a block may span two rows). NF4 codes index the 16 NF4 levels; integer
// codes are signed 4- or 8-bit values. The NF4 matrix-vector product runs on
// the CPU pool with denormals flushed and sums each row block by block in
// four lanes on the levels, scaling once per block; the other products are
// serial. Refused shapes, lengths and codes answer a status, never a failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/work_meter.h"
#include "library/gemm/contract.h"
#include "numeric/gemm.h"
#include "core/rtmath.h"

namespace vorn::lib::gemm::quantized {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

struct QGemmResult {
  Floats out;
  int64_t m = 0;
  int64_t n = 0;
  int64_t backend = 0;
  double flops = 0;
  int64_t status = 0;
};
VORN_RECORD(QGemmResult, out, m, n, backend, flops, status)

struct QDelta {
  double max_abs_diff = 0;
  double tol_at_max = 0;
  bool within = false;
  int64_t rows = 0;
  int64_t status = 0;
};
VORN_RECORD(QDelta, max_abs_diff, tol_at_max, within, rows, status)

namespace {

constexpr int64_t kMaxWeights = int64_t{1} << 36;
constexpr int64_t kGoldenMaxWeights = int64_t{1} << 20;
constexpr double kEpsilon = 2.220446049250313e-16;

QGemmResult refused(int64_t status) {
  QGemmResult r;
  r.status = status;
  return r;
}

bool block_size_ok(int64_t block_size) { return block_size >= 1 && block_size <= 1024; }

int64_t blocks_for(int64_t weights, int64_t block_size) { return weights / block_size + (weights % block_size != 0); }

// The checks of the two NF4 matrix-vector functions after the size rules.
int64_t nf4_vector_lengths(const Ints& codes, const Floats& scales, const Floats& x, int64_t rows, int64_t cols,
                           int64_t block_size) {
  if (!block_size_ok(block_size)) return kInvalidBlockSize;
  const int64_t weights = rows * cols;
  if (static_cast<int64_t>(codes.size()) < weights) return kALengthMismatch;
  if (static_cast<int64_t>(scales.size()) < blocks_for(weights, block_size)) return kScaleLengthMismatch;
  if (static_cast<int64_t>(x.size()) < cols) return kALengthMismatch;
  return kOk;
}

// Rows [r0, r1) of the NF4 product: per block segment, four lane sums
// p_j = fma(x, level, p_j) over groups of four columns, the rest into p0,
// s = p3 + (p2 + (p1 + p0)), and acc = fma(s, scale, acc).
void nf4_rows(const int64_t* codes, const double* scales, const double* x, int64_t cols, int64_t block_size,
              int64_t r0, int64_t r1, double* out) {
  for (int64_t r = r0; r < r1; ++r) {
    const int64_t base = r * cols;
    double acc = 0.0;
    int64_t c = 0;
    while (c < cols) {
      const int64_t block = (base + c) / block_size;
      const int64_t end = std::min(cols, (block + 1) * block_size - base);
      double p[4] = {0.0, 0.0, 0.0, 0.0};
      for (; c + 4 <= end; c += 4)
        for (int j = 0; j < 4; ++j) p[j] = rt::fma(x[c + j], kNf4Levels[codes[base + c + j]], p[j]);
      for (; c < end; ++c) p[0] = rt::fma(kNf4Levels[codes[base + c]], x[c], p[0]);
      const double s = p[3] + (p[2] + (p[1] + p[0]));
      acc = rt::fma(s, scales[block], acc);
    }
    out[r] = acc;
  }
}

}  // namespace

// Matrix-vector product y = W x with W stored as NF4 codes: codes (0..15, indexing the 16 NF4
// levels: -1.0, -0.6961928009986877, -0.5250730514526367, -0.39491748809814453,
// -0.28444138169288635, -0.18477343022823334, -0.09105003625154495, 0.0, 0.07958029955625534,
// 0.16093020141124725, 0.24611230194568634, 0.33791524171829224, 0.44070982933044434,
// 0.5626170039176941, 0.7229568362236023, 1.0) is the rows x cols matrix flat row-major, and scales holds one scale per block of
// block_size consecutive weights of that flat list (so a block may span two rows; ceil(rows cols /
// block_size) scales). Weight = level * scale. Refused with a status: sizes below 1 or over 2^36
// weights (321), block_size outside 1..1024 (328), codes or x too short (322), too few scales
// (327), a code outside 0..15 (329).
// Returns: a QGemmResult record: out (rows values), m (rows), n (1), backend (1, the CPU pool),
// flops (2 rows cols) and status (320 ok; codes: see the family's status table).
QGemmResult gemv_nf4_flat(const Ints& codes, const Floats& scales, const Floats& x, int64_t rows, int64_t cols,
                          int64_t block_size) {
  if (rows < 1 || rows > kMaxWeights || cols < 1) return refused(kEmptyDimension);
  if (cols > kMaxWeights / rows) return refused(kEmptyDimension);
  if (const int64_t s = nf4_vector_lengths(codes, scales, x, rows, cols, block_size); s != kOk) return refused(s);
  const int64_t weights = rows * cols;
  for (int64_t i = 0; i < weights; ++i)
    if (codes[static_cast<std::size_t>(i)] < 0 || codes[static_cast<std::size_t>(i)] > 15) return refused(kCodeOutOfRange);
  QGemmResult r;
  r.out.assign(static_cast<std::size_t>(rows), 0.0);
  const int64_t cores = parallel::physical_cores();
  const int64_t workers = (cores >= 2 && rows >= cores && weights >= numeric::gemm::kParallelElements) ? cores : 1;
  const int64_t q = rows / workers;
  double* out = r.out.data();
  parallel::parallel_for(
      workers,
      [&](int64_t w) {
        const int64_t r0 = w * q, r1 = w == workers - 1 ? rows : r0 + q;
        nf4_rows(codes.data(), scales.data(), x.data(), cols, block_size, r0, r1, out);
      },
      parallel::FpMode::flush_denormals);
  r.m = rows;
  r.n = 1;
  r.backend = kBackendCpuSimd;
  r.flops = 2.0 * static_cast<double>(weights);
  r.status = kOk;
  return r;
}

// Matrix product Y = W X with W an m x k matrix of NF4 codes (flat row-major, scales per block of
// block_size consecutive weights as in `gemm.quantized.gemv_nf4_flat`) and X a k x n Float64
// matrix, flat row-major. Refused with a status: sizes below 1, m n k over 2^36 or a Y too large
// for a reply (321), block_size outside 1..1024 (328), codes or X too short (322), too few scales
// (327), a code outside 0..15 (329).
// Returns: a QGemmResult record: out (Y, m x n flat row-major), m, n, backend (1), flops (2 m n k)
// and status (320 ok; codes: see the family's status table).
QGemmResult gemm_nf4_flat(const Ints& codes, const Floats& scales, const Floats& x, int64_t m, int64_t n, int64_t k,
                          int64_t block_size) {
  if (m > kMaxWeights || m < 1 || n < 1 || k < 1) return refused(kEmptyDimension);
  const int64_t work = static_cast<int64_t>(guard::work_budget(static_cast<uint64_t>(kMaxWeights)));
  if (n > work / m || k > (work / m) / n) return refused(kEmptyDimension);
  // A Y that could not fit a reply is refused like any oversized shape.
  if (guard::saturating_product(static_cast<uint64_t>(m) * static_cast<uint64_t>(n), 4) > guard::kMaxReplyBytes)
    return refused(kEmptyDimension);
  if (!block_size_ok(block_size)) return refused(kInvalidBlockSize);
  const int64_t weights = m * k;
  if (static_cast<int64_t>(codes.size()) < weights) return refused(kALengthMismatch);
  if (static_cast<int64_t>(scales.size()) < blocks_for(weights, block_size)) return refused(kScaleLengthMismatch);
  if (static_cast<int64_t>(x.size()) < k * n) return refused(kALengthMismatch);
  QGemmResult r;
  r.out.assign(static_cast<std::size_t>(m * n), 0.0);
  for (int64_t i = 0; i < m; ++i) {
    // The row's zero weights are skipped; each other one is a row of n
    // library fmas (2.5 ns each measured), paid before the row starts.
    uint64_t used = 0;
    for (int64_t p = 0; p < k; ++p) {
      const int64_t idx = i * k + p;
      const int64_t code = codes[static_cast<std::size_t>(idx)];
      if (code < 0 || code > 15) return refused(kCodeOutOfRange);
      used += kNf4Levels[code] * scales[static_cast<std::size_t>(idx / block_size)] != 0.0;
    }
    guard::charge(static_cast<uint64_t>(k));
    guard::charge(used, static_cast<uint64_t>(n) * guard::kFewOps);
    double* y = r.out.data() + i * n;
    for (int64_t p = 0; p < k; ++p) {
      const int64_t idx = i * k + p;
      const int64_t code = codes[static_cast<std::size_t>(idx)];
      const double w = kNf4Levels[code] * scales[static_cast<std::size_t>(idx / block_size)];
      if (w == 0.0) continue;
      const double* xrow = x.data() + p * n;
      for (int64_t j = 0; j < n; ++j) y[j] = rt::fma(w, xrow[j], y[j]);
    }
  }
  r.m = m;
  r.n = n;
  r.backend = kBackendCpuSimd;
  r.flops = ((static_cast<double>(m) + static_cast<double>(m)) * static_cast<double>(n)) * static_cast<double>(k);
  r.status = kOk;
  return r;
}

// Matrix-vector product y = W x with W stored as signed integer codes of 4 bits (-8..7) or 8 bits
// (-128..127), rows x cols flat row-major, and one scale per block of block_size consecutive
// weights (weight = scale * code). Refused with a status: sizes below 1 or over 2^36 weights (321),
// bits other than 4 or 8 or a code out of its range (329), block_size outside 1..1024 (328), codes
// or x too short (322), too few scales (327).
// Returns: a QGemmResult record: out (rows values), m (rows), n (1), backend (0, serial), flops (2
// rows cols) and status (320 ok; codes: see the family's status table).
QGemmResult gemv_int_flat(const Ints& codes, const Floats& scales, const Floats& x, int64_t rows, int64_t cols,
                          int64_t block_size, int64_t bits) {
  if (rows < 1 || cols < 1) return refused(kEmptyDimension);
  if (bits != 4 && bits != 8) return refused(kCodeOutOfRange);
  if (rows > kMaxWeights || cols > kMaxWeights / rows) return refused(kEmptyDimension);
  if (!block_size_ok(block_size)) return refused(kInvalidBlockSize);
  const int64_t weights = rows * cols;
  if (static_cast<int64_t>(codes.size()) < weights) return refused(kALengthMismatch);
  if (static_cast<int64_t>(scales.size()) < blocks_for(weights, block_size)) return refused(kScaleLengthMismatch);
  if (static_cast<int64_t>(x.size()) < cols) return refused(kALengthMismatch);
  const int64_t lo = bits == 4 ? -8 : -128, hi = bits == 4 ? 7 : 127;
  QGemmResult r;
  r.out.assign(static_cast<std::size_t>(rows), 0.0);
  for (int64_t row = 0; row < rows; ++row) {
    double acc = 0.0;
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t idx = row * cols + c;
      const int64_t q = codes[static_cast<std::size_t>(idx)];
      if (q < lo || q > hi) return refused(kCodeOutOfRange);
      const double w = scales[static_cast<std::size_t>(idx / block_size)] * static_cast<double>(q);
      acc = rt::fma(w, x[static_cast<std::size_t>(c)], acc);
    }
    r.out[static_cast<std::size_t>(row)] = acc;
  }
  r.m = rows;
  r.n = 1;
  r.backend = kBackendCpuScalar;
  r.flops = 2.0 * static_cast<double>(weights);
  r.status = kOk;
  return r;
}

// Checks the parallel NF4 matrix-vector product (`gemm.quantized.gemv_nf4_flat`) against a plain
// reference that dequantises every weight first and sums each row in order, each row compared
// within 4 cols eps |ref| (eps = 2^-52). Same layout and refusals as
// `gemm.quantized.gemv_nf4_flat`, with at most 2^20 weights (else 321).
// Returns: a QDelta record: max_abs_diff (largest |parallel - reference| over the rows), tol_at_max
// (the tolerance of the first row with that largest difference; 0.0 when every row agrees exactly),
// within (every row within tolerance), rows and status (320 ok; codes: see the family's status
// table).
QDelta quantized_gemv_golden_delta(const Ints& codes, const Floats& scales, const Floats& x, int64_t rows,
                                   int64_t cols, int64_t block_size) {
  QDelta d;
  int64_t status = kOk;
  if (rows < 1 || rows > kGoldenMaxWeights || cols < 1 || cols > kGoldenMaxWeights / rows)
    status = kEmptyDimension;
  else
    status = nf4_vector_lengths(codes, scales, x, rows, cols, block_size);
  if (status != kOk) {
    d.status = status;
    return d;
  }
  const QGemmResult fast = gemv_nf4_flat(codes, scales, x, rows, cols, block_size);
  if (fast.status != kOk) {
    d.status = fast.status;
    return d;
  }
  const int64_t weights = rows * cols;
  std::vector<double> w(static_cast<std::size_t>(weights));
  for (int64_t i = 0; i < weights; ++i)
    w[static_cast<std::size_t>(i)] =
        kNf4Levels[codes[static_cast<std::size_t>(i)]] * scales[static_cast<std::size_t>(i / block_size)];
  double best = 0.0, tol_at_max = 0.0;
  bool within = true;
  for (int64_t r = 0; r < rows; ++r) {
    double ref = 0.0;
    for (int64_t c = 0; c < cols; ++c)
      ref = rt::fma(w[static_cast<std::size_t>(r * cols + c)], x[static_cast<std::size_t>(c)], ref);
    const double tol = std::isfinite(ref) ? ((kEpsilon * std::fabs(ref)) * static_cast<double>(cols)) * 4.0 : 0.0;
    const double diff = std::fabs(fast.out[static_cast<std::size_t>(r)] - ref);
    if (diff > tol) within = false;
    if (diff > best) {
      best = diff;
      tol_at_max = tol;
    }
  }
  d.max_abs_diff = best;
  d.tol_at_max = tol_at_max;
  d.within = within;
  d.rows = rows;
  d.status = kOk;
  return d;
}

const Module& module() {
  static const Module m{"gemm.quantized",
                        {
                            fn("gemv_nf4_flat", &gemv_nf4_flat),
                            fn("gemm_nf4_flat", &gemm_nf4_flat),
                            fn("gemv_int_flat", &gemv_int_flat),
                            fn("quantized_gemv_golden_delta", &quantized_gemv_golden_delta),
                        }};
  return m;
}

}  // namespace vorn::lib::gemm::quantized
