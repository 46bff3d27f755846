// Reply-frame checks, after the work, for results whose length a request
// chooses.
//
// What callers rely on: each check refuses the call as result_too_large
// when its reply would pass the 64 MB frame, naming the size the reply would
// reach: the call's envelope (guard::reply_envelope_bytes), the values'
// shortest-form texts and every other byte of the result's text.
// check_list_reply is for a result that is the list, check_rows_reply for
// equal rows given row after row, check_record_reply for a record whose long
// text is in some lists of it (the rest is measured by writing the record
// with them emptied). Results short enough to fit at the longest number
// texts (25 bytes for a Float64, 21 for an Int, with the separator) are
// passed without formatting.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"

namespace vorn::reply {

namespace detail {

// The values' texts with one separator each: at most, and exactly.
inline uint64_t longest_text(std::span<const double> v) { return guard::saturating_product(v.size(), 25); }
inline uint64_t longest_text(std::span<const int64_t> v) { return guard::saturating_product(v.size(), 21); }
// Measuring charges nothing: the backstop looks after each block.
constexpr std::size_t kMeasureBlock = std::size_t{1} << 18;
inline uint64_t values_text(std::span<const double> v) {
  char text[num::kMaxFloatText];
  uint64_t bytes = 0;
  for (std::size_t b = 0; b < v.size(); b += kMeasureBlock) {
    for (double x : v.subspan(b, std::min(kMeasureBlock, v.size() - b)))
      bytes += static_cast<uint64_t>(num::write_float64(text, x) - text) + 1;
    guard::check_cpu_backstop_now();
  }
  return bytes;
}
inline uint64_t values_text(std::span<const int64_t> v) {
  uint64_t bytes = 0;
  for (std::size_t b = 0; b < v.size(); b += kMeasureBlock) {
    for (int64_t x : v.subspan(b, std::min(kMeasureBlock, v.size() - b))) bytes += num::int_text_bytes(x) + 1;
    guard::check_cpu_backstop_now();
  }
  return bytes;
}

// Refuses a reply of other_bytes besides the texts of `lists` (and the
// call's envelope) that would pass the frame.
template <class... Lists>
void check_texts(uint64_t other_bytes, const Lists&... lists) {
  const uint64_t fixed = guard::saturating_sum(guard::reply_envelope_bytes(), other_bytes);
  uint64_t longest = fixed;
  ((longest = guard::saturating_sum(longest, longest_text(lists))), ...);
  if (longest <= guard::kMaxReplyBytes) return;
  uint64_t bytes = fixed;
  ((bytes = guard::saturating_sum(bytes, values_text(lists))), ...);
  if (bytes > guard::kMaxReplyBytes) throw guard::ReplyTooLarge{bytes};
}

}  // namespace detail

// A result that is the list of the values.
template <class T>
void check_list_reply(std::span<const T> values) {
  detail::check_texts(values.empty() ? 2 : 1, values);
}
inline void check_float64_reply(std::span<const double> values) { check_list_reply(values); }

// A result that is `rows` rows of equal length (at least one value), given
// row after row: each row's brackets and the comma after it, less the last
// comma, and the outer brackets.
inline uint64_t rows_other_bytes(uint64_t rows) { return rows == 0 ? 2 : 2 * rows + 1; }
template <class T>
void check_rows_reply(std::span<const T> flat, uint64_t rows) {
  detail::check_texts(rows_other_bytes(rows), flat);
}

// A record whose lists `lists` (members of it, Float64 or Int) hold its long
// text: the rest is measured by writing the record with them emptied. A
// record that cannot be written (a non-finite field) is left to the writer,
// which fails it.
template <class R, class... Lists>
void check_record_reply(R& record, Lists&... lists) {
  std::string rest;
  {
    std::tuple<Lists...> held;
    std::apply([&](auto&... h) { (std::swap(h, lists), ...); }, held);
    try {
      codec::wire_type<R>()->encode(rest, &record, SIZE_MAX);
    } catch (...) {
      rest.clear();
    }
    std::apply([&](auto&... h) { (std::swap(h, lists), ...); }, held);
  }
  if (rest.empty()) return;
  // Each list was written "[]": with its values, "[" and their texts with a
  // separator each, or "[]" still when it has none.
  const uint64_t other = rest.size() - sizeof...(Lists) + ((lists.empty() ? 1u : 0u) + ... + 0u);
  detail::check_texts(other, std::span<const typename Lists::value_type>(lists)...);
}

}  // namespace vorn::reply
