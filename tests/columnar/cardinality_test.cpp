// The distinct-tuple estimate, asked again of the same columns: a kept count
// answers only for the same buffer, rows and validity bits, and equals what
// the sketch answers for a fresh copy of those columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "columnar/cardinality.h"

namespace vorn::columnar {
namespace {

constexpr int64_t kRows = 50'003;  // not a whole number of validity bytes

// Row i holds i % 1000; invalid rows are cleared in the view's bits only.
Column keys(const std::vector<uint8_t>& valid) {
  std::vector<double> v(kRows);
  for (int64_t i = 0; i < kRows; ++i) v[static_cast<std::size_t>(i)] = static_cast<double>(i % 1000);
  return column_from_values(std::move(v), valid);
}

// The same values and bits over a buffer of its own.
Column fresh_copy(const Column& c) {
  std::vector<uint8_t> valid(static_cast<std::size_t>(kRows));
  for (int64_t i = 0; i < kRows; ++i) valid[static_cast<std::size_t>(i)] = row_valid(c, i) ? 1 : 0;
  return keys(valid);
}

Column with_bits(const Column& c, bool (*valid)(int64_t)) {
  Column view = c;  // the same buffer
  for (int64_t i = 0; i < kRows; ++i) {
    auto& byte = view.validity[static_cast<std::size_t>(i / 8)];
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    byte = valid(i) ? byte | bit : byte & static_cast<uint8_t>(~bit);
  }
  return view;
}

int64_t estimate(const Column& c, int64_t n = kRows) { return estimate_distinct({&c}, n); }

TEST(Cardinality, KeptCountsAnswerOnlyForTheSameColumns) {
  const Column all = keys(std::vector<uint8_t>(static_cast<std::size_t>(kRows), 1));
  const int64_t first = estimate(all);
  EXPECT_NEAR(static_cast<double>(first), 1000.0, 20.0);
  EXPECT_EQ(estimate(all), first);

  // Odd rows null: 500 even values and the null, over the same buffer.
  const Column even = with_bits(all, [](int64_t i) { return i % 2 == 0; });
  const int64_t halves = estimate(even);
  EXPECT_NEAR(static_cast<double>(halves), 501.0, 10.0);
  EXPECT_EQ(halves, estimate(fresh_copy(even)));
  EXPECT_EQ(estimate(even), halves);

  // Only the last row null: its bit is in the byte the last rows share.
  const Column last = with_bits(all, [](int64_t i) { return i != kRows - 1; });
  EXPECT_EQ(estimate(last), estimate(fresh_copy(last)));
  EXPECT_EQ(estimate(all), first);

  // Fewer rows of the same view, and a view further into the buffer.
  EXPECT_NEAR(static_cast<double>(estimate(all, 10)), 10.0, 1.0);
  Column later = all;
  later.offset = 500;
  later.length = kRows - 500;
  later.validity.assign(static_cast<std::size_t>((kRows - 500 + 7) / 8), 0xFF);
  EXPECT_NEAR(static_cast<double>(estimate(later, 500)), 500.0, 10.0);

  // Two key columns: (v, v) on even rows and (v, null) on odd ones.
  const int64_t pairs = estimate_distinct({&all, &even}, kRows);
  EXPECT_NEAR(static_cast<double>(pairs), 1000.0, 20.0);
  const Column all_copy = fresh_copy(all), even_copy = fresh_copy(even);
  EXPECT_EQ(estimate_distinct({&all_copy, &even_copy}, kRows), pairs);
}

}  // namespace
}  // namespace vorn::columnar
