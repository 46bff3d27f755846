// Flat expression IR: node k names its children by position, children stand
// before parents, so evaluating nodes in list order always finds a node's
// children computed. Evaluation is column at a time with three-valued nulls.
#pragma once
#include <cstdint>
#include <memory>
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
  bool is_text = false;  // a text literal: `text`
  std::string text = {};
  // A comparison of two text columns of different texts: each code of the
  // right one's texts as its place among the left one's (a code, or half
  // way between two).
  std::shared_ptr<const std::vector<double>> right_places = {};
};

// A column of neither texts nor numbers: not a text column, and none of
// its first `rows` rows valid (a column of nulls, or of no rows). It takes
// the kind its use asks for.
bool holds_no_values(const Column& c, int64_t rows);

std::string validate_expression(const std::vector<ExprNode>& nodes, int64_t root, int64_t column_count);
std::string validate_for_columnar(int64_t column_count, const std::vector<ExprNode>& nodes, int64_t root);
// Text in an expression: a text column, or a text literal. A comparison of
// a text column with a text literal compares the column's codes with the
// literal's place among the column's texts (its code, or between two), so
// that it answers as the texts' bytes compare; so does one of two text
// columns (the right one's texts placed among the left one's where they
// differ). A null test takes text. Any other use of text is
// refused: the message names the node (empty when none). The literals are
// rewritten in place; `root_texts` is the root's texts where the root is a
// text column (null otherwise). A column of neither (holds_no_values)
// compared with a text is null in every row.
std::string resolve_text_nodes(std::vector<ExprNode>& nodes, int64_t root, const Batch& batch,
                               columnar::Texts& root_texts);
// Throws std::runtime_error with a "query.eval: " message. held_bytes: what
// the caller's own intermediates hold beside it, for the memory bound.
Column eval_expression(const std::vector<ExprNode>& nodes, int64_t root, const Batch& batch, bool strict,
                       int64_t held_bytes = 0);

}  // namespace vorn::query
