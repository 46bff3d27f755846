// Module nn_layers: the building blocks of a small fully connected network on
// plain Float64 lists: activations, softmax, one dense layer, batch
// normalisation over a list, two losses, inverted dropout and Xavier-uniform
// initial weights.
//
// Sums run in index order; every step marked fused is one std::fma. exp and
// ln are the runtime's (core/rtmath.h); tanh is the shared clamped tanh of
// library/activations.h (the C library's expm1).
//
// dropout and init_weights_xavier draw from the process-wide random state,
// two words per uniform, one uniform per element or weight, also for rate 0;
// nothing here reseeds it.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "library/activations.h"
#include "library/numerical_stability.h"

namespace vorn::lib::nn_layers {

namespace {

using List = std::vector<double>;

// A loss needs a prediction, and a target for each prediction.
void require_loss_lengths(std::size_t predictions, std::size_t targets) {
  if (predictions == 0) fail("predictions must not be empty");
  if (targets < predictions)
    fail("targets has " + num::format_int(static_cast<int64_t>(targets)) + " values, fewer than the " +
         num::format_int(static_cast<int64_t>(predictions)) + " predictions");
}

// A list result of n Float64 values.
void check_list_result(std::size_t n) {
  guard::check_result_floats(n);
  guard::check_allocation(n, sizeof(double));
}

// Rectified linear unit on each element, max(0, v) (a negative zero becomes 0.0).
// Returns: one activation per input value, in order.
List relu(const List& values) {
  check_list_result(values.size());
  List out;
  out.reserve(values.size());
  for (double v : values) out.push_back(v > 0.0 ? v : 0.0);
  return out;
}

// Leaky ReLU on each element: v for v > 0, else slope * v (slope defaults to 0.01).
// Returns: one activation per input value, in order.
List leaky_relu(const List& values, double slope) {
  check_list_result(values.size());
  List out;
  out.reserve(values.size());
  for (double v : values) out.push_back(v > 0.0 ? v : v * slope);
  return out;
}

// Logistic sigmoid on each element, 1 / (1 + e^-v).
// Returns: one value in [0, 1] per input value, in order.
List sigmoid_activation(const List& values) {
  check_list_result(values.size());
  List out;
  out.reserve(values.size());
  for (double v : values) out.push_back(1.0 / (rt::exp(-v) + 1.0));
  return out;
}

// Hyperbolic tangent on each element (the shared clamped tanh, exactly +-1 for large magnitudes).
// Returns: one value in [-1, 1] per input value, in order.
List tanh_activation(const List& values) {
  check_list_result(values.size());
  List out;
  out.reserve(values.size());
  for (double v : values) out.push_back(activations::clamped_tanh(v));
  return out;
}

// Softmax of a list, exp(v_i - max) / sum_j exp(v_j - max), shifted by the maximum for stability.
// An empty list answers an empty list.
// Returns: the probabilities in input order, summing to 1.
List softmax_layer(const List& values) { return numerical_stability::softmax(values); }

// One fully connected layer, out[r] = bias[r] + sum_k weights[r][k] * inputs[k]: weights holds one
// row per output (a row may be shorter than the inputs; only its leading inputs are used). A bias
// shorter than the row count, or a row longer than the inputs, is refused.
// Returns: one output per weight row, in row order.
List dense_forward(const List& inputs, const std::vector<List>& weights, const List& bias) {
  if (bias.size() < weights.size())
    fail("bias has " + num::format_int(static_cast<int64_t>(bias.size())) + " values, fewer than the " +
         num::format_int(static_cast<int64_t>(weights.size())) + " weight rows");
  for (std::size_t r = 0; r < weights.size(); ++r)
    if (weights[r].size() > inputs.size())
      fail("weight row " + num::format_int(static_cast<int64_t>(r)) + " has " +
           num::format_int(static_cast<int64_t>(weights[r].size())) + " weights, more than the " +
           num::format_int(static_cast<int64_t>(inputs.size())) + " inputs");
  check_list_result(weights.size());
  List out;
  out.reserve(weights.size());
  for (std::size_t r = 0; r < weights.size(); ++r) {
    double acc = bias[r];
    for (std::size_t k = 0; k < weights[r].size(); ++k) acc = rt::fma(weights[r][k], inputs[k], acc);
    out.push_back(acc);
  }
  return out;
}

// Normalises a list to zero mean and unit variance and applies an affine map, gamma (v - mean) /
// sqrt(var + 1e-8) + beta, with the population variance of the list (gamma defaults to 1.0, beta to
// 0.0). An empty list answers an empty list.
// Returns: the normalised values in input order.
List batch_norm(const List& values, double gamma, double beta) {
  check_list_result(values.size());
  List out;
  if (values.empty()) return out;
  const auto n = static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / n;
  double squares = 0.0;
  for (double v : values) {
    const double d = v - mean;
    squares = rt::fma(d, d, squares);
  }
  const double sd = std::sqrt(squares / n + 1e-8);
  out.reserve(values.size());
  for (double v : values) out.push_back(rt::fma(gamma, (v - mean) / sd, beta));
  return out;
}

// Mean squared error between predictions and targets over the predictions' length (extra targets
// ignored). No predictions, or fewer targets than predictions, are refused.
// Returns: the mean of (prediction - target)^2.
double mse_loss(const List& predictions, const List& targets) {
  const std::size_t n = predictions.size();
  require_loss_lengths(n, targets.size());
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = predictions[i] - targets[i];
    s = rt::fma(d, d, s);
  }
  return s / static_cast<double>(n);
}

// Mean binary cross-entropy, -mean(t ln p + (1 - t) ln(1 - p)), with each prediction clamped to
// [1e-15, 1 - 1e-15] and the targets used as given, over the predictions' length. No predictions,
// or fewer targets than predictions, are refused.
// Returns: the loss in nats.
double cross_entropy_loss(const List& predictions, const List& targets) {
  const std::size_t n = predictions.size();
  require_loss_lengths(n, targets.size());
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = rt::max(rt::min(predictions[i], 0.999999999999999), 1e-15);
    const double t = targets[i];
    const double negative = (1.0 - t) * rt::ln(1.0 - p);
    s = s + rt::fma(rt::ln(p), t, negative);
  }
  return -s / static_cast<double>(n);
}

// Inverted dropout: each element is zeroed with probability rate and otherwise scaled by 1 / (1 -
// rate). One uniform per element comes from the worker's process-wide Philox stream (no seed
// argument; only a simulation request's seed resets it), so repeated calls differ. An empty list
// answers an empty list.
// Returns: the values after dropout, in input order.
List dropout(const List& values, double rate) {
  check_list_result(values.size());
  List out;
  if (values.empty()) return out;
  const double scale = 1.0 / (1.0 - rate);
  out.reserve(values.size());
  for (double v : values) {
    const double u = random::random_uniform();
    out.push_back(rate > u ? 0.0 : scale * v);
  }
  return out;
}

// Xavier (Glorot) uniform initial weights, each drawn uniformly from [-L, L] with L = sqrt(6 /
// (fan_in + fan_out)), from the worker's process-wide Philox stream (no seed argument), row by
// row. The layer comes whole at any size (a layer cut to other sizes, or L taken from them, would
// not be the layer asked for); one whose weights could not fit a reply is refused with
// result_too_large before anything is drawn. A fan_in or fan_out below 1 answers an empty list.
// Returns: fan_out rows of fan_in weights.
std::vector<List> init_weights_xavier(int64_t fan_in, int64_t fan_out) {
  if (fan_in < 1 || fan_out < 1) return {};
  const int64_t cols = fan_in;
  const int64_t rows = fan_out;
  // fan_out rows of fan_in weights, one buffer a row.
  const auto n_rows = static_cast<uint64_t>(rows), n_cols = static_cast<uint64_t>(cols);
  guard::check_result_text(guard::least_list_of_texts(
      n_rows, guard::saturating_product(n_rows, guard::least_list_text(n_cols, guard::kLeastFloatText))));
  guard::check_allocation(n_rows, sizeof(List) + guard::heap_block_bytes(guard::saturating_product(n_cols, sizeof(double))));
  const double limit = std::sqrt(6.0 / (static_cast<double>(cols) + static_cast<double>(rows)));
  std::vector<List> w(static_cast<std::size_t>(rows), List(static_cast<std::size_t>(cols)));
  for (List& row : w)
    for (double& x : row) x = rt::fma(2.0 * random::random_uniform(), limit, -limit);
  return w;
}

}  // namespace

const Module& module() {
  static const Module m{"nn_layers",
                        {
                            fn("relu", &relu),
                            fn("dense_forward", &dense_forward),
                            fn("sigmoid_activation", &sigmoid_activation),
                            fn("tanh_activation", &tanh_activation),
                            fn("softmax_layer", &softmax_layer),
                            fn("cross_entropy_loss", &cross_entropy_loss),
                            fn("mse_loss", &mse_loss),
                            fn("dropout", &dropout),
                            fn("init_weights_xavier", &init_weights_xavier),
                            fn("batch_norm", &batch_norm, 1.0, 0.0),
                            fn("leaky_relu", &leaky_relu, 0.01),
                        }};
  return m;
}

}  // namespace vorn::lib::nn_layers
