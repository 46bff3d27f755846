// Module mlpk.gated_ffn: SwiGLU and three GeGLU gates over flat lists,
// answered as GatedFfnResult records (tagged GateResult before, as
// evaluation.gates' were), the SwiGLU feed-forward block (gate and up
// projections, the gate, the down projection) and the gate's memory-traffic
// estimate (see gated_ffn.h).
#include "library/mlpk/gated_ffn.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "library/activations.h"
#include "library/gemm/contract.h"
#include "library/mlpk/activation.h"
#include "library/mlpk/contract.h"
#include "numeric/gemm.h"

namespace vorn::lib::mlpk::gated_ffn {

using Floats = std::vector<double>;

VORN_RECORD(GatedFfnResult, out, n, workers, backend, bytes_moved, status)
VORN_RECORD(BlockResult, out, rows, d_model, workers, flops, bytes_moved, status)

namespace {

constexpr double kC = 0.7978845608028654;  // sqrt(2 / pi)
constexpr double kA = 0.044715;
constexpr double kInvSqrt2 = 0.7071067811865476;

// Each gate is its exp's argument (Arg), then the value from the exp
// (Finish); the exps of a chunk go through rt::exp_n, the scalar rt::exp's
// bits.
struct Swiglu {
  static double arg(double g) { return -g; }
  static double finish(double g, double u, double e) { return (g / (e + 1.0)) * u; }
};

// g + 0.044715 g^3 as (g * (g * 0.044715)) * g + g, fused.
inline double cubic(double g) { return std::fma(g * (g * kA), g, g); }

// No exp: Arg and Finish are the whole gate.
struct GegluTanh {
  static double arg(double) { return 0.0; }
  static double finish(double g, double u, double) {
    const double t = activations::clamped_tanh(cubic(g) * kC);
    return ((g * 0.5) * (t + 1.0)) * u;
  }
};

struct GegluTanhFast {
  static double arg(double g) { return (cubic(g) * kC) * -2.0; }
  static double finish(double g, double u, double e) { return ((g * 0.5) * (2.0 / (e + 1.0))) * u; }
};

// Below the erf's split point the exp is taken and not used.
struct GegluErf {
  static double arg(double g) {
    const double z = g * kInvSqrt2;
    return mlp_erf_is_small(z) ? 0.0 : mlp_erf_exp_arg(z);
  }
  static double finish(double g, double u, double e) {
    const double z = g * kInvSqrt2;
    const double erf = mlp_erf_is_small(z) ? mlp_erf_small(z) : mlp_erf_large(z, e);
    return ((g * 0.5) * (1.0 + erf)) * u;
  }
};

constexpr int64_t kChunk = 256;

// out[i - begin] for i in [begin, end), end - begin <= kChunk; the exps'
// arguments pass through out. Inlined into each caller, so that the AVX2
// build's std::fma is the instruction.
template <class Gate, bool kExp>
[[gnu::always_inline]] inline void gate_chunk(const double* g, const double* u, double* out, int64_t begin, int64_t end) {
  const int64_t len = end - begin;
  if constexpr (kExp) {
    double e[kChunk];
    for (int64_t j = 0; j < len; ++j) out[j] = Gate::arg(g[begin + j]);
    rt::exp_n(out, e, len);
    for (int64_t j = 0; j < len; ++j) out[j] = Gate::finish(g[begin + j], u[begin + j], e[j]);
  } else {
    for (int64_t j = 0; j < len; ++j) out[j] = Gate::finish(g[begin + j], u[begin + j], 0.0);
  }
}

template <class Gate, bool kExp>
void gate_range_portable(const double* g, const double* u, double* out, int64_t begin, int64_t end) {
  for (int64_t i = begin; i < end; i += kChunk)
    gate_chunk<Gate, kExp>(g, u, out + i, i, i + kChunk < end ? i + kChunk : end);
}

// The same operations built for AVX2 and FMA (std::fma inline rather than a
// library call); the bits do not change.
template <class Gate, bool kExp>
[[gnu::target("avx2,fma")]] void gate_range_avx2(const double* g, const double* u, double* out, int64_t begin,
                                                 int64_t end) {
  for (int64_t i = begin; i < end; i += kChunk)
    gate_chunk<Gate, kExp>(g, u, out + i, i, i + kChunk < end ? i + kChunk : end);
}

template <class Gate>
void gate_range(const double* g, const double* u, double* out, int64_t begin, int64_t end) {
  constexpr bool kExp = !std::is_same_v<Gate, GegluTanh>;
  if (cpu::has_avx2_fma()) return gate_range_avx2<Gate, kExp>(g, u, out, begin, end);
  gate_range_portable<Gate, kExp>(g, u, out, begin, end);
}

template <class Gate>
GatedFfnResult run_gate(std::span<const double> gate, std::span<const double> up, int64_t n, int64_t workers) {
  GatedFfnResult r;
  r.status = pair_check(n, gate.size(), up.size());
  if (r.status != kOk) return r;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  // Every entry is written by the item that owns it.
  r.out.resize(static_cast<std::size_t>(n));
  const int64_t w = contract::mlp_workers_for(n, workers, parallel::physical_cores());
  const double* g = gate.data();
  const double* u = up.data();
  double* out = r.out.data();
  if (w < 2) {
    gate_range<Gate>(g, u, out, 0, n);
  } else {
    const int64_t c = n / w;
    parallel::parallel_for(
        w,
        [&](int64_t item) {
          const int64_t begin = item * c;
          gate_range<Gate>(g, u, out, begin, item == w - 1 ? n : begin + c);
        },
        parallel::FpMode::flush_denormals);
  }
  r.n = n;
  r.workers = w;
  r.backend = w >= 2 ? kBackendPool : kBackendCallingThread;
  r.bytes_moved = 24.0 * static_cast<double>(n);
  return r;
}

gemm::GemmResult refused_gemm(int64_t status) {
  gemm::GemmResult r;
  r.status = status;
  return r;
}

BlockResult refused_block(int64_t status) {
  BlockResult r;
  r.status = status;
  return r;
}

}  // namespace

GatedFfnResult swiglu_gate(const Floats& gate, const Floats& up, int64_t n, int64_t workers) {
  return run_gate<Swiglu>(gate, up, n, workers);
}
GatedFfnResult geglu_tanh_gate(const Floats& gate, const Floats& up, int64_t n, int64_t workers) {
  return run_gate<GegluTanh>(gate, up, n, workers);
}
GatedFfnResult geglu_tanh_fast_gate(const Floats& gate, const Floats& up, int64_t n, int64_t workers) {
  return run_gate<GegluTanhFast>(gate, up, n, workers);
}
GatedFfnResult geglu_erf_gate(const Floats& gate, const Floats& up, int64_t n, int64_t workers) {
  return run_gate<GegluErf>(gate, up, n, workers);
}

gemm::GemmResult gemm_project_flat(std::span<const double> a, std::span<const double> b, double alpha, int64_t m,
                                   int64_t n, int64_t k) {
  const int64_t status = gemm::dims_check(m, n, k, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  if (status != gemm::kOk) return refused_gemm(status);
  // m * n <= 2^36 here.
  guard::check_allocation(static_cast<uint64_t>(m) * static_cast<uint64_t>(n), sizeof(double));
  gemm::GemmResult r;
  r.flops = ((static_cast<double>(m) + static_cast<double>(m)) * static_cast<double>(n)) * static_cast<double>(k);
  r.out.resize(static_cast<std::size_t>(m * n));
  numeric::gemm::blocked_product_unset(a, b, alpha, m, n, k, r.out);
  r.m = m;
  r.n = n;
  r.backend = 1;
  r.status = gemm::kOk;
  return r;
}

BlockResult swiglu_ffn_block(const Floats& x, const Floats& w_gate, const Floats& w_up, const Floats& w_down,
                             int64_t rows, int64_t d_model, int64_t d_ff) {
  const int64_t status = block_check(rows, d_model, d_ff, x.size(), w_gate.size(), w_up.size(), w_down.size());
  if (status != kOk) return refused_block(status);
  GatedFfnResult h;
  {
    gemm::GemmResult g = gemm_project_flat(x, w_gate, 1.0, rows, d_ff, d_model);
    if (g.status != gemm::kOk) return refused_block(kGemmProjectionFailed);
    gemm::GemmResult u = gemm_project_flat(x, w_up, 1.0, rows, d_ff, d_model);
    if (u.status != gemm::kOk) return refused_block(kGemmProjectionFailed);
    h = run_gate<Swiglu>(g.out, u.out, rows * d_ff, 0);
  }
  if (h.status != kOk) return refused_block(h.status);
  gemm::GemmResult y = gemm_project_flat(h.out, w_down, 1.0, rows, d_model, d_ff);
  if (y.status != gemm::kOk) return refused_block(kGemmProjectionFailed);
  BlockResult r;
  r.out = std::move(y.out);
  r.rows = rows;
  r.d_model = d_model;
  r.workers = h.workers;
  const double rr = static_cast<double>(rows), mm = static_cast<double>(d_model), ff = static_cast<double>(d_ff);
  r.flops = rt::fma(rr * 3.0, ff, rt::fma(((rr + rr) * mm) * ff, 2.0, ((rr + rr) * ff) * mm));
  r.bytes_moved = h.bytes_moved;
  r.status = kOk;
  return r;
}

// Memory traffic of one gated activation over n elements, 24 bytes per element (two 8-byte inputs
// read, one output written). A negative n is refused.
// Returns: 24 * n, in bytes.
double gate_bytes_moved(int64_t n) {
  if (n < 0) fail("gate_bytes_moved: n = " + std::to_string(n) + " must not be negative");
  return 24.0 * static_cast<double>(n);
}

namespace {

// Gated activation of an FFN over n elements of two flat lists: out[i] = act(gate[i]) * up[i], with
// act SiLU for `mlpk.gated_ffn.swiglu_gate` (g / (1 + e^-g)), the GELU tanh form for
// `mlpk.gated_ffn.geglu_tanh_gate`, the same via 2 / (1 + e^(-2y)) for
// `mlpk.gated_ffn.geglu_tanh_fast_gate`, and the GELU erf form (the kernels' erf, about 5e-9) for
// `mlpk.gated_ffn.geglu_erf_gate`. workers of 1 or more asks for that many (capped at n); 0 or less
// picks 1 below 32,768 elements and the physical cores from there. Sizes: n from 1 to 2^38, both
// lists at least n long; a result too large for one reply is refused.
// Returns: a GatedFfnResult record: out, the n gated values; n; workers, the workers used; backend, 0
// cpu_simd (calling thread) or 1 cpu_simd_parallel; bytes_moved, 24 * n; status, 390 (ok) or 391,
// 393, 392 with out empty and counts zero (codes: see the family's status table).
//
// The wire calls: a result whose text could not fit one reply fails.
template <GatedFfnResult (*Kernel)(const Floats&, const Floats&, int64_t, int64_t)>
GatedFfnResult gate_reply(const Floats& gate, const Floats& up, int64_t n, int64_t workers) {
  GatedFfnResult r = Kernel(gate, up, n, workers);
  reply::check_record_reply(r, r.out);
  return r;
}

// SwiGLU feed-forward block on rows tokens: h = SiLU(x W_gate) * (x W_up), then out = h W_down,
// with x rows x d_model and W_gate, W_up d_model x d_ff (flat row-major); the down projection reads
// w_down as a d_ff x d_model matrix. Sizes are checked as `mlpk.contract.mlp_block_dims_ok`; a
// failed projection answers 398.
// Returns: a BlockResult record: out, rows x d_model flat row-major; rows; d_model; workers, the
// gate's workers; flops, 6 * rows * d_model * d_ff + 3 * rows * d_ff; bytes_moved, the gate's
// traffic (24 * rows * d_ff); status, 390 (ok) or a refusal code with out empty (codes: see the
// family's status table).
BlockResult block_reply(const Floats& x, const Floats& w_gate, const Floats& w_up, const Floats& w_down, int64_t rows,
                        int64_t d_model, int64_t d_ff) {
  BlockResult r = swiglu_ffn_block(x, w_gate, w_up, w_down, rows, d_model, d_ff);
  reply::check_record_reply(r, r.out);
  return r;
}

}  // namespace

const Module& module() {
  static const Module m{"mlpk.gated_ffn", {
      fn("gate_bytes_moved", &gate_bytes_moved),
      fn("swiglu_gate", &gate_reply<swiglu_gate>),
      fn("geglu_tanh_gate", &gate_reply<geglu_tanh_gate>),
      fn("geglu_tanh_fast_gate", &gate_reply<geglu_tanh_fast_gate>),
      fn("geglu_erf_gate", &gate_reply<geglu_erf_gate>),
      fn("swiglu_ffn_block", &block_reply),
  }};
  return m;
}

}  // namespace vorn::lib::mlpk::gated_ffn
