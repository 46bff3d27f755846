// Variable objects of the compare and decision-tree engines: a name, a
// distribution name and its parameters, read into the kind codes and
// parameter slots of the simulation sampler.
//
// Invariants of an EngineVariable: values and cumulative have equal length
// and are non-empty only for the discrete (13) and categorical (26) kinds;
// slots the distribution does not use hold 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engines/decision/pyvalue.h"

namespace vorn::engines::decision {

struct EngineVariable {
  std::string name;
  int64_t kind = 4;
  double a = 0, b = 0, c = 0, d = 0;
  std::vector<double> values;
  std::vector<double> cumulative;
};

// The compare engine reads "student_t" as an unknown name (the constant);
// the decision-tree engine knows it.
enum class DistributionNames { compare, decision_tree };

// Throws as the interpreter would: a non-object variable or params, a missing
// "name", "distribution", "params" or required parameter, a value float()
// refuses, fewer probabilities than values.
EngineVariable read_engine_variable(const Value& object, DistributionNames names);

// One draw from the process-wide random state.
double draw(const EngineVariable& v);
// Call-meter steps of one draw of each variable (sim::draw_steps).
uint64_t draws_steps(const std::vector<EngineVariable>& table);

}  // namespace vorn::engines::decision
