// The resident kernels as the session launches them: one PTX module per
// kernel, named by its entry, and the launch helper every pass uses.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/session.h"

namespace gdc {

// The module holding `entry`: its PTX text and 32-hex-digit hash (the first
// 128 bits of the SHA-256 of the text). Without the CUDA toolkit the text is
// empty; the CPU device layer runs the entry's reference instead.
const PtxModule& kernel_module(std::string_view entry);

// Launches `entry` on the session's context: a grid (or, where `check_block`,
// a block) below 1 throws naming the dimension before anything is queued; a
// refused launch throws "<where> failed calling '<entry>(<args>)' on device
// cuda:0 with error '<driver text>'".
void launch_kernel(CudaDecodeSession& s, std::string_view where, std::string_view entry, int64_t grid,
                   int64_t block, bool check_block, std::initializer_list<KernelArg> args);

inline int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Whether the session's geometry is one the resident kernels take: staged
// rows of at most 6144 values, heads a power of two from 32 to 256, row
// widths a multiple of 4 (the prefill GEMMs' 16-byte loads).
bool resident_kernels_fit(const CudaDecodeSession& s);

// The fused final norm, output projection and two-stage argmax over the
// hidden row at `x` (+ byte offset), the copies to the host and the wait;
// adds its two launches to `dispatches` and reads the result.
StepResult finish_argmax(CudaDecodeSession& s, BufferId x, int64_t x_byte_offset, int64_t dispatches,
                         std::string_view where);

}  // namespace gdc
