/*
 * Walks a parsed formula from its root and flattens it into the steps eval_batch runs, operands
 * before their operator. emit recurses over node indices and hands each step to push, which also
 * tracks the live columns and records their peak in max_height. A false from emit unwinds the
 * whole walk and leaves a partial program, so usable must be read before the steps are run.
 */
#include "engines/simulation/objective_program.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace vorn::engines::sim {

namespace {

constexpr int64_t kMaxStackHeight = 64;

struct ProgramBuilder {
  std::span<const formula::FormulaNode> nodes;
  int64_t variables;
  ObjectiveProgram& p;
  int64_t height = 0;
  std::size_t limit;

  void push(ObjectiveStep s) {
    p.steps.push_back(s);
    if (s.op == numeric::op_literal || s.op == numeric::op_var_ref) {
      ++height;
      p.max_height = std::max(p.max_height, height);
    } else {
      height -= numeric::formula_arity(s.op) - 1;
    }
  }
  // False when the formula is not to be compiled.
  bool emit(int64_t i, int depth) {
    using enum numeric::Opcode;
    // A node reached through several parents is emitted again for each, so the size is capped:
    // with 10 nodes the walk gives up once past 4 * 10 + 16 = 56 steps.
    if (p.steps.size() > limit) return false;
    if (depth > formula::kMaxEvalDepth || i < 0 || i >= static_cast<int64_t>(nodes.size())) {
      push({op_literal, 0.0, -1});
      return true;
    }
    const formula::FormulaNode& node = nodes[static_cast<std::size_t>(i)];
    if (static_cast<uint64_t>(node.op) > static_cast<uint64_t>(formula::kMaxOpcode)) {
      push({op_literal, 0.0, -1});
      return true;
    }
    switch (node.op) {
      case op_literal: push({op_literal, node.value, -1}); return true;
      case op_var_ref:
        // eval_batch indexes cols without a check, so the range is settled here.
        if (node.var_index >= 0 && node.var_index < variables)
          push({op_var_ref, 0.0, node.var_index});
        else
          push({op_literal, 0.0, -1});
        return true;
      case op_if: return false;
      case op_clip:
        if (!emit(node.left, depth + 1) || !emit(node.right, depth + 1)) return false;
        // With no third operand 1e300 fills its place, because the op_clip step reads three
        // columns.
        if (node.extra < 0)
          push({op_literal, 1e300, -1});
        else if (!emit(node.extra, depth + 1))
          return false;
        push({op_clip, 0.0, -1});
        return true;
      default:
        if (numeric::formula_arity(node.op) == 2) {
          // A chain's run, walked as eval_formula walks it.
          const int64_t first = formula::chain_start(nodes, i);
          // The links of a chain all sit at depth + 1, so a long run adds no nesting: a + b - c
          // becomes a b + c -.
          if (!emit(nodes[static_cast<std::size_t>(first)].left, depth + 1)) return false;
          for (int64_t k = first; k <= i; ++k) {
            const formula::FormulaNode& c = nodes[static_cast<std::size_t>(k)];
            if (!emit(c.right, depth + 1)) return false;
            push({c.op, 0.0, -1});
          }
          return true;
        }
        if (!emit(node.left, depth + 1)) return false;
        push({node.op, 0.0, -1});
        return true;
    }
  }
};

}  // namespace

ObjectiveProgram compile_objective(const formula::ParsedFormula& f, int64_t variables) {
  ObjectiveProgram p;
  ProgramBuilder b{f.nodes, variables, p, 0, 4 * f.nodes.size() + 16};
  p.usable = b.emit(f.root, 0) && p.max_height <= kMaxStackHeight;
  return p;
}

}  // namespace vorn::engines::sim
