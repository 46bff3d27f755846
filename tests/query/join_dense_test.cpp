// A right key of whole numbers held once a row over a narrow span is joined
// through its ranked index; every other right key through the hash index.
// Either way the pairs are those a map from each key to its right rows
// gives, in left-row order, each left row's matches in right-row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/parallel.h"
#include "query/join.h"
#include "support/join_reference.h"
#include "support/one_column.h"

namespace vorn::query {

using columnar::column_from_values;

namespace {

using test::one_column;
using test::reference;
using test::Side;

// Right: the ids lo .. lo + n - 1 shuffled, every 37th row null and every
// 41st NaN. Left: `rows` draws of those ids and of keys that match none or
// are null (just outside the span, halves, -0.0, infinities, NaN, huge).
Side ids(int64_t lo, int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Side s;
  for (int64_t i = 0; i < n; ++i) s.v.push_back(static_cast<double>(lo + i));
  std::shuffle(s.v.begin(), s.v.end(), rng);
  s.ok.assign(s.v.size(), 1);
  for (std::size_t r = 0; r < s.v.size(); ++r) {
    if (r % 37 == 5) s.ok[r] = 0;
    if (r % 41 == 7) s.v[r] = NAN;
  }
  return s;
}

Side probes(int64_t lo, int64_t n, int64_t rows, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double odd[] = {static_cast<double>(lo - 1), static_cast<double>(lo + n), lo + 0.5, -0.0, 0.0, INFINITY,
                        -INFINITY, NAN, 1e300, -1e300, 9007199254740993.0, static_cast<double>(lo + n - 1) + 0.25};
  Side s;
  for (int64_t i = 0; i < rows; ++i) {
    const uint64_t x = rng();
    s.v.push_back(x % 5 == 0 ? odd[(x >> 8) % std::size(odd)] : static_cast<double>(lo + static_cast<int64_t>((x >> 8) % n)));
    s.ok.push_back(x % 97 == 3 ? 0 : 1);
  }
  return s;
}

TEST(JoinDense, RankedAndHashIndexesGiveTheMappedPairs) {
  struct Case {
    const char* name;
    Side left, right;
    std::string build;  // the path's build at 4 cores
  };
  Side dup = ids(-20, 3000, 3);
  dup.v[10] = dup.v[11];  // a key on two rows
  dup.ok[10] = dup.ok[11] = 1;
  Side half = ids(0, 3000, 4);
  half.v[12] = 7.5, half.ok[12] = 1;
  Side wide = ids(0, 3000, 5);
  wide.v[13] = 1e9, wide.ok[13] = 1;  // a span of some 330,000 keys a row
  Side zero = ids(-1500, 3000, 6);
  for (std::size_t r = 0; r < zero.v.size(); ++r)
    if (zero.ok[r] && zero.v[r] == 0) zero.v[r] = -0.0;
  Case cases[] = {
      {"ids from a negative key", probes(-1000, 4000, 20000, 11), ids(-1000, 4000, 1), "dense"},
      {"ids, -0.0 among them", probes(-1500, 3000, 20000, 12), zero, "dense"},
      {"ids, large left", probes(7, 5000, 600000, 13), ids(7, 5000, 2), "dense"},
      {"large right of ids", probes(1, 600000, 600000, 14), ids(1, 600000, 7), "dense"},
      {"a key on two rows", probes(-20, 3000, 20000, 15), dup, "serial"},
      {"a key that is not whole", probes(0, 3000, 20000, 16), half, "serial"},
      {"a span too wide", probes(0, 3000, 20000, 17), wide, "serial"},
  };
  for (const Case& c : cases) {
    const Batch left = one_column(c.left.v, c.left.ok), right = one_column(c.right.v, c.right.ok);
    for (bool keep : {false, true}) {
      const JoinIndices want = reference(c.left, c.right, keep);
      for (int cores : {1, 4}) {
        parallel::set_physical_cores_for_testing(cores);
        const std::string what = std::string(c.name) + (keep ? ", left" : ", inner") + ", cores " + std::to_string(cores);
        const JoinIndices got = hash_join_indices(left, 0, right, 0, keep);
        if (cores == 4) {
          EXPECT_EQ(got.path.build, c.build) << what;
        }
        EXPECT_EQ(got.left_rows, want.left_rows) << what;
        EXPECT_EQ(got.right_rows, want.right_rows) << what;
        EXPECT_EQ(got.unmatched, want.unmatched) << what;
        EXPECT_EQ(got.null_keys, want.null_keys) << what;
        EXPECT_EQ(hash_join_count(left, 0, right, 0, keep), static_cast<int64_t>(want.left_rows.size())) << what;
      }
    }
  }
  parallel::set_physical_cores_for_testing(0);
}


// The joined batch's cells are those of the left row and the right row of
// each pair, the left's nulls and texts kept, where every left row is on one
// pair in order (the left columns then taken as they are) and where not.
TEST(JoinedBatch, CellsOfEachPairsRows) {
  const Side right = ids(100, 5000, 21);
  std::vector<double> matchable;
  for (std::size_t r = 0; r < right.v.size(); ++r)
    if (right.ok[r] && !std::isnan(right.v[r])) matchable.push_back(right.v[r]);
  struct Case {
    const char* name;
    double stray;  // the key of left row 9 (0: a right key like the others)
    bool keep;
  };
  const Case cases[] = {
      {"every left row matched, inner", 0, false},
      {"a left row unmatched, inner", 99.5, false},
      {"a left row unmatched, left", 99.5, true},
      {"a left key null, left", NAN, true},
  };
  std::mt19937_64 rng(22);
  for (const Case& c : cases) {
    // Three columns (key, numbers with nulls, text codes) over 3 + 600,003
    // rows, sliced from row 3: the views begin past their buffers' first row.
    const int64_t n = 600003;
    std::vector<double> k, x, t;
    std::vector<uint8_t> x_ok;
    for (int64_t i = 0; i < n + 3; ++i) {
      k.push_back(matchable[rng() % matchable.size()]);
      x.push_back(static_cast<double>(i) * 0.5);
      x_ok.push_back(i % 13 == 4 ? 0 : 1);
      t.push_back(static_cast<double>(i % 3));
    }
    if (c.stray != 0) k[12] = c.stray;
    Batch whole;
    whole.n_rows = n + 3;
    whole.names = {"k", "x", "t"};
    whole.types = {3, 3, 4};
    whole.columns = {column_from_values(k, std::vector<uint8_t>(k.size(), 1)), column_from_values(x, x_ok),
                     column_from_values(t, std::vector<uint8_t>(t.size(), 1))};
    const columnar::Texts dict = columnar::text_dictionary({"a", "b", "c"});
    whole.columns[2].texts = dict;
    const Batch left = columnar::batch_slice(whole, 3, n);
    Batch rb = one_column(right.v, right.ok);
    std::vector<double> w;
    for (std::size_t r = 0; r < right.v.size(); ++r) w.push_back(static_cast<double>(r) + 0.25);
    rb.names.push_back("w"), rb.types.push_back(3);
    rb.columns.push_back(column_from_values(w, std::vector<uint8_t>(w.size(), 1)));
    Side ls{std::vector<double>(k.begin() + 3, k.end()), std::vector<uint8_t>(static_cast<std::size_t>(n), 1)};
    const JoinIndices want = reference(ls, right, c.keep);
    for (int cores : {1, 4}) {
      parallel::set_physical_cores_for_testing(cores);
      const std::string what = std::string(c.name) + ", cores " + std::to_string(cores);
      const JoinIndices ix = hash_join_indices(left, 0, rb, 0, c.keep);
      ASSERT_EQ(ix.left_rows, want.left_rows) << what;
      ASSERT_EQ(ix.right_rows, want.right_rows) << what;
      const Batch out = join_output_batch(left, rb, ix, "d.");
      const auto pairs = static_cast<int64_t>(want.left_rows.size());
      ASSERT_EQ(out.n_rows, pairs) << what;
      ASSERT_EQ(out.columns.size(), 5u) << what;
      EXPECT_EQ(out.names, (std::vector<std::string>{"k", "x", "t", "d.k", "d.w"})) << what;
      EXPECT_EQ(out.columns[2].texts, dict) << what;
      int64_t wrong = 0;
      for (int64_t p = 0; p < pairs; ++p) {
        const int64_t l = want.left_rows[p] + 3, r = want.right_rows[p];
        const double cells[] = {k[l], x[l], t[l], r < 0 ? 0 : right.v[r], r < 0 ? 0 : w[r]};
        const bool valid[] = {true, x_ok[l] == 1, true, r >= 0 && right.ok[r] == 1, r >= 0};
        for (std::size_t j = 0; j < 5; ++j) {
          const Column& col = out.columns[j];
          wrong += columnar::row_valid(col, p) != valid[j] ||
                   (valid[j] && columnar::column_raw_value(col, p) != cells[j] && !std::isnan(cells[j]));
        }
      }
      EXPECT_EQ(wrong, 0) << what;
      for (const Column& col : out.columns) {
        EXPECT_EQ(col.length, pairs) << what;
        EXPECT_FALSE(columnar::row_valid(col, pairs)) << what;
      }
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

}  // namespace
}  // namespace vorn::query
