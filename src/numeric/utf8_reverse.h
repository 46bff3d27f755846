// Valid UTF-8 text reversed character by character, each multi-byte
// character keeping its bytes in order. One pass from the front writes
// each character at its mirrored place from the back: a run of ASCII bytes
// eight at a time (byte-swapped), a longer character by the length its lead
// byte gives. The caller checks that the text is valid (utf8::valid) and
// pays a step a byte.
#pragma once
#include <string>
#include <string_view>

namespace vorn::numeric {

std::string reverse_valid_utf8(std::string_view text);

}  // namespace vorn::numeric
