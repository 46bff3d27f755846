// Affine lowering of model expressions and LP assembly from model arenas
// (module optimization.linear), shared with the integer and explain modules.
//
// Invariants: lowering never recurses and visits each node at most once in
// its weight sweep; every failure names the node, opcode and variable it
// concerns (-1 when none) and returns no coefficients.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/lp/core.h"
#include "library/optimization/model.h"

namespace vorn::lib::optimization {

struct LinearForm {
  int64_t status = 0;
  bool ok = false;
  int64_t width = 0;
  int64_t nonzeros = 0;
  double constant = 0.0;
  int64_t node = -1;
  int64_t op = -1;
  int64_t variable = -1;
  std::vector<double> coefficients;
  std::string message;
};
VORN_RECORD(LinearForm, status, ok, width, nonzeros, constant, node, op, variable, coefficients, message)

struct LPMatrix {
  int64_t status = 0;
  int64_t cols = 0;
  int64_t rows = 0;
  double objective_offset = 0.0;
  int64_t row = -1;
  int64_t node = -1;
  int64_t op = -1;
  int64_t variable = -1;
  std::vector<double> costs;
  std::vector<double> matrix;
  std::vector<int64_t> senses;
  std::vector<double> rhs;
  std::string message;
};
VORN_RECORD(LPMatrix, status, cols, rows, objective_offset, row, node, op, variable, costs, matrix, senses, rhs,
            message)

LinearForm lower_affine(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars);
int64_t smallest_variable_in_subtree(std::span<const ExprNode> nodes, int64_t node);
int64_t max_referenced_variable(const std::vector<int64_t>& op, const std::vector<int64_t>& var);

// The eighteen arguments of the wire function, in order.
struct ArenaLP {
  const std::vector<int64_t>& obj_op;
  const std::vector<double>& obj_value;
  const std::vector<int64_t>& obj_var;
  const std::vector<int64_t>& obj_left;
  const std::vector<int64_t>& obj_right;
  const std::vector<int64_t>& obj_extra;
  int64_t obj_root;
  const std::vector<int64_t>& con_start;
  const std::vector<int64_t>& con_root;
  const std::vector<int64_t>& con_sense;
  const std::vector<double>& con_rhs;
  const std::vector<int64_t>& con_op;
  const std::vector<double>& con_value;
  const std::vector<int64_t>& con_var;
  const std::vector<int64_t>& con_left;
  const std::vector<int64_t>& con_right;
  const std::vector<int64_t>& con_extra;
  int64_t n_vars;
};
LPMatrix lp_from_arenas(const ArenaLP& in);

}  // namespace vorn::lib::optimization
