// hypothesis, inference.multiplicity and imbalance on generated inputs, beside
// independent references: scipy.stats rankdata, mannwhitneyu (U), kruskal
// (distinct values, so no tie correction applies), statsmodels multipletests
// (adjusted p-values) and scikit-learn's balanced class weights; the
// bootstrap estimates beside NumPy; properties of the permutation test and
// of SMOTE rows. Ranked values lie on coarse grids, so ties are exact and
// never near-ties.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Each test seeds its own generator, sends an input to the worker as text, and judges the reply in
// one of two ways: against a Python reference fed the same text, or by rules that hold whatever
// the worker's random stream does, such as class counts or a row's place between two others.
// Record replies go through first_list_of_record when the leading list is wanted, or through
// record_numbers when the fields are read by position. Values that are exact in binary are
// compared with equality, and the others mostly through close_rel.
constexpr char kWorker[] = WORKER_S011_BIN;
class Resampling : public LibrarySuite<kWorker> {};

// Writes labels as integer text that is valid both as JSON and as a Python list; an empty vector
// gives [].
std::string int_list(const std::vector<int64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The first list inside a record reply, as numbers.
std::vector<double> first_list_of_record(const std::string& reply) {
  const std::size_t v = reply.find("\"v\":[");
  if (v == std::string::npos) return {};
  // Starting past the bracket of "v" itself skips any scalar fields before the list. The first ]
  // after it ends the list, so the list must not be nested.
  const std::size_t open = reply.find('[', v + 5);
  const std::size_t close = reply.find(']', open);
  // A search that starts at npos also returns npos, so checking both positions after the two
  // searches is enough.
  if (open == std::string::npos || close == std::string::npos) return {};
  return reply_numbers("{\"result\":[" + reply.substr(open + 1, close - open - 1) + "]}");
}

// The tolerance scales with b, so the reference goes second. When b is 0 the floor of 1e-300
// leaves practically no room, and a has to be zero too. A NaN makes the comparison false.
bool close_rel(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::fmax(std::fabs(b), 1e-300); }

TEST_F(Resampling, RanksAndRankStatisticsMatchScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(30108);
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<double> a, b;
    const int na = 50 + static_cast<int>(rng() % 1500), nb = 30 + static_cast<int>(rng() % 1500);
    // Samples take at most 400 different values, multiples of 1/8 below 50. The shift of 3.0 on b
    // is 24 grid steps, so values also tie across the two samples.
    for (int i = 0; i < na; ++i) a.push_back(static_cast<double>(rng() % 400) / 8.0);
    for (int i = 0; i < nb; ++i) b.push_back(static_cast<double>(rng() % 400) / 8.0 + 3.0);
    std::vector<double> both = a;
    both.insert(both.end(), b.begin(), b.end());
    const std::vector<double> ranks = reply_numbers(call("hypothesis", "rank_data", "[" + json_list(both) + "]"));
    const std::vector<double> mw =
        reply_numbers(call("hypothesis", "mann_whitney_u", "[" + json_list(a) + "," + json_list(b) + "]"));
    const std::vector<double> ref = python_numbers(
        "from scipy import stats\na = " + json_list(a) + "\nb = " + json_list(b) +
            "\nfor r in stats.rankdata(a + b): print(repr(float(r)))\n"
            "print(repr(float(stats.mannwhitneyu(a, b, alternative='two-sided', method='asymptotic').statistic)))\n",
        "s011_ranks");
    ASSERT_EQ(ref.size(), both.size() + 1) << "scipy did not run";
    ASSERT_EQ(ranks.size(), both.size());
    // Tied values share the mean of their ranks, so two values in places 4 and 5 both get 4.5.
    // Such ranks are multiples of one half and compare exactly.
    for (std::size_t i = 0; i < both.size(); ++i) ASSERT_EQ(ranks[i], ref[i]) << "trial " << trial << " at " << i;
    ASSERT_EQ(mw.size(), 2u);
    // The script prints the statistic after all the ranks, so it is the last value. It is the U of
    // the first sample, which makes the order of a and b matter.
    EXPECT_EQ(mw[0], ref.back()) << "trial " << trial;
  }
  for (int trial = 0; trial < 4; ++trial) {
    // Distinct values split into groups of uneven sizes.
    std::vector<int> pool(3000);
    std::iota(pool.begin(), pool.end(), 0);
    std::shuffle(pool.begin(), pool.end(), rng);
    std::string groups = "[";
    std::string py = "g = [";
    std::size_t at = 0;
    const int k = 2 + trial;
    for (int g = 0; g < k; ++g) {
      std::vector<double> grp;
      const std::size_t size = 5 + rng() % 400;
      // The position runs on across groups, so no value is used twice. Five groups of at most 404
      // values take 2020, within the pool of 3000.
      for (std::size_t i = 0; i < size; ++i) grp.push_back(static_cast<double>(pool[at++]) / 4.0);
      groups += (g ? "," : "") + json_list(grp);
      py += (g ? "," : "") + json_list(grp);
    }
    groups += "]";
    py += "]\n";
    const std::vector<double> h = reply_numbers(call("hypothesis", "kruskal_wallis", "[" + groups + "]"));
    const std::vector<double> ref =
        python_numbers("from scipy import stats\n" + py + "print(repr(float(stats.kruskal(*g).statistic)))\n",
                       "s011_kruskal");
    ASSERT_EQ(ref.size(), 1u) << "scipy did not run";
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(close_rel(h[0], ref[0], 1e-11)) << h[0] << " vs " << ref[0];
    // The second number is the degrees of freedom, one less than the number of groups.
    EXPECT_EQ(h[1], k - 1);
  }
}

TEST_F(Resampling, CorrectionsMatchStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  std::mt19937_64 rng(30116);
  for (const int n : {7, 200, 3000}) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
      const uint64_t pick = rng() % 10;
      // Exact ties, zeros and ones among uniform values.
      p.push_back(pick == 0 ? 0.0 : pick == 1 ? 1.0 : pick == 2 ? 0.004 : static_cast<double>(rng() % 100000) / 1e5);
    }
    const std::string args = "[" + json_list(p) + "," + std::to_string(n) + ",0.05]";
    // The two name lists are paired by index, so they must stay in the same order.
    const char* ours[] = {"bonferroni_flat", "holm_flat", "benjamini_hochberg_flat"};
    const char* theirs[] = {"bonferroni", "holm", "fdr_bh"};
    for (int m = 0; m < 3; ++m) {
      const std::vector<double> adjusted = first_list_of_record(call("inference.multiplicity", ours[m], args));
      const std::vector<double> ref =
          python_numbers("from statsmodels.stats.multitest import multipletests\np = " + json_list(p) +
                             "\nfor v in multipletests(p, alpha=0.05, method='" + theirs[m] +
                             "')[1]: print(repr(float(v)))\n",
                         "s011_multipletests");
      ASSERT_EQ(ref.size(), p.size()) << "statsmodels did not run";
      ASSERT_EQ(adjusted.size(), p.size()) << ours[m];
      for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_TRUE(close_rel(adjusted[i], ref[i], 1e-14)) << ours[m] << " n " << n << " at " << i << ": "
                                                            << adjusted[i] << " vs " << ref[i];
    }
  }
}

TEST_F(Resampling, ClassWeightsMatchScikitLearnAndResamplingBalances) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(30117);
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<int64_t> labels;
    const int n = 20 + static_cast<int>(rng() % 2000);
    // The three trials draw from 3, 7 and 11 classes with labels -9, 2, 13 and so on. Negative and
    // widely spaced labels make sure that a label is not taken for an index.
    for (int i = 0; i < n; ++i) labels.push_back(static_cast<int64_t>(rng() % (3 + 4 * trial)) * 11 - 9);
    const std::string reply = call("imbalance", "class_weights", "[" + int_list(labels) + "]");
    const std::vector<double> classes = first_list_of_record(reply);
    // The marker is the seam between the class list and the weight list; adding 2 lands on the
    // bracket that opens the weights.
    const std::size_t second = reply.find("],[");
    ASSERT_NE(second, std::string::npos) << reply;
    const std::vector<double> weights = reply_numbers("{\"result\":" + reply.substr(second + 2));
    std::vector<int64_t> class_ints(classes.begin(), classes.end());
    // The reference weights come in the order in which the reply lists its classes. A balanced
    // weight is n / (number of classes * count): with 100 labels in 4 classes, a class of 10
    // weighs 100 / 40 = 2.5.
    const std::vector<double> ref =
        python_numbers("import numpy as np\nfrom sklearn.utils.class_weight import compute_class_weight\n"
                       "for w in compute_class_weight('balanced', classes=np.array(" +
                           int_list(class_ints) + "), y=np.array(" + int_list(labels) + ")): print(repr(float(w)))\n",
                       "s011_class_weight");
    ASSERT_EQ(ref.size(), classes.size()) << "scikit-learn did not run";
    ASSERT_EQ(weights.size(), classes.size()) << reply;
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_TRUE(close_rel(weights[i], ref[i], 1e-15)) << i;

    // Oversampling brings every class to the largest size, undersampling to the
    // smallest, each index of the right class.
    std::vector<double> counts(classes.size(), 0.0);
    // Counts use the class order of the reply, so counts[c] and got[c] further down describe the
    // same class.
    for (int64_t l : labels)
      for (std::size_t c = 0; c < classes.size(); ++c)
        if (static_cast<double>(l) == classes[c]) counts[c] += 1.0;
    double largest = 0.0, smallest = 1e300;
    for (double c : counts) largest = std::fmax(largest, c), smallest = std::fmin(smallest, c);
    // Dropping one bit keeps the seed below 2^63, so it stays non-negative as an int64.
    const std::string seed = std::to_string(static_cast<int64_t>(rng() >> 1));
    for (const bool over : {true, false}) {
      const std::vector<double> idx = reply_numbers(call(
          "imbalance", over ? "random_oversample_indices" : "random_undersample_indices",
          "[" + int_list(labels) + "," + seed + "]"));
      std::vector<double> got(classes.size(), 0.0);
      for (double i : idx) {
        // The range is checked before the index is used as a subscript into labels.
        ASSERT_TRUE(i >= 0 && i < static_cast<double>(labels.size()));
        for (std::size_t c = 0; c < classes.size(); ++c)
          if (static_cast<double>(labels[static_cast<std::size_t>(i)]) == classes[c]) got[c] += 1.0;
      }
      for (double g : got) EXPECT_EQ(g, over ? largest : smallest) << (over ? "over" : "under");
    }
  }
}

// The record's fields as numbers (true/false read as 1/0).
std::vector<double> record_numbers(std::string reply) {
  // Works on its own copy of the reply, since the words are replaced in place.
  for (const char* word : {"true", "false"}) {
    for (std::size_t at = reply.find(word); at != std::string::npos; at = reply.find(word, at))
      reply.replace(at, std::string(word).size(), word[0] == 't' ? "1" : "0");
  }
  const std::size_t v = reply.find("\"v\":[");
  if (v == std::string::npos) return {};
  // An offset of 4 keeps the opening bracket, so the rest still begins as a list.
  return reply_numbers("{\"result\":" + reply.substr(v + 4));
}

TEST_F(Resampling, BootstrapEstimatesMatchNumpyAndIntervalsAreOrdered) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(30115);
  std::normal_distribution<double> normal(10.0, 3.0);
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<double> x;
    const int n = 20 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) x.push_back(normal(rng));
    // The three estimates are printed in the order of the statistic codes 0, 1 and 2, because ref
    // is indexed by that code. ddof=1 asks for the sample standard deviation, which divides by n -
    // 1.
    const std::vector<double> ref = numpy_numbers(
        "x = np.array(" + json_list(x) +
            ")\nprint(repr(float(np.mean(x))), repr(float(np.median(x))), repr(float(np.std(x, ddof=1))))\n",
        "s011_bootstrap");
    ASSERT_EQ(ref.size(), 3u) << "numpy did not run";
    for (int statistic = 0; statistic < 3; ++statistic) {
      const std::string args = "[" + json_list(x) + "," + std::to_string(n) + "," + std::to_string(statistic) +
                               ",400,0.9," + std::to_string(rng() >> 1) + "," + std::to_string(trial) + "]";
      const std::vector<double> r = record_numbers(call("inference.resample", "bootstrap_ci_flat", args));
      ASSERT_EQ(r.size(), 18u) << args;
      EXPECT_EQ(r[0], 320);
      EXPECT_TRUE(close_rel(r[8], ref[statistic], 1e-12)) << statistic << ": " << r[8] << " vs " << ref[statistic];
      // lower <= upper, both replicate values near the estimate; indices 19
      // (1 - 0.9 is just below 0.1) and 380 of 400.
      EXPECT_LE(r[9], r[10]);
      // In doubles 1 - 0.9 is 0.09999999999999998; half of it times 400 falls just short of 20 and
      // truncates to 19.
      EXPECT_EQ(r[13], 19);
      EXPECT_EQ(r[14], 380);
      EXPECT_GT(r[11], 0.0);
      // Ten times the reported spread is a loose bound. It catches a bound taken from the wrong
      // place without depending on the random draws.
      EXPECT_LT(std::fabs(r[9] - r[8]), 10 * r[11]);
      EXPECT_LT(std::fabs(r[10] - r[8]), 10 * r[11]);
    }
  }
}

TEST_F(Resampling, PermutationPValuesSeparateShiftedGroups) {
  std::mt19937_64 rng(41);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (const double shift : {0.0, 3.0}) {
    std::vector<double> x;
    // The first 30 values form the shifted group and the last 30 the other, matching the sizes
    // 30,30 in the request.
    for (int i = 0; i < 60; ++i) x.push_back(normal(rng) + (i < 30 ? shift : 0.0));
    const std::vector<double> r = record_numbers(
        call("inference.resample", "permutation_test_flat", "[" + json_list(x) + ",30,30,999,17,3]"));
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0], 320);
    // The observed grouping counts as one more arrangement, so the p-value is (count + 1) / (999 +
    // 1). A count of 0 gives 0.001, the smallest value possible, which the next field must report.
    EXPECT_EQ(r[10], (r[9] + 1) / 1000.0);
    EXPECT_EQ(r[11], 1 / 1000.0);
    if (shift > 0) EXPECT_EQ(r[9], 0) << "groups three deviations apart";
    else EXPECT_GT(r[10], 0.001);
  }
}

TEST_F(Resampling, SmoteRowsLieBetweenABaseAndOneOfItsNearestNeighbours) {
  std::mt19937_64 rng(5);
  const int rows = 80, dim = 3, k = 4;
  std::vector<double> x;
  std::vector<int64_t> labels;
  for (int r = 0; r < rows; ++r) {
    // Rows 0, 3, up to 78 get label 7, which makes 27 minority rows, comfortably more than the k =
    // 4 neighbours each one needs.
    labels.push_back(r % 3 == 0 ? 7 : 1);
    for (int f = 0; f < dim; ++f) x.push_back(static_cast<double>(rng() % 1000) / 10.0);
  }
  const std::vector<double> out = reply_numbers(call(
      "imbalance", "smote_nd",
      "[" + json_list(x) + "," + std::to_string(dim) + "," + int_list(labels) + ",7," + std::to_string(k) + ",50,9]"));
  ASSERT_EQ(out.size(), 50u * dim);
  std::vector<int> minority;
  for (int r = 0; r < rows; ++r)
    if (labels[static_cast<std::size_t>(r)] == 7) minority.push_back(r);
  const auto row = [&](int r, int f) { return x[static_cast<std::size_t>(r * dim + f)]; };
  for (std::size_t s = 0; s < 50; ++s) {
    bool found = false;
    // The reply does not say which rows a synthetic row came from, so each base is tried with each
    // of its neighbours, up to 27 * 4 = 108 pairs.
    for (int b : minority) {
      // b's k nearest minority rows by squared distance.
      std::vector<std::pair<double, int>> near;
      for (int j : minority) {
        if (j == b) continue;
        double d = 0;
        for (int f = 0; f < dim; ++f) d += (row(j, f) - row(b, f)) * (row(j, f) - row(b, f));
        near.emplace_back(d, j);
      }
      // Pairs sort by distance and then by row number, so of two equally distant rows the lower
      // one ranks first.
      std::sort(near.begin(), near.end());
      for (int q = 0; q < k && !found; ++q) {
        const int j = near[static_cast<std::size_t>(q)].second;
        // out = b + g (j - b) with one g in [0, 1) for every feature.
        double g = -1;
        // A negative g means that no feature has fixed the fraction yet.
        bool on = true;
        for (int f = 0; f < dim && on; ++f) {
          const double span = row(j, f) - row(b, f), got = out[s * dim + static_cast<std::size_t>(f)] - row(b, f);
          // When both rows agree in a feature, it says nothing about g and dividing by the span is
          // impossible; the output must simply equal the base there.
          if (span == 0) {
            on = std::fabs(got) <= 1e-12;
            continue;
          }
          const double gf = got / span;
          // The first usable feature sets g and the others must agree with it. With base 10,
          // neighbour 30 and output 15 the fraction is 5 / 20 = 0.25, so each other feature must
          // also lie a quarter of the way along.
          if (g < 0) g = gf;
          on = gf >= -1e-12 && gf < 1 + 1e-12 && std::fabs(gf - g) <= 1e-9;
        }
        // Setting found also ends the neighbour loop through its condition, and the break below
        // then leaves the loop over bases.
        found = on;
      }
      if (found) break;
    }
    EXPECT_TRUE(found) << "synthetic row " << s;
  }
}

}  // namespace
}  // namespace vorn::testing
