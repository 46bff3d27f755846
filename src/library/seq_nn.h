// The seeded Xavier-uniform stream of the recurrent cells, shared with the
// sequence trainer's initialisation.
//
// xavier_flat(rows, cols, fan_in, fan_out, seed): rows*cols values, the
// matrix in row-major order, each scale * (2u - 1) with scale =
// sqrt(6 / (fan_in + fan_out)) and u the next 53-bit fraction of the xorshift64
// stream of numeric/xorshift64.h (seeded from |seed|, so seed and -seed give
// the same values; a longer call starts with a shorter one's values). Empty
// when rows or cols is below 1 or the fans sum to 0 or less; a size above the
// guard's limits fails (generic failure) before anything is allocated.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::seq_nn {

std::vector<double> xavier_flat(int64_t rows, int64_t cols, int64_t fan_in, int64_t fan_out, int64_t seed);

}  // namespace vorn::lib::seq_nn
