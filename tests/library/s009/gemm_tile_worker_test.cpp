// The GEMM tile worker and the blocked product against the plain element
// chain, bit for bit: for every element acc = C[i][j], then for p ascending
// acc = fma(alpha * A[i][p], B[p][j], acc), the product skipped when alpha is
// 1. Shapes straddle every register block, tile and band edge; inputs carry
// NaN, infinities, -0 and denormals; the rows are split over 1..8 items. The
// whole suite also runs again in a child process on the portable path
// (VORN_CPU_BASELINE=1).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parallel.h"
#include "numeric/gemm.h"
#include "support/baseline_pass.h"

namespace vorn::testing {
namespace {

namespace gemm = vorn::numeric::gemm;

constexpr int64_t kEdges[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 15, 16, 17, 31, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300};
constexpr int kEdgeCount = sizeof kEdges / sizeof kEdges[0];
constexpr double kAlphas[] = {1.0, -0.5, 3.0, 4.9406564584124654e-324};

struct Rng {
  uint64_t x;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
};

// Values in [-2, 2) with full mantissas; with specials, about one in 64 is
// NaN, +-inf, -0 or a denormal.
std::vector<double> values(std::size_t n, uint64_t seed, bool specials) {
  Rng r{seed * 0x9e3779b97f4a7c15ull + 1};
  std::vector<double> v(n);
  for (auto& e : v) {
    const uint64_t x = r.next();
    e = static_cast<double>(static_cast<int64_t>(x >> 11) - (int64_t{1} << 52)) / static_cast<double>(int64_t{1} << 51);
    if (!specials || (x & 63) != 0) continue;
    switch ((x >> 6) % 6) {
      case 0: e = std::numeric_limits<double>::quiet_NaN(); break;
      case 1: e = std::numeric_limits<double>::infinity(); break;
      case 2: e = -std::numeric_limits<double>::infinity(); break;
      case 3: e = -0.0; break;
      case 4: e = 3.0e-310; break;
      default: e = -std::numeric_limits<double>::denorm_min() * 7; break;
    }
  }
  return v;
}

// The element chain as the contract states it.
void reference(std::vector<double>& c, const std::vector<double>& a, const std::vector<double>& b, double alpha,
               int64_t m, int64_t n, int64_t k) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double acc = c[static_cast<std::size_t>(i * n + j)];
      for (int64_t p = 0; p < k; ++p) {
        double x = a[static_cast<std::size_t>(i * k + p)];
        if (alpha != 1.0) x = alpha * x;
        acc = std::fma(x, b[static_cast<std::size_t>(p * n + j)], acc);
      }
      c[static_cast<std::size_t>(i * n + j)] = acc;
    }
}

// Bit for bit, NaN payloads and the sign of zero included.
std::string first_difference(const std::vector<double>& got, const std::vector<double>& want, int64_t n) {
  for (std::size_t e = 0; e < got.size(); ++e) {
    if (std::memcmp(&got[e], &want[e], sizeof(double)) != 0)
      return "C[" + std::to_string(static_cast<int64_t>(e) / n) + "][" + std::to_string(static_cast<int64_t>(e) % n) +
             "] = " + std::to_string(got[e]) + ", chain gives " + std::to_string(want[e]);
  }
  return "";
}

struct Shape {
  int64_t m, n, k;
};

// Every small edge against every other, a few wide and deep shapes, and a
// fixed spread of the large edges.
std::vector<Shape> shapes() {
  std::vector<Shape> s;
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 12; ++y) s.push_back({kEdges[x], kEdges[y], kEdges[(x * 5 + y * 7) % kEdgeCount]});
  // Wider than a packed B block, deeper than a depth panel; short bands
  // over a B of 2^20 values and more (copied a few rows at a time).
  for (const Shape t : {Shape{40, 1030, 20}, Shape{17, 2100, 5}, Shape{130, 1025, 260}, Shape{33, 1021, 513},
                        Shape{8, 1100, 1000}, Shape{13, 4101, 260}, Shape{5, 1030, 1100}, Shape{16, 2050, 515}})
    s.push_back(t);
  Rng r{12345};
  while (s.size() < 404) {
    const Shape t{kEdges[r.next() % kEdgeCount], kEdges[r.next() % kEdgeCount], kEdges[r.next() % kEdgeCount]};
    if (t.m * t.n * t.k <= 4000000) s.push_back(t);
  }
  // Bands of 1 to 16 rows over a B of about 2^20 values (one just below the
  // size that is copied), odd widths and depths: the rows end inside a
  // register block and a depth step.
  for (const Shape t : {Shape{1, 1031, 1019}, Shape{2, 1025, 1027}, Shape{3, 2053, 511}, Shape{4, 1027, 1021},
                        Shape{4, 1031, 1021}, Shape{5, 4099, 257}, Shape{6, 1021, 1031}, Shape{7, 2049, 513},
                        Shape{8, 1031, 1021}, Shape{9, 12289, 87}, Shape{10, 1023, 1033}, Shape{11, 1029, 1025},
                        Shape{12, 4097, 259}, Shape{13, 3001, 351}, Shape{14, 1019, 1039}, Shape{15, 1033, 1023},
                        Shape{16, 1025, 1029}})
    s.push_back(t);
  return s;
}

TEST(GemmTileWorker, EveryItemCountGivesTheElementChain) {
  const std::vector<Shape> all = shapes();
  for (std::size_t t = 0; t < all.size(); ++t) {
    const auto [m, n, k] = all[t];
    const double alpha = kAlphas[t % 4];
    const bool specials = t % 3 == 0;
    const auto a = values(static_cast<std::size_t>(m * k), 3 * t + 1, specials);
    const auto b = values(static_cast<std::size_t>(k * n), 3 * t + 2, specials);
    const auto c0 = values(static_cast<std::size_t>(m * n), 3 * t + 3, specials);
    std::vector<double> want = c0;
    reference(want, a, b, alpha, m, n, k);
    for (int64_t workers : {int64_t{1}, static_cast<int64_t>(t % 8) + 1}) {
      std::vector<double> got = c0;
      for (int64_t w = 0; w < workers; ++w) gemm::gemm_tile_worker(w, got, b, alpha, a, n, k, workers, m);
      const std::string diff = first_difference(got, want, n);
      ASSERT_EQ(diff, "") << "m " << m << ", n " << n << ", k " << k << ", alpha " << alpha << ", " << workers
                          << " items";
    }
  }
}

TEST(GemmTileWorker, ItemsWriteOnlyTheirRows) {
  const int64_t m = 37, n = 29, k = 19;
  const auto a = values(static_cast<std::size_t>(m * k), 7, false);
  const auto b = values(static_cast<std::size_t>(k * n), 8, false);
  for (int64_t workers = 1; workers <= 8; ++workers)
    for (int64_t w = 0; w < workers; ++w) {
      std::vector<double> c(static_cast<std::size_t>(m * n), 0.0);
      gemm::gemm_tile_worker(w, c, b, 1.0, a, n, k, workers, m);
      const int64_t q = m / workers, lo = w * q, hi = w == workers - 1 ? m : lo + q;
      for (int64_t i = 0; i < m; ++i) {
        if (i >= lo && i < hi) continue;
        for (int64_t j = 0; j < n; ++j) ASSERT_EQ(c[static_cast<std::size_t>(i * n + j)], 0.0) << i << " " << j;
      }
    }
}

// The pool's product with denormals flushed: the chain run under the same
// floating-point mode, for every core count.
TEST(GemmTileWorker, BlockedProductOnEveryCoreCountGivesTheElementChain) {
  // The later shapes cross the shared packed B's column groups and blocks
  // and its depth panels, with tiles of 16 to 128 rows.
  const Shape all[] = {{300, 257, 129}, {257, 300, 65},  {256, 256, 256},  {129, 1031, 17},  {16, 4100, 33},
                       {8, 8200, 40},   {9, 7777, 31},   {65, 1100, 300},  {200, 2000, 600}, {517, 130, 513},
                       {17, 3000, 100}, {40, 110, 1100}, {512, 960, 257},  {33, 1057, 256},  {1023, 97, 70},
                       {12, 1200, 900}};
  int t = 0;
  for (const Shape& s : all) {
    const int64_t m = s.m, n = s.n, k = s.k;
    const double alpha = kAlphas[t % 4];
    const auto a = values(static_cast<std::size_t>(m * k), 100 + t, t % 2 == 0);
    const auto b = values(static_cast<std::size_t>(k * n), 200 + t, t % 2 == 0);
    const std::vector<double> zero(static_cast<std::size_t>(m * n), 0.0);
    std::vector<double> want = zero;
    parallel::parallel_for(1, [&](int64_t) { reference(want, a, b, alpha, m, n, k); }, parallel::FpMode::flush_denormals);
    for (int cores : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24}) {
      parallel::set_physical_cores_for_testing(cores);
      std::vector<double> got = zero;
      gemm::blocked_product(a, b, alpha, m, n, k, got);
      parallel::set_physical_cores_for_testing(0);
      ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", n " << n << ", k " << k << ", " << cores
                                                      << " cores";
    }
    ++t;
  }
}

// Called from inside a pool task, the product's items run one after
// another on that thread.
TEST(GemmTileWorker, BlockedProductInsideATaskGivesTheElementChain) {
  const int64_t m = 260, n = 700, k = 300;
  const auto a = values(static_cast<std::size_t>(m * k), 31, true);
  const auto b = values(static_cast<std::size_t>(k * n), 32, true);
  const std::vector<double> zero(static_cast<std::size_t>(m * n), 0.0);
  std::vector<double> want = zero;
  parallel::parallel_for(1, [&](int64_t) { reference(want, a, b, -0.5, m, n, k); }, parallel::FpMode::flush_denormals);
  parallel::set_physical_cores_for_testing(8);
  std::vector<double> got[2] = {zero, zero};
  parallel::parallel_for(2, [&](int64_t w) { gemm::blocked_product(a, b, -0.5, m, n, k, got[w]); });
  parallel::set_physical_cores_for_testing(0);
  for (const auto& g : got) ASSERT_EQ(first_difference(g, want, n), "");
}

// Bands of 4 to 16 rows across a B of 2^20 values or more, the path that
// copies B a few rows at a time: depths one past and one short of a copy's
// depth and below it, widths that split into several column blocks and end
// inside a strip, copy rows padded to an odd count of cache lines or not,
// and the rows split over 1 to 3 items.
TEST(GemmTileWorker, StreamedBandsGiveTheElementChain) {
  const Shape all[] = {{4, 1031, 1019}, {5, 4097, 257},  {6, 1100, 955},  {7, 4095, 259},   {8, 4096, 273},
                       {8, 2032, 529},  {9, 12289, 97},  {10, 2049, 513}, {11, 8191, 129},  {12, 1025, 1039},
                       {13, 3001, 351}, {15, 69907, 15}, {16, 4104, 257}, {16, 1027, 1041}};
  int t = 0;
  for (const Shape& s : all) {
    const int64_t m = s.m, n = s.n, k = s.k;
    const double alpha = kAlphas[t % 4];
    const bool specials = t % 2 == 0;
    const auto a = values(static_cast<std::size_t>(m * k), 500 + t, specials);
    const auto b = values(static_cast<std::size_t>(k * n), 600 + t, specials);
    const auto c0 = values(static_cast<std::size_t>(m * n), 700 + t, specials);
    std::vector<double> want = c0;
    reference(want, a, b, alpha, m, n, k);
    for (int64_t workers = 1; workers <= 3; ++workers) {
      std::vector<double> got = c0;
      for (int64_t w = 0; w < workers; ++w) gemm::gemm_tile_worker(w, got, b, alpha, a, n, k, workers, m);
      ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", n " << n << ", k " << k << ", alpha " << alpha
                                                     << ", " << workers << " items";
    }
    ++t;
  }
}

// The GemmTileWorker tests matching filter, again in a child on the
// portable path. In suites of their own, so CTest runs the portable passes
// beside the native one and beside each other.
void expect_portable_pass(const char* filter) { expect_baseline_pass(filter); }

TEST(GemmTileWorkerPortableCores, PortablePathGivesTheSameBits) {
  expect_portable_pass("GemmTileWorker.BlockedProductOnEveryCoreCount*");
}
TEST(GemmTileWorkerPortableUnset, PortablePathGivesTheSameBits) {
  expect_portable_pass("GemmTileWorker.UnsetProduct*:GemmTileWorker.ItemsWrite*:GemmTileWorker.BlockedProductInsideATask*:"
                       "GemmTileWorker.NaNPayloads*");
}
TEST(GemmTileWorkerPortableItems, PortablePathGivesTheSameBits) {
  expect_portable_pass("GemmTileWorker.EveryItemCount*");
}
TEST(GemmTileWorkerPortableBands, PortablePathGivesTheSameBits) {
  expect_portable_pass("GemmTileWorker.StreamedBands*:GemmTileWorker.BlockedProductOnRowsEndingInsideATile*");
}
// Every test of the suite falls in one of the filters above.
TEST(GemmTileWorkerPortableUnset, FiltersCoverTheSuite) {
  const ::testing::UnitTest& u = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < u.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *u.GetTestSuite(i);
    if (std::string(suite.name()) != "GemmTileWorker") continue;
    const std::vector<std::string> prefixes = {"BlockedProductOnEveryCoreCount", "UnsetProduct", "ItemsWrite",
                                               "BlockedProductInsideATask", "NaNPayloads", "EveryItemCount",
                                               "StreamedBands", "BlockedProductOnRowsEndingInsideATile"};
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const std::string name = suite.GetTestInfo(t)->name();
      bool covered = false;
      for (const auto& p : prefixes) covered = covered || name.rfind(p, 0) == 0;
      EXPECT_TRUE(covered) << name << " runs on no portable pass";
    }
  }
}

// NaNs of distinct payloads in A, B and C: a NaN factor's payload replaces
// a NaN accumulator's, and an accumulator's NaN survives finite factors, as
// in the chain's fma. (When both factors are NaN the payload depends on
// which one the compiler passes first, so A's NaNs sit at even inner
// indices and B's at odd ones.)
TEST(GemmTileWorker, NaNPayloadsFollowTheElementChain) {
  auto nan_with = [](uint64_t payload) {
    const uint64_t bits = 0x7ff8000000000000ull | payload;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  };
  const double nan_a = nan_with(0xa1), nan_b = -nan_with(0xb2), nan_c = nan_with(0xc3);
  for (const Shape s : {Shape{37, 50, 70}, Shape{21, 29, 300}, Shape{130, 100, 259}}) {
    const auto [m, n, k] = s;
    auto a = values(static_cast<std::size_t>(m * k), 71, false);
    auto b = values(static_cast<std::size_t>(k * n), 72, false);
    auto c0 = values(static_cast<std::size_t>(m * n), 73, false);
    for (int64_t i = 0; i < m; ++i)
      for (int64_t p = 0; p < k; p += 2)
        if ((i + p) % 29 == 0) a[static_cast<std::size_t>(i * k + p)] = nan_a;
    for (int64_t p = 1; p < k; p += 2)
      for (int64_t j = 0; j < n; ++j)
        if ((p + 2 * j) % 31 == 0) b[static_cast<std::size_t>(p * n + j)] = nan_b;
    for (int64_t e = 0; e < m * n; e += 7) c0[static_cast<std::size_t>(e)] = nan_c;
    for (const double alpha : {1.0, -0.5}) {
      std::vector<double> want = c0;
      reference(want, a, b, alpha, m, n, k);
      for (int64_t workers : {1, 3}) {
        std::vector<double> got = c0;
        for (int64_t w = 0; w < workers; ++w) gemm::gemm_tile_worker(w, got, b, alpha, a, n, k, workers, m);
        ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", k " << k << ", " << workers << " items";
      }
      for (int cores : {1, 8}) {
        parallel::set_physical_cores_for_testing(cores);
        std::vector<double> got = c0;
        gemm::blocked_product(a, b, alpha, m, n, k, got);
        parallel::set_physical_cores_for_testing(0);
        ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", k " << k << ", " << cores << " cores";
      }
    }
  }
}

// The shared packed B's tiles: row counts that end inside a tile, odd
// numbers of tiles, one or several column blocks, a last group of one
// column.
TEST(GemmTileWorker, BlockedProductOnRowsEndingInsideATileGivesTheElementChain) {
  // (Not the denormal alpha: flushed, it makes NaNs of alpha * inf, which
  // can meet B's NaNs of the other sign in one product.)
  const Shape all[] = {{1000, 1100, 300}, {777, 250, 97}, {145, 2000, 40}, {2100, 97, 19}};
  int t = 0;
  for (const Shape& s : all) {
    const int64_t m = s.m, n = s.n, k = s.k;
    const double alpha = kAlphas[t % 3];
    const auto a = values(static_cast<std::size_t>(m * k), 300 + t, true);
    const auto b = values(static_cast<std::size_t>(k * n), 400 + t, true);
    const auto c0 = values(static_cast<std::size_t>(m * n), 500 + t, false);
    std::vector<double> want = c0;
    parallel::parallel_for(1, [&](int64_t) { reference(want, a, b, alpha, m, n, k); }, parallel::FpMode::flush_denormals);
    for (int cores : {2, 3, 8, 15}) {
      parallel::set_physical_cores_for_testing(cores);
      std::vector<double> got = c0;
      gemm::blocked_product(a, b, alpha, m, n, k, got);
      parallel::set_physical_cores_for_testing(0);
      ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", n " << n << ", k " << k << ", " << cores
                                                      << " cores";
    }
    ++t;
  }
}

// The unset-C entry never reads C: over a C of NaNs and infinities it gives
// the chain from +0.0, on shared tiles (edge rows and columns, one and
// several depth panels), column ranges, row bands and the single item.
TEST(GemmTileWorker, UnsetProductGivesTheChainFromZero) {
  const Shape all[] = {{1, 1, 1},       {3, 5, 7},       {17, 13, 1},     {17, 1021, 257}, {129, 1021, 257},
                       {300, 257, 129}, {255, 97, 513},  {16, 4100, 33},  {9, 7777, 31},   {65, 1100, 300},
                       {200, 2000, 600}, {1023, 97, 70}, {12, 1200, 900}, {4, 1031, 1019}, {128, 1020, 256}};
  int t = 0;
  for (const Shape& s : all) {
    const int64_t m = s.m, n = s.n, k = s.k;
    const double alpha = kAlphas[t % 3];
    const auto a = values(static_cast<std::size_t>(m * k), 800 + t, t % 2 == 0);
    const auto b = values(static_cast<std::size_t>(k * n), 900 + t, t % 2 == 0);
    std::vector<double> junk(static_cast<std::size_t>(m * n));
    for (std::size_t e = 0; e < junk.size(); ++e)
      junk[e] = e % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                           : (e % 3 == 1 ? -std::numeric_limits<double>::infinity() : -0.0);
    std::vector<double> want(junk.size(), 0.0);
    parallel::parallel_for(1, [&](int64_t) { reference(want, a, b, alpha, m, n, k); }, parallel::FpMode::flush_denormals);
    for (int cores : {1, 2, 3, 5, 8, 15}) {
      parallel::set_physical_cores_for_testing(cores);
      std::vector<double> got = junk;
      gemm::blocked_product_unset(a, b, alpha, m, n, k, got);
      parallel::set_physical_cores_for_testing(0);
      ASSERT_EQ(first_difference(got, want, n), "") << "m " << m << ", n " << n << ", k " << k << ", " << cores
                                                      << " cores";
    }
    ++t;
  }
}

}  // namespace
}  // namespace vorn::testing
