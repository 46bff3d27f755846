// Window and difference routines of the time-series statistics.
#include "numeric/rolling.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::numeric {

namespace {

// An exact running sum: non-overlapping partials whose sum is the exact
// sum of everything added (Shewchuk's two-sum expansion), read as the
// correctly rounded total. A sum whose partial overflows turns non-finite.
class ExactSum {
 public:
  void add(double x) {
    std::size_t kept = 0;
    for (double y : partials_) {
      if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
      const double hi = x + y;
      const double lo = y - (hi - x);
      if (lo != 0.0) partials_[kept++] = lo;
      x = hi;
    }
    partials_.resize(kept);
    partials_.push_back(x);
  }

  // The exact total rounded once to nearest, ties to even.
  double value() const {
    std::size_t n = partials_.size();
    if (n == 0) return 0.0;
    double hi = partials_[--n];
    double lo = 0.0;
    while (n > 0) {
      const double x = hi;
      const double y = partials_[--n];
      hi = x + y;
      lo = y - (hi - x);
      if (lo != 0.0) break;
    }
    // A half-way lo rounds toward the next partial's side.
    if (n > 0 && ((lo < 0 && partials_[n - 1] < 0) || (lo > 0 && partials_[n - 1] > 0))) {
      const double y = lo * 2;
      const double x = hi + y;
      if (y == x - hi) hi = x;
    }
    return hi;
  }

 private:
  std::vector<double> partials_;
};

bool window_fits(std::size_t n, int64_t window) { return window >= 1 && static_cast<uint64_t>(window) <= n; }

}  // namespace

std::vector<double> rolling_mean(std::span<const double> values, int64_t window) {
  const std::size_t n = values.size();
  if (!window_fits(n, window)) return {};
  const auto w = static_cast<std::size_t>(window);
  const auto divisor = static_cast<double>(window);
  std::vector<double> out;
  out.reserve(n - w + 1);
  ExactSum s;
  for (std::size_t i = 0; i < w; ++i) s.add(values[i]);
  out.push_back(s.value() / divisor);
  for (std::size_t k = 0; k + w < n; ++k) {
    s.add(-values[k]);
    s.add(values[k + w]);
    out.push_back(s.value() / divisor);
  }
  return out;
}

std::vector<double> rolling_std(std::span<const double> values, int64_t window) {
  const std::size_t n = values.size();
  if (!window_fits(n, window)) return {};
  const auto w = static_cast<std::size_t>(window);
  const std::size_t count = n - w + 1;
  guard::charge(count, w, 2 * guard::kOp);  // two dependent passes over each window
  const auto divisor = static_cast<double>(window);
  std::vector<double> out(count);
  for (std::size_t t = 0; t < count; ++t) {
    double sum = 0.0;
    for (std::size_t i = t; i < t + w; ++i) sum = sum + values[i];
    const double mean = sum / divisor;
    double q = 0.0;
    for (std::size_t i = t; i < t + w; ++i) {
      const double d = values[i] - mean;
      q = rt::fma(d, d, q);
    }
    out[t] = std::sqrt(q / divisor);
    guard::settle_paid(2 * w);
  }
  return out;
}

std::vector<double> series_difference(std::span<const double> values, int64_t order) {
  const uint64_t passes = order < 1 ? 0 : static_cast<uint64_t>(order);
  guard::charge(passes < values.size() ? passes : values.size(), values.size());
  std::vector<double> cur(values.begin(), values.end());
  for (int64_t pass = 0; pass < order && !cur.empty(); ++pass) {
    if (cur.size() < 2) {
      cur.clear();
      break;
    }
    for (std::size_t k = 0; k + 1 < cur.size(); ++k) cur[k] = cur[k + 1] - cur[k];
    cur.pop_back();
    guard::settle_paid(values.size());
  }
  return cur;
}

}  // namespace vorn::numeric
