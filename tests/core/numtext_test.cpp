/*
 * Checks the conversions between text and numbers, lenient and strict readers on one side and
 * writers on the other. Most tests walk a table of inputs and expected results. Doubles in the
 * lenient reader's table are compared by writing them out again, so those rows depend on the
 * writer too. The writer is checked on its own against std::to_chars and strtod over 700,000
 * doubles, by digits and exponent because the two layouts differ.
 */
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vorn::num {
namespace {

// Comparing text instead of doubles lets a row tell -0.0 from 0.0, which == treats as equal.
std::string text_of(double x) { return format_float64(x); }

TEST(ParseFloat64, LenientShapesAndCorrectRounding) {
  // A sign survives only when the number has a digit: "-" gives 0.0 and "-0" gives -0.0.
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one,
  // 9007199254740992.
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

// Values past the range wrap modulo 2^64: 2^63 becomes INT64_MIN and 2^64 + 1 becomes 1. Exponents
// aren't read, so "1e3" is 1.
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

// Unlike parse_int, the whole text must be a number: whitespace may surround it and single
// underscores may stand between digits, but an out-of-range value, a fraction or a stray byte
// fails.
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
  // The minus sign alone doesn't set the flag: "-1" is marked negative and "-0" is not.
  EXPECT_FALSE(parse_uint64("-0").negative);
  EXPECT_EQ(parse_uint64("7.9").value, 7u);
  EXPECT_EQ(parse_uint64("abc").value, 0u);
}

// Rows sit on both sides of each switch of layout: 1e15 is written in full and 1e16 with an
// exponent, 0.0001 in full and 0.00001 as 1e-05.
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

// The digits and decimal exponent of a text in either layout ("0.00123",
// "1.23e-03").
std::pair<std::string, int> digits_and_exponent(std::string_view text) {
  // Brings both layouts to one form. "0.00123" gives digits 000123 with the point after 1;
  // dropping three zeros moves the point to -2, and -2 - 1 is -3. "1.23e-03" has the point after
  // 1, so -3 + 1 - 1 is also -3.
  std::string digits;
  int point = -1, exponent = 0;
  std::size_t p = 0;
  for (; p < text.size() && text[p] != 'e'; ++p) {
    if (text[p] == '.')
      point = static_cast<int>(digits.size());
    else
      digits.push_back(text[p]);
  }
  if (point < 0) point = static_cast<int>(digits.size());
  if (p < text.size()) exponent = std::stoi(std::string(text.substr(p + 1)));
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead, --point;
  digits.erase(0, lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, exponent + point - 1};
}

// Every normal double's text holds the shortest digits the standard
// library's to_chars finds (the closest of them, ties to even) and reads
// back as the same double: each exponent at the edges of its mantissas,
// integers, decimal fractions, powers of ten and their neighbours, random
// bit patterns.
TEST(Float64Text, ShortestDigitsOfEveryKind) {
  std::vector<double> xs;
  // Biased exponents 1 to 2046 cover the normal doubles; 0 holds zero and the subnormals, and 2047
  // holds infinity and NaN.
  for (uint64_t e = 1; e < 2047; ++e)
    for (uint64_t m : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1} << 51, (uint64_t{1} << 51) + 1,
                       (uint64_t{1} << 52) - 2, (uint64_t{1} << 52) - 1})
      xs.push_back(std::bit_cast<double>((e << 52) | m));
  for (int i = 1; i <= 20000; ++i) {
    xs.push_back(i);
    xs.push_back(i / 10.0);
    xs.push_back(i / 1000.0);
    xs.push_back(i * 1e-7);
    xs.push_back(i * 1e15);
  }
  for (int e = -307; e <= 308; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    xs.insert(xs.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  xs.insert(xs.end(), {9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 4503599627370497.0, 5e-324,
                       2.2250738585072014e-308, 2.225073858507201e-308, 1.7976931348623157e308});
  // The fixed seed makes each run test the same doubles.
  std::mt19937_64 bits(20261231);
  while (xs.size() < 700000) {
    // The shift clears the top bit, so the random doubles are never negative.
    const uint64_t b = bits() >> 1;
    if ((b >> 52) != 2047) xs.push_back(std::bit_cast<double>(b));
  }
  int shown = 0;
  for (double x : xs) {
    const std::string ours = format_float64(x);
    char ref[64];
    const char* end = std::to_chars(ref, ref + sizeof ref, x, std::chars_format::scientific).ptr;
    const bool same = digits_and_exponent(ours) == digits_and_exponent(std::string_view(ref, static_cast<std::size_t>(end - ref))) &&
                      std::bit_cast<uint64_t>(std::strtod(ours.c_str(), nullptr)) == std::bit_cast<uint64_t>(x);
    // shown rises on every mismatch but only the first ten are printed, which keeps the log short
    // while the final check still sees any failure.
    if (!same && shown++ < 10) ADD_FAILURE() << std::string_view(ref, static_cast<std::size_t>(end - ref)) << " written " << ours;
  }
  EXPECT_EQ(shown, 0);
}

// The digits are the shortest that identify the float: 0.1f widened to double would need
// 0.10000000149011612.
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

// The third argument is an end, not a length: 2 to 99 stops at the text's end, and an end before
// the start gives nothing.
TEST(Substring, ClampsAndEmpties) {
  EXPECT_EQ(substring("abcdef", 2, 99), "cdef");
  EXPECT_EQ(substring("abcdef", 4, 4), "");
  EXPECT_EQ(substring("abcdef", 5, 2), "");
  auto [s, e] = trim_bounds("  x y \t");
  EXPECT_EQ(s, 2u);
  EXPECT_EQ(e, 5u);
  // Text that is all whitespace gives equal bounds at its size, an empty range.
  auto [s2, e2] = trim_bounds(" \n ");
  EXPECT_EQ(s2, 3u);
  EXPECT_EQ(e2, 3u);
}

}  // namespace
}  // namespace vorn::num
