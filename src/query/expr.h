// Flat expression IR: node k names its children by position, children stand
// before parents, so evaluating nodes in list order always finds a node's
// children computed. Evaluation is column at a time with three-valued nulls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "columnar/columnar.h"
#include "numeric/opcodes.h"

namespace vorn::query {

using columnar::Batch;
using columnar::Column;

// The IR's operator codes and names are the engine's shared ones.
using enum numeric::Opcode;
using numeric::opcode_name;

struct ExprNode {
  int64_t op = 0;
  double value = 0.0;
  int64_t column = -1;
  int64_t left = -1, right = -1, extra = -1;
};

std::string validate_expression(const std::vector<ExprNode>& nodes, int64_t root, int64_t column_count);
std::string validate_for_columnar(int64_t column_count, const std::vector<ExprNode>& nodes, int64_t root);
// Throws std::runtime_error with a "query.eval: " message. held_bytes: what
// the caller's own intermediates hold beside it, for the memory bound.
Column eval_expression(const std::vector<ExprNode>& nodes, int64_t root, const Batch& batch, bool strict,
                       int64_t held_bytes = 0);

}  // namespace vorn::query
