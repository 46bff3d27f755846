// timeseries_stats over generated series against statsmodels and Python:
// acf(adjusted=False), pacf(method="ldb") and the Dickey-Fuller statistic of
// adfuller(maxlag=0, regression="c", autolag=None) to rounding; window means
// against math.fsum (the true sums rounded once, also where a plain running
// sum loses them), bit for bit, window standard deviations against numpy.std.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;

class SeriesStatistics : public LibrarySuite<kWorker> {};

// A random walk with a seasonal wiggle from a fixed LCG stream.
std::vector<double> series(std::size_t n, uint64_t seed) {
  std::vector<double> out;
  double level = 10;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(seed >> 11) * 0x1.0p-53;
    level += u - 0.5;
    out.push_back(level + std::sin(static_cast<double>(i)));
  }
  return out;
}

TEST_F(SeriesStatistics, AgreesWithStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, statsmodels"), "python3-numpy", "python3-statsmodels");
  for (uint64_t seed : {3u, 11u, 29u}) {
    const auto x = series(60 + seed, seed);
    const std::string xs = json_list(x);
    const std::string head = "import warnings\nwarnings.simplefilter('ignore')\nimport numpy as np\n"
                             "from statsmodels.tsa.stattools import acf, pacf, adfuller\nx = np.array(" + xs + ")\n";
    const auto acf_ref = python_numbers(head + "for v in acf(x, nlags=12, adjusted=False, fft=False): print(repr(float(v)))\n",
                                        "s024_acf");
    ASSERT_EQ(acf_ref.size(), 13u) << "statsmodels did not run";
    expect_close_mixed(reply_numbers(call("timeseries_stats", "autocorrelation_function", "[" + xs + ",12]")), acf_ref,
                       1e-12, "acf");
    const auto pacf_ref = python_numbers(head + "for v in pacf(x, nlags=10, method='ldb'): print(repr(float(v)))\n",
                                         "s024_pacf");
    expect_close_mixed(reply_numbers(call("timeseries_stats", "partial_autocorrelation", "[" + xs + ",10]")), pacf_ref,
                       1e-10, "pacf");
    const auto adf_ref = python_numbers(
        head + "print(repr(float(adfuller(x, maxlag=0, regression='c', autolag=None)[0])))\n", "s024_adf");
    expect_close_mixed(reply_numbers(call("timeseries_stats", "adf_test_statistic", "[" + xs + "]")), adf_ref, 1e-9,
                       "adf");
  }
}

TEST_F(SeriesStatistics, WindowsAgreeWithTrueMeansAndNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  // Large values leave the window among small ones: a plain running sum
  // loses the small ones, the true means keep them.
  std::vector<double> x = series(50, 7);
  x[5] = 3e17;
  x[20] = -8e16;
  x[21] = 1e300;
  x[22] = -1e300;
  const std::string xs = json_list(x);
  for (int w : {1, 3, 7}) {
    const auto ref = python_numbers("import math\nx = " + xs + "\nw = " + std::to_string(w) +
                                        "\nfor i in range(len(x) - w + 1): print(repr(math.fsum(x[i:i + w]) / w))\n",
                                    "s024_rolling_mean");
    ASSERT_EQ(ref.size(), x.size() - w + 1) << "python did not run";
    expect_close_mixed(
        reply_numbers(call("timeseries_stats", "rolling_mean", "[" + xs + "," + std::to_string(w) + "]")), ref, 0,
        "rolling_mean window " + std::to_string(w));
  }
  const auto y = series(40, 5);
  const std::string ys = json_list(y);
  const auto std_ref = python_numbers("import numpy as np\ny = np.array(" + ys +
                                          ")\nfor i in range(len(y) - 6 + 1): print(repr(float(np.std(y[i:i + 6]))))\n",
                                      "s024_rolling_std");
  ASSERT_EQ(std_ref.size(), y.size() - 5) << "numpy did not run";
  expect_close_mixed(reply_numbers(call("timeseries_stats", "rolling_std", "[" + ys + ",6]")), std_ref, 1e-12,
                     "rolling_std");
  const auto diff_ref = python_numbers(
      "import numpy as np\nfor v in np.diff(np.array(" + ys + "), n=3): print(repr(float(v)))\n", "s024_diff");
  expect_close_mixed(reply_numbers(call("timeseries_stats", "difference", "[" + ys + ",3]")), diff_ref, 0,
                     "difference");
}

// The smoothing recurrences with each fused step exact through
// fractions.Fraction and rounded once, the other steps as Python floats.
TEST_F(SeriesStatistics, SmoothingFusedStepsBitExact) {
  const auto x = series(45, 13);
  const std::string xs = json_list(x);
  const std::string head = "from fractions import Fraction as F\n"
                           "def fma(a, b, c): return float(F(a) * F(b) + F(c))\nx = " + xs + "\n";
  for (const char* alpha : {"0.3", "0.85", "-0.4"}) {
    const auto ses_ref = python_numbers(head + "a = " + alpha +
                                            "\ns = x[0]\nprint(repr(s))\nfor v in x[1:]:\n"
                                            "    s = fma(a, v, (1 - a) * s)\n    print(repr(s))\n",
                                        "s024_ses");
    ASSERT_EQ(ses_ref.size(), x.size()) << "python did not run";
    expect_close_mixed(reply_numbers(call("timeseries_stats", "exponential_smoothing", "[" + xs + "," + alpha + "]")),
                       ses_ref, 0, std::string("exponential_smoothing ") + alpha);
    const auto holt_ref = python_numbers(head + "a = " + alpha + "\nb = 0.2\nl = x[0]\nt = x[1] - x[0]\nprint(repr(l))\n"
                                                "for v in x[1:]:\n    n = fma(l + t, 1 - a, a * v)\n    print(repr(n))\n"
                                                "    t = fma(t, 1 - b, b * (n - l))\n    l = n\n",
                                         "s024_holt");
    expect_close_mixed(reply_numbers(call("timeseries_stats", "holt_linear", "[" + xs + "," + alpha + ",0.2]")),
                       holt_ref, 0, std::string("holt_linear ") + alpha);
  }
}

// A constant series answers 0 at every lag without any pass over the values,
// however many lags: 150,000 of them over 150,000 values (ten times past the
// call's budget, were each lag a pass) answer as the three of a short series.
TEST_F(SeriesStatistics, ConstantSeriesAnswersEveryLagAtOnce) {
  const std::string values = json_list(std::vector<double>(150000, 7.0));
  const std::string reply = call("timeseries_stats", "autocorrelation_function", "[" + values + ",149999]");
  std::string zeros = "[0.0";
  for (int k = 1; k < 150000; ++k) zeros += ",0.0";
  EXPECT_EQ(reply, ok(zeros + "]"));
  EXPECT_EQ(call("timeseries_stats", "autocorrelation_function", "[[7,7,7],2]"), ok("[0.0,0.0,0.0]"));
}

}  // namespace
}  // namespace vorn::testing
