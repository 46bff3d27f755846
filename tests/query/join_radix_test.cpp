// A large right side is joined, against any left rows, in cache-sized
// partitions by the top bits of its keys' hashes. The pairs are those a map
// from each key to its right rows gives, in left-row order, each left row's
// matches in right-row order, whatever the cores; a write cursor that
// disagrees falls back to the serial index and probe with the same pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "core/parallel.h"
#include "query/join.h"
#include "support/join_reference.h"
#include "support/one_column.h"

namespace vorn::query {
namespace {

using test::one_column;
using test::reference;
using test::Side;

// `keys` sparse keys (fractions of up to 10^12, 0.0 among them), `rows`
// right rows of them, each key on one row when rows == keys and on several
// otherwise; `odd` puts -0.0, NaN and nulls among them.
struct Keys {
  std::vector<double> pool;
  Side right;
};

Keys right_side(int64_t keys, int64_t rows, bool odd, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Keys k;
  k.pool.push_back(0.0);
  while (static_cast<int64_t>(k.pool.size()) < keys) k.pool.push_back(static_cast<double>(rng() % 1000000000000ull) / 4);
  for (int64_t r = 0; r < rows; ++r) k.right.v.push_back(k.pool[r < keys ? r : rng() % keys]);
  std::shuffle(k.right.v.begin(), k.right.v.end(), rng);
  k.right.ok.assign(k.right.v.size(), 1);
  if (odd)
    for (std::size_t r = 0; r < k.right.v.size(); ++r) {
      if (k.right.v[r] == 0 && r % 2 == 0) k.right.v[r] = -0.0;
      if (r % 53 == 9) k.right.ok[r] = 0;
      if (r % 59 == 4) k.right.v[r] = NAN;
    }
  return k;
}

// `rows` draws of the pool, a fifth of them (when `odd`) keys no right row
// holds, -0.0, NaN or null.
Side left_side(const std::vector<double>& pool, int64_t rows, bool odd, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double stray[] = {-0.0, 0.0, NAN, 0.125, -1e300, INFINITY, 1e12 + 0.5};
  Side s;
  for (int64_t i = 0; i < rows; ++i) {
    const uint64_t x = rng();
    s.v.push_back(odd && x % 5 == 0 ? stray[(x >> 8) % std::size(stray)] : pool[(x >> 8) % pool.size()]);
    s.ok.push_back(odd && x % 89 == 3 ? 0 : 1);
  }
  return s;
}

TEST(JoinRadix, PartitionedPairsAreTheMappedPairs) {
  const Keys many = right_side(40000, 100000, true, 1), once = right_side(80000, 80000, true, 2),
             ids = right_side(70000, 70000, false, 3);
  struct Case {
    const char* name;
    Side left;
    const Side& right;
  } cases[] = {
      {"keys on several right rows", left_side(many.pool, 60000, true, 11), many.right},
      {"each key on one row, strays and nulls", left_side(once.pool, 50000, true, 12), once.right},
      {"every left row matched once", left_side(ids.pool, 90000, false, 13), ids.right},
      // A few left rows against the large side: partitioned too.
      {"a few left rows, keys on several right rows", left_side(many.pool, 300, true, 15), many.right},
      {"one left row", left_side(once.pool, 1, false, 16), once.right},
  };
  for (const Case& c : cases) {
    const Batch left = one_column(c.left.v, c.left.ok), right = one_column(c.right.v, c.right.ok);
    for (bool keep : {false, true}) {
      const JoinIndices want = reference(c.left, c.right, keep);
      for (int cores : {1, 4}) {
        parallel::set_physical_cores_for_testing(cores);
        const std::string what = std::string(c.name) + (keep ? ", left" : ", inner") + ", cores " + std::to_string(cores);
        const JoinIndices got = hash_join_indices(left, 0, right, 0, keep);
        EXPECT_EQ(got.path.build, "radix") << what;
        EXPECT_EQ(got.path.probe, cores > 1 && c.left.v.size() > 1 ? "parallel" : "serial") << what;
        EXPECT_EQ(got.left_rows, want.left_rows) << what;
        EXPECT_EQ(got.right_rows, want.right_rows) << what;
        EXPECT_EQ(got.unmatched, want.unmatched) << what;
        EXPECT_EQ(got.null_keys, want.null_keys) << what;
        EXPECT_EQ(got.keep_unmatched, keep ? 1 : 0) << what;
        EXPECT_EQ(got.left_in_order, want.left_in_order) << what;
      }
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

TEST(JoinRadix, CursorMismatchFallsBackToTheSerialIndex) {
  const Keys many = right_side(40000, 100000, true, 4);
  const Side l = left_side(many.pool, 60000, true, 14);
  const Batch left = one_column(l.v, l.ok), right = one_column(many.right.v, many.right.ok);
  const JoinIndices want = reference(l, many.right, true);
  parallel::set_physical_cores_for_testing(4);
  inject_join_cursor_fault_for_testing(JoinCursorFault::probe_scatter);
  ::testing::internal::CaptureStdout();
  const JoinIndices got = hash_join_indices(left, 0, right, 0, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "query.join: radix probe write-cursor invariant violated; falling back to the serial build and probe\n");
  EXPECT_EQ(got.path.build, "serial");
  EXPECT_EQ(got.path.probe, "serial");
  EXPECT_EQ(got.left_rows, want.left_rows);
  EXPECT_EQ(got.right_rows, want.right_rows);
  EXPECT_EQ(got.unmatched, want.unmatched);
  EXPECT_EQ(got.null_keys, want.null_keys);
  parallel::set_physical_cores_for_testing(0);
}

}  // namespace
}  // namespace vorn::query
