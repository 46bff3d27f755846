// The engine router: answers every request that is not one of the worker's
// own request kinds (and, in input mode, the one request read from stdin).
#pragma once
#include <string>
#include <string_view>

namespace vorn::engines {

// The chosen engine's reply text. Throws only when the scenario, compare or
// decision_tree engine fails; callers turn that into their own failure form.
std::string route_engine_request(std::string_view request);

}  // namespace vorn::engines
