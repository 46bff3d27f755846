// Huge-page advice and the hand-back of free pages: the range of an advised
// block, once freed and trimmed, holds no advice for the small blocks that
// take it next.
#include "core/huge_pages.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vorn::huge_pages {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

bool advice_only() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mode.find("[madvise]") != std::string::npos;
}

// A worker's heap takes blocks under 32 MiB and keeps its free pages (the
// thresholds the worker sets). A 24 MiB block advised, written (in huge
// pages) and freed, then trimmed; twenty 1 MiB blocks then carved from it,
// each written at its first byte, fault in a few small pages each: not the
// 2 MiB pages the advice would give them (20 MiB for 20 bytes).
TEST(HugePages, ATrimmedAdvisedRangeGivesTheNextSmallBlocksSmallPages) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator keeps its own heap";
#endif
  if (!advice_only()) GTEST_SKIP() << "the kernel gives huge pages without advice, or none";
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * kMiB));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(512 * kMiB));
  auto* block = static_cast<char*>(std::malloc(24 * kMiB));
  ASSERT_NE(block, nullptr);
  // A block past it keeps it off the heap's top (a smaller free block may
  // take the first ones).
  std::vector<char*> above;
  while (above.size() < 64 && (above.empty() || above.back() < block))
    above.push_back(static_cast<char*>(std::malloc(kMiB)));
  ASSERT_GT(above.back(), block);
  advise(block, 24 * kMiB);
  // (Volatile: writes to a block freed next may be dropped.)
  for (std::size_t i = 0; i < 24 * kMiB; i += 4096) static_cast<volatile char*>(block)[i] = 1;
  std::free(block);
  trim_heaps();
  const long before = resident_kib();
  std::vector<char*> small;
  for (int i = 0; i < 20; ++i) {
    small.push_back(static_cast<char*>(std::malloc(kMiB)));
    static_cast<volatile char*>(small.back())[0] = 1;
  }
  const long grown = resident_kib() - before;
  for (char* p : small) std::free(p);
  for (char* p : above) std::free(p);
  EXPECT_LT(grown, 2048) << "twenty 1-byte writes faulted in " << grown << " KiB";
}

}  // namespace
}  // namespace vorn::huge_pages
