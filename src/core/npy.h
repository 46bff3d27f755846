// NumPy's .npy format (numpy.lib.format, versions 1.0, 2.0 and 3.0) for
// 1-D columns of the four element types a table column takes; written also
// for a 2-D array in C order.
//
// The first 6 bytes are "\x93NUMPY", then the major and minor version, then
// the header's length (2 little-endian bytes in 1.0, 4 in 2.0 and 3.0), then
// the header: a Python dict literal with the keys 'descr', 'fortran_order'
// and 'shape' (Latin-1 text in 1.0 and 2.0, UTF-8 in 3.0), padded with
// spaces and ended by '\n'. The array's bytes follow it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn::npy {

enum class Dtype : uint8_t { float64, int64, int32, bool8 };

std::size_t item_size(Dtype dtype);
// The descr numpy.save writes: '<f8', '<i8', '<i4', '|b1'.
std::string_view descr(Dtype dtype);

struct Header {
  Dtype dtype = Dtype::float64;
  uint64_t length = 0;       // elements
  uint64_t data_offset = 0;  // the first byte of the array
};

// The most of a file's start parse_header needs: 12 bytes of prefix and a
// header of up to 64 KiB (a 1-D header takes about 128).
constexpr std::size_t kMaxHeadBytes = 12 + 65536;

struct Parsed {
  Header header;
  std::string refusal;  // empty when the header is one this reader takes
  bool ok() const { return refusal.empty(); }
};

// The header of the file `name` from its first bytes `head` (at most
// kMaxHeadBytes, fewer only when the file is shorter) and the file's size.
// Takes descr '<f8', '<i8', '<i4', '|b1' (and '=' forms on a little-endian
// machine), fortran_order False (or True, which a 1-D array does not
// change), shape (n,); the array's n * item_size bytes must end exactly at
// the end of the file. A refusal names the file, what is wrong and its byte
// offset. Reads no byte of head past its size.
Parsed parse_header(std::string_view name, std::string_view head, uint64_t file_size);

// The header numpy.save writes for a C-order array of that shape (a 1-D
// one of `length` elements): version 1.0, the dict text with its keys in
// order, spaces (room for the first length to grow to 21 digits, then to a
// multiple of 64) and '\n'.
std::string header_1_0(Dtype dtype, std::span<const uint64_t> shape);
std::string header_1_0(Dtype dtype, uint64_t length);

}  // namespace vorn::npy
