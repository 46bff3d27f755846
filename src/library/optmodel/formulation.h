// The flat mixed-integer formulation of the optimisation-model workflow and
// the three operations on it that the solve and the judge reuse: the check,
// the lowering to solver form and the point audit.
//
// Invariants:
//   - a flat formulation is eleven parallel arguments, read in place through
//     FlatView; no operation keeps any of it;
//   - the check runs first everywhere and verifies every length before any
//     list is indexed, so the later steps never read outside a list;
//   - nothing raises: every outcome is a status of the workflow family
//     (optm_status_name), with fixed values in the other fields;
//   - tolerances are formed in the stated order of operations, relative
//     parts with the factor 2^-42, and a tolerance that is not finite and
//     positive counts as 0.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::optmodel {

// The eleven arguments of a flat formulation, in their wire order.
struct FlatView {
  int64_t n_vars = 0;
  int64_t n_rows = 0;
  std::span<const double> objective;
  double objective_constant = 0.0;
  std::span<const double> matrix;
  std::span<const int64_t> senses;
  std::span<const double> rhs;
  std::span<const int64_t> kinds;
  std::span<const double> lower;
  std::span<const double> upper;
  std::span<const int64_t> flags;
};

inline constexpr int64_t kFlagLower = 1;
inline constexpr int64_t kFlagUpper = 2;
inline constexpr int64_t kFlagWarmStart = 4;
// Most variables, rows and lowered matrix cells.
inline constexpr int64_t kFlatCap = int64_t{1} << 26;
// The relative factor of every row, bound and objective tolerance.
inline constexpr double kRelativeTol = 0x1p-42;

struct FormulationCheck {
  int64_t status = 0;
  bool ok = false;
  int64_t n_vars = 0;
  int64_t n_rows = 0;
  int64_t bad_row = -1;
  int64_t bad_col = -1;
  int64_t n_continuous = 0;
  int64_t n_integer = 0;
  int64_t n_binary = 0;
};
VORN_RECORD(FormulationCheck, status, ok, n_vars, n_rows, bad_row, bad_col, n_continuous, n_integer, n_binary)

struct LoweredForm {
  int64_t status = 0;
  bool ok = false;
  int64_t n_rows_lowered = 0;
  int64_t n_vars = 0;
  int64_t n_bound_rows = 0;
  double objective_constant = 0.0;
  std::vector<double> objective;
  std::vector<double> matrix;
  std::vector<int64_t> senses;
  std::vector<double> rhs;
  std::vector<int64_t> kinds;
  std::vector<double> shift;
  std::vector<int64_t> row_origin;
  std::vector<int64_t> row_source;
};
VORN_RECORD(LoweredForm, status, ok, n_rows_lowered, n_vars, n_bound_rows, objective_constant, objective, matrix,
            senses, rhs, kinds, shift, row_origin, row_source)

struct PointAudit {
  int64_t status = 0;
  bool feasible = false;
  int64_t rows_violated = 0;
  int64_t worst_row = -1;
  double worst_row_violation = 0.0;
  int64_t bounds_violated = 0;
  int64_t worst_bound_var = -1;
  double worst_bound_violation = 0.0;
  int64_t integrality_violated = 0;
  int64_t worst_integrality_var = -1;
  double worst_integrality_gap = 0.0;
  bool objective_finite = false;
  double objective_value = 0.0;
};
VORN_RECORD(PointAudit, status, feasible, rows_violated, worst_row, worst_row_violation, bounds_violated,
            worst_bound_var, worst_bound_violation, integrality_violated, worst_integrality_var,
            worst_integrality_gap, objective_finite, objective_value)

std::string optm_status_name(int64_t code);
std::string optm_verdict_name(int64_t code);

FormulationCheck check_flat(const FlatView& f);
// The lowering as the solve uses it: at most 2^26 lowered cells.
LoweredForm lower_flat(const FlatView& f);
PointAudit point_audit(const FlatView& f, std::span<const double> point, double feas_tol, double int_tol);

// Bytes of the values' Float64 text, one separator each: the replies that
// carry a request-sized list are held to the reply frame with it.
uint64_t float_list_text_bytes(std::span<const double> values);

}  // namespace vorn::lib::optmodel
