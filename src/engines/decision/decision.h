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
#include <string>
#include <string_view>

#include "engines/simulation/request.h"
#include "engines/work_limits.h"

namespace vorn::engines::decision {

using engines::max_runs;
using engines::max_work_units;

std::string run_scenario(const sim::SimulationRequest& request);
std::string run_decision_tree(const sim::SimulationRequest& request);
// The whole request text is the compare engine's configuration.
std::string run_compare(const sim::SimulationRequest& request, std::string_view request_text);

// {"error":"<figure> <value> exceeds the limit of <limit>"}.
std::string limit_error(std::string_view figure, double value, double limit);
inline std::string run_limit_error(std::string_view figure, int64_t value) {
  return limit_error(figure, static_cast<double>(value), static_cast<double>(max_runs()));
}

}  // namespace vorn::engines::decision
