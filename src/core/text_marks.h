// Where a text's quotes and backslashes are, when it has few of them. The
// transport notes them in the pass that checks a frame's UTF-8 as its bytes
// arrive; while the frame is handled (MarksScope), a string skip that has not
// met its closing quote within a few kilobytes, and the decoding of a long
// string argument, read from the marks where the string ends and whether it
// holds an escape, instead of reading its bytes again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::json {

class TextMarks {
 public:
  // Starts over for a text of n bytes.
  void start(std::size_t n);
  // utf8::valid(piece), for the text's bytes from offset `at` on (pieces come
  // in order, each beginning at a character), noting the quotes and
  // backslashes in it until the text has more than n / 1024 + 64.
  bool check(std::string_view piece, std::size_t at);
  // These marks, for the whole text checked and now at `text`; null when
  // they stopped or the text was not checked whole.
  const TextMarks* of(std::string_view text);
  // Gives back the room held for a large text.
  void release();

  // Whether [b, e) lies in the text.
  bool covers(const char* b, const char* e) const { return base_ != nullptr && b >= base_ && e <= base_ + size_; }
  // The first quote or backslash in [b, e) (a range covers() holds for), or e.
  const char* first_in(const char* b, const char* e) const;
  // The end of the string that runs on from t[i] (a byte no escape is
  // pending on): the position after its closing quote, or t.size(). The
  // text t lies within the marked text.
  std::size_t string_end(std::string_view t, std::size_t i) const;

 private:
  std::vector<uint32_t> at_;  // offsets, ascending
  const char* base_ = nullptr;
  std::size_t size_ = 0, checked_ = 0, cap_ = 0;
  bool whole_ = false;  // noted up to cap_ so far
};

// Puts the marks of the frame being answered in scope (null: none) on this
// thread until it ends; the pool's tasks run in their submitter's scope, so
// that every thread of the call reading the frame's bytes finds them by
// address. The marks are not changed while in scope.
class MarksScope {
 public:
  explicit MarksScope(const TextMarks* marks);
  ~MarksScope();
  MarksScope(const MarksScope&) = delete;
  MarksScope& operator=(const MarksScope&) = delete;

 private:
  const TextMarks* saved_;
};

// The marks in scope on this thread, or null.
const TextMarks* marks_in_scope();
// The marks in scope that cover [b, e), or null.
const TextMarks* marks_covering(const char* b, const char* e);

}  // namespace vorn::json
