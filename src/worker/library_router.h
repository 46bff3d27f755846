// The build's library inventory and the router that serves library calls,
// batch items and pipeline nodes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/call_args.h"
#include "core/json_index.h"

namespace vorn::worker {

struct Inventory {
  std::vector<const lib::Module& (*)()> modules;
  // Each module's C++ namespace under vorn::lib ("json::parser"), in order.
  std::vector<std::string_view> paths;
};

// Never fail: every outcome is a reply text. A request's call is read from
// its members (the ones already indexed, when the index is given); a batch
// item or pipeline node hands over the call it has built.
std::string library_execute_router(const Inventory& inventory, std::string_view request);
std::string library_execute_router(const Inventory& inventory, json::MemberIndex& request);
std::string library_execute_router(const Inventory& inventory, const lib::Call& call);

}  // namespace vorn::worker
