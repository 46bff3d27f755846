// Edit-distance similarity over bytes, which the string modules answer.
//
// edit_similarity(a, b) = 1 - Levenshtein(a, b) / max(|a|, |b|), in Float64
// from the two counts; 1.0 for two empty texts, 0.0 when exactly one is
// empty. Bytes compare exactly (no case folding). The distance takes
// numeric::edit_distance_steps(|a|, |b|) block steps: callers bound that work
// before calling.
#pragma once
#include <cstddef>
#include <string_view>

#include "numeric/edit_distance.h"

namespace vorn::profiling {

inline double edit_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
  const std::size_t d = numeric::levenshtein_distance(a, b);
  return 1.0 - static_cast<double>(d) / static_cast<double>(longer);
}

}  // namespace vorn::profiling
