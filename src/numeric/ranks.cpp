#include "numeric/ranks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/work_meter.h"
#include "numeric/sort.h"

namespace vorn::numeric {

namespace {

std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// Each pass over a list reports its values as paid work (the caller pays
// the ranking before it), so the CPU backstop looks as the passes run.
void report_pass(std::size_t n) { guard::settle_paid(n * guard::kOp); }

// Assigns the ranks along order, a group running while same(v, first) holds.
template <class Same>
std::vector<double> ranks_along(std::span<const double> v, const std::vector<std::size_t>& order, Same same) {
  const std::size_t n = order.size();
  std::vector<double> ranks(n);
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && same(v[order[j]], v[order[i]])) ++j;
    const double rank = static_cast<double>(i + j - 1) * 0.5 + 1.0;
    for (std::size_t k = i; k < j; ++k) ranks[order[k]] = rank;
    report_pass(j - i);
    i = j;
  }
  return ranks;
}

// Lists from this long, without NaNs, are ordered by a radix sort.
constexpr std::size_t kRadixFrom = 256;

// The order std::stable_sort by < gives a list without NaNs: a stable LSD
// radix sort of (key, index) by bytes, skipping bytes every key shares.
std::vector<std::size_t> radix_order(std::span<const double> v) {
  const std::size_t n = v.size();
  std::vector<uint64_t> keys(n), keys2(n);
  std::vector<uint32_t> index(n), index2(n);
  std::vector<std::array<uint32_t, 256>> counts(8, std::array<uint32_t, 256>{});
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t k = order_key(v[i] == 0.0 ? 0.0 : v[i]);  // -0.0 and +0.0 one key
    keys[i] = k;
    index[i] = static_cast<uint32_t>(i);
    for (int b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 255];
  }
  report_pass(n);
  for (int b = 0; b < 8; ++b) {
    std::array<uint32_t, 256>& c = counts[b];
    if (c[(keys[0] >> (8 * b)) & 255] == n) continue;
    uint32_t at = 0;
    for (uint32_t& x : c) {
      const uint32_t here = x;
      x = at;
      at += here;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t to = c[(keys[i] >> (8 * b)) & 255]++;
      keys2[to] = keys[i];
      index2[to] = index[i];
    }
    keys.swap(keys2);
    index.swap(index2);
    report_pass(n);
  }
  return std::vector<std::size_t>(index.begin(), index.end());
}

std::vector<std::size_t> stable_order(std::span<const double> v) {
  if (v.size() >= kRadixFrom && v.size() <= UINT32_MAX &&
      std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); }))
    return radix_order(v);
  std::vector<std::size_t> order = identity(v.size());
  std::stable_sort(order.begin(), order.end(), [v](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  return order;
}

}  // namespace

std::vector<double> average_ranks_nan_segments(std::span<const double> values) {
  std::vector<std::size_t> order = identity(values.size());
  nan_segment_order(order, values);
  return ranks_along(values, order, [](double a, double b) { return a == b; });
}

std::vector<double> average_ranks_stable(std::span<const double> values) {
  return ranks_along(values, stable_order(values), [](double a, double b) { return a == b; });
}

std::vector<double> average_ranks_within(std::span<const double> values, double tolerance) {
  return ranks_along(values, stable_order(values),
                     [tolerance](double a, double first) { return std::fabs(a - first) < tolerance; });
}

}  // namespace vorn::numeric
