// Module quantum_computing: one-line estimates about quantum hardware and
// algorithms. The Int formulas wrap in 64 bits, as two's complement.
#include <cmath>
#include <cstdint>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::quantum_computing {

namespace {

// A probability p in [0, 1]; anything else is refused.
double probability(double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return p;
}

}  // namespace

// A pass-through readout: the probability given is answered unchanged; a p outside [0, 1] is no
// probability and is refused with the generic failure.
// Returns: p as given.
double qubit_state_probability(double p) { return probability(p); }
// A pass-through readout of the probability of measuring 0: the value given is answered unchanged;
// a p outside [0, 1] is refused with the generic failure.
// Returns: p as given.
double measurement_probability_0(double p) { return probability(p); }
// A pass-through readout of the probability of measuring 1: the value given is answered unchanged;
// a p outside [0, 1] is refused with the generic failure.
// Returns: p as given.
double measurement_probability_1(double p) { return probability(p); }

// The fidelity of a Bell pair built from two operations of fidelity f each, taken as f^2.
// Returns: f * f.
double bell_state_fidelity(double f) { return f * f; }

// The error rate of a gate from its fidelity: 1 - fidelity (no range check).
// Returns: 1 - fidelity.
double gate_error_rate(double fidelity) { return 1 - fidelity; }

// The probability that a circuit of the given depth runs without error when each layer fails with
// probability p independently: (1 - p)^depth (depth may be fractional). A p outside [0, 1] is
// refused with the generic failure.
// Returns: (1 - p)^depth, the success probability (despite the name, not the error).
double circuit_depth_error(double p, double depth) { return rt::pow(1 - probability(p), depth); }

// The number of physical qubits per logical qubit of a surface code of distance d, (2d - 1)^2,
// computed in 64-bit two's-complement arithmetic that wraps on overflow (only past d of about
// 1.5e9, far beyond any code distance). A negative d is refused with the generic failure.
// Returns: (2d - 1)^2 as an Int.
int64_t logical_qubit_overhead(int64_t d) {
  argument_checks::require_count("d", d);
  const uint64_t w = uint64_t{2} * static_cast<uint64_t>(d) - 1;
  return static_cast<int64_t>(w * w);
}

// The ratio y / x of two times (for example a coherence time over a gate time, or T2 over T1, in
// the same units). x = 0 gives an infinite or undefined quotient and fails with non_finite_result.
// Returns: y / x.
double decoherence_time_ratio(double x, double y) { return y / x; }

// The quantum volume 2^min(a, b) of a device from its usable width a and depth b (exact for every
// representable power; a large minimum overflows to non_finite_result).
// Returns: 2^min(a, b) as a Float64.
double quantum_volume(int64_t a, int64_t b) { return rt::pow(2.0, static_cast<double>(a < b ? a : b)); }

// The optimal number of Grover iterations for a search space of n items, (pi/4) sqrt(n), not
// rounded to an integer. A negative n is refused with the generic failure.
// Returns: (pi/4) * sqrt(n).
double grover_iterations(double n) {
  argument_checks::require_non_negative("n", n);
  return std::sqrt(n) * 0.7853981633974483;
}

// The qubit count 2n + 3 of Shor's algorithm for an n-bit number (64-bit arithmetic that wraps on
// overflow, only past n of about 4.6e18 bits). A negative n is refused with the generic failure.
// Returns: 2n + 3 as an Int.
int64_t shor_qubits_needed(int64_t n) {
  argument_checks::require_count("n", n);
  return static_cast<int64_t>(uint64_t{2} * static_cast<uint64_t>(n) + 3);
}

// Whether a physical error rate p is below the fault-tolerance threshold (strictly). A p outside
// [0, 1] is refused with the generic failure.
// Returns: true when p < threshold, else false.
bool error_correction_threshold(double p, double threshold) { return probability(p) < threshold; }

const Module& module() {
  static const Module m{"quantum_computing", {
      fn("qubit_state_probability", &qubit_state_probability),
      fn("measurement_probability_0", &measurement_probability_0),
      fn("measurement_probability_1", &measurement_probability_1),
      fn("bell_state_fidelity", &bell_state_fidelity),
      fn("gate_error_rate", &gate_error_rate),
      fn("circuit_depth_error", &circuit_depth_error),
      fn("logical_qubit_overhead", &logical_qubit_overhead),
      fn("decoherence_time_ratio", &decoherence_time_ratio),
      fn("quantum_volume", &quantum_volume),
      fn("grover_iterations", &grover_iterations),
      fn("shor_qubits_needed", &shor_qubits_needed),
      fn("error_correction_threshold", &error_correction_threshold),
  }};
  return m;
}

}  // namespace vorn::lib::quantum_computing
