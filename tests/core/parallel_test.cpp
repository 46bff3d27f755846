// The worker pool: every item runs once, results match a serial loop, and
// the floating-point mode is set only inside tasks that ask for it.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <stdexcept>
#include <vector>

namespace vorn::parallel {
namespace {

TEST(Parallel, EveryItemRunsOnceAndChunksCoverTheRange) {
  for (int64_t w : {1, 2, 3, 8, 33}) {
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(w));
    parallel_for(w, [&](int64_t i) { hits[static_cast<std::size_t>(i)].fetch_add(1); });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  }
  struct Case {
    int64_t n, w, i, begin, end;
  } cases[] = {{10, 4, 0, 0, 3}, {10, 4, 3, 9, 10}, {9, 4, 3, 9, 9},  {9, 6, 4, 8, 9},
               {9, 6, 5, 9, 9},  {3, 8, 2, 2, 3},   {0, 4, 0, 0, 0}, {5, 1, 0, 0, 5}};
  for (const auto& c : cases) {
    Range r = chunk_range(c.i, c.n, c.w);
    EXPECT_EQ(r.begin, c.begin) << c.n << " " << c.w << " " << c.i;
    EXPECT_EQ(r.end, c.end) << c.n << " " << c.w << " " << c.i;
  }
}

// An item that throws ends the job as it would a serial loop: the error
// comes back to the caller and the items not yet begun never run (a call
// refused in one task does not spend the rest of its work first).
TEST(Parallel, AThrowingItemSkipsTheItemsNotBegun) {
  constexpr int64_t kItems = 20000;
  std::atomic<int64_t> ran{0};
  EXPECT_THROW(parallel_for(kItems,
                            [&](int64_t i) {
                              ran.fetch_add(1);
                              if (i == 0) throw std::runtime_error("refused");
                              volatile double x = 0;
                              for (int k = 0; k < 20000; ++k) x = x + 1.0;
                            }),
               std::runtime_error);
  EXPECT_LT(ran.load(), kItems / 2);
}

TEST(Parallel, ChunkedSumEqualsSerialAndNestedCallsRunInline) {
  const int64_t n = 100000;
  std::vector<double> x(n);
  for (int64_t i = 0; i < n; ++i) x[i] = 1.0 / static_cast<double>(i + 1);
  for (int64_t w : {1, 7}) {
    std::vector<double> part(w, 0.0);
    parallel_for(w, [&](int64_t c) {
      Range r = chunk_range(c, n, w);
      std::vector<int> inner(3, 0);
      parallel_for(3, [&](int64_t k) { inner[k] = 1; });
      for (int64_t i = r.begin; i < r.end; ++i) part[c] += x[i];
      part[c] += inner[0] + inner[1] + inner[2] - 3;
    });
    double serial = 0;
    for (int64_t c = 0; c < w; ++c) {
      Range r = chunk_range(c, n, w);
      double s = 0;
      for (int64_t i = r.begin; i < r.end; ++i) s += x[i];
      EXPECT_EQ(part[c], s);
      serial += s;
    }
    EXPECT_GT(serial, 0);
  }
}

TEST(Parallel, FlushToZeroOnlyInsideTasksThatAskForIt) {
  volatile double tiny = DBL_MIN;
  std::vector<double> flushed(4), kept(4);
  parallel_for(4, [&](int64_t i) { flushed[i] = tiny / 4.0; }, FpMode::flush_denormals);
  parallel_for(4, [&](int64_t i) { kept[i] = tiny / 4.0; });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(flushed[i], 0.0);
    EXPECT_EQ(kept[i], DBL_MIN / 4.0);
  }
  EXPECT_EQ(tiny / 4.0, DBL_MIN / 4.0);  // the caller's mode is restored
}

TEST(Parallel, ExceptionsReachTheCallerAndCoreCountCanBeForced) {
  EXPECT_THROW(parallel_for(5, [](int64_t i) {
                 if (i == 3) throw std::runtime_error("x");
               }),
               std::runtime_error);
  int real = physical_cores();
  EXPECT_GE(real, 1);
  set_physical_cores_for_testing(2);
  EXPECT_EQ(physical_cores(), 2);
  set_physical_cores_for_testing(0);
  EXPECT_EQ(physical_cores(), real);
}

}  // namespace
}  // namespace vorn::parallel
