// The byte codec of typed tensors: elements little-endian, one after the
// other, in the width of dtype codes 1..8 (8, 4, 2, 2, 1, 1, 1, 1 bytes).
//
// What callers rely on:
// - width(code) is 0 for every code outside 1..8.
// - encode_flat answers exactly n × width bytes, or nothing at all when the
//   code has no width, n is outside 1..2^26, values holds fewer than n
//   entries, or one of the first n values is NaN or infinite. Each value is
//   rounded once to the dtype (float8 through float32, saturating; int8 and
//   uint8 clamped, then truncated).
// - decode_flat answers n doubles widened exactly (NaN and infinities
//   included), or nothing when the code has no width, n is outside
//   1..2^26 or data holds fewer than n × width bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::tensorx::buffer {

int64_t tx_buf_element_width_bytes(int64_t dtype);
std::vector<uint8_t> tx_buf_encode_flat(const std::vector<double>& values, int64_t n, int64_t dtype);
std::vector<double> tx_buf_decode_flat(const std::vector<uint8_t>& data, int64_t n, int64_t dtype);

}  // namespace vorn::lib::tensorx::buffer
