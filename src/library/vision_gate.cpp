// Module vision_gate: fixed-threshold decisions on precomputed image
// measures. Sharpness passes from 100, brightness in [20, 235], score from
// 0.5; text is heavy above density 0.1 and strength 3.0.
#include <cstdint>

#include "core/bind.h"

namespace vorn::lib::vision_gate {

bool should_use_cache(bool cache_hit) { return cache_hit; }

bool needs_clearer_image(double sharpness, double brightness) {
  return sharpness < 100 || brightness < 20 || brightness > 235;
}

bool is_text_heavy(double density, double strength) { return density > 0.1 && strength > 3.0; }

bool quality_gate_passed(double sharpness, double brightness, double score) {
  return !needs_clearer_image(sharpness, brightness) && score >= 0.5;
}

// Route codes: 0 cached, 1 mode 2 or a low score, 2 needs a clearer image,
// 3 to 5 by mode and density; the first rule that applies wins.
int64_t route_image_request(double sharpness, double brightness, double score, double density, bool cache_hit,
                            int64_t mode) {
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
