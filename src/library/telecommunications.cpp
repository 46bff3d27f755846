// Module telecommunications: link and traffic figures. log2 and log10 are
// the C library's natural logarithm divided by ln 2 and ln 10.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::telecommunications {

using formula::quotient_if_positive;

namespace {
double log2_of(double x) { return std::log(x) / rt::kLn2; }
// A divide-bound recursion step, measured at 5.8 ns: four steps would let a
// refusal run 6.2 s, sixteen would refuse answers that take 3 s.
constexpr uint64_t kErlangStep = 8;
}  // namespace

double shannon_capacity(double bandwidth, double snr) { return bandwidth <= 0 ? 0.0 : log2_of(snr + 1.0) * bandwidth; }

// Inverse recursion r = (r * k) / A + 1 for k = 1..c; the answer is 1 / r.
// Once r is infinite every later step keeps it infinite, flipping its sign
// when A carries a minus sign, so the remaining steps are skipped.
double erlang_b(int64_t c, double traffic) {
  if (c < 0) return 0.0;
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

double bit_error_rate_bpsk(double x) { return x < 0 ? 0.5 : 0.5 * rt::exp_clamped_libm(-x); }
double spectral_efficiency(double a, double b) { return quotient_if_positive(a, b, 0.0); }
double link_margin(double a, double b) { return a - b; }
double thermal_noise_power(double a, double b) { return (b * 1.38e-23) * a; }
double signal_to_noise_ratio(double a, double b) { return quotient_if_positive(a, b, 0.0); }
double snr_db(double x) { return x <= 0 ? 0.0 : rt::log10_clib(x) * 10.0; }

double data_rate_nyquist(double bandwidth, double levels) {
  if (bandwidth <= 0) return 0.0;
  if (levels <= 1) return 0.0;
  return log2_of(levels) * (bandwidth + bandwidth);
}

double propagation_delay(double a, double b) { return quotient_if_positive(a, b, 0.0); }
double throughput(double a, double b) { return quotient_if_positive(a, b, 0.0); }
double availability_percentage(double a, double b) { return b <= 0 ? 0.0 : (a / b) * 100.0; }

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
