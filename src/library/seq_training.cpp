// Module seq_training: a single-layer LSTM regressor (many-to-one) trained
// by full-batch backpropagation through time with Adam, serially.
//
// Shapes: I inputs per step, H units, T steps per sample, N samples. All
// weights live in one flat list of M = 4*H*(I + H + 1) + H + 1 values: four
// gate blocks of B = H*(I + H + 1) (input, forget, candidate, output), each
// an H x I input matrix, an H x H recurrent matrix and H biases, then the H
// output weights and the output bias. Sample s, step t, feature k of the
// inputs is at s*T*I + t*I + k.
//
// Shape mismatches in the dataset calls do not fail: make_windows answers an
// empty dataset and bptt_train_lstm two empty lists. lstm_weight_count
// refuses I or H below 1, and lstm_predict a malformed weight vector or
// shape (empty sample, I or H below 1, a weight count other than M, a sample
// length not a multiple of I), where any number would pass for a real
// prediction. A weight count that overflows 64 bits, buffers beyond the
// allocation guard, results that could not fit one reply and training or
// prediction past the call's work budget are refused with the generic
// failure.
#include "library/seq_training.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/activations.h"
#include "numeric/logistic.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::seq_training {

using Vec = std::vector<double>;

struct WindowedDataset {
  Vec inputs;
  Vec targets;
  int64_t count = 0;
  int64_t window = 0;
};
VORN_RECORD(WindowedDataset, inputs, targets, count, window)

struct TrainResult {
  Vec weights;
  Vec losses;
};
VORN_RECORD(TrainResult, weights, losses)

namespace {

// 4*H*(I + H + 1) + H + 1 for I, H >= 1, or -1 when it overflows an Int.
int64_t weight_count_checked(int64_t I, int64_t H) {
  int64_t row = 0, block = 0, gates = 0, m = 0;
  if (__builtin_add_overflow(I, H, &row) || __builtin_add_overflow(row, int64_t{1}, &row) ||
      __builtin_mul_overflow(H, row, &block) || __builtin_mul_overflow(block, int64_t{4}, &gates) ||
      __builtin_add_overflow(gates, H, &m) || __builtin_add_overflow(m, int64_t{1}, &m))
    return -1;
  return m;
}

// Positions in the flat weight vector.
struct Layout {
  std::size_t I, H, B;
  std::size_t input(std::size_t q, std::size_t j, std::size_t k) const { return q * B + I * j + k; }
  std::size_t recurrent(std::size_t q, std::size_t j, std::size_t k) const { return q * B + I * H + H * j + k; }
  std::size_t bias(std::size_t q, std::size_t j) const { return q * B + I * H + H * H + j; }
  std::size_t output(std::size_t k) const { return 4 * B + k; }
  std::size_t output_bias() const { return 4 * B + H; }
};

// Work buffers of one forward pass, reused for every sample.
struct ForwardBuffers {
  Vec gates;   // 4*H*T: gate q, unit j, step t at (4t + q)H + j
  Vec hidden;  // H*(T + 1): slot 0 the zero state, after step t at (t + 1)H
  Vec cell;    // laid out like hidden
};

// The buffers for T steps, refused beyond the allocation guard.
ForwardBuffers forward_buffers(std::size_t T, std::size_t H) {
  const uint64_t gates = guard::saturating_product(guard::saturating_product(4, H), T);
  const uint64_t states = guard::saturating_product(H, T + 1);
  guard::check_allocation(gates, sizeof(double));
  guard::check_allocation(states, sizeof(double));
  return {Vec(static_cast<std::size_t>(gates)), Vec(static_cast<std::size_t>(states)),
          Vec(static_cast<std::size_t>(states))};
}

// Steps of one sample's forward and backward passes over T steps: about M
// multiply-adds each a step, and 6 H activations a step (a logistic or
// clamped tanh, ~10 ns measured: a formula).
uint64_t sample_steps(uint64_t T, uint64_t M, uint64_t H) {
  const uint64_t per_step = guard::saturating_product(M, 2) + guard::saturating_product(6 * guard::kFormula, H);
  return guard::saturating_product(T, per_step);
}

// One sample at offset p of x; fills the buffers and returns the prediction.
double lstm_forward(const Vec& w, const Vec& x, std::size_t p, std::size_t T, const Layout& L, ForwardBuffers& b) {
  const std::size_t I = L.I, H = L.H;
  for (std::size_t j = 0; j < H; ++j) b.hidden[j] = b.cell[j] = 0.0;
  for (std::size_t t = 0; t < T; ++t) {
    const double* h_prev = &b.hidden[t * H];
    const double* xt = &x[p + I * t];
    double* gate = &b.gates[4 * t * H];
    for (std::size_t q = 0; q < 4; ++q) {
      for (std::size_t j = 0; j < H; ++j) {
        double sum = w[L.bias(q, j)];
        const double* wx = &w[L.input(q, j, 0)];
        for (std::size_t k = 0; k < I; ++k) sum = rt::fma(wx[k], xt[k], sum);
        const double* wh = &w[L.recurrent(q, j, 0)];
        for (std::size_t k = 0; k < H; ++k) sum = sum + wh[k] * h_prev[k];
        gate[q * H + j] = q == 2 ? activations::clamped_tanh(sum) : numeric::sigmoid(sum);
      }
    }
    for (std::size_t j = 0; j < H; ++j) {
      const double i = gate[j], f = gate[H + j], g = gate[2 * H + j], o = gate[3 * H + j];
      const double c = rt::fma(i, g, f * b.cell[t * H + j]);
      b.cell[(t + 1) * H + j] = c;
      b.hidden[(t + 1) * H + j] = o * activations::clamped_tanh(c);
    }
  }
  double y = w[L.output_bias()];
  for (std::size_t k = 0; k < H; ++k) y = y + w[L.output(k)] * b.hidden[T * H + k];
  return y;
}

// Per-sample gradient vectors, reused.
struct BackwardBuffers {
  Vec dh, dc, dh_prev, dgate;
};

// Adds one sample's gradient (output gradient dy) to grad.
void lstm_backward(const Vec& w, const Vec& x, std::size_t p, std::size_t T, const Layout& L,
                   const ForwardBuffers& b, double dy, Vec& grad, BackwardBuffers& bb) {
  const std::size_t I = L.I, H = L.H;
  grad[L.output_bias()] += dy;
  for (std::size_t k = 0; k < H; ++k) {
    grad[L.output(k)] += dy * b.hidden[T * H + k];
    bb.dh[k] = dy * w[L.output(k)];
    bb.dc[k] = 0.0;
  }
  for (std::size_t t = T; t-- > 0;) {
    const double* gate = &b.gates[4 * t * H];
    for (std::size_t j = 0; j < H; ++j) {
      const double i = gate[j], f = gate[H + j], g = gate[2 * H + j], o = gate[3 * H + j];
      const double c = b.cell[(t + 1) * H + j], c_prev = b.cell[t * H + j];
      const double tc = activations::clamped_tanh(c);
      const double dh = bb.dh[j];
      const double dct = (o * dh) * (1.0 - tc * tc) + bb.dc[j];
      bb.dgate[j] = (1.0 - i) * (i * (g * dct));
      bb.dgate[H + j] = (1.0 - f) * (f * (dct * c_prev));
      bb.dgate[2 * H + j] = (1.0 - g * g) * (i * dct);
      bb.dgate[3 * H + j] = (1.0 - o) * (o * (tc * dh));
      bb.dc[j] = f * dct;
    }
    for (std::size_t k = 0; k < H; ++k) bb.dh_prev[k] = 0.0;
    const double* xt = &x[p + I * t];
    const double* h_prev = &b.hidden[t * H];
    for (std::size_t q = 0; q < 4; ++q) {
      for (std::size_t j = 0; j < H; ++j) {
        const double d = bb.dgate[q * H + j];
        if (d == 0.0) continue;
        double* gx = &grad[L.input(q, j, 0)];
        for (std::size_t k = 0; k < I; ++k) gx[k] += d * xt[k];
        double* gh = &grad[L.recurrent(q, j, 0)];
        const double* wh = &w[L.recurrent(q, j, 0)];
        for (std::size_t k = 0; k < H; ++k) {
          gh[k] += d * h_prev[k];
          bb.dh_prev[k] += d * wh[k];
        }
        grad[L.bias(q, j)] += d;
      }
    }
    std::swap(bb.dh, bb.dh_prev);
  }
}

// The gradient of the mean squared error over all samples, accumulated into
// grad (zeroed first), sample after sample; returns that loss.
double epoch_gradient(const Vec& w, const Vec& inputs, const Vec& targets, std::size_t T, const Layout& L,
                      ForwardBuffers& fb, BackwardBuffers& bb, Vec& grad) {
  const std::size_t N = targets.size(), len = T * L.I;
  const double inv_n = 1.0 / static_cast<double>(N);
  for (double& g : grad) g = 0.0;
  double loss_sum = 0.0;
  for (std::size_t smp = 0; smp < N; ++smp) {
    const double y = lstm_forward(w, inputs, smp * len, T, L, fb);
    const double err = y - targets[smp];
    loss_sum = rt::fma(err, err, loss_sum);
    lstm_backward(w, inputs, smp * len, T, L, fb, (err + err) * inv_n, grad, bb);
  }
  return loss_sum * inv_n;
}

// Refuses an input or hidden size below 1.
void require_sizes(int64_t input_size, int64_t hidden_size) {
  if (input_size < 1) fail("input_size must be at least 1, got " + std::to_string(input_size));
  if (hidden_size < 1) fail("hidden_size must be at least 1, got " + std::to_string(hidden_size));
}

// T for inputs of N samples of T*I values, or 0 when the shapes do not fit.
std::size_t steps_of(const Vec& inputs, std::size_t N, int64_t input_size, int64_t hidden_size) {
  if (input_size < 1 || hidden_size < 1 || N < 1 || inputs.size() % N != 0) return 0;
  const std::size_t len = inputs.size() / N;
  const auto I = static_cast<std::size_t>(input_size);
  if (len < 1 || len % I != 0) return 0;
  return len / I;
}

}  // namespace

// Cuts a series into supervised windows: sample i is series[i .. i + window - 1] and its target
// series[i + window + horizon - 1] (horizon 1 = the next value), for every i that fits. window < 1,
// horizon < 1 or a series shorter than window + horizon answers the empty dataset (count 0).
// Returns: a WindowedDataset record: inputs (count * window values, window after window), targets
// (count values), count, window.
WindowedDataset make_windows(const Vec& series, int64_t window, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  // n - window - horizon < 0 on the true sum, without forming it.
  if (window < 1 || horizon < 1 || window > n || horizon > n - window) return {};
  const int64_t count = n - window - horizon + 1;
  const uint64_t values = guard::saturating_product(static_cast<uint64_t>(count), static_cast<uint64_t>(window));
  // The windows' values, a target each, the count and the window.
  guard::check_result_text(guard::least_record_text(
      15, 4,
      guard::saturating_sum(guard::least_list_text(values, guard::kLeastFloatText),
                            guard::least_list_text(static_cast<uint64_t>(count), guard::kLeastFloatText) +
                                2 * guard::kLeastIntText)));
  guard::check_allocation(values, sizeof(double));
  WindowedDataset d;
  d.inputs.reserve(static_cast<std::size_t>(values));
  d.targets.reserve(static_cast<std::size_t>(count));
  const auto w = static_cast<std::size_t>(window), h = static_cast<std::size_t>(horizon);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    d.inputs.insert(d.inputs.end(), series.begin() + static_cast<std::ptrdiff_t>(i),
                    series.begin() + static_cast<std::ptrdiff_t>(i + w));
    d.targets.push_back(series[i + w + h - 1]);
  }
  d.count = count;
  d.window = window;
  return d;
}

// The number of weights of the single-layer LSTM regressor, M = 4H (I + H + 1) + H + 1 (four gate
// blocks, then the H output weights and the output bias). input_size or hidden_size below 1, and a
// count that overflows an Int, are refused (the generic failure).
// Returns: M.
int64_t lstm_weight_count(int64_t input_size, int64_t hidden_size) {
  require_sizes(input_size, hidden_size);
  const int64_t m = weight_count_checked(input_size, hidden_size);
  if (m < 0) fail("weight count overflows");
  return m;
}

// Trains a single-layer many-to-one LSTM regressor by full-batch backpropagation through time with
// Adam (beta1 0.9, beta2 0.999, eps 1e-8) on the mean squared error, serially. inputs holds N =
// len(targets) samples of T steps of input_size features, flat (sample, step, feature); T follows
// from the lengths. Weights start uniform in +-0.5/sqrt(H) from a xorshift64 stream seeded by seed,
// forget biases 1.0; clip > 0 clips the gradient's global norm. A negative input_size or
// hidden_size is refused; other shapes that do not fit answer two empty lists; epochs < 1 answers
// the initial weights with no loss.
// Returns: a TrainResult record: weights (the M trained weights in the layout of
// `seq_training.lstm_weight_count`) and losses (the MSE at the start of each epoch, before its
// update, one per epoch).
TrainResult bptt_train_lstm(const Vec& inputs, const Vec& targets, int64_t input_size, int64_t hidden_size,
                            int64_t epochs, double lr, int64_t seed, double clip) {
  argument_checks::require_count("input_size", input_size);
  argument_checks::require_count("hidden_size", hidden_size);
  const std::size_t N = targets.size();
  const std::size_t T = steps_of(inputs, N, input_size, hidden_size);
  if (T == 0) return {};
  const auto I = static_cast<std::size_t>(input_size);
  const int64_t count = weight_count_checked(input_size, hidden_size);
  if (count < 0) fail("weight count overflows");
  const auto M = static_cast<uint64_t>(count);
  const auto H = static_cast<std::size_t>(hidden_size);
  const uint64_t losses = epochs < 1 ? 0 : static_cast<uint64_t>(epochs);
  // The weights and a loss an epoch.
  guard::check_result_text(guard::least_record_text(
      11, 2,
      guard::saturating_sum(guard::least_list_text(M, guard::kLeastFloatText),
                            guard::least_list_text(losses, guard::kLeastFloatText))));
  guard::check_allocation(M, sizeof(double));

  const Layout L{I, H, H * (I + H + 1)};
  TrainResult r;
  r.weights.resize(static_cast<std::size_t>(M));
  uint64_t s = numeric::xorshift64::seeded(seed);
  const double scale = 0.5 / std::sqrt(static_cast<double>(H));
  for (double& w : r.weights) {
    s = numeric::xorshift64::step(s);
    const double u = static_cast<double>(s >> 11) * 0x1p-53;
    w = (2.0 * u - 1.0) * scale;
  }
  for (std::size_t j = 0; j < H; ++j) r.weights[L.bias(1, j)] = 1.0;
  if (epochs < 1) return r;

  // Every epoch runs (no early stop): each sample's passes, then the
  // clipping and the Adam step over the M weights.
  ForwardBuffers fb = forward_buffers(T, H);
  guard::charge(losses, guard::saturating_product(N, sample_steps(T, M, H)));
  guard::charge(losses, M, guard::kFormula + 2 * guard::kOp);
  // Paid above, the epochs report as they end.
  guard::PaidPasses paid(guard::saturating_sum(guard::saturating_product(N, sample_steps(T, M, H)),
                                               guard::saturating_product(M, guard::kFormula + 2 * guard::kOp)));
  BackwardBuffers bb{Vec(H), Vec(H), Vec(H), Vec(4 * H)};
  Vec grad(static_cast<std::size_t>(M)), m1(static_cast<std::size_t>(M)), m2(static_cast<std::size_t>(M));
  r.losses.reserve(static_cast<std::size_t>(losses));
  double p1 = 1.0, p2 = 1.0;
  for (uint64_t e = 0; e < losses; ++e, paid.pass()) {
    r.losses.push_back(epoch_gradient(r.weights, inputs, targets, T, L, fb, bb, grad));
    p2 = p2 * 0.999;
    p1 = p1 * 0.9;
    if (clip > 0.0) {
      double squares = 0.0;
      for (double g : grad) squares = squares + g * g;
      const double norm = std::sqrt(squares);
      if (norm > clip) {
        const double factor = clip / norm;
        for (double& g : grad) g = g * factor;
      }
    }
    for (std::size_t k = 0; k < grad.size(); ++k) {
      const double g = grad[k];
      m1[k] = 0.9 * m1[k] + 0.09999999999999998 * g;
      m2[k] = 0.999 * m2[k] + 0.0010000000000000009 * (g * g);
      r.weights[k] = r.weights[k] - (m1[k] / (1.0 - p1)) * lr / (1e-8 + std::sqrt(m2[k] / (1.0 - p2)));
    }
  }
  return r;
}

LossGradient lstm_loss_gradient(const Vec& weights, const Vec& inputs, const Vec& targets, int64_t input_size,
                                int64_t hidden_size) {
  const std::size_t T = steps_of(inputs, targets.size(), input_size, hidden_size);
  if (T == 0) return {};
  const int64_t count = weight_count_checked(input_size, hidden_size);
  if (count < 0 || static_cast<uint64_t>(count) != weights.size()) return {};
  const auto I = static_cast<std::size_t>(input_size), H = static_cast<std::size_t>(hidden_size);
  ForwardBuffers fb = forward_buffers(T, H);
  guard::charge(targets.size(), sample_steps(T, weights.size(), H));
  BackwardBuffers bb{Vec(H), Vec(H), Vec(H), Vec(4 * H)};
  LossGradient r;
  r.gradient.resize(weights.size());
  r.loss = epoch_gradient(weights, inputs, targets, T, Layout{I, H, H * (I + H + 1)}, fb, bb, r.gradient);
  return r;
}

// Runs the LSTM regressor over one sample (T steps of input_size features, flat step by step) from
// a zero state and answers the linear output of the last hidden state. An empty sample, a size
// below 1, a weight vector of another length than `seq_training.lstm_weight_count` or a sample
// length not a multiple of input_size is refused.
// Returns: the prediction.
double lstm_predict(const Vec& weights, const Vec& sample, int64_t input_size, int64_t hidden_size) {
  if (sample.empty()) fail("sample must not be empty");
  require_sizes(input_size, hidden_size);
  const int64_t count = weight_count_checked(input_size, hidden_size);
  if (count < 0) fail("weight count overflows");
  if (static_cast<uint64_t>(count) != weights.size())
    fail("weights must hold " + std::to_string(count) + " values, got " + std::to_string(weights.size()));
  const auto I = static_cast<std::size_t>(input_size), H = static_cast<std::size_t>(hidden_size);
  if (sample.size() % I != 0)
    fail("sample length " + std::to_string(sample.size()) + " must be a multiple of input_size " +
         std::to_string(input_size));
  const std::size_t T = sample.size() / I;
  ForwardBuffers fb = forward_buffers(T, H);
  guard::charge(T, weights.size() + 5 * guard::kFormula * H);
  return lstm_forward(weights, sample, 0, T, Layout{I, H, H * (I + H + 1)}, fb);
}

const Module& module() {
  static const Module m{"seq_training", {
      fn("make_windows", &make_windows),
      fn("lstm_weight_count", &lstm_weight_count),
      fn("bptt_train_lstm", &bptt_train_lstm),
      fn("lstm_predict", &lstm_predict),
  }};
  return m;
}

}  // namespace vorn::lib::seq_training
