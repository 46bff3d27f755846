// The scenario, compare and decision-tree engines. Each takes the parsed
// engine request and returns the reply text: the simulation envelope (compare:
// envelopes side by side), one of its own {"error":...} objects, or
// {"error":"non_finite_result"} when a figure of the reply would not be
// finite. A configuration the interpreter would refuse makes the engine throw
// std::runtime_error; the router's callers answer that as a failed dispatch.
//
// Run counts are bounded: `runs`, a decision-tree path's run count and the
// pooled decision-tree total above max_runs() are answered with an error object
// naming the figure and the limit, before anything is allocated for them.
#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/decision/pyvalue.h"
#include "engines/simulation/request.h"
#include "engines/work_limits.h"

namespace vorn::engines::decision {

using engines::max_runs;
using engines::max_work_units;

// A configuration read before the request is parsed, so that its members
// are checked before anything runs: its value, or what refused reading it,
// thrown again when the engine reads it, where it always was.
struct LoadedConfig {
  std::optional<Value> value;
  std::exception_ptr refusal;
  // The value (moved out), what refused it, or else load_config(text).
  Value take(std::string_view text);
};

// Each reads its engine's configuration and refuses (invalid_arguments) a
// member the engine does not read in it or in any object inside it, a
// distribution or parameter name a variable's kind does not know, and a
// scenario's override naming no variable. variable_names: the request's
// variables, when their list was read. A configuration the reader refuses
// is not checked: its refusal waits in the result.
LoadedConfig load_scenario_config(std::string_view config_text,
                                  const std::optional<std::vector<std::string>>& variable_names);
LoadedConfig load_decision_tree_config(std::string_view config_text);
// The whole request text is the compare engine's configuration.
LoadedConfig load_compare_request(std::string_view request_text);

std::string run_scenario(const sim::SimulationRequest& request, LoadedConfig& config);
std::string run_decision_tree(const sim::SimulationRequest& request, LoadedConfig& config);
std::string run_compare(const sim::SimulationRequest& request, std::string_view request_text, LoadedConfig& config);

// {"error":"<figure> <value> exceeds the limit of <limit>"}.
std::string limit_error(std::string_view figure, double value, double limit);
inline std::string run_limit_error(std::string_view figure, int64_t value) {
  return limit_error(figure, static_cast<double>(value), static_cast<double>(max_runs()));
}

}  // namespace vorn::engines::decision
