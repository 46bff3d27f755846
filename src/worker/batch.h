#pragma once
#include <string>
#include <string_view>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

// Each item or node is a call built from its own text and the resident
// datasets (and, in a pipeline, the earlier nodes' results).
std::string handle_batch_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory);
std::string handle_pipeline_execute(json::MemberIndex& request, DatasetStore& datasets, const Inventory& inventory);

}  // namespace vorn::worker
