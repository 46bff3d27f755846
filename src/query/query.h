// The columnar query engine's request entry.
#pragma once
#include <string>
#include <string_view>

#include "worker/state.h"

namespace vorn::query {

// Answers a query_execute request; may fill the dataset cache slot.
std::string handle_query_execute(std::string_view request, worker::DatasetStore& datasets);

}  // namespace vorn::query
