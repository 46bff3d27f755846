// The rankers' request reading and reply text: a lenient member scan over raw
// JSON text (never a JSON parse), the fixed four-decimal Float32 number text,
// and the verbatim echo of request bytes made safe inside a JSON string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::lib::vector_kernels {

// The value text of the first occurrence of "key" (quoted) anywhere in text:
// after the next ':' and any blanks or tabs, a quoted value up to the next
// '"' (nothing unescaped; no closing quote gives empty), else the bytes up
// to the first ',' or '}' or the end. Empty when anything is missing.
std::string_view scan_member_text(std::string_view text, std::string_view key);

// top_k member of the whole request: the standard integer reading; empty,
// unreadable or below 1 gives fallback.
int64_t scan_top_k(std::string_view request, int64_t fallback);

// v * 10000 + 0.5 fused in Float32 and truncated, written as I.FFFF; a
// negative v is '-' and the text of -v.
void append_fixed4(std::string& out, float v);

// Request bytes echoed between quotes as written, except that a raw control
// byte, a '"' and a backslash that starts no JSON escape are escaped.
void append_echo(std::string& out, std::string_view raw);

// The next flat object of a list scan: the first '{' at or after pos (before
// limit) through the first '}' after it; pos moves past the '}'. False when
// there is no such object.
bool next_flat_object(std::string_view text, std::size_t& pos, std::size_t limit, std::string_view& object);

// The raw text between the first '[' after the quoted key and the first ']'
// after it. found_key / bracketed tell what was missing.
struct BracketBody {
  bool found_key = false;
  bool bracketed = false;
  std::size_t open = 0, close = 0;  // positions of '[' and ']'
};
BracketBody find_bracket_body(std::string_view text, std::string_view key);

}  // namespace vorn::lib::vector_kernels
