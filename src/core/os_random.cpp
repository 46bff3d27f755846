/*
 * Loops over getrandom until no bytes remain, so a failure partway leaves the earlier bytes
 * written, and n = 0 succeeds without a call.
 */
#include "core/os_random.h"

#include <sys/random.h>

#include <cerrno>

namespace vorn::os_random {

bool fill(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool u64(uint64_t& out) { return fill(&out, sizeof out); }

}  // namespace vorn::os_random
