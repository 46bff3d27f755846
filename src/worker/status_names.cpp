/*
 * Splits status codes between two namers: 610 goes resident, 611 dispatch.
 */
#include "worker/status_names.h"

namespace vorn::worker {

std::string_view status_name(int64_t code) {
  return code < 611 ? resident_status_name(code) : metaldispatch_status_name(code);
}

}  // namespace vorn::worker
