// spectral on worker_s022 against NumPy (numpy.fft.rfft for the spectra,
// plain NumPy sums for the features) over generated signals, and the
// refusal of transforms longer than one call may take.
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

// The transforms use the module's polynomial sine (about 4.5e-4 from the true
// sine near pi), so each spectrum is compared with the FFT's to 1e-3 of its
// largest value; coherence of a single segment is 1 wherever there is power.
TEST_F(Spectral, SpectraAgreeWithTheFft) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(22);
  std::string script;
  struct Call {
    std::size_t bins;
    std::vector<double> ours;
  };
  std::vector<Call> calls;
  for (std::size_t n : {1u, 2u, 3u, 4u, 7u, 16u, 33u, 64u, 100u, 128u}) {
    const std::vector<double> x = signal(rng, n), y = signal(rng, n);
    const double fs = n % 2 ? 50.0 : 0.25;
    const std::string X = json_list(x), Y = json_list(y), F = json_number(fs);
    script += "x=np.array(" + X + ");y=np.array(" + Y + ");fs=" + F + ";n=len(x)\n";
    script += "X=np.fft.rfft(x);Y=np.fft.rfft(y)\n";
    script += "for v in np.abs(X)**2/(n*fs): print(repr(float(v)))\n";
    script += "for v in np.abs(np.conj(X)*Y)/(n*fs): print(repr(float(v)))\n";
    script += "P=np.abs(X)**2*np.abs(Y)**2\n";
    script +=
        "for v in np.where(P/(n*fs)**2<1e-30,0.0,np.minimum(1.0,np.abs(np.conj(X)*Y)**2/P)): "
        "print(repr(float(v)))\n";
    const std::size_t bins = n / 2 + 1;
    calls.push_back({bins, reply_numbers(call(M, "power_spectral_density", "[" + X + "," + F + "]"))});
    calls.push_back({bins, reply_numbers(call(M, "cross_spectral_density", "[" + X + "," + Y + "," + F + "]"))});
    calls.push_back({bins, reply_numbers(call(M, "coherence", "[" + X + "," + Y + "," + F + "]"))});
  }
  const std::vector<double> ref = numpy_numbers(script, "s022_spectral");
  std::size_t at = 0;
  for (std::size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE("call " + std::to_string(c));
    ASSERT_EQ(calls[c].ours.size(), calls[c].bins);
    ASSERT_LE(at + calls[c].bins, ref.size());
    const double tol = 1e-3 * largest(ref, at, calls[c].bins);
    for (std::size_t k = 0; k < calls[c].bins; ++k) EXPECT_NEAR(calls[c].ours[k], ref[at + k], tol) << "bin " << k;
    at += calls[c].bins;
  }
  EXPECT_EQ(at, ref.size());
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

// The direct transform grows with the cube of the length: a call ten times
// past the work budget is refused before any of it is done, and the worker
// answers on.
TEST_F(Spectral, LongTransformsAreRefused) {
  std::mt19937_64 rng(9);
  const std::string x7000 = json_list(signal(rng, 7000)), x5600 = json_list(signal(rng, 5600));
  EXPECT_EQ(call(M, "power_spectral_density", "[" + x7000 + ",1]"), generic(M, "power_spectral_density"));
  EXPECT_EQ(call(M, "cross_spectral_density", "[" + x5600 + "," + x5600 + ",1]"), generic(M, "cross_spectral_density"));
  EXPECT_EQ(call(M, "coherence", "[" + x5600 + "," + x5600 + ",1]"), generic(M, "coherence"));
  // The features are linear and take long lists.
  std::string p = "[", f = "[";
  for (int i = 0; i < 200000; ++i) {
    p += (i ? ",1" : "1");
    f += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(call(M, "spectral_centroid", "[" + p + "]," + f + "]]"), ok("99999.5"));
  EXPECT_EQ(call(M, "power_spectral_density", "[[1],1]"), ok("[0.9999998874821051]"));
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
