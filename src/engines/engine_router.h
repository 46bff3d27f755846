// The engine router: answers every request that is not one of the worker's
// own request kinds (and, in input mode, the one request read from stdin).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json_index.h"

namespace vorn::engines {

// What the caller's mode changes in an engine's reply.
struct EngineOptions {
  // A streamed Monte Carlo run writes its progress and final lines to
  // standard output in both modes; in server mode its reply frame also
  // carries the final envelope (an empty frame would read as a close), while
  // input mode keeps the empty reply.
  bool stream_envelope = false;
};

// Whether an engine_type names one of the engines.
bool is_engine_name(std::string_view name);
// The engine names, comma-separated, for refusals.
std::string engine_names();
// The same names, in the same order.
std::vector<std::string_view> engine_name_list();

// The chosen engine's reply text; a reply that would pass the frame is
// answered with reply::too_large_short_error, and an unknown engine_type,
// distribution or parameter name, a member the engine does not read
// (engines/known_members.h: refused before anything runs), or a formula
// that does not parse, with the invalid_arguments envelope. Throws only when an engine fails (a
// configuration refused, a size or the call budget passed); callers turn
// that into their own failure form.
std::string route_engine_request(json::MemberIndex& request, const EngineOptions& options);
std::string route_engine_request(std::string_view request, const EngineOptions& options);

}  // namespace vorn::engines
