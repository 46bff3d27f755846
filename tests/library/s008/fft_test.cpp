// fft on worker_s008 over generated signals: bit for bit against the
// recursive transform written out in Python (twiddles rounded from mpmath,
// fused steps exact through fractions), the twiddles themselves against
// mpmath, fft and ifft against numpy.fft up to 2^19 values, the round trip,
// and the refusal of spectra too long for one reply.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class Fft : public LibrarySuite<kWorker> {};

const std::string M = "fft";

// The numbers inside the "v" arrays of a List[Complex] reply, in order.
std::vector<double> complex_numbers(const std::string& reply) {
  std::vector<double> out;
  if (reply.rfind("{\"result\":[", 0) != 0) return out;
  for (std::size_t at = reply.find("\"v\":["); at != std::string::npos; at = reply.find("\"v\":[", at)) {
    const char* p = reply.c_str() + at + 5;
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    out.push_back(std::strtod(end + 1, &end));
    at = static_cast<std::size_t>(end - reply.c_str());
  }
  return out;
}

std::vector<double> signal(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(n);
  for (double& v : x) v = u(rng);
  return x;
}

// The transform as the recursion states it, on Python floats, with the
// correctly rounded twiddles of mpmath.
const char kRecursion[] = R"(from fractions import Fraction
import mpmath
mpmath.mp.prec = 200
def fma(a, b, c): return float(Fraction(a) * Fraction(b) + Fraction(c))
W = {}
def T(k, n, inv):
    if (k, n) not in W:
        r = mpmath.mpf(2 * k) / n
        W[(k, n)] = (float(mpmath.cospi(r)), float(mpmath.sinpi(r)))
    c, t = W[(k, n)]
    return c, (t if inv else 0.0 - t)
def R(a, inv):
    n = len(a)
    if n == 1: return [a[0]]
    e = R(a[0::2], inv); o = R(a[1::2], inv); h = n // 2; out = [None] * n
    for k in range(h):
        c, t = T(k, n, inv)
        pr = fma(c, o[k][0], -(t * o[k][1])); pi = fma(t, o[k][0], o[k][1] * c)
        out[k] = (pr + e[k][0], pi + e[k][1]); out[k + h] = (e[k][0] - pr, e[k][1] - pi)
    return out
)";

TEST_F(Fft, IterativeTransformEqualsTheRecursionBitForBit) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  std::mt19937_64 rng(8);
  std::string script = kRecursion;
  std::vector<double> ours;
  for (std::size_t n : {16u, 64u, 256u, 1024u}) {
    const std::string x = json_list(signal(rng, n));
    script += "x=" + x + "\n";
    script += "for re, im in R([(v, 0.0) for v in x], False): print(repr(re)); print(repr(im))\n";
    script += "z=R([(v, 0.0) for v in x], False)\n";
    script += "for re, im in R(z, True): print(repr(re / " + std::to_string(n) + ".0)); print(repr(im / " +
              std::to_string(n) + ".0))\n";
    const std::string forward = call(M, "fft", "[" + x + "]");
    const std::vector<double> f = complex_numbers(forward);
    ASSERT_EQ(f.size(), 2 * n) << forward.substr(0, 200);
    ours.insert(ours.end(), f.begin(), f.end());
    const std::vector<double> back = complex_numbers(call(M, "ifft", "[" + forward.substr(10, forward.size() - 11) + "]"));
    ASSERT_EQ(back.size(), 2 * n);
    ours.insert(ours.end(), back.begin(), back.end());
  }
  const std::vector<double> ref = python_numbers(script, "s008_fft_recursion");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ours[i], ref[i]) << "value " << i;
}

// The spectrum of a unit impulse at 1 is the twiddles, exp(-2 pi i k / n):
// each the correctly rounded cosine and sine (mpmath), here for every 97th
// k at 2^19 and every k at 2^10.
TEST_F(Fft, TwiddlesAreTheCorrectlyRoundedCosinesAndSines) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  std::string script = "import mpmath\nmpmath.mp.prec = 200\n";
  std::vector<double> ours;
  for (const auto& [n, step] : {std::pair<std::size_t, std::size_t>{1u << 10, 1}, {1u << 19, 97}}) {
    std::string x = "[[0,1";
    for (std::size_t i = 2; i < n; ++i) x += ",0";
    x += "]]";
    const std::vector<double> f = complex_numbers(call(M, "fft", x));
    ASSERT_EQ(f.size(), 2 * n);
    for (std::size_t k = 0; k < n; k += step) {
      ours.push_back(f[2 * k]);
      ours.push_back(f[2 * k + 1]);
    }
    script += "for k in range(0, " + std::to_string(n) + ", " + std::to_string(step) + "):\n" +
              "  r = mpmath.mpf(2 * k) / " + std::to_string(n) + "\n" +
              "  print(repr(float(mpmath.cospi(r)))); print(repr(0.0 - float(mpmath.sinpi(r))))\n";
  }
  const std::vector<double> ref = python_numbers(script, "s008_fft_twiddles");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ours[i], ref[i]) << "value " << i;
}

double rms_relative(const std::vector<double>& a, const double* b, std::size_t count) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < count; ++i) {
    num += (a[i] - b[i]) * (a[i] - b[i]);
    den += b[i] * b[i];
  }
  return std::sqrt(num / den);
}

// A chirp and a tone in uniform noise, made by numpy, which also gives its
// fft and ifft of that spectrum: our fft, power_spectrum and ifft within
// 1e-13 root-mean-square relative of them, and ifft(fft(x)) within 1e-14 of
// x, up to 2^19 values (the longest spectrum a reply holds).
TEST_F(Fft, ForwardAndInverseAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  const std::vector<std::size_t> lengths = {2, 8, 64, 1024, 16384, 1u << 19};
  std::string script = "rng = np.random.default_rng(19)\n";
  for (std::size_t n : lengths)
    script += "t = np.arange(" + std::to_string(n) + ") / " + std::to_string(n) +
              ".0\nx = np.sin(2 * np.pi * (3 + 40 * t) * t) + 0.7 * np.cos(2 * np.pi * 0.371 * " + std::to_string(n) +
              " * t) + rng.uniform(-0.5, 0.5, t.size)\n"
              "X = np.fft.fft(x); Y = np.fft.ifft(X)\n"
              "print('\\n'.join(map(repr, x.tolist())))\n"
              "print('\\n'.join(map(repr, np.stack([X.real, X.imag], 1).ravel().tolist())))\n"
              "print('\\n'.join(map(repr, np.stack([Y.real, Y.imag], 1).ravel().tolist())))\n";
  const std::vector<double> ref = numpy_numbers(script, "s008_fft_numpy");
  std::size_t at = 0;
  for (std::size_t n : lengths) {
    SCOPED_TRACE("n = " + std::to_string(n));
    ASSERT_LE(at + 5 * n, ref.size());
    const auto from = ref.begin() + static_cast<std::ptrdiff_t>(at);
    const std::vector<double> x(from, from + static_cast<std::ptrdiff_t>(n));
    const double* spectrum = ref.data() + at + n;
    const double* inverse = spectrum + 2 * n;
    at += 5 * n;
    const std::string forward = call(M, "fft", "[" + json_list(x) + "]");
    const std::vector<double> f = complex_numbers(forward);
    ASSERT_EQ(f.size(), 2 * n) << forward.substr(0, 200);
    EXPECT_LE(rms_relative(f, spectrum, 2 * n), 1e-13);
    // The periodogram |X|^2 / n of numpy's bins.
    std::vector<double> power(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
      power[k] = (re * re + im * im) / static_cast<double>(n);
    }
    const std::vector<double> p = reply_numbers(call(M, "power_spectrum", "[" + json_list(x) + "]"));
    ASSERT_EQ(p.size(), n);
    EXPECT_LE(rms_relative(p, power.data(), n), 1e-13);
    std::string numpy_spectrum = "[[";
    for (std::size_t k = 0; k < n; ++k)
      numpy_spectrum += std::string(k ? "," : "") + "{\"v\":[" + json_number(spectrum[2 * k]) + "," +
                        json_number(spectrum[2 * k + 1]) + "]}";
    numpy_spectrum += "]]";
    const std::vector<double> i = complex_numbers(call(M, "ifft", numpy_spectrum));
    ASSERT_EQ(i.size(), 2 * n);
    EXPECT_LE(rms_relative(i, inverse, 2 * n), 1e-13);
    const std::vector<double> back =
        complex_numbers(call(M, "ifft", "[" + forward.substr(10, forward.size() - 11) + "]"));
    ASSERT_EQ(back.size(), 2 * n);
    double worst = 0;
    for (std::size_t k = 0; k < n; ++k)
      worst = std::max({worst, std::fabs(back[2 * k] - x[k]), std::fabs(back[2 * k + 1])});
    EXPECT_LE(worst, 1e-14);
  }
  EXPECT_EQ(at, ref.size());
}

// 2^21 values: the spectrum's text could not fit a 64 MB reply, the power
// spectrum's can.
TEST_F(Fft, LongSignalsWithinTheReplyFrame) {
  const std::size_t n = std::size_t{1} << 21;
  std::string ones = "[[1";
  ones.reserve(2 * n + 4);
  for (std::size_t i = 1; i < n; ++i) ones += ",1";
  ones += "]]";
  // {"result":[...]} of 2^21 records {"__corvane_struct":"Complex","v":[0.0,0.0]}
  // at least: 10 + 45 * 2^21 + 1 + 1 bytes.
  EXPECT_EQ(call(M, "fft", ones),
            err("result_too_large", "the result would hold at least 94371852 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
  const std::vector<double> p = reply_numbers(call(M, "power_spectrum", ones));
  ASSERT_EQ(p.size(), n);
  EXPECT_EQ(p[0], static_cast<double>(n));
  EXPECT_EQ(std::count(p.begin(), p.end(), 0.0), static_cast<std::ptrdiff_t>(n - 1));
}

}  // namespace
}  // namespace vorn::testing
