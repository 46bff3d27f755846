// The least text of a result, and the size a reply refused for it names,
// against texts counted by hand.
#include "core/guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorn::guard {
namespace {

// The size check_result_text(least_text) refuses with, or 0 when it passes.
uint64_t refused_with(uint64_t least_text) {
  try {
    check_result_text(least_text);
  } catch (const ReplyTooLarge& e) {
    return e.size;
  }
  return 0;
}

template <class Check>
uint64_t refused_by(Check check) {
  try {
    check();
  } catch (const ReplyTooLarge& e) {
    return e.size;
  }
  return 0;
}

TEST(Guard, LeastTextOfListsAndRecords) {
  struct Row {
    uint64_t got;
    std::string text;
  };
  const Row rows[] = {
      {least_list_text(0, kLeastFloatText), "[]"},
      {least_list_text(1, kLeastFloatText), "[0.0]"},
      {least_list_text(3, kLeastFlagText), "[true,true,true]"},
      {least_list_text(4, kLeastIntText), "[0,0,0,0]"},
      {least_list_text(2, least_list_text(3, kLeastIntText)), "[[0,0,0],[0,0,0]]"},
      {least_list_text(2, least_list_text(0, kLeastIntText)), "[[],[]]"},
      {least_list_of_texts(3, least_list_text(0, 3) + least_list_text(2, 3) + least_list_text(1, 3)),
       "[[],[0.0,0.0],[0.0]]"},
      {least_list_of_texts(0, 0), "[]"},
      {least_record_text(8, 2, least_list_text(2, kLeastFloatText) + 1),
       R"({"__corvane_struct":"Tensor1D","v":[[0.0,0.0],2]})"},
      {least_record_text(3, 0, 0), R"({"__corvane_struct":"Abc","v":[]})"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.text.size()) << r.text;
}

TEST(Guard, RefusedReplyNamesItsLeastSize) {
  // {"result": is 10 bytes; the closing brace makes 11 more than the text.
  EXPECT_EQ(refused_with(67108853), 0u);         // 67,108,864 with the brace: fits exactly
  EXPECT_EQ(refused_with(67108854), 67108865u);  // the text fills the frame, the brace passes it
  EXPECT_EQ(refused_with(67108855), 67108866u);  // past the frame before the brace: named with it
  EXPECT_EQ(refused_with(UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(refused_with(UINT64_MAX - 5), UINT64_MAX);
}

TEST(Guard, ListChecksAtTheirBoundaries) {
  struct Row {
    const char* what;
    uint64_t refused;
    uint64_t expected;
  };
  // The reply {"result":<list>}: n flags 10 + 5n + 1 + 1 bytes ("true" and
  // a comma each, less one, the brackets and the closing brace); n floats
  // 10 + 4n + 1 + 1 ("0.0,"); n ints 10 + 2n + 1 + 1 ("0,").
  const Row rows[] = {
      {"flags 13421770", refused_by([] { check_result_flags(13421770); }), 0},
      {"flags 13421771", refused_by([] { check_result_flags(13421771); }), 67108867},
      {"flags 13421772", refused_by([] { check_result_flags(13421772); }), 67108872},
      {"flags 13421773", refused_by([] { check_result_flags(13421773); }), 67108877},
      {"floats 16777213", refused_by([] { check_result_floats(16777213); }), 0},
      {"floats 16777214", refused_by([] { check_result_floats(16777214); }), 67108868},
      {"ints 33554426", refused_by([] { check_result_ints(33554426); }), 0},
      {"ints 33554427", refused_by([] { check_result_ints(33554427); }), 67108866},
      {"ints 0", refused_by([] { check_result_ints(0); }), 0},
      {"floats 2^62", refused_by([] { check_result_floats(uint64_t{1} << 62); }), UINT64_MAX},
      // with the comma each: "0.0," and "true,"
      {"4 each 16777214", refused_by([] { check_result(16777214, 4); }), 67108868},
      {"5 each 13421771", refused_by([] { check_result(13421771, 5); }), 67108867},
      // a rough bound refuses only past the frame
      {"at least 4 each 16777216", refused_by([] { check_result_at_least(16777216, 4); }), 0},
      {"at least 4 each 16777217", refused_by([] { check_result_at_least(16777217, 4); }), 67108879},
      {"at least 2^62 of 4", refused_by([] { check_result_at_least(uint64_t{1} << 62, 4); }), UINT64_MAX},
  };
  for (const Row& r : rows) EXPECT_EQ(r.refused, r.expected) << r.what;
}

}  // namespace
}  // namespace vorn::guard
