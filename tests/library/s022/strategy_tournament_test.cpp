// strategy.tournament on worker_s022 against SciPy and statsmodels: the
// paired test's t, p-value and t interval (scipy.stats.ttest_rel, t.ppf), the
// per-strategy intervals and the pairwise p-values of a tournament, its
// corrections (statsmodels multipletests: bonferroni and holm bit for bit,
// fdr_bh to the last bits), and the size bounds that need long inputs. The
// shared routines underneath (the incomplete beta, the two-sided t tail, the
// paired test, the row copy, the corrections and their p-value order) are
// checked directly against the same references and worked examples.
//
// The pinned incomplete beta goes through the runtime's logarithm, which is
// within about 1.2e-9 of the true one; its prefactor weighs that by its two
// parameters, so its tolerances grow by about 1e-9 per degree of freedom,
// relative to the computed side. The p-values come from the t tail itself
// and are checked to 1e-9 relative far into the tail; where a test below
// keeps a looser bound for them it only checks the looser claim.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "library/inference/corrections.h"
#include "library/strategy/core.h"
#include "numeric/special.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

namespace sc = vorn::lib::strategy;
namespace corr = vorn::lib::inference::corrections;

constexpr char kWorker[] = WORKER_S022_BIN;
class Tournament : public LibrarySuite<kWorker> {};
const std::string M = "strategy.tournament";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fields of a record reply, as texts.
std::vector<std::string> fields(const std::string& reply) {
  // The end of the list is found first, so the closing braces after it stay out of the split. The
  // items are copied because the views point into reply, which is often a temporary. A reply
  // without the marker gives an empty list, and callers assert the field count before they index.
  const std::size_t at = reply.find("\"v\":");
  std::vector<std::string> out;
  if (at == std::string::npos) return out;
  const std::string_view arr(reply.data() + at + 4, reply.size() - at - 4);
  for (std::string_view item : json::split_array(arr.substr(0, json::skip_value(arr, 0))))
    out.emplace_back(item);
  return out;
}

double num(const std::string& token) { return std::strtod(token.c_str(), nullptr); }
std::vector<double> nums(const std::string& token) { return json::parse_float64_array(token); }

bool near(double got, double want, double rel) {
  // The bound scales with want: 200 at 1e-12 allows 2e-10. The floor of 1e-300 keeps the bound
  // above 0 when want is 0, and a NaN on either side makes the comparison false.
  return std::fabs(got - want) <= rel * std::max(std::fabs(want), 1e-300);
}

// Returns P rows of S outcomes, row after row. A scenario effect with standard deviation 10 is
// shared by the rows and each value adds noise of 1, so the effect cancels in paired differences:
// their variance is about 2, against about 101 within a row. Row p is raised by spread * p. The
// standard leaves the algorithm of normal_distribution open, so values can differ between
// libraries; the tests therefore compute their references from the same data.
std::vector<double> block(std::mt19937_64& rng, int P, int S, double spread) {
  std::vector<double> out;
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> scenario(static_cast<std::size_t>(S));
  for (double& x : scenario) x = 10.0 * noise(rng);
  for (int p = 0; p < P; ++p) {
    const double shift = spread * p;
    for (int s = 0; s < S; ++s) out.push_back(scenario[static_cast<std::size_t>(s)] + shift + noise(rng));
  }
  return out;
}

TEST(TournamentRoutines, IncompleteBetaAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  // With both parameters 1 the function is x itself. x = 0 and x = 1 must give the exact ends,
  // while a zero parameter, a NaN or an infinite x gives NaN.
  EXPECT_NEAR(vorn::numeric::incomplete_beta(0.5, 1, 1), 0.5, 1e-15);
  EXPECT_EQ(vorn::numeric::incomplete_beta(0.0, 3, 0.5), 0.0);
  EXPECT_EQ(vorn::numeric::incomplete_beta(1.0, 3, 0.5), 1.0);
  EXPECT_TRUE(std::isnan(vorn::numeric::incomplete_beta(0.5, 0, 0.5)));
  EXPECT_TRUE(std::isnan(vorn::numeric::incomplete_beta(kNaN, 2, 0.5)));
  EXPECT_TRUE(std::isnan(vorn::numeric::incomplete_beta(-std::numeric_limits<double>::infinity(), 2, 0.5)));

  const std::vector<double> xs = {1e-6, 0.01, 0.2, 0.45, 0.5, 0.7, 0.93, 0.999};
  const std::vector<double> as = {0.5, 1.5, 4, 12.5, 60};
  std::string script = "from scipy.special import betainc\n";
  for (double a : as)
    for (double x : xs) script += "print(repr(float(betainc(" + json_number(a) + ", 0.5, " + json_number(x) + "))))\n";
  const std::vector<double> want = python_numbers(script, "tournament_betainc");
  ASSERT_EQ(want.size(), xs.size() * as.size()) << "scipy.special.betainc did not run";
  std::size_t k = 0;
  for (double a : as)
    for (double x : xs) {
      // relative to the side the continued fraction computes: above
      // (a + 1) / (a + b + 2) it forms the complement
      const double got = vorn::numeric::incomplete_beta(x, a, 0.5);
      // With b = 0.5 the switch for a = 4 lies at 5 / 6.5, about 0.769, so x = 0.7 is judged by
      // the value and x = 0.93 by its complement. The bound there is 1.2e-9 * 8 = 9.6e-9 of that
      // side.
      const double side = x > (a + 1.0) / (a + 2.5) ? 1.0 - want[k] : want[k];
      EXPECT_LE(std::fabs(got - want[k]), 1.2e-9 * (4.0 + a) * side)
          << "x " << x << " a " << a << ": " << got << " vs " << want[k];
      ++k;
    }
}

TEST(TournamentRoutines, TwoSidedTailAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  EXPECT_EQ(sc::inference_t_sf_two_sided(0.0, 1), 1.0);
  EXPECT_EQ(sc::inference_t_sf_two_sided(0.0, 4095), 1.0);
  EXPECT_TRUE(std::isnan(sc::inference_t_sf_two_sided(1.5, 0)));
  EXPECT_TRUE(std::isnan(sc::inference_t_sf_two_sided(1.5, -1)));
  EXPECT_TRUE(std::isnan(sc::inference_t_sf_two_sided(kNaN, 3)));
  // With 2 degrees of freedom the two-sided tail falls as 1 / t^2, so the true value is about
  // 1e-20.
  const double huge = sc::inference_t_sf_two_sided(1e10, 2);
  EXPECT_TRUE(huge >= 0.0 && huge < 1e-15) << huge;

  // the incomplete-beta branch, and the central series for |t| tiny against df
  const std::vector<std::pair<double, double>> rows = {
      {0.3, 1},   {1.0, 3},      {2.5, 7},      {-2.5, 7},   {4.0, 12},  {0.02, 30},
      {6.0, 100}, {1.96, 4095},  {0.005, 4095}, {0.001, 800}, {-0.004, 4000}, {12.0, 5}};
  std::string script = "from scipy.stats import t\n";
  for (auto [x, df] : rows)
    script += "print(repr(float(2 * t.sf(abs(" + json_number(x) + "), " + json_number(df) + "))))\n";
  const std::vector<double> want = python_numbers(script, "tournament_tsf");
  ASSERT_EQ(want.size(), rows.size()) << "scipy.stats.t did not run";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [x, df] = rows[i];
    const double got = sc::inference_t_sf_two_sided(x, df);
    EXPECT_TRUE(near(got, want[i], 1e-9 * (2.0 + df / 2.0))) << x << " " << df << ": " << got << " vs " << want[i];
  }
}

TEST(TournamentRoutines, PairedTestAndRowCopy) {
  const std::vector<double> row = {1, 2, 3, 4};
  // A range that does not fit gives an empty row, not a shortened one: offset 3 with length 2
  // would need 5 values and there are 4. Offset 2 with length 2 stops exactly at the end and is
  // accepted.
  EXPECT_TRUE(sc::flat_row_copy(row, 0, 0).empty());
  EXPECT_TRUE(sc::flat_row_copy(row, -1, 2).empty());
  EXPECT_TRUE(sc::flat_row_copy(row, 3, 2).empty());
  EXPECT_EQ(sc::flat_row_copy(row, 2, 2), (std::vector<double>{3, 4}));

  // The arguments are the two rows, their means, their variances, the difference to test against
  // and the number of scenarios. One scenario leaves no degree of freedom, so the status is 453
  // and nothing is computed.
  const sc::PairTest one = sc::tourney_paired_diff(row, row, 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(one.status, 453);
  EXPECT_FALSE(one.computed);

  // clean rows, but a variance argument below zero
  const std::vector<double> swapped = {2, 1, 4, 3};
  const sc::PairTest negative = sc::tourney_paired_diff(row, swapped, 2.5, 2.5, -1.0, 1.0, 0, 4);
  EXPECT_EQ(negative.status, 451);
  EXPECT_FALSE(negative.computed);
  EXPECT_TRUE(negative.differences.empty());

  // For a row against itself the differences are all 0, so there is no spread to divide by and no
  // t. The mean equals the tested difference 0, and p is 1.
  const sc::PairTest same = sc::tourney_paired_diff(row, row, 2.5, 2.5, 5.0 / 3, 5.0 / 3, 0, 4);
  EXPECT_EQ(same.status, 450);
  EXPECT_TRUE(same.zero_spread);
  EXPECT_FALSE(same.has_t);
  EXPECT_EQ(same.p_value, 1.0);

  // Each difference is exactly 1, so the spread is again 0 and p follows from the tested
  // difference alone: 0 when that is 0.5, and 1 when it equals the mean of 1.0.
  const std::vector<double> up = {2, 3, 4, 5};
  EXPECT_EQ(sc::tourney_paired_diff(up, row, 3.5, 2.5, 5.0 / 3, 5.0 / 3, 0.5, 4).p_value, 0.0);
  EXPECT_EQ(sc::tourney_paired_diff(up, row, 3.5, 2.5, 5.0 / 3, 5.0 / 3, 1.0, 4).p_value, 1.0);
}

TEST(TournamentRoutines, CorrectionsOfTheWorkedExample) {
  const std::vector<double> p = {0.01, 0.04, 0.03, 0.20};
  // Bonferroni multiplies by 4. Holm takes the sorted values 0.01, 0.03, 0.04, 0.20 times 4, 3, 2,
  // 1, giving 0.04, 0.09, 0.08, 0.20, and a running maximum lifts 0.08 to 0.09. Benjamini-Hochberg
  // multiplies by 4 / rank, giving 0.04, 0.06, 0.0533, 0.20, and a running minimum from the
  // largest down lowers 0.06 to 0.0533. The results stand in input order.
  EXPECT_EQ(corr::bonferroni_adjust(p, 4), (std::vector<double>{0.04, 0.16, 0.12, 0.8}));
  EXPECT_EQ(corr::holm_adjust(p, 4), (std::vector<double>{0.04, 0.09, 0.09, 0.2}));
  EXPECT_EQ(corr::benjamini_hochberg_adjust(p, 4),
            (std::vector<double>{0.04, 0.05333333333333334, 0.05333333333333334, 0.2}));
  for (const auto& adjusted : {corr::bonferroni_adjust(p, 4), corr::holm_adjust(p, 4),
                               corr::benjamini_hochberg_adjust(p, 4)})
    EXPECT_EQ(corr::build_correction("m", 4, adjusted, 0.05, p).reject, (std::vector<bool>{true, false, false, false}));
  // an adjusted value equal to alpha is rejected
  EXPECT_EQ(corr::build_correction("m", 1, {0.05}, 0.05, {0.05}).reject, (std::vector<bool>{true}));
  // Equal p-values keep their input order, so index 0 comes before 1. A NaN has no place in an
  // order, and a single one makes the result empty.
  EXPECT_EQ(corr::p_value_order({0.5, 0.5, 0.01}, 3), (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(corr::p_value_order({0.7}, 1), (std::vector<int64_t>{0}));
  EXPECT_TRUE(corr::p_value_order({0.1, kNaN}, 2).empty());
}

// PairedDiff fields (0-based): 16 mean difference, 18 difference variance,
// 24 standard error, 26 t, 28 p, 31 critical value, 33/34 interval, 36 half-width.
TEST_F(Tournament, PairedTestAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  struct Round {
    int S;
    double level;
    std::vector<std::string> f;
  };
  std::mt19937_64 rng(2203);
  std::vector<Round> rounds;
  // Prints nine numbers per round in the order of the want indices below. ddof=1 gives the sample
  // variance, and a two-sided interval of level 0.9 needs the 0.95 quantile, hence 0.5 + level /
  // 2.
  std::string script = "import numpy as np\nfrom scipy import stats\ndef show(a, b, level):\n"
                       "    a, b = np.array(a), np.array(b)\n    d = a - b\n    r = stats.ttest_rel(a, b)\n"
                       "    se = d.std(ddof=1) / np.sqrt(len(d))\n    q = stats.t.ppf(0.5 + level / 2, len(d) - 1)\n"
                       "    for v in (d.mean(), d.var(ddof=1), se, r.statistic, r.pvalue, q, d.mean() - q * se,\n"
                       "              d.mean() + q * se, q * se):\n        print(repr(float(v)))\n";
  for (int round = 0; round < 12; ++round) {
    const int S = 3 + static_cast<int>(rng() % 40);
    const double level = round % 2 ? 0.9 : 0.99;
    // Spread and pair change together: the shift between the two tested rows is 0, then -0.4, then
    // 1.6 (rows 2 and 0 at spread 0.8), so shifts of both signs and none at all occur.
    const std::vector<double> outs = block(rng, 3, S, 0.4 * (round % 3));
    const int a = round % 3, b = (round + 1) % 3;
    rounds.push_back({S, level,
                      fields(call(M, "tourney_paired_diff_flat",
                                  "[" + json_list(outs) + ",3," + std::to_string(S) + "," + std::to_string(a) + "," +
                                      std::to_string(b) + "," + json_number(level) + ",0.05,true,0]"))});
    const std::vector<double> ra(outs.begin() + a * S, outs.begin() + (a + 1) * S);
    const std::vector<double> rb(outs.begin() + b * S, outs.begin() + (b + 1) * S);
    script += "show(" + json_list(ra) + ", " + json_list(rb) + ", " + json_number(level) + ")\n";
  }
  const std::vector<double> all = python_numbers(script, "tournament_paired");
  ASSERT_EQ(all.size(), 9 * rounds.size()) << "scipy did not run";
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    const std::vector<std::string>& f = rounds[r].f;
    const double* want = &all[9 * r];
    ASSERT_EQ(f.size(), 39u);
    ASSERT_EQ(f[0], "450");
    const double df = rounds[r].S - 1;
    // Mean, variance, standard error and t are plain arithmetic and get 1e-12. The p-value and the
    // fields built on the critical value go through the t distribution and get a bound that grows
    // with df.
    EXPECT_TRUE(near(num(f[16]), want[0], 1e-12)) << f[16] << " " << want[0];
    EXPECT_TRUE(near(num(f[18]), want[1], 1e-12)) << f[18] << " " << want[1];
    EXPECT_TRUE(near(num(f[24]), want[2], 1e-12)) << f[24] << " " << want[2];
    EXPECT_TRUE(near(num(f[26]), want[3], 1e-12)) << f[26] << " " << want[3];
    EXPECT_TRUE(near(num(f[28]), want[4], 1e-9 * (2 + df))) << "S " << rounds[r].S << ": " << f[28] << " " << want[4];
    const std::size_t at[] = {31, 33, 34, 36};
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(near(num(f[at[k]]), want[5 + k], 1e-9 * (2 + df))) << "S " << rounds[r].S << " field " << at[k];
    // The verdict uses the 0.05 passed in the call, not the interval's level. Field 1 is 1 without
    // significance, otherwise 2 for a positive mean difference and 3 for a negative one.
    const bool significant = want[4] <= 0.05;
    EXPECT_EQ(f[1], significant ? (want[0] > 0 ? "2" : "3") : "1") << want[4];
  }
}

// Strong differences keep their p-values: each pair of rows a = shift +
// pattern, b = 0 gives a paired t whose two-sided p-value is within 1e-9
// relative of mpmath's t tail (40 digits, at the t the reply gives) from 1e-3
// down to 1e-300, and 0 past the smallest double.
TEST_F(Tournament, SmallPValuesKeepTheirDigits) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  const double pattern[] = {-1.0, 0.0, 1.0, 0.5, -0.5, 0.25, -0.25, 0.75};
  // The two-sided tail is the regularized incomplete beta with parameters df / 2 and 1 / 2 at df /
  // (df + t^2). t arrives as the reply's text and is read as a double, so an error in t itself
  // does not count against p.
  std::string script =
      "import mpmath as mp\nmp.mp.dps = 40\n"
      "def tsf2(t, df):\n"
      "    t, df = mp.mpf(float(t)), mp.mpf(df)\n"
      "    print(repr(float(mp.betainc(df / 2, mp.mpf(1) / 2, 0, df / (df + t * t), regularized=True))))\n";
  std::vector<double> ours;
  // For S = 2 and shift 1e12 the differences are 1e12 - 1 and 1e12: variance 0.5, standard error
  // 0.5, t about 2e12. With one degree of freedom p is then about 2 / (pi * t), or 3.2e-13.
  const std::vector<std::pair<int, double>> rows = {{4, 6.0},    {8, 400.0}, {6, 1e6},   {2, 1e12},
                                                    {100, 40.0}, {200, 3.0}, {60, 3e3},  {100, 1e4}};
  for (const auto& [S, shift] : rows) {
    std::vector<double> outs;
    // The factor grows with i, so the pattern does not repeat exactly in rows longer than 8. The
    // second row is 0, which makes the paired differences the first row itself.
    for (int i = 0; i < S; ++i) outs.push_back(shift + pattern[i % 8] * (1 + i / 64.0));
    outs.insert(outs.end(), static_cast<std::size_t>(S), 0.0);
    const std::vector<std::string> f = fields(call(
        M, "tourney_paired_diff_flat", "[" + json_list(outs) + ",2," + std::to_string(S) + ",0,1,0.95,0.05,true,0]"));
    ASSERT_EQ(f.size(), 39u);
    ASSERT_EQ(f[0], "450");
    ours.push_back(num(f[28]));
    script += "tsf2('" + f[26] + "', " + std::to_string(S - 1) + ")\n";
  }
  const std::vector<double> want = python_numbers(script, "tournament_small_p_mpmath");
  ASSERT_EQ(want.size(), rows.size()) << "mpmath did not run";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [S, shift] = rows[i];
    // A tail below the smallest double becomes 0 in the reference. A relative bound has nothing to
    // scale with there, so the reply must be exactly 0.
    if (want[i] == 0) {
      EXPECT_EQ(ours[i], 0) << S << " " << shift;
      continue;
    }
    EXPECT_LE(want[i], 1e-3) << S << " " << shift;
    EXPECT_GE(want[i], 1e-300) << S << " " << shift;
    EXPECT_NEAR(ours[i], want[i], 1e-9 * want[i]) << S << " " << shift;
  }
}

// Tournament fields (0-based): 21 means, 22 variances, 24/25 strategy
// intervals, 32 raw p-values, 33 adjusted, 34 rejected.
TEST_F(Tournament, RankingAgainstScipyAndStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  struct Round {
    int P, S, method;
    std::vector<std::string> f;
  };
  const char* methods[] = {"bonferroni", "holm", "fdr_bh"};
  std::mt19937_64 rng(2215);
  std::vector<Round> rounds;
  // Per round this prints four numbers per strategy, then, for the pairs in the order (0,1), (0,2)
  // and so on, the raw p-values, the adjusted ones and the decisions as 1 or 0.
  std::string script = "import numpy as np\nfrom scipy import stats\n"
                       "from statsmodels.stats.multitest import multipletests\n"
                       "def show(x, P, S, raw, method):\n    x = np.array(x).reshape(P, S)\n    out = []\n"
                       "    for row in x:\n        m = row.mean(); se = row.std(ddof=1) / np.sqrt(S)\n"
                       "        q = stats.t.ppf(0.975, S - 1)\n"
                       "        out += [m, row.var(ddof=1), m - q * se, m + q * se]\n"
                       "    for i in range(P):\n        for j in range(i + 1, P):\n"
                       "            out.append(stats.ttest_rel(x[i], x[j]).pvalue)\n"
                       "    rej, adj = multipletests(raw, 0.05, method)[:2]\n"
                       "    out += list(adj) + [float(r) for r in rej]\n"
                       "    for v in out:\n        print(repr(float(v)))\n";
  for (int round = 0; round < 9; ++round) {
    const int P = 3 + static_cast<int>(rng() % 4);
    const int S = 5 + static_cast<int>(rng() % 25);
    const int method = round % 3;
    const std::vector<double> outs = block(rng, P, S, 0.5 + 0.25 * (round % 4));
    std::vector<std::string> f =
        fields(call(M, "tourney_rank_flat",
                    "[" + json_list(outs) + "," + std::to_string(P) + "," + std::to_string(S) + ",0.95,0.05," +
                        std::to_string(method) + ",true,0]"));
    ASSERT_EQ(f.size(), 43u);
    ASSERT_EQ(f[0], "450");
    // the corrections are fed the reply's own raw p-values
    script += "show(" + json_list(outs) + ", " + std::to_string(P) + ", " + std::to_string(S) + ", " +
              json_list(nums(f[32])) + ", '" + methods[method] + "')\n";
    // The move comes last because the script above still reads f[32].
    rounds.push_back({P, S, method, std::move(f)});
  }
  const std::vector<double> all = python_numbers(script, "tournament_rank");
  std::size_t at = 0;
  for (const Round& r : rounds) {
    const auto P = static_cast<std::size_t>(r.P);
    // For P = 4 there are 6 pairs, and the round takes 4 * 4 + 3 * 6 = 34 numbers. P varies
    // between rounds, so at runs along instead of using a fixed stride.
    const std::size_t pairs = P * (P - 1) / 2;
    ASSERT_GE(all.size(), at + 4 * P + 3 * pairs) << "scipy or statsmodels did not run";
    const double* want = &all[at];
    at += 4 * P + 3 * pairs;
    const std::vector<double> means = nums(r.f[21]), vars = nums(r.f[22]), lo = nums(r.f[24]), hi = nums(r.f[25]);
    for (std::size_t p = 0; p < P; ++p) {
      EXPECT_TRUE(near(means[p], want[4 * p], 1e-12));
      EXPECT_TRUE(near(vars[p], want[4 * p + 1], 1e-12));
      EXPECT_TRUE(near(lo[p], want[4 * p + 2], 1e-9 * r.S)) << lo[p] << " " << want[4 * p + 2];
      EXPECT_TRUE(near(hi[p], want[4 * p + 3], 1e-9 * r.S)) << hi[p] << " " << want[4 * p + 3];
    }
    const double* pw = want + 4 * P;
    const std::vector<double> raw = nums(r.f[32]), adjusted = nums(r.f[33]);
    for (std::size_t k = 0; k < pairs; ++k) {
      EXPECT_TRUE(near(raw[k], pw[k], 1e-9 * (2 + r.S))) << raw[k] << " " << pw[k];
      // Both sides adjust the same raw p-values, so Bonferroni and Holm must agree exactly. The
      // bound for the third method is less than two machine epsilons, room for a different
      // rounding and no more.
      const double ref = pw[pairs + k];
      if (r.method == 2)  // statsmodels divides by k / m where the module multiplies by m / k
        EXPECT_TRUE(near(adjusted[k], ref, 4e-16)) << adjusted[k] << " " << ref;
      else
        EXPECT_EQ(adjusted[k], ref) << methods[r.method] << " pair " << k;
      EXPECT_EQ(std::string(json::array_item(r.f[34], static_cast<int64_t>(k))),
                pw[2 * pairs + k] != 0.0 ? "true" : "false");
    }
  }
  EXPECT_EQ(at, all.size());
}

TEST_F(Tournament, SizeBoundsOnLongInputs) {
  std::mt19937_64 rng(2216);
  // S = 4096: 2048 resamples are 2^23 draws, one more is over the draw cap
  const std::vector<double> two = block(rng, 2, 4096, 0.1);
  // The resample count and the seed are appended, so the two calls differ in the count alone. 2048
  // * 4096 = 8,388,608 is the number field 13 reports.
  const std::string head = "[" + json_list(two) + ",2,4096,0,1,0.05,";
  std::vector<std::string> f = fields(call(M, "tourney_paired_bootstrap_flat", head + "2048,5]"));
  ASSERT_EQ(f.size(), 15u);
  EXPECT_EQ(f[0], "450");
  EXPECT_EQ(f[13], "8388608");
  f = fields(call(M, "tourney_paired_bootstrap_flat", head + "2049,5]"));
  ASSERT_EQ(f.size(), 15u);
  EXPECT_EQ(f[0], "455");
  EXPECT_EQ(f[1], "false");

  // 372 strategies fit on 2 scenarios; 373 do not
  const std::vector<double> many = block(rng, 373, 2, 0.0);
  // With 2 scenarios per strategy the last two values are the last row, so cutting them leaves 372
  // whole strategies.
  const std::vector<double> fewer(many.begin(), many.end() - 2);
  f = fields(call(M, "tourney_rank_flat", "[" + json_list(many) + ",373,2,0.95,0.05,0,true,0]"));
  ASSERT_EQ(f.size(), 43u);
  EXPECT_EQ(f[0], "455");
  EXPECT_EQ(f[42], "-1");
  EXPECT_EQ(f[21], "[]");
  f = fields(call(M, "tourney_rank_flat", "[" + json_list(fewer) + ",372,2,0.95,0.05,1,true,0]"));
  ASSERT_EQ(f.size(), 43u);
  EXPECT_EQ(f[0], "450");
  // 372 * 371 / 2 = 69,006 pairs, and field 29 holds one entry for each.
  EXPECT_EQ(f[14], "69006");
  EXPECT_EQ(f[42], "535822848");
  EXPECT_EQ(json::array_length(f[29]), 69006u);
}

// The same call gives the same interval; another seed moves it.
TEST_F(Tournament, BootstrapIsKeyed) {
  std::mt19937_64 rng(2217);
  const std::string outs = json_list(block(rng, 2, 30, 0.3));
  const std::string first = call(M, "tourney_paired_bootstrap_flat", "[" + outs + ",2,30,0,1,0.1,500,11]");
  EXPECT_EQ(call(M, "tourney_paired_bootstrap_flat", "[" + outs + ",2,30,0,1,0.1,500,11]"), first);
  const std::vector<std::string> a = fields(first);
  const std::vector<std::string> b =
      fields(call(M, "tourney_paired_bootstrap_flat", "[" + outs + ",2,30,0,1,0.1,500,12]"));
  ASSERT_EQ(a.size(), 15u);
  ASSERT_EQ(b.size(), 15u);
  // Field 8 does not depend on the seed. The next two are joined by an or, since one of them may
  // agree by chance between two seeds.
  EXPECT_EQ(a[8], b[8]);
  EXPECT_TRUE(a[9] != b[9] || a[10] != b[10]);
}

}  // namespace
}  // namespace vorn::testing
