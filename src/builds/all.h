// Every shipped build's inventory, for tools that serve or check all of them
// (the fuzz targets, the inventory consistency test).
#pragma once
#include <string_view>
#include <vector>

#include "worker/library_router.h"

#define VORN_ALL_BUILDS(X)                                                                                    \
  X(s000) X(s001) X(s002) X(s003) X(s004) X(s005) X(s006) X(s007) X(s008) X(s009) X(s010) X(s011) X(s012) \
  X(s013) X(s014) X(s015) X(s016) X(s017) X(s018) X(s019) X(s020) X(s021) X(s022) X(s023) X(s024) X(s025) \
  X(s026)

#define VORN_ALL_BUILDS_DECLARE(id) \
  namespace vorn::builds::id {      \
  const worker::Inventory& inventory(); \
  }
VORN_ALL_BUILDS(VORN_ALL_BUILDS_DECLARE)
#undef VORN_ALL_BUILDS_DECLARE

namespace vorn::builds {

struct Build {
  std::string_view id;  // "s021"
  const worker::Inventory& (*inventory)();
};

inline const std::vector<Build>& all() {
#define VORN_ALL_BUILDS_ENTRY(id) Build{#id, &id::inventory},
  static const std::vector<Build> builds{VORN_ALL_BUILDS(VORN_ALL_BUILDS_ENTRY)};
#undef VORN_ALL_BUILDS_ENTRY
  return builds;
}

}  // namespace vorn::builds
