// Sort and top_k against the literal insertion algorithms; join producers on
// every path (serial and parallel build, probe and gather) compared; the
// query memory bound as the pool's tasks see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "columnar/query_limits.h"
#include "core/parallel.h"
#include "query/join.h"
#include "query/kernels.h"
#include "query/window.h"
#include "support/join_reference.h"
#include "support/one_column.h"

namespace vorn::query {

using columnar::column_from_values;
using columnar::count_valid;

namespace {

// A query's memory bound holds for its pool tasks as on its own thread: an
// intermediate of 1 GiB is refused on every task, one of 1 KiB admitted.
TEST(QueryMemoryBound, APoolTaskChecksTheRequestsBound) {
  const guard::CallScope call;
  const columnar::QueryMemoryScope bound(100);
  constexpr int64_t kTasks = 64;
  // One char per task, not vector<bool>, whose packed bits would make neighbouring tasks write to
  // the same byte. Each task touches only its own index, so no lock is needed.
  std::vector<char> refused(kTasks, 0), admitted(kTasks, 0);
  std::vector<std::thread::id> ran(kTasks);
  parallel::parallel_for(kTasks, [&](int64_t i) {
    ran[i] = std::this_thread::get_id();
    try {
      // Expected to throw, so `refused` is set in the handler; were the bound not seen by this
      // task, the flag would stay 0 and the check below would name the task.
      columnar::check_intermediate(uint64_t{1} << 30);
    } catch (const std::runtime_error&) {
      refused[i] = 1;
    }
    try {
      columnar::check_intermediate(1024);
      admitted[i] = 1;
    } catch (const std::runtime_error&) {
    }
  });
  // The flags are read only after parallel_for is done. If no task left the calling thread,
  // nothing was learnt about pool threads, so the test reports a skip after its checks and does
  // not pass quietly.
  bool elsewhere = false;
  for (int64_t i = 0; i < kTasks; ++i) {
    EXPECT_TRUE(refused[i]) << "task " << i;
    EXPECT_TRUE(admitted[i]) << "task " << i;
    elsewhere = elsewhere || ran[i] != std::this_thread::get_id();
  }
  if (!elsewhere) GTEST_SKIP() << "every task ran on the calling thread";
}

using test::one_column;

// The order relation and the two literal algorithms, quadratic on purpose.
bool goes_before(const Column& c, int64_t x, int64_t y, bool desc, bool nulls_last) {
  // Nulls are ranked before any value is looked at, so `desc` does not move them, and two nulls
  // tie. A NaN compares false both ways and so ties with every value, which means this is no
  // strict weak order once NaN is present; -0.0 and 0.0 tie as well.
  bool xn = !row_valid(c, x), yn = !row_valid(c, y);
  if (xn != yn) return nulls_last ? !xn : xn;
  if (xn) return false;
  double a = column_raw_value(c, x), b = column_raw_value(c, y);
  return desc ? a > b : a < b;
}
// Insertion sort that moves a row left only while it goes strictly before its neighbour, so ties
// keep input order. A NaN stops whatever value reaches it: ascending {3, NaN, 1} stays as it is,
// since 1 never gets past the NaN to be compared with 3.
std::vector<int64_t> literal_sort(const Column& c, int64_t n, bool desc, bool nulls_last) {
  std::vector<int64_t> l(n);
  for (int64_t i = 0; i < n; ++i) l[i] = i;
  for (int64_t g0 = 1; g0 < n; ++g0) {
    int64_t h = l[g0], g = g0;
    while (g > 0 && goes_before(c, h, l[g - 1], desc, nulls_last)) l[g] = l[g - 1], --g;
    l[g] = h;
  }
  return l;
}
// Scans from the front and inserts before the first buffered row that r goes before, so ties stay
// in input order. With NaN this differs from the sort: for ascending {3, NaN, 1} and k = 3, row 2
// is placed ahead of row 0 at once, giving {2, 0, 1} where literal_sort gives {0, 1, 2}.
std::vector<int64_t> literal_top_k(const Column& c, int64_t n, int64_t k, bool desc, bool nulls_last) {
  std::vector<int64_t> buf;
  for (int64_t r = 0; r < n; ++r) {
    std::size_t pos = buf.size();
    for (std::size_t i = 0; i < buf.size(); ++i)
      if (goes_before(c, r, buf[i], desc, nulls_last)) {
        pos = i;
        break;
      }
    // A row that belongs after k kept rows is dropped; this also keeps the buffer empty for k = 0.
    if (static_cast<int64_t>(pos) >= k) continue;
    buf.insert(buf.begin() + static_cast<std::ptrdiff_t>(pos), r);
    // Inserting into a full buffer leaves k + 1 rows, and the last of them falls out.
    if (static_cast<int64_t>(buf.size()) > k) buf.pop_back();
  }
  return buf;
}

// Keys are whole numbers centred near zero: `distinct` = 9 gives -4 to 4, and 1 gives only 0. One
// uniform draw per row then picks its fate: below `null_rate` it is null, in the next `nan_rate`
// it is NaN, and above 0.9 a zero becomes -0.0. The same seed and settings always give the same
// rows, and a shorter n gives a prefix of them.
Batch random_keys(int64_t n, uint64_t seed, int distinct, double null_rate, double nan_rate) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(n);
  std::vector<uint8_t> ok(n, 1);
  for (int64_t i = 0; i < n; ++i) {
    v[i] = static_cast<double>(static_cast<int>(rng() % static_cast<uint64_t>(distinct)) - distinct / 2);
    double x = u(rng);
    if (x < null_rate) ok[i] = 0, v[i] = 0;
    else if (x < null_rate + nan_rate) v[i] = NAN;
    else if (v[i] == 0 && x > 0.9) v[i] = -0.0;
  }
  return one_column(v, ok);
}

TEST(Kernels, SortAndTopKEqualTheLiteralAlgorithms) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    // Sizes run from 2 to 59 over these seeds, so k = 100 below always exceeds the row count.
    // Seeds divisible by 3 have no nulls, those divisible by 4 no NaN.
    int64_t n = static_cast<int64_t>(seed * 7 % 60);
    Batch b = random_keys(n, seed, 1 + static_cast<int>(seed % 9), seed % 3 ? 0.2 : 0.0, seed % 4 ? 0.1 : 0.0);
    for (bool desc : {false, true})
      for (bool nl : {false, true}) {
        EXPECT_EQ(sort_permutation(b, 0, desc, nl), literal_sort(b.columns[0], n, desc, nl)) << seed;
        for (int64_t k : {1, 2, 3, 5, 17, 100})
          EXPECT_EQ(top_k_rows(b, 0, k, desc, nl), literal_top_k(b.columns[0], n, k, desc, nl))
              << seed << " k " << k << " desc " << desc << " nulls_last " << nl;
      }
  }
  Batch five = one_column({5, 9, 9, 1});
  // Rows 1 and 2 tie at 9 and come back in input order.
  EXPECT_EQ(top_k_rows(five, 0, 2, true, true), (std::vector<int64_t>{1, 2}));
  Batch nul = one_column({3, 0, 1, 0}, {1, 0, 1, 0});
  EXPECT_EQ(sort_permutation(nul, 0, false, true), (std::vector<int64_t>{2, 0, 1, 3}));
  EXPECT_EQ(sort_permutation(nul, 0, false, false), (std::vector<int64_t>{1, 3, 2, 0}));
  // -0.0 repeats the key 0.0 and the second null repeats the first, so only the first row of each
  // is kept. With no key columns, as in the next check, all rows count as equal and row 0 alone
  // remains.
  EXPECT_EQ(distinct_rows(one_column({0.0, 0, -0.0, 0}, {1, 0, 1, 0}), {0}), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(distinct_rows(nul, {}), (std::vector<int64_t>{0}));
}

TEST(Kernels, MillionRowSortIsFast) {
  Batch b = random_keys(1000000, 5, 1000000, 0.01, 0.0);
  std::vector<int64_t> p = sort_permutation(b, 0, false, true);
  const Column& c = b.columns[0];
  // Checking neighbours is enough: a value straight after a null fails, which proves nulls last,
  // and each value must be at least the one before. The input has no NaN, for which ASSERT_LE
  // would be false.
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (!row_valid(c, p[i])) continue;
    ASSERT_TRUE(row_valid(c, p[i - 1]));
    ASSERT_LE(column_raw_value(c, p[i - 1]), column_raw_value(c, p[i]));
  }
}

// The literal sort in O(n log n): nulls move past everything to their end in
// input order, a NaN value is passed by nothing else, and between NaN rows
// the insertion sort is a stable sort by the order relation.
std::vector<int64_t> reference_sort(const Column& c, int64_t n, bool desc, bool nulls_last) {
  // Nulls are set aside in row order first, because they pass even NaN rows on their way to their
  // end.
  std::vector<int64_t> values, nulls;
  for (int64_t r = 0; r < n; ++r) (row_valid(c, r) ? values : nulls).push_back(r);
  auto before = [&](int64_t x, int64_t y) { return goes_before(c, x, y, desc, nulls_last); };
  auto s = values.begin();
  // Each stretch between NaN rows is sorted alone, and the NaN keeps its place: ascending {4, NaN,
  // 3, 1} gives rows 0, 1, 3, 2. Without NaN inside a stretch, goes_before is a proper order, as
  // std::stable_sort requires. The loop has to visit end() to sort the last stretch, and breaks
  // there before the iterator is advanced past it.
  for (auto i = values.begin();; ++i) {
    if (i == values.end() || std::isnan(column_raw_value(c, *i))) {
      std::stable_sort(s, i, before);
      if (i == values.end()) break;
      s = i + 1;
    }
  }
  std::vector<int64_t> out = nulls_last ? values : nulls;
  const std::vector<int64_t>& tail = nulls_last ? nulls : values;
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Long keys take the radix sort and the chunked top_k, on one task and on
// several: heavy ties, -0.0 beside 0.0, nulls and NaN barriers.
TEST(Kernels, LongSortsAndTopKEqualTheLiteralOrder) {
  Batch mid = random_keys(6000, 11, 40, 0.05, 0.002);
  for (bool desc : {false, true})
    for (bool nl : {false, true}) EXPECT_EQ(sort_permutation(mid, 0, desc, nl), literal_sort(mid.columns[0], 6000, desc, nl));
  // Too long for the quadratic literal_sort, so reference_sort stands in for it. literal_top_k is
  // still usable here, as its work per row is bounded by k.
  const int64_t n = 140000;
  struct Input {
    Batch b;
    bool has_nan;
  } inputs[] = {{random_keys(n, 12, 50, 0.05, 0.0), false},
                {random_keys(n, 13, 100000, 0.0, 0.0), false},
                {random_keys(n, 14, 30, 0.02, 0.0005), true}};
  for (const Input& in : inputs) {
    const Column& c = in.b.columns[0];
    for (bool desc : {false, true})
      for (bool nl : {false, true}) {
        parallel::set_physical_cores_for_testing(4);
        std::vector<int64_t> sorted = reference_sort(c, n, desc, nl);
        EXPECT_EQ(sort_permutation(in.b, 0, desc, nl), sorted) << desc << nl;
        std::vector<int64_t> top30 = top_k_rows(in.b, 0, 30, desc, nl);
        EXPECT_EQ(top30, literal_top_k(c, n, 30, desc, nl)) << " desc " << desc << " nulls_last " << nl;
        // With NaN rows the top_k buffer need not be a prefix of the sort, so these sizes are
        // checked only on inputs that have none.
        for (int64_t k : {1, 1024, 3000})
          if (!in.has_nan) {  // without NaN the buffer is the sorted prefix
            EXPECT_EQ(top_k_rows(in.b, 0, k, desc, nl), std::vector<int64_t>(sorted.begin(), sorted.begin() + k));
          }
        parallel::set_physical_cores_for_testing(1);  // one task: the same rows
        EXPECT_EQ(sort_permutation(in.b, 0, desc, nl), sorted);
        EXPECT_EQ(top_k_rows(in.b, 0, 30, desc, nl), top30);
      }
  }
  EXPECT_EQ(top_k_rows(inputs[2].b, 0, 300, true, false), literal_top_k(inputs[2].b.columns[0], n, 300, true, false));
  parallel::set_physical_cores_for_testing(0);
  std::vector<double> signed_zeros(10000);
  // The 3,333 rows with i % 3 == 2 hold the only negative value and take the first places. The
  // zeros start at place 3333, with rows 0 and 1 in input order although their signs differ.
  for (std::size_t i = 0; i < signed_zeros.size(); ++i) signed_zeros[i] = i % 3 == 0 ? -0.0 : (i % 3 == 1 ? 0.0 : -1e-300);
  Batch z = one_column(signed_zeros);
  std::vector<int64_t> zs = sort_permutation(z, 0, false, true);
  EXPECT_EQ(zs, literal_sort(z.columns[0], 10000, false, true));
  EXPECT_EQ(zs[0], 2);
  EXPECT_EQ(zs[3333], 0);  // -0.0 and 0.0 are one key: input order
  EXPECT_EQ(zs[3334], 1);
}

// Sorts of many pieces merged, on 2 to 9 tasks: equal keys, nulls and NaN
// rows across every piece's edges, input already in order or reversed, one
// key for all rows, keys of a few bits and of all 64, and a second key
// ordering rows that the first left out of row order.
TEST(Kernels, MergedPiecesEqualAStableSort) {
  const int64_t n = 600001;
  std::mt19937_64 rng(77);
  std::vector<std::vector<double>> shapes(6, std::vector<double>(n));
  for (int64_t i = 0; i < n; ++i) {
    shapes[0][i] = static_cast<double>(rng() % 3);                      // three keys
    shapes[1][i] = static_cast<double>(i / 1000);                       // in order, runs of ties
    shapes[2][i] = -static_cast<double>(i);                             // reversed
    shapes[3][i] = 2.5;                                                 // one key
    // The mask clears the lowest exponent bit, so the exponent is never all ones and the value is
    // neither NaN nor infinite.
    shapes[4][i] = std::bit_cast<double>(rng() & 0xFFEFFFFFFFFFFFFFull);  // all 64 bits, never NaN
    shapes[5][i] = i % 5 == 0 ? -0.0 : (i % 5 == 1 ? 0.0 : static_cast<double>(rng() % 1000) - 500);
  }
  std::vector<uint8_t> some_null(n);
  for (int64_t i = 0; i < n; ++i) some_null[i] = rng() % 4 != 0;
  std::vector<double> nan_rows = shapes[0];
  // This sets rows 280,000 and 560,000. Once paired with `some_null`, either acts as a barrier
  // only if its row is not null.
  for (int64_t i = 280000; i < n; i += 280000) nan_rows[i] = NAN;  // long pieces between NaN rows
  std::vector<Batch> inputs;
  for (const std::vector<double>& v : shapes) inputs.push_back(one_column(v));
  // The six shapes are inputs 0 to 5, so this one, three keys with about a quarter null, is
  // inputs[6]; the two-key check below relies on that position.
  inputs.push_back(one_column(shapes[0], some_null));
  inputs.push_back(one_column(shapes[5], some_null));
  inputs.push_back(one_column(nan_rows, some_null));
  for (int cores : {2, 3, 9}) {
    parallel::set_physical_cores_for_testing(cores);
    for (std::size_t s = 0; s < inputs.size(); ++s)
      for (bool desc : {false, true})
        for (bool nl : {false, true})
          EXPECT_EQ(sort_permutation(inputs[s], 0, desc, nl), reference_sort(inputs[s].columns[0], n, desc, nl))
              << "input " << s << " cores " << cores << " desc " << desc << " nulls_last " << nl;
    // Two keys: the second sorts the row order, the first the rows it left.
    Batch two = inputs[6];
    two.columns.push_back(inputs[5].columns[0]);
    two.names.push_back("j");
    two.types.push_back(0);
    for (bool nl : {false, true}) {
      // The expected order is built from the least significant key: sort by the second column,
      // descending, then stable-sort by the first, ascending. The first has only three values and
      // null, so the second key decides the order within very long ties.
      std::vector<int64_t> rows = reference_sort(two.columns[1], n, true, nl);
      const Column& k = two.columns[0];
      std::stable_sort(rows.begin(), rows.end(), [&](int64_t x, int64_t y) { return goes_before(k, x, y, false, nl); });
      EXPECT_EQ(sort_permutation_multi(two, {0, 1}, {0, 1}, nl), rows) << "cores " << cores << " nulls_last " << nl;
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

// Paths are not compared, since callers pass results of different algorithms or core counts.
void expect_same(const JoinIndices& a, const JoinIndices& b, const char* what) {
  EXPECT_EQ(a.left_rows, b.left_rows) << what;
  EXPECT_EQ(a.right_rows, b.right_rows) << what;
  EXPECT_EQ(a.unmatched, b.unmatched) << what;
  EXPECT_EQ(a.null_keys, b.null_keys) << what;
}

TEST(Joins, KernelExamples) {
  Batch left = one_column({1, 2, 2, 3});
  Batch right = one_column({2, 2, 4});
  JoinIndices inner = hash_join_indices(left, 0, right, 0, false);
  EXPECT_EQ(inner.left_rows, (std::vector<int64_t>{1, 1, 2, 2}));
  EXPECT_EQ(inner.right_rows, (std::vector<int64_t>{0, 1, 0, 1}));
  // Unmatched counts the left rows with keys 1 and 3 even though the inner join leaves them out.
  // Keeping them adds one pair each with right row -1, which takes the count from 4 to 6.
  EXPECT_EQ(inner.unmatched, 2);
  JoinIndices outer = hash_join_indices(left, 0, right, 0, true);
  EXPECT_EQ(outer.right_rows, (std::vector<int64_t>{-1, 0, 1, 0, 1, -1}));
  EXPECT_EQ(hash_join_count(left, 0, right, 0, false), 4);
  EXPECT_EQ(hash_join_count(left, 0, right, 0, true), 6);
  Batch l2 = one_column({1, 2, 0, NAN, 5}, {1, 1, 0, 1, 1});
  Batch r2 = one_column({2, 2, 0}, {1, 1, 0});
  // Left row 1 matches two right rows yet is listed once. The null and NaN rows are in neither the
  // semi nor the anti result, so the two do not add up to all the left rows.
  EXPECT_EQ(hash_semi_anti_rows(l2, 0, r2, 0, true), (std::vector<int64_t>{1}));
  EXPECT_EQ(hash_semi_anti_rows(l2, 0, r2, 0, false), (std::vector<int64_t>{0, 4}));
  Batch dr = one_column({10, 11, 13});
  Batch dl = one_column({13, 12, 10.0, 10.5, 0}, {1, 1, 1, 1, 0});
  // 12 lies inside the right side's span but is not held, 10.5 is not whole, and the last key is
  // null. All three count as unmatched, and the null is counted again in `null_keys`.
  JoinIndices d = direct_address_join(dl, 0, dr, 0, true);
  EXPECT_EQ(d.left_rows, (std::vector<int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(d.right_rows, (std::vector<int64_t>{2, -1, 0, -1, -1}));
  EXPECT_EQ(d.unmatched, 3);
  EXPECT_EQ(d.null_keys, 1);
  // The direct join throws on a right side it cannot address: two keys over a span of nine, a
  // repeated key, or a fraction. The keys 10, 11 and 13 above, three over a span of four, were
  // accepted.
  EXPECT_THROW(direct_address_join(dl, 0, one_column({0, 8}), 0, false), std::runtime_error);
  EXPECT_THROW(direct_address_join(dl, 0, one_column({1, 2, 2}), 0, false), std::runtime_error);
  EXPECT_THROW(direct_address_join(dl, 0, one_column({2.5}), 0, false), std::runtime_error);
  Batch ml = one_column({1, 2, 2, 3, 0}, {1, 1, 1, 1, 0});
  Batch mr = one_column({2, 2, 4, 0}, {1, 1, 1, 0});
  JoinIndices m = merge_join(ml, 0, mr, 0, true);
  // The null on the left does not pair with the null on the right, so the last left row gets -1.
  EXPECT_EQ(m.right_rows, (std::vector<int64_t>{-1, 0, 1, 0, 1, -1, -1}));
  EXPECT_EQ(m.unmatched, 3);
  expect_same(m, hash_join_indices(ml, 0, mr, 0, true), "merge vs hash");
  EXPECT_FALSE(is_sorted_nulls_last(one_column({1, 0, 2}, {1, 0, 1}), 0));
  EXPECT_TRUE(is_sorted_nulls_last(one_column({-0.0, 0.0}), 0));
}

// A merge join's count before its pairs is the pairs it makes, those of a
// map of each key to its right rows; where each left row is on one pair
// they are in order, and the joined batch takes the left columns as views.
TEST(Joins, MergeCountIsTheMergePairs) {
  std::vector<double> ids(1000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<double>(i) - 500;
  const test::Side none{{}, {}};
  struct Case {
    const char* name;
    test::Side left, right;
  } cases[] = {
      {"runs on both sides, nulls last", {{1, 2, 2, 3, 0}, {1, 1, 1, 1, 0}}, {{2, 2, 4, 0}, {1, 1, 1, 0}}},
      {"many to many", {{1, 1, 1, 2, 2, 7}, {1, 1, 1, 1, 1, 1}}, {{1, 1, 2, 2, 2, 3}, {1, 1, 1, 1, 1, 1}}},
      {"signed zeros, NaN last", {{-0.0, 0.0, 5, NAN}, {1, 1, 1, 1}}, {{0.0, 5, 6}, {1, 1, 1}}},
      {"each id once", {ids, std::vector<uint8_t>(ids.size(), 1)}, {ids, std::vector<uint8_t>(ids.size(), 1)}},
      {"a repeated right key no left row holds", {{1, 2, 3}, {1, 1, 1}}, {{1, 2, 3, 9, 9}, {1, 1, 1, 1, 1}}},
      {"no right rows", {{1, 2}, {1, 1}}, none},
  };
  for (const Case& c : cases)
    for (bool keep : {false, true}) {
      const std::string what = std::string(c.name) + (keep ? ", left" : ", inner");
      const Batch l = one_column(c.left.v, c.left.ok), r = one_column(c.right.v, c.right.ok);
      const JoinIndices want = test::reference(c.left, c.right, keep);
      const JoinIndices got = merge_join(l, 0, r, 0, keep);
      EXPECT_EQ(merge_join_count(l, 0, r, 0, keep), static_cast<int64_t>(want.left_rows.size())) << what;
      EXPECT_EQ(got.left_rows, want.left_rows) << what;
      EXPECT_EQ(got.right_rows, want.right_rows) << what;
      // `left_in_order` must be true exactly when the left rows are 0, 1, 2 and so on, each once.
      // With no right rows that holds for the left join, which keeps both rows, and not for the
      // inner join, which has no pairs.
      std::vector<int64_t> each(c.left.v.size());
      for (std::size_t i = 0; i < each.size(); ++i) each[i] = static_cast<int64_t>(i);
      EXPECT_EQ(got.left_in_order, want.left_rows == each) << what;
    }
}

TEST(Joins, ParallelPathsEqualSerialPaths) {
  const int64_t n = 524288;
  Batch right = random_keys(n, 7, 300000, 0.01, 0.01);
  Batch left = random_keys(n, 8, 400000, 0.01, 0.01);
  // Same seed and settings as `left`, so this is that table without its last row.
  Batch small_left = random_keys(n - 1, 8, 400000, 0.01, 0.01);
  parallel::set_physical_cores_for_testing(1);
  JoinIndices serial = hash_join_indices(left, 0, right, 0, true);
  EXPECT_EQ(serial.path.build, "radix");
  EXPECT_EQ(serial.path.probe, "serial");
  JoinIndices serial_small = hash_join_indices(small_left, 0, right, 0, false);
  std::string_view gather_path;
  Column g1 = gather_column(right.columns[0], serial.right_rows, &gather_path);
  EXPECT_EQ(gather_path, "serial");
  parallel::set_physical_cores_for_testing(4);
  JoinIndices par = hash_join_indices(left, 0, right, 0, true);
  EXPECT_EQ(par.path.build, "radix");
  EXPECT_EQ(par.path.probe, "parallel");
  expect_same(par, serial, "radix build, parallel probe");
  JoinIndices par_small = hash_join_indices(small_left, 0, right, 0, false);
  EXPECT_EQ(par_small.path.probe, "parallel");
  expect_same(par_small, serial_small, "radix build, parallel probe, inner");
  Column g2 = gather_column(right.columns[0], serial.right_rows, &gather_path);
  EXPECT_EQ(gather_path, "parallel");
  // The gathered column is the join key, and rows with a NaN key are on no pair, so == is not
  // upset by a NaN that differs from itself. Unmatched rows, gathered from -1, are covered by
  // comparing validity.
  EXPECT_EQ(g1.validity, g2.validity);
  EXPECT_EQ(column_raw_values(g1), column_raw_values(g2));
  // A serial build (small right side) followed by the parallel probe.
  Batch small_right = random_keys(1000, 9, 500, 0.01, 0.0);
  JoinIndices chained_par = hash_join_indices(left, 0, small_right, 0, true);
  EXPECT_EQ(chained_par.path.build, "serial");
  EXPECT_EQ(chained_par.path.probe, "parallel");
  parallel::set_physical_cores_for_testing(1);
  expect_same(hash_join_indices(left, 0, small_right, 0, true), chained_par, "serial build, parallel probe");
  // Direct address on dense unique ids, probe serial and parallel.
  std::vector<double> ids(n);
  // 7919 is odd and n is a power of two, so this visits every id from 0 to n - 1 exactly once, as
  // the direct join needs.
  for (int64_t i = 0; i < n; ++i) ids[i] = static_cast<double>((i * 7919) % n);
  Batch dense = one_column(ids);
  JoinIndices ds = direct_address_join(left, 0, dense, 0, true);
  // The core count is still 1 from the serial comparison above.
  EXPECT_EQ(ds.path.probe, "serial");
  parallel::set_physical_cores_for_testing(3);
  JoinIndices dp = direct_address_join(left, 0, dense, 0, true);
  EXPECT_EQ(dp.path.probe, "parallel");
  expect_same(dp, ds, "direct address");
  expect_same(dp, hash_join_indices(left, 0, dense, 0, true), "direct vs hash");
  parallel::set_physical_cores_for_testing(0);
}

TEST(Windows, PartitionsAndFunctions) {
  Batch b;
  b.names = {"p", "o", "v"};
  b.types = {0, 0, 0};
  b.columns = {column_from_values({0, 0, 0, 0}, {1, 0, 1, 0}), column_from_values({10, 10, 20, 5}, {1, 1, 1, 1}),
               column_from_values({1, 0, 3, 4}, {1, 0, 1, 1})};
  b.n_rows = 4;
  WindowPartitions wp = window_partition_order(b, {0}, {1}, {0}, true);
  EXPECT_EQ(window_partition_summary(wp), "2 partitions, largest 2 rows");
  // Rows 0 and 2 share key 0, rows 3 and 1 the null key: nulls form one partition of their own,
  // here after the valued one. Within each, rows go by `o`.
  EXPECT_EQ(wp.order, (std::vector<int64_t>{0, 2, 3, 1}));
  WindowPartitions one = window_partition_order(b, {}, {1}, {0}, true);
  Column rank = window_rank(b, 1, 4, one, false), dense = window_rank(b, 1, 4, one, true);
  // Results are in row order, not window order. Rows 0 and 1 tie at 10 behind row 3, so both rank
  // 2; row 2 then ranks 4, or 3 when dense.
  EXPECT_EQ(column_raw_values(rank), (std::vector<double>{2, 2, 4, 1}));
  EXPECT_EQ(column_raw_values(dense), (std::vector<double>{2, 2, 3, 1}));
  Column cum = window_frame_aggregate(b, 2, 4, one, 0, -1);  // order: rows 3, 0, 1, 2
  // In window order the values are 4, 1, null, 3, so the running sums are 4, 5, 5, 8: a null adds
  // nothing but its row still gets a result.
  EXPECT_EQ(column_raw_values(cum), (std::vector<double>{5, 5, 8, 4}));
  Column framed = window_frame_aggregate(b, 2, 4, one, 1, 1);
  // Here each result is the mean of the row and the one before it, nulls skipped: row 0 gives (4 +
  // 1) / 2 = 2.5, and row 1, itself null, gives 1.
  EXPECT_EQ(column_raw_values(framed), (std::vector<double>{2.5, 1, 3, 4}));
  Column lag = window_shift(b, 2, 4, one, -1);
  // Row 3 has no row before it and row 2 follows the null of row 1, so two of the four are null.
  EXPECT_EQ(count_valid(lag.validity, 4), 2);
  Batch empty = b;
  // The columns still hold four cells; `n_rows` alone makes the batch empty. Without partition
  // columns there is still one partition, of no rows, and with them there is none.
  empty.n_rows = 0;
  EXPECT_EQ(window_partition_summary(window_partition_order(empty, {}, {1}, {}, true)), "1 partitions, largest 0 rows");
  EXPECT_EQ(window_partition_summary(window_partition_order(empty, {0}, {1}, {}, true)), "0 partitions, largest 0 rows");
}

}  // namespace
}  // namespace vorn::query
