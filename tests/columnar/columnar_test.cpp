// Columnar views and the hash index.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <memory>

#include "columnar/columnar.h"
#include "columnar/hash_index.h"
#include "core/parallel.h"

namespace vorn::columnar {
namespace {

Column col(std::vector<double> v, std::vector<uint8_t> ok = {}) {
  if (ok.empty()) ok.assign(v.size(), 1);
  return column_from_values(std::move(v), ok);
}

// Long gathers run on the pool in chunks of whole validity bytes; every row
// equals the element-wise definition, on one task or several.
TEST(Columnar, LongGathersEqualTheElementwiseGather) {
  const int64_t n = 300001;
  std::vector<double> v(n);
  std::vector<uint8_t> ok(n);
  for (int64_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * 0.5, ok[i] = i % 7 != 3;
  Column c = col(v, ok);
  Column view = c;  // a view from row 5 on
  view.offset = 5;
  view.length = n - 5;
  view.validity.assign(static_cast<std::size_t>((n - 5 + 7) / 8), 0);
  for (int64_t r = 0; r < n - 5; ++r)
    if (ok[r + 5]) view.validity[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
  std::vector<int64_t> rows(n + 3), other(n - 11);
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<int64_t>((k * 7919) % (n + 40)) - 20;
  for (std::size_t k = 0; k < other.size(); ++k) other[k] = static_cast<int64_t>(k / 2);
  for (int cores : {1, 4}) {
    parallel::set_physical_cores_for_testing(cores);
    std::vector<Column> g = gather_columns({{&c, &rows}, {&view, &other}, {&c, &other}});
    ASSERT_EQ(g.size(), 3u);
    const Column* src[] = {&c, &view, &c};
    const std::vector<int64_t>* lists[] = {&rows, &other, &other};
    for (int j = 0; j < 3; ++j) {
      const std::vector<int64_t>& l = *lists[j];
      ASSERT_EQ(g[j].length, static_cast<int64_t>(l.size()));
      ASSERT_EQ(g[j].validity.size(), (l.size() + 7) / 8);
      for (std::size_t k = 0; k < l.size(); ++k) {
        const bool valid = row_valid(*src[j], l[k]);
        ASSERT_EQ(row_valid(g[j], static_cast<int64_t>(k)), valid) << cores << " " << j << " " << k;
        ASSERT_EQ(column_raw_value(g[j], static_cast<int64_t>(k)), valid ? column_raw_value(*src[j], l[k]) : 0.0);
      }
    }
  }
  parallel::set_physical_cores_for_testing(0);
}

TEST(Columnar, ViewsSlicesGathersAndCounts) {
  Column c = col({1, 2, 3}, {1, 0, 1});
  EXPECT_EQ(column_value_at(c, -1), 0.0);
  EXPECT_EQ(column_value_at(c, 3), 0.0);
  EXPECT_EQ(column_value_at(c, 1), 0.0);
  EXPECT_EQ(column_value_at(c, 2), 3.0);
  Column extra = column_from_values({1, 2}, {1, 1, 1});
  EXPECT_EQ(count_valid(extra.validity, 2), 2);
  Column two = column_from_values({1, 2}, {2});
  EXPECT_FALSE(row_valid(two, 0));
  EXPECT_FALSE(row_valid(two, 1));
  Column g = column_gather(c, {2, 2, -1, 99});
  EXPECT_EQ(g.length, 4);
  EXPECT_EQ(column_raw_values(g), (std::vector<double>{3, 3, 0, 0}));
  EXPECT_EQ(count_valid(g.validity, 4), 2);
  EXPECT_EQ(selection_indices({1, 0, 2, 1}), (std::vector<int64_t>{0, 3}));
  EXPECT_EQ(count_valid({0xFF, 0x1F}, 13), 13);
  EXPECT_EQ(count_valid({0xFF, 0x1F}, 20), 13);

  Batch b;
  b.names = {"a", "a", "flag"};
  b.types = {3, 7, -1};
  b.columns = {col({1, 2, 3, 4, 5}), col({1, 2, 3, 4, 5}, {0, 0, 0, 1, 1}), col({1, 2})};
  b.n_rows = 5;
  EXPECT_EQ(batch_column_index(b, "a"), 0);
  EXPECT_EQ(batch_column_index(b, "A"), -1);
  EXPECT_EQ(batch_column_copy(b, 3).length, 0);
  EXPECT_EQ(batch_column_copy(b, -1).length, 0);
  Batch s = batch_slice(b, 3, 10);
  EXPECT_EQ(s.n_rows, 2);
  EXPECT_EQ(s.columns[1].validity, (std::vector<uint8_t>{0x03}));
  EXPECT_EQ(s.columns[2].length, 0);  // the short column clamps to its own length
  EXPECT_EQ(batch_slice(b, -5, 2).n_rows, 2);
  Batch past = batch_slice(b, 9, 2);
  EXPECT_EQ(past.n_rows, 0);
  EXPECT_EQ(past.columns.size(), 3u);
  EXPECT_TRUE(past.columns[0].validity.empty());
  EXPECT_EQ(batch_slice(b, 0, -1).n_rows, 0);
}

// A slice's validity holds its rows' bits from bit 0 and nothing past its
// last row, at any offset, whole byte or not; rows past a short validity
// list are null.
TEST(Columnar, SliceValidityAtEveryOffset) {
  const int64_t n = 61;
  std::vector<uint8_t> valid(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) valid[static_cast<std::size_t>(i)] = i % 3 != 0 && i != 40;
  Batch b;
  b.names = {"v", "short"};
  b.types = {0, 0};
  b.columns = {col(std::vector<double>(n, 1.0), valid), col(std::vector<double>(n, 2.0))};
  b.columns[1].validity.assign(2, 0xff);  // rows 16 and on are null
  b.n_rows = n;
  for (int64_t offset : {0, 3, 8, 16, 24, 57})
    for (int64_t limit : {0, 1, 7, 8, 9, 30, 61}) {
      Batch s = batch_slice(b, offset, limit);
      const int64_t rows = std::min(limit, n - offset);
      ASSERT_EQ(s.n_rows, rows);
      for (int which = 0; which < 2; ++which) {
        std::vector<uint8_t> want(static_cast<std::size_t>((rows + 7) / 8), 0);
        for (int64_t k = 0; k < rows; ++k) {
          const int64_t r = offset + k;
          const bool on = which == 0 ? valid[static_cast<std::size_t>(r)] != 0 : r < 16;
          if (on) want[static_cast<std::size_t>(k >> 3)] |= static_cast<uint8_t>(1u << (k & 7));
        }
        EXPECT_EQ(s.columns[static_cast<std::size_t>(which)].validity, want) << offset << " " << limit << " " << which;
      }
    }
}

// A batch's bytes are what glibc's allocator handed out for it: every block
// it owns (the batch and each buffer beside their shared_ptr control blocks,
// each vector's storage, a name past the short-string buffer), each counted
// as its chunk: the usable size glibc reports plus the 8-byte header.
TEST(Columnar, BatchBytesCountTheAllocatorsChunks) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator has other blocks";
#endif
  auto chunk = [](const void* p) -> int64_t { return p == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(const_cast<void*>(p))) + 8; };
  // A make_shared object follows its 16-byte control block in one block.
  auto shared_block = [&](const void* object) { return chunk(static_cast<const char*>(object) - 16); };
  auto b = std::make_shared<Batch>();
  b->names = {"a", "a column name longer than the short-string buffer", "c"};
  b->types = {0, 0, 0};
  b->columns.push_back(col(std::vector<double>(1000, 1.5)));
  b->columns.push_back(col({1, 2, 3}, {1, 0, 1}));
  b->columns.push_back(b->columns[0]);  // a second view of the first buffer
  b->columns[2].validity.assign(3, 0xff);
  b->n_rows = 3;
  int64_t expected = shared_block(b.get()) + chunk(b->columns.data()) + chunk(b->names.data()) +
                     chunk(b->types.data()) + chunk(b->names[1].data());
  for (const Column& c : b->columns) expected += chunk(c.validity.data());
  for (int i : {0, 1}) expected += shared_block(b->columns[i].buffer.get()) + chunk(b->columns[i].buffer->data());
  EXPECT_EQ(batch_bytes(*b), expected);
  // A batch of a million rows in three columns: the values dominate.
  Batch big;
  for (int i = 0; i < 3; ++i) big.columns.push_back(col(std::vector<double>(1000000, 0.0)));
  EXPECT_GE(batch_bytes(big), 3 * (8000000 + 125000));
}

TEST(HashIndex, NormalisationGrowthAndMultiKeyRows) {
  HashIndex ix = hash_index_single(4);
  EXPECT_EQ(hash_lookup(ix, 0.0), -1);
  EXPECT_EQ(hash_insert_or_find(ix, 0.0, 0), 0);
  EXPECT_EQ(hash_insert_or_find(ix, -0.0, 1), 0);
  EXPECT_EQ(hash_insert_or_find(ix, std::nan(""), 1), 1);
  EXPECT_EQ(ix.slots.size(), 4u);
  EXPECT_EQ(hash_insert_or_find(ix, -std::nan("7"), 2), 1);
  EXPECT_EQ(hash_insert_or_find(ix, 5.0, 2), 2);
  EXPECT_EQ(ix.slots.size(), 8u);
  EXPECT_EQ(ix.count, 3);
  EXPECT_EQ(hash_lookup(ix, 0.0), 0);
  EXPECT_EQ(hash_lookup(ix, 5.0), 2);
  for (auto [n, cap] : std::vector<std::pair<int64_t, std::size_t>>{{0, 4}, {4, 4}, {5, 8}, {32768, 32768}})
    EXPECT_EQ(hash_index_new(1, n).slots.size(), cap);
  EXPECT_EQ(hash_index_new(0, 4).width, 1);
  EXPECT_EQ(row_key_hash(nullptr, 0, 0), kFnvOffset);
  double one[] = {1.0}, one_zero[] = {1.0, -0.0};
  EXPECT_EQ(row_key_hash(one, 1, 2), row_key_hash(one_zero, 2, 2));
  MultiKeyIndex m = hash_index_new(2, 4);
  EXPECT_EQ(multikey_insert_or_find(m, one_zero, 2, row_key_hash(one_zero, 2, 2), 0), 0);
  EXPECT_EQ(multikey_insert_or_find(m, one, 1, row_key_hash(one, 1, 2), 1), 0);
  double other[] = {2.0, 0.0};
  // Same hash offered for a different row: still a new group.
  EXPECT_EQ(multikey_insert_or_find(m, other, 2, row_key_hash(one, 1, 2), 1), 1);
  for (int i = 2; i < 40; ++i) {
    double r[] = {static_cast<double>(i), 1.0};
    EXPECT_EQ(multikey_insert_or_find(m, r, 2, row_key_hash(r, 2, 2), i), i);
  }
  EXPECT_EQ(multikey_insert_or_find(m, one, 1, row_key_hash(one, 1, 2), 99), 0);
}

}  // namespace
}  // namespace vorn::columnar
