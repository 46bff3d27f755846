// The tensor-core prefill path as the prefill pass calls it. The program
// links the shim's implementation; builds without the CUDA toolkit link one
// whose staging always fails (state -1), so every tile takes the native chain.
#pragma once
#include <cstdint>
#include <string_view>

#include "host/session.h"

namespace gdc {

// The one-time staging of the half-precision weight copies: sets
// s.tc_state to 1 or -1; throws only on a platform failure.
void tc_stage(CudaDecodeSession& s);

// One full tile of 128 rows starting at prompt position `start` through every
// layer with tensor-core projections. Adds its launches to `dispatches`;
// answers 600, or 608 when a tensor-core projection fails (the pass stops).
int64_t tc_prefill_tile(CudaDecodeSession& s, int64_t start, int64_t& dispatches, std::string_view where);

}  // namespace gdc
