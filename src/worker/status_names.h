// Names of the resident decode (600-609) and accelerator-dispatch (620-632)
// status families.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/manifest_file.h"

namespace vorn::worker {

using checkpoint::metaldispatch_status_name;
using checkpoint::resident_status_name;
// Below 611 a status is named in the resident family, otherwise in the
// dispatch family.
std::string_view status_name(int64_t code);

}  // namespace vorn::worker
