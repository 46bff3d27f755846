/*
 * Sizes a reply's envelope, adding the enclosing reply's bytes when a call is open.
 */
#include "core/work_meter.h"

namespace vorn::guard {

uint64_t reply_envelope_bytes() {
  const CallMeter* m = current_call_meter();
  return m == nullptr ? kResultEnvelopeBytes : saturating_sum(kResultEnvelopeBytes, m->enclosing_reply_bytes);
}

}  // namespace vorn::guard
