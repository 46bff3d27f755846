// query_execute: reads the request and its plan whole (a member they do not
// read is refused), resolves the resident datasets it names, keeps their
// built tables in the dataset cache and runs the plan on the query engine.
#pragma once
#include <string>
#include <string_view>

#include "core/json_index.h"
#include "worker/state.h"

namespace vorn::worker {

// Answers a query_execute request; may fill the dataset cache slot.
std::string handle_query_execute(json::MemberIndex& request, DatasetStore& datasets);

}  // namespace vorn::worker
