// Module optmodel.formulation: the workflow's status names, and the check,
// lowering and point audit of a flat formulation (see formulation.h).
#include "library/optmodel/formulation.h"

#include <array>
#include <cmath>

#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/lp/core.h"
#include "library/optmodel/contract.h"

namespace vorn::lib::optmodel {

namespace {

inline bool finite(double x) { return x - x == 0; }
// v when finite and above 0, else 0.
inline double pos(double v) { return finite(v) && v > 0 ? v : 0.0; }
inline std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

FormulationCheck check_failure(const FlatView& f, int64_t status, int64_t bad_row, int64_t bad_col) {
  FormulationCheck c;
  c.status = status;
  c.n_vars = f.n_vars;
  c.n_rows = f.n_rows;
  c.bad_row = bad_row;
  c.bad_col = bad_col;
  return c;
}

LoweredForm lowered_failure(int64_t status) {
  LoweredForm l;
  l.status = status;
  return l;
}

// Bytes of a lowered form's reply, "{"result":" and the closing brace
// included; every list entry with its separator.
uint64_t lowered_reply_bytes(const LoweredForm& l) {
  uint64_t bytes = 160;  // tag, brackets, Bools and the scalar fields
  for (const std::vector<double>* list : {&l.objective, &l.matrix, &l.rhs, &l.shift})
    bytes += float_list_text_bytes(*list);
  for (const std::vector<int64_t>* list : {&l.senses, &l.kinds, &l.row_origin, &l.row_source})
    for (int64_t v : *list) bytes += num::int_text_bytes(v) + 1;
  return bytes;
}

// The lowering; with reply_sized, also refused (2) when the record could not
// fit one reply: before building when even the shortest text of its matrix
// (four bytes a cell) is too long, and after building by its exact text.
LoweredForm lower_form(const FlatView& f, bool reply_sized) {
  const FormulationCheck c = check_flat(f);
  if (!c.ok) return lowered_failure(c.status);
  const int64_t n = f.n_vars, m = f.n_rows;
  int64_t bound_rows = 0;
  std::vector<bool> has_bound_row(at(n), false);
  for (int64_t j = 0; j < n; ++j) {
    const int64_t flags = f.flags[at(j)], kind = f.kinds[at(j)];
    const double lo = f.lower[at(j)], up = f.upper[at(j)];
    if ((flags & kFlagLower) == 0) return lowered_failure(optm_code::free_variable_unsupported_declare_a_lower_bound);
    if (kind != 0 && rt::round_half_away(lo) != lo) return lowered_failure(optm_code::discrete_variable_lower_bound_not_integral);
    if ((flags & kFlagUpper) != 0 && !(m > 0 && kind == 2 && lo == 0.0 && up == 1.0)) {
      has_bound_row[at(j)] = true;
      ++bound_rows;
    }
  }
  const int64_t t = m + bound_rows;
  if (t > 0 && t > kFlatCap / n) return lowered_failure(model_code::dimension_too_large);
  const uint64_t cells = static_cast<uint64_t>(t) * static_cast<uint64_t>(n);
  if (reply_sized && guard::saturating_product(cells, 4) > guard::kMaxReplyBytes) return lowered_failure(model_code::dimension_too_large);
  guard::check_allocation(cells, sizeof(double));

  LoweredForm l;
  l.shift.assign(f.lower.begin(), f.lower.end());
  double c0 = f.objective_constant;
  for (int64_t j = 0; j < n; ++j) c0 = rt::fma(f.objective[at(j)], l.shift[at(j)], c0);
  if (!finite(c0)) return lowered_failure(model_code::non_finite_value);

  l.matrix.reserve(cells);
  l.senses.reserve(at(t));
  l.rhs.reserve(at(t));
  l.row_origin.reserve(at(t));
  l.row_source.reserve(at(t));
  for (int64_t r = 0; r < m; ++r) {
    const auto row = f.matrix.subspan(at(r) * at(n), at(n));
    double b = f.rhs[at(r)];
    for (int64_t j = 0; j < n; ++j) b = rt::fma(-row[at(j)], l.shift[at(j)], b);
    if (!finite(b)) return lowered_failure(model_code::non_finite_value);
    l.matrix.insert(l.matrix.end(), row.begin(), row.end());
    l.senses.push_back(f.senses[at(r)]);
    l.rhs.push_back(b);
    l.row_origin.push_back(0);
    l.row_source.push_back(r);
  }
  for (int64_t j = 0; j < n; ++j) {
    if (!has_bound_row[at(j)]) continue;
    // A bound row whose right-hand side overflows is refused like a shifted
    // constraint row: no success may carry an infinite entry.
    const double b = f.upper[at(j)] - l.shift[at(j)];
    if (!finite(b)) return lowered_failure(model_code::non_finite_value);
    const std::size_t first = l.matrix.size();
    l.matrix.resize(first + at(n), 0.0);
    l.matrix[first + at(j)] = 1.0;
    l.senses.push_back(0);
    l.rhs.push_back(b);
    l.row_origin.push_back(1);
    l.row_source.push_back(j);
  }
  l.status = model_code::ok;
  l.ok = true;
  l.n_rows_lowered = t;
  l.n_vars = n;
  l.n_bound_rows = bound_rows;
  l.objective_constant = c0;
  l.objective.assign(f.objective.begin(), f.objective.end());
  l.kinds.assign(f.kinds.begin(), f.kinds.end());
  if (reply_sized && lowered_reply_bytes(l) > guard::kMaxReplyBytes) return lowered_failure(model_code::dimension_too_large);
  return l;
}

}  // namespace

uint64_t float_list_text_bytes(std::span<const double> values) {
  uint64_t bytes = 0;
  std::string scratch;
  for (double v : values) {
    scratch.clear();
    num::append_float64(scratch, v);
    bytes += scratch.size() + 1;
  }
  return bytes;
}

// Name of a status code of the optimisation-model workflow (`optmodel.*`): its own codes 200..207,
// and the linear-programming codes (0..63) and branch-and-bound codes (100..105) it passes on. Any
// Int is accepted.
// Returns: the code's name ("optimal" for the success code 0; the others as in the family's status
// table), or "unknown_status_<code>" for a code outside those ranges.
std::string optm_status_name(int64_t code) {
  if (code >= optm_code::kFirst && code < optm_code::kFirst + static_cast<int64_t>(optm_code::kNames.size()))
    return std::string(optm_code::kNames[static_cast<std::size_t>(code - optm_code::kFirst)]);
  // 0 to 63 are the linear-programming names, 100 to 105 the branch and
  // bound's; everything else "unknown_status_<code>".
  return lp::milp_status_name(code);
}

// Name of a judge verdict code, as `optmodel.judge.formulation_verdict_flat` answers them.
// Returns: "verified" for 0, "refused" for 1, "wrong" for 2, otherwise "unknown_verdict".
std::string optm_verdict_name(int64_t code) {
  switch (code) {
    case 0:
      return "verified";
    case 1:
      return "refused";
    case 2:
      return "wrong";
    default:
      return "unknown_verdict";
  }
}

FormulationCheck check_flat(const FlatView& f) {
  const int64_t n = f.n_vars, m = f.n_rows;
  // 1. Shape.
  if (n < 1 || m < 0 || n > kFlatCap || m > kFlatCap) return check_failure(f, model_code::dense_shape_invalid, -1, -1);
  if (m == 0) {
    if (!f.matrix.empty()) return check_failure(f, model_code::dense_shape_invalid, -1, -1);
  } else if (f.matrix.size() != at(m) * at(n)) {
    return check_failure(f, model_code::dense_shape_invalid, -1, -1);
  }
  // 2. Lengths.
  if (f.rhs.size() != at(m) || f.senses.size() != at(m) || f.objective.size() != at(n) ||
      f.kinds.size() != at(n) || f.lower.size() != at(n) || f.upper.size() != at(n) || f.flags.size() != at(n))
    return check_failure(f, model_code::parallel_arrays_length_mismatch, -1, -1);
  // 3. Flag bits.
  for (int64_t flags : f.flags)
    if (flags < 0 || flags > 7) return check_failure(f, model_code::unknown_variable_flag_bits, -1, -1);
  // 4. Variables.
  FormulationCheck ok = check_failure(f, model_code::ok, -1, -1);
  for (int64_t j = 0; j < n; ++j) {
    const int64_t kind = f.kinds[at(j)], flags = f.flags[at(j)];
    const double lo = f.lower[at(j)], up = f.upper[at(j)];
    const bool has_lo = (flags & kFlagLower) != 0, has_up = (flags & kFlagUpper) != 0;
    if (!finite(lo) || !finite(up)) return check_failure(f, model_code::non_finite_bound, -1, j);
    if (kind < 0 || kind > 2) return check_failure(f, model_code::unknown_variable_kind, -1, j);
    if (kind == 2 && !has_lo) return check_failure(f, model_code::binary_variable_not_boxed_in_unit_interval, -1, j);
    if (has_lo && has_up && lo > up) return check_failure(f, model_code::lower_bound_above_upper_bound, -1, j);
    if (kind == 2 && (!has_up || lo < 0 || up > 1)) return check_failure(f, model_code::binary_variable_not_boxed_in_unit_interval, -1, j);
    if (kind == 1 && has_lo && has_up && std::fabs(lo) <= 9e15 && std::fabs(up) <= 9e15 &&
        std::floor(up) < std::ceil(lo))
      return check_failure(f, model_code::integer_variable_range_holds_no_integer, -1, j);
    if ((flags & kFlagWarmStart) != 0) {
      // The flat form's warm start is always 0.0, which is finite and whole.
      constexpr double w = 0.0;
      if ((has_lo && lo > w) || (has_up && w > up)) return check_failure(f, model_code::warm_start_outside_bounds, -1, j);
    }
    if (kind == 0) ++ok.n_continuous;
    if (kind == 1) ++ok.n_integer;
    if (kind == 2) ++ok.n_binary;
  }
  // 5, 6. Objective.
  if (!finite(f.objective_constant)) return check_failure(f, model_code::non_finite_coefficient, -1, -1);
  for (int64_t j = 0; j < n; ++j)
    if (!finite(f.objective[at(j)])) return check_failure(f, model_code::non_finite_coefficient, -1, j);
  // 7. Rows, one at a time.
  for (int64_t r = 0; r < m; ++r) {
    const int64_t sense = f.senses[at(r)];
    if (sense < 0 || sense > 2) return check_failure(f, model_code::unknown_constraint_sense, r, -1);
    if (!finite(f.rhs[at(r)])) return check_failure(f, model_code::non_finite_rhs, r, -1);
    const auto row = f.matrix.subspan(at(r) * at(n), at(n));
    for (int64_t j = 0; j < n; ++j)
      if (!finite(row[at(j)])) return check_failure(f, model_code::non_finite_coefficient, r, j);
  }
  ok.ok = true;
  return ok;
}

LoweredForm lower_flat(const FlatView& f) { return lower_form(f, false); }

PointAudit point_audit(const FlatView& f, std::span<const double> point, double feas_tol, double int_tol) {
  PointAudit a;
  const FormulationCheck c = check_flat(f);
  if (!c.ok) {
    a.status = c.status;
    return a;
  }
  const int64_t n = f.n_vars, m = f.n_rows;
  if (point.size() != at(n)) {
    a.status = model_code::parallel_arrays_length_mismatch;
    return a;
  }
  if (!finite(feas_tol) || !finite(int_tol) || feas_tol < 0 || int_tol < 0) {
    a.status = model_code::invalid_policy;
    return a;
  }
  for (double v : point)
    if (!finite(v)) {
      a.status = model_code::non_finite_point;
      return a;
    }

  // Rows.
  double worst = 0.0;
  for (int64_t r = 0; r < m; ++r) {
    const auto row = f.matrix.subspan(at(r) * at(n), at(n));
    const double b = f.rhs[at(r)];
    double activity = 0.0, scale = std::fabs(b), discrete = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      const double p = row[at(j)] * point[at(j)];
      activity += p;
      scale += std::fabs(p);
      if (f.kinds[at(j)] != 0) discrete += std::fabs(row[at(j)]);
    }
    const double tol = pos((pos(scale * kRelativeTol) + feas_tol) + pos(discrete * int_tol));
    double violation = 0.0, magnitude = 0.0;
    if (!finite(activity)) {
      violation = -1.0;
      magnitude = std::fabs(activity);
    } else {
      const double d = activity - b;
      const int64_t sense = f.senses[at(r)];
      if (sense == 0 && d > tol) violation = d;
      if (sense == 1 && std::fabs(d) > tol) violation = std::fabs(d);
      if (sense == 2 && b - activity > tol) violation = b - activity;
      magnitude = violation;
    }
    if (violation == 0.0) continue;
    ++a.rows_violated;
    if (magnitude >= worst) {
      worst = magnitude;
      a.worst_row = r;
      a.worst_row_violation = magnitude;
    }
  }

  // Bounds and integrality.
  double worst_bound = 0.0, worst_gap = 0.0;
  auto bound_test = [&](int64_t j, double violation) {
    if (violation == 0.0) return;
    ++a.bounds_violated;
    if (violation >= worst_bound) {
      worst_bound = violation;
      a.worst_bound_var = j;
      a.worst_bound_violation = violation;
    }
  };
  for (int64_t j = 0; j < n; ++j) {
    const double x = point[at(j)];
    const int64_t kind = f.kinds[at(j)], flags = f.flags[at(j)];
    const double w = kind != 0 ? int_tol : 0.0;
    if ((flags & kFlagLower) != 0) {
      const double lo = f.lower[at(j)];
      const double tol = pos((pos(kRelativeTol * (std::fabs(x) + std::fabs(lo))) + feas_tol) + pos(w));
      bound_test(j, lo - x > tol ? lo - x : 0.0);
    }
    if ((flags & kFlagUpper) != 0) {
      const double up = f.upper[at(j)];
      const double tol = pos((pos(kRelativeTol * (std::fabs(x) + std::fabs(up))) + feas_tol) + pos(w));
      bound_test(j, x - up > tol ? x - up : 0.0);
    }
    if (kind != 0 && std::fabs(x) <= 9e15) {
      const double gap = std::fabs(x - rt::round_half_away(x));
      if (gap > int_tol) {
        ++a.integrality_violated;
        if (gap >= worst_gap) {
          worst_gap = gap;
          a.worst_integrality_var = j;
          a.worst_integrality_gap = gap;
        }
      }
    }
  }

  // Objective.
  double value = f.objective_constant;
  for (int64_t j = 0; j < n; ++j) value = rt::fma(f.objective[at(j)], point[at(j)], value);
  a.objective_finite = finite(value);
  a.objective_value = a.objective_finite ? value : 0.0;
  a.status = model_code::ok;
  a.feasible = a.rows_violated == 0 && a.bounds_violated == 0 && a.integrality_violated == 0;
  return a;
}

namespace formulation {

namespace {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

FlatView view(int64_t n_vars, int64_t n_rows, const Floats& objective, double objective_constant,
              const Floats& matrix, const Ints& senses, const Floats& rhs, const Ints& kinds, const Floats& lower,
              const Floats& upper, const Ints& flags) {
  return FlatView{n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper, flags};
}

// Checks a flat mixed-integer formulation: n_vars variables (at least 1) and n_rows rows, objective
// (n_vars costs) plus objective_constant, matrix (flat row-major, n_rows x n_vars; empty for no
// rows), senses (per row: 0 <=, 1 =, 2 >=), rhs, and per variable kinds (0 continuous, 1 integer, 2
// binary), lower, upper and flags (bits 1 has lower, 2 has upper, 4 warm start at 0.0). In order:
// the shape (28), list lengths (1), flag bits (14), each variable (a non-finite bound 10, kind 13,
// lower > upper 12, a binary not boxed in [0, 1] 15, an integer range holding no integer 16, a warm
// start of 0 outside the bounds 17), the objective (29), then row by row a sense (18), rhs (11) or
// coefficient (29). At most 2^26 variables and rows.
// Returns: a FormulationCheck: status 0 (success) or the first failing code (codes: see the
// family's status table), ok, n_vars, n_rows, bad_row and bad_col (where it failed, -1 when not a
// row or column), and on success n_continuous, n_integer and n_binary.
FormulationCheck formulation_check_flat(int64_t n_vars, int64_t n_rows, const Floats& objective,
                                        double objective_constant, const Floats& matrix, const Ints& senses,
                                        const Floats& rhs, const Ints& kinds, const Floats& lower,
                                        const Floats& upper, const Ints& flags) {
  return check_flat(view(n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper,
                         flags));
}

// Lowers a flat formulation (arguments as for `optmodel.formulation.formulation_check_flat`) to the
// solver's form: every variable shifted by its lower bound so that it starts at 0 (the objective
// constant and right-hand sides adjusted), and one row x'_j <= upper - lower added per
// upper-bounded variable, except a [0, 1] binary when there are rows. Besides the check's refusals:
// a variable without a lower bound (200), a discrete variable with a fractional lower bound (201),
// more than 2^26 lowered cells or a form too large for one reply (2), a shifted value that
// overflows (26).
// Returns: a LoweredForm: status 0 (success) or the refusal code (codes: see the family's status
// table), ok, n_rows_lowered, n_vars, n_bound_rows, objective_constant (shifted), objective, matrix
// (row-major, n_rows_lowered x n_vars), senses, rhs, kinds, shift (each variable's lower bound),
// and per lowered row row_origin (0 an input row, 1 a bound row) and row_source (the input row or
// the variable it came from).
LoweredForm formulation_lower_flat(int64_t n_vars, int64_t n_rows, const Floats& objective,
                                   double objective_constant, const Floats& matrix, const Ints& senses,
                                   const Floats& rhs, const Ints& kinds, const Floats& lower, const Floats& upper,
                                   const Ints& flags) {
  return lower_form(view(n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper, flags),
                    true);
}

// Audits a point against a flat formulation (arguments as for
// `optmodel.formulation.formulation_check_flat`): each row's activity against its rhs within
// feas_tol plus a relative 2^-42 of the row's magnitude plus int_tol per unit of discrete
// coefficients, each present bound likewise, and each discrete variable's distance to the nearest
// integer against int_tol. After the check's refusals: a point of the wrong length (1), a negative
// or non-finite tolerance (20), a non-finite coordinate (22).
// Returns: a PointAudit: status 0 (success) or the refusal code (codes: see the family's status
// table), feasible, rows_violated, worst_row and worst_row_violation, bounds_violated,
// worst_bound_var and worst_bound_violation, integrality_violated, worst_integrality_var and
// worst_integrality_gap (-1 and 0.0 when none), objective_finite and objective_value (objective .
// point + constant, 0.0 when not finite).
PointAudit formulation_point_audit_flat(int64_t n_vars, int64_t n_rows, const Floats& objective,
                                        double objective_constant, const Floats& matrix, const Ints& senses,
                                        const Floats& rhs, const Ints& kinds, const Floats& lower,
                                        const Floats& upper, const Ints& flags, const Floats& point, double feas_tol,
                                        double int_tol) {
  return point_audit(view(n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper,
                          flags),
                     point, feas_tol, int_tol);
}

}  // namespace

const Module& module() {
  static const Module m{"optmodel.formulation",
                        {
                            fn("optm_status_name", &optm_status_name),
                            fn("optm_verdict_name", &optm_verdict_name),
                            fn("formulation_check_flat", &formulation_check_flat),
                            fn("formulation_lower_flat", &formulation_lower_flat),
                            fn("formulation_point_audit_flat", &formulation_point_audit_flat),
                        }};
  return m;
}

}  // namespace formulation

}  // namespace vorn::lib::optmodel
