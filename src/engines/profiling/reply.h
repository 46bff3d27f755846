// Reply building shared by the profiling engines.
//
// Every figure goes through Reply::number, which remembers whether any was
// non-finite; finish() then answers {"error":"non_finite_result"} instead of
// a reply holding nan or inf. The text is held to the 64 MB reply frame as
// it grows: an append that would pass it keeps nothing, frees the text and
// leaves too_large() set, after which appends are no-ops. Engines test
// too_large() inside their loops and answer too_large_reply(), the
// result_too_large refusal naming the bytes the reply had reached.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/guard.h"

namespace vorn::profiling {

inline constexpr std::size_t kMaxReplyBytes = guard::kMaxReplyBytes;
inline constexpr std::string_view kNonFiniteReply = "{\"error\":\"non_finite_result\"}";
inline constexpr std::string_view kOutOfMemoryReply = "{\"error\":\"out_of_memory\"}";

// {"error":"result_too_large","message":...} for a reply that reached size bytes.
std::string too_large_reply(uint64_t size);

class Reply {
 public:
  Reply& raw(std::string_view s);
  Reply& ch(char c) { return raw(std::string_view(&c, 1)); }
  Reply& number(double x);
  Reply& integer(int64_t v);
  // "<text>" with the reply escaping of decoded strings.
  Reply& quoted(std::string_view decoded);
  // "<name>" for a name cut out of the request between its quotes.
  Reply& quoted_raw(std::string_view raw_name);
  // The same name without its quotes (see append_raw_name).
  Reply& raw_name(std::string_view raw_name);

  void set_non_finite() { non_finite_ = true; }
  bool too_large() const { return over_; }
  // Bytes the reply holds, or had reached when it passed the frame.
  uint64_t size() const { return over_ ? reached_ : out_.size(); }
  // The refusal of this reply once too_large().
  std::string too_large_reply() const { return profiling::too_large_reply(size()); }
  // The text, non_finite_result, or the refusal past the frame.
  std::string finish();

 private:
  bool fits(std::size_t more);
  void grown();
  void pass(uint64_t size);
  template <class Escape>
  Reply& escaped(std::string_view text, Escape escape);

  std::string out_;
  uint64_t reached_ = 0;
  bool non_finite_ = false;
  bool over_ = false;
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
