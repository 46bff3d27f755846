// Module telecommunications: link and traffic figures. log2 and log10 are
// the C library's natural logarithm divided by ln 2 and ln 10.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "core/argument_checks.h"

namespace vorn::lib::telecommunications {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

namespace {

double log2_of(double x) { return std::log(x) / rt::kLn2; }
// A divide-bound recursion step, measured at 5.8 ns: four steps would let a
// refusal run 6.2 s, sixteen would refuse answers that take 3 s.
constexpr uint64_t kErlangStep = 8;
}  // namespace

// Shannon capacity of a noisy channel: B log2(1 + SNR), from the bandwidth B (Hz) and the linear
// signal-to-noise ratio (not dB). A negative bandwidth is refused.
// Returns: the capacity, in bit/s for a bandwidth in Hz.
double shannon_capacity(double bandwidth, double snr) {
  require_non_negative("bandwidth", bandwidth);
  return log2_of(snr + 1.0) * bandwidth;
}

// Erlang B blocking probability of c servers (channels) offered A erlangs of traffic, by the
// inverse recursion r = r k / A + 1 for k = 1..c and then 1 / r. c = 0 answers 1.0 (every call
// blocked); c < 0 is refused.
// Returns: the probability that a call is blocked, 0 to 1.
//
// Once r is infinite every later step keeps it infinite, flipping its sign when A carries a minus
// sign, so the remaining steps are skipped.
double erlang_b(int64_t c, double traffic) {
  if (c < 0) fail("servers c must not be negative, got " + std::to_string(c));
  const uint64_t steps = static_cast<uint64_t>(c);
  double r = 1.0;
  for (uint64_t pass : guard::passes(steps, kErlangStep)) {
    const uint64_t k = pass + 1;
    r = (r * static_cast<double>(k)) / traffic + 1.0;
    if (std::isinf(r)) {
      if (std::signbit(traffic) && (steps - k) % 2 == 1) r = -r;
      break;
    }
  }
  return 1.0 / r;
}

// Bit error rate of a binary phase-shift keyed link in the simple exponential form 0.5 * exp(-x),
// with x the linear Eb/N0 (not in dB); the exact coherent form 0.5 * erfc(sqrt x) is not used. A
// negative x (no linear ratio) is refused.
// Returns: the bit error probability, 0 to 0.5.
double bit_error_rate_bpsk(double x) {
  require_non_negative("Eb/N0 x", x);
  return 0.5 * rt::exp_clamped_libm(-x);
}
// Spectral efficiency: a / b, the data rate over the bandwidth used (e.g. bit/s and Hz). A
// bandwidth of zero or below is refused.
// Returns: the efficiency, in bit/s/Hz.
double spectral_efficiency(double a, double b) { return over_positive("bandwidth b", a, b); }
// Link margin: a - b, the received power minus the receiver sensitivity (both in dB, e.g. dBm).
// Returns: the margin, in dB (negative means the link does not close).
double link_margin(double a, double b) { return a - b; }
// Thermal (Johnson) noise power k T B: (b * 1.38e-23) * a, with Boltzmann's constant 1.38e-23 J/K,
// the temperature in kelvin and the bandwidth in hertz (the two arguments enter as a product).
// Returns: the noise power, in watts.
double thermal_noise_power(double a, double b) { return (b * 1.38e-23) * a; }
// Linear signal-to-noise ratio: a / b, the signal power over the noise power (same unit). No noise
// is an infinite ratio (non_finite_result); a negative noise power is refused.
// Returns: the power ratio (dimensionless; see `telecommunications.snr_db` for decibels).
double signal_to_noise_ratio(double a, double b) {
  require_non_negative("noise power b", b);
  return a / b;
}
// Converts a linear power ratio to decibels: 10 log10(x). A ratio of 0 is -infinity dB
// (non_finite_result); a negative one is refused.
// Returns: the ratio, in dB.
double snr_db(double x) {
  require_non_negative("power ratio x", x);
  return rt::log10_clib(x) * 10.0;
}

// Nyquist maximum data rate of a noiseless channel: 2 B log2(M), from the bandwidth B (Hz) and the
// number of signal levels M. A negative bandwidth, or M below 1, is refused (M = 1 carries 0 bits).
// Returns: the data rate, in bit/s for a bandwidth in Hz.
double data_rate_nyquist(double bandwidth, double levels) {
  require_non_negative("bandwidth", bandwidth);
  if (levels < 1) fail("levels M must be at least 1, got " + num::format_float64(levels));
  return log2_of(levels) * (bandwidth + bandwidth);
}

// Propagation delay: a / b, the distance over the propagation speed (e.g. m and m/s). A speed of
// zero or below is refused.
// Returns: the delay, in the time unit of the speed (seconds for m/s).
double propagation_delay(double a, double b) { return over_positive("speed b", a, b); }
// Throughput: a / b, the data delivered over the time taken (e.g. bits and seconds). A time of zero
// or below is refused.
// Returns: the throughput, in data per unit time (bit/s for bits and seconds).
double throughput(double a, double b) { return over_positive("time b", a, b); }
// Availability of a link or service: (a / b) * 100, the uptime a over the total time b. A b of zero
// or below is refused.
// Returns: the availability, in percent.
double availability_percentage(double a, double b) { return over_positive("total time b", a, b) * 100.0; }

const Module& module() {
  static const Module m{"telecommunications", {
      fn("shannon_capacity", &shannon_capacity),
      fn("erlang_b", &erlang_b),
      fn("bit_error_rate_bpsk", &bit_error_rate_bpsk),
      fn("spectral_efficiency", &spectral_efficiency),
      fn("link_margin", &link_margin),
      fn("thermal_noise_power", &thermal_noise_power),
      fn("signal_to_noise_ratio", &signal_to_noise_ratio),
      fn("snr_db", &snr_db),
      fn("data_rate_nyquist", &data_rate_nyquist),
      fn("propagation_delay", &propagation_delay),
      fn("throughput", &throughput),
      fn("availability_percentage", &availability_percentage),
  }};
  return m;
}

}  // namespace vorn::lib::telecommunications
