// Module quantum_computing: one-line estimates about quantum hardware and
// algorithms. The Int formulas wrap in 64 bits, as two's complement.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::quantum_computing {

// The three probability readouts return their argument as it is.
double qubit_state_probability(double p) { return p; }
double measurement_probability_0(double p) { return p; }
double measurement_probability_1(double p) { return p; }

double bell_state_fidelity(double f) { return f * f; }

double gate_error_rate(double fidelity) { return 1 - fidelity; }

double circuit_depth_error(double p, double depth) { return rt::pow(1 - p, depth); }

// (2d - 1)^2.
int64_t logical_qubit_overhead(int64_t d) {
  const uint64_t w = uint64_t{2} * static_cast<uint64_t>(d) - 1;
  return static_cast<int64_t>(w * w);
}

double decoherence_time_ratio(double x, double y) { return y / x; }

// 2^min(a, b), exact for every representable power.
double quantum_volume(int64_t a, int64_t b) { return rt::pow(2.0, static_cast<double>(a < b ? a : b)); }

double grover_iterations(double n) { return std::sqrt(n) * 0.7853981633974483; }

int64_t shor_qubits_needed(int64_t n) { return static_cast<int64_t>(uint64_t{2} * static_cast<uint64_t>(n) + 3); }

bool error_correction_threshold(double p, double threshold) { return p < threshold; }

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
