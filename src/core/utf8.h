// UTF-8 checks shared by the transport and every place that quotes client text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::utf8 {

// Strict validation with the decoder rules of CPython's "utf-8" codec:
// no overlong forms, no encoded surrogates, nothing above U+10FFFF,
// no truncated sequences. NUL bytes are valid.
bool valid(std::string_view s);

// valid(s), noting on the way in `at` the offset plus base of every byte
// equal to a or b (ASCII) while it holds at most cap of them: past cap it
// stops noting (at then holds more than cap).
bool valid_noting(std::string_view s, char a, char b, std::size_t base, std::vector<uint32_t>& at, std::size_t cap);

// Length of the well-formed character that starts at s[i] (i < s.size()),
// or 0 when it is ill-formed; then *skip is the length of its maximal
// ill-formed subpart (at least 1), which a decoder replaces by one U+FFFD.
std::size_t char_length(std::string_view s, std::size_t i, std::size_t* skip);

// Largest n <= max_bytes such that s[0, n) does not end inside a
// multi-byte character (only the tail is inspected).
std::size_t boundary_at_or_before(std::string_view s, std::size_t max_bytes);

// Appends the UTF-8 form of a code point. Surrogates become U+FFFD.
void append_code_point(std::string& out, unsigned long cp);
// The same with surrogates kept in their 3-byte form (for byte encodings
// that must round-trip a lone surrogate escape).
void append_code_point_raw(std::string& out, unsigned long cp);

// Hex digit value, or -1.
int hex_value(char c);
// The four hex digits at s[p, p + 4) as a number, or -1.
long read_hex4(std::string_view s, std::size_t p);

}  // namespace vorn::utf8
