// Placeholder until the resident kernels land: every prefill and step
// reports a launch failure without touching the device.
#include "host/session.h"

namespace gdc {

StepResult prefill(CudaDecodeSession&, const std::vector<int64_t>&) { return {-1, 0.0, 0, 608}; }
StepResult step(CudaDecodeSession&, int64_t, int64_t) { return {-1, 0.0, 0, 608}; }

}  // namespace gdc
