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

// The refusal of the first of the calls (batch items or pipeline nodes,
// "<what> <k>" in the message) holding a member a call does not read (it
// reads module, function and args), or empty.
std::string unknown_call_member(const std::vector<std::string_view>& calls, std::string_view what);

}  // namespace vorn::worker
