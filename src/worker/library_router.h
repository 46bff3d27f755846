// The build's library inventory and the router that serves library calls,
// batch items and pipeline nodes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"

namespace vorn::worker {

struct Inventory {
  std::vector<const lib::Module& (*)()> modules;
  // Each module's C++ namespace under vorn::lib ("json::parser"), in order.
  std::vector<std::string_view> paths;
};

// Never fails: every outcome is a reply text.
std::string library_execute_router(const Inventory& inventory, std::string_view request);

}  // namespace vorn::worker
