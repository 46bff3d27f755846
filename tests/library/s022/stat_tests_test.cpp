// stat_tests on worker_s022 against outside references, and the kernels other
// builds call, directly.
//
// Reference values were computed with scipy 1.10 (scipy.stats, scipy.special)
// and mpmath at 40 digits. The module's approximations bound the agreement:
// the erf of Abramowitz and Stegun 7.1.26 (1.5e-7), Acklam's inverse normal
// (1.2e-9 relative) and the engine's ln and e^x (about 1e-9); tolerances
// below are set from those bounds, not from the results.
#include "library/stat_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/sort.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

namespace st = vorn::lib::stat_tests;

constexpr char kWorker[] = WORKER_S022_BIN;
class StatTests : public LibrarySuite<kWorker> {};

const std::string M = "stat_tests";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The record's first two fields from a reply, or an empty vector.
std::vector<double> fields(const std::string& reply) {
  std::string_view record = json::get_object_text(reply, "result");
  std::vector<double> v = json::parse_float64_array(json::get_array_text(record, "v"));
  if (v.size() >= 2) v.resize(2);
  return v;
}

// ---- kernels against scipy.special and mpmath --------------------------------

TEST(StatTestsKernels, LogGammaAgainstMpmath) {
  // mpmath.loggamma; the Lanczos sum and the engine's ln hold about 1e-9.
  const double cases[][2] = {{0.001, 6.907178885383853},
                             {0.1, 2.252712651734206},
                             {0.3, 1.0957979948180756},
                             {0.5, 0.5723649429247001},
                             {1.0, 0.0},
                             {1.5, -0.12078223763524522},
                             {2.0, 0.0},
                             {3.7, 1.428072326665388},
                             {10.0, 12.801827480081469},
                             {55.5, 166.32150615984037},
                             {1000.0, 5905.220423209181},
                             {100000.0, 1051287.7089736569}};
  for (const auto& c : cases)
    EXPECT_NEAR(numeric::log_gamma_lanczos_g7_unfused(c[0]), c[1], 1e-9 * std::fmax(1.0, std::fabs(c[1]))) << c[0];
  for (double x : {0.0, -0.0, -1.0, -3.5, -1e300, -kInf}) EXPECT_EQ(numeric::log_gamma_lanczos_g7_unfused(x), 1e300) << x;
  EXPECT_TRUE(std::isnan(numeric::log_gamma_lanczos_g7_unfused(kNaN)));
}

TEST(StatTestsKernels, IncompleteBetaAgainstMpmath) {
  // mpmath.betainc(a, b, 0, x, regularized=True)
  const double cases[][4] = {{0.1, 2, 3, 0.052300000000000006},
                             {0.5, 0.5, 0.5, 0.5},
                             {0.9, 5, 1.5, 0.7761721343162157},
                             {0.3, 10, 20, 0.3640040810719442},
                             {0.7, 50, 40, 0.9979524488148463},
                             {0.999, 2, 2, 0.999997002},
                             {0.01, 0.5, 7, 0.28748362987172177},
                             {0.6, 100, 70, 0.619046187126096},
                             {0.2, 1, 1, 0.2}};
  for (const auto& c : cases)
    EXPECT_NEAR(numeric::incomplete_beta_nr(c[0], c[1], c[2]), c[3], 1e-7) << c[0] << " " << c[1] << " " << c[2];
  for (double x : {0.0, -0.5, -kInf}) EXPECT_EQ(numeric::incomplete_beta_nr(x, 2, 3), 0.0);
  for (double x : {1.0, 1.5, kInf}) EXPECT_EQ(numeric::incomplete_beta_nr(x, 2, 3), 1.0);
  EXPECT_TRUE(std::isnan(numeric::incomplete_beta_nr(kNaN, 2, 3)));
}

// The series and, past 300 terms, its continuation or the continued fraction
// of Q: the large-a rows are where 300 terms, or the x > a + 200 shortcut,
// answered far from the truth.
TEST(StatTestsKernels, GammaSeriesAgainstMpmath) {
  struct Case {
    double a, x, p, tol;
  } cases[] = {
      // mpmath.gammainc(a, 0, x, regularized=True)
      {0.5, 0.1, 0.345279153981423, 1e-9},
      {0.5, 3.0, 0.9856941215645704, 1e-9},
      {1.0, 2.0, 0.8646647167633873, 1e-9},
      {2.5, 7.0, 0.9843905838997331, 1e-9},
      {10.0, 5.0, 0.03182805730620481, 1e-9},
      {10.0, 25.0, 0.9997785233617512, 1e-8},
      {100.0, 90.0, 0.15822098918643016, 1e-8},
      {100.0, 120.0, 0.9721362601094793, 1e-8},
      {20.0, 219.0, 1.0, 1e-8},
      // a ln x - x - ln Gamma(a) cancels to about a * 1e-11 here.
      {9999.5, 10200.5, 0.9772534238760349, 1e-7},
      {99999.5, 100200.5, 0.737692587506862, 1e-6},
      {49999.5, 50000.0, 0.5014867709062606, 1e-6},
      {49999.5, 49800.0, 0.18622493734719137, 1e-6},
      {500000.0, 503000.0, 0.9999885549158171, 1e-6},
      {1000000.0, 999500.0, 0.30862555689081533, 1e-6},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(numeric::regularized_gamma_p(c.a, c.x), c.p, c.tol) << c.a << " " << c.x;
  // The shortcut stays where it is exact.
  EXPECT_EQ(numeric::regularized_gamma_p(1, 250), 1.0);
  EXPECT_EQ(numeric::regularized_gamma_p(25, 226), 1.0);
  EXPECT_EQ(numeric::regularized_gamma_p(10000, 14001), 1.0);
  EXPECT_EQ(numeric::regularized_gamma_p(2, kInf), 1.0);
  EXPECT_EQ(numeric::regularized_gamma_p(2, 0), 0.0);
  EXPECT_EQ(numeric::regularized_gamma_p(2, -1), 0.0);
  // (1, x) for moderate x is close to 1 - e^-x.
  for (double x : {0.5, 3.0, 20.0}) EXPECT_NEAR(numeric::regularized_gamma_p(1, x), 1 - std::exp(-x), 1e-9) << x;
}

TEST(StatTestsKernels, NormalDistributionAgainstScipy) {
  // scipy.special.ndtr; A&S 7.1.26 holds erf to 1.5e-7, so Phi to 7.5e-8.
  const double cdf[][2] = {{-6.0, 9.865876450376946e-10},
                           {-3.0, 0.0013498980316300933},
                           {-1.5, 0.06680720126885807},
                           {-0.5, 0.3085375387259869},
                           {0.0, 0.5},
                           {0.3, 0.6179114221889526},
                           {1.0, 0.8413447460685429},
                           {1.96, 0.9750021048517795},
                           {2.5, 0.9937903346742238},
                           {4.0, 0.9999683287581669}};
  for (const auto& c : cdf) EXPECT_NEAR(numeric::normal_cdf_erf_as(c[0]), c[1], 1e-7) << c[0];
  EXPECT_EQ(numeric::normal_cdf_erf_as(kInf), 1.0);
  EXPECT_EQ(numeric::normal_cdf_erf_as(-kInf), 0.0);

  // The standard normal quantile (mpmath, sqrt(2) erfinv(2p - 1)); Acklam's
  // approximation is good to 1.15e-9 relative.
  const double inv[][2] = {{1e-12, -7.034483825301132}, {1e-05, -4.264890793922825},   {0.001, -3.0902323061678136},
                           {0.02, -2.053748910631823},  {0.02425, -1.972961051311885}, {0.1, -1.2815515655446004},
                           {0.3, -0.5244005127080408},  {0.6, 0.2533471031357997},     {0.9, 1.2815515655446006},
                           {0.975, 1.9599639845400538}, {0.98, 2.0537489106318225},    {0.9999, 3.7190164854557084}};
  for (const auto& c : inv) EXPECT_NEAR(numeric::normal_quantile_acklam(c[0]), c[1], 2e-9 * std::fabs(c[1])) << c[0];
  EXPECT_EQ(numeric::normal_quantile_acklam(0.5), 0.0);
  for (double p : {0.0, -1.0, -kInf}) EXPECT_EQ(numeric::normal_quantile_acklam(p), -1e300) << p;
  for (double p : {1.0, 2.0, kInf}) EXPECT_EQ(numeric::normal_quantile_acklam(p), 1e300) << p;
}

TEST(StatTestsKernels, StudentAndKolmogorovTailsAgainstScipy) {
  // 2 * scipy.stats.t.sf(|t|, df)
  const double t[][3] = {{0.5, 3.0, 0.651447964848151},      {2.1, 7.5, 0.07123707145807805},
                         {-3.0, 12.0, 0.011066695686033677}, {10.0, 4.0, 0.0005620036227159911},
                         {1.2, 200.0, 0.2315588690310661},   {0.01, 1.0, 0.9936340144701835},
                         {4.0, 1.5, 0.08983252695432825}};
  for (const auto& c : t) EXPECT_NEAR(st::stat_tests_t_two_sided_p(c[0], c[1]), c[2], 1e-8) << c[0] << " " << c[1];
  // The tail keeps its digits far below 2^-52 (mpmath, I_z(5, 1/2)).
  EXPECT_NEAR(st::stat_tests_t_two_sided_p(1e6, 10), 2.460937499887207e-56, 1e-9 * 2.460937499887207e-56);
  EXPECT_EQ(st::stat_tests_t_two_sided_p(0, 10), 1.0);

  // scipy.special.kolmogorov
  const double ks[][2] = {{0.04, 1.0},
                          {0.05, 1.0},
                          {0.1, 1.0},
                          {0.3, 0.9999906941986655},
                          {0.5, 0.9639452436648751},
                          {0.8, 0.5441424115741981},
                          {1.0, 0.26999967167735456},
                          {1.36, 0.049485876755377876},
                          {2.0, 0.0006709252557796953},
                          {3.0, 3.045995948942526e-08}};
  for (const auto& c : ks) EXPECT_NEAR(st::stat_tests_kolmogorov_limit_sf(c[0]), c[1], 1e-12) << c[0];
  // Below 0.04 the hundred terms fall short of the limit (0.020 at 0.001);
  // the true tail is 1 to the last bit there.
  for (double l : {0.0, 1e-300, 0.001, 0.01, 0.02, 0.039}) EXPECT_EQ(st::stat_tests_kolmogorov_limit_sf(l), 1.0) << l;
}

// Small tails computed as tails: 2 P(T > |t|) = I_z(df / 2, 1 / 2), z = df /
// (df + t^2), from 1e-3 down to 1e-300, each within 1e-9 relative (mpmath at
// 50 digits, z taken exactly from the doubles).
TEST(StatTestsKernels, StudentTailsDownTo1e300AgainstMpmath) {
  const double cases[][3] = {{700.0, 1, 0.00090945619899062365},
                             {3e9, 1, 2.1220659078919378e-10},
                             {6e29, 1, 1.0610329539459689e-30},
                             {3e99, 1, 2.1220659078919377e-100},
                             {3e199, 1, 2.1220659078919378e-200},
                             {6e299, 1, 1.0610329539459688e-300},
                             {30.0, 3, 8.1352804271639595e-5},
                             {2000.0, 3, 2.7566419961309245e-10},
                             {4e9, 3, 3.4458055963862003e-29},
                             {5e32, 3, 1.7642524653497348e-98},
                             {1e66, 3, 2.2053155816871686e-198},
                             {2e99, 3, 2.7566444771089605e-298},
                             {5.0, 10, 0.00053733360275645262},
                             {20.0, 10, 2.1460623172042518e-9},
                             {120.0, 10, 3.9619254074026745e-17},
                             {1200.0, 10, 3.9744249515564435e-27},
                             {3e9, 10, 4.1676192653558908e-91},
                             {1e29, 10, 2.4609375000000021e-286},
                             {3.7, 30, 0.00086459985324728949},
                             {9.0, 30, 5.0148319161478786e-10},
                             {25.0, 30, 1.2091822381287026e-21},
                             {80.0, 30, 1.5644695455190022e-36},
                             {500.0, 30, 2.2218893015315054e-60},
                             {3e9, 30, 1.006797577643844e-263},
                             {7.5, 200, 2.0390499152928549e-12},
                             {15.0, 200, 1.4164499278714045e-34},
                             {25.0, 200, 1.8539096107492524e-63},
                             {40.0, 200, 2.2487396535202507e-97},
                             {80.0, 200, 8.0556952775396821e-154},
                             {10.0, 4.5, 0.00030528057568339576},
                             {1000.0, 4.5, 3.3198540524011652e-13},
                             {1e7, 4.5, 3.3198824946721994e-31},
                             {1e20, 4.5, 1.0498390247286864e-89},
                             {1e40, 4.5, 1.0498390247286863e-179},
                             {1e65, 4.5, 3.3198824946724839e-292},
                             // a point z below the normal doubles (df / t^2 about 1.8e-322)
                             {6.885532265426162e160, 0.8543277314804888, 2.4357914894059982e-138}};
  for (const auto& c : cases) {
    EXPECT_NEAR(st::stat_tests_t_two_sided_p(c[0], c[1]), c[2], 1e-9 * c[2]) << c[0] << " " << c[1];
    EXPECT_NEAR(st::stat_tests_t_two_sided_p(-c[0], c[1]), c[2], 1e-9 * c[2]) << c[0] << " " << c[1];
  }
}

// The Kolmogorov tail 2 sum (-1)^(k-1) exp(-2 k^2 lambda^2) from 2e-2 down
// to the smallest double (mpmath at 40 digits), within 1e-9 relative; 0
// only below the smallest double.
TEST(StatTestsKernels, KolmogorovTailsDownToTheSubnormalsAgainstMpmath) {
  const double cases[][2] = {{1.5, 0.022217962616525129},   {2.5, 7.4533063441573416e-6},
                             {3.5, 4.5794696912911058e-11}, {5.0, 3.8574996959278356e-22},
                             {7.5, 2.7726865872823413e-49}, {10.0, 2.7677930534734751e-87},
                             {13.0, 3.2321768276405024e-147}, {16.0, 8.7549820741061029e-223},
                             {18.5, 1.0628136728909079e-297}, {18.8, 2.0274335451630054e-307}};
  for (const auto& c : cases) EXPECT_NEAR(st::stat_tests_kolmogorov_limit_sf(c[0]), c[1], 1e-9 * c[1]) << c[0];
  // Subnormal tails, to the rounding of a subnormal (its spacing 4.9e-324).
  const double subnormal[][2] = {
      {18.9, 1.0773733642537953e-310}, {19.0, 5.500650624965208e-314}, {19.2, 1.2717284235884476e-320}};
  for (const auto& c : subnormal)
    EXPECT_NEAR(st::stat_tests_kolmogorov_limit_sf(c[0]), c[1], 1e-9 * c[1] + 5e-324) << c[0];
  EXPECT_EQ(st::stat_tests_kolmogorov_limit_sf(19.3), 5e-324);  // 5.76e-324 rounds to the smallest double
  EXPECT_EQ(st::stat_tests_kolmogorov_limit_sf(19.4), 0.0);
}

// ---- list kernels ------------------------------------------------------------

// The sort the kernels specify, written out: each value moves left past
// strictly greater predecessors only.
std::vector<double> reference_insertion_sort(std::vector<double> v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    double key = v[i];
    std::size_t j = i;
    while (j > 0 && v[j - 1] > key) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = key;
  }
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i])) return false;
    if (!std::isnan(a[i]) && (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i]))) return false;
  }
  return true;
}

// Over generated lists with repeats, signed zeros, infinities and NaN, the
// sorted copy is the insertion sort's output value for value and sign for
// sign, and the input is left as it was.
TEST(StatTestsKernels, SortedCopyIsTheStableInsertionSort) {
  std::mt19937_64 rng(20240522);
  const double pool[] = {-0.0, 0.0, 1.0, -1.0, 2.5, kInf, -kInf, kNaN, 3.0, 3.0};
  for (int round = 0; round < 2000; ++round) {
    std::vector<double> v(rng() % 40);
    const bool with_nan = round % 3 == 0;
    for (double& x : v) {
      x = pool[rng() % 10];
      if (!with_nan && std::isnan(x)) x = 7.0;
    }
    const std::vector<double> before = v;
    const std::vector<double> sorted = numeric::nan_segment_sorted(v);
    EXPECT_TRUE(same_bits(sorted, reference_insertion_sort(v))) << round;
    EXPECT_TRUE(same_bits(v, before));
  }
}

TEST(StatTestsKernels, AverageRanks) {
  struct Case {
    std::vector<double> values;
    int64_t n;
    std::vector<double> ranks;
  } cases[] = {
      // scipy.stats.rankdata(method='average')
      {{3, 1, 3}, 3, {2.5, 1, 2.5}},
      {{5, 6, 7, 8, 7}, 5, {1, 2, 3.5, 5, 3.5}},
      {{4, 4, 4, 4}, 4, {2.5, 2.5, 2.5, 2.5}},
      {{-0.0, 0.0, -1}, 3, {2.5, 2.5, 1}},
      {{kInf, 1, -kInf}, 3, {3, 2, 1}},
      // only the first n
      {{9, 8, 7, 1, 2}, 3, {3, 2, 1}},
      {{1, 2}, 0, {}},
      {{1, 2}, -4, {}},
      // a NaN never moves, nothing passes it, and it ties with nothing
      {{3, kNaN, 1}, 3, {1, 2, 3}},
      {{kNaN, kNaN, 2, 1}, 4, {1, 2, 4, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(st::average_ranks(c.values, c.n), c.ranks);
  EXPECT_THROW(st::average_ranks({1, 2}, 3), std::exception);
}

TEST(StatTestsKernels, MeansVariancesAndFirstNonFinite) {
  EXPECT_EQ(numeric::mean({}), 0.0);
  EXPECT_EQ(numeric::mean(std::vector<double>{1, 2, 4}), 7.0 / 3.0);
  EXPECT_EQ(numeric::sample_variance_unfused(std::vector<double>{5}), 0.0);
  EXPECT_EQ(st::stat_tests_sample_std({5}), 0.0);
  // statistics.variance([1, 2, 3, 4]) = 1.6666666666666667
  EXPECT_EQ(numeric::sample_variance_unfused(std::vector<double>{1, 2, 3, 4}), 1.6666666666666667);
  EXPECT_EQ(st::stat_tests_sample_std({1, 2, 3, 4}), std::sqrt(1.6666666666666667));

  EXPECT_EQ(st::first_non_finite_index({1, kInf, kNaN}, 3), 1);
  EXPECT_EQ(st::first_non_finite_index({1, 2, kNaN}, 3), 2);
  EXPECT_EQ(st::first_non_finite_index({1, 2, kNaN}, 2), -1);
  EXPECT_EQ(st::first_non_finite_index({-kInf}, -1), -1);
  EXPECT_EQ(st::first_non_finite_index({}, 0), -1);
  EXPECT_THROW(st::first_non_finite_index({1}, 2), std::exception);
}

// A NaN reaches these only through direct calls (the wire reads every
// number correctly rounded and never gives one).
TEST(StatTestsKernels, NaNRefusalsAndPassThrough) {
  EXPECT_THROW(st::ks_test_2sample({1, kNaN}, {1, 2}), std::exception);
  EXPECT_THROW(st::ks_test_2sample({1, 2}, {kNaN}), std::exception);
  EXPECT_THROW(st::ks_test_normal({1, 2, kNaN}), std::exception);
  EXPECT_THROW(st::spearman_r({3, kNaN, 1}, {1, 2, 3}), std::exception);
  EXPECT_THROW(st::spearman_r({1, 2, 3}, {1, 2, kNaN, 4}), std::exception);
  // Degenerate input answers before any value is used.
  EXPECT_EQ(st::ks_test_2sample({}, {kNaN}).p_value, 1.0);
  EXPECT_EQ(st::spearman_r({1, kNaN}, {1, 2}).p_value, 1.0);
  // Values beyond the compared pairs are never ranked.
  EXPECT_EQ(st::spearman_r({1, 2, 3, kNaN}, {1, 2, 3}).r, 1.0);
  // Elsewhere a NaN flows into the result, where the record encoder refuses it.
  EXPECT_TRUE(std::isnan(st::pearson_r({1, kNaN, 3}, {1, 2, 3}).r));
  EXPECT_TRUE(std::isnan(st::t_test_1sample({1, kNaN}, 0).statistic));
  EXPECT_TRUE(std::isnan(st::anderson_darling_normal({1, 2, kNaN}).statistic));
  const auto chi = st::chi_squared_test({1, 2}, {kNaN, 1});  // a NaN expected cell is skipped
  EXPECT_EQ(chi.statistic, 1.0);
}

TEST(StatTestsKernels, StrictMessages) {
  auto message = [](auto f) -> std::string {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no failure>";
  };
  const std::string tail_r = "; NaN and \u00b1Inf are rejected at ingest, never aggregated into r or p_value";
  const std::string tail_rho = "; NaN and \u00b1Inf are rejected at ingest, never aggregated into rho or p_value";
  const std::string aligned =
      "; both must be aligned to the same rows before correlating -- pass values from the same index space, not "
      "two independently-filtered columns";
  EXPECT_EQ(message([] {
              st::pearson_r_strict({1, 2, 3, 4}, {1, 3, 2, 4, 5, 6});
            }),
            "pearson_r_strict: x has 4 values but y has 6" + aligned);
  EXPECT_EQ(message([] {
              st::spearman_r_strict({1, 2}, {1});
            }),
            "spearman_r_strict: x has 2 values but y has 1" + aligned);
  EXPECT_EQ(message([] {
              st::pearson_r_strict({1, kInf, 3}, {1, 2, 3});
            }),
            "pearson_r_strict: x[1] is not finite (of 3 values in x)" + tail_r);
  EXPECT_EQ(message([] {
              st::pearson_r_strict({1, 2, 3}, {1, 2, kNaN});
            }),
            "pearson_r_strict: y[2] is not finite (of 3 values in y)" + tail_r);
  EXPECT_EQ(message([] {
              st::spearman_r_strict({-kInf, 2}, {1, kNaN});
            }),
            "spearman_r_strict: x[0] is not finite (of 2 compared values)" + tail_rho);
  EXPECT_EQ(message([] {
              st::spearman_r_strict({1, 2}, {1, kNaN});
            }),
            "spearman_r_strict: y[1] is not finite (of 2 compared values)" + tail_rho);
}

// Sorting a list that holds a NaN gives the insertion sort's order without
// its quadratic run, and its steps are charged to the call: past the budget
// the call fails instead of running for minutes. (Under fuzzing limits the
// budget is 2^20 steps, so this stays fast; the setting lasts for this
// process, which runs this suite alone.)
TEST(StatTestsBudget, InsertionSortWithNaNStopsAtTheBudget) {
  guard::set_fuzzing_limits();
  std::vector<double> v(40000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(v.size() - i);
  v[0] = kNaN;  // nothing passes it
  {
    guard::CallScope call;
    EXPECT_THROW(numeric::nan_segment_sorted(v), std::exception);
  }
  v.resize(4000);
  {
    guard::CallScope call;
    const std::vector<double> sorted = numeric::nan_segment_sorted(v);
    EXPECT_TRUE(same_bits(sorted, reference_insertion_sort(v)));
  }
  // Without NaN the same lists sort at once.
  std::vector<double> w(200000);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<double>(w.size() - i);
  EXPECT_EQ(numeric::nan_segment_sorted(w).front(), 1.0);
}

// ---- the tests on the wire against scipy.stats -------------------------------

const std::vector<double> A = {2.31, 4.87, 3.02, 5.55, 4.1, 3.77, 6.02, 2.95, 4.44, 5.1, 3.33, 4.9};
const std::vector<double> B = {5.2, 6.8, 4.9, 7.7, 6.1, 5.5, 8.2, 6.6, 7.1, 5.9};
const std::vector<double> C = {0.1, -1.2, 3.4, 0.5, -0.3, 2.2, -4.1, 0.8, 1.1, -0.7, 0.2, 9.5, -0.9, 0.4, 1.6};
const std::vector<double> D = {10, 12, 9, 11, 10, 13, 8, 12, 11, 10, 9, 14, 10, 11, 12, 9, 10, 11};

struct Expect {
  std::string function;
  std::string args;
  double statistic, p;
  double statistic_tol, p_tol;  // absolute
};

void check(const std::string& reply, const Expect& e) {
  const std::vector<double> got = fields(reply);
  ASSERT_EQ(got.size(), 2u) << e.function << " " << e.args << " -> " << reply;
  EXPECT_NEAR(got[0], e.statistic, e.statistic_tol) << e.function << " " << e.args;
  EXPECT_NEAR(got[1], e.p, e.p_tol) << e.function << " " << e.args;
}

TEST_F(StatTests, OneSampleTestsAgainstScipy) {
  const std::vector<double>* sets[] = {&A, &B, &C, &D};
  // scipy.stats.ttest_1samp(x, 4.0)
  const double t1[][2] = {{0.5950234592013329, 0.5638677158694986},
                          {7.0399026588090505, 6.052736250334618e-05},
                          {-4.17029035632424, 0.000943532097829455},
                          {18.439088914585774, 1.1244158013952927e-12}};
  // scipy.stats.kstest(x, 'norm', args=(mean, std(ddof=1))): its statistic and p-value
  const double ks[][2] = {{0.13843028275225144, 0.9516291789999277},
                          {0.10959997602421734, 0.9984262517496493},
                          {0.19803540933521613, 0.534417719383352},
                          {0.16807850055712592, 0.6299080571499335}};
  // scipy.stats.anderson(x).statistic (1 + 0.75/n + 2.25/n^2), and the
  // D'Agostino-Stephens p-value of it with libm's exp
  const double ad[][2] = {{0.19033048044325923, 0.8988093817228394},
                          {0.15523984321391876, 0.9561422139647071},
                          {1.0657364578008222, 0.008484929700235934},
                          {0.40939883178602454, 0.34458454051921383}};
  // scipy.stats.shapiro (Royston's approximation, in single precision)
  const double sw[][2] = {{0.9725610613822937, 0.935693621635437},
                          {0.9723694324493408, 0.9119024276733398},
                          {0.8283781409263611, 0.00870826467871666},
                          {0.958906888961792, 0.5806686878204346}};
  for (int i = 0; i < 4; ++i) {
    const std::string x = "[" + json_list(*sets[i]);
    check(call(M, "t_test_1sample", x + ",4]"),
          {"t_test_1sample", x, t1[i][0], t1[i][1], 1e-12 * std::fabs(t1[i][0]), 1e-9});
    check(call(M, "ks_test_normal", x + "]"), {"ks_test_normal", x, ks[i][0], ks[i][1], 1e-6, 1e-9 * ks[i][1]});
    check(call(M, "anderson_darling_normal", x + "]"), {"anderson_darling_normal", x, ad[i][0], ad[i][1], 1e-5, 1e-5});
    check(call(M, "shapiro_wilk_approx", x + "]"),
          {"shapiro_wilk_approx", x, sw[i][0], sw[i][1], 1e-6, 1e-3 * sw[i][1]});
  }
}

TEST_F(StatTests, TwoSampleTestsAndCorrelationAgainstScipy) {
  struct Pair {
    const std::vector<double>* x;
    const std::vector<double>* y;
    double welch[2], ks[2], pearson[2], spearman[2];
  } pairs[] = {
      // scipy.stats.ttest_ind(equal_var=False); ks_2samp statistic with
      // kolmogorov(D (sqrt(e) + 0.12 + 0.11/sqrt(e))), e = nx ny / (nx + ny);
      // pearsonr and spearmanr of the first min(nx, ny) pairs
      {&A,
       &B,
       {-4.640240517459387, 0.00016445120556140587},
       {0.7333333333333333, 0.0023743226005200494},
       {0.7856694096477422, 0.007063422757174021},
       {0.7454545454545454, 0.013330146315440047}},
      {&B,
       &C,
       {6.6915449124571245, 2.1171138791168237e-06},
       {0.9333333333333333, 1.3469710253251674e-05},
       {-0.6627000538547981, 0.03677436155083564},
       {-0.4787878787878787, 0.1615229280174558}},
      {&C,
       &D,
       {-11.704299646667218, 1.8254905309581928e-10},
       {0.9333333333333333, 2.5437531077424355e-07},
       {0.656912852080672, 0.0077992610579684166},
       {0.5068874716333641, 0.05380426720399096}},
      {&A,
       &D,
       {-13.20788106659691, 1.9449904550073308e-13},
       {1.0, 1.8802959170946545e-07},
       {0.01709895914322894, 0.9579369298640892},
       {0.00354009471579317, 0.9912881937327613}},
  };
  for (const Pair& p : pairs) {
    const std::string args = "[" + json_list(*p.x) + "," + json_list(*p.y) + "]";
    check(call(M, "t_test_2sample", args),
          {"t_test_2sample", args, p.welch[0], p.welch[1], 1e-12 * std::fabs(p.welch[0]), 1e-9});
    check(call(M, "ks_test_2sample", args), {"ks_test_2sample", args, p.ks[0], p.ks[1], 1e-15, 1e-9});
    check(call(M, "pearson_r", args), {"pearson_r", args, p.pearson[0], p.pearson[1], 1e-13, 1e-8});
    check(call(M, "spearman_r", args), {"spearman_r", args, p.spearman[0], p.spearman[1], 1e-13, 1e-8});
  }
}

TEST_F(StatTests, ChiSquaredAgainstScipy) {
  // scipy.stats.chisquare, and scipy.stats.chi2.sf(statistic, k - 1) for
  // counts whose totals differ from the expected ones
  check(call(M, "chi_squared_test", "[[18,22,31,9,20],[20,20,20,20,20]]"),
        {"chi_squared_test", "", 12.5, 0.013995792487650894, 0, 1e-8});
  check(call(M, "chi_squared_test", "[[5,12,33,41,29,18,7,3,2],[6.2,14.5,30.1,38.8,30.0,19.4,8.2,2.4,0.4]]"),
        {"chi_squared_test", "", 7.927410825937415, 0.4405928500467168, 1e-13, 1e-8});
}

// Upper tails of chi-squared from 1e-3 down to 1e-300, within 1e-9 relative:
// observed [2 + d, 2, ...] against expected 2 in every cell gives exactly
// d^2 / 2 on cells - 1 degrees of freedom (mpmath's regularised upper
// incomplete gamma at 40 digits). 1 - P lost every tail below about 1e-16.
TEST_F(StatTests, ChiSquaredUpperTailsDownTo1e300AgainstMpmath) {
  struct Case {
    int cells, d;
    double p;
  } cases[] = {
      {2, 6, 2.2090496998585441e-5},      {2, 10, 1.5374597944280349e-12},   {2, 16, 1.1224297172982927e-29},
      {2, 24, 1.3562611692059042e-64},    {2, 34, 1.0212280150942609e-127},  {2, 44, 1.6219058609334725e-212},
      {4, 6, 0.000439849652838829},       {4, 10, 7.9891792449514711e-11},   {4, 16, 1.4589897346577703e-27},
      {4, 24, 3.9330648003706239e-62},    {4, 34, 5.923087452766992e-125},   {4, 44, 1.5732453512383857e-209},
      {10, 10, 1.0772382022574716e-7},    {10, 16, 3.0560616079318315e-23},  {10, 24, 9.137541187381296e-57},
      {10, 34, 1.1006928362403398e-118},  {10, 44, 1.3675105494213515e-202}, {10, 53, 8.2403141893587771e-297},
      {41, 16, 3.8602891006625438e-11},   {41, 24, 2.7946117054882597e-39},  {41, 34, 1.5498187477156602e-96},
      {41, 44, 5.5691950296776589e-177},  {41, 53, 1.0637587779949697e-268},
  };
  for (const Case& c : cases) {
    std::string observed = "[" + std::to_string(2 + c.d), expected = "[2";
    for (int i = 1; i < c.cells; ++i) {
      observed += ",2";
      expected += ",2";
    }
    const std::string args = "[" + observed + "]," + expected + "]]";
    check(call(M, "chi_squared_test", args),
          {"chi_squared_test", args, 0.5 * c.d * c.d, c.p, 0, 1e-9 * c.p});
  }
  // Chi-squared 50 on 3 degrees: scipy.stats.chi2.sf(50, 3) 7.989179244951495e-11.
  check(call(M, "chi_squared_test", "[[12,2,2,2],[2,2,2,2]]"),
        {"chi_squared_test", "50 on 3", 50.0, 7.989179244951495e-11, 0, 1e-9 * 7.989179244951495e-11});
  // On 2 degrees the tail is e^(-chi^2 / 2), here of a statistic of about
  // 105.785 (1.07e-23), whatever its last bits.
  const std::string reply = call(M, "chi_squared_test", "[[11.285183518051586,1,1],[1,1,1]]");
  const std::vector<double> got = fields(reply);
  ASSERT_EQ(got.size(), 2u) << reply;
  EXPECT_NEAR(got[0], 105.785, 1e-9) << reply;
  EXPECT_NEAR(got[1], std::exp(-got[0] / 2), 1e-9 * std::exp(-got[0] / 2)) << reply;
}

// Welch's t of about -14.37 on about 56 degrees: scipy.stats.ttest_ind(a, b,
// equal_var=False) gives p 1.8117823878467393e-20 (mpmath at the same t and
// degrees: 1.8117823878467422e-20); 1 - (1 - I / 2) answered 0.0.
TEST_F(StatTests, WelchTailBelowTheRoundingOfOne) {
  const std::string args =
      "[[10.08,10.122,9.902,9.911,10.06,10.015,9.94,10.014,10.122,9.971,9.878,9.99,10.061,9.973,9.959,10.069,10.046,"
      "9.88,9.909,10.08,10.011,9.925,9.977,10.107,9.924,9.858,10.074,10.036,9.915,9.89],"
      "[10.198,10.228,10.373,10.419,10.16,10.239,10.458,10.302,10.24,10.343,10.426,10.221,10.186,10.385,10.413,"
      "10.281,10.298,10.403,10.318,10.184,10.295,10.476,10.347,10.258,10.348,10.402,10.223,10.212,10.476,10.426]]";
  check(call(M, "t_test_2sample", args),
        {"t_test_2sample", "t -14.37", -14.36951353267353, 1.8117823878467393e-20, 1e-12, 1e-9 * 1.81178e-20});
}

// Large degrees of freedom, where a 300-term series (or the x > a + 200
// shortcut) gave p = 0 or a p far from the truth. With expected counts of 4,
// observed counts of 8, 4 and 2 or 6 contribute exactly 4, 0 and 1.
TEST_F(StatTests, ChiSquaredWithManyCellsAgainstScipy) {
  struct Case {
    int cells, fours, zeros;
    double statistic, p;
  } cases[] = {
      // scipy.stats.chi2.sf(statistic, cells - 1)
      {20000, 134, 1, 20401, 0.022746576123965155},
      {200000, 134, 1, 200401, 0.262307412493138},
      {100000, 0, 0, 100000, 0.49851322909373935},
      {2000, 34, 2, 2100, 0.056857482043121},
  };
  for (const Case& c : cases) {
    std::string observed = "[", expected = "[";
    for (int i = 0; i < c.cells; ++i) {
      observed += i ? "," : "";
      expected += i ? ",4" : "4";
      observed += i < c.fours ? "8" : i < c.fours + c.zeros ? "4" : (i % 2 ? "2" : "6");
    }
    check(call(M, "chi_squared_test", "[" + observed + "]," + expected + "]]"),
          {"chi_squared_test", std::to_string(c.cells) + " cells", c.statistic, c.p, 0, 1e-6});
  }
}

// Long interleaved samples: D = 1/m, and for m = 400 lambda is about 0.0357,
// where the hundred-term Kolmogorov sum falls short of 1 but the tail is 1.
// The samples of tests/oracles/s022_shapiro_wilk.py --samples (sizes 3 to
// 5,000; normal, uniform, exponential, t, lognormal, an outlier, ties) with
// scipy.stats.shapiro's W and p: W within 5e-5 (scipy sums in single
// precision), p within 10 per cent where scipy's single-precision p is above
// 1e-30, and the same verdict at 0.05 away from it.
// Three values near two ties, [0, d, 1]: W just above its least value 3/4
// and the exact tail (6 / pi) (asin(sqrt W) - pi / 3) from 1e-3 to 1e-15,
// within 1e-9 relative of mpmath's at the reply's W (the difference of the
// arcsines cancelled: 1e-7 off at 1.7e-10, 6 per cent at 4.4e-15).
TEST_F(StatTests, ShapiroWilkThreeValuesNearTheLeastW) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  std::vector<double> w;
  const double ds[] = {1e-3, 1e-6, 1e-10, 1e-12, 1e-13, 3e-15};
  std::vector<double> p;
  for (double d : ds) {
    const std::string args = "[[0," + json_number(d) + ",1]]";
    const std::vector<double> got = fields(call(M, "shapiro_wilk_approx", args));
    ASSERT_EQ(got.size(), 2u) << args;
    w.push_back(got[0]);
    p.push_back(got[1]);
  }
  const std::vector<double> ref = python_numbers(
      "import mpmath\nmpmath.mp.dps = 40\nfor w in " + json_list(w) +
          ":\n    print(repr(float(6 / mpmath.pi * (mpmath.asin(mpmath.sqrt(mpmath.mpf(w))) - mpmath.pi / 3))))\n",
      "shapiro_three");
  ASSERT_EQ(ref.size(), w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    EXPECT_GT(ref[i], 1e-16) << ds[i];
    EXPECT_NEAR(p[i], ref[i], 1e-9 * ref[i]) << ds[i] << " W " << w[i];
  }
}

TEST_F(StatTests, ShapiroWilkAgainstScipyOverSizesAndShapes) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy.stats"), "python3-numpy", "python3-scipy");
  // Beside this source, or found walking up from the working directory.
  namespace fs = std::filesystem;
  const fs::path rel = "tests/oracles/s022_shapiro_wilk.py";
  fs::path found = fs::path(__FILE__).parent_path() / "../../oracles/s022_shapiro_wilk.py";
  for (fs::path d = fs::current_path(); !fs::exists(found) && !d.empty(); d = d.parent_path()) {
    found = d / rel;
    if (d == d.parent_path()) break;
  }
  ASSERT_TRUE(fs::exists(found)) << rel;
  const std::string script = fs::absolute(found).string();
  std::FILE* f = ::popen(("/usr/bin/python3 '" + script + "' --samples 2>/dev/null").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, got);
  ASSERT_EQ(::pclose(f), 0) << script;
  int samples = 0, small = 0;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line.substr(0, 80);
    double w = 0, p = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + space, "%lf %lf", &w, &p), 2) << line.substr(0, 80);
    const std::string list = line.substr(0, space);
    const std::vector<double> got = fields(call(M, "shapiro_wilk_approx", "[" + list + "]"));
    ASSERT_EQ(got.size(), 2u) << list.substr(0, 80);
    const std::string what = "n = " + std::to_string(std::count(list.begin(), list.end(), ',') + 1) + ", " +
                             list.substr(0, 60);
    EXPECT_NEAR(got[0], w, 5e-5) << what;
    if (p > 1e-30) {
      EXPECT_NEAR(got[1], p, 0.1 * p) << what;
    }
    if (std::fabs(p - 0.05) > 0.01) {
      EXPECT_EQ(got[1] < 0.05, p < 0.05) << what;
    }
    small += p < 1e-3;
    ++samples;
  }
  EXPECT_GT(samples, 140);
  EXPECT_GT(small, 40);  // the spread holds samples the test rejects
}

TEST_F(StatTests, KolmogorovSmirnovOfCloseSamples) {
  for (int m : {300, 400}) {
    std::vector<double> a, b;
    for (int i = 0; i < m; ++i) {
      a.push_back(2.0 * i);
      b.push_back(2.0 * i + 1);
    }
    const std::string reply = call(M, "ks_test_2sample", "[" + json_list(a) + "," + json_list(b) + "]");
    const std::vector<double> got = fields(reply);
    ASSERT_EQ(got.size(), 2u) << reply;
    EXPECT_NEAR(got[0], 1.0 / m, 1e-15);
    // scipy.special.kolmogorov(lambda): 1.0 for both (0.0413 and 0.0357)
    if (m == 400)
      EXPECT_EQ(got[1], 1.0);
    else
      EXPECT_NEAR(got[1], 1.0, 1e-12);
  }
}

// Long lists in the order that costs an insertion sort the most: sorting and
// ranking still answer, and agree with the short forms of the same data.
TEST_F(StatTests, LongReversedListsAnswer) {
  std::vector<double> v(50000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(v.size() - i);
  const std::string x = json_list(v);
  EXPECT_EQ(fields(call(M, "spearman_r", "[" + x + "," + x + "]")), (std::vector<double>{1.0, 0.0}));
  const std::vector<double> ks = fields(call(M, "ks_test_normal", "[" + x + "]"));
  ASSERT_EQ(ks.size(), 2u);
  // scipy.stats.kstest(x, 'norm', args=(mean, std(ddof=1))).statistic
  EXPECT_NEAR(ks[0], 0.057214399101341074, 1e-6);
}

}  // namespace
}  // namespace vorn::testing
