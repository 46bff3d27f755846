// mixture_models and model_compare on worker_s014: inputs too long for a case
// file. Bootstrap intervals over many replicates equal those of the literal
// stream and insertion sort written out here (NaN replicates included);
// Diebold-Mariano on long series agrees with NumPy and scipy.stats.norm;
// requests past the size and work bounds answer the generic failure.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;
class MixtureCompare : public LibrarySuite<kWorker> {};

// ---- the bootstrap as its rules state it ------------------------------------

uint64_t xorshift(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

struct Stream {
  uint64_t s;
  explicit Stream(int64_t seed) {
    s = static_cast<uint64_t>(seed) * 0x5851F42D4C957F2Dull + 0xA341316CAABB3D29ull;
    if (s == 0) s = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 3; ++i) s = xorshift(s);
  }
  std::size_t index(std::size_t m) {
    s = xorshift(s);
    const double u = static_cast<double>(s >> 11) * 0x1p-53;
    auto i = static_cast<std::size_t>(u * static_cast<double>(m));
    return i >= m ? m - 1 : i;
  }
};

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

double sharpe(const std::vector<double>& v) {
  const double m = mean(v);
  double ss = 0;
  for (double x : v) ss += (x - m) * (x - m);
  const double sd = std::sqrt(ss / static_cast<double>(v.size()));
  return sd > 0 ? m / sd : 0.0;
}

// Insertion sort: a value moves left only past strictly greater ones.
void insertion_sort(std::vector<double>& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double key = v[i];
    std::size_t j = i;
    while (j > 0 && v[j - 1] > key) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = key;
  }
}

// The interval of a bootstrap whose replicates are reps: lower, upper,
// estimate; empty when a bound is not finite (the call then fails).
std::vector<double> interval(std::vector<double> reps, double alpha, double estimate) {
  insertion_sort(reps);
  const double b = static_cast<double>(reps.size());
  auto position = [&](double at) {
    if (!(at > 0)) return std::size_t{0};
    if (at >= b - 1) return reps.size() - 1;
    return static_cast<std::size_t>(at);
  };
  const std::size_t hi = position((1 - alpha * 0.5) * b);
  std::size_t lo = position(alpha * 0.5 * b);
  if (lo >= hi) lo = hi;
  if (!std::isfinite(reps[lo]) || !std::isfinite(reps[hi])) return {};
  return {reps[lo], reps[hi], estimate};
}

// The reply holds exactly the interval, or is the generic failure.
void expect_interval(const std::string& reply, const std::vector<double>& expected, const char* function) {
  if (expected.empty()) {
    EXPECT_EQ(reply, generic("model_compare", function));
    return;
  }
  EXPECT_EQ(reply.rfind(R"({"result":{"__corvane_struct":"DiffCI","v":[)", 0), 0u) << reply;
  EXPECT_EQ(record_numbers(reply), expected) << reply;
}

TEST_F(MixtureCompare, PairedBootstrapOverManyReplicatesMatchesTheLiteralSort) {
  const std::vector<double> a = lcg_values(40, 3, 1.0), b = lcg_values(40, 4, 1.0);
  const int64_t n_boot = 12000;
  Stream stream(21);
  std::vector<double> d(a.size()), reps(n_boot);
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  for (double& r : reps) {
    double s = 0;
    for (std::size_t w = 0; w < d.size(); ++w) s += d[stream.index(d.size())];
    r = s / static_cast<double>(d.size());
  }
  const std::string args = "[" + json_list(a) + "," + json_list(b) + ",12000,0.05,21]";
  const std::vector<double> expected = interval(reps, 0.05, mean(d));
  ASSERT_FALSE(expected.empty());
  expect_interval(call("model_compare", "paired_bootstrap_diff_ci", args), expected, "paired_bootstrap_diff_ci");
}

TEST_F(MixtureCompare, SharpeBootstrapWithNaNReplicatesMatchesTheLiteralSort) {
  // Resamples holding 1e308 twice overflow: their Sharpe ratios are NaN and
  // split the sort into runs.
  const std::vector<double> a = {1e308, -1e308, 1.0, 2.0, 0.5, -0.25}, b = {0.5, 0.1, 0.2, 0.3, -0.1, 0.05};
  int finite = 0;
  for (int64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
    Stream stream(seed);
    std::vector<double> reps(10000), ra(a.size()), rb(b.size());
    for (double& r : reps) {
      for (std::size_t w = 0; w < a.size(); ++w) {
        const std::size_t i = stream.index(a.size());
        ra[w] = a[i];
        rb[w] = b[i];
      }
      r = sharpe(ra) - sharpe(rb);
    }
    const std::vector<double> expected = interval(reps, 0.3, sharpe(a) - sharpe(b));
    finite += !expected.empty();
    const std::string args = "[" + json_list(a) + "," + json_list(b) + ",10000,0.3," + std::to_string(seed) + "]";
    expect_interval(call("model_compare", "sharpe_diff_bootstrap_ci", args), expected, "sharpe_diff_bootstrap_ci");
  }
  EXPECT_GT(finite, 0);
}

TEST_F(MixtureCompare, TwoMillionReplicatesSortFast) {
  // Means of three draws from {1, 2, 3}: 1 and 3 each have probability 1/27,
  // well beyond the 2.5% positions.
  EXPECT_EQ(call("model_compare", "paired_bootstrap_diff_ci", "[[1,2,3],[0,0,0],2000000,0.05,5]"),
            R"({"result":{"__corvane_struct":"DiffCI","v":[1.0,3.0,2.0]}})");
}

TEST_F(MixtureCompare, DieboldMarianoOnLongSeriesAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const std::vector<double> a = lcg_values(20000, 11, 1.0), b = lcg_values(20000, 12, 0.9);
  for (int64_t h : {1, 4, 25}) {
    const std::string args = "[" + json_list(a) + "," + json_list(b) + "," + std::to_string(h) + "]";
    const std::vector<double> got = record_numbers(call("model_compare", "diebold_mariano", args));
    const std::string script = "from scipy import stats\n"
                               "a = np.array(" + json_list(a) + ")\nb = np.array(" + json_list(b) + ")\n"
                               "h = " + std::to_string(h) + "\n"
                               "d = a * a - b * b\nm = len(d)\nc = d - d.mean()\nv = c @ c / m\n"
                               "for j in range(1, min(h - 1, m - 1) + 1):\n"
                               "    v += 2 * (1 - j / h) * (c[j:] @ c[:-j]) / m\n"
                               "s = d.mean() / np.sqrt(v / m)\n"
                               "print(repr(s), repr(min(1.0, 2 * stats.norm.sf(abs(s)))))\n";
    const std::vector<double> ref = numpy_numbers(script, "s014_dm_" + std::to_string(h));
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(ref.size(), 2u);
    EXPECT_NEAR(got[0], ref[0], 1e-9 * std::fabs(ref[0])) << h;
    EXPECT_NEAR(got[1], ref[1], 1e-9 * ref[1]) << h;
  }
}

// The exact McNemar p-value 2 P(X <= min(b, c)), X ~ Binomial(b + c, 1/2),
// from 1e-3 down to 1e-300 and into the subnormals, within 1e-9 relative
// (mpmath: the binomial terms summed at 40 digits); 0.0 only below the
// smallest double. The terms summed through the runtime's ln and e^x were
// some 1e-9 off, and 0.0 from about 1e-308 down.
TEST_F(MixtureCompare, McNemarTailsDownTo1e300AgainstMpmath) {
  const double cases[][3] = {{10, 35, 0.00024708778460080794},   {20, 80, 1.1159089057251952e-9},
                             {3, 60, 9.0483176506950258e-15},    {40, 200, 8.9177120917226861e-27},
                             {100, 400, 1.6596294752173933e-43}, {0, 200, 1.2446030555722283e-60},
                             {5, 400, 2.1709390973631123e-111},  {30, 700, 6.0502630771190938e-167},
                             {150, 1200, 1.0617186874621127e-203}, {12, 1000, 1.0406496159144859e-277},
                             {0, 995, 5.9728871584206008e-300},  {2000, 3000, 1.3002310005203771e-45},
                             {4900, 5100, 0.046585527704947389}};
  for (const auto& c : cases) {
    const std::string args = "[" + std::to_string(static_cast<int64_t>(c[0])) + "," +
                             std::to_string(static_cast<int64_t>(c[1])) + "]";
    const std::vector<double> got = reply_numbers(call("model_compare", "mcnemar_exact_p", args));
    ASSERT_EQ(got.size(), 1u) << args;
    EXPECT_NEAR(got[0], c[2], 1e-9 * c[2]) << args;
  }
  // Subnormal tails: 2^-1073 exactly, and 8.35e-323 (about 17 times the
  // smallest double, to within two of its steps); a tail of 1.7e-393 is
  // below the smallest double.
  EXPECT_EQ(call("model_compare", "mcnemar_exact_p", "[0,1074]"), R"({"result":1e-323})");
  const std::vector<double> sub = reply_numbers(call("model_compare", "mcnemar_exact_p", "[1,1080]"));
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_NEAR(sub[0], 8.3527973250035744e-323, 1e-323);
  EXPECT_EQ(call("model_compare", "mcnemar_exact_p", "[400,2600]"), R"({"result":0.0})");
}

// The two-sided normal p-value of statistics from about 6 to 37 (tails
// 2e-9 to 1e-299), within 1e-9 relative of 2 scipy.stats.norm.sf: errors
// with d_t = 1 + s (-1)^t over 36 periods give mean(d) / sqrt(V / m) of about
// 6 / s.
TEST_F(MixtureCompare, DieboldMarianoTailsAgainstScipy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  for (double target : {6.0, 9.0, 14.0, 20.0, 28.0, 37.0}) {
    const double s = 6.0 / target;
    std::vector<double> a, b(36, 0.0);
    for (int t = 0; t < 36; ++t) a.push_back(std::sqrt(1.0 + (t % 2 ? -s : s)));
    const std::string args = "[" + json_list(a) + "," + json_list(b) + ",1]";
    const std::vector<double> got = record_numbers(call("model_compare", "diebold_mariano", args));
    const std::string script = "from scipy import stats\n"
                               "a = np.array(" + json_list(a) + ")\n"
                               "d = a * a\nm = len(d)\nc = d - d.mean()\nv = c @ c / m\n"
                               "s = d.mean() / np.sqrt(v / m)\n"
                               "print(repr(s), repr(min(1.0, 2 * stats.norm.sf(abs(s)))))\n";
    const std::vector<double> ref = numpy_numbers(script, "s014_dm_tail");
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(ref.size(), 2u);
    EXPECT_NEAR(got[0], ref[0], 1e-12 * ref[0]) << target;
    EXPECT_NEAR(got[1], ref[1], 1e-9 * ref[1]) << target;
  }
}

TEST_F(MixtureCompare, RequestsPastTheBoundsFail) {
  // Diebold-Mariano with m x (lags + 1) beyond 2^33 steps.
  const std::vector<double> a = lcg_values(100000, 13, 1.0);
  EXPECT_EQ(call("model_compare", "diebold_mariano", "[" + json_list(a) + "," + json_list(a) + ",100000]"),
            generic("model_compare", "diebold_mariano"));
  // A fit whose n x k responsibilities pass 1 GiB.
  const std::vector<double> x = lcg_values(12000, 14, 5.0);
  EXPECT_EQ(call("mixture_models", "gmm_fit", "[" + json_list(x) + ",12000,10,1e-6,0]"),
            generic("mixture_models", "gmm_fit"));
  // Responsibilities whose n x k entries could not fit one reply.
  const std::vector<double> w(5000, 1.0 / 5000), mu = lcg_values(5000, 15, 5.0), var(5000, 1.0);
  EXPECT_EQ(call("mixture_models", "gmm_responsibilities",
                 "[" + json_list(lcg_values(4000, 16, 5.0)) + "," + json_list(w) + "," + json_list(mu) + "," +
                     json_list(var) + "]")
                .rfind(R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
  // The worker is still up and answers.
  EXPECT_EQ(call("model_compare", "mcnemar_exact_p", "[3,3]"), R"({"result":1.0})");
}

TEST_F(MixtureCompare, LargerFitIsDeterministicAndOrdered) {
  // Three groups in two dimensions; equal arguments give equal replies, the
  // components come back by ascending first coordinate, weights sum to 1.
  std::vector<double> x;
  const std::vector<double> noise = lcg_values(600, 17, 0.3);
  for (int i = 0; i < 300; ++i) {
    const double cx = (i % 3) * 4.0, cy = (i % 3 == 1) ? 3.0 : -1.0;
    x.push_back(cx + noise[2 * i]);
    x.push_back(cy + noise[2 * i + 1]);
  }
  const std::string args = "[" + json_list(x) + ",300,2,3,200,1e-10,42]";
  const std::string first = call("mixture_models", "gmm_fit_nd", args);
  EXPECT_EQ(call("mixture_models", "gmm_fit_nd", args), first);
  EXPECT_EQ(call("mixture_models", "gmm_fit_nd", "[" + json_list(x) + ",300,2,3,200,1e-10,-42]"), first);
  const std::vector<double> v = record_numbers(first);
  ASSERT_GE(v.size(), 3u + 6 + 6 + 1 + 1);
  EXPECT_NEAR(v[0] + v[1] + v[2], 1.0, 1e-12);
  EXPECT_LE(v[3], v[5]);
  EXPECT_LE(v[5], v[7]);
  EXPECT_NEAR(v[3], 0.0, 0.1);
  EXPECT_NEAR(v[5], 4.0, 0.1);
  EXPECT_NEAR(v[7], 8.0, 0.1);
  EXPECT_EQ(v[15], 2.0);  // d
  EXPECT_EQ(v.back(), 1.0);  // converged
}

}  // namespace
}  // namespace vorn::testing
