// The training loss of the "seq_training" LSTM and its gradient, as one
// training epoch forms them before the Adam step: the mean squared error
// over the N samples (errors squared and summed by fused multiply-add, the
// sum times 1/N) and the gradient accumulated sample after sample by
// backpropagation through time. Layout of weights and inputs as in the
// module; a shape or weight count that does not fit gives loss 0 and an
// empty gradient; work beyond the call's budget is refused (vorn::fail).
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::seq_training {

struct LossGradient {
  double loss = 0.0;
  std::vector<double> gradient;
};

LossGradient lstm_loss_gradient(const std::vector<double>& weights, const std::vector<double>& inputs,
                                const std::vector<double>& targets, int64_t input_size, int64_t hidden_size);

}  // namespace vorn::lib::seq_training
