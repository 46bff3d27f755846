// Text read as characters, for the measures that count what a reader
// counts: a well-formed UTF-8 character is one character, and each byte
// that begins no well-formed character (a stray continuation byte, a lead
// byte cut short, an encoded surrogate) is a character of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::numeric {

// A character's symbol for ill-formed byte b is kStrayByte + b: above every
// code point, so a stray byte never equals a character.
inline constexpr uint32_t kStrayByte = 0x110000;

// Whether every byte is below 0x80: then each byte is a character, and the
// byte routines answer.
bool is_ascii(std::string_view s);

// Bytes of the character that begins at s[i] (i < s.size()): its well-formed
// length, or 1 for a byte that begins none.
std::size_t char_bytes(std::string_view s, std::size_t i);

// The characters of s in order: code points, and kStrayByte + b for a stray
// byte b. These three read s once and pay a step a byte of it.
std::vector<uint32_t> char_symbols(std::string_view s);

// The byte offset where each character begins, then s.size().
std::vector<std::size_t> char_offsets(std::string_view s);

// The number of characters.
std::size_t char_count(std::string_view s);

// The number of leading characters a and b share (equal bytes, read as
// characters alike in both): a step a byte read.
std::size_t common_prefix_chars(std::string_view a, std::string_view b);

}  // namespace vorn::numeric
