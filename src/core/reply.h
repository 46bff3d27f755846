// The reply writer: every reply the worker's own handlers send is written
// through it. It places separators, escapes every string it is given, and
// holds the reply to a byte cap as values are appended: once an append would
// pass the cap nothing more is kept (only counted), so a reply that cannot be
// sent never takes more memory than the cap.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/guard.h"

namespace vorn::reply {

// The transport frame cap: the most a reply may hold.
inline constexpr std::size_t kFrameCapBytes = guard::kMaxReplyBytes;

// String values are escaped under the reply rule unless a caller names
// another (the query engine writes lower-case hex).
using codec::Escape;

class Writer {
 public:
  explicit Writer(std::size_t cap = kFrameCapBytes, Escape rule = Escape::reply);

  Writer& open_object();
  Writer& close_object();
  Writer& open_array();
  Writer& close_array();
  Writer& key(std::string_view name);      // escaped, then ':'
  Writer& string(std::string_view text);   // escaped, quoted
  Writer& raw(std::string_view json);      // a finished JSON value, as is
  Writer& integer(int64_t v);
  Writer& uinteger(uint64_t v);
  Writer& number(double v);                // Float64 text form
  Writer& boolean(bool v);
  Writer& null();
  // The members of an error envelope: "error", "error_code", "error_message",
  // and "detail" when the reason is not empty (cut by quoted_text).
  Writer& error_members(std::string_view code, std::string_view message, std::string_view detail = {});

  void reserve(std::size_t bytes);

  // True once an append would have passed the cap.
  bool over_cap() const { return over_; }
  // Bytes the reply holds, counting what was dropped past the cap.
  uint64_t size() const { return size_; }
  std::size_t cap() const { return cap_; }
  // The text; throws guard::ReplyTooLarge once over_cap(), so a reply cut
  // at the cap is never sent.
  std::string take();

 private:
  void separate();
  void append(std::string_view bytes);
  void append_escaped(std::string_view text);
  template <typename Append>
  void append_number(Append write);

  std::string out_;
  std::string scratch_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  bool over_ = false;
  uint64_t size_ = 0;
  std::size_t cap_;
  Escape rule_;
};

// {"error":"<code>: <message>","error_code":"<code>","error_message":"<message>"},
// with "detail":"<reason>" after them when a reason is given: why the call
// was refused, in a sentence a user can act on.
std::string error_envelope(std::string_view code, std::string_view message, Escape rule = Escape::reply,
                           std::string_view detail = {});
// A detail this engine writes itself, written whole where the one above is
// cut past kQuotedBytes: the note of the names it knows after a name from
// the request (which the detail holds through quoted_text).
struct WholeDetail {
  std::string_view text;
};
std::string error_envelope(std::string_view code, std::string_view message, WholeDetail detail);
// The short form of the engines' own failures, {"error":"<message>"}, with
// the reason as above.
std::string short_error(std::string_view message, std::string_view detail = {});

// The message of a reply refused at the frame cap.
std::string too_large_message(std::string_view what, uint64_t size, std::string_view way_out);

// The refusal of a reply that reached size bytes, in the short error form of
// the engines and the column-rank table:
// {"error":"result_too_large","message":"the reply would hold at least ..."}
std::string too_large_short_error(uint64_t size);

// A name, handle or cursor from a request as an error message quotes it:
// whole up to kQuotedBytes bytes, else its first kQuotedBytes bytes (never
// splitting a character), "..." and its length in bytes.
inline constexpr std::size_t kQuotedBytes = 256;
std::string quoted_text(std::string_view text);

}  // namespace vorn::reply
