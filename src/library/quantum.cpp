// Module quantum: one qubit as the list [Re a, Im a, Re b, Im b] (a the
// amplitude of |0>, b of |1>). Nothing normalises or checks a state; only
// the first four entries are read, and a shorter list answers [] (lists) or
// 0.0 (scalars) before any entry is read. The Hadamard factor is the double
// nearest 1/sqrt(2), so chained gates carry its rounding.
#include <cmath>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::quantum {

using State = std::vector<double>;

namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;

// |a|^2 and |b|^2: the imaginary square rounded, then one fused step.
double prob0(const State& s) { return rt::fma(s[0], s[0], s[1] * s[1]); }
double prob1(const State& s) { return rt::fma(s[2], s[2], s[3] * s[3]); }

}  // namespace

State qubit_zero() { return {1.0, 0.0, 0.0, 0.0}; }

State qubit_one() { return {0.0, 0.0, 1.0, 0.0}; }

State hadamard(const State& s) {
  if (s.size() < 4) return {};
  return {(s[0] + s[2]) * kInvSqrt2, (s[3] + s[1]) * kInvSqrt2, (s[0] - s[2]) * kInvSqrt2, (s[1] - s[3]) * kInvSqrt2};
}

State pauli_x(const State& s) {
  if (s.size() < 4) return {};
  return {s[2], s[3], s[0], s[1]};
}

// Negation, so a zero amplitude of |1> comes back as -0.0.
State pauli_z(const State& s) {
  if (s.size() < 4) return {};
  return {s[0], s[1], -s[2], -s[3]};
}

// b times e^(i phi), each new component one fused step.
State phase_gate(const State& s, double phi) {
  if (s.size() < 4) return {};
  const double c = std::cos(phi), sn = std::sin(phi);
  return {s[0], s[1], rt::fma(s[2], c, -(s[3] * sn)), rt::fma(sn, s[2], s[3] * c)};
}

State measure_probability(const State& s) {
  if (s.size() < 4) return {};
  return {prob0(s), prob1(s)};
}

// The squared norm, four rounded squares added left to right.
double qubit_norm(const State& s) {
  if (s.size() < 4) return 0.0;
  return ((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]) + s[3] * s[3];
}

// (|00> + |11>) / sqrt(2) over the amplitudes of |00>, |01>, |10>, |11>.
State bell_state() { return {kInvSqrt2, 0.0, 0.0, 0.0, 0.0, 0.0, kInvSqrt2, 0.0}; }

double expectation_z(const State& s) {
  if (s.size() < 4) return 0.0;
  return prob0(s) - prob1(s);
}

// x + iy = 2 conj(a) b, z = |a|^2 - |b|^2.
State bloch_coords(const State& s) {
  if (s.size() < 4) return {};
  const double u = rt::fma(s[0], s[2], s[1] * s[3]);
  const double v = rt::fma(s[0], s[3], -(s[1] * s[2]));
  return {u + u, v + v, prob0(s) - prob1(s)};
}

const Module& module() {
  static const Module m{"quantum", {
      fn("qubit_zero", &qubit_zero),
      fn("qubit_one", &qubit_one),
      fn("hadamard", &hadamard),
      fn("pauli_x", &pauli_x),
      fn("pauli_z", &pauli_z),
      fn("phase_gate", &phase_gate),
      fn("measure_probability", &measure_probability),
      fn("qubit_norm", &qubit_norm),
      fn("bell_state", &bell_state),
      fn("expectation_z", &expectation_z),
      fn("bloch_coords", &bloch_coords),
  }};
  return m;
}

}  // namespace vorn::lib::quantum
