/*
 * Records quote and backslash offsets while a text's UTF-8 is checked, then answers string scans
 * from that ascending list by binary search. start() comes first, then check() on the pieces in
 * order, then of(), which sets the base address the lookups subtract. MarksScope swaps a
 * thread-local pointer and restores it, so readers find the marks by address.
 */
#include "core/text_marks.h"

#include <algorithm>
#include <limits>

#include "core/utf8.h"

namespace vorn::json {

namespace {
// The marks of the frame this thread answers; the call's pool tasks take
// their submitter's.
thread_local const TextMarks* t_marks = nullptr;
}  // namespace

void TextMarks::start(std::size_t n) {
  at_.clear();
  base_ = nullptr;
  size_ = n;
  checked_ = 0;
  cap_ = n / 1024 + 64;
  whole_ = n <= std::numeric_limits<uint32_t>::max();
}

bool TextMarks::check(std::string_view piece, std::size_t at) {
  if (!whole_ || at != checked_) {
    // After one piece out of order, noting stays off until the next start(), while validation goes
    // on.
    whole_ = false;
    return utf8::valid(piece);
  }
  checked_ += piece.size();
  const bool ok = utf8::valid_noting(piece, '"', '\\', at, at_, cap_);
  if (at_.size() > cap_) whole_ = false;
  return ok;
}

const TextMarks* TextMarks::of(std::string_view text) {
  if (!whole_ || checked_ != size_ || text.size() != size_) return nullptr;
  base_ = text.data();
  return this;
}

void TextMarks::release() {
  // Swapping with an empty vector gives up the capacity, which clear() would keep.
  std::vector<uint32_t>().swap(at_);
  base_ = nullptr;
  whole_ = false;
}

const char* TextMarks::first_in(const char* b, const char* e) const {
  const auto it = std::lower_bound(at_.begin(), at_.end(), static_cast<uint32_t>(b - base_));
  if (it == at_.end() || base_ + *it >= e) return e;
  return base_ + *it;
}

std::size_t TextMarks::string_end(std::string_view t, std::size_t i) const {
  const auto from = static_cast<std::size_t>(t.data() - base_);
  std::size_t pos = from + i;
  const std::size_t end = from + t.size();
  // For a\"b" from 0 the marks are 1, 2, 4: the backslash moves pos to 3, mark 2 is skipped, the
  // result is 5.
  for (auto it = std::lower_bound(at_.begin(), at_.end(), pos); it != at_.end(); ++it) {
    const std::size_t m = *it;
    if (m >= end) break;
    if (m < pos) continue;  // escaped
    if (base_[m] == '"') return m + 1 - from;
    pos = m + 2;  // a backslash escapes the byte after it
  }
  return t.size();
}

MarksScope::MarksScope(const TextMarks* marks) : saved_(t_marks) { t_marks = marks; }
MarksScope::~MarksScope() { t_marks = saved_; }

const TextMarks* marks_in_scope() { return t_marks; }

const TextMarks* marks_covering(const char* b, const char* e) {
  const TextMarks* m = t_marks;
  return m != nullptr && m->covers(b, e) ? m : nullptr;
}

}  // namespace vorn::json
