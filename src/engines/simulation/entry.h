// The simulation side of the engine router: the engines that run on the
// parsed simulation request.
#pragma once
#include <string>
#include <string_view>

#include "engines/engine_router.h"
#include "engines/simulation/request.h"

namespace vorn::engines {

// Runs a simulation, scenario or decision engine by name on `parsed`, the
// record the router parsed from `request` (the compare engine reads the text
// too). Throws when a size taken from the request is beyond the engines'
// limits or memory runs out; the router's callers answer that.
std::string run_simulation_engine(std::string_view engine, const sim::SimulationRequest& parsed,
                                  std::string_view request, const EngineOptions& options);

}  // namespace vorn::engines
