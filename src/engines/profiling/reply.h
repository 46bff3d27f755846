// Reply building shared by the profiling engines.
//
// Every figure goes through Reply::number, which remembers whether any was
// non-finite; finish() then answers {"error":"non_finite_result"} instead of
// a reply holding nan or inf. A reply that outgrows the 64 MB reply frame is
// answered {"error":"result_too_large"}; engines test too_large() inside
// their loops so that the text stops growing early.
#pragma once
#include <cstddef>
#include "core/guard.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::profiling {

inline constexpr std::size_t kMaxReplyBytes = guard::kMaxReplyBytes;
inline constexpr std::string_view kNonFiniteReply = "{\"error\":\"non_finite_result\"}";
inline constexpr std::string_view kTooLargeReply = "{\"error\":\"result_too_large\"}";
inline constexpr std::string_view kOutOfMemoryReply = "{\"error\":\"out_of_memory\"}";

struct Reply {
  std::string out;
  bool non_finite = false;

  Reply& raw(std::string_view s) {
    out.append(s);
    return *this;
  }
  Reply& ch(char c) {
    out.push_back(c);
    return *this;
  }
  Reply& number(double x);
  Reply& integer(int64_t v);
  // "<text>" with the reply escaping of decoded strings.
  Reply& quoted(std::string_view decoded);
  // "<name>" for a name cut out of the request between its quotes.
  Reply& quoted_raw(std::string_view raw_name);
  bool too_large() const { return out.size() > kMaxReplyBytes; }
  std::string finish();
};

// Appends a name taken raw from between its quotes in the request so that it
// stays valid JSON string text: valid escapes are kept as written (a name
// without escapes is copied byte for byte), a backslash that starts no valid
// escape is doubled, and control bytes are escaped.
void append_raw_name(std::string& out, std::string_view raw);

// Numbers nested inside a params object text: the text and whether every
// figure in it was finite.
struct ParamsText {
  std::string text;
  bool finite = true;
  void add(std::string_view key, double v, bool first = false);
  void close() { text.push_back('}'); }
};

}  // namespace vorn::profiling
