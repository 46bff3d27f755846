// The agreement reduction and the finite-difference gradient check that the
// LayerNorm and RMSNorm kernels share. Both run on the calling thread in its
// ordinary floating-point mode.
//
// Reduction: positions in order, each a difference d and a tolerance t; the
// largest d (first reached on ties) and the t of that position; tol is the
// fallback when no d was positive. A NaN d is a disagreement: agrees is
// false, while max_abs_diff and tol keep the finite values of the others.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "library/normk/contract.h"

namespace vorn::lib::normk {

struct AgreementSums {
  double max_abs_diff = 0.0;
  double tol = 0.0;
  bool agrees = false;
};

class AgreementReduction {
 public:
  void add(double d, double t);
  AgreementSums finish(double fallback_tol) const;

 private:
  double max_ = 0.0;
  double tol_at_max_ = 0.0;
  bool saw_nan_ = false;
};

// Charges the call's meter for a gradient check of n positions: 2n forward
// passes of n elements, a step an element (the generic failure once the
// call's budget is spent, before any pass runs).
void check_gradient_work(int64_t n);

// Outputs of row r (cols values into out) from that row's inputs.
using RowOutputs = std::function<void(const double* row, int64_t r, double* out)>;

// Compares dx (the analytic gradient of L = the sum of all outputs, in index
// order) with central differences (L(x + step e) - L(x - step e)) / 2 step at
// every position, tolerance fma(|fd| + 1, step^2, (|fd| + 1) 1e-9), fallback
// 1e-9. y holds the outputs at x. L(x +- step e) is the sum of y with the
// perturbed row recomputed by row_outputs in the blocks' mode: the bits of a
// full forward pass, since no row's outputs depend on another row.
AgreementSums gradient_check(std::span<const double> x, std::span<const double> y, std::span<const double> dx,
                             int64_t rows, int64_t cols, double step, const RowOutputs& row_outputs);

// The checks' records (fields max_abs_diff, tol, agrees, compared, status):
// a refusal with its status, or the sums of `compared` positions.
template <class Record>
Record refused_agreement(int64_t status) {
  Record a;
  a.status = status;
  return a;
}

template <class Record>
Record agreement_record(const AgreementSums& s, int64_t compared) {
  Record a;
  a.max_abs_diff = s.max_abs_diff;
  a.tol = s.tol;
  a.agrees = s.agrees;
  a.compared = compared;
  a.status = kOk;
  return a;
}

}  // namespace vorn::lib::normk
