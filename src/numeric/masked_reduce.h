// Reductions of a list of doubles under a byte mask: position i takes part
// exactly when i is below the mask's length and mask[i] is not 0 (mask bytes
// beyond the values are never read).
//
// What callers rely on:
// - Each walks the values once in increasing order and answers
//   {ok, n (positions that took part), value}.
// - masked_sum: plain sequential double additions from 0.0, no compensation;
//   ok always true.
// - masked_mean: m += (x - m) / n; ok when n > 0.
// - masked_min / masked_max: the first participant, replaced only on a
//   strictly smaller / larger value (ties and NaN keep the earlier one);
//   ok when n > 0.
// - masked_variance: Welford with M2 += d * (x - m) as one fused
//   multiply-add; sample variance M2 / (n - 1), ok when n >= 2.
// - value is 0.0 whenever ok is false.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::numeric {

struct MaskedResult {
  bool ok = false;
  int64_t n = 0;
  double value = 0;
};

MaskedResult masked_sum(const std::vector<double>& values, const std::vector<uint8_t>& mask);
MaskedResult masked_mean(const std::vector<double>& values, const std::vector<uint8_t>& mask);
MaskedResult masked_min(const std::vector<double>& values, const std::vector<uint8_t>& mask);
MaskedResult masked_max(const std::vector<double>& values, const std::vector<uint8_t>& mask);
MaskedResult masked_variance(const std::vector<double>& values, const std::vector<uint8_t>& mask);

}  // namespace vorn::numeric
