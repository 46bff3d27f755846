#include "numeric/ranks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numeric/sort.h"

namespace vorn::numeric {

namespace {

std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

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
    i = j;
  }
  return ranks;
}

std::vector<std::size_t> stable_order(std::span<const double> v) {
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
