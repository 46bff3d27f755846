// Row and column blocks of the norm kernels on the CPU pool.
//
// A launch over `extent` units (rows or columns) makes W blocks: block w
// covers [w c, (w + 1) c) with c = floor(extent / W), the last block running
// to extent. W is the physical core count, or 1 when extent is below it or
// the matrix has fewer than 32,768 elements. The blocks go to P pool tasks
// (P = the physical core count): task t runs floor(W / P) consecutive blocks,
// one more when t < W mod P, starting at floor(W / P) t + min(t, W mod P).
// Blocks run with flush-to-zero and denormals-are-zero set, and the caller's
// mode is back when the launch returns. A block writes only the slots of its
// own units and no sum crosses blocks, so the results are the same bits for
// every W and P.
#pragma once
#include <cstdint>
#include <functional>

namespace vorn::lib::normk {

int64_t norm_block_count(int64_t extent, int64_t total);

// Runs body(begin, end) on every block of the partition of [0, extent) into
// w blocks and returns when all have finished.
void norm_parallel_blocks(int64_t extent, int64_t w, const std::function<void(int64_t, int64_t)>& body);

// Runs fn() on the calling thread in the blocks' floating-point mode.
void in_block_mode(const std::function<void()>& fn);

}  // namespace vorn::lib::normk
