// The join producers' write-cursor checks: a forced mismatch after each
// parallel scatter writes its one diagnostic line, re-runs that step
// serially and gives the serial result.
#include <gtest/gtest.h>

#include <random>

#include "core/parallel.h"
#include "query/join.h"

namespace vorn::query {

using columnar::column_from_values;

namespace {

// Two kinds of key column come out of this. With `unique_ids` it holds 0 to n - 1 once each in
// scattered order, as long as n shares no factor with 7919; `distinct` is then never read, so 0
// may be passed for it. Otherwise the keys are random draws below `distinct`, about one in fifty
// of them null.
Batch keys(int64_t n, uint64_t seed, int64_t distinct, bool unique_ids) {
  std::mt19937_64 rng(seed);
  std::vector<double> v(static_cast<std::size_t>(n));
  std::vector<uint8_t> ok(v.size(), 1);
  for (int64_t i = 0; i < n; ++i) {
    v[i] = unique_ids ? static_cast<double>(i * 7919 % n) : static_cast<double>(rng() % distinct);
    if (!unique_ids && rng() % 50 == 0) ok[i] = 0, v[i] = 0;
  }
  Batch b;
  b.n_rows = n;
  b.names = {"k"};
  b.types = {0};
  b.columns = {column_from_values(std::move(v), ok)};
  return b;
}

// The path is left out because the two runs are meant to reach the same pairs by different routes.
void expect_same(const JoinIndices& a, const JoinIndices& b, const std::string& what) {
  EXPECT_EQ(a.left_rows, b.left_rows) << what;
  EXPECT_EQ(a.right_rows, b.right_rows) << what;
  EXPECT_EQ(a.unmatched, b.unmatched) << what;
  EXPECT_EQ(a.null_keys, b.null_keys) << what;
  EXPECT_EQ(a.keep_unmatched, b.keep_unmatched) << what;
}

TEST(JoinFallback, EachCursorMismatchFallsBackToTheSerialStep) {
  const int64_t n = 524288;
  const Batch left = keys(n, 1, 400000, false), big_right = keys(n, 2, 300000, false);
  const Batch small = keys(1000, 3, 700, false), ids = keys(n, 0, 0, true);
  struct Case {
    const char* name;
    JoinCursorFault fault;
    // These refer to the batches declared above, so a Case must not outlive them.
    const Batch &left, &right;
    bool direct, keep;
    std::string line, build, probe;
  } cases[] = {
      {"radix probe", JoinCursorFault::probe_scatter, left, big_right, false, true,
       "query.join: radix probe write-cursor invariant violated; falling back to the serial build and probe\n",
       "serial", "serial"},
      {"probe", JoinCursorFault::probe_scatter, left, small, false, false,
       "query.join: probe scatter write-cursor invariant violated; falling back to the serial probe\n", "serial",
       "serial"},
      {"direct probe", JoinCursorFault::direct_probe_scatter, left, ids, true, true,
       "query.join: direct-address probe scatter write-cursor invariant violated; falling back to the serial "
       "direct-address walk\n",
       "", "serial"},
  };
  auto run = [&](const Case& c) {
    return c.direct ? direct_address_join(c.left, 0, c.right, 0, c.keep)
                    : hash_join_indices(c.left, 0, c.right, 0, c.keep);
  };
  for (const Case& c : cases) {
    // The expected pairs are made on one core before the fault is armed, so the fault is left for
    // the run on four.
    parallel::set_physical_cores_for_testing(1);
    const JoinIndices want = run(c);
    parallel::set_physical_cores_for_testing(4);
    inject_join_cursor_fault_for_testing(c.fault);
    ::testing::internal::CaptureStdout();
    JoinIndices got = run(c);
    // The whole of the captured output is compared, so a missing diagnostic fails and so does a
    // second one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.name;
    if (!c.direct) {
      EXPECT_EQ(got.path.build, c.build) << c.name;
    }
    EXPECT_EQ(got.path.probe, c.probe) << c.name;
    expect_same(got, want, c.name);
  }
  // Each fault was consumed by the scatter it hit (the lines above are
  // exact), and an unarmed join stays parallel and silent.
  ::testing::internal::CaptureStdout();
  // The core count is still 4 from the last pass of the loop. The batches are those of the
  // direct-probe case, so only the missing fault separates this run from the one that fell back.
  const JoinIndices unarmed = run(cases[2]);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(unarmed.path.probe, "parallel");
  parallel::set_physical_cores_for_testing(0);
}

}  // namespace
}  // namespace vorn::query
