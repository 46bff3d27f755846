// spectral on worker_s022 against NumPy (numpy.fft.rfft for the spectra,
// plain NumPy sums for the features) over generated signals, bins of the
// exact transform from mpmath, and spectra known in closed form.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class Spectral : public LibrarySuite<kWorker> {};

const std::string M = "spectral";

double largest(const std::vector<double>& v, std::size_t from, std::size_t n) {
  double s = 0;
  for (std::size_t i = from; i < from + n; ++i) s = std::max(s, std::fabs(v[i]));
  return s;
}

// A tone on a bin, a tone between bins, an offset and uniform noise.
std::vector<double> signal(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  const double pi = 3.141592653589793;
  const double f1 = static_cast<double>(n / 5), f2 = static_cast<double>(n) / 3.7;
  std::vector<double> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / static_cast<double>(n);
    x[j] = 2 * std::sin(2 * pi * f1 * t) + 0.5 * std::cos(2 * pi * f2 * t) + 0.3 + u(rng);
  }
  return x;
}

// Power, cross and coherence spectra against numpy.fft.rfft over lengths
// of every kind the transform takes apart: 1 to 7, powers of two, odd
// composites, primes handled directly (61) and through the chirp (67, 4099,
// 65537). Each spectrum agrees to 1e-13 RMS relative over its bins and each
// bin to 4e-15 of the spectrum's largest (NumPy's own rounding is of that
// order); coherence of a single segment is 1 wherever there is power.
TEST_F(Spectral, SpectraAgreeWithTheFft) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(22);
  std::string script;
  struct Call {
    std::size_t bins;
    std::vector<double> ours;
  };
  std::vector<Call> calls;
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 16u, 33u, 61u, 67u, 100u, 128u, 210u, 1024u, 4099u, 65536u, 65537u}) {
    const std::vector<double> x = signal(rng, n), y = signal(rng, n);
    const double fs = n % 2 ? 50.0 : 0.25;
    const std::string X = json_list(x), Y = json_list(y), F = json_number(fs);
    script += "x=np.array(" + X + ");y=np.array(" + Y + ");fs=" + F + ";n=len(x)\n";
    script += "X=np.fft.rfft(x);Y=np.fft.rfft(y)\n";
    script += "print('\\n'.join(repr(float(v)) for v in np.abs(X)**2/(n*fs)))\n";
    script += "print('\\n'.join(repr(float(v)) for v in np.abs(np.conj(X)*Y)/(n*fs)))\n";
    script += "P=np.abs(X)**2*np.abs(Y)**2\n";
    script +=
        "print('\\n'.join(repr(float(v)) for v in np.where(P/(n*fs)**2<1e-30,0.0,np.minimum(1.0,np.abs(np.conj(X)*Y)**2/P))))\n";
    const std::size_t bins = n / 2 + 1;
    calls.push_back({bins, reply_numbers(call(M, "power_spectral_density", "[" + X + "," + F + "]"))});
    calls.push_back({bins, reply_numbers(call(M, "cross_spectral_density", "[" + X + "," + Y + "," + F + "]"))});
    calls.push_back({bins, reply_numbers(call(M, "coherence", "[" + X + "," + Y + "," + F + "]"))});
  }
  const std::vector<double> ref = numpy_numbers(script, "s022_spectral");
  std::size_t at = 0;
  for (std::size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE("call " + std::to_string(c) + ", " + std::to_string(calls[c].bins) + " bins");
    ASSERT_EQ(calls[c].ours.size(), calls[c].bins);
    ASSERT_LE(at + calls[c].bins, ref.size());
    const double tol = 4e-15 * largest(ref, at, calls[c].bins);
    double sq = 0;
    for (std::size_t k = 0; k < calls[c].bins; ++k) {
      const double want = ref[at + k], got = calls[c].ours[k];
      EXPECT_NEAR(got, want, tol) << "bin " << k;
      const double rel = want == 0 ? got : (got - want) / want;
      sq += rel * rel;
    }
    EXPECT_LE(std::sqrt(sq / static_cast<double>(calls[c].bins)), 1e-13);
    at += calls[c].bins;
  }
  EXPECT_EQ(at, ref.size());
}

// Bins of x[j] = ((7 j^2 + 3 j) mod 11) - 5 + j/16 at fs = 2, from the
// exact DFT in mpmath (40 digits: abs(sum x[j] expjpi(-2 j k / n))**2 /
// (2 n)); lengths with factors 3, 5 and 7, a power of two and primes
// through the chirp. Each to 1e-13 relative, bin 1024 of 4099 too, though
// it is 1e-7 of the largest.
TEST_F(Spectral, BinsAgreeWithTheExactTransform) {
  struct Bin {
    std::size_t n, k;
    double p;
  };
  const Bin table[] = {
      {3, 0, 2.4225260416666667},      {3, 1, 15.199869791666667},     {5, 0, 1.9140625},
      {5, 1, 1.5521616904161607},      {5, 2, 15.020103934583839},     {6, 0, 3.0628255208333333},
      {6, 1, 1.57421875},              {6, 3, 19.2216796875},          {67, 0, 33.687762360074627},
      {67, 1, 14.884983490589296},     {67, 16, 0.064833493910001737}, {67, 33, 0.20048489214741406},
      {128, 0, 567.03515625},          {128, 1, 103.62072157398821},   {128, 32, 0.48828125},
      {128, 64, 0.31640625},           {210, 0, 3190.3593843005952},   {210, 1, 458.11882047905684},
      {210, 52, 0.068109994628395013}, {210, 105, 0.015634300595238095}, {4099, 0, 33089056.380981356},
      {4099, 1, 3407250.9586198872},   {4099, 1024, 4.2306368718930664}, {4099, 2049, 1.6158269469796605},
  };
  std::size_t last = 0;
  std::vector<double> p;
  for (const Bin& b : table) {
    if (b.n != last) {
      std::vector<double> x(b.n);
      for (std::size_t j = 0; j < b.n; ++j)
        x[j] = static_cast<double>((7 * j * j + 3 * j) % 11) - 5 + static_cast<double>(j) / 16;
      p = reply_numbers(call(M, "power_spectral_density", "[" + json_list(x) + ",2]"));
      ASSERT_EQ(p.size(), b.n / 2 + 1);
      last = b.n;
    }
    EXPECT_NEAR(p[b.k], b.p, 1e-13 * b.p) << "n " << b.n << " bin " << b.k;
  }
}

// Signals whose spectra are known in closed form: a tone on a bin (all its
// power, A^2 N / (4 fs), in that bin), a tone at the Nyquist bin (A^2 N /
// fs), a unit impulse (flat, 1 / (N fs)) and a constant (all in bin 0).
// Other bins are 0 to 1e-15 of the peak.
TEST_F(Spectral, KnownSpectra) {
  const double pi = 3.141592653589793;
  struct Known {
    std::size_t n, k;  // a tone on bin k, or k = n for an impulse, k = n + 1 for a constant
  };
  for (const Known& c : {Known{64, 5}, Known{97, 13}, Known{100, 50}, Known{4096, 2048}, Known{65536, 1000},
                         Known{65537, 32768}, Known{30, 30}, Known{4099, 4099}, Known{12, 13}, Known{262144, 262145}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k));
    const double fs = 8.0, a = 1.5, nd = static_cast<double>(c.n);
    std::vector<double> x(c.n, 0.0);
    std::vector<double> want(c.n / 2 + 1, 0.0);
    if (c.k == c.n) {
      x[0] = 1;
      want.assign(want.size(), 1 / (nd * fs));
    } else if (c.k == c.n + 1) {
      x.assign(c.n, a);
      want[0] = a * a * nd / fs;
    } else {
      for (std::size_t j = 0; j < c.n; ++j)
        x[j] = a * std::cos(2 * pi * static_cast<double>((c.k * j) % c.n) / nd);
      want[c.k] = 2 * c.k == c.n ? a * a * nd / fs : a * a * nd / (4 * fs);
    }
    const std::vector<double> p = reply_numbers(call(M, "power_spectral_density", "[" + json_list(x) + ",8]"));
    ASSERT_EQ(p.size(), want.size());
    double peak = 0;
    for (double w : want) peak = std::max(peak, w);
    for (std::size_t k = 0; k < p.size(); ++k)
      EXPECT_NEAR(p[k], want[k], want[k] > 0 ? 1e-13 * want[k] : 1e-15 * peak) << "bin " << k;
  }
}

// The features are plain sums, products and the runtime's ln and e^x
// (relative error about 1e-10): compared at 1e-9 on generated spectra.
TEST_F(Spectral, FeaturesAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> power(0.001, 5.0), frac(0.05, 0.95);
  std::string script;
  std::vector<double> ours;
  for (int n : {1, 2, 5, 17, 64, 257, 1000}) {
    std::vector<double> p(static_cast<std::size_t>(n)), f(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      p[static_cast<std::size_t>(i)] = power(rng);
      f[static_cast<std::size_t>(i)] = 0.5 * i + 0.25;
    }
    const double lo = f[static_cast<std::size_t>(n / 4)], hi = f[static_cast<std::size_t>(3 * n / 4)];
    const double c = 0.1 * n, r = frac(rng);
    const std::string P = json_list(p), F = json_list(f);
    script += "p=np.array(" + P + ");f=np.array(" + F + ")\n";
    script += "print(repr(float(f[np.argmax(p)])))\n";
    script += "m=(f>=" + json_number(lo) + ")&(f<=" + json_number(hi) + ");print(repr(float(np.sum(p[m]**2))))\n";
    script += "print(repr(float(np.sum(p*f)/np.sum(p))))\n";
    script += "print(repr(float(np.sqrt(np.sum(p*(f-" + json_number(c) + ")**2)/np.sum(p)))))\n";
    script += "q=p/np.sum(p);print(repr(float(-np.sum(q*np.log(q)))))\n";
    script += "print(repr(float(np.exp(np.mean(np.log(p)))/np.mean(p))))\n";
    script += "print(repr(float(f[np.searchsorted(np.cumsum(p)," + json_number(r) + "*np.sum(p))])))\n";
    const std::string PF = "[" + P + "," + F;
    for (const std::string& reply :
         {call(M, "peak_frequency", PF + "]"), call(M, "band_energy", PF + "," + json_number(lo) + "," + json_number(hi) + "]"),
          call(M, "spectral_centroid", PF + "]"), call(M, "spectral_bandwidth", PF + "," + json_number(c) + "]"),
          call(M, "spectral_entropy", "[" + P + "]"), call(M, "spectral_flatness", "[" + P + "]"),
          call(M, "spectral_rolloff", PF + "," + json_number(r) + "]")}) {
      const std::vector<double> v = reply_numbers(reply);
      ASSERT_EQ(v.size(), 1u) << reply;
      ours.push_back(v[0]);
    }
  }
  const std::vector<double> ref = numpy_numbers(script, "s022_spectral");
  ASSERT_EQ(ref.size(), ours.size());
  for (std::size_t i = 0; i < ref.size(); ++i)
    EXPECT_NEAR(ours[i], ref[i], 1e-9 * std::max(1.0, std::fabs(ref[i]))) << "value " << i;
}

// Spectra of real signals: powers are non-negative for a positive rate, the
// cross magnitude is at most the geometric mean of the powers, coherence
// lies in [0, 1]; the same call gives the same answer (no state).
TEST_F(Spectral, SpectraKeepTheirBounds) {
  std::mt19937_64 rng(3);
  for (std::size_t n : {5u, 40u, 91u}) {
    const std::string X = json_list(signal(rng, n)), Y = json_list(signal(rng, n));
    const std::string psd_x = call(M, "power_spectral_density", "[" + X + ",2]");
    const std::vector<double> pxx = reply_numbers(psd_x), pyy = reply_numbers(call(M, "power_spectral_density", "[" + Y + ",2]"));
    const std::vector<double> cxy = reply_numbers(call(M, "cross_spectral_density", "[" + X + "," + Y + ",2]"));
    const std::vector<double> coh = reply_numbers(call(M, "coherence", "[" + X + "," + Y + ",2]"));
    ASSERT_EQ(pxx.size(), n / 2 + 1);
    ASSERT_EQ(cxy.size(), pxx.size());
    ASSERT_EQ(coh.size(), pxx.size());
    for (std::size_t k = 0; k < pxx.size(); ++k) {
      EXPECT_GE(pxx[k], 0.0);
      EXPECT_LE(cxy[k], std::sqrt(pxx[k] * pyy[k]) * (1 + 1e-12));
      EXPECT_GE(coh[k], 0.0);
      EXPECT_LE(coh[k], 1.0);
    }
    EXPECT_EQ(call(M, "power_spectral_density", "[" + X + ",2]"), psd_x);
  }
}

// Long signals are transformed (the work grows as N log N): 262,144 and a
// prime past a million through the chirp, each answering its N/2 + 1 bins;
// the features still take long lists.
TEST_F(Spectral, LongSignalsAreTransformed) {
  for (std::size_t n : {262144u, 1000003u}) {
    const std::vector<double> x = lcg_values(n, 5, 1.0);
    const std::vector<double> p = reply_numbers(call(M, "power_spectral_density", "[" + json_list(x) + ",1]"));
    ASSERT_EQ(p.size(), n / 2 + 1);
    double sum = 0, energy = 0;  // Parseval: sum |X|^2 over all bins = N sum x^2
    for (std::size_t k = 0; k < p.size(); ++k) sum += (k == 0 || 2 * k == n ? 1 : 2) * p[k];
    for (double v : x) energy += v * v;
    EXPECT_NEAR(sum, energy, 1e-12 * energy) << n;
  }
  std::mt19937_64 rng(9);
  const std::string x5600 = json_list(signal(rng, 5600));
  EXPECT_EQ(reply_numbers(call(M, "coherence", "[" + x5600 + "," + x5600 + ",1]")).size(), 2801u);
  std::string p = "[", f = "[";
  for (int i = 0; i < 200000; ++i) {
    p += (i ? ",1" : "1");
    f += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(call(M, "spectral_centroid", "[" + p + "]," + f + "]]"), ok("99999.5"));
  EXPECT_EQ(call(M, "power_spectral_density", "[[1],1]"), ok("[1.0]"));
}

// Batch items answer what the same calls answer on their own.
TEST_F(Spectral, BatchItemsMatchDirectCalls) {
  expect_batch_like_direct({R"({"module":"spectral","function":"power_spectral_density","args":[[1,2,3],4]})",
                            R"({"module":"spectral","function":"coherence","args":[[1,2],[3,5],1]})",
                            R"({"module":"spectral","function":"spectral_entropy","args":[[1,2,3]]})",
                            R"({"module":"spectral","function":"power_spectral_density","args":[[1],0]})"},
                           1);
}

}  // namespace
}  // namespace vorn::testing
