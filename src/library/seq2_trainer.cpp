// Module seq2_trainer: a sequence-to-scalar regressor (two stacked LSTM
// layers, a ReLU dense layer, a linear head) with its forward pass, mean
// squared error, exact gradient and mini-batch Adam training.
//
// All weights travel as one flat vector, the ten blocks of Seq2Params in
// field order (W1, U1, b1, W2, U2, b2, dense_W, dense_b, head_w, head_b);
// gradients and Adam's moments use the same layout. Gate rows come in four
// groups of H (input, forget, candidate, output). The gates use the plain
// logistic 1 / (1 + exp(-x)) and the clamped tanh of library/activations.h.
//
// Two builds of the kernels: the scalar one forms every dot product as one
// ascending chain of fused multiply-adds from 0.0; the vector one takes full
// blocks of 8 with two 4-lane accumulators, adds them lane by lane, reduces
// the lanes as (l0 + l2) + (l1 + l3) and finishes the rest with a chain.
// Row updates g += d * v are element-wise fused multiply-adds in both.
//
// Training splits each mini-batch into at most min(workers, batch) items on
// the worker pool (flush-to-zero inside items); the reduction, clipping,
// Adam and validation run on the calling thread in item order, so results
// depend on the worker count only through summation order, and dropout masks
// depend only on the seed, the sequence and the epoch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/work_meter.h"
#include "library/activations.h"
#include "library/seq_nn.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::seq2_trainer {

using Vec = std::vector<double>;

struct Seq2Params {
  int64_t input_dim = 0;
  int64_t hidden_dim = 0;
  int64_t dense_dim = 0;
  Vec W1, U1, b1, W2, U2, b2, dense_W, dense_b, head_w, head_b;
};
VORN_RECORD(Seq2Params, input_dim, hidden_dim, dense_dim, W1, U1, b1, W2, U2, b2, dense_W, dense_b, head_w, head_b)

struct Seq2TrainResult {
  Seq2Params params;
  Vec train_loss;
  Vec val_loss;
  int64_t best_epoch = -1;
  int64_t epochs_run = 0;
};
VORN_RECORD(Seq2TrainResult, params, train_loss, val_loss, best_epoch, epochs_run)

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

uint64_t mul(uint64_t a, uint64_t b) { return guard::saturating_product(a, b); }
uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Block offsets of the flat vector for sizes I, H, D (each at least 1 and
// small enough that no offset overflows: checked by the callers).
struct Layout {
  std::size_t I = 0, H = 0, D = 0;
  std::size_t W1 = 0, U1 = 0, b1 = 0, W2 = 0, U2 = 0, b2 = 0, dW = 0, db = 0, hw = 0, hb = 0, P = 0;
  Layout(std::size_t i, std::size_t h, std::size_t d) : I(i), H(h), D(d) {
    U1 = 4 * H * I;
    b1 = U1 + 4 * H * H;
    W2 = b1 + 4 * H;
    U2 = W2 + 4 * H * H;
    b2 = U2 + 4 * H * H;
    dW = b2 + 4 * H;
    db = dW + D * H;
    hw = db + D;
    hb = hw + D;
    P = hb + 1;
  }
};

// P for sizes of at least 1, saturating instead of wrapping.
uint64_t flat_length(uint64_t I, uint64_t H, uint64_t D) {
  const uint64_t four_h = mul(4, H);
  uint64_t p = mul(four_h, add(add(I, mul(3, H)), 2));
  return add(add(p, mul(D, add(H, 2))), 1);
}

bool sizes_usable(int64_t I, int64_t H, int64_t D) { return I >= 1 && H >= 1 && D >= 1; }

// The least text of the parameters of usable sizes: the three sizes and
// the ten lists of Float64s.
uint64_t least_params_text(uint64_t I, uint64_t H, uint64_t D) {
  const uint64_t four_h = mul(4, H), gates_h = mul(four_h, H);
  const uint64_t lengths[] = {mul(four_h, I), gates_h, four_h, gates_h, gates_h, four_h, mul(D, H), D, D, 1};
  uint64_t text = 3 * guard::kLeastIntText;
  for (const uint64_t n : lengths) text = add(text, guard::least_list_text(n, guard::kLeastFloatText));
  return guard::least_record_text(10, 13, text);
}

bool consistent(const Seq2Params& p) {
  if (!sizes_usable(p.input_dim, p.hidden_dim, p.dense_dim)) return false;
  const auto I = static_cast<uint64_t>(p.input_dim), H = static_cast<uint64_t>(p.hidden_dim),
             D = static_cast<uint64_t>(p.dense_dim);
  const uint64_t four_h = mul(4, H), gates_h = mul(four_h, H);
  return p.W1.size() == mul(four_h, I) && p.U1.size() == gates_h && p.b1.size() == four_h &&
         p.W2.size() == gates_h && p.U2.size() == gates_h && p.b2.size() == four_h && p.dense_W.size() == mul(D, H) &&
         p.dense_b.size() == D && p.head_w.size() == D && p.head_b.size() == 1;
}

Vec flatten(const Seq2Params& p) {
  Vec w;
  w.reserve(flat_length(static_cast<uint64_t>(p.input_dim), static_cast<uint64_t>(p.hidden_dim),
                        static_cast<uint64_t>(p.dense_dim)));
  for (const Vec* block : {&p.W1, &p.U1, &p.b1, &p.W2, &p.U2, &p.b2, &p.dense_W, &p.dense_b, &p.head_w, &p.head_b})
    w.insert(w.end(), block->begin(), block->end());
  return w;
}

Seq2Params unflatten(const Vec& w, int64_t input_dim, int64_t hidden_dim, int64_t dense_dim) {
  const Layout L(static_cast<std::size_t>(input_dim), static_cast<std::size_t>(hidden_dim),
                 static_cast<std::size_t>(dense_dim));
  auto range = [&](std::size_t from, std::size_t to) { return Vec(w.begin() + from, w.begin() + to); };
  Seq2Params p;
  p.input_dim = input_dim;
  p.hidden_dim = hidden_dim;
  p.dense_dim = dense_dim;
  p.W1 = range(0, L.U1);
  p.U1 = range(L.U1, L.b1);
  p.b1 = range(L.b1, L.W2);
  p.W2 = range(L.W2, L.U2);
  p.U2 = range(L.U2, L.b2);
  p.b2 = range(L.b2, L.dW);
  p.dense_W = range(L.dW, L.db);
  p.dense_b = range(L.db, L.hw);
  p.head_w = range(L.hw, L.hb);
  p.head_b = range(L.hb, L.P);
  return p;
}

// ---- Kernels ---------------------------------------------------------------

enum class Build { scalar, vector };

double dot(const double* a, const double* b, std::size_t n, Build build) {
  std::size_t k = 0;
  double total = 0.0;
  if (build == Build::vector && n >= 8) {
    double lo[4] = {0.0, 0.0, 0.0, 0.0}, hi[4] = {0.0, 0.0, 0.0, 0.0};
    for (; k + 8 <= n; k += 8)
      for (int l = 0; l < 4; ++l) {
        lo[l] = rt::fma(a[k + l], b[k + l], lo[l]);
        hi[l] = rt::fma(a[k + 4 + l], b[k + 4 + l], hi[l]);
      }
    double lane[4];
    for (int l = 0; l < 4; ++l) lane[l] = lo[l] + hi[l];
    total = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  }
  for (; k < n; ++k) total = rt::fma(a[k], b[k], total);
  return total;
}

// g[k] += d * v[k], one fused step each.
void row_update(double* g, double d, const double* v, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) g[k] = rt::fma(d, v[k], g[k]);
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

double relu(double x) { return x > 0.0 ? x : 0.0; }

uint64_t draw(uint64_t& state) {
  state = numeric::xorshift64::step(state);
  return state >> 11;
}

// Pre-activations z[r] = (W row r . input) + b[r] + (U row r . h) of one
// layer, every row from the state before any unit changes.
void pre_activations(double* z, const double* W, const double* U, const double* b, const double* input,
                     std::size_t in, const double* h, std::size_t H, Build build) {
  for (std::size_t r = 0; r < 4 * H; ++r)
    z[r] = (dot(W + r * in, input, in, build) + b[r]) + dot(U + r * H, h, H, build);
}

// One cell update from the pre-activations: gates (when wanted) stored in
// row order, c and h written.
void cell_update(const double* z, const double* c_prev, double* c, double* tanh_c, double* h, double* gates,
                 std::size_t H) {
  for (std::size_t j = 0; j < H; ++j) {
    const double i = logistic(z[j]), f = logistic(z[H + j]), g = activations::clamped_tanh(z[2 * H + j]),
                 o = logistic(z[3 * H + j]);
    const double cj = rt::fma(i, g, f * c_prev[j]);
    const double tc = activations::clamped_tanh(cj);
    if (gates) {
      gates[j] = i;
      gates[H + j] = f;
      gates[2 * H + j] = g;
      gates[3 * H + j] = o;
    }
    c[j] = cj;
    if (tanh_c) tanh_c[j] = tc;
    h[j] = o * tc;
  }
}

// Model output for one sequence; scratch holds 8H + D values.
double predict_one(const double* w, const Layout& L, const double* x, std::size_t T, double* scratch, Build build) {
  const std::size_t I = L.I, H = L.H, D = L.D;
  double *h1 = scratch, *c1 = scratch + H, *h2 = scratch + 2 * H, *c2 = scratch + 3 * H, *z = scratch + 4 * H,
         *a = scratch + 8 * H;
  std::fill(scratch, scratch + 4 * H, 0.0);
  for (std::size_t t = 0; t < T; ++t) {
    pre_activations(z, w + L.W1, w + L.U1, w + L.b1, x + t * I, I, h1, H, build);
    cell_update(z, c1, c1, nullptr, h1, nullptr, H);
    pre_activations(z, w + L.W2, w + L.U2, w + L.b2, h1, H, h2, H, build);
    cell_update(z, c2, c2, nullptr, h2, nullptr, H);
  }
  for (std::size_t u = 0; u < D; ++u) a[u] = relu(dot(w + L.dW + u * H, h2, H, build) + w[L.db + u]);
  return dot(w + L.hw, a, D, build) + w[L.hb];
}

// Region offsets of one sample's workspace (18H + 4D + 16HT values).
struct Workspace {
  std::size_t z, delta, dh1, dc1, dh2, dc2, dh_prev, dx2, da, a, a_drop, dense_mask, gates1, gates2, h1, c1, tc1,
      h1_drop, h1_mask, h2, c2, tc2, size;
  Workspace(std::size_t H, std::size_t D, std::size_t T) {
    z = 0;
    delta = 4 * H;
    dh1 = 8 * H;
    dc1 = 9 * H;
    dh2 = 10 * H;
    dc2 = 11 * H;
    dh_prev = 12 * H;
    dx2 = 13 * H;
    da = 14 * H;
    a = da + D;
    a_drop = a + D;
    dense_mask = a_drop + D;
    gates1 = dense_mask + D;
    gates2 = gates1 + 4 * H * T;
    h1 = gates2 + 4 * H * T;
    c1 = h1 + H * (T + 1);
    tc1 = c1 + H * (T + 1);
    h1_drop = tc1 + H * T;
    h1_mask = h1_drop + H * T;
    h2 = h1_mask + H * T;
    c2 = h2 + H * (T + 1);
    tc2 = c2 + H * (T + 1);
    size = tc2 + H * T;
  }
};

// Deltas of one layer's gates at one step from the running dh and dc (dc
// becomes f * dc).
void gate_deltas(const double* gates, const double* tanh_c, const double* c_prev, const double* dh, double* dc,
                 double* delta, std::size_t H) {
  for (std::size_t j = 0; j < H; ++j) {
    const double i = gates[j], f = gates[H + j], g = gates[2 * H + j], o = gates[3 * H + j], tau = tanh_c[j];
    const double d = rt::fma(o * dh[j], 1.0 - tau * tau, dc[j]);
    delta[j] = (1.0 - i) * (i * (g * d));
    delta[H + j] = (1.0 - f) * (f * (d * c_prev[j]));
    delta[2 * H + j] = rt::fma(-g, g, 1.0) * (i * d);
    delta[3 * H + j] = (1.0 - o) * (o * (tau * dh[j]));
    dc[j] = f * d;
  }
}

// Training-mode forward and backpropagation through time of one sequence:
// adds lambda * d(y - target)^2 / dw into g and returns y - target. With
// p = 0 the two mask regions must already hold 1.0.
double sample_grad(const double* w, const Layout& L, const double* x, std::size_t T, uint64_t rng, double target,
                   double lambda, double p, double* ws, double* g, Build build) {
  const std::size_t I = L.I, H = L.H, D = L.D;
  const Workspace S(H, D, T);
  double *z = ws + S.z, *delta = ws + S.delta;
  double *dh1 = ws + S.dh1, *dc1 = ws + S.dc1, *dh2 = ws + S.dh2, *dc2 = ws + S.dc2, *dh_prev = ws + S.dh_prev,
         *dx2 = ws + S.dx2;
  double *da = ws + S.da, *a = ws + S.a, *a_drop = ws + S.a_drop, *dense_mask = ws + S.dense_mask;
  double *h1 = ws + S.h1, *c1 = ws + S.c1, *tc1 = ws + S.tc1, *h1_drop = ws + S.h1_drop, *h1_mask = ws + S.h1_mask;
  double *h2 = ws + S.h2, *c2 = ws + S.c2, *tc2 = ws + S.tc2;
  const bool dropout = p > 0.0;
  const double keep = dropout ? 1.0 / (1.0 - p) : 1.0;
  auto mask = [&] { return p <= static_cast<double>(draw(rng)) * 0x1p-53 ? keep : 0.0; };

  std::fill(h1, h1 + H, 0.0);
  std::fill(c1, c1 + H, 0.0);
  std::fill(h2, h2 + H, 0.0);
  std::fill(c2, c2 + H, 0.0);
  for (std::size_t t = 0; t < T; ++t) {
    double* gates1 = ws + S.gates1 + t * 4 * H;
    pre_activations(z, w + L.W1, w + L.U1, w + L.b1, x + t * I, I, h1 + t * H, H, build);
    cell_update(z, c1 + t * H, c1 + (t + 1) * H, tc1 + t * H, h1 + (t + 1) * H, gates1, H);
    for (std::size_t j = 0; j < H; ++j) {
      const double hj = h1[(t + 1) * H + j];
      if (dropout) {
        const double m = mask();
        h1_mask[t * H + j] = m;
        h1_drop[t * H + j] = m * hj;
      } else {
        h1_drop[t * H + j] = hj;
      }
    }
    pre_activations(z, w + L.W2, w + L.U2, w + L.b2, h1_drop + t * H, H, h2 + t * H, H, build);
    cell_update(z, c2 + t * H, c2 + (t + 1) * H, tc2 + t * H, h2 + (t + 1) * H, ws + S.gates2 + t * 4 * H, H);
  }
  const double* h2_last = h2 + T * H;
  for (std::size_t u = 0; u < D; ++u) {
    a[u] = relu(dot(w + L.dW + u * H, h2_last, H, build) + w[L.db + u]);
    if (dropout) {
      dense_mask[u] = mask();
      a_drop[u] = dense_mask[u] * a[u];
    } else {
      a_drop[u] = a[u];
    }
  }
  const double y = dot(w + L.hw, a_drop, D, build) + w[L.hb];
  const double r = y - target;
  const double dy = (r * 2.0) * lambda;

  g[L.hb] += dy;
  row_update(g + L.hw, dy, a_drop, D);
  for (std::size_t u = 0; u < D; ++u) {
    da[u] = a[u] > 0.0 ? (dy * w[L.hw + u]) * dense_mask[u] : 0.0;
    g[L.db + u] += da[u];
    row_update(g + L.dW + u * H, da[u], h2_last, H);
  }
  std::fill(dh1, dh1 + 4 * H, 0.0);  // dh1, dc1, dh2, dc2
  for (std::size_t u = 0; u < D; ++u) row_update(dh2, da[u], w + L.dW + u * H, H);

  for (std::size_t t = T; t-- > 0;) {
    gate_deltas(ws + S.gates2 + t * 4 * H, tc2 + t * H, c2 + t * H, dh2, dc2, delta, H);
    std::fill(dh_prev, dh_prev + 2 * H, 0.0);  // dh_prev, dx2
    const double* input = h1_drop + t * H;
    const double* h2_prev = h2 + t * H;
    for (std::size_t r2 = 0; r2 < 4 * H; ++r2) {
      const double d = delta[r2];
      row_update(g + L.W2 + r2 * H, d, input, H);
      row_update(g + L.U2 + r2 * H, d, h2_prev, H);
      g[L.b2 + r2] += d;
      row_update(dh_prev, d, w + L.U2 + r2 * H, H);
      row_update(dx2, d, w + L.W2 + r2 * H, H);
    }
    std::copy(dh_prev, dh_prev + H, dh2);
    for (std::size_t j = 0; j < H; ++j) dh1[j] = rt::fma(dx2[j], h1_mask[t * H + j], dh1[j]);

    gate_deltas(ws + S.gates1 + t * 4 * H, tc1 + t * H, c1 + t * H, dh1, dc1, delta, H);
    std::fill(dh_prev, dh_prev + H, 0.0);
    const double* xt = x + t * I;
    const double* h1_prev = h1 + t * H;
    for (std::size_t r1 = 0; r1 < 4 * H; ++r1) {
      const double d = delta[r1];
      row_update(g + L.W1 + r1 * I, d, xt, I);
      row_update(g + L.U1 + r1 * H, d, h1_prev, H);
      g[L.b1 + r1] += d;
      row_update(dh_prev, d, w + L.U1 + r1 * H, H);
    }
    std::copy(dh_prev, dh_prev + H, dh1);
  }
  return r;
}

// Multiply-adds of one forward pass over one sequence.
uint64_t sequence_cost(uint64_t I, uint64_t H, uint64_t D, uint64_t T) {
  const uint64_t step = mul(mul(4, H), add(I, mul(3, H)));
  return add(mul(T, step), mul(D, add(H, 1)));
}

// Multiply-adds of one backward pass: per step the 4 H gate rows of each
// layer, their weights', recurrent weights' and inputs' updates (I + 6 H in
// all), and the dense layer's 2 D H + D.
uint64_t backward_cost(uint64_t I, uint64_t H, uint64_t D, uint64_t T) {
  const uint64_t step = mul(mul(4, H), add(I, mul(6, H)));
  return add(mul(T, step), mul(D, add(mul(2, H), 1)));
}

// Steps of one forward pass over one sequence: its multiply-adds (each a call
// of the C library's fma, ~3 ns measured in either build: a few ops) and, for
// each step and unit, its 10 gate activations and 8 gate rows begun (~180 ns
// measured at 1 to 64 units).
uint64_t forward_steps(const Layout& L, uint64_t T) {
  return add(mul(sequence_cost(L.I, L.H, L.D, T), guard::kFewOps), mul(mul(T, L.H), 14 * guard::kFormula));
}

// Steps of one sample's gradient: the forward pass, the backward pass's
// multiply-adds (as the forward's), each step's 8 H gate rows (~14 ns each
// measured, their deltas included) and, with dropout, one draw per masked
// value.
uint64_t gradient_steps(const Layout& L, uint64_t T, bool dropout) {
  const uint64_t draws = dropout ? mul(add(mul(T, L.H), L.D), guard::kFewOps) : 0;
  const uint64_t backward =
      add(mul(backward_cost(L.I, L.H, L.D, T), guard::kFewOps), mul(T, mul(8 * L.H, guard::kFormula)));
  return add(add(forward_steps(L, T), backward), draws);
}

// Handing one batch to the worker pool wakes all its threads: ~180 us of the
// caller's time and ~300 us of CPU in all (2 or 4 items of a few multiply-adds
// each, 15 cores, the machine at load 5), against the ~85 us of CPU the
// kernels around it now leave per step of 2^15: paid between, far above any
// unit of the ladder.
constexpr uint64_t kPoolHandoffSteps = uint64_t{15} << 15;

// Whether xs holds n sequences of T steps for this record.
bool sequences_fit(const Seq2Params& p, const Vec& xs, int64_t n, int64_t T, int64_t I) {
  return consistent(p) && n >= 1 && T >= 1 && I == p.input_dim &&
         xs.size() == mul(mul(static_cast<uint64_t>(n), static_cast<uint64_t>(T)), static_cast<uint64_t>(I));
}

[[noreturn]] void refuse(const char* function, const std::string& what) {
  refuse_invalid(std::string("seq2_trainer.") + function + ": " + what);
}

void require_size(const char* function, const char* name, int64_t v) {
  if (v < 0) refuse(function, std::string(name) + " = " + std::to_string(v) + " must not be negative");
}

void require_length(const char* function, const char* name, std::size_t have, uint64_t want, const char* sizes) {
  if (have == want) return;
  if (want == UINT64_MAX) refuse(function, std::string(name) + " has " + std::to_string(have) + " values, " + sizes +
                                                " is past 2^64");
  refuse(function, std::string(name) + " has " + std::to_string(have) + " values, " + sizes + " = " +
                       std::to_string(want));
}

// Refuses a record with a negative size, or sizes of at least 1 and a block
// of another length than they give; a record with a size of 0 passes (the
// callers answer it as before).
void require_params(const char* function, const Seq2Params& p) {
  require_size(function, "params.input_dim", p.input_dim);
  require_size(function, "params.hidden_dim", p.hidden_dim);
  require_size(function, "params.dense_dim", p.dense_dim);
  if (!sizes_usable(p.input_dim, p.hidden_dim, p.dense_dim)) return;
  const auto I = static_cast<uint64_t>(p.input_dim), H = static_cast<uint64_t>(p.hidden_dim),
             D = static_cast<uint64_t>(p.dense_dim);
  const uint64_t four_h = mul(4, H), gates_h = mul(four_h, H);
  require_length(function, "params.W1", p.W1.size(), mul(four_h, I), "4 * hidden_dim * input_dim");
  require_length(function, "params.U1", p.U1.size(), gates_h, "4 * hidden_dim^2");
  require_length(function, "params.b1", p.b1.size(), four_h, "4 * hidden_dim");
  require_length(function, "params.W2", p.W2.size(), gates_h, "4 * hidden_dim^2");
  require_length(function, "params.U2", p.U2.size(), gates_h, "4 * hidden_dim^2");
  require_length(function, "params.b2", p.b2.size(), four_h, "4 * hidden_dim");
  require_length(function, "params.dense_W", p.dense_W.size(), mul(D, H), "dense_dim * hidden_dim");
  require_length(function, "params.dense_b", p.dense_b.size(), D, "dense_dim");
  require_length(function, "params.head_w", p.head_w.size(), D, "dense_dim");
  require_length(function, "params.head_b", p.head_b.size(), 1, "the head's bias count");
}

// Refuses sequences that do not fit the record: a negative size, an
// input_dim other than the record's, or (every size at least 1) an xs of
// another length than n_sequences * seq_len * input_dim.
void require_sequences(const char* function, const Seq2Params& p, const Vec& xs, int64_t n, int64_t T, int64_t I,
                       const char* xs_name = "xs", const char* n_name = "n_sequences") {
  require_params(function, p);
  require_size(function, n_name, n);
  require_size(function, "seq_len", T);
  require_size(function, "input_dim", I);
  if (I >= 1 && consistent(p) && I != p.input_dim)
    refuse(function, "input_dim = " + std::to_string(I) + " is not the record's input_dim " +
                         std::to_string(p.input_dim));
  if (n >= 1 && T >= 1 && consistent(p))
    require_length(function, xs_name, xs.size(),
                   mul(mul(static_cast<uint64_t>(n), static_cast<uint64_t>(T)), static_cast<uint64_t>(I)),
                   (std::string(n_name) + " * seq_len * input_dim").c_str());
}

// Refuses targets of another length than the sequences' count (at least 1).
void require_targets(const char* function, const Vec& ys, int64_t n, const char* ys_name = "ys",
                     const char* n_name = "n_sequences") {
  if (n >= 1) require_length(function, ys_name, ys.size(), static_cast<uint64_t>(n), n_name);
}

void require_sizes(const char* function, int64_t input_dim, int64_t hidden_dim, int64_t dense_dim) {
  require_size(function, "input_dim", input_dim);
  require_size(function, "hidden_dim", hidden_dim);
  require_size(function, "dense_dim", dense_dim);
}

Layout layout_of(const Seq2Params& p) {
  return Layout(static_cast<std::size_t>(p.input_dim), static_cast<std::size_t>(p.hidden_dim),
                static_cast<std::size_t>(p.dense_dim));
}

}  // namespace

// ---- Parameters --------------------------------------------------------------

// The number of weights of the sequence regressor (two stacked LSTM layers of hidden_dim units, a
// ReLU dense layer of dense_dim units and a linear head) for input_dim features: 4H (I + 3H + 2) +
// D (H + 2) + 1. A negative size is refused (invalid_arguments); a size of 0 answers 0; a count past the Int range (sizes whose weights no
// memory could hold, such as a hidden_dim past about 8.8e8) is refused (the generic failure).
// Returns: the flat weight count P.
int64_t seq2_weight_count(int64_t input_dim, int64_t hidden_dim, int64_t dense_dim) {
  require_sizes("seq2_weight_count", input_dim, hidden_dim, dense_dim);
  if (!sizes_usable(input_dim, hidden_dim, dense_dim)) return 0;
  using Wide = __int128;
  const Wide I = input_dim, H = hidden_dim, D = dense_dim;
  // Exact in 128 bits while H <= 2^32; past that 12 H^2 alone leaves the Int range.
  const bool exact = hidden_dim <= (int64_t{1} << 32);
  const Wide count = exact ? D * (H + 2) + 4 * H * (I + 3 * H + 2) + 1 : 0;
  if (!exact || count > INT64_MAX)
    fail("the weight count of input_dim " + std::to_string(input_dim) + ", hidden_dim " + std::to_string(hidden_dim) +
         " and dense_dim " + std::to_string(dense_dim) + " is past the Int range");
  return static_cast<int64_t>(count);
}

// Initial parameters of the sequence regressor: every weight matrix Xavier-uniform from the seeded
// xorshift64 stream (`seq_nn.xavier_flat`, a fixed seed offset per block, so the seed fixes
// everything), LSTM biases 0 except the forget-gate rows at 1.0, dense and head biases 0. A
// negative size is refused (invalid_arguments); a size of 0 answers the empty record (sizes 0,
// every list empty); sizes past the reply limits are refused (the generic failure).
// Returns: a Seq2Params record: input_dim, hidden_dim, dense_dim, then W1 (4H x I), U1 (4H x H), b1
// (4H), W2 (4H x H), U2 (4H x H), b2 (4H), dense_W (D x H), dense_b (D), head_w (D), head_b (1),
// matrices flat row-major with gate rows grouped input, forget, candidate, output.
Seq2Params seq2_init(int64_t input_dim, int64_t hidden_dim, int64_t dense_dim, int64_t seed) {
  require_sizes("seq2_init", input_dim, hidden_dim, dense_dim);
  if (!sizes_usable(input_dim, hidden_dim, dense_dim)) return {};
  const uint64_t P = flat_length(static_cast<uint64_t>(input_dim), static_cast<uint64_t>(hidden_dim),
                                 static_cast<uint64_t>(dense_dim));
  guard::check_allocation(P, sizeof(double));
  guard::check_result_text(least_params_text(static_cast<uint64_t>(input_dim), static_cast<uint64_t>(hidden_dim),
                                             static_cast<uint64_t>(dense_dim)));
  const int64_t I = input_dim, H = hidden_dim, D = dense_dim, rows = 4 * hidden_dim;
  auto seeded = [&](int64_t offset) {
    return static_cast<int64_t>(static_cast<uint64_t>(seed) + static_cast<uint64_t>(offset));
  };
  Seq2Params p;
  p.input_dim = I;
  p.hidden_dim = H;
  p.dense_dim = D;
  p.W1 = seq_nn::xavier_flat(rows, I, I, H, seed);
  p.U1 = seq_nn::xavier_flat(rows, H, H, H, seeded(1374772973));
  p.W2 = seq_nn::xavier_flat(rows, H, H, H, seeded(739982445));
  p.U2 = seq_nn::xavier_flat(rows, H, H, H, seeded(1779033703));
  p.dense_W = seq_nn::xavier_flat(D, H, H, D, seeded(1013904242));
  p.head_w = seq_nn::xavier_flat(1, D, D, 1, seeded(528734635));
  p.b1.assign(static_cast<std::size_t>(rows), 0.0);
  p.b2.assign(static_cast<std::size_t>(rows), 0.0);
  for (int64_t k = H; k < 2 * H; ++k) p.b1[static_cast<std::size_t>(k)] = p.b2[static_cast<std::size_t>(k)] = 1.0;
  p.dense_b.assign(static_cast<std::size_t>(D), 0.0);
  p.head_b.assign(1, 0.0);
  return p;
}

// Flattens a parameter record into one vector, the ten blocks in field order W1, U1, b1, W2, U2,
// b2, dense_W, dense_b, head_w, head_b (the layout of gradients too). A record with a negative
// size, or a block of another length than its sizes give, is refused (invalid_arguments); a record
// with a size of 0 answers [].
// Returns: the P weights (`seq2_trainer.seq2_weight_count`) as one list.
Vec seq2_export(const Seq2Params& params) {
  require_params("seq2_export", params);
  if (!consistent(params)) return {};
  return flatten(params);
}

// Rebuilds a parameter record from a flat vector in the layout of `seq2_trainer.seq2_export`. A
// negative size, or (sizes of at least 1) a vector of another length than the weight count, is
// refused (invalid_arguments); a size of 0 answers the empty record (sizes 0, lists empty).
// Returns: a Seq2Params record (fields as `seq2_trainer.seq2_init`).
Seq2Params seq2_from_flat(const Vec& flat, int64_t input_dim, int64_t hidden_dim, int64_t dense_dim) {
  require_sizes("seq2_from_flat", input_dim, hidden_dim, dense_dim);
  if (!sizes_usable(input_dim, hidden_dim, dense_dim)) return {};
  const uint64_t P = flat_length(static_cast<uint64_t>(input_dim), static_cast<uint64_t>(hidden_dim),
                                 static_cast<uint64_t>(dense_dim));
  if (P == UINT64_MAX)
    refuse("seq2_from_flat", "the weight count of input_dim " + std::to_string(input_dim) + ", hidden_dim " +
                                 std::to_string(hidden_dim) + " and dense_dim " + std::to_string(dense_dim) +
                                 " is past 2^64, no flat list holds it");
  require_length("seq2_from_flat", "flat", flat.size(), P, "the weight count of these sizes");
  guard::check_result_text(least_params_text(static_cast<uint64_t>(input_dim), static_cast<uint64_t>(hidden_dim),
                                             static_cast<uint64_t>(dense_dim)));
  return unflatten(flat, input_dim, hidden_dim, dense_dim);
}

// ---- Forward, loss, gradient ---------------------------------------------------

// Predicts one scalar per sequence: each sequence runs through the two LSTM layers, the last hidden
// state of the second through the ReLU dense layer and the linear head. xs holds n_sequences
// sequences of seq_len steps of input_dim features, flat in (sequence, step, feature) order. A
// record refused as by `seq2_trainer.seq2_export`, a negative size, input_dim other than the
// record's or a wrong xs length is refused (invalid_arguments); a size of 0 (or a record with one)
// answers [].
// Returns: one prediction per sequence, in input order.
Vec seq2_forward(const Seq2Params& params, const Vec& xs, int64_t n_sequences, int64_t seq_len, int64_t input_dim) {
  require_sequences("seq2_forward", params, xs, n_sequences, seq_len, input_dim);
  if (!sequences_fit(params, xs, n_sequences, seq_len, input_dim)) return {};
  const Layout L = layout_of(params);
  const auto n = static_cast<std::size_t>(n_sequences), T = static_cast<std::size_t>(seq_len);
  guard::charge(n, forward_steps(L, T));
  const Vec w = flatten(params);
  Vec scratch(8 * L.H + L.D, 0.0);
  Vec out(n);
  for (std::size_t s = 0; s < n; ++s)
    out[s] = predict_one(w.data(), L, xs.data() + s * T * L.I, T, scratch.data(), Build::vector);
  return out;
}

// The mean squared error of the predictions of `seq2_trainer.seq2_forward` against ys (one target
// per sequence). Input that forward refuses, or ys of another length than n_sequences, is refused
// (invalid_arguments); a size of 0 answers 0.0.
// Returns: the MSE.
double seq2_loss(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences, int64_t seq_len,
                 int64_t input_dim) {
  require_sequences("seq2_loss", params, xs, n_sequences, seq_len, input_dim);
  require_targets("seq2_loss", ys, n_sequences);
  if (n_sequences < 1 || ys.size() != static_cast<uint64_t>(n_sequences)) return 0.0;
  const Vec y = seq2_forward(params, xs, n_sequences, seq_len, input_dim);
  if (y.size() != ys.size()) return 0.0;
  double e = 0.0;
  for (std::size_t s = 0; s < y.size(); ++s) {
    const double d = y[s] - ys[s];
    e = rt::fma(d, d, e);
  }
  return e / static_cast<double>(n_sequences);
}

// The exact gradient of the mean squared error (as `seq2_trainer.seq2_loss`) with respect to every
// weight, by backpropagation through time, without dropout. Input that forward refuses, or ys of
// another length, is refused (invalid_arguments); a size of 0 answers [].
// Returns: P partial derivatives in the flat layout of `seq2_trainer.seq2_export`.
Vec seq2_grad(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences, int64_t seq_len,
              int64_t input_dim) {
  require_sequences("seq2_grad", params, xs, n_sequences, seq_len, input_dim);
  require_targets("seq2_grad", ys, n_sequences);
  if (!sequences_fit(params, xs, n_sequences, seq_len, input_dim) || ys.size() != static_cast<uint64_t>(n_sequences))
    return {};
  const Layout L = layout_of(params);
  const auto n = static_cast<std::size_t>(n_sequences), T = static_cast<std::size_t>(seq_len);
  const Workspace S(L.H, L.D, T);
  guard::check_allocation(S.size, sizeof(double));
  guard::charge(n, gradient_steps(L, T, false));
  const Vec w = flatten(params);
  Vec g(L.P, 0.0), ws(S.size, 0.0);
  std::fill(ws.begin() + static_cast<std::ptrdiff_t>(S.dense_mask),
            ws.begin() + static_cast<std::ptrdiff_t>(S.dense_mask + L.D), 1.0);
  std::fill(ws.begin() + static_cast<std::ptrdiff_t>(S.h1_mask),
            ws.begin() + static_cast<std::ptrdiff_t>(S.h1_mask + L.H * T), 1.0);
  const double lambda = 1.0 / static_cast<double>(n);
  for (std::size_t s = 0; s < n; ++s)
    sample_grad(w.data(), L, xs.data() + s * T * L.I, T, 1, ys[s], lambda, 0.0, ws.data(), g.data(), Build::vector);
  return g;
}

// ---- Training ------------------------------------------------------------------

namespace {

uint64_t sample_state(uint64_t base, uint64_t s, uint64_t e) {
  uint64_t j = ((s + 1) * 0x604DE39AE16720DBull - 1) ^ ((e + 1) * 0x5DB4512B69C11BF9ull - 1) ^ base;
  if (j == 0) j = kGolden;
  return numeric::xorshift64::step(numeric::xorshift64::step(j));
}

Seq2TrainResult train(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences, int64_t seq_len,
                      int64_t input_dim, const Vec& val_xs, const Vec& val_ys, int64_t n_val, int64_t epochs,
                      int64_t batch_size, double learning_rate, double dropout, int64_t patience, int64_t seed,
                      int64_t workers, Build build, const char* function) {
  require_sequences(function, params, xs, n_sequences, seq_len, input_dim);
  require_targets(function, ys, n_sequences);
  require_size(function, "n_val", n_val);
  require_sequences(function, params, val_xs, n_val, seq_len, input_dim, "val_xs", "n_val");
  require_targets(function, val_ys, n_val, "val_ys", "n_val");
  Seq2TrainResult result;
  const int64_t n_req = n_sequences;
  const double p = dropout < 0.0 ? 0.0 : dropout;
  const bool validating = n_val >= 1;
  const auto valid_set = [&] {
    return val_ys.size() == static_cast<uint64_t>(n_val) &&
           val_xs.size() == mul(mul(static_cast<uint64_t>(seq_len), static_cast<uint64_t>(input_dim)),
                                static_cast<uint64_t>(n_val));
  };
  if (!sequences_fit(params, xs, n_req, seq_len, input_dim) || ys.size() != static_cast<uint64_t>(n_req) ||
      (validating && !valid_set()) || !(learning_rate > 0.0) || !(p < 1.0))
    return result;
  const Layout L = layout_of(params);
  if (epochs < 1) {
    result.params = unflatten(flatten(params), params.input_dim, params.hidden_dim, params.dense_dim);
    return result;
  }
  const auto n = static_cast<std::size_t>(n_req), T = static_cast<std::size_t>(seq_len);
  const std::size_t batch =
      batch_size >= 1 && static_cast<uint64_t>(batch_size) < n ? static_cast<std::size_t>(batch_size) : n;
  const std::size_t workers_eff = std::min<std::size_t>(workers < 1 ? 1 : static_cast<uint64_t>(workers), n);
  const std::size_t sets = std::min(workers_eff, batch);
  const std::size_t n_valid = validating ? static_cast<std::size_t>(n_val) : 0;

  // An epoch: the shuffle, every sample's gradient, per batch the reduction,
  // clipping and Adam step over the P weights, its fixed part (the items'
  // hand-off to parallel_for, the scalars of the clipping and Adam: ~400 ns
  // measured) and the wake-up of the pool when it runs more than one item,
  // then the validation pass.
  const uint64_t batches = (n + batch - 1) / batch;
  const uint64_t batch_fixed = 2 * guard::kScattered + (sets > 1 ? kPoolHandoffSteps : 0);
  const uint64_t per_batch = add(mul(L.P, guard::kFormula + (sets + 1) * guard::kOp), batch_fixed);
  const uint64_t per_epoch = add(add(mul(n, guard::kFewOps), mul(n, gradient_steps(L, T, p > 0.0))),
                                 add(mul(batches, per_batch), mul(n_valid, forward_steps(L, T))));
  // Without early stopping every epoch runs: paid at once.
  const bool may_stop = validating && patience >= 1;
  const Workspace S(L.H, L.D, T);
  guard::check_allocation(add(mul(sets, add(L.P, S.size)), mul(4, L.P)), sizeof(double));
  if (!may_stop) guard::charge(static_cast<uint64_t>(epochs), per_epoch);

  Vec w = flatten(params);
  Vec m(L.P, 0.0), v(L.P, 0.0), grads(sets * L.P), G(L.P), workspaces(sets * S.size, 0.0), partial(sets, 0.0);
  Vec best_w;
  Vec scratch(8 * L.H + L.D, 0.0);
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  if (p == 0.0)
    for (std::size_t a = 0; a < sets; ++a) {
      double* ws = workspaces.data() + a * S.size;
      std::fill(ws + S.dense_mask, ws + S.dense_mask + L.D, 1.0);
      std::fill(ws + S.h1_mask, ws + S.h1_mask + L.H * T, 1.0);
    }
  const uint64_t unsigned_seed = static_cast<uint64_t>(seed);
  uint64_t shuffle = numeric::xorshift64::seeded(static_cast<int64_t>(unsigned_seed + 24301));
  const uint64_t dropout_base = numeric::xorshift64::seeded(seed);
  double beta1_t = 1.0, beta2_t = 1.0;
  const double c1 = 1.0 - 0.9, c2 = 1.0 - 0.999;
  double best = 1e300;
  int64_t best_epoch = -1, stale = 0, last = -1;

  guard::PaidPasses paid_epochs(per_epoch);  // epochs paid at once report as they end
  for (int64_t e : guard::passes(epochs, may_stop ? per_epoch : 0)) {
    if (!may_stop && e > 0) paid_epochs.pass();
    for (std::size_t i = n - 1; i >= 1; --i) {
      const double u = static_cast<double>(draw(shuffle)) * 0x1p-53;
      std::size_t j = static_cast<std::size_t>(u * static_cast<double>(i + 1));
      j = std::min(j, i);
      std::swap(order[i], order[j]);
    }
    double epoch_sum = 0.0;
    for (std::size_t start = 0; start < n; start += batch) {
      const std::size_t B = std::min(n - start, batch);
      const double lambda = 1.0 / static_cast<double>(B);
      const std::size_t k = std::min(workers_eff, B), q = B / k, r = B - k * q;
      parallel::parallel_for(
          static_cast<int64_t>(k),
          [&](int64_t item) {
            const auto a = static_cast<std::size_t>(item);
            const std::size_t first = a < r ? start + a * (q + 1) : start + r * (q + 1) + (a - r) * q;
            const std::size_t count = a < r ? q + 1 : q;
            double* g = grads.data() + a * L.P;
            double* ws = workspaces.data() + a * S.size;
            std::fill(g, g + L.P, 0.0);
            double loss = 0.0;
            for (std::size_t pos = first; pos < first + count; ++pos) {
              const std::size_t s = order[pos];
              const uint64_t state = sample_state(dropout_base, s, static_cast<uint64_t>(e));
              const double res =
                  sample_grad(w.data(), L, xs.data() + s * T * L.I, T, state, ys[s], lambda, p, ws, g, build);
              loss = build == Build::vector ? loss + res * res : rt::fma(res, res, loss);
            }
            partial[a] = loss;
          },
          parallel::FpMode::flush_denormals);
      for (std::size_t a = 0; a < k; ++a) epoch_sum += partial[a];
      std::copy(grads.begin(), grads.begin() + static_cast<std::ptrdiff_t>(L.P), G.begin());
      for (std::size_t a = 1; a < k; ++a) {
        const double* g = grads.data() + a * L.P;
        for (std::size_t i = 0; i < L.P; ++i) G[i] += g[i];
      }
      const double norm = std::sqrt(dot(G.data(), G.data(), L.P, build));
      if (norm > 5.0) {
        const double scale = 5.0 / norm;
        for (double& gi : G) gi *= scale;
      }
      beta1_t *= 0.9;
      beta2_t *= 0.999;
      for (std::size_t i = 0; i < L.P; ++i) {
        m[i] = rt::fma(0.9, m[i], c1 * G[i]);
        v[i] = rt::fma(0.999, v[i], G[i] * (c2 * G[i]));
        w[i] -= (learning_rate * (m[i] / (1.0 - beta1_t))) / (std::sqrt(v[i] / (1.0 - beta2_t)) + 1e-8);
      }
    }
    result.train_loss.push_back(epoch_sum / static_cast<double>(n));
    last = e;
    if (validating) {
      double sum = 0.0;
      for (std::size_t s = 0; s < n_valid; ++s) {
        const double d = predict_one(w.data(), L, val_xs.data() + s * T * L.I, T, scratch.data(), build) - val_ys[s];
        sum = rt::fma(d, d, sum);
      }
      const double loss = sum / static_cast<double>(n_valid);
      result.val_loss.push_back(loss);
      if (loss < best) {
        best = loss;
        best_epoch = e;
        best_w = w;
        stale = 0;
      } else {
        ++stale;
      }
      if (patience >= 1 && stale >= patience) break;
    }
  }
  result.epochs_run = last + 1;
  const bool improved = validating && best_epoch >= 0;
  result.best_epoch = improved ? best_epoch : last;
  result.params = unflatten(improved ? best_w : w, params.input_dim, params.hidden_dim, params.dense_dim);
  return result;
}

}  // namespace

// Trains the regressor by mini-batch Adam (beta1 0.9, beta2 0.999, eps 1e-8) on the MSE, global
// gradient norm clipped at 5, each epoch shuffling the sequences with a seeded xorshift64 stream;
// inverted dropout with rate `dropout` on the first layer's outputs and the dense layer, masks
// fixed by seed, sequence and epoch. batch_size < 1 or >= n uses the whole set. With a validation
// set (n_val >= 1, same layout as xs) the best epoch's weights are kept and patience >= 1 stops
// after that many epochs without improvement. Each batch is split over min(workers, batch) pool
// items, which changes only the summation order. Data that forward refuses, ys, val_xs or val_ys of
// another length or a negative n_val is refused (invalid_arguments); a size of 0,
// learning_rate <= 0 or dropout >= 1 answers the empty result; epochs < 1 answers the parameters
// unchanged.
// Returns: a Seq2TrainResult record: params (the trained, or best-validation, Seq2Params),
// train_loss (mean training loss per epoch, with dropout), val_loss (validation MSE per epoch,
// empty without validation), best_epoch (0-based epoch of the kept weights: the last epoch without
// validation, -1 when none ran), epochs_run.
Seq2TrainResult seq2_train_workers(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences,
                                   int64_t seq_len, int64_t input_dim, const Vec& val_xs, const Vec& val_ys,
                                   int64_t n_val, int64_t epochs, int64_t batch_size, double learning_rate,
                                   double dropout, int64_t patience, int64_t seed, int64_t workers) {
  return train(params, xs, ys, n_sequences, seq_len, input_dim, val_xs, val_ys, n_val, epochs, batch_size,
               learning_rate, dropout, patience, seed, workers, Build::vector, "seq2_train_workers");
}

// Trains the regressor as `seq2_trainer.seq2_train_workers` (mini-batch Adam with clipping at norm
// 5, seeded shuffling and dropout, optional validation with early stopping), with one worker per
// physical core.
// Returns: a Seq2TrainResult record: params, train_loss (per epoch), val_loss (per epoch, empty
// without validation), best_epoch (0-based, -1 when none ran), epochs_run.
Seq2TrainResult seq2_train(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences,
                           int64_t seq_len, int64_t input_dim, const Vec& val_xs, const Vec& val_ys, int64_t n_val,
                           int64_t epochs, int64_t batch_size, double learning_rate, double dropout, int64_t patience,
                           int64_t seed) {
  const int cores = parallel::physical_cores();
  return train(params, xs, ys, n_sequences, seq_len, input_dim, val_xs, val_ys, n_val, epochs, batch_size,
               learning_rate, dropout, patience, seed, cores >= 2 ? cores : 1, Build::vector, "seq2_train");
}

// Trains the regressor as `seq2_trainer.seq2_train_workers` (mini-batch Adam with clipping at norm
// 5, seeded shuffling and dropout, optional validation with early stopping) on one thread with the
// scalar kernels (every dot product one ascending fused chain), the reference for the vector build.
// Returns: a Seq2TrainResult record: params, train_loss (per epoch), val_loss (per epoch, empty
// without validation), best_epoch (0-based, -1 when none ran), epochs_run.
Seq2TrainResult seq2_train_scalar(const Seq2Params& params, const Vec& xs, const Vec& ys, int64_t n_sequences,
                                  int64_t seq_len, int64_t input_dim, const Vec& val_xs, const Vec& val_ys,
                                  int64_t n_val, int64_t epochs, int64_t batch_size, double learning_rate,
                                  double dropout, int64_t patience, int64_t seed) {
  return train(params, xs, ys, n_sequences, seq_len, input_dim, val_xs, val_ys, n_val, epochs, batch_size,
               learning_rate, dropout, patience, seed, 1, Build::scalar, "seq2_train_scalar");
}

const Module& module() {
  static const Module m{"seq2_trainer",
                        {
                            fn("seq2_weight_count", &seq2_weight_count),
                            fn("seq2_init", &seq2_init),
                            fn("seq2_export", &seq2_export),
                            fn("seq2_from_flat", &seq2_from_flat),
                            fn("seq2_forward", &seq2_forward),
                            fn("seq2_loss", &seq2_loss),
                            fn("seq2_grad", &seq2_grad),
                            fn("seq2_train_workers", &seq2_train_workers),
                            fn("seq2_train", &seq2_train),
                            fn("seq2_train_scalar", &seq2_train_scalar),
                        }};
  return m;
}

}  // namespace vorn::lib::seq2_trainer
