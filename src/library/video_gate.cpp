// Module video_gate: routing rules over measures the caller has computed.
// Route codes: 0 cached, 1 request kind 2, 2 needs a clearer clip, 3 request
// kind 1, 4 keyframes, 5 anything else; the first rule that holds wins.
// Request kinds are 0 (general), 1 and 2; any other kind is refused.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"

namespace vorn::lib::video_gate {

namespace {

// A kind outside the three would be routed as a general request it was not.
void check_kind(const char* function, int64_t request_kind, int position) {
  if (request_kind < 0 || request_kind > 2)
    refuse_invalid(std::string("video_gate.") + function + ": unknown request kind code " +
                   std::to_string(request_kind) + " for request_kind (argument " + std::to_string(position) +
                   "); known: 0 general, 1 (route 3 once the clip is clear), 2 (route 1)");
}

}  // namespace

// Whether a cached answer should be used: exactly the cache_available flag.
// Returns: cache_available, unchanged.
bool should_use_cached_video(bool cache_available) { return cache_available; }

// Whether a clip is too poor to analyse, from caller-measured values: quality_score below 0.35 or
// clarity_penalty above 80.
// Returns: true when either holds (the opposite of `video_gate.quality_gate_passed_video`).
bool needs_clearer_video(double quality_score, double clarity_penalty) {
  return quality_score < 0.35 || clarity_penalty > 80.0;
}

// Whether a clip passes the quality gate: quality_score at least 0.35 and clarity_penalty at most
// 80.
// Returns: true when both hold.
bool quality_gate_passed_video(double quality_score, double clarity_penalty) {
  return quality_score >= 0.35 && clarity_penalty <= 80.0;
}

// Whether a clip is mostly static, from caller-measured values: motion_level at most 4.0 and
// static_ratio (share of still frames) at least 0.85.
// Returns: true when both hold.
bool is_mostly_static_video(double motion_level, double static_ratio) {
  return motion_level <= 4.0 && static_ratio >= 0.85;
}

// Whether to work from keyframes: cut_rate at least 0.2, motion_level at most 4.0, or request kind
// 1. A request kind other than 0, 1 or 2 is refused as invalid_arguments.
// Returns: true when any holds.
bool should_extract_keyframes(double cut_rate, double motion_level, int64_t request_kind) {
  check_kind("should_extract_keyframes", request_kind, 3);
  return cut_rate >= 0.2 || motion_level <= 4.0 || request_kind == 1;
}

// Routes a video request by the first rule that holds: 0 when a cached answer is available; 1 for
// request kind 2; 2 when the clip needs to be clearer (quality below 0.35 or clarity penalty above
// 80); 3 for request kind 1; 4 for keyframe extraction (cut rate at least 0.2 or motion level at
// most 4.0); else 5. reserved_metric is read and not used. A request kind other than 0, 1 or 2 is
// refused as invalid_arguments naming it, a cached answer or not.
// Returns: the route code, 0 (cached) to 5 (anything else).
int64_t route_video_request(double quality_score, double motion_level, [[maybe_unused]] double reserved_metric,
                            double clarity_penalty, double cut_rate, bool cache_available, int64_t request_kind) {
  check_kind("route_video_request", request_kind, 7);
  if (cache_available) return 0;
  if (request_kind == 2) return 1;
  if (needs_clearer_video(quality_score, clarity_penalty)) return 2;
  if (request_kind == 1) return 3;
  if (cut_rate >= 0.2 || motion_level <= 4.0) return 4;
  return 5;
}

const Module& module() {
  static const Module m{"video_gate", {
      fn("should_use_cached_video", &should_use_cached_video),
      fn("needs_clearer_video", &needs_clearer_video),
      fn("quality_gate_passed_video", &quality_gate_passed_video),
      fn("is_mostly_static_video", &is_mostly_static_video),
      fn("should_extract_keyframes", &should_extract_keyframes),
      fn("route_video_request", &route_video_request),
  }};
  return m;
}

}  // namespace vorn::lib::video_gate
