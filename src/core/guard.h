// The one size guard for anything whose size comes from a request: a single
// allocation above 1 GiB is refused before anything is allocated, and a
// result whose least text could not fit the 64 MB reply frame is refused
// before the work, as writing it would have been.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace vorn::guard {

constexpr uint64_t kMaxAllocationBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxReplyBytes = 64ull * 1024 * 1024;

// Thrown once a reply being written has passed the frame: size is the
// length it had reached. The request's router answers result_too_large.
struct ReplyTooLarge {
  uint64_t size;
};

// count * elem_size without overflow, or UINT64_MAX.
constexpr uint64_t saturating_product(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}
// a + b without overflow, or UINT64_MAX.
constexpr uint64_t saturating_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The bytes glibc's malloc holds for a block of n bytes: the request with
// its 8-byte size word, rounded up to 16, at least 32; none for 0 (an empty
// vector's buffer).
constexpr uint64_t heap_block_bytes(uint64_t n) {
  if (n == 0) return 0;
  const uint64_t chunk = (saturating_sum(n, 8 + 15)) & ~uint64_t{15};
  return chunk < 32 ? 32 : chunk;
}

// True when count elements of elem_size bytes may be allocated at once.
constexpr bool allocation_ok(uint64_t count, uint64_t elem_size) {
  return saturating_product(count, elem_size) <= kMaxAllocationBytes;
}

// Throws (the library family answers its generic failure) when not allowed.
inline void check_allocation(uint64_t count, uint64_t elem_size) {
  if (!allocation_ok(count, elem_size)) refuse_budget("allocation of " + std::to_string(count) + " elements refused");
}

// A library call's reply is {"result":<text>}: these come before the
// result's text, and a closing brace after it.
constexpr uint64_t kResultLeadBytes = 10;
constexpr uint64_t kResultEnvelopeBytes = kResultLeadBytes + 1;

// The bytes of the running call's reply besides its result's text: its own
// envelope, and what the reply it is part of (a batch's) holds around it.
// The call meter keeps the outer part (core/work_meter.h); outside a call,
// kResultEnvelopeBytes.
uint64_t reply_envelope_bytes();

// The least text of one value of each kind: "0.0", "0", "true".
constexpr uint64_t kLeastFloatText = 3;
constexpr uint64_t kLeastIntText = 1;
constexpr uint64_t kLeastFlagText = 4;

// The least text of a list of count values each taking at least least_each
// bytes: the values, the commas between them and the brackets. A list of
// lists is the list of its rows' least text.
constexpr uint64_t least_list_text(uint64_t count, uint64_t least_each) {
  return count == 0 ? 2 : saturating_sum(saturating_product(count, saturating_sum(least_each, 1)), 1);
}

// The least text of a list of count values whose least texts add up to
// texts: theirs, the commas between them and the brackets.
constexpr uint64_t least_list_of_texts(uint64_t count, uint64_t texts) {
  return count == 0 ? 2 : saturating_sum(texts, saturating_sum(count, 1));
}

// The least text of a record whose tag takes tag_bytes and whose fields'
// least texts add up to field_texts:
// {"__corvane_struct":"<tag>","v":[<field>,...]}.
constexpr uint64_t least_record_text(uint64_t tag_bytes, uint64_t fields, uint64_t field_texts) {
  return saturating_sum(saturating_sum(30 + (fields > 0 ? fields - 1 : 0), tag_bytes), field_texts);
}

// The size a reply whose result takes least_text bytes would reach, or 0
// when it fits the frame: the envelope and the text.
inline uint64_t least_refused_reply(uint64_t least_text) {
  const uint64_t reached = saturating_sum(reply_envelope_bytes(), least_text);
  return reached > kMaxReplyBytes ? reached : 0;
}

// Refuses, before the work, a result whose text takes at least least_text
// bytes when its reply could not fit the frame: the call answers
// result_too_large naming the reply's least size, as writing it would.
inline void check_result_text(uint64_t least_text) {
  if (const uint64_t size = least_refused_reply(least_text)) throw ReplyTooLarge{size};
}

// The same for a list of count values each taking at least least_each bytes
// with the comma after it ("0.0," for a Float64): count * least_each,
// less the last comma, and the brackets.
inline void check_result(uint64_t count, uint64_t least_each_with_comma) {
  check_result_text(least_list_text(count, least_each_with_comma == 0 ? 0 : least_each_with_comma - 1));
}
inline void check_result_floats(uint64_t count) { check_result_text(least_list_text(count, kLeastFloatText)); }
inline void check_result_ints(uint64_t count) { check_result_text(least_list_text(count, kLeastIntText)); }
inline void check_result_flags(uint64_t count) { check_result_text(least_list_text(count, kLeastFlagText)); }
// A string of bytes bytes: its quotes, nothing escaped.
inline void check_result_string(uint64_t bytes) { check_result_text(saturating_sum(bytes, 2)); }

// The same refusal for a result whose least text is known only roughly, as
// count values of at least min_bytes_each bytes with their commas: refused
// only when those alone, with what an outer reply holds around the call's,
// pass the frame, naming the reply they would make.
inline void check_result_at_least(uint64_t count, uint64_t min_bytes_each) {
  const uint64_t bytes = saturating_product(count, min_bytes_each);
  const uint64_t envelope = reply_envelope_bytes();
  if (saturating_sum(bytes, envelope - kResultEnvelopeBytes) > kMaxReplyBytes)
    throw ReplyTooLarge{saturating_sum(bytes, envelope)};
}

// Fuzz targets call this once at start: from then on the process runs the
// same paths with far smaller work bounds (work_budget below, the engines'
// run counts, the first reservation for a frame), so that no input takes
// seconds under the sanitizers. Nothing else ever turns it on.
namespace detail {
inline std::atomic<bool> fuzzing_limits{false};
}
inline void set_fuzzing_limits() { detail::fuzzing_limits.store(true, std::memory_order_relaxed); }
inline bool fuzzing_limits() { return detail::fuzzing_limits.load(std::memory_order_relaxed); }

// Inner steps one library call may take, given its real budget: 4,096 times
// less under fuzzing limits.
inline uint64_t work_budget(uint64_t budget) { return fuzzing_limits() ? budget >> 12 : budget; }

}  // namespace vorn::guard
