// A join on text keys against the query memory bound, its peak counted by
// the allocator: every block the program takes through operator new is
// counted by its usable size (as bench/alloc_peak.c counts a worker's;
// under AddressSanitizer, every block its allocator hands out, through its
// hooks), and the most held over the op beside what was held before it is
// the join's peak. The program is this test's alone, for the allocator it
// replaces. A text join whose right table is large holds the right key's codes
// taken into the left key's texts (a new column of the right rows) beside
// the index addressed by those codes, and where the most pairs it could make
// do not fit it counts them first, by the same codes: its estimate must
// count what it holds, so that a bound just under its peak refuses it before
// it is built and a bound just over it answers.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define COUNT_BY_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNT_BY_SANITIZER_HOOKS 1
#endif
#endif
#ifdef COUNT_BY_SANITIZER_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

#include "columnar/query_limits.h"
#include "query/plan.h"

namespace {

std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

void note_taken(int64_t size) {
  const int64_t now = g_in_use.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t seen = g_peak.load(std::memory_order_relaxed);
  while (seen < now && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

#ifdef COUNT_BY_SANITIZER_HOOKS
namespace {

void on_malloc(const volatile void* p, std::size_t size) {
  if (p != nullptr) note_taken(static_cast<int64_t>(size));
}

void on_free(const volatile void* p) {
  if (p != nullptr)
    g_in_use.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
                       std::memory_order_relaxed);
}

[[maybe_unused]] const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

}  // namespace
#else
namespace {

void* counted(void* p) {
  if (p != nullptr) note_taken(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void let_go(void* p) {
  if (p == nullptr) return;
  g_in_use.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

void* must(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return must(counted(std::malloc(n == 0 ? 1 : n))); }
void* operator new[](std::size_t n) { return must(counted(std::malloc(n == 0 ? 1 : n))); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n == 0 ? 1 : n)); }
void operator delete(void* p) noexcept { let_go(p); }
void operator delete[](void* p) noexcept { let_go(p); }
void operator delete(void* p, std::size_t) noexcept { let_go(p); }
void operator delete[](void* p, std::size_t) noexcept { let_go(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { let_go(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { let_go(p); }
#endif

namespace vorn::query {
namespace {

using columnar::column_from_values;

// A text column of `codes` into `texts` (sorted, each once).
Column text_column(const std::vector<std::string>& texts, std::vector<double> codes) {
  const std::vector<uint8_t> ok(codes.size(), 1);
  Column c = column_from_values(std::move(codes), ok);
  c.texts = columnar::text_dictionary(texts);
  return c;
}

std::vector<std::string> numbered(const char* prefix, int64_t count) {
  std::vector<std::string> out;
  char cell[32];
  for (int64_t i = 0; i < count; ++i) {
    std::snprintf(cell, sizeof cell, "%s%07lld", prefix, static_cast<long long>(i));
    out.emplace_back(cell);
  }
  return out;
}

// The left table: 200,000 rows over 100,000 texts ("k0000000" on) and a
// number. The right table "r": 3,000,000 rows over 1,000,000 texts, of
// which the first 10,000 are the left's and the rest ("z...") it lacks,
// and a number: some 60,000 pairs, the right rows' index and remapped key
// the most the join holds.
struct TextJoin {
  Batch left;
  NamedTables tables;

  TextJoin() {
    std::mt19937_64 rng(7);
    const std::vector<std::string> left_texts = numbered("k", 100000);
    std::vector<std::string> right_texts = numbered("k", 10000);
    for (std::string& s : numbered("z", 990000)) right_texts.push_back(std::move(s));
    const auto codes = [&](int64_t rows, int64_t texts) {
      std::vector<double> v(static_cast<std::size_t>(rows));
      for (double& x : v) x = static_cast<double>(rng() % static_cast<uint64_t>(texts));
      return v;
    };
    const auto numbers = [&](int64_t rows) {
      std::vector<double> v(static_cast<std::size_t>(rows));
      for (double& x : v) x = static_cast<double>(rng() % 1000);
      return column_from_values(std::move(v), std::vector<uint8_t>(static_cast<std::size_t>(rows), 1));
    };
    left.names = {"key", "x"};
    left.types = {4, 0};
    left.columns = {text_column(left_texts, codes(200000, 100000)), numbers(200000)};
    left.n_rows = 200000;
    auto right = std::make_shared<Batch>();
    right->names = {"key", "y"};
    right->types = {4, 0};
    right->columns = {text_column(right_texts, codes(3000000, 1000000)), numbers(3000000)};
    right->n_rows = 3000000;
    tables.names = {"r"};
    tables.tables = {right};
  }

  // The join under a bound of `bound` bytes for its intermediates (0: none),
  // with the most it held allocated beside what was held before it.
  OpOutcome run(int64_t bound, int64_t* peak = nullptr) const {
    const guard::CallScope call;
    const columnar::QueryMemoryScope scope(100);
    if (bound > 0) {
      guard::CallMeter* m = guard::current_call_meter();
      m->memory.bound = m->memory.pass_bound = bound;
      m->memory.kept = m->memory.held = 0;
    }
    columnar::take_estimate_peak();
    const int64_t before = g_in_use.load();
    g_peak.store(before);
    OpOutcome out = apply_op(left, R"({"op":"join","table":"r","on":"key","how":"inner"})", false, tables);
    if (peak != nullptr) *peak = g_peak.load() - before;
    return out;
  }
};

TEST(TextJoinMemory, ALargeRightTableIsRefusedJustUnderItsPeakAndAnswersJustOverIt) {
  const TextJoin join;
  int64_t peak = 0;
  const OpOutcome whole = join.run(0, &peak);
  ASSERT_TRUE(whole.ok) << whole.error;
  ASSERT_GT(whole.batch.n_rows, 50000);
  ASSERT_LT(whole.batch.n_rows, 70000);
  const uint64_t estimate = columnar::take_estimate_peak();
  ASSERT_GT(peak, int64_t{40} << 20) << "the right rows' index and key, some 55 MB, are the peak";
  // Just under the peak: refused before the join's tables are built.
  const OpOutcome tight = join.run(peak / 100 * 95);
  EXPECT_FALSE(tight.ok) << "answered under a bound of " << peak / 100 * 95 << " bytes, 95% of its peak of " << peak
                         << " (its estimate " << estimate << ")";
  EXPECT_NE(tight.error.find("intermediate of"), std::string::npos) << tight.error;
  // Just over it: answered, as without a bound.
  const OpOutcome room = join.run(peak / 100 * 115);
  ASSERT_TRUE(room.ok) << "refused under a bound of 115% of its peak of " << peak << " (its estimate " << estimate
                       << "): " << room.error;
  EXPECT_EQ(room.batch.n_rows, whole.batch.n_rows);
}

}  // namespace
}  // namespace vorn::query
