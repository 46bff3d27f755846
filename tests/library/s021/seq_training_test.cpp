// seq_training: the backward pass against central differences of the loss
// (in process), the loss falling over epochs on a small series, and the
// refusals of requests too large for a case file, on worker_s021.
#include "library/seq_training.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

using vorn::lib::seq_training::lstm_loss_gradient;

int64_t weight_count(int64_t i, int64_t h) { return 4 * h * (i + h + 1) + h + 1; }

struct Shape {
  int64_t I, H, T, N;
};

// Every entry of the accumulated gradient against (L(w + e) - L(w - e)) / 2e.
TEST(SeqTrainingGradient, BackwardPassMatchesCentralDifferences) {
  std::mt19937_64 gen(2024);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Shape s : {Shape{1, 1, 1, 1}, Shape{1, 2, 4, 3}, Shape{3, 2, 3, 2}, Shape{2, 4, 5, 4}}) {
    std::vector<double> inputs(static_cast<std::size_t>(s.N * s.T * s.I)), targets(static_cast<std::size_t>(s.N));
    std::vector<double> w(static_cast<std::size_t>(weight_count(s.I, s.H)));
    for (double& x : inputs) x = u(gen);
    for (double& x : targets) x = u(gen);
    for (double& x : w) x = 0.8 * u(gen);
    const auto at = lstm_loss_gradient(w, inputs, targets, s.I, s.H);
    ASSERT_EQ(at.gradient.size(), w.size());
    const double eps = 1e-6;
    for (std::size_t k = 0; k < w.size(); ++k) {
      std::vector<double> hi = w, lo = w;
      hi[k] += eps;
      lo[k] -= eps;
      const double numeric = (lstm_loss_gradient(hi, inputs, targets, s.I, s.H).loss -
                              lstm_loss_gradient(lo, inputs, targets, s.I, s.H).loss) /
                             (2 * eps);
      EXPECT_NEAR(at.gradient[k], numeric, 1e-7 * std::max(1.0, std::fabs(numeric)))
          << "I=" << s.I << " H=" << s.H << " T=" << s.T << " N=" << s.N << " weight " << k;
    }
  }
}

TEST(SeqTrainingGradient, ShapesThatDoNotFitGiveNoGradient) {
  const std::vector<double> w(14, 0.1);
  EXPECT_TRUE(lstm_loss_gradient(w, {1, 2, 3}, {1, 2}, 1, 1).gradient.empty());
  EXPECT_TRUE(lstm_loss_gradient(w, {1, 2}, {1}, 1, 2).gradient.empty());
  EXPECT_TRUE(lstm_loss_gradient(w, {1, 2}, {}, 1, 1).gradient.empty());
  EXPECT_EQ(lstm_loss_gradient(w, {1, 2}, {1}, 1, 1).gradient.size(), 14u);
}

constexpr char kWorker[] = WORKER_S021_BIN;
class SeqTraining : public LibrarySuite<kWorker> {};

const std::string M = "seq_training";

std::string list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v[i]);
    s += (i ? "," : "") + std::string(buf);
  }
  return s + "]";
}

// The numbers of the list that ends just before `end` in the reply.
std::vector<double> list_before(const std::string& reply, std::size_t end) {
  const std::size_t open = reply.rfind('[', end);
  std::vector<double> out;
  const char* p = reply.c_str() + open + 1;
  while (*p != ']') {
    char* next = nullptr;
    out.push_back(std::strtod(p, &next));
    p = *next == ',' ? next + 1 : next;
  }
  return out;
}

// Windows of a sine wave, one step ahead: the training loss falls.
TEST_F(SeqTraining, LossFallsOverEpochs) {
  std::vector<double> series;
  for (int i = 0; i < 40; ++i) series.push_back(std::sin(0.3 * i));
  const std::string windows = call(M, "make_windows", "[" + list(series) + ",6,1]");
  ASSERT_EQ(windows.rfind(R"({"result":{"__corvane_struct":"WindowedDataset","v":[)", 0), 0u) << windows;
  const std::size_t split = windows.find("],[");
  const std::vector<double> inputs = list_before(windows, split);
  const std::vector<double> targets = list_before(windows, windows.find(']', split + 2));
  ASSERT_EQ(inputs.size(), 34u * 6);
  ASSERT_EQ(targets.size(), 34u);

  const std::string reply =
      call(M, "bptt_train_lstm", "[" + list(inputs) + "," + list(targets) + ",1,4,60,0.02,5,1.0]");
  ASSERT_EQ(reply.rfind(R"({"result":{"__corvane_struct":"TrainResult","v":[)", 0), 0u) << reply;
  const std::vector<double> losses = list_before(reply, reply.size() - 4);
  const std::vector<double> weights = list_before(reply, reply.find("],["));
  ASSERT_EQ(losses.size(), 60u);
  ASSERT_EQ(weights.size(), 101u);
  EXPECT_LT(losses.back(), 0.25 * losses.front());
  int rises = 0;
  for (std::size_t e = 1; e < losses.size(); ++e) rises += losses[e] > losses[e - 1];
  EXPECT_LE(rises, 6);

  // The trained weights predict the training targets about as well as the
  // last epoch's loss says.
  double sse = 0.0;
  for (std::size_t s = 0; s < targets.size(); ++s) {
    const std::vector<double> sample(inputs.begin() + 6 * s, inputs.begin() + 6 * (s + 1));
    const std::string p = call(M, "lstm_predict", "[" + list(weights) + "," + list(sample) + ",1,4]");
    const double y = std::strtod(p.c_str() + 10, nullptr);
    sse += (y - targets[s]) * (y - targets[s]);
  }
  EXPECT_LT(sse / targets.size(), 1.5 * losses.back());
}

// Results that could not fit one reply and predictions beyond the work
// budget are refused; the worker stays up.
TEST_F(SeqTraining, OversizedRequestsAreRefused) {
  std::string series = "[[";
  for (int i = 0; i < 10000; ++i) series += std::to_string(i % 7) + ",";
  series.back() = ']';
  EXPECT_EQ(call(M, "make_windows", series + ",5000,1]").rfind(R"({"error":"result_too_large: the result would hold at least )", 0), 0u);
  EXPECT_EQ(call(M, "make_windows", series + ",100,1]").substr(0, 60),
            ok(R"({"__corvane_struct":"WindowedDataset","v":[[0.0,1.0,2.0,3.0,4.0,5.0,6.0,0.0,1.0,2.0,3.0,)")
                .substr(0, 60));

  // H = 1000: 4,009,001 weights; 3,000 steps take 1.2e10 multiply-adds.
  const int64_t m = weight_count(1, 1000);
  std::string weights = "[";
  for (int64_t k = 0; k < m; ++k) weights += "0,";
  weights.back() = ']';
  std::string sample = "[";
  for (int t = 0; t < 3000; ++t) sample += "1,";
  sample.back() = ']';
  EXPECT_EQ(call(M, "lstm_predict", "[" + weights + "," + sample + ",1,1000]"), generic(M, "lstm_predict"));
  // Two steps are well within it: all-zero weights answer the output bias.
  EXPECT_EQ(call(M, "lstm_predict", "[" + weights + ",[1,1],1,1000]"), ok("0.0"));
  EXPECT_EQ(call(M, "lstm_weight_count", "[1,4]"), ok("101"));
}

}  // namespace
}  // namespace vorn::testing
