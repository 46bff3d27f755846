// Reply-frame checks for Float64 lists whose length a request chooses.
//
// What callers rely on: check_float64_reply(values, extra_bytes) fails the
// call (generic failure) when the values' text, one shortest-form number and
// one separator each, plus extra_bytes for brackets, tags and other fields,
// would pass the 64 MB reply frame. Lists short enough to fit at the longest
// number text (25 bytes with its separator) are passed without formatting.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib {

inline void check_float64_reply(std::span<const double> values, uint64_t extra_bytes = 64) {
  if (guard::saturating_product(values.size(), 25) + extra_bytes <= guard::kMaxReplyBytes) return;
  uint64_t bytes = extra_bytes;
  std::string buf;
  for (double v : values) {
    buf.clear();
    num::append_float64(buf, v);
    bytes += buf.size() + 1;
    if (bytes > guard::kMaxReplyBytes) fail("reply exceeds the frame");
  }
}

}  // namespace vorn::lib
