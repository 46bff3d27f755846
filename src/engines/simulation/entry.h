// The simulation side of the engine router: the engines that run on the
// parsed simulation request.
#pragma once
#include <string>
#include <string_view>

#include "core/json_index.h"
#include "engines/decision/decision.h"
#include "engines/engine_router.h"
#include "engines/simulation/request.h"

namespace vorn::engines {

// Refuses (invalid_arguments) a member the simulation, scenario or decision
// engine does not read, in the request or in an object inside it, and a
// variable it draws that names an unknown distribution or parameter; run
// before the request is parsed, so before anything is reseeded. Returns the
// decision engine's configuration, read for the check.
decision::LoadedConfig check_simulation_request(std::string_view engine, json::MemberIndex& request);

// Runs a simulation, scenario or decision engine by name on `parsed`, the
// record the router parsed from `request` (the compare engine reads the text
// too), with the configuration check_simulation_request read. Throws when a
// size taken from the request is beyond the engines' limits or memory runs
// out; the router's callers answer that.
std::string run_simulation_engine(std::string_view engine, const sim::SimulationRequest& parsed,
                                  std::string_view request, const EngineOptions& options,
                                  decision::LoadedConfig& config);

}  // namespace vorn::engines
