/*
 * Checks the JSON reader and writer against Python's behaviour, down to number spelling, escapes
 * and error text. Accepted input goes through loads and then dumps, so a row fails if either side
 * departs from Python; refused input must throw with the exact message. The remaining tests cover
 * the nesting limit and reading members of a parsed object.
 */
#include "core/pyjson.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::pyjson {
namespace {

// Each text with what Python 3's json.dumps(json.loads(text)) gives, or the
// start of the failure message json.loads raises.
TEST(PyJson, RoundTripsLikePython) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"{\"a\": 1, \"b\": [true, false, null]}", "{\"a\": 1, \"b\": [true, false, null]}"},
      {" {\"a\":1,\"a\":2,\"b\":3} ", "{\"a\": 2, \"b\": 3}"},
      {"[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"},
      {"1e400", "Infinity"},
      {"[1.0, 0.1, 1e16, 1E-5, -0.0, 0]", "[1.0, 0.1, 1e+16, 1e-05, -0.0, 0]"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"\"caf\xC3\xA9 \\ud83d\\ude00 \\ud800\"", "\"caf\\u00e9 \\ud83d\\ude00 \\ud800\""},
      {"\"\\b\\f\\n\\r\\t\\/\\\"\\\\\\u0001\"", "\"\\b\\f\\n\\r\\t/\\\"\\\\\\u0001\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[[]]]", "[[[]]]"},
  };
  // Rows worth knowing: a repeated key keeps its first place but takes the last value, 1e400
  // overflows to Infinity, and integers wider than 64 bits keep all their digits. Output is pure
  // ASCII, with a lone surrogate written back as its own escape.
  for (const auto& c : cases) EXPECT_EQ(dumps(loads(c.in)), c.out) << c.in;
}

TEST(PyJson, RefusesWhatPythonRefuses) {
  struct Case {
    std::string in, message;
  } cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"[1,]", "Illegal trailing comma before end of array: line 1 column 4 (char 3)"},
      {"{\"a\":1,}", "Illegal trailing comma before end of object: line 1 column 8 (char 7)"},
      {"[1] x", "Extra data: line 1 column 5 (char 4)"},
      {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"{a:1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12x4\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"tru", "Expecting value: line 1 column 1 (char 0)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"\n\n  nul", "Expecting value: line 3 column 3 (char 4)"},
  };
  for (const auto& c : cases) {
    try {
      loads(c.in);
      // Reached only when loads accepts the text. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << c.in;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message) << c.in;
    }
  }
}

TEST(PyJson, NestingIsBoundedWithoutExhaustingTheStack) {
  EXPECT_NO_THROW(loads(std::string(1000, '[') + std::string(1000, ']')));
  // Input this deep must end in an exception the caller can catch, not a crash. The exact limit is
  // left open between 1000 and 100000 levels.
  EXPECT_THROW(loads(std::string(100000, '[') + std::string(100000, ']')), std::runtime_error);
}

TEST(PyJson, Accessors) {
  Value v = loads(R"({"n": 3, "x": 2.5, "big": 99999999999999999999, "s": "t"})");
  EXPECT_EQ(v.get("n")->as_double(), 3.0);
  EXPECT_EQ(v.get("x")->as_double(), 2.5);
  // Too large for 64 bits, and the nearest double to its twenty nines is 1e20 exactly.
  EXPECT_EQ(v.get("big")->as_double(), 1e20);
  // A missing key gives a null pointer, so callers must test the result before using it.
  EXPECT_EQ(v.get("missing"), nullptr);
  EXPECT_TRUE(v.get("s")->kind == Kind::String);
}

}  // namespace
}  // namespace vorn::pyjson
