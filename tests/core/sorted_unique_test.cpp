/*
 * Runs sorted_unique over empty, repeated, negative and extreme int64_t input, expecting ascending
 * values.
 */
#include "core/sorted_unique.h"

#include <gtest/gtest.h>

namespace vorn::sets {
namespace {

TEST(SortedUnique, AscendingWithoutRepeats) {
  using V = std::vector<int64_t>;
  struct Case {
    V in, out;
  } cases[] = {
      {{}, {}},
      {{3, 1, 3, 2}, {1, 2, 3}},
      {{5}, {5}},
      {{-1, -1, -7}, {-7, -1}},
      {{1, 4, 9}, {1, 4, 9}},
      {{INT64_MAX, INT64_MIN, 0, INT64_MAX}, {INT64_MIN, 0, INT64_MAX}},
  };
  for (const auto& c : cases) {
    // Passing a copy keeps c.in as an untouched reference for the second check.
    V copy = c.in;
    EXPECT_EQ(sorted_unique(copy), c.out);
    EXPECT_EQ(copy, c.in);  // the input is not changed
  }
}

}  // namespace
}  // namespace vorn::sets
