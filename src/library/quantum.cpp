// Module quantum: one qubit as the list [Re a, Im a, Re b, Im b] (a the
// amplitude of |0>, b of |1>). Nothing normalises a state; only the first
// four entries are read, and a shorter list is refused before any entry is
// read. The Hadamard factor is the double nearest 1/sqrt(2), so chained gates
// carry its rounding.
#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::quantum {

using State = std::vector<double>;

namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;

// One qubit takes four entries.
void require_qubit(const State& s) {
  if (s.size() < 4)
    fail("s must hold the 4 values [Re a, Im a, Re b, Im b] of a qubit state, got " + std::to_string(s.size()));
}

// |a|^2 and |b|^2: the imaginary square rounded, then one fused step.
double prob0(const State& s) { return rt::fma(s[0], s[0], s[1] * s[1]); }
double prob1(const State& s) { return rt::fma(s[2], s[2], s[3] * s[3]); }

}  // namespace

// The basis state |0> of one qubit, in the module's layout [Re a, Im a, Re b, Im b] (a the
// amplitude of |0>, b of |1>).
// Returns: [1.0, 0.0, 0.0, 0.0].
State qubit_zero() { return {1.0, 0.0, 0.0, 0.0}; }

// The basis state |1> of one qubit, in the module's layout [Re a, Im a, Re b, Im b] (a the
// amplitude of |0>, b of |1>).
// Returns: [0.0, 0.0, 1.0, 0.0].
State qubit_one() { return {0.0, 0.0, 1.0, 0.0}; }

// Applies the Hadamard gate to a qubit given as [Re a, Im a, Re b, Im b]: a' = (a + b)/sqrt(2), b'
// = (a - b)/sqrt(2), with 1/sqrt(2) as the nearest double. Only the first four entries are read and
// nothing is normalised; a list shorter than 4 is refused.
// Returns: the new state [Re a', Im a', Re b', Im b'].
State hadamard(const State& s) {
  require_qubit(s);
  return {(s[0] + s[2]) * kInvSqrt2, (s[3] + s[1]) * kInvSqrt2, (s[0] - s[2]) * kInvSqrt2, (s[1] - s[3]) * kInvSqrt2};
}

// Applies the Pauli X (NOT) gate to a qubit given as [Re a, Im a, Re b, Im b], swapping the
// amplitudes of |0> and |1>. Only the first four entries are read; a list shorter than 4 is
// refused.
// Returns: the new state [Re b, Im b, Re a, Im a].
State pauli_x(const State& s) {
  require_qubit(s);
  return {s[2], s[3], s[0], s[1]};
}

// Applies the Pauli Z gate to a qubit given as [Re a, Im a, Re b, Im b], negating the amplitude of
// |1> (a zero there comes back as -0.0). Only the first four entries are read; a list shorter than
// 4 is refused.
// Returns: the new state [Re a, Im a, -Re b, -Im b].
State pauli_z(const State& s) {
  require_qubit(s);
  return {s[0], s[1], -s[2], -s[3]};
}

// Applies the phase gate diag(1, e^(i phi)) to a qubit given as [Re a, Im a, Re b, Im b]: a is kept
// and b is multiplied by e^(i phi), phi in radians. Only the first four entries are read; a list
// shorter than 4 is refused.
// Returns: the new state [Re a, Im a, Re b', Im b'].
//
// b times e^(i phi), each new component one fused step.
State phase_gate(const State& s, double phi) {
  require_qubit(s);
  const double c = std::cos(phi), sn = std::sin(phi);
  return {s[0], s[1], rt::fma(s[2], c, -(s[3] * sn)), rt::fma(sn, s[2], s[3] * c)};
}

// The probabilities of measuring 0 and 1 for a qubit given as [Re a, Im a, Re b, Im b]: |a|^2 and
// |b|^2, not renormalised (an unnormalised state gives a sum other than 1). A list shorter than 4
// is refused.
// Returns: [P(0) = |a|^2, P(1) = |b|^2].
State measure_probability(const State& s) {
  require_qubit(s);
  return {prob0(s), prob1(s)};
}

// The squared norm |a|^2 + |b|^2 of a qubit given as [Re a, Im a, Re b, Im b] (1.0 for a normalised
// state; no square root is taken). A list shorter than 4 is refused.
// Returns: the squared norm.
//
// The squared norm, four rounded squares added left to right.
double qubit_norm(const State& s) {
  require_qubit(s);
  return ((s[0] * s[0] + s[1] * s[1]) + s[2] * s[2]) + s[3] * s[3];
}

// The two-qubit Bell state (|00> + |11>)/sqrt(2), as four complex amplitudes of |00>, |01>, |10>,
// |11>, each as a (real, imaginary) pair.
// Returns: [1/sqrt(2), 0, 0, 0, 0, 0, 1/sqrt(2), 0] (eight Float64, real and imaginary parts in
// basis order).
State bell_state() { return {kInvSqrt2, 0.0, 0.0, 0.0, 0.0, 0.0, kInvSqrt2, 0.0}; }

// The expectation value <Z> = |a|^2 - |b|^2 of the Pauli Z observable for a qubit given as [Re a,
// Im a, Re b, Im b], not renormalised. A list shorter than 4 is refused.
// Returns: <Z>, in [-1, 1] for a normalised state.
double expectation_z(const State& s) {
  require_qubit(s);
  return prob0(s) - prob1(s);
}

// The Bloch-sphere coordinates of a qubit given as [Re a, Im a, Re b, Im b]: x + iy = 2 conj(a) b
// and z = |a|^2 - |b|^2, not renormalised. A list shorter than 4 is refused.
// Returns: [x, y, z].
State bloch_coords(const State& s) {
  require_qubit(s);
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
