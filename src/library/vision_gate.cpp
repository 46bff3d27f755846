// Module vision_gate: fixed-threshold decisions on precomputed image
// measures. Sharpness passes from 100, brightness in [20, 235], score from
// 0.5; text is heavy above density 0.1 and strength 3.0.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"

namespace vorn::lib::vision_gate {

// Whether a cached answer should be used: exactly the cache_hit flag.
// Returns: cache_hit, unchanged.
bool should_use_cache(bool cache_hit) { return cache_hit; }

// Whether an image is too poor to analyse: sharpness below 100, or brightness outside [20, 235] (on
// a 0-255 scale).
// Returns: true when any holds.
bool needs_clearer_image(double sharpness, double brightness) {
  return sharpness < 100 || brightness < 20 || brightness > 235;
}

// Whether an image is text-heavy, from caller-measured values: text density above 0.1 and text
// strength above 3.0.
// Returns: true when both hold.
bool is_text_heavy(double density, double strength) { return density > 0.1 && strength > 3.0; }

// Whether an image passes the quality gate: sharp and bright enough (sharpness at least 100,
// brightness in [20, 235]) and a quality score of at least 0.5.
// Returns: true when all hold.
bool quality_gate_passed(double sharpness, double brightness, double score) {
  return !needs_clearer_image(sharpness, brightness) && score >= 0.5;
}

// Routes an image request by the first rule that holds: 0 on a cache hit; 1 for mode 2; 2 when a
// clearer image is needed (sharpness below 100 or brightness outside [20, 235]); 1 when the score
// is below 0.5; for mode 1, 4 when text density is at most 0.1 and 3 otherwise; for mode 0 5 when
// density is above 0.15, else 4. A mode other than 0, 1 or 2 is refused as invalid_arguments naming
// it, a cache hit or not, since it would be routed as mode 0.
// Returns: the route code, 0 to 5.
int64_t route_image_request(double sharpness, double brightness, double score, double density, bool cache_hit,
                            int64_t mode) {
  if (mode < 0 || mode > 2)
    refuse_invalid("vision_gate.route_image_request: unknown mode code " + std::to_string(mode) +
                   " for mode (argument 6); known: 0 general, 1 (routes by text density), 2 (route 1)");
  if (cache_hit) return 0;
  if (mode == 2) return 1;
  if (needs_clearer_image(sharpness, brightness)) return 2;
  if (score < 0.5) return 1;
  if (mode == 1) return density <= 0.1 ? 4 : 3;
  return density > 0.15 ? 5 : 4;
}

const Module& module() {
  static const Module m{"vision_gate", {
      fn("should_use_cache", &should_use_cache),
      fn("needs_clearer_image", &needs_clearer_image),
      fn("is_text_heavy", &is_text_heavy),
      fn("quality_gate_passed", &quality_gate_passed),
      fn("route_image_request", &route_image_request),
  }};
  return m;
}

}  // namespace vorn::lib::vision_gate
