// The simulation side of the engine router: request parsing (with its
// reseeding side effect) and the engines that run on the parsed request.
#pragma once
#include <string>
#include <string_view>

namespace vorn::engines {

// Parses the request once for every engine request, whatever engine it names.
// Returns the engine_type ("monte_carlo" when absent or empty).
std::string prepare_engine_request(std::string_view request);

// Runs a simulation, scenario or decision engine by name on the request;
// throws only for the scenario, compare and decision_tree engines.
std::string run_simulation_engine(std::string_view engine, std::string_view request);

}  // namespace vorn::engines
