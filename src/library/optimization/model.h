// The optimisation model layer: model records, expression arenas, variable
// checks, whole-model validation and evaluation, and the dense-to-model
// builder. Shared by the linear, integer and explain modules.
//
// Invariants:
//   - an arena is six parallel arrays, children before parents, -1 for no
//     child; counts of variables, nodes and constraints are at most 2^26;
//   - nothing here raises for bad input: every outcome is a status in the
//     record, checks run in a fixed order and the first failure is reported;
//   - neither validation nor evaluation recurses (arenas may hold 2^26 nodes).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::optimization {

// One node as a struct holding the same six fields that the flat records keep as six parallel
// arrays. Children are indices, not pointers, so nodes can be copied or moved as a block. Because
// children come before parents, a child index is smaller than the index of its parent: a two-child
// node at index 2 can have left = 0 and right = 1, but never 3.
struct ExprNode {
  int64_t op = 0;
  double value = 0.0;
  int64_t var = -1;
  int64_t left = -1;
  int64_t right = -1;
  int64_t extra = -1;
};

// The model as plain columns of scalars. There is no column for names, so the name fields of
// OptVar and ModelConstraint do not survive a trip through this form.
struct ModelFlat {
  std::vector<double> var_lower;
  std::vector<double> var_upper;
  std::vector<int64_t> var_kind;
  // One integer per variable. The has_lower, has_upper and has_warm booleans of OptVar have no
  // columns of their own and travel here.
  std::vector<int64_t> var_flags;
  std::vector<double> var_warm;
  bool maximize = false;
  int64_t obj_root = -1;
  std::vector<int64_t> obj_op;
  std::vector<double> obj_value;
  std::vector<int64_t> obj_var;
  std::vector<int64_t> obj_left;
  std::vector<int64_t> obj_right;
  std::vector<int64_t> obj_extra;
  // The nodes of the constraints lie end to end in the con_op to con_extra arrays, and this marks
  // where each constraint begins. With constraints of 3 and 5 nodes the starts are 0 and 3, so
  // resizing one constraint shifts the starts of those after it.
  std::vector<int64_t> con_start;
  std::vector<int64_t> con_root;
  std::vector<int64_t> con_sense;
  std::vector<double> con_rhs;
  std::vector<int64_t> con_op;
  std::vector<double> con_value;
  std::vector<int64_t> con_var;
  std::vector<int64_t> con_left;
  std::vector<int64_t> con_right;
  std::vector<int64_t> con_extra;
  // These five settings and their defaults are repeated in OptPolicy and OptimizationModel, so a
  // changed default has to be changed in all three places.
  int64_t max_iterations = 1000;
  double reserved_tol = 0.0;
  double feasibility_tol = 1e-9;
  double optimality_tol = 1e-9;
  double integrality_tol = 1e-9;
};
// The list names each field in declaration order; a new field has to be added here as well as in
// the struct.
VORN_RECORD(ModelFlat, var_lower, var_upper, var_kind, var_flags, var_warm, maximize, obj_root, obj_op, obj_value,
            obj_var, obj_left, obj_right, obj_extra, con_start, con_root, con_sense, con_rhs, con_op, con_value,
            con_var, con_left, con_right, con_extra, max_iterations, reserved_tol, feasibility_tol, optimality_tol,
            integrality_tol)

struct OptVar {
  std::string name;
  double lower = 0.0;
  double upper = 0.0;
  int64_t kind = 0;
  // The flags tell a missing bound from a bound of zero: a default OptVar has lower = 0.0 but
  // has_lower = false, so that 0.0 is not a limit.
  bool has_lower = false;
  bool has_upper = false;
  bool has_warm = false;
  double warm = 0.0;
};
VORN_RECORD(OptVar, name, lower, upper, kind, has_lower, has_upper, has_warm, warm)

struct OptPolicy {
  int64_t max_iterations = 1000;
  double reserved_tol = 0.0;
  double feasibility_tol = 1e-9;
  double optimality_tol = 1e-9;
  double integrality_tol = 1e-9;
};
VORN_RECORD(OptPolicy, max_iterations, reserved_tol, feasibility_tol, optimality_tol, integrality_tol)

struct ArenaFlat {
  int64_t status = 0;
  int64_t nodes = 0;
  int64_t root = -1;
  std::vector<int64_t> op;
  std::vector<double> value;
  std::vector<int64_t> var;
  std::vector<int64_t> left;
  std::vector<int64_t> right;
  std::vector<int64_t> extra;
};
VORN_RECORD(ArenaFlat, status, nodes, root, op, value, var, left, right, extra)

struct LinearModel {
  // Read the status before the model, since a default model is also a well-formed but empty
  // record.
  int64_t status = 0;
  int64_t n_vars = 0;
  int64_t n_constraints = 0;
  ModelFlat model;
};
VORN_RECORD(LinearModel, status, n_vars, n_constraints, model)

struct ExprCheck {
  int64_t status = 0;
  int64_t node = -1;
  int64_t nodes = 0;
  int64_t root = 0;
  int64_t var_refs = 0;
  std::string message;
};
VORN_RECORD(ExprCheck, status, node, nodes, root, var_refs, message)

struct ScalarResult {
  int64_t status = 0;
  bool ok = false;
  double value = 0.0;
  int64_t node = -1;
  int64_t evaluated = 0;
};
VORN_RECORD(ScalarResult, status, ok, value, node, evaluated)

struct VarCheck {
  int64_t status = 0;
  // Stays at -1 when no single variable is to blame; 0 is a real position and cannot serve as the
  // empty value.
  int64_t index = -1;
  int64_t n_vars = 0;
  int64_t continuous = 0;
  int64_t integer = 0;
  int64_t binary = 0;
  int64_t free = 0;
  int64_t warm = 0;
};
VORN_RECORD(VarCheck, status, index, n_vars, continuous, integer, binary, free, warm)

struct PointResult {
  int64_t status = 0;
  int64_t n_vars = 0;
  int64_t clamped = 0;
  int64_t rounded = 0;
  std::vector<double> point;
};
VORN_RECORD(PointResult, status, n_vars, clamped, rounded, point)

struct ModelValidation {
  int64_t status = 0;
  bool ok = false;
  int64_t n_vars = 0;
  int64_t n_constraints = 0;
  int64_t objective_nodes = 0;
  int64_t constraint_nodes = 0;
  int64_t integer = 0;
  int64_t binary = 0;
  bool maximize = false;
  int64_t variable = -1;
  int64_t constraint = -1;
  // The objective and each constraint have their own arena, so a node index means little until it
  // is read together with the constraint field.
  int64_t node = -1;
  std::string message;
};
VORN_RECORD(ModelValidation, status, ok, n_vars, n_constraints, objective_nodes, constraint_nodes, integer, binary,
            maximize, variable, constraint, node, message)

struct ModelEvaluation {
  int64_t status = 0;
  bool ok = false;
  double objective = 0.0;
  double minimization_value = 0.0;
  bool maximize = false;
  int64_t n_vars = 0;
  int64_t n_constraints = 0;
  bool feasible = false;
  // Starts below zero so that a record with no rows measured differs from one whose largest
  // violation is 0.0.
  double max_violation = -1.0;
  int64_t worst_constraint = -1;
  int64_t violated = 0;
  int64_t constraint = -1;
  int64_t node = -1;
  std::vector<double> row_values;
  std::vector<double> violations;
  // std::vector<bool> packs its elements into bits, so it offers no bool pointer or span, and
  // threads must not write different elements at once.
  std::vector<bool> satisfied;
};
VORN_RECORD(ModelEvaluation, status, ok, objective, minimization_value, maximize, n_vars, n_constraints, feasible,
            max_violation, worst_constraint, violated, constraint, node, row_values, violations, satisfied)

struct ModelConstraint {
  std::vector<ExprNode> nodes;
  int64_t root = -1;
  int64_t sense = 0;
  double rhs = 0.0;
  std::string name;
};

// The nested form that model_check works on, in which each constraint owns its nodes. It has no
// VORN_RECORD, unlike ModelFlat, which carries the same model across the binding.
struct OptimizationModel {
  std::vector<OptVar> variables;
  std::vector<ExprNode> objective;
  int64_t obj_root = -1;
  bool maximize = false;
  std::vector<ModelConstraint> constraints;
  int64_t max_iterations = 1000;
  double reserved_tol = 0.0;
  double feasibility_tol = 1e-9;
  double optimality_tol = 1e-9;
  double integrality_tol = 1e-9;
};

// ---- Opcodes of the expression IR that model expressions share ---------------

// The IR's structural check with a column count; empty when valid (operators
// named by numeric::opcode_name).
std::string ir_validate_expression(std::span<const ExprNode> nodes, int64_t root, int64_t columns);
int64_t model_op_arity(int64_t op);

// ---- Records and arenas -------------------------------------------------------

// 0, 1 (lengths differ) or 2 (longer than 2^26).
int64_t arena_flat_defect(const std::vector<int64_t>& op, const std::vector<double>& value,
                          const std::vector<int64_t>& var, const std::vector<int64_t>& left,
                          const std::vector<int64_t>& right, const std::vector<int64_t>& extra);
// Returns bare nodes with no status, so mismatched lengths must be ruled out with
// arena_flat_defect first. Five of the six arguments share one type, and swapping left and right
// compiles silently.
std::vector<ExprNode> arena_build(const std::vector<int64_t>& op, const std::vector<double>& value,
                                  const std::vector<int64_t>& var, const std::vector<int64_t>& left,
                                  const std::vector<int64_t>& right, const std::vector<int64_t>& extra);
ArenaFlat arena_to_flat(std::span<const ExprNode> nodes, int64_t root);
int64_t flat_defect(const ModelFlat& m);
// Has no status to return either; run flat_defect on the record beforehand.
OptimizationModel model_from_flat(const ModelFlat& m);
// The sense sits between the two sides. Since int64_t and double convert implicitly, exchanging
// sense and rhs still compiles.
double sense_violation(double lhs, int64_t sense, double rhs, double tol);
ModelFlat empty_model_flat(bool maximize);
int64_t policy_defect(const OptPolicy& p);

// ---- Expressions -----------------------------------------------------------------

ExprCheck validate_model_expression(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars);
// Checks the arena and the point on every call. To evaluate one arena many times, validate once
// and then use eval_validated.
ScalarResult evaluate_model_expression(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars,
                                       std::span<const double> point);

// The evaluator without its validation and point checks, for callers that
// have made them already (constant folding evaluates many subtrees of one
// arena). The workspace is reused across calls on the same arena.
struct EvalWorkspace {
  // The value and done arrays are indexed by node, and touched records which entries were used, so
  // a reset can cost only what was visited: 5 entries for a 5-node subtree, even in an arena of a
  // million. The stack takes the place of recursion. Calls write to the workspace, so concurrent
  // evaluations each need their own.
  std::vector<double> value;
  std::vector<char> done;
  std::vector<std::size_t> touched;
  std::vector<int64_t> stack;
};
ScalarResult eval_validated(std::span<const ExprNode> nodes, int64_t root, std::span<const double> point,
                            EvalWorkspace& ws);
ArenaFlat linear_arena(const std::vector<double>& coefficients, double constant);

// ---- Variables --------------------------------------------------------------------

VarCheck check_variables(const std::vector<OptVar>& vars, double tol);
// Takes no warm values, so it cannot notice a var_warm array of the wrong length;
// variables_validate_flat receives that array too.
int64_t variables_defect_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                              const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags);
std::vector<OptVar> vars_from_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                                   const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                                   const std::vector<double>& var_warm);
VarCheck variables_validate_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                                 const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                                 const std::vector<double>& var_warm, double tol);
PointResult project_point(const std::vector<double>& point, const std::vector<OptVar>& vars, double tol);
PointResult warm_start_point(const std::vector<OptVar>& vars, double tol);

// ---- Whole models -------------------------------------------------------------------

ModelValidation model_check(const OptimizationModel& m);
ModelValidation model_validate(const ModelFlat& m);
ModelEvaluation model_evaluate(const ModelFlat& m, const std::vector<double>& point);
// Returns the objective alone, without the per-row results of model_evaluate, so a good value here
// says nothing about feasibility.
ScalarResult model_objective(const ModelFlat& m, const std::vector<double>& point);
// The matrix is one dense array of rows times cols entries: 2 rows and 3 columns need 6
// coefficients, 3 costs, and 2 entries each in senses and rhs. Warm values and solver settings are
// not parameters, so a caller that needs them sets them on the returned model.
LinearModel linear_model_flat(const std::vector<double>& costs, const std::vector<double>& matrix, int64_t rows,
                              int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                              const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                              const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                              bool maximize);

}  // namespace vorn::lib::optimization
