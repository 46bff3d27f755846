#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::num {
namespace {

std::string text_of(double x) { return format_float64(x); }

TEST(ParseFloat64, LenientShapesAndCorrectRounding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "0.0"},          {"   ", "0.0"},        {"-", "0.0"},        {".", "0.0"},
      {"-.", "0.0"},        {"abc", "0.0"},        {"e5", "0.0"},       {"nan", "0.0"},
      {"inf", "0.0"},       {"-Infinity", "0.0"},  {"-0", "-0.0"},      {"-0.0", "-0.0"},
      {"-0e5", "-0.0"},     {"0.1", "0.1"},        {"0.3", "0.3"},      {"0.7", "0.7"},
      {"2.675", "2.675"},   {"0.000001", "1e-06"}, {"12e-1", "1.2"},    {"2.5e-3", "0.0025"},
      {"1e23", "1e+23"},    {"1.5e300", "1.5e+300"}, {"1e308", "1e+308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"}, {"1e400", "inf"}, {"-1e400", "-inf"},
      {"1e-400", "0.0"},    {"4.9e-324", "5e-324"}, {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"9007199254740993", "9007199254740992.0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"5.", "5.0"},        {".5", "0.5"},         {"-.5", "-0.5"},     {"+7", "7.0"},
      {"1e", "1.0"},        {"1e+", "1.0"},        {"1e-", "1.0"},      {"1E5", "100000.0"},
      {"1e5x", "100000.0"}, {"5.e3", "5000.0"},    {" 42 ", "42.0"},    {"4 2", "4.0"},
      {"1.5.3", "1.5"},     {"1x", "1.0"},         {"1,5", "1.0"},      {"0x10", "0.0"},
      {"1e99999999999999999999", "inf"}, {"1e-99999999999999999999", "0.0"}, {"\"3\"", "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(parse_float64(c.in)), c.out) << "input: " << c.in;
}

TEST(ParseInt, WrapsAndReadsLeadingDigits) {
  struct Case {
    const char* in;
    int64_t out;
  } cases[] = {
      {"42", 42},   {" -17 ", -17}, {"+5", 5}, {"1.5", 1},  {"-3.7", -3}, {"1e3", 1}, {"12abc", 12},
      {"", 0},      {"-", 0},       {"--5", 0}, {"abc", 0}, {"0x1F", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
      {"18446744073709551617", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_int(c.in), c.out) << "input: " << c.in;
}

TEST(ParseIntStandard, StrictShapeAndRange) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {
      {"7", true, 7},
      {" \t-12\n", true, -12},
      {"+1_000_000", true, 1000000},
      {"\v\f42\r", true, 42},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"1__0", false, 0},
      {"_1", false, 0},
      {"1_", false, 0},
      {"-_1", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"7.5", false, 0},
      {"x", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -99;
    EXPECT_EQ(parse_int_standard(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ParseUint64, FullRangeWithOverflowAndSign) {
  EXPECT_EQ(parse_uint64("18446744073709551615").value, UINT64_MAX);
  EXPECT_FALSE(parse_uint64("18446744073709551615").overflow);
  EXPECT_TRUE(parse_uint64("18446744073709551616").overflow);
  EXPECT_TRUE(parse_uint64("-1").negative);
  EXPECT_FALSE(parse_uint64("-0").negative);
  EXPECT_EQ(parse_uint64("7.9").value, 7u);
  EXPECT_EQ(parse_uint64("abc").value, 0u);
}

TEST(Float64Text, ReprLayout) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123456789.0, "123456789.0"},
      {1.5e-7, "1.5e-07"},
      {2.5e100, "2.5e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740992.0, "9007199254740992.0"},
      {1234.5, "1234.5"},
      {0.00012, "0.00012"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float64(c.in), c.out);
}

TEST(Float32Text, ShortestSinglePrecisionDigits) {
  std::string s;
  append_float32(s, 0.1f);
  EXPECT_EQ(s, "0.1");
  s.clear();
  append_float32(s, 16777216.0f);
  EXPECT_EQ(s, "16777216.0");
  s.clear();
  append_float32(s, 1e20f);
  EXPECT_EQ(s, "1e+20");
}

TEST(Substring, ClampsAndEmpties) {
  EXPECT_EQ(substring("abcdef", 2, 99), "cdef");
  EXPECT_EQ(substring("abcdef", 4, 4), "");
  EXPECT_EQ(substring("abcdef", 5, 2), "");
  auto [s, e] = trim_bounds("  x y \t");
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(e, 5u);
  auto [s2, e2] = trim_bounds(" \n ");
  EXPECT_EQ(s2, 3u);
  EXPECT_EQ(e2, 3u);
}

}  // namespace
}  // namespace vorn::num
