// fft on worker_s008 over generated signals: bit for bit against the
// recursive transform written out in Python (fused steps exact through
// fractions), within the polynomial twiddles' error envelope of
// numpy.fft.fft, and the refusal of spectra too long for one reply.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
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

// The transform as the recursion states it, on Python floats.
const char kRecursion[] = R"(from fractions import Fraction
def fma(a, b, c): return float(Fraction(a) * Fraction(b) + Fraction(c))
def C(x):
    u = x * x; u2 = u * u; u3 = u2 * u; u4 = u3 * u; u5 = u4 * u
    c = u * -0.5 + 1.0; c = c + u2 / 24.0; c = c - u3 / 720.0; c = c + u4 / 40320.0; return c - u5 / 3628800.0
def S(x):
    v = x * x; x3 = x * v; x5 = v * x3; x7 = v * x5; x9 = v * x7; x11 = v * x9
    t = x - x3 / 6.0; t = t + x5 / 120.0; t = t - x7 / 5040.0; t = t + x9 / 362880.0; return t + x11 / -39916800.0
def R(a, s):
    n = len(a)
    if n == 1: return [a[0]]
    e = R(a[0::2], s); o = R(a[1::2], s); h = n // 2; out = [None] * n
    for k in range(h):
        th = (float(k) * s) / float(n)
        c, t = C(th), S(th)
        pr = fma(c, o[k][0], -(t * o[k][1])); pi = fma(t, o[k][0], o[k][1] * c)
        out[k] = (pr + e[k][0], pi + e[k][1]); out[k + h] = (e[k][0] - pr, e[k][1] - pi)
    return out
)";

TEST_F(Fft, IterativeTransformEqualsTheRecursionBitForBit) {
  std::mt19937_64 rng(8);
  std::string script = kRecursion;
  std::vector<double> ours;
  for (std::size_t n : {16u, 64u, 256u, 1024u}) {
    const std::string x = json_list(signal(rng, n));
    script += "x=" + x + "\n";
    script += "for re, im in R([(v, 0.0) for v in x], -6.283185307179586): print(repr(re)); print(repr(im))\n";
    script += "z=R([(v, 0.0) for v in x], -6.283185307179586)\n";
    script += "for re, im in R(z, 6.283185307179586): print(repr(re / " + std::to_string(n) + ".0)); print(repr(im / " +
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

// Each twiddle is off by at most about 2e-3 (the Taylor remainder near pi),
// so every output is within log2(n) * 2e-3 * sum|x| of the exact transform.
TEST_F(Fft, WithinTheTwiddleEnvelopeOfNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(21);
  std::string script;
  std::vector<std::vector<double>> ours;
  std::vector<double> bounds;
  for (std::size_t n : {2u, 4u, 32u, 512u, 4096u}) {
    const std::vector<double> x = signal(rng, n);
    double l1 = 0;
    for (double v : x) l1 += std::fabs(v);
    bounds.push_back(2.1e-3 * std::log2(static_cast<double>(n)) * l1);
    script += "X=np.fft.fft(np.array(" + json_list(x) + "))\n";
    script += "for v in X: print(repr(float(v.real))); print(repr(float(v.imag)))\n";
    ours.push_back(complex_numbers(call(M, "fft", "[" + json_list(x) + "]")));
  }
  const std::vector<double> ref = numpy_numbers(script, "s008_fft_numpy");
  std::size_t at = 0;
  for (std::size_t c = 0; c < ours.size(); ++c) {
    SCOPED_TRACE("signal " + std::to_string(c));
    ASSERT_LE(at + ours[c].size(), ref.size());
    double worst = 0;
    for (std::size_t i = 0; i < ours[c].size(); ++i) worst = std::max(worst, std::fabs(ours[c][i] - ref[at + i]));
    EXPECT_LE(worst, bounds[c]);
    at += ours[c].size();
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
