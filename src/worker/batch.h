#pragma once
#include <string>
#include <string_view>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

std::string handle_batch_execute(std::string_view request, DatasetStore& datasets, const Inventory& inventory);
std::string handle_pipeline_execute(std::string_view request, DatasetStore& datasets,
                                    const Inventory& inventory);

}  // namespace vorn::worker
