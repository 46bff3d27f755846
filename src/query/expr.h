// Flat expression IR: node k names its children by position, children stand
// before parents, so evaluating nodes in list order always finds a node's
// children computed. Evaluation is column at a time with three-valued nulls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::query {

using columnar::Batch;
using columnar::Column;

enum Opcode : int64_t {
  op_literal = 0, op_var_ref = 1, op_add = 2, op_sub = 3, op_mul = 4, op_div = 5, op_neg = 6,
  op_lt = 100, op_le = 101, op_gt = 102, op_ge = 103, op_eq = 104, op_ne = 105,
  op_and = 110, op_or = 111, op_not = 112,
  op_is_null = 120, op_is_not_null = 121, op_coalesce = 122,
  op_col_ref = 130, op_cast_float = 140, op_cast_bool = 141, op_case_when = 150,
};

struct ExprNode {
  int64_t op = 0;
  double value = 0.0;
  int64_t column = -1;
  int64_t left = -1, right = -1, extra = -1;
};

std::string opcode_name(int64_t op);
std::string validate_expression(const std::vector<ExprNode>& nodes, int64_t root, int64_t column_count);
std::string validate_for_columnar(int64_t column_count, const std::vector<ExprNode>& nodes, int64_t root);
// Throws std::runtime_error with a "query.eval: " message.
Column eval_expression(const std::vector<ExprNode>& nodes, int64_t root, const Batch& batch, bool strict);

}  // namespace vorn::query
