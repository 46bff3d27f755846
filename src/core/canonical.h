// Canonical encoding of a JSON text: one byte form per value, so texts that
// differ only in whitespace, member order or string escaping encode alike.
//
// Tags: 0 null, 1 false, 2 true, 3 integer (zigzag LEB128), 4 float (8 bytes
// big-endian; +/-0 as zero bits, every NaN as 7FF8...), 5 string (LEB128
// length, UTF-8 bytes), 6 array (count, elements), 7 object (count, then key
// and value per member, keys in unsigned byte order, duplicates kept).
// Nesting is limited to 64 containers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::canonical {

// Throws with a message beginning "canonical.from_json: " on failure.
std::string canonical_from_json(std::string_view text);

void write_varint(std::string& buf, uint64_t v);
void write_float(std::string& buf, double x);
void write_string(std::string& buf, std::string_view bytes);
bool key_less(std::string_view a, std::string_view b);

bool is_number_text(std::string_view token);
bool is_integer_token(std::string_view token);
int64_t parse_integer_token(std::string_view token);
double parse_float_token(std::string_view token);
std::string decode_string_token(std::string_view text, std::size_t start, std::size_t end);

}  // namespace vorn::canonical
