// Random bytes from the operating system (getrandom), for values that no
// request may predict or replay: nothing here is seeded or resettable, and
// nothing touches the process-wide random state.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorn::os_random {

// Fills n bytes, retrying interrupted and short reads; false when the
// system cannot supply them.
bool fill(void* out, std::size_t n);

// One 64-bit word; false on failure (out is then not to be used).
bool u64(uint64_t& out);

}  // namespace vorn::os_random
