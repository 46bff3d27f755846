/*
 * Caps a simulation's memory and work, and parses, evaluates and prices its objectives. The two
 * checks throw std::length_error past their limits. parse_objective sets the present flag that
 * outcome and outcome_steps both branch on, so the price follows the path evaluation takes.
 */
#include <stdexcept>

#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/size_reason.h"

namespace vorn::engines::sim {

void check_alloc(double count, double element_bytes) {
  const double bytes = count * element_bytes;
  // Written as a negated <= so that a NaN size throws too; a size equal to the limit passes.
  if (!(bytes <= kMaxHeldBytes))
    throw std::length_error(size_reason("simulation allocation too large", bytes,
                                        "bytes of samples, tables and sort scratch", kMaxHeldBytes));
}

void check_work(double units) {
  if (!(units <= max_work_units()))
    throw std::length_error(size_reason("simulation work too large", units, "work units", max_work_units()));
}

Objective parse_objective(const SimulationRequest& req, std::size_t index) {
  Objective o;
  // A missing or empty formula, or a request without variables, leaves present false, and outcome
  // then falls back to the first value.
  if (index < req.objectives.size() && !req.objectives[index].empty() && req.variable_count >= 1) {
    // With several objectives the offset is within the one named.
    const std::string member = req.objectives.size() == 1
                                   ? std::string("objective_function")
                                   : "objective_function (objective " + std::to_string(index + 1) + ")";
    o.parsed = formula::parse_member_formula(req.objectives[index], req.variable_names, member);
    o.present = o.parsed.root >= 0;
  }
  return o;
}

double outcome(const Objective& obj, const std::vector<double>& values) {
  if (obj.present) return formula::eval_formula(obj.parsed, values);
  return values.empty() ? 0.0 : values[0];
}

uint64_t draws_steps(const SimulationRequest& req, const Variable& v) {
  const VariableLists l = lists_of(req, v);
  // A variable with no cumulative list is priced with length 0.
  return draw_steps(v.kind, v.p0, v.p1, v.p2, l.cumulative ? l.cumulative->size() : 0);
}

uint64_t draws_steps(const SimulationRequest& req) {
  uint64_t steps = 0;
  for (const Variable& v : req.variables) steps += draws_steps(req, v);
  return steps;
}

uint64_t outcome_steps(const Objective& obj) { return obj.present ? formula::eval_steps(obj.parsed) : guard::kOp; }

}  // namespace vorn::engines::sim
