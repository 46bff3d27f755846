// lossk.cross_entropy on worker_s013: generated inputs too long for a case
// file. The chunk size never changes the loss bits; logits formed here (one
// fused chain per entry) give the same loss through ce_from_logits_flat;
// losses and gradients agree with SciPy's logsumexp and softmax to the
// accuracy of the runtime's exp and ln.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rtmath.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S013_BIN;
class LosskCrossEntropy : public LibrarySuite<kWorker> {};

const std::string M = "lossk.cross_entropy";

// A fixed stream of values in [-scale, scale) (a 64-bit LCG, top 53 bits).
std::vector<double> draws(std::size_t n, uint64_t seed, double scale) {
  std::vector<double> out(n);
  uint64_t s = seed;
  for (double& x : out) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x = (static_cast<double>(s >> 11) * 0x1.0p-53 * 2.0 - 1.0) * scale;
  }
  return out;
}

std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

struct Problem {
  int64_t n, d, v;
  std::vector<double> hidden, weight;
  std::vector<int64_t> targets;
  std::string args() const { return json_list(hidden) + "," + json_list(weight) + "," + int_list(targets); }
  std::string dims() const { return std::to_string(n) + "," + std::to_string(d) + "," + std::to_string(v); }
};

Problem problem(int64_t n, int64_t d, int64_t v, uint64_t seed) {
  Problem p{n, d, v, draws(static_cast<std::size_t>(n * d), seed, 2.0),
            draws(static_cast<std::size_t>(v * d), seed + 1, 1.5), {}};
  for (int64_t r = 0; r < n; ++r) p.targets.push_back((r * 7 + 3) % v);
  return p;
}

// The CeOut record's two leading Float64 fields as text, and the rest.
std::string out_reply(const std::string& loss_fields, int64_t rows, int64_t peak, int64_t status) {
  return R"({"result":{"__corvane_struct":"CeOut","v":[)" + loss_fields + "," + std::to_string(rows) + "," +
         std::to_string(peak) + "," + std::to_string(status) + "]}}";
}

std::string loss_fields_of(const std::string& reply) {
  const std::string head = R"({"result":{"__corvane_struct":"CeOut","v":[)";
  if (reply.rfind(head, 0) != 0) return "";
  const std::size_t first = reply.find(',', head.size());
  const std::size_t second = reply.find(',', first + 1);
  return reply.substr(head.size(), second - head.size());
}

// The numbers of a record reply {"result":{"__corvane_struct":<tag>,"v":[...]}}.
std::vector<double> record_numbers(const std::string& reply, const std::string& tag) {
  const std::string head = R"({"result":{"__corvane_struct":")" + tag + R"(","v":)";
  if (reply.rfind(head, 0) != 0) return {};
  return reply_numbers(R"({"result":)" + reply.substr(head.size()));
}

TEST_F(LosskCrossEntropy, EveryChunkSizeGivesTheSameLossBits) {
  for (const Problem& p : {problem(13, 5, 11, 7), problem(1, 3, 40, 11), problem(9, 1, 2, 5)}) {
    const std::string base = call(M, "fused_linear_ce_flat", "[" + p.args() + "," + p.dims() + ",1]");
    const std::string fields = loss_fields_of(base);
    ASSERT_FALSE(fields.empty()) << base;
    for (int64_t c = 1; c <= p.n + 3; ++c) {
      const int64_t peak = std::min(c, p.n) * p.v;
      EXPECT_EQ(call(M, "fused_linear_ce_flat", "[" + p.args() + "," + p.dims() + "," + std::to_string(c) + "]"),
                out_reply(fields, p.n, peak, 580))
          << "chunk " << c;
    }
    // The same logits formed here, one fused chain per entry, from logits.
    std::vector<double> logits;
    for (int64_t r = 0; r < p.n; ++r)
      for (int64_t u = 0; u < p.v; ++u) {
        double acc = 0.0;
        for (int64_t m = 0; m < p.d; ++m)
          acc = std::fma(p.hidden[static_cast<std::size_t>(r * p.d + m)],
                         p.weight[static_cast<std::size_t>(u * p.d + m)], acc);
        logits.push_back(acc);
      }
    EXPECT_EQ(call(M, "ce_from_logits_flat",
                   "[" + json_list(logits) + "," + int_list(p.targets) + "," + std::to_string(p.n) + "," +
                       std::to_string(p.v) + "]"),
              out_reply(fields, p.n, p.n * p.v, 580));
    const std::string agreement = call(M, "ce_chunk_invariance_flat", "[" + p.args() + "," + p.dims() + "]");
    EXPECT_EQ(agreement.rfind(R"({"result":{"__corvane_struct":"CeAgreement","v":[0.0,)", 0), 0u) << agreement;
    EXPECT_TRUE(agreement.ends_with(",true," + std::to_string(p.n) + ",580]}}")) << agreement;
  }
}

TEST_F(LosskCrossEntropy, LossAndGradientsAgreeWithScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const Problem p = problem(6, 4, 9, 3);
  const std::string script = "import numpy as np\nfrom scipy.special import logsumexp, softmax\n"
                             "n, d, v = " + p.dims() + "\nH = np.array(" + json_list(p.hidden) +
                             ").reshape(n, d)\nW = np.array(" + json_list(p.weight) +
                             ").reshape(v, d)\nt = " + int_list(p.targets) +
                             "\nZ = H @ W.T\nloss = sum(logsumexp(Z[r]) - Z[r][t[r]] for r in range(n))\n"
                             "G = softmax(Z, axis=1)\nfor r in range(n): G[r][t[r]] -= 1.0\nG /= n\n"
                             "print(repr(loss / n), repr(loss))\n"
                             "for x in (G @ W).ravel(): print(repr(x))\n"
                             "for x in (G.T @ H).ravel(): print(repr(x))\n";
  const std::vector<double> ref = python_numbers(script, "lossk_ce_scipy");
  ASSERT_EQ(ref.size(), static_cast<std::size_t>(2 + p.n * p.d + p.v * p.d));

  const std::vector<double> fwd =
      record_numbers(call(M, "fused_linear_ce_flat", "[" + p.args() + "," + p.dims() + ",4]"), "CeOut");
  ASSERT_EQ(fwd.size(), 5u);
  EXPECT_NEAR(fwd[0], ref[0], 1e-9 * std::fabs(ref[0]));
  EXPECT_NEAR(fwd[1], ref[1], 1e-9 * std::fabs(ref[1]));

  const std::vector<double> g =
      record_numbers(call(M, "fused_linear_ce_bwd_flat", "[" + p.args() + "," + p.dims() + "]"), "CeGrad");
  ASSERT_EQ(g.size(), ref.size() - 2 + 3);
  for (std::size_t i = 0; i + 3 < g.size(); ++i)
    EXPECT_NEAR(g[i], ref[i + 2], 1e-9 * std::max(std::fabs(ref[i + 2]), 1.0)) << "gradient entry " << i;
  EXPECT_EQ(g[g.size() - 3], 6.0);
  EXPECT_EQ(g[g.size() - 2], 4.0);
  EXPECT_EQ(g[g.size() - 1], 580.0);
}

// The loss sum and both gradients as plain loops of their chains: each logit
// one fused chain over ascending m, the log-sum-exp in index order with the
// runtime's exp and ln, rows ascending, entries ascending within a row, a
// coefficient of exactly zero skipped.
struct Chains {
  double loss_sum = 0.0;
  std::vector<double> grad_hidden, grad_weight;
};

Chains chains(const Problem& p) {
  const std::size_t n = static_cast<std::size_t>(p.n), d = static_cast<std::size_t>(p.d),
                    v = static_cast<std::size_t>(p.v);
  Chains c;
  c.grad_hidden.assign(n * d, 0.0);
  c.grad_weight.assign(v * d, 0.0);
  const double inv = 1.0 / static_cast<double>(p.n);
  std::vector<double> z(v);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t u = 0; u < v; ++u) {
      double acc = 0.0;
      for (std::size_t m = 0; m < d; ++m) acc = std::fma(p.hidden[r * d + m], p.weight[u * d + m], acc);
      z[u] = acc;
    }
    double top = z[0];
    for (double x : z)
      if (x > top) top = x;
    double s = 0.0;
    for (double x : z) s += rt::exp(x - top);
    const double lse = top + rt::ln(s);
    const std::size_t t = static_cast<std::size_t>(p.targets[r]);
    c.loss_sum += lse - z[t];
    for (std::size_t u = 0; u < v; ++u) {
      const double g = inv * (rt::exp(z[u] - lse) - (u == t ? 1.0 : 0.0));
      if (g == 0.0) continue;
      for (std::size_t m = 0; m < d; ++m) {
        c.grad_hidden[r * d + m] = std::fma(p.weight[u * d + m], g, c.grad_hidden[r * d + m]);
        c.grad_weight[u * d + m] = std::fma(p.hidden[r * d + m], g, c.grad_weight[u * d + m]);
      }
    }
  }
  return c;
}

// Shapes across the blocked kernels' edges (row tiles of 4, entry strips of
// 12, depth blocks of 256, row blocks of 128, the last two at once), and
// large logits whose coefficients underflow to zero: every bit as the plain
// chains give it.
TEST_F(LosskCrossEntropy, LossAndGradientsAreThePlainChains) {
  struct Shape {
    int64_t n, d, v;
    double scale;
  };
  for (const Shape& s : {Shape{1, 3, 7, 1.0}, Shape{5, 13, 70, 1.0}, Shape{67, 17, 13, 1.0},
                         Shape{9, 260, 300, 0.25}, Shape{66, 12, 257, 1.0}, Shape{3, 4, 4, 1.0},
                         Shape{20, 8, 50, 16.0}, Shape{130, 5, 9, 1.0}, Shape{133, 9, 300, 1.0}}) {
    Problem p = problem(s.n, s.d, s.v, static_cast<uint64_t>(s.n * 131 + s.d * 7 + s.v));
    for (double& x : p.hidden) x *= s.scale;
    const Chains ref = chains(p);
    const std::string shape = p.dims();
    for (const char* chunk : {"1", "3", "64"}) {
      const std::vector<double> fwd = record_numbers(
          call(M, "fused_linear_ce_flat", "[" + p.args() + "," + p.dims() + "," + chunk + "]"), "CeOut");
      ASSERT_EQ(fwd.size(), 5u) << shape;
      EXPECT_EQ(fwd[1], ref.loss_sum) << shape << " chunk " << chunk;
      EXPECT_EQ(fwd[0], ref.loss_sum / static_cast<double>(p.n)) << shape << " chunk " << chunk;
    }
    const std::vector<double> g =
        record_numbers(call(M, "fused_linear_ce_bwd_flat", "[" + p.args() + "," + p.dims() + "]"), "CeGrad");
    const std::size_t nh = ref.grad_hidden.size(), nw = ref.grad_weight.size();
    ASSERT_EQ(g.size(), nh + nw + 3) << shape;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < nh + nw; ++i)
      if (g[i] != (i < nh ? ref.grad_hidden[i] : ref.grad_weight[i - nh]) && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << shape << ": first at " << first;
  }
}

// 33 rows of 2^22 entries: run A (one row per chunk) passes, run B (all rows
// at once) would hold more than 2^27 logits and is refused.
TEST_F(LosskCrossEntropy, AgreementRefusesAnUnchunkedRunOverTheLogitBudget) {
  const int64_t v = int64_t{1} << 22;
  std::string weight = "[";
  weight.reserve(static_cast<std::size_t>(2 * v + 2));
  for (int64_t u = 0; u < v; ++u) weight += u ? ",0" : "0";
  weight += "]";
  std::string hidden = "[1", targets = "[0";
  for (int i = 1; i < 33; ++i) hidden += ",1", targets += ",0";
  EXPECT_EQ(call(M, "ce_chunk_invariance_flat", "[" + hidden + "]," + weight + "," + targets + "],33,1," +
                                                     std::to_string(v) + "]"),
            R"({"result":{"__corvane_struct":"CeAgreement","v":[0.0,0.0,false,0,587]}})");
}

// 2^17 rows by 2^17 logits of one hidden value: about sixteen times the
// call's work budget, refused before any logit is formed; the statuses come
// first, so a chunk over the logit cap still answers 587.
TEST_F(LosskCrossEntropy, LogitsBeyondTheCallBudgetAreRefused) {
  const int64_t n = int64_t{1} << 17;
  std::string zeros = "[0";
  zeros.reserve(static_cast<std::size_t>(2 * n + 2));
  for (int64_t i = 1; i < n; ++i) zeros += ",0";
  zeros += "]";
  const std::string lists = "[" + zeros + "," + zeros + "," + zeros + ",";
  const std::string dims = std::to_string(n) + ",1," + std::to_string(n);
  EXPECT_EQ(call(M, "fused_linear_ce_flat", lists + dims + ",1024]"), generic(M, "fused_linear_ce_flat"));
  EXPECT_EQ(call(M, "fused_linear_ce_bwd_flat", lists + dims + "]"), generic(M, "fused_linear_ce_bwd_flat"));
  EXPECT_EQ(call(M, "ce_chunk_invariance_flat", lists + dims + "]"), generic(M, "ce_chunk_invariance_flat"));
  EXPECT_EQ(call(M, "fused_linear_ce_flat", lists + dims + ",2048]"),
            R"({"result":{"__corvane_struct":"CeOut","v":[0.0,0.0,0,0,587]}})");
}

}  // namespace
}  // namespace vorn::testing
