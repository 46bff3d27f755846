// Reply-frame checks for lists whose length a request chooses.
//
// What callers rely on: check_float64_reply(values, extra_bytes) refuses the
// call as result_too_large, naming the size reached, when the values' text,
// one shortest-form number and one separator each, plus extra_bytes for
// brackets, tags and other fields, would pass the 64 MB reply frame after
// the reply's lead; check_reply_lists does the same for
// Float64 lists and Int lists together. Lists short enough to fit at the
// longest number texts (25 bytes for a Float64, 21 for an Int, with the
// separator) are passed without formatting.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::reply {

inline void check_reply_lists(std::initializer_list<std::span<const double>> floats,
                              std::initializer_list<std::span<const int64_t>> ints, uint64_t extra_bytes) {
  uint64_t longest = extra_bytes;
  for (auto f : floats) longest = guard::saturating_product(f.size(), 25) + longest;
  for (auto l : ints) longest = guard::saturating_product(l.size(), 21) + longest;
  if (longest <= guard::kMaxReplyBytes) return;
  uint64_t bytes = extra_bytes;
  std::string buf;
  auto add = [&](auto append, auto v) {
    buf.clear();
    append(buf, v);
    bytes += buf.size() + 1;
    if (bytes > guard::kMaxReplyBytes) throw guard::ReplyTooLarge{guard::kResultLeadBytes + bytes};
  };
  for (auto f : floats)
    for (double v : f) add([](std::string& b, double x) { num::append_float64(b, x); }, v);
  for (auto l : ints)
    for (int64_t v : l) add([](std::string& b, int64_t x) { num::append_int(b, x); }, v);
}

inline void check_float64_reply(std::span<const double> values, uint64_t extra_bytes = 64) {
  check_reply_lists({values}, {}, extra_bytes);
}

}  // namespace vorn::reply
