// audio on worker_s001 over long generated signals: the envelope exactly
// against scipy.ndimage.maximum_filter1d for windows from 1 to past the
// whole signal, and RMS, zero-crossing rate and a long sine against NumPy.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends generated signals to the worker as JSON and compares its replies with NumPy or SciPy
// results for the same samples. The reference side gets the signal through a temporary binary
// file, which a short Python script loads as x before running the body a test supplies. The
// comparison is exact where the result involves no accumulated rounding, and uses a tolerance for
// RMS and the sine.
constexpr char kWorker[] = WORKER_S001_BIN;
class AudioLong : public LibrarySuite<kWorker> {};

// An unset or empty TMPDIR falls back to /tmp. The process id keeps test processes running at the
// same time from overwriting each other's files.
std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".bin";
}

// The signal as raw doubles for NumPy; runs the script body after loading it as x.
std::vector<double> numpy_on(const std::vector<double>& x, const std::string& body, const std::string& name) {
  const std::string path = temp_path(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file. The bytes are read back as '<f8', which needs a little-endian host.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(x.data()),
                                              static_cast<std::streamsize>(x.size() * sizeof(double)));
  std::vector<double> out = python_numbers("import numpy as np\n"
                                           "from scipy.ndimage import maximum_filter1d\n"
                                           "x = np.fromfile('" + path + "', dtype='<f8')\n" + body,
                                           name);
  std::remove(path.c_str());
  return out;
}

// Quiet stretches, exact zeros of both signs and loud spikes, so the
// windowed maximum changes often and in both directions.
std::vector<double> test_signal(std::size_t n) {
  std::vector<double> x = lcg_values(n, 46, 1.0);
  // The order matters: zeroing comes after the spike, so sample 291, which meets both conditions,
  // ends as -0.0. Scaling comes last and turns a spike in a quiet stretch from 40 times into 0.04
  // times.
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 97 == 0) x[i] *= 40;
    if (i % 13 == 5) x[i] = (i % 2) ? -0.0 : 0.0;
    if ((i / 500) % 3 == 1) x[i] *= 1e-3;
  }
  return x;
}

TEST_F(AudioLong, EnvelopeEqualsTheMaximumFilter) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const std::vector<double> x = test_signal(60000);
  const std::string signal = json_list(x);
  for (int64_t window : {1, 2, 3, 8, 101, 1000, 59999, 120001, 400000}) {
    const uint64_t half = static_cast<uint64_t>(window) / 2;
    // A window reaches window / 2 samples to each side, so 2 and 3 both give size 3, and 8 gives
    // 9. The size is capped at 2 * 60000 + 1 = 120001, which already covers the whole signal from
    // any position; 400000 is cut to that. The zero padding cannot win, as absolute values are
    // never below 0.
    const uint64_t size = 2 * half + 1 < 2 * x.size() + 1 ? 2 * half + 1 : 2 * x.size() + 1;
    const std::vector<double> want = numpy_on(
        x,
        "for v in maximum_filter1d(np.abs(x), size=" + std::to_string(size) +
            ", mode='constant', cval=0.0): print(repr(float(v)))\n",
        "s001_envelope");
    ASSERT_EQ(want.size(), x.size()) << "reference did not run";
    const std::vector<double> got =
        reply_numbers(call("audio", "envelope", "[" + signal + "," + std::to_string(window) + "]"));
    ASSERT_EQ(got.size(), x.size()) << "window " << window;
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(got[i], want[i]) << "window " << window << " at " << i;
  }
}

TEST_F(AudioLong, RmsAndCrossingsAgreeWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  const std::vector<double> x = test_signal(200001);
  const std::string arg = "[" + json_list(x) + "]";
  // Both signs of zero count as non-negative, since -0.0 >= 0 is true. The rate divides by the
  // 200000 neighbouring pairs, not by the sample count.
  const std::vector<double> want =
      numpy_on(x,
               "print(repr(float(np.sqrt(np.mean(np.square(x))))))\n"
               "print(repr(float(np.count_nonzero((x[:-1] >= 0) != (x[1:] >= 0)) / (len(x) - 1))))\n",
               "s001_rms");
  ASSERT_EQ(want.size(), 2u) << "reference did not run";
  const std::vector<double> rms = reply_numbers(call("audio", "rms_amplitude", arg));
  ASSERT_EQ(rms.size(), 1u);
  // Summation order may change the last bits of the mean, so RMS gets a relative tolerance. The
  // rate below is one division of two whole numbers and must match exactly.
  EXPECT_NEAR(rms[0], want[0], 1e-13 * want[0]);
  const std::vector<double> zcr = reply_numbers(call("audio", "zero_crossing_rate", arg));
  ASSERT_EQ(zcr.size(), 1u);
  EXPECT_EQ(zcr[0], want[1]);
}

TEST_F(AudioLong, LongSineAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  // The signal is empty because the body does not use x. The step is computed first and then
  // multiplied by the index: near sample 100000 the phase is about 5779, where one rounding step
  // is about 9e-13, so another order of operations could exceed the 1e-15 allowed below.
  const std::vector<double> want = numpy_on(
      {}, "for v in np.sin(np.arange(100000, dtype=float) * ((441.5 * 6.283185307179586) / 48000.0)): "
          "print(repr(float(v)))\n",
      "s001_sine");
  ASSERT_EQ(want.size(), 100000u) << "reference did not run";
  const std::vector<double> got = reply_numbers(call("audio", "generate_sine", "[441.5,48000,100000]"));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-15) << i;
}

}  // namespace
}  // namespace vorn::testing
