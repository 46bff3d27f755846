// worker_s003's numeric utility modules over generated inputs: knapsack
// answers against brute force over every subset, the first n-queens
// placement against the first valid permutation, rank correlations against
// scipy.stats, and the copula sampler's distribution in a fresh worker.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Each suite sends JSON argument lists to one worker binary through call() and checks the reply
// against an answer worked out here or by Python. Answers that can only be written one way are
// compared as whole text. Answers with several correct forms, or with rounding, are parsed with
// reply_numbers() and checked by their properties or within a tolerance.
constexpr char kWorker[] = WORKER_S003_BIN;
class Knapsack : public LibrarySuite<kWorker> {};
class Queens : public LibrarySuite<kWorker> {};
class RankCorrelation : public LibrarySuite<kWorker> {};
class CopulaSample : public LibrarySuite<kWorker> {};
class WorkBudget : public LibrarySuite<kWorker> {};

// Writes no spaces, since the text serves both as arguments and as part of replies compared byte
// for byte. An empty vector gives "[]", which the queens test relies on.
std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

TEST_F(Knapsack, ValueAndItemsAreTheOptimumOfEverySubset) {
  // A fixed seed and plain remainders, rather than a standard distribution, give the same cases
  // with every standard library.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 40; ++round) {
    // At most 10 items, so the brute force below visits no more than 1024 subsets a round.
    const int n = 1 + static_cast<int>(rng() % 10);
    std::vector<int64_t> w(n), v(n);
    for (int i = 0; i < n; ++i) {
      w[i] = static_cast<int64_t>(rng() % 15);  // weight 0 included
      v[i] = static_cast<int64_t>(rng() % 30);
    }
    const int64_t cap = 1 + static_cast<int64_t>(rng() % 40);
    // Zero is a true lower bound: the empty subset weighs nothing and fits every capacity.
    int64_t best = 0;
    // Bit i of the mask puts item i in the subset, so mask 5 (binary 101) takes items 0 and 2.
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      int64_t tw = 0, tv = 0;
      for (int i = 0; i < n; ++i)
        if (mask >> i & 1) tw += w[i], tv += v[i];
      if (tw <= cap) best = std::max(best, tv);
    }
    const std::string args = "[" + int_list(w) + "," + int_list(v) + "," + std::to_string(cap) + "]";
    EXPECT_EQ(call("combinatorial", "knapsack_01_value", args), "{\"result\":" + std::to_string(best) + "}") << args;
    // Several subsets can share the best value, so the items are not compared with one expected
    // list. They must be in ascending order, fit the capacity and add up to the optimum.
    const std::vector<double> items = reply_numbers(call("combinatorial", "knapsack_01", args));
    int64_t tw = 0, tv = 0;
    // The reply holds zero-based item indices, which arrive as doubles and are cast back to index
    // the weights and values.
    for (double i : items) tw += w[static_cast<std::size_t>(i)], tv += v[static_cast<std::size_t>(i)];
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << args;
    EXPECT_LE(tw, cap) << args;
    EXPECT_EQ(tv, best) << args;
  }
}

TEST_F(Queens, FirstPlacementIsTheFirstValidPermutation) {
  for (int n = 1; n <= 9; ++n) {
    std::vector<int64_t> p(static_cast<std::size_t>(n));
    // p[r] is the column of the queen in row r, so a permutation already rules out shared rows and
    // columns and only diagonals need a test. Starting from the sorted order makes
    // next_permutation go through the placements lexicographically. For n = 4 the first to pass is
    // 1,3,0,2.
    std::iota(p.begin(), p.end(), 0);
    // Stays empty for n = 2 and n = 3, where no placement exists, so the expected result there is
    // an empty list.
    std::vector<int64_t> first;
    do {
      bool ok = true;
      // Both loops stop once ok is false; otherwise a later pair would overwrite the failure.
      for (int r = 0; r < n && ok; ++r)
        for (int s = r + 1; s < n && ok; ++s) ok = std::llabs(p[r] - p[s]) != s - r;
      if (ok) {
        first = p;
        break;
      }
    } while (std::next_permutation(p.begin(), p.end()));
    EXPECT_EQ(call("constraint", "solve_n_queens", "[" + std::to_string(n) + "]"),
              "{\"result\":" + int_list(first) + "}")
        << n;
  }
}

TEST_F(RankCorrelation, SpearmanAndKendallMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(5);
  std::vector<std::string> args;
  // One script covers all rounds, so Python runs once. It prints two numbers per round: ref[2 * i]
  // is Spearman's and ref[2 * i + 1] Kendall's for args[i].
  std::string script = "from scipy import stats\nfor x, y in [";
  for (int round = 0; round < 12; ++round) {
    const int n = 3 + static_cast<int>(rng() % 25);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      // Only seven values are possible, so 8 or more points must contain a tie. Halves are exact
      // in binary, so tied values are equal in both programs.
      x[i] = static_cast<double>(rng() % 7) * 0.5;  // ties on purpose
      y[i] = static_cast<double>(rng() % 9) - 4;
    }
    args.push_back("[" + json_list(x) + "," + json_list(y) + "]");
    script += "(" + json_list(x) + "," + json_list(y) + "),";
  }
  script +=
      "]:\n    print(repr(float(stats.spearmanr(x, y).correlation)), "
      "repr(float(stats.kendalltau(x, y).correlation)))\n";
  const std::vector<double> ref = python_numbers(script, "s003_rank_ref");
  // Must stop the test on a mismatch, because the loop below indexes ref by round.
  ASSERT_EQ(ref.size(), 2 * args.size()) << "scipy unavailable";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::vector<double> rho = reply_numbers(call("copula", "rank_correlation", args[i]));
    const std::vector<double> tau = reply_numbers(call("copula", "kendall_tau", args[i]));
    ASSERT_EQ(rho.size(), 1u);
    ASSERT_EQ(tau.size(), 1u);
    // A constant column, possible in the short rounds, leaves the correlation undefined and scipy
    // gives nan. Only the comparison is dropped then; the worker must still have answered one
    // number.
    if (std::isfinite(ref[2 * i])) {
      EXPECT_NEAR(rho[0], ref[2 * i], 1e-12) << args[i];
    }
    if (std::isfinite(ref[2 * i + 1])) {
      EXPECT_NEAR(tau[0], ref[2 * i + 1], 1e-12) << args[i];
    }
  }
}

// The sampler's pairs: uniform marginals (up to the series' error) and the
// Gaussian copula's rank correlation 6/pi asin(rho/2).
TEST_F(CopulaSample, MarginalsAndRankCorrelationOfAGaussianCopula) {
  const int n = 20000;
  for (double rho : {0.5, -0.8}) {
    const std::vector<double> v =
        reply_numbers(call("copula", "gaussian_copula_sample", "[" + std::to_string(n) + "," + json_number(rho) + "]"));
    ASSERT_EQ(v.size(), 2u * n);
    std::vector<double> a(n), b(n);
    // The reply is read as a flat list a0, b0, a1, b1, and so on.
    for (int i = 0; i < n; ++i) {
      a[i] = v[2 * i];
      b[i] = v[2 * i + 1];
      // A NaN fails here too, since comparisons with it are false, and so never reaches the sorts
      // below, which need a proper ordering.
      ASSERT_TRUE(a[i] >= 0 && a[i] <= 1 && b[i] >= 0 && b[i] <= 1);
    }
    for (const auto* col : {&a, &b}) {
      // Sorts a copy: a and b must keep their pairing for the rank correlation.
      std::vector<double> s = *col;
      std::sort(s.begin(), s.end());
      // In a sorted uniform sample the element at q * n lies near q. Its standard error is at most
      // sqrt(0.25 / 20000), about 0.0035, so 0.015 allows a little over four of them.
      for (double q : {0.1, 0.25, 0.5, 0.75, 0.9}) EXPECT_NEAR(s[static_cast<std::size_t>(q * n)], q, 0.015) << rho;
    }
    // Spearman's rho of the pairs, from ranks (values are continuous: no ties).
    auto ranks = [&](const std::vector<double>& x) {
      std::vector<int> idx(n);
      std::iota(idx.begin(), idx.end(), 0);
      std::sort(idx.begin(), idx.end(), [&](int p, int q) { return x[p] < x[q]; });
      std::vector<double> r(n);
      // Inverts the sorting permutation: values 0.7, 0.2, 0.5 give idx 1, 2, 0 and ranks 2, 0, 1.
      // Ranks may start at 0 because only their differences are used.
      for (int i = 0; i < n; ++i) r[idx[i]] = i;
      return r;
    };
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    double d2 = 0;
    for (int i = 0; i < n; ++i) d2 += (ra[i] - rb[i]) * (ra[i] - rb[i]);
    // The casts keep the product out of int, where n cubed (8e12) would overflow.
    const double spearman = 1 - 6 * d2 / (static_cast<double>(n) * (static_cast<double>(n) * n - 1));
    // The expected values are about 0.483 for rho = 0.5 and -0.786 for rho = -0.8.
    EXPECT_NEAR(spearman, 6 / M_PI * std::asin(rho / 2), 0.03) << rho;
  }
}

// Requests whose work would hold the worker for long answer the generic
// failure instead: each asks ten times what one call may take or more.
TEST_F(WorkBudget, LongSearchesAndScansAreRefused) {
  // Only the start of a refusal is compared: each check appends the function's name and asks that
  // the reply begin with the result.
  const std::string refused = "{\"error\":\"vorn_library_execution_failed: Vorn library execution failed for ";
  std::vector<int64_t> ramp(100000);
  std::iota(ramp.begin(), ramp.end(), 0);
  const std::string many = int_list(ramp);
  // Kendall's tau sorts; values within the tie tolerance of each other but
  // distinct still visit every pair.
  EXPECT_EQ(call("copula", "kendall_tau", "[" + many + "," + many + "]"), "{\"result\":1.0}");
  // Writes i as i times 1e-13, so the 100,000 distinct values together span less than 1e-8.
  std::string close = "[";
  for (int64_t i : ramp) close += (i ? "," : "") + std::to_string(i) + "e-13";
  close += "]";
  EXPECT_EQ(call("copula", "kendall_tau", "[" + close + "," + many + "]").rfind(refused + "copula.kendall_tau.", 0), 0u);
  EXPECT_EQ(call("copula", "rank_correlation", "[" + many + "," + many + "]"), "{\"result\":1.0}");
  // 10,000 clusters of two points each: 10^8 centroid pairs of 30 coordinates
  std::string points = "[", labels = "[";
  for (int i = 0; i < 20000; ++i) {
    points += (i ? "," : "") + std::string("[") + std::to_string(i % 97);
    for (int j = 1; j < 30; ++j) points += "," + std::to_string((i + j) % 89);
    points += "]";
    // Points i and i + 10000 get the same label, which makes the clusters pairs.
    labels += (i ? "," : "") + std::to_string(i % 10000);
  }
  points += "]";
  labels += "]";
  EXPECT_EQ(call("clustering_metrics", "davies_bouldin", "[" + points + "," + labels + ",10000]")
                .rfind(refused + "clustering_metrics.davies_bouldin.", 0),
            0u);
  EXPECT_EQ(call("convex", "adam_optimizer", "[[1,2],0.1,1000000000,1]").rfind(refused + "convex.adam_optimizer.", 0),
            0u);
  // Coins 1 to 15000 against 1,000,000 would take 1.5e10 steps in the usual coin-by-amount table.
  std::vector<int64_t> coins(15000);
  std::iota(coins.begin(), coins.end(), 1);
  EXPECT_EQ(call("combinatorial", "coin_change", "[" + int_list(coins) + ",1000000]")
                .rfind(refused + "combinatorial.coin_change.", 0),
            0u);
  EXPECT_EQ(call("constraint", "count_solutions_nqueens", "[30]").rfind(refused + "constraint.count_solutions", 0),
            0u);
}

}  // namespace
}  // namespace vorn::testing
