// signal.dsp, signal.filter and signal_processing on worker_s021 over
// generated signals: the running median, the moving means, the convolution
// and the autocorrelation against literal one-output-at-a-time loops (bit for
// bit, signed zeros included), and against NumPy, SciPy and statsmodels where
// their algorithm is the same one: numpy convolve, cumsum, diff and the
// hamming/hanning/blackman windows, scipy.signal lfilter, savgol_filter and
// medfilt (interior), scipy.stats.linregress for the detrend, statsmodels'
// acf(adjusted=False).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class Signal : public LibrarySuite<kWorker> {};

using Values = std::vector<double>;

const std::string DSP = "signal.dsp", FILTER = "signal.filter", SP = "signal_processing";

// JSON that keeps the sign of a zero (json_number writes "-0").
std::string signed_list(const Values& v) {
  std::string s = "[";
  // Both zeros equal 0, so signbit has to pick out the negative one before it is written as -0.0.
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + (v[i] == 0 && std::signbit(v[i]) ? std::string("-0.0") : json_number(v[i]));
  return s + "]";
}

// The equality check alone would let -0.0 pass for 0.0, hence the second check on the sign. A NaN
// fails even against a NaN. The size check leaves this helper early, so the loop never indexes
// past a short reply, but the calling test goes on.
void expect_same_bits(const Values& got, const Values& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << what << " at " << i;
    EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << what << " sign at " << i;
  }
}

// There is no bounds check: from + count must not exceed the size. Tests that cut up a reference
// or a reply therefore assert its length first.
Values slice(const Values& v, std::size_t from, std::size_t count) {
  return Values(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Signals with many ties and both zeros, or spread over magnitudes so that
// the order of a sum shows in its last bits.
Values tied_signal(std::size_t n, std::mt19937_64& rng) {
  static const double pool[] = {-2.0, -1.0, -0.0, 0.0, 0.5, 1.0, 3.0};
  std::uniform_int_distribution<int> pick(0, 6);
  std::uniform_real_distribution<double> u(-4, 4);
  Values x(n);
  // The two picks are separate draws: one time in seven a value from the continuous range,
  // otherwise one of the seven pool entries with equal chance. The frequent repeats are what make
  // ties inside a window likely.
  for (double& v : x) v = pick(rng) == 6 ? u(rng) : pool[pick(rng)];
  return x;
}

Values spread_signal(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> e(-20, 20);
  Values x(n);
  // The factor runs from 2^-20 to 2^20, about 1e-6 to 1e6, so small terms lose low bits when added
  // to large ones and a different order of summing rounds differently.
  for (double& v : x) v = std::ldexp(u(rng), e(rng));
  return x;
}

// The running median as documented: every window copied and sorted stably
// (the order of insertion sort: a value moves left past every strictly
// greater one), the value at m div 2.
Values median_by_sorting(const Values& x, int64_t w) {
  const auto n = static_cast<int64_t>(x.size());
  if (n == 0 || w < 1) return {};
  // Halving makes an even width act like the next odd one: w = 4 and w = 5 both reach two values
  // to each side.
  const int64_t h = w / 2;
  Values y(x.size());
  for (int64_t i = 0; i < n; ++i) {
    // The window shrinks at the ends and is not padded. With n = 6 and w = 5, i = 0 covers 0 to 2
    // and takes the second of three sorted values; i = 1 covers 0 to 3 and takes the third of
    // four, the upper of the middle two.
    const int64_t lo = std::max<int64_t>(0, i - h), hi = std::min<int64_t>(n - 1, i + h);
    Values win(x.begin() + lo, x.begin() + hi + 1);
    // -0.0 and 0.0 tie under <, so they keep their signal order. An unstable sort could put the
    // other zero in the middle and change the sign that is compared.
    std::stable_sort(win.begin(), win.end(), [](double a, double b) { return a < b; });
    y[static_cast<std::size_t>(i)] = win[win.size() / 2];
  }
  return y;
}

// The centred mean, one direct sum per output from 0.0.
Values mean_by_direct_sums(const Values& x, int64_t w) {
  const auto n = static_cast<int64_t>(x.size());
  if (n == 0 || w < 1) return {};
  // The width is capped at n before halving, which the median above does not do. With n = 5 and w
  // = 1000, h is 2, so the first output averages three values and not all five.
  const int64_t h = std::min(w, n) / 2;
  Values y(x.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t lo = std::max<int64_t>(0, i - h), hi = std::min<int64_t>(n - 1, i + h);
    // Starting from 0.0 matters for the sign: a window holding nothing but -0.0 sums to +0.0.
    // Terms are added from left to right, and that order decides the last bits.
    double s = 0.0;
    for (int64_t p = lo; p <= hi; ++p) s += x[static_cast<std::size_t>(p)];
    // The divisor is the number of values in the shrunken window, not w.
    y[static_cast<std::size_t>(i)] = s / static_cast<double>(hi - lo + 1);
  }
  return y;
}

Values convolve_direct(const Values& x, const Values& k) {
  // With both inputs empty the length n + m - 1 would be -1 and turn into a huge size, so empty
  // inputs leave first.
  if (x.empty() || k.empty()) return {};
  const auto n = static_cast<int64_t>(x.size()), m = static_cast<int64_t>(k.size());
  Values y(static_cast<std::size_t>(n + m - 1));
  for (int64_t t = 0; t < n + m - 1; ++t) {
    double s = 0.0;
    // The limits keep t - j inside x and j inside k. With n = 5, m = 3 and t = 6, j runs from 2 to
    // 2 and the output is x[4]*k[2]. Each fma rounds once per term, so a separate multiply and add
    // could differ in the last bit.
    for (int64_t j = std::max<int64_t>(0, t - n + 1); j <= std::min(t, m - 1); ++j)
      s = std::fma(x[static_cast<std::size_t>(t - j)], k[static_cast<std::size_t>(j)], s);
    y[static_cast<std::size_t>(t)] = s;
  }
  return y;
}

Values autocorrelation_direct(const Values& x, int64_t lag) {
  const auto n = static_cast<int64_t>(x.size());
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mu = sum / static_cast<double>(n);
  double s = 0.0;
  // The sum of squared deviations uses the same steps in the same order as lag 0 below, so r[0]
  // comes out as exactly 1 for a signal that is not constant.
  for (double v : x) s = std::fma(v - mu, v - mu, s);
  Values r;
  // The lag is clipped to what the signal has: n = 2 with lag 1000 gives two outputs. Each lag is
  // divided by the full s, although higher lags add up fewer products.
  for (int64_t tau = 0; tau < std::min(lag + 1, n); ++tau) {
    double acc = 0.0;
    for (int64_t i = 0; i + tau < n; ++i)
      acc = std::fma(x[static_cast<std::size_t>(i)] - mu, x[static_cast<std::size_t>(i + tau)] - mu, acc);
    r.push_back(acc / s);
  }
  return r;
}

// rest is pasted in as raw JSON, so it must already be valid argument text.
std::string args(const Values& x, const std::string& rest) { return "[" + signed_list(x) + "," + rest + "]"; }

TEST_F(Signal, MedianFilterEqualsSortingEveryWindow) {
  // One generator with a fixed seed feeds all the cases, so a changed size or width list also
  // changes the signals of the cases after it.
  std::mt19937_64 rng(36104);
  for (std::size_t n : {1u, 2u, 3u, 6u, 31u, 64u, 257u, 1000u}) {
    // For n = 1000 the width 1999 reaches 999 to each side, just enough for every window to hold
    // the whole signal; 2001 and 5000 go past that, and 600 cuts windows at the ends only.
    for (int64_t w : {1, 2, 3, 4, 5, 8, 11, 32, 63, 64, 101, 600, 1999, 2001, 5000}) {
      const Values x = tied_signal(n, rng);
      expect_same_bits(reply_numbers(call(FILTER, "median_filter", args(x, std::to_string(w)))),
                       median_by_sorting(x, w), "median n=" + std::to_string(n) + " w=" + std::to_string(w));
    }
  }
}

TEST_F(Signal, MovingMeansAreDirectSums) {
  std::mt19937_64 rng(36103);
  for (std::size_t n : {1u, 5u, 31u, 32u, 33u, 100u, 700u}) {
    for (int64_t w : {1, 2, 3, 7, 30, 64, 65, 200, 1000}) {
      const Values x = spread_signal(n, rng);
      // Both modules are held to one reference, so they must also agree with each other bit for
      // bit.
      const Values want = mean_by_direct_sums(x, w);
      const std::string a = args(x, std::to_string(w));
      expect_same_bits(reply_numbers(call(DSP, "moving_average", a)), want, "moving_average");
      expect_same_bits(reply_numbers(call(FILTER, "moving_average_filter", a)), want, "moving_average_filter");
    }
  }
}

TEST_F(Signal, ConvolutionAndAutocorrelationAreDirectSums) {
  std::mt19937_64 rng(36105);
  // Sizes come in both orders because swapping signal and kernel reverses the order in which the
  // products are added, which can change the last bits. The first pair names the type that the
  // bare braces take.
  for (auto [n, m] : {std::pair{1u, 1u}, {5u, 3u}, {3u, 5u}, {40u, 33u}, {33u, 40u}, {100u, 31u}, {257u, 64u},
                      {64u, 257u}, {500u, 1u}, {1u, 70u}}) {
    const Values x = spread_signal(n, rng), k = spread_signal(m, rng);
    expect_same_bits(reply_numbers(call(DSP, "convolve", "[" + signed_list(x) + "," + signed_list(k) + "]")),
                     convolve_direct(x, k), "convolve " + std::to_string(n) + "x" + std::to_string(m));
  }
  // Sizes start at 2: a single value has no deviation from its mean, and the result would be 0/0.
  for (std::size_t n : {2u, 33u, 64u, 65u, 300u}) {
    const Values x = spread_signal(n, rng);
    // Lag 299 is the last one that 300 values have; 1000 is beyond every size here and tests the
    // clipping.
    for (int64_t lag : {0, 1, 31, 32, 33, 299, 1000})
      expect_same_bits(reply_numbers(call(DSP, "autocorrelation", args(x, std::to_string(lag)))),
                       autocorrelation_direct(x, lag), "autocorrelation n=" + std::to_string(n));
  }
}

// Work the request chooses is charged to the call before it starts;
// the same sizes with short windows run.
TEST_F(Signal, RequestDrivenWorkIsBounded) {
  std::string ramp = "[";
  for (int i = 0; i < 100000; ++i) ramp += (i ? "," : "") + std::to_string(i % 7);
  ramp += "]";
  // Summed directly, a width of 100000 means 50001 to 100000 additions per output, about 7.5e9 in
  // all. The convolution below would need 1e10 products and the autocorrelation about 5e9.
  EXPECT_EQ(call(DSP, "moving_average", "[" + ramp + ",100000]"), generic(DSP, "moving_average"));
  EXPECT_EQ(call(FILTER, "moving_average_filter", "[" + ramp + ",100000]"),
            generic(FILTER, "moving_average_filter"));
  EXPECT_EQ(call(DSP, "convolve", "[" + ramp + "," + ramp + "]"), generic(DSP, "convolve"));
  EXPECT_EQ(call(DSP, "autocorrelation", "[" + ramp + ",99999]"), generic(DSP, "autocorrelation"));
  EXPECT_EQ(reply_numbers(call(DSP, "moving_average", "[" + ramp + ",3]")).size(), 100000u);
  // Lags 0 to 10 give 11 values, and the convolution below gives 100000 + 3 - 1 = 100002.
  EXPECT_EQ(reply_numbers(call(DSP, "autocorrelation", "[" + ramp + ",10]")).size(), 11u);
  EXPECT_EQ(reply_numbers(call(DSP, "convolve", "[" + ramp + ",[1,2,3]]")).size(), 100002u);
  // The median's cost does not grow with the window.
  EXPECT_EQ(reply_numbers(call(FILTER, "median_filter", "[" + ramp + ",100000]")).size(), 100000u);
}

TEST_F(Signal, AgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(3610);
  std::uniform_real_distribution<double> u(-3, 3);
  const std::size_t n = 300, m = 41;
  Values x(n), k(m);
  for (double& v : x) v = u(rng);
  for (double& v : k) v = u(rng);
  const std::string X = json_list(x), K = json_list(k);
  const int64_t lengths[] = {2, 3, 10, 51, 256};
  // The script prints lengths in the outer loop and window kinds in the inner one. The loop that
  // reads them back must keep the same order, as the numbers carry no labels.
  std::string windows;
  for (int64_t len : lengths)
    for (const char* f : {"hamming", "hanning", "blackman"})
      windows += "for t in np." + std::string(f) + "(" + std::to_string(len) + "): print(repr(float(t)))\n";
  // All results arrive as one flat list in print order: 340 for convolve, 300 for cumsum, 299 for
  // diff, then the windows from 939. repr prints enough digits to restore the same double, which
  // the bitwise checks below depend on.
  const Values ref = numpy_numbers("x=np.array(" + X + ");k=np.array(" + K +
                                       ")\n"
                                       "for t in np.convolve(x,k): print(repr(float(t)))\n"
                                       "for t in np.cumsum(x): print(repr(float(t)))\n"
                                       "for t in np.diff(x): print(repr(float(t)))\n" +
                                       windows,
                                   "s021_signal_numpy");
  // 340 + 300 + 299 + 3*322 = 1905 numbers. The check must stop the test here, because the slices
  // below would otherwise read past a short list.
  ASSERT_EQ(ref.size(), (n + m - 1) + n + (n - 1) + 3 * (2 + 3 + 10 + 51 + 256));
  double scale = 0;
  for (double a : x) scale += std::fabs(a);
  scale *= 3;  // |k| < 3: a bound on every |term| sum
  // The convolution gets a tolerance because NumPy may add the products in another order. cumsum
  // and diff are plain steps with one possible order, so their bits must match.
  expect_close(reply_numbers(call(DSP, "convolve", "[" + X + "," + K + "]")), slice(ref, 0, n + m - 1),
               1e-13 * scale, "convolve");
  expect_same_bits(reply_numbers(call(DSP, "cumsum", "[" + X + "]")), slice(ref, n + m - 1, n), "cumsum");
  expect_same_bits(reply_numbers(call(DSP, "diff", "[" + X + "]")), slice(ref, 2 * n + m - 1, n - 1), "diff");
  expect_same_bits(reply_numbers(call(FILTER, "diff_filter", "[" + X + "]")), slice(ref, 2 * n + m - 1, n - 1),
                   "diff_filter");
  // The offset is the three blocks before it: (n + m - 1) + n + (n - 1) = 939.
  std::size_t at = 3 * n + m - 2;
  for (int64_t len : lengths)
    for (const char* f : {"hamming_window", "hann_window", "blackman_window"}) {
      expect_close(reply_numbers(call(SP, f, "[" + std::to_string(len) + "]")),
                   slice(ref, at, static_cast<std::size_t>(len)), 1e-12, f + std::to_string(len));
      at += static_cast<std::size_t>(len);
    }
}

TEST_F(Signal, AgreesWithScipyAndStatsmodels) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy, statsmodels"),
                      "python3-numpy", "python3-scipy", "python3-statsmodels");
  std::mt19937_64 rng(3611);
  std::uniform_real_distribution<double> u(-2, 2);
  const std::size_t n = 400;
  Values x(n);
  // The slope of 0.01 per sample lifts the noise by almost 4 over the signal, so detrend_linear
  // has a real trend to remove.
  for (std::size_t i = 0; i < n; ++i) x[i] = u(rng) + 0.01 * static_cast<double>(i);
  const std::string X = json_list(x);
  // Both coefficients are exact in binary, so the script and the request get the same numbers.
  // lfilter takes the feedback term with its sign turned, hence the minus in the script: y[i] =
  // b*x[i] + a*y[i-1].
  const double a = 0.875, b = 0.25;
  const int64_t w = 7, lags = 40;
  // The ends are cut off where edge handling differs: a window of 5 reaches two values past the
  // end and one of 7 reaches three, and medfilt pads with zeros. The blocks start at 0, 400, 796,
  // 1190 and 1590, which the slices below write in terms of n.
  const Values ref = numpy_numbers(
      "import scipy.signal as sg, scipy.stats as st\n"
      "from statsmodels.tsa.stattools import acf\n"
      "x=np.array(" + X + ")\n"
      "for t in sg.lfilter([" + json_number(b) + "],[1,-" + json_number(a) + "],x): print(repr(float(t)))\n"
      "for t in sg.savgol_filter(x,5,2)[2:-2]: print(repr(float(t)))\n"
      "for t in sg.medfilt(x," + std::to_string(w) + ")[3:-3]: print(repr(float(t)))\n"
      "r=st.linregress(np.arange(len(x)),x)\n"
      "for t in x-(r.slope*np.arange(len(x))+r.intercept): print(repr(float(t)))\n"
      "for t in acf(x,adjusted=False,nlags=" + std::to_string(lags) + ",fft=False): print(repr(float(t)))\n",
      "s021_signal_scipy");
  ASSERT_EQ(ref.size(), n + (n - 4) + (n - 6) + n + static_cast<std::size_t>(lags + 1));
  expect_close(reply_numbers(call(FILTER, "iir_filter_1st", "[" + X + "," + json_number(a) + "," + json_number(b) + "]")),
               slice(ref, 0, n), 1e-12, "iir_filter_1st");
  const Values sg = reply_numbers(call(FILTER, "savitzky_golay_3", "[" + X + "]"));
  // The reply has its full length, ends included, so it is trimmed here to line up with the
  // reference. The length is checked first to keep the slice in range.
  ASSERT_EQ(sg.size(), n);
  expect_close(slice(sg, 2, n - 4), slice(ref, n, n - 4), 1e-12, "savitzky_golay_3");
  const Values med = reply_numbers(call(FILTER, "median_filter", "[" + X + "," + std::to_string(w) + "]"));
  ASSERT_EQ(med.size(), n);
  // A median with an odd width picks one of the inputs and does no arithmetic, so exact bits can
  // be asked for.
  expect_same_bits(slice(med, 3, n - 6), slice(ref, 2 * n - 4, n - 6), "median_filter");
  expect_close(reply_numbers(call(DSP, "detrend_linear", "[" + X + "]")), slice(ref, 3 * n - 10, n), 1e-10,
               "detrend_linear");
  // adjusted=False divides each lag by the full sum of squares, as autocorrelation_direct does;
  // lags 0 to 40 make 41 values.
  expect_close(reply_numbers(call(DSP, "autocorrelation", "[" + X + "," + std::to_string(lags) + "]")),
               slice(ref, 4 * n - 10, static_cast<std::size_t>(lags + 1)), 1e-12, "autocorrelation");
}

}  // namespace
}  // namespace vorn::testing
