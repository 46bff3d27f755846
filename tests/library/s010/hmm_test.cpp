// hmm against a log-space model in SciPy (logsumexp) on random models, and
// properties a table cannot state: Baum-Welch histories never fall, and
// passes too long for one call are refused, also where the observations pick
// emission cells out of cache.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S010_BIN;
class Hmm : public LibrarySuite<kWorker> {};

// The numbers of a record reply's field list.
std::vector<double> record_numbers(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":");
  if (at == std::string::npos) return {};
  return reply_numbers("{\"result\":" + reply.substr(at + 4));
}

std::vector<double> stochastic_row(std::mt19937_64& rng, int k) {
  std::uniform_real_distribution<double> u(0.05, 1.0);
  std::vector<double> row(k);
  double sum = 0;
  for (double& x : row) sum += (x = u(rng));
  for (double& x : row) x /= sum;
  return row;
}

std::string matrix(const std::vector<std::vector<double>>& m) {
  std::string s = "[";
  for (std::size_t i = 0; i < m.size(); ++i) s += (i ? "," : "") + json_list(m[i]);
  return s + "]";
}

std::string int_list(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Prints alpha (T rows), the log-likelihood, beta (T rows), the best path
// score and the score of the given path.
constexpr char kReference[] = R"(
import numpy as np
from scipy.special import logsumexp
lA, lB, lp = np.log(np.array(A)), np.log(np.array(B)), np.log(np.array(P))
T, n = len(obs), len(P)
alpha = [lp + lB[:, obs[0]]]
for t in range(1, T):
    alpha.append(logsumexp(alpha[-1][:, None] + lA, axis=0) + lB[:, obs[t]])
beta = [np.zeros(n)]
for t in range(T - 2, -1, -1):
    beta.insert(0, logsumexp(lA + (lB[:, obs[t + 1]] + beta[0])[None, :], axis=1))
delta = lp + lB[:, obs[0]]
for t in range(1, T):
    delta = np.max(delta[:, None] + lA, axis=0) + lB[:, obs[t]]
score = lp[path[0]] + lB[path[0], obs[0]]
for t in range(1, T):
    score += lA[path[t - 1], path[t]] + lB[path[t], obs[t]]
for row in alpha + [[logsumexp(alpha[-1])]] + beta + [[np.max(delta), score]]:
    print(" ".join(repr(float(x)) for x in row))
)";

TEST_F(Hmm, PassesAgreeWithLogSpaceReference) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(2024);
  const int shapes[][3] = {{1, 2, 4}, {2, 3, 1}, {2, 2, 30}, {3, 4, 12}, {5, 6, 25}, {8, 3, 60}, {4, 5, 7}};
  for (const auto& shape : shapes) {
    const int n = shape[0], m = shape[1], t_len = shape[2];
    std::vector<std::vector<double>> a, b;
    for (int i = 0; i < n; ++i) a.push_back(stochastic_row(rng, n));
    for (int i = 0; i < n; ++i) b.push_back(stochastic_row(rng, m));
    const std::vector<double> p = stochastic_row(rng, n);
    std::vector<int> obs(t_len);
    for (int& o : obs) o = static_cast<int>(rng() % static_cast<unsigned>(m));
    const std::string args = "[" + int_list(obs) + "," + matrix(a) + "," + matrix(b) + "," + json_list(p) + "]";

    const std::vector<double> fwd = record_numbers(call("hmm", "hmm_forward", args));
    const std::vector<double> bwd = reply_numbers(call("hmm", "hmm_backward", args));
    const std::vector<double> path_numbers = reply_numbers(call("hmm", "hmm_viterbi", args));
    ASSERT_EQ(fwd.size(), static_cast<std::size_t>(t_len * n + 1));
    ASSERT_EQ(bwd.size(), static_cast<std::size_t>(t_len * n));
    ASSERT_EQ(path_numbers.size(), static_cast<std::size_t>(t_len));
    std::vector<int> path;
    for (double q : path_numbers) path.push_back(static_cast<int>(q));

    const std::vector<double> ref =
        python_numbers("obs = " + int_list(obs) + "\nA = " + matrix(a) + "\nB = " + matrix(b) + "\nP = " +
                           json_list(p) + "\npath = " + int_list(path) + "\n" + kReference,
                       "hmm_reference");
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(2 * t_len * n + 3)) << "reference script failed";

    // The runtime's ln is within about 1.2e-9 of the true one, once per
    // time step along each value.
    const std::string where = "n=" + std::to_string(n) + " m=" + std::to_string(m) + " T=" + std::to_string(t_len);
    for (int t = 0; t < t_len; ++t)
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(fwd[t * n + j], ref[t * n + j], 2e-9 * (t + 1)) << "alpha " << t << "," << j << " " << where;
        const std::size_t k = static_cast<std::size_t>(t_len * n + 1 + t * n + j);
        EXPECT_NEAR(bwd[t * n + j], ref[k], 2e-9 * (t_len - t)) << "beta " << t << "," << j << " " << where;
      }
    EXPECT_NEAR(fwd[t_len * n], ref[t_len * n], 2e-9 * (t_len + 1)) << "log-likelihood " << where;
    // The decoded path scores the best score.
    EXPECT_NEAR(ref[ref.size() - 1], ref[ref.size() - 2], 1e-9) << "viterbi " << where;
  }
}

// EM never lowers the likelihood (up to rounding) from a positive start.
TEST_F(Hmm, BaumWelchHistoryNeverFalls) {
  std::mt19937_64 rng(77);
  for (int seed = 1; seed <= 6; ++seed) {
    const int n = 1 + seed % 3, m = 2 + seed % 4;
    std::vector<int> obs(40);
    for (int& o : obs) o = static_cast<int>(rng() % static_cast<unsigned>(m));
    const std::string args = "[" + int_list(obs) + "," + std::to_string(n) + "," + std::to_string(m) + ",12," +
                             std::to_string(seed * 1000003) + "]";
    const std::vector<double> v = record_numbers(call("hmm", "hmm_baum_welch", args));
    const std::size_t fields = static_cast<std::size_t>(n * n + n * m + n);
    ASSERT_EQ(v.size(), fields + 13) << args;
    for (std::size_t k = fields + 1; k < v.size(); ++k) EXPECT_GE(v[k], v[k - 1] - 1e-9) << args << " entry " << k;
    // Rows of the trained model still sum to 1.
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += v[i * n + j];
      EXPECT_NEAR(s, 1.0, 1e-12) << args;
    }
  }
}

// T·n² terms, paid before any work, far past the call's budget are refused:
// 4,097 · 1,024² log-space terms (an exp each) and 5,900 · 2,800² Viterbi
// terms (an add and a compare each), ten times the budget or more.
TEST_F(Hmm, OverlongPassIsRefused) {
  auto square = [](int n, const char* entry) {
    std::string row = "[";
    for (int j = 0; j < n; ++j) row += (j ? "," : "") + std::string(entry);
    row += "]";
    std::string a = "[";
    for (int i = 0; i < n; ++i) a += (i ? "," : "") + row;
    return std::make_pair(a + "]", row);
  };
  auto obs = [](int t_len) {
    std::string s = "[";
    for (int t = 0; t < t_len; ++t) s += t ? ",0" : "0";
    return s + "]";
  };
  const auto [a, row] = square(1024, "0.5");
  const std::string over = "[" + obs(4097) + "," + a + "," + a + "," + row + "]";
  for (const char* f : {"hmm_forward", "hmm_backward"}) EXPECT_EQ(call("hmm", f, over), generic("hmm", f)) << f;
  const auto [wide, wide_row] = square(2800, "1");
  EXPECT_EQ(call("hmm", "hmm_viterbi", "[" + obs(5900) + "," + wide + "," + wide + "," + wide_row + "]"),
            generic("hmm", "hmm_viterbi"));
}

// Baum-Welch over a 2 x 2^20 emission table read at random columns: each of
// 600,000 observations reads emission cells out of cache in every pass, so
// 21 passes cost about twice the budget and are refused before the first.
TEST_F(Hmm, BaumWelchOverScatteredSymbolsIsRefused) {
  std::mt19937_64 rng(5);
  std::string obs = "[";
  for (int t = 0; t < 600000; ++t) obs += (t ? "," : "") + std::to_string(rng() % (uint64_t{1} << 20));
  obs += "]";
  EXPECT_EQ(call("hmm", "hmm_baum_welch", "[" + obs + ",2,1048576,20,0]"), generic("hmm", "hmm_baum_welch"));
}

}  // namespace
}  // namespace vorn::testing
