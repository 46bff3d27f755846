// The simulation side of the engine router: request parsing (with its
// reseeding side effect) and the engines that run on the parsed request.
#pragma once
#include <string>
#include <string_view>

namespace vorn::engines {

// Parses the request once for every engine request, whatever engine it names.
// Returns the engine_type ("monte_carlo" when absent or empty).
std::string prepare_engine_request(std::string_view request);

// Runs a simulation, scenario or decision engine by name on the request
// prepared last. Throws when a size taken from the request is beyond the
// engines' limits or memory runs out; the router's callers answer that.
std::string run_simulation_engine(std::string_view engine, std::string_view request);

// A streamed Monte Carlo run writes its progress and final lines to standard
// output in both modes; in server mode its reply frame also carries the final
// envelope (an empty frame would read as a close). Server mode calls this
// once at start-up; input mode keeps the empty reply.
void set_stream_envelope_reply(bool on);

}  // namespace vorn::engines
