// stats on worker_s022 with lists too long for a case file: the sorts and
// order statistics against std::sort. Without NaN and without zeros of both
// signs, equal values have equal bits, so every correct sort answers the
// same list; the order statistics follow from it by the linear
// interpolation written out below.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class Stats : public LibrarySuite<kWorker> {};

const std::string M = "stats";

std::string list_text(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    out += num::format_float64(v[i]);
  }
  return out + "]";
}

// Deterministic shapes: random with repeats, sorted, reversed, organ pipe,
// sawtooth, all equal, and few distinct values.
std::vector<std::vector<double>> shapes(int n) {
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<std::vector<double>> out(7, std::vector<double>(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    out[0][k] = static_cast<double>(static_cast<int64_t>(next() % 2001) - 1000) / 8;
    out[1][k] = i;
    out[2][k] = n - i;
    out[3][k] = i < n / 2 ? i : n - i;
    out[4][k] = i % 37;
    out[5][k] = 3.5;
    out[6][k] = static_cast<double>(next() % 3);
  }
  return out;
}

TEST_F(Stats, FastSortMatchesAnySortedOrder) {
  const int n = 20000;
  for (const auto& v : shapes(n)) {
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(call(M, "fast_sort", "[" + list_text(v) + "," + std::to_string(n) + "]"),
              mutated("null", "{\"0\":" + list_text(sorted) + "}"));
    // only a prefix: the rest stays where it was
    std::vector<double> part = v;
    std::sort(part.begin(), part.begin() + n / 3);
    EXPECT_EQ(call(M, "fast_sort", "[" + list_text(v) + "," + std::to_string(n / 3) + "]"),
              mutated("null", "{\"0\":" + list_text(part) + "}"));
  }
}

double interpolated(const std::vector<double>& s, double q) {
  if (s.empty()) return 0.0;
  if (s.size() == 1) return s[0];
  q = std::min(1.0, std::max(0.0, q));
  const double pos = q * static_cast<double>(s.size() - 1);
  const auto k = static_cast<std::size_t>(pos);
  if (k + 1 >= s.size()) return s.back();
  const double f = pos - static_cast<double>(k);
  const double d = s[k + 1] - s[k];
  return s[k] + f * d;
}

TEST_F(Stats, OrderStatisticsOfLongLists) {
  const int n = 5001;
  for (auto v : shapes(n)) {
    v[7] = 1e300;  // large but finite; a non-finite value is dropped
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const std::string args = list_text(v) + "," + std::to_string(n);
    EXPECT_EQ(call(M, "sort_values", "[" + args + "]"), ok(list_text(s)));
    EXPECT_EQ(call(M, "median", "[" + args + "]"), ok(num::format_float64(interpolated(s, 0.5))));
    for (double q : {0.0, 0.01, 0.25, 0.333, 0.9, 0.999, 1.0})
      EXPECT_EQ(call(M, "quantile", "[" + args + "," + num::format_float64(q) + "]"),
                ok(num::format_float64(interpolated(s, q))))
          << q;
    for (int p : {1, 5, 50, 95, 99})
      EXPECT_EQ(call(M, "percentile", "[" + args + "," + std::to_string(p) + "]"),
                ok(num::format_float64(interpolated(s, p / 100.0))))
          << p;
    // pctile reads the list as it stands
    EXPECT_EQ(call(M, "pctile", "[" + args + ",95]"), ok(num::format_float64(v[(95 * (n - 1)) / 100])));
  }
}

// The reply to a failed sort carries nothing, and the worker goes on.
TEST_F(Stats, RefusedListsLeaveTheWorkerServing) {
  std::vector<double> v(30000, 1.0);
  std::string text = list_text(v);
  text.insert(text.size() - 1, ",1e999");
  EXPECT_EQ(call(M, "fast_sort", "[" + text + ",30001]"), generic(M, "fast_sort"));
  EXPECT_EQ(call(M, "compute_mean", "[" + text + ",30002]"), generic(M, "compute_mean"));
  EXPECT_EQ(call(M, "median", "[[3,1,2],3]"), ok("2.0"));
}

}  // namespace
}  // namespace vorn::testing
