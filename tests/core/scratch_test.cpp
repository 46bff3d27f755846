// The kept blocks: a block given back serves the next request of up to its
// size, and what is kept stays within its bounds.
#include "core/scratch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::scratch {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Frees every kept block, so that each test starts with none.
void drain() {
  detail::Kept& k = detail::kept();
  std::lock_guard<std::mutex> lock(k.m);
  for (int i = 0; i < kKeptBlocks; ++i) {
    if (k.data[i]) detail::release(k.data[i]);
    k.data[i] = nullptr;
    k.bytes[i] = 0;
  }
}

TEST(KeptBlocks, AGivenBackBlockServesTheNextRequestOfUpToItsSize) {
  drain();
  void* p = take_block(10 * kMiB + 3);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  give_block(p, 10 * kMiB + 3);
  EXPECT_EQ(take_block(12 * kMiB), p);  // the same huge-page count
  give_block(p, 12 * kMiB);
  void* q = take_block(4 * kMiB);  // less than half of it: a new block
  EXPECT_NE(q, p);
  EXPECT_EQ(take_block(7 * kMiB), p);
  detail::release(p);
  detail::release(q);
}

TEST(KeptBlocks, SmallAndHugeBlocksAreNeverKept) {
  drain();
  void* small = take_block(kKeptMinBytes - 1);
  give_block(small, kKeptMinBytes - 1);
  void* huge = take_block(kKeepBytes + 1);
  give_block(huge, kKeepBytes + 1);
  std::lock_guard<std::mutex> lock(detail::kept().m);
  for (int i = 0; i < kKeptBlocks; ++i) EXPECT_EQ(detail::kept().data[i], nullptr);
}

TEST(KeptBlocks, KeptBytesStayWithinTheirBounds) {
  drain();
  std::vector<void*> blocks;
  for (int i = 0; i < kKeptBlocks + 2; ++i) blocks.push_back(take_block(kKeepBytes));
  for (void* p : blocks) give_block(p, kKeepBytes);
  std::size_t total = 0;
  int kept = 0;
  {
    std::lock_guard<std::mutex> lock(detail::kept().m);
    for (int i = 0; i < kKeptBlocks; ++i) {
      total += detail::kept().bytes[i];
      kept += detail::kept().data[i] != nullptr;
    }
  }
  EXPECT_LE(total, kKeptTotalBytes);
  EXPECT_EQ(kept, static_cast<int>(kKeptTotalBytes / kKeepBytes));
  drain();
}

// operator new's plain blocks that the allocator maps apart: one freed is
// kept and serves the next of up to its size, and a hand-back frees it.
TEST(KeptBlocks, AFreedMappedApartPlainBlockServesTheNextOne) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' runtime brings its own operator new";
#else
  keep_at_most(0);
  auto* a = new std::vector<double>(kMapApartBytes / sizeof(double) + 1000);
  const auto at = reinterpret_cast<std::uintptr_t>(a->data());
  delete a;
  EXPECT_GE(kept_bytes(), kMapApartBytes);
  // Somewhat smaller, as the next query's union of a few rows fewer: the same block.
  std::vector<double> b(kMapApartBytes / sizeof(double));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()), at);
  EXPECT_EQ(b.front(), 0.0);  // a vector still clears what it takes
  b = {};
  // Under half its size: a new one; and none kept after a hand-back.
  std::vector<char> small(kMapApartBytes - 1);
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(small.data()), at);
  keep_at_most(0);
  EXPECT_EQ(kept_bytes(), 0u);
  std::vector<double> c(kMapApartBytes / sizeof(double));
  c[0] = 1.0;
  EXPECT_EQ(c[1], 0.0);
#endif
}

TEST(KeptBlocks, KeptPlainBlocksStayWithinTheirBounds) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' runtime brings its own operator new";
#else
  keep_at_most(0);
  {
    std::vector<std::vector<char>> blocks;
    for (int i = 0; i < kKeptBlocks + 2; ++i) blocks.emplace_back(kKeepBytes - kMiB);
    std::vector<char> past(kKeepBytes + 1);  // never kept
  }
  EXPECT_GT(kept_bytes(), 0u);
  EXPECT_LE(kept_bytes(), kKeptTotalBytes);
  keep_at_most(0);
  EXPECT_EQ(kept_bytes(), 0u);
#endif
}

}  // namespace
}  // namespace vorn::scratch
