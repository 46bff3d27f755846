/*
 * Tests the JSON readers that work straight on the text, without building a tree, and pins what
 * they return for malformed input as firmly as for valid input. Positions are byte offsets into
 * the text, with npos for a member not found. The cases go from finding a member, through typed
 * getters and raw object or array slices, to walking arrays and skipping single values. None of
 * them expects an exception: a bad value yields a default, a zero, an empty result or the text up
 * to its end. The last test reads a frame from several threads through shared marks.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/numtext.h"
#include "core/parallel.h"
#include "core/text_marks.h"

namespace vorn::json {
namespace {

TEST(FindMember, OutermostObjectFirstMatchAndLenientSeparators) {
  EXPECT_EQ(find_member(R"({"a":1,"a":2})", "a"), 5u);
  EXPECT_EQ(find_member(R"([{"a":1}])", "a"), npos);
  EXPECT_EQ(find_member(R"({"b":{"a":1}})", "a"), npos);
  EXPECT_NE(find_member(R"({,"a":1})", "a"), npos);
  EXPECT_NE(find_member(R"({"x":1 "a":2})", "a"), npos);
  EXPECT_EQ(find_member(R"({"x":1 y "a":2})", "a"), npos);
  std::string_view blank = "{\"a\":   ";
  // A key with nothing but blanks after its colon is still found, at the end of the text. The
  // position equals the size, so it must be checked before a byte is read there; get_float then
  // gives the default.
  EXPECT_EQ(find_member(blank, "a"), blank.size());
  EXPECT_EQ(get_float(blank, "a", 7.5), 7.5);
  // A key is its text, whatever its escapes: the key written a\"b is a"b.
  EXPECT_EQ(find_member(R"({"a\"b":1})", "a\"b"), 8u);
  // The name passed in is the decoded key, so a name spelled with the backslash matches nothing
  // here.
  EXPECT_EQ(find_member(R"({"a\"b":1})", R"(a\"b)"), npos);
  EXPECT_EQ(find_member(R"({"x":0,"r\u006fws":1})", "rows"), 19u);
}

TEST(Getters, ValueKindsTable) {
  // The default 9 separates two outcomes: null, nan, an empty value or a missing key give it back,
  // while a string, boolean, object or array reads as 0. For 1e3 get_int stops at the e and gives
  // 1, where get_float gives 1000.
  struct Case {
    const char* text;
    const char* str;
    double f;
    int64_t i;
    int b;  // -1: default
  } cases[] = {
      {R"({"k":"abc"})", "abc", 0.0, 0, -1},  {R"({"k":3.5})", "", 3.5, 3, -1},
      {R"({"k":true})", "", 0.0, 0, 1},       {R"({"k":false})", "", 0.0, 0, 0},
      {R"({"k":null})", "", 9.0, 9, -1},      {R"({"k":{"a":1}})", "", 0.0, 0, -1},
      {R"({"k":[1]})", "", 0.0, 0, -1},       {R"({"x":1})", "", 9.0, 9, -1},
      {R"({"k":nan})", "", 9.0, 9, -1},       {R"({"k":,"y":1})", "", 9.0, 9, -1},
      {R"({"k":1e3})", "", 1000.0, 1, -1},    {R"({"k":-7x})", "", -7.0, -7, -1},
      {R"({"k":"3"})", "3", 0.0, 0, -1},      {R"({"k":t})", "", 0.0, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_string(c.text, "k"), c.str) << c.text;
    EXPECT_EQ(get_float(c.text, "k", 9.0), c.f) << c.text;
    EXPECT_EQ(get_int(c.text, "k", 9), c.i) << c.text;
    bool expect_b = c.b < 0 ? true : c.b == 1;
    EXPECT_EQ(get_bool(c.text, "k", true), expect_b) << c.text;
  }
}

TEST(GetString, DecodesEscapesToUtf8) {
  EXPECT_EQ(get_string(R"({"s":"a\u00e9b"})", "s"), "a\xC3\xA9" "b");
  EXPECT_EQ(get_string(R"({"s":"x\ty"})", "s"), "x\ty");
  EXPECT_EQ(get_string("{\"s\":\"caf\xC3\xA9\"}", "s"), "caf\xC3\xA9");
  EXPECT_EQ(get_string(R"({"s":"\ud83d\ude00"})", "s"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(get_string(R"({"s":"\ud800x"})", "s"), "\xEF\xBF\xBDx");  // lone surrogate
  EXPECT_EQ(get_string(R"({"s":"\b\f\/\"\\"})", "s"), "\b\f/\"\\");
  EXPECT_EQ(get_string(R"({"s":"\q\u12"})", "s"), "qu12");
  // A string that is never closed reads up to the end of the text.
  EXPECT_EQ(get_string(R"({"s":"open)", "s"), "open");
}

TEST(RawMembers, BracketsIgnoreStringsAndRunToEnd) {
  EXPECT_EQ(get_object_text(R"({"o":{"k":"}"}})", "o"), R"({"k":"}"})");
  EXPECT_EQ(get_object_text(R"({"o":{"k":1)", "o"), R"({"k":1)");
  EXPECT_EQ(get_array_text(R"({"a":[1,[2]],"b":2})", "a"), "[1,[2]]");
  EXPECT_EQ(get_array_text(R"({"a":{}})", "a"), "");
}

TEST(ArrayWalk, OptionalCommasAndDoubledCommas) {
  EXPECT_EQ(array_length("[]"), 0u);
  EXPECT_EQ(array_length("  [ ]"), 0u);
  EXPECT_EQ(array_length("{}"), 0u);
  EXPECT_EQ(array_length(R"([1,[2,3],{"a":[4]},"x,y"])"), 4u);
  // One comma after a value is consumed as its separator, and a further comma counts as an element
  // of its own: [1,,2] splits into 1, a comma and 2. A trailing comma therefore adds nothing.
  EXPECT_EQ(array_length("[1,,2]"), 3u);
  EXPECT_EQ(array_length("[1,2,]"), 2u);
  EXPECT_EQ(array_length("[1 2]"), 2u);
  EXPECT_EQ(array_item("[10, 20 ,30]", 1), "20");
  EXPECT_EQ(array_item("[10, 20 ,30]", 3), "");
  EXPECT_EQ(array_item("[10, 20 ,30]", -1), "");
  auto parts = split_array("[1,,2]");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], ",");
}

TEST(SkipValue, WordsNumbersAndStrays) {
  std::string_view t = "-Infinity,1";
  EXPECT_EQ(skip_value(t, 0), 9u);
  // A plus sign does not start a number, so it is skipped as a single stray byte and the 5 is left
  // for the next call.
  EXPECT_EQ(skip_value("+5", 0), 1u);
  EXPECT_EQ(skip_value(R"("a\"b" x)", 0), 6u);
  EXPECT_EQ(skip_value(R"("ends\)", 0), 6u);
  // A stray multi-byte character is one token, never split.
  EXPECT_EQ(skip_value("\xC3\xA9,", 0), 2u);
  EXPECT_EQ(array_length("[\xC3\xA9]"), 1u);
}

TEST(Float64Array, ArraysAndByteStrings) {
  auto v = parse_float64_array(R"([1, "2", null, -3.5])");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], 1.0);
  // Elements that are not numbers, even a quoted "2", keep their place as 0.0, so later indexes do
  // not shift.
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(v[3], -3.5);
  auto b = parse_float64_array(R"("@u8:AAH/")");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2], 255.0);
  EXPECT_TRUE(parse_float64_array(R"("@u8:")").empty());
  EXPECT_TRUE(parse_float64_array(R"("12")").empty());
  EXPECT_TRUE(parse_float64_array("7").empty());
  EXPECT_TRUE(parse_float64_array(R"({"v":[1]})").empty());
  EXPECT_EQ(base64_decode("QQ=="), "A");
  EXPECT_EQ(base64_decode("QQ"), "A");
}

TEST(UnquoteJsonString, QuotedDecodedOthersUnchanged) {
  EXPECT_EQ(unquote_json_string(R"("a\"b")"), "a\"b");
  EXPECT_EQ(unquote_json_string(R"("ab\")"), "ab\\");
  EXPECT_EQ(unquote_json_string("42"), "42");
  EXPECT_EQ(unquote_json_string("\""), "\"");
  EXPECT_EQ(unquote_json_string(R"("")"), "");
  EXPECT_EQ(unquote_json_string(R"("\u0041")"), "A");
}

// The marks of the frame being answered are in scope for every thread that
// reads it: a pool task reading the call's arguments finds them too.
TEST(TextMarks, PoolTasksReadTheFrameMarks) {
  if (parallel::physical_cores() < 2) GTEST_SKIP() << "no pool threads";
  const std::string frame = "[\"" + std::string(100000, 'a') + "\\\"b\",1]";
  TextMarks marks;
  marks.start(frame.size());
  ASSERT_TRUE(marks.check(frame, 0));
  const TextMarks* m = marks.of(frame);
  ASSERT_NE(m, nullptr);
  MarksScope scope(m);
  constexpr int kTasks = 64;
  std::atomic<int> seen{0}, off_thread{0};
  const std::thread::id self = std::this_thread::get_id();
  parallel::parallel_for(kTasks, [&](int64_t) {
    // The pause keeps the submitting thread from finishing all 64 tasks before a pool thread takes
    // one; without off-thread work the test would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::this_thread::get_id() != self) off_thread.fetch_add(1);
    if (marks_covering(frame.data() + 1, frame.data() + frame.size()) == m) seen.fetch_add(1);
    // The escaped quote after the long run must not end the string: the skip has to stop at the
    // comma, which is followed only by 1 and ], hence size minus 3.
    EXPECT_EQ(skip_value(frame, 1), frame.size() - 3);
  });
  ASSERT_GT(off_thread.load(), 0) << "every task ran on the submitting thread";
  EXPECT_EQ(seen.load(), kTasks);
}

}  // namespace
}  // namespace vorn::json
