// Module serialization.msgpack: single MessagePack items written as byte
// lists, and integer, float and string items read back at an offset.
//
// Encoders always pick the shortest form, never a signed form for a
// non-negative value; multi-byte numbers are big-endian. Decoders never fail
// on malformed bytes: they answer consumed 0 (nothing decoded) or, for a
// string cut short, the bytes present with the declared consumed. Counts the
// format cannot express, and string payloads that are not UTF-8 (a reply
// must stay valid JSON), are refused with the generic failure.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/utf8.h"

namespace vorn::lib::serialization::msgpack {

using Bytes = std::vector<uint8_t>;

struct MsgPackIntResult {
  int64_t value = 0;
  int64_t consumed = 0;  // 0: nothing decoded
};
VORN_RECORD(MsgPackIntResult, value, consumed)

struct MsgPackFloatResult {
  double value = 0;
  int64_t consumed = 0;
};
VORN_RECORD(MsgPackFloatResult, value, consumed)

struct MsgPackStringResult {
  std::string value;
  int64_t consumed = 0;
};
VORN_RECORD(MsgPackStringResult, value, consumed)

namespace {

constexpr int64_t kMaxCount = 0xFFFFFFFF;

// Type byte followed by the low `width` bytes of v, most significant first.
Bytes typed(uint8_t type, uint64_t v, int width) {
  Bytes out{type};
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// Array and map headers share their thresholds.
Bytes container_header(int64_t n, uint8_t fix, uint8_t type16, uint8_t type32) {
  if (n < 0 || n > kMaxCount) fail("count n = " + std::to_string(n) + " is outside 0..4294967295");
  if (n <= 15) return {static_cast<uint8_t>(fix | n)};
  if (n <= 0xFFFF) return typed(type16, static_cast<uint64_t>(n), 2);
  return typed(type32, static_cast<uint64_t>(n), 4);
}

// Big-endian unsigned value of data[pos .. pos + k).
uint64_t read_be(const Bytes& data, std::size_t pos, int k) {
  uint64_t v = 0;
  for (int i = 0; i < k; ++i) v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
  return v;
}

// True when the k payload bytes after the type byte at pos lie inside data.
bool has_payload(const Bytes& data, int64_t pos, int k) { return pos + k < static_cast<int64_t>(data.size()); }

bool in_range(const Bytes& data, int64_t pos) { return pos >= 0 && pos < static_cast<int64_t>(data.size()); }

}  // namespace

// Encodes an integer as one MessagePack item in the shortest form: positive fixint, uint 8/16/32/64
// for non-negative values (never a signed form), negative fixint or int 8/16/32/64 for negative
// ones; payloads big-endian.
// Returns: the item's bytes (0 to 255 each).
Bytes msgpack_encode_int(int64_t v) {
  auto u = static_cast<uint64_t>(v);
  if (v >= 0) {
    if (v <= 0x7F) return {static_cast<uint8_t>(v)};
    if (v <= 0xFF) return typed(0xCC, u, 1);
    if (v <= 0xFFFF) return typed(0xCD, u, 2);
    if (v <= 0xFFFFFFFF) return typed(0xCE, u, 4);
    return typed(0xCF, u, 8);
  }
  if (v >= -32) return {static_cast<uint8_t>(u)};
  if (v >= -128) return typed(0xD0, u, 1);
  if (v >= -32768) return typed(0xD1, u, 2);
  if (v >= -2147483648LL) return typed(0xD2, u, 4);
  return typed(0xD3, u, 8);
}

// Encodes a number as a MessagePack float 64 item (0xCB then the 8 bytes of the IEEE double,
// big-endian); float 32 is never chosen.
// Returns: nine bytes.
//
// Always float 64.
Bytes msgpack_encode_float(double x) { return typed(0xCB, std::bit_cast<uint64_t>(x), 8); }

// Encodes a string as a MessagePack str item: fixstr up to 31 bytes, then str 8, str 16 or str 32
// by its UTF-8 byte length, followed by the bytes. A string past 2^32 - 1 bytes is refused (the
// generic failure).
// Returns: the header and payload bytes.
Bytes msgpack_encode_string(const std::string& s) {
  uint64_t n = s.size();
  if (n > 0xFFFFFFFF) fail("string longer than 4294967295 bytes");
  Bytes out = n <= 31       ? Bytes{static_cast<uint8_t>(0xA0 | n)}
              : n <= 0xFF   ? typed(0xD9, n, 1)
              : n <= 0xFFFF ? typed(0xDA, n, 2)
                            : typed(0xDB, n, 4);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Encodes a boolean as MessagePack: 0xC3 for true, 0xC2 for false.
// Returns: one byte, [195] or [194].
Bytes msgpack_encode_bool(bool b) { return {static_cast<uint8_t>(b ? 0xC3 : 0xC2)}; }

// Encodes the MessagePack nil item.
// Returns: [192] (0xC0).
Bytes msgpack_encode_nil() { return {0xC0}; }

// The MessagePack header of an array of n elements (the elements follow separately): fixarray up to
// 15, array 16 up to 65,535, else array 32. n outside 0 .. 2^32 - 1 is refused (the generic
// failure).
// Returns: the header bytes.
Bytes msgpack_encode_array_header(int64_t n) { return container_header(n, 0x90, 0xDC, 0xDD); }

// The MessagePack header of a map of n key-value pairs (the pairs follow separately): fixmap up to
// 15, map 16 up to 65,535, else map 32. n outside 0 .. 2^32 - 1 is refused (the generic failure).
// Returns: the header bytes.
Bytes msgpack_encode_map_header(int64_t n) { return container_header(n, 0x80, 0xDE, 0xDF); }

// Reads one MessagePack integer item (fixint, uint 8-64, int 8-64) at byte offset pos (0-based) of
// data; a uint 64 of 2^63 or more keeps its bit pattern and comes out negative. Another type byte,
// pos outside data or a truncated payload decodes nothing (consumed 0); never fails.
// Returns: a MsgPackIntResult record: value (0 when nothing decoded) and consumed (bytes read
// including the type byte, 0 when nothing decoded).
MsgPackIntResult msgpack_decode_int(const Bytes& data, int64_t pos) {
  if (!in_range(data, pos)) return {};
  auto p = static_cast<std::size_t>(pos);
  uint8_t t = data[p];
  if (t <= 0x7F || t >= 0xE0) return {static_cast<int8_t>(t), 1};
  // 0xCC..0xCF: uint 8..64, zero-extended; 0xD0..0xD3: int 8..64,
  // sign-extended. uint 64 keeps its bit pattern, so values of 2^63 and
  // above come out negative.
  bool is_unsigned = t >= 0xCC && t <= 0xCF;
  bool is_signed = t >= 0xD0 && t <= 0xD3;
  if (!is_unsigned && !is_signed) return {};
  int k = 1 << (t - (is_signed ? 0xD0 : 0xCC));  // payload bytes: 1, 2, 4 or 8
  if (!has_payload(data, pos, k)) return {};
  uint64_t v = read_be(data, p + 1, k);
  if (is_signed && k < 8 && (v >> (8 * k - 1)) != 0) v |= ~uint64_t{0} << (8 * k);
  return {static_cast<int64_t>(v), k + 1};
}

// Reads one MessagePack float 32 or float 64 item at byte offset pos (0-based) of data (float 32
// widened exactly). Another type byte, pos outside data or a truncated payload decodes nothing
// (consumed 0); a NaN or infinite value cannot be answered and fails (the generic failure).
// Returns: a MsgPackFloatResult record: value and consumed (5 or 9, 0 when nothing decoded).
MsgPackFloatResult msgpack_decode_float(const Bytes& data, int64_t pos) {
  if (!in_range(data, pos)) return {};
  auto p = static_cast<std::size_t>(pos);
  if (data[p] == 0xCA && has_payload(data, pos, 4))
    return {std::bit_cast<float>(static_cast<uint32_t>(read_be(data, p + 1, 4))), 5};
  if (data[p] == 0xCB && has_payload(data, pos, 8)) return {std::bit_cast<double>(read_be(data, p + 1, 8)), 9};
  return {};
}

// Reads one MessagePack str item (fixstr, str 8/16/32) at byte offset pos (0-based) of data.
// Another type byte or pos outside data decodes nothing (consumed 0); a payload cut short keeps the
// bytes present while consumed still counts the declared length. A payload that is not UTF-8 is
// refused (the generic failure).
// Returns: a MsgPackStringResult record: value (the string) and consumed (header plus declared
// length, 0 when nothing decoded).
MsgPackStringResult msgpack_decode_string(const Bytes& data, int64_t pos) {
  if (!in_range(data, pos)) return {};
  auto p = static_cast<std::size_t>(pos);
  uint8_t t = data[p];
  uint64_t len = 0;
  int h = 0;
  if ((t & 0xE0) == 0xA0) {
    len = t & 0x1F;
    h = 1;
  } else if (t == 0xD9 && has_payload(data, pos, 1)) {
    len = read_be(data, p + 1, 1);
    h = 2;
  } else if (t == 0xDA && has_payload(data, pos, 2)) {
    len = read_be(data, p + 1, 2);
    h = 3;
  } else if (t == 0xDB && has_payload(data, pos, 4)) {
    len = read_be(data, p + 1, 4);
    h = 5;
  } else {
    return {};
  }
  // The header lies inside data, so begin <= size; a payload running past
  // the end keeps the bytes that are there.
  std::size_t begin = p + static_cast<std::size_t>(h);
  std::size_t end = len < data.size() - begin ? begin + static_cast<std::size_t>(len) : data.size();
  std::string value(data.begin() + static_cast<std::ptrdiff_t>(begin), data.begin() + static_cast<std::ptrdiff_t>(end));
  if (!utf8::valid(value)) fail("string payload is not UTF-8");
  return {std::move(value), h + static_cast<int64_t>(len)};
}

const Module& module() {
  static const Module m{"serialization.msgpack",
                        {
                            fn("msgpack_encode_int", &msgpack_encode_int),
                            fn("msgpack_encode_float", &msgpack_encode_float),
                            fn("msgpack_encode_string", &msgpack_encode_string),
                            fn("msgpack_encode_bool", &msgpack_encode_bool),
                            fn("msgpack_encode_nil", &msgpack_encode_nil),
                            fn("msgpack_encode_array_header", &msgpack_encode_array_header),
                            fn("msgpack_encode_map_header", &msgpack_encode_map_header),
                            fn("msgpack_decode_int", &msgpack_decode_int),
                            fn("msgpack_decode_float", &msgpack_decode_float),
                            fn("msgpack_decode_string", &msgpack_decode_string),
                        }};
  return m;
}

}  // namespace vorn::lib::serialization::msgpack
