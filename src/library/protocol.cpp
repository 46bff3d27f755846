// Module protocol: the tag-and-varint field format of Protocol Buffers on
// byte lists (one Int element per byte). Readers look only at the low eight
// bits of each element: bit 7 continues a varint, bits 0-6 are its group.
//
// Invariants:
//   - Keys, ZigZag codes and every reader's value are 64-bit patterns built
//     in uint64_t (wrapping); a varint group that lands at bit 64 or beyond
//     is dropped, so of a tenth group only its lowest bit survives.
//   - A negative value, field number, key or length is refused (the generic
//     failure), as are a wire type past 7, a result too large to answer and
//     a position outside the list read.
//   - decode_string_field's payload start and length are not checked against
//     the list: a caller slicing the payload must check them first.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "numeric/zigzag.h"

namespace vorn::lib::protocol {

namespace {

using Bytes = std::vector<int64_t>;

struct Varint {
  uint64_t value = 0;
  uint64_t consumed = 0;
};

// A negative v is refused: writing nothing for it would read back as no
// value at all, or as the next number's bytes.
void write_varint(Bytes& out, int64_t v, const char* what) {
  if (v < 0) fail(std::string(what) + " = " + std::to_string(v) + " is negative; a varint holds a non-negative Int");
  auto u = static_cast<uint64_t>(v);
  while (true) {
    const uint64_t g = u & 0x7F;
    u >>= 7;
    if (u == 0) {
      out.push_back(static_cast<int64_t>(g));
      return;
    }
    out.push_back(static_cast<int64_t>(g + 0x80));
  }
}

// A position to read at must lie inside the list.
void require_inside(const Bytes& b, int64_t p) {
  if (p < 0) fail("position must not be negative, got " + std::to_string(p));
  if (static_cast<uint64_t>(p) >= b.size()) {
    fail("position = " + std::to_string(p) + " is past the end of the " + std::to_string(b.size()) + " bytes");
  }
}

// Reads from p (inside the list) up to and including the first element
// without bit 7, or to the end of the list.
Varint take_varint(const Bytes& b, uint64_t p) {
  Varint r;
  uint64_t i = p;
  for (uint64_t shift = 0;; shift += 7) {
    const auto byte = static_cast<uint64_t>(b[i]);
    if (shift < 64) r.value |= (byte & 0x7F) << shift;
    ++i;
    if ((byte & 0x80) == 0 || i >= b.size()) break;
  }
  r.consumed = i - p;
  return r;
}

int64_t as_int(uint64_t u) { return static_cast<int64_t>(u); }

// A negative field number is refused: its shift could wrap to any key (-2^63 << 3 is 0); so is
// one whose shift reaches bit 63, a negative key.
int64_t key_of(int64_t field, int64_t wire_type) {
  if (field < 0) fail("field number must not be negative, got " + std::to_string(field));
  // The key's shift must keep every bit of the field below bit 63.
  if (field > (std::numeric_limits<int64_t>::max() >> 3)) {
    fail("field number " + std::to_string(field) + " is too large: its key (field << 3 | wire type) would be " +
         "past the Int range");
  }
  return as_int((static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(wire_type));
}

// The text of byte values as list elements: their digits.
uint64_t digits_of(const Bytes& bytes, std::size_t from) {
  uint64_t n = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) n += num::int_text_bytes(bytes[i]);
  return n;
}

}  // namespace

// Protocol Buffers base-128 varint of a non-negative Int: seven bits per byte, least significant
// group first, bit 7 set on every byte but the last. A negative value is refused (the generic
// failure): no bytes would stand for it, and an empty encoding decodes as no value.
// Returns: the bytes as Ints 0..255.
Bytes encode_varint(int64_t value) {
  Bytes out;
  write_varint(out, value, "value");
  return out;
}

// Reads a varint starting at position of a byte list (only the low eight bits of each element
// count), up to the first byte without bit 7 or the end of the list; groups past bit 63 are
// dropped. A position outside the list is refused with the generic failure.
// Returns: [value (the 64-bit pattern as an Int), bytes consumed].
Bytes decode_varint(const Bytes& bytes, int64_t position) {
  require_inside(bytes, position);
  const Varint v = take_varint(bytes, static_cast<uint64_t>(position));
  return {as_int(v.value), as_int(v.consumed)};
}

// ZigZag encoding of a signed Int, mapping 0, -1, 1, -2, ... to 0, 1, 2, 3, ...
// Returns: the ZigZag code (as a 64-bit pattern, negative past 2^63).
int64_t zigzag_encode(int64_t n) { return numeric::zigzag::encode(n); }

// Inverse of `protocol.zigzag_encode`: 0, 1, 2, 3, ... back to 0, -1, 1, -2, ...
// Returns: the signed value.
int64_t zigzag_decode(int64_t n) { return numeric::zigzag::decode(n); }

// One Protocol Buffers field: the key varint (field << 3 | wire_type) followed by value as a
// varint, whatever the wire type says. A negative field number, a field number whose key would pass
// the Int range, a negative wire type or a negative value is refused (the generic failure): writing
// nothing for it would shift every later byte into the wrong part of the field. So is a wire type
// of 8 or more, which has no room in the key's three low bits and would write another field number.
// Returns: the field's bytes.
Bytes encode_field(int64_t field, int64_t wire_type, int64_t value) {
  if (wire_type < 0 || wire_type > 7) fail("wire_type must be 0 to 7, got " + std::to_string(wire_type));
  Bytes out;
  write_varint(out, key_of(field, wire_type), "key");
  write_varint(out, value, "value");
  return out;
}

// Reads one key-and-varint field at position: the key varint, then a value varint (none when the
// key reaches the end). A position outside the list is refused with the generic failure.
// Returns: [field number, wire type, value, bytes consumed].
Bytes decode_field(const Bytes& bytes, int64_t position) {
  require_inside(bytes, position);
  const auto p = static_cast<uint64_t>(position);
  const Varint key = take_varint(bytes, p);
  Varint value;
  if (p + key.consumed < bytes.size()) value = take_varint(bytes, p + key.consumed);
  const int64_t k = as_int(key.value);
  return {k >> 3, k & 7, as_int(value.value), as_int(key.consumed + value.consumed)};
}

// One length-delimited field (wire type 2) holding the UTF-8 bytes of text: key, length varint,
// then the bytes. A negative field number or key (as `protocol.encode_field`) or a result too large
// for one reply is refused with the generic failure.
// Returns: the field's bytes.
Bytes encode_string_field(int64_t field, const std::string& text) {
  // The text's bytes and the length's varint, "0" at least.
  uint64_t digits = 1;
  for (const char ch : text) digits += num::int_text_bytes(static_cast<unsigned char>(ch));
  guard::check_result_text(guard::least_list_of_texts(uint64_t{text.size()} + 1, digits));
  Bytes out;
  write_varint(out, key_of(field, 2), "key");
  write_varint(out, static_cast<int64_t>(text.size()), "length");
  for (const char ch : text) out.push_back(static_cast<unsigned char>(ch));
  return out;
}

// Reads the head of a length-delimited field at position: the key and the length varints. The
// payload itself is not read and its bounds are not checked against the list. A position outside
// the list is refused with the generic failure.
// Returns: [field number, payload start, payload length, bytes consumed including the payload].
//
// [field number, payload start, payload length, consumed], the sums in wrapping 64-bit arithmetic
// (a ten-element length can read as negative).
Bytes decode_string_field(const Bytes& bytes, int64_t position) {
  require_inside(bytes, position);
  const auto p = static_cast<uint64_t>(position);
  const Varint key = take_varint(bytes, p);
  Varint length;
  if (p + key.consumed < bytes.size()) length = take_varint(bytes, p + key.consumed);
  const uint64_t head = key.consumed + length.consumed;
  return {as_int(key.value) >> 3, as_int(p + head), as_int(length.value), as_int(head + length.value)};
}

// A message of varint fields (wire type 0) from [field number, value] entries, in order; entries
// with fewer than two elements are skipped and elements past the second ignored. A negative field
// number, key or value in any entry (as `protocol.encode_field`), or a result too large for one reply, is refused
// with the generic failure.
// Returns: the message bytes.
//
// Entries [field number, value] as varint fields; shorter entries are skipped and elements past the
// second ignored.
Bytes encode_message(const std::vector<Bytes>& fields) {
  Bytes out;
  uint64_t digits = 0;  // of the elements written so far
  for (const Bytes& f : fields) {
    if (f.size() < 2) continue;
    const std::size_t before = out.size();
    write_varint(out, key_of(f[0], 0), "key");
    write_varint(out, f[1], "value");
    digits += digits_of(out, before);
    guard::check_result_text(guard::least_list_of_texts(out.size(), digits));
  }
  return out;
}

// Splits a byte list into fields from the start, each read as `protocol.decode_field` reads it (a
// key and a varint value, whatever its wire type). An empty list answers [].
// Returns: one [field number, wire type, value] entry per field, in order.
//
// Every field is a key and a varint value, whatever its wire type; each step consumes at least one
// element.
std::vector<Bytes> decode_message(const Bytes& bytes) {
  std::vector<Bytes> out;
  uint64_t p = 0;
  while (p < bytes.size()) {
    // Entries of three Ints each.
    guard::check_result_text(guard::least_list_text(out.size() + 1, guard::least_list_text(3, guard::kLeastIntText)));
    Bytes d = decode_field(bytes, static_cast<int64_t>(p));
    p += static_cast<uint64_t>(d[3]);
    d.pop_back();
    out.push_back(std::move(d));
  }
  return out;
}

const Module& module() {
  static const Module m{"protocol", {
      fn("encode_varint", &encode_varint),
      fn("decode_varint", &decode_varint),
      fn("zigzag_encode", &zigzag_encode),
      fn("encode_field", &encode_field),
      fn("encode_string_field", &encode_string_field),
      fn("decode_string_field", &decode_string_field),
      fn("zigzag_decode", &zigzag_decode),
      fn("encode_message", &encode_message),
      fn("decode_field", &decode_field),
      fn("decode_message", &decode_message),
  }};
  return m;
}

}  // namespace vorn::lib::protocol
