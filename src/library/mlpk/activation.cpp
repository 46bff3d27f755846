// Module mlpk.activation: GELU in its erf and tanh forms with their
// derivatives, the agreement of the two forms over a grid, and the gated
// activation act(gate) * up on flat buffers with its backward pass and a
// central-difference check of that pass.
//
// The forward and backward passes split their n elements into W items
// (W = the physical cores, 1 below 32,768 elements or when n < W), item w
// taking [w * (n / W), (w + 1) * (n / W)) and the last item the rest, and
// always run on the CPU pool with denormals flushed, also for one item.
// The scalar functions, the grid and the gradient check's perturbations,
// sums and comparisons run on the calling thread in its own mode.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/activations.h"
#include "library/mlpk/activation.h"
#include "library/mlpk/contract.h"

namespace vorn::lib::mlpk::activation {

using Floats = std::vector<double>;

struct ActOut {
  Floats values;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t kind = 0;
  int64_t status = 0;
};
VORN_RECORD(ActOut, values, rows, cols, kind, status)

struct ActGrad {
  Floats grad_up;
  Floats grad_gate;
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t status = 0;
};
VORN_RECORD(ActGrad, grad_up, grad_gate, rows, cols, status)

struct GeluAgreement {
  double max_abs_diff = 0;
  double tolerance = 0;
  bool agree = false;
  double worst_x = 0;
  int64_t points = 0;
  int64_t status = 0;
};
VORN_RECORD(GeluAgreement, max_abs_diff, tolerance, agree, worst_x, points, status)

namespace {

constexpr double kC = 0.7978845608028654;  // sqrt(2 / pi)
constexpr double kA = 0.044715;
constexpr double kA3 = 0.134145;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
// Largest grid of the agreement check.
constexpr int64_t kMaxPoints = int64_t{1} << 24;

double gelu_erf(double x) { return (0.5 * x) * (1.0 + mlp_erf(x / kSqrt2)); }

// tanh of the tanh form's clamped argument.
double tanh_form_t(double x) { return activations::clamped_tanh((kC * x) * ((kA * x) * x + 1.0)); }

double gelu_tanh(double x) { return (0.5 * (1.0 + tanh_form_t(x))) * x; }

double gelu_erf_grad(double x) {
  if (!std::isfinite(x)) return 0.0;
  const double cdf = 0.5 * (1.0 + mlp_erf(x / kSqrt2));
  const double pdf = rt::exp((-0.5 * x) * x) / kSqrt2Pi;
  return rt::fma(x, pdf, cdf);
}

double gelu_tanh_grad(double x) {
  const double t = tanh_form_t(x);
  return 0.5 * (1.0 + t) + ((1.0 - t * t) * (0.5 * x)) * (kC * (1.0 + (kA3 * x) * x));
}

double act(int64_t kind, double x) {
  if (kind == 0) return x / (1.0 + rt::exp(-x));
  if (kind == 1) return gelu_tanh(x);
  return std::isfinite(x) ? gelu_erf(x) : x;
}

// The first failing shape rule of the gated kernels, or 390.
int64_t shape_check(int64_t rows, int64_t cols, int64_t kind, std::initializer_list<std::size_t> lengths) {
  if (rows < 1 || cols < 1) return kEmptyDimension;
  if (rows > kMaxRows || cols > kMaxWidth) return kDimensionTooLarge;
  if (cols > kWorkBudget / rows) return kWorkBudgetExceeded;
  if (kind < 0 || kind > 2) return kUnknownActivation;
  const auto n = static_cast<std::size_t>(rows * cols);
  for (std::size_t len : lengths)
    if (len < n) return kLengthMismatch;
  return kOk;
}

// Runs body(begin, end) over [0, n) as the kernels' items on the pool.
template <class Body>
void for_items(int64_t n, const Body& body) {
  int64_t w = parallel::physical_cores();
  if (w < 1 || n < kParallelElements || n < w) w = 1;
  const int64_t q = n / w;
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t begin = item * q;
        body(begin, item == w - 1 ? n : begin + q);
      },
      parallel::FpMode::flush_denormals);
}

void forward(const double* up, const double* gate, int64_t n, int64_t kind, double* out) {
  for_items(n, [&](int64_t b, int64_t e) {
    switch (kind) {
      case 0:
        for (int64_t i = b; i < e; ++i) out[i] = act(0, gate[i]) * up[i];
        break;
      case 1:
        for (int64_t i = b; i < e; ++i) out[i] = act(1, gate[i]) * up[i];
        break;
      default:
        for (int64_t i = b; i < e; ++i) out[i] = act(2, gate[i]) * up[i];
        break;
    }
  });
}

void backward(const double* grad_out, const double* up, const double* gate, int64_t n, int64_t kind,
              double* grad_up, double* grad_gate) {
  for_items(n, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i) {
      const double x = gate[i], g = grad_out[i];
      const double p = g * up[i];
      if (kind == 0) {
        const double s = 1.0 / (1.0 + rt::exp(-x));
        grad_up[i] = g * (x * s);
        grad_gate[i] = (p * s) * (1.0 + x * (1.0 - s));
      } else if (kind == 1) {
        grad_up[i] = g * act(1, x);
        grad_gate[i] = p * (std::isfinite(x) ? gelu_tanh_grad(x) : 0.0);
      } else {
        grad_up[i] = g * act(2, x);
        grad_gate[i] = p * gelu_erf_grad(x);
      }
    }
  });
}

}  // namespace

// GELU in its exact (erf) form, x * Phi(x) = 0.5 x (1 + erf(x / sqrt 2)), with the kernels' own erf
// approximation (about 5e-9 from the exact error function).
// Returns: GELU(x).
double mlp_gelu_erf(double x) { return gelu_erf(x); }
// Derivative of the erf-form GELU, Phi(x) + x phi(x), with the standard normal CDF Phi and density
// phi.
// Returns: dGELU/dx at x.
double mlp_gelu_erf_grad(double x) { return gelu_erf_grad(x); }
// Derivative of the tanh-form GELU approximation 0.5 x (1 + tanh(sqrt(2/pi) (x + 0.044715 x^3))).
// Returns: the derivative at x.
double mlp_gelu_tanh_grad(double x) { return gelu_tanh_grad(x); }

// Compares the erf and tanh forms of GELU on points evenly spaced grid values from lo to hi
// (inclusive) and reports the worst gap. A lo not below hi, a non-finite bound, or points outside
// 1..2^24 answer status 392 with the other fields zero.
// Returns: a GeluAgreement record: max_abs_diff, the largest |erf form - tanh form|; tolerance, 2
// (1 + |GELU|) 1e-14 at the worst point (2e-14 when every gap is 0); agree, true when max_abs_diff
// <= tolerance; worst_x, where the largest gap is; points; status, 390 (ok) or 392 (codes: see the
// family's status table).
GeluAgreement mlp_gelu_agreement(double lo, double hi, int64_t points) {
  GeluAgreement r;
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || points < 1 || points > kMaxPoints) {
    r.status = kLengthMismatch;
    return r;
  }
  const double step = points == 1 ? 0.0 : (hi - lo) / static_cast<double>(points - 1);
  double worst = 0.0, worst_x = 0.0, tol = 2e-14;
  for (int64_t i = 0; i < points; ++i) {
    const double x = rt::fma(static_cast<double>(i), step, lo);
    const double g = std::isfinite(x) ? gelu_erf(x) : x;
    const double d = std::fabs(g - gelu_tanh(x));
    if (d > worst) {
      worst = d;
      worst_x = x;
      tol = (2.0 * (1.0 + std::fabs(g))) * 1e-14;
    }
  }
  r.max_abs_diff = worst;
  r.tolerance = tol;
  r.agree = tol >= worst;
  r.worst_x = worst_x;
  r.points = points;
  r.status = kOk;
  return r;
}

// Gated activation of an FFN on rows x cols flat row-major buffers: out = act(gate) * up element by
// element, with act chosen by kind (0 SiLU for SwiGLU, 1 GELU tanh form, 2 GELU erf form for
// GeGLU). Runs on the CPU pool for long buffers with results identical to one worker. Sizes: rows
// and cols at least 1, at most 2^24 and 2^20, their product at most 2^38, a known kind, and both
// lists at least rows * cols long.
// Returns: an ActOut record: values, the rows * cols products; rows; cols; kind; status, 390 (ok)
// or the first failing rule (391, 393, 394, 397 unknown activation, 392) with values empty and
// rows, cols zero (codes: see the family's status table).
ActOut gated_ffn_fwd_flat(const Floats& up, const Floats& gate, int64_t rows, int64_t cols, int64_t kind) {
  ActOut r;
  r.kind = kind;
  r.status = shape_check(rows, cols, kind, {up.size(), gate.size()});
  if (r.status != kOk) return r;
  const int64_t n = rows * cols;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  huge_pages::assign_zeros(r.values, static_cast<std::size_t>(n));
  forward(up.data(), gate.data(), n, kind, r.values.data());
  r.rows = rows;
  r.cols = cols;
  reply::check_record_reply(r, r.values);
  return r;
}

// Backward pass of `mlpk.activation.gated_ffn_fwd_flat`: given grad_out, up and gate (rows x cols,
// flat row-major) and the activation kind, the gradients grad_up = grad_out * act(gate) and
// grad_gate = grad_out * up * act'(gate). Sizes are checked as for the forward pass, grad_out
// included.
// Returns: an ActGrad record: grad_up and grad_gate, rows * cols values each; rows; cols; status,
// 390 (ok) or the first failing rule with empty lists (codes: see the family's status table).
ActGrad gated_ffn_bwd_flat(const Floats& grad_out, const Floats& up, const Floats& gate, int64_t rows, int64_t cols,
                           int64_t kind) {
  ActGrad r;
  r.status = shape_check(rows, cols, kind, {grad_out.size(), up.size(), gate.size()});
  if (r.status != kOk) return r;
  const int64_t n = rows * cols;
  guard::check_allocation(2 * static_cast<uint64_t>(n), sizeof(double));
  huge_pages::assign_zeros(r.grad_up, static_cast<std::size_t>(n));
  huge_pages::assign_zeros(r.grad_gate, static_cast<std::size_t>(n));
  backward(grad_out.data(), up.data(), gate.data(), n, kind, r.grad_up.data(), r.grad_gate.data());
  r.rows = rows;
  r.cols = cols;
  reply::check_record_reply(r, r.grad_up, r.grad_gate);
  return r;
}

// Checks the gated backward pass against central differences: for every element, (sum of outputs
// with gate[i] + eps - sum with gate[i] - eps) / (2 eps) against the analytic grad_gate for a
// grad_out of ones. The allowed error is (1 + |numeric|) (eps^2 + 1e-9), plus 1e-6 for the erf
// kind. Sizes as `mlpk.activation.gated_ffn_fwd_flat`; an eps that is not positive answers status
// 392. Work grows with (rows * cols)^2.
// Returns: a GeluAgreement record: max_abs_diff, the largest |analytic - numeric|; tolerance, the
// allowed error at that element; agree, true when within it; worst_x, that element's gate value;
// points, rows * cols; status, 390 (ok) or a refusal code (codes: see the family's status table).
GeluAgreement swiglu_gradcheck_flat(const Floats& up, const Floats& gate, int64_t rows, int64_t cols, int64_t kind,
                                    double eps) {
  GeluAgreement r;
  r.status = shape_check(rows, cols, kind, {up.size(), gate.size()});
  if (r.status == kOk && !(eps > 0.0 && std::isfinite(eps))) r.status = kLengthMismatch;
  if (r.status != kOk) return r;
  const int64_t n = rows * cols;
  const auto un = static_cast<uint64_t>(n);
  // 2 n^2 additions, eight independent sums at a time: n^2 steps.
  guard::charge(un, un);
  const auto sn = static_cast<std::size_t>(n);

  const Floats ones(sn, 1.0);
  Floats grad_up(sn), grad_gate(sn);
  backward(ones.data(), up.data(), gate.data(), n, kind, grad_up.data(), grad_gate.data());

  // The forward values of the unperturbed gate, and of each element moved
  // up and down by eps (the other elements unchanged). Each forward sum then
  // differs from the unperturbed one only in its element i.
  Floats base(sn), plus(sn), minus(sn);
  forward(up.data(), gate.data(), n, kind, base.data());
  for (std::size_t i = 0; i < sn; ++i) {
    plus[i] = gate[i] + eps;
    minus[i] = gate[i] - eps;
  }
  forward(up.data(), plus.data(), n, kind, plus.data());
  forward(up.data(), minus.data(), n, kind, minus.data());

  // prefix[i]: the running sum from 0.0 over base[0 .. i-1], in index order.
  Floats prefix(sn + 1, 0.0);
  for (std::size_t i = 0; i < sn; ++i) prefix[i + 1] = prefix[i] + base[i];

  double worst = 0.0, worst_x = 0.0, tol = 1e-9;
  const double eps2 = eps * eps;
  const double two_eps = 2.0 * eps;
  // Four elements at a time: eight independent running sums, each in index
  // order, finishing over the common tail together.
  constexpr std::size_t kGroup = 4;
  for (std::size_t i0 = 0; i0 < sn; i0 += kGroup) {
    const std::size_t g = sn - i0 < kGroup ? sn - i0 : kGroup;
    double sp[kGroup] = {}, sm[kGroup] = {};
    for (std::size_t k = 0; k < g; ++k) {
      const std::size_t i = i0 + k;
      sp[k] = prefix[i] + plus[i];
      sm[k] = prefix[i] + minus[i];
      for (std::size_t j = i + 1; j < i0 + g; ++j) {
        sp[k] = sp[k] + base[j];
        sm[k] = sm[k] + base[j];
      }
    }
    for (std::size_t j = i0 + g; j < sn; ++j) {
      const double v = base[j];
      for (std::size_t k = 0; k < kGroup; ++k) {
        sp[k] = sp[k] + v;
        sm[k] = sm[k] + v;
      }
    }
    for (std::size_t k = 0; k < g; ++k) {
      const std::size_t i = i0 + k;
      const double num = (sp[k] - sm[k]) / two_eps;
      const double err = std::fabs(grad_gate[i] - num);
      const double scale = 1.0 + std::fabs(num);
      double t = rt::fma(scale, eps2, scale * 1e-9);
      if (kind == 2) t = t + 1e-6;
      if (err > worst) {
        worst = err;
        tol = t;
        worst_x = gate[i];
      }
    }
  }
  r.max_abs_diff = worst;
  r.tolerance = tol;
  r.agree = tol >= worst;
  r.worst_x = worst_x;
  r.points = n;
  return r;
}

const Module& module() {
  static const Module m{"mlpk.activation", {
      fn("mlp_gelu_erf", &mlp_gelu_erf),
      fn("mlp_gelu_erf_grad", &mlp_gelu_erf_grad),
      fn("mlp_gelu_tanh_grad", &mlp_gelu_tanh_grad),
      fn("mlp_gelu_agreement", &mlp_gelu_agreement),
      fn("gated_ffn_fwd_flat", &gated_ffn_fwd_flat),
      fn("gated_ffn_bwd_flat", &gated_ffn_bwd_flat),
      fn("swiglu_gradcheck_flat", &swiglu_gradcheck_flat),
  }};
  return m;
}

}  // namespace vorn::lib::mlpk::activation
