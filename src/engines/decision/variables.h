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
#include <string_view>
#include <vector>

#include "core/members.h"
#include "engines/decision/pyvalue.h"

namespace vorn::engines::decision {

struct EngineVariable {
  std::string name;
  int64_t kind = 4;
  double a = 0, b = 0, c = 0, d = 0;
  std::vector<double> values;
  std::vector<double> cumulative;
};

// The compare engine does not draw "student_t"; the decision-tree engine
// does.
enum class DistributionNames { compare, decision_tree };

// Throws as the interpreter would: a non-object variable or params, a missing
// "name", "distribution", "params" or required parameter, an integer too
// large for a float, fewer probabilities than values. A member of the wrong
// type (a name that is not a string, a parameter or list element that is
// not a number, null for a required one), a distribution the engine does
// not draw, or a parameter it does not read, is refused as invalid_arguments
// (vorn::InvalidArgument), naming `where` (the variable's member path).
EngineVariable read_engine_variable(const Value& object, DistributionNames names, std::string_view where);

// Refuses (invalid_arguments) a member of a variable object other than name,
// distribution and params; then, when it has all three as
// read_engine_variable reads them, the distribution or parameter name that
// read_engine_variable would refuse. Its other refusals are left to it.
void check_engine_variable(const Value& object, DistributionNames names, std::string_view where);

// Refuses the first member of a loaded object not among known, naming where;
// a value that is not an object holds none.
void require_known_keys(const Value& object, std::string_view where, json::MemberNames known);

// One draw from the process-wide random state.
double draw(const EngineVariable& v);
// Call-meter steps of one draw of each variable (sim::draw_steps).
uint64_t draws_steps(const std::vector<EngineVariable>& table);

}  // namespace vorn::engines::decision
