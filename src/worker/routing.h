#pragma once
#include <string>
#include <string_view>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

struct RouteResult {
  std::string reply;
  bool shutdown = false;
  bool ping = false;  // answered without work: there is no memory to give back
};

// Never fails: every request gets a reply text.
RouteResult route_request(std::string_view request, WorkerState& state, const Inventory& inventory);

}  // namespace vorn::worker
