// Decoding the escapes of JSON string content, each reader under its rule.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::json {

// Every rule decodes \" \/ \\ \b \f \n \r \t and \uXXXX (either hex case),
// joining a high and a low surrogate escape into one character. They differ
// on an unknown escape (\q), a \u without four hex digits, a backslash that
// ends the text and a lone surrogate:
enum class Unescape {
  lenient,   // request getters: \q gives q, such a \u gives u, a final backslash stays, a lone surrogate is U+FFFD
  verbatim,  // query plans: \q, such a \u and a final backslash stay as written, a lone surrogate is U+FFFD
  strict,    // canonical encoding: each of those stops the decode as a failure, a lone surrogate keeps its 3 bytes
  document,  // Python-semantics reader: strict, the string ends at an unescaped quote and a raw control byte fails
};

// Where a decode stopped; only strict and document stop before the end.
struct Unescaped {
  enum Stop {
    end,              // ran to the end of the text
    quote,            // document: the closing quote
    control_byte,     // document: a raw byte below 0x20
    final_backslash,  // the text ends in a backslash
    unknown_escape,
    short_unicode,    // \u with fewer than four bytes after it
    bad_unicode,      // \u followed by four bytes that are not all hex digits
  };
  Stop stop;
  std::size_t at;  // the text's size, or the offset of the quote, the control byte or the escape's backslash
};

// Appends the decoded text from s[from] on to out. A failure leaves what was
// decoded before it in out.
Unescaped unescape(std::string& out, std::string_view s, Unescape rule, std::size_t from = 0);

// The offset of the first quote, backslash or byte below 0x20 at or after
// i, or s.size(): where a string's plain run ends under the document rule.
std::size_t document_run_end(std::string_view s, std::size_t i);

// The offset of the first byte at or after i (inside a string's content,
// no escape pending) that is neither plain nor part of a well-formed escape
// whose bytes are all in s: the closing quote, a byte below 0x20, a
// backslash that begins no such escape, or s.size().
std::size_t string_scan(std::string_view s, std::size_t i);

// Length of the well-formed escape that starts at s[i]: 2, 6 for \uXXXX, or
// 0 when s[i] is not a backslash that starts one.
std::size_t escape_length(std::string_view s, std::size_t i);

}  // namespace vorn::json
