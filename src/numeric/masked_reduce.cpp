/*
 * Folds the values selected by a byte mask into one number in a single forward pass, without
 * allocating or changing the inputs. Each reduction bounds its walk by the same helper and counts
 * participants as it goes; that count then decides whether the answer is valid. Minimum and
 * maximum share one loop, and no state outlives a call.
 */
#include "numeric/masked_reduce.h"

#include <cmath>
#include "core/rtmath.h"

namespace vorn::numeric {

namespace {
std::size_t walk_length(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  // The shorter length keeps both indexes in range, so an empty list or mask gives a walk of no
  // steps.
  return values.size() < mask.size() ? values.size() : mask.size();
}
}  // namespace

MaskedResult masked_sum(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  MaskedResult r;
  double s = 0.0;
  for (std::size_t i = 0, end = walk_length(values, mask); i < end; ++i) {
    if (mask[i] == 0) continue;
    s = s + values[i];
    ++r.n;
  }
  // An empty selection is still a valid sum, 0.0 with n = 0.
  r.ok = true;
  r.value = s;
  return r;
}

MaskedResult masked_mean(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  MaskedResult r;
  double m = 0.0;
  for (std::size_t i = 0, end = walk_length(values, mask); i < end; ++i) {
    if (mask[i] == 0) continue;
    // Counted before the division, so the divisor is at least 1. Averaging in steps also keeps two
    // values of 1e308 finite, where their sum would overflow.
    ++r.n;
    m = m + (values[i] - m) / static_cast<double>(r.n);
  }
  r.ok = r.n > 0;
  r.value = r.ok ? m : 0.0;
  return r;
}

namespace {
MaskedResult extreme(const std::vector<double>& values, const std::vector<uint8_t>& mask, bool want_max) {
  MaskedResult r;
  double v = 0.0;
  for (std::size_t i = 0, end = walk_length(values, mask); i < end; ++i) {
    if (mask[i] == 0) continue;
    const double x = values[i];
    // The n == 0 test keeps the initial 0.0 out of the comparison: the maximum of -3, -5 is -3. A
    // NaN taken first stays, since later comparisons with it are false.
    if (r.n == 0 || (want_max ? x > v : v > x)) v = x;
    ++r.n;
  }
  r.ok = r.n > 0;
  r.value = r.ok ? v : 0.0;
  return r;
}
}  // namespace

MaskedResult masked_min(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  return extreme(values, mask, false);
}

MaskedResult masked_max(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  return extreme(values, mask, true);
}

MaskedResult masked_variance(const std::vector<double>& values, const std::vector<uint8_t>& mask) {
  MaskedResult r;
  double m = 0.0, m2 = 0.0;
  for (std::size_t i = 0, end = walk_length(values, mask); i < end; ++i) {
    if (mask[i] == 0) continue;
    const double x = values[i];
    ++r.n;
    const double d = x - m;
    m = m + d / static_cast<double>(r.n);
    // d uses the mean before this value and x - m the mean after it, so the order of these lines
    // matters. For 2, 4, 6, m2 goes 0, 2, 8 and the variance is 8 / 2 = 4.
    m2 = rt::fma(d, x - m, m2);
  }
  r.ok = r.n >= 2;
  r.value = r.ok ? m2 / static_cast<double>(r.n - 1) : 0.0;
  return r;
}

}  // namespace vorn::numeric
