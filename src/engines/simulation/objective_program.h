// The objective as a postfix program over a batch of runs: each step reads
// and writes whole columns of the stack, one value per run. Built only for
// formulas without if (which evaluates lazily); every other node becomes the
// step eval_formula would take on it, including its 0.0 readings (a bad
// child index, an unknown code, nesting past the evaluator's depth limit),
// so every run's value has the bits eval_formula gives it.
#pragma once
#include <cstdint>
#include <vector>

#include "engines/formula.h"
#include "numeric/opcodes.h"

namespace vorn::engines::sim {

struct ObjectiveStep {
  int64_t op;       // op_literal, op_var_ref or the operator applied
  double value;     // the literal
  int64_t index;    // the variable of a var_ref
};

struct ObjectiveProgram {
  std::vector<ObjectiveStep> steps;
  int64_t max_height = 0;
  bool usable = false;  // false: evaluate run by run with eval_formula
};

// Runs per batch: the column stride of eval_batch.
inline constexpr int64_t kBatch = 64;

ObjectiveProgram compile_objective(const formula::ParsedFormula& f, int64_t variables);

// Call-meter steps of one run of a usable program: guard::kOp a step (each
// step is one pass over a column of the batch).
inline uint64_t program_steps(const ObjectiveProgram& p) { return p.steps.size() * guard::kOp; }

// Runs n <= kBatch runs' objective; cols holds variable v of run j at
// v * kBatch + j, stack has max_height * kBatch slots.
[[gnu::always_inline]] inline void eval_batch(const ObjectiveProgram& p, const double* cols, double* stack, int64_t n,
                                              double* out) {
  using enum numeric::Opcode;
  double* top = stack - kBatch;  // column of the value on top
  for (const ObjectiveStep& s : p.steps) {
    switch (s.op) {
      case op_literal:
        top += kBatch;
        for (int64_t j = 0; j < n; ++j) top[j] = s.value;
        break;
      case op_var_ref: {
        top += kBatch;
        const double* c = cols + s.index * kBatch;
        for (int64_t j = 0; j < n; ++j) top[j] = c[j];
        break;
      }
      case op_add: {
        double* a = top - kBatch;
        for (int64_t j = 0; j < n; ++j) a[j] = a[j] + top[j];
        top = a;
        break;
      }
      case op_sub: {
        double* a = top - kBatch;
        for (int64_t j = 0; j < n; ++j) a[j] = a[j] - top[j];
        top = a;
        break;
      }
      case op_mul: {
        double* a = top - kBatch;
        for (int64_t j = 0; j < n; ++j) a[j] = a[j] * top[j];
        top = a;
        break;
      }
      case op_div: {
        double* a = top - kBatch;
        for (int64_t j = 0; j < n; ++j) a[j] = top[j] == 0.0 ? 0.0 : a[j] / top[j];
        top = a;
        break;
      }
      case op_clip: {
        double* a = top - 2 * kBatch;
        for (int64_t j = 0; j < n; ++j) a[j] = numeric::apply_lenient(op_clip, a[j], a[j + kBatch], top[j]);
        top = a;
        break;
      }
      default:
        if (numeric::formula_arity(s.op) == 2) {
          double* a = top - kBatch;
          for (int64_t j = 0; j < n; ++j) a[j] = numeric::apply_lenient(s.op, a[j], top[j], 0.0);
          top = a;
        } else {
          for (int64_t j = 0; j < n; ++j) top[j] = numeric::apply_lenient(s.op, top[j], 0.0, 0.0);
        }
        break;
    }
  }
  for (int64_t j = 0; j < n; ++j) out[j] = top[j];
}

}  // namespace vorn::engines::sim
