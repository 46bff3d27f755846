#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

struct RouteResult {
  std::string reply;
  bool shutdown = false;
  bool ping = false;  // answered without work: there is no memory to give back
  // The cursor a stream_next moved, as it was before: put back when the
  // reply cannot be written whole (restore_unsent_cursor).
  std::optional<StreamCursor> moved_cursor = std::nullopt;
};

// Frames from this size on count their call's CPU time from their reading.
inline constexpr std::size_t kArrivalNotedBytes = 4096;

// The refusal of a request that is not one JSON value (RFC 8259: no NaN, no
// bare words, nothing cut short or after the value), naming the offset and
// what was wanted there; empty when it is one.
std::string not_json_refusal(std::string_view request);

// Never fails: every request gets a reply text. read_from_ns is the process
// CPU time at which the frame's payload began to be read (0: not read).
RouteResult route_request(std::string_view request, WorkerState& state, const Inventory& inventory,
                          uint64_t read_from_ns = 0);

}  // namespace vorn::worker
