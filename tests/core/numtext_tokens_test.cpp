// The lenient JSON reader's number tokens against std::from_chars: every
// token's double bit for bit, and where the token ends.
#include "core/number_tokens.h"
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>

namespace vorn::num {
namespace {

// The correctly rounded reading of a JSON number token: from_chars, or
// strtod where from_chars finds it past the range.
double reference(const std::string& token) {
  const bool negative = token[0] == '-';
  const char* b = token.data() + (negative ? 1 : 0);
  double v = 0.0;
  auto r = std::from_chars(b, token.data() + token.size(), v);
  EXPECT_EQ(r.ptr, token.data() + token.size()) << token;
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(b, nullptr);
  return negative ? -v : v;
}

// Reads text from a buffer of exactly its size (a read past the end shows
// under the sanitizers); the token's end as an offset.
std::ptrdiff_t read_token(const std::string& text, double& out) {
  auto buf = std::make_unique<char[]>(text.size());
  std::memcpy(buf.get(), text.data(), text.size());
  return read_float64_token(buf.get(), buf.get() + text.size(), out) - buf.get();
}

// Lays out the decimal digits 10^exp10 (digits non-empty) as a token of
// random shape: a point after any digit or none, leading zeros, an exponent
// part of any sign and case or none, a sign.
std::string lay_out(std::mt19937_64& rng, const std::string& digits, int exp10) {
  std::string t;
  if (rng() & 1) t.push_back('-');
  const int nd = static_cast<int>(digits.size());
  if (rng() % 8 == 0) {
    // "0.000ddd": the point moved left past every digit and a few zeros.
    const int zeros = static_cast<int>(rng() % 4);
    t += "0." + std::string(static_cast<std::size_t>(zeros), '0') + digits;
    exp10 += zeros + nd;
  } else {
    const int ints = 1 + static_cast<int>(rng() % static_cast<uint64_t>(nd));
    t += digits.substr(0, static_cast<std::size_t>(ints));
    if (ints < nd) t += "." + digits.substr(static_cast<std::size_t>(ints));
    exp10 += nd - ints;
  }
  if (exp10 != 0 || rng() % 4 == 0) {
    t.push_back(rng() % 3 == 0 ? 'E' : 'e');
    if (exp10 < 0) t.push_back('-');
    else if (rng() % 3 == 0) t.push_back('+');
    std::string e = std::to_string(std::abs(exp10));
    if (rng() % 8 == 0) e = "00" + e;
    t += e;
  }
  return t;
}

std::string random_digits(std::mt19937_64& rng, int n) {
  std::string d;
  const int kind = static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    if (kind == 1) d.push_back(rng() % 8 == 0 ? static_cast<char>('0' + rng() % 10) : '9');
    else if (kind == 2) d.push_back(rng() % 8 == 0 ? static_cast<char>('0' + rng() % 10) : '0');
    else d.push_back(static_cast<char>('0' + rng() % 10));
  }
  if (d[0] == '0' && rng() % 2) d[0] = static_cast<char>('1' + rng() % 9);
  return d;
}

// The significant digits and power of ten of a %e text.
void split_e(const char* s, std::string& digits, int& exp10) {
  digits.clear();
  const char* p = s;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  exp10 = std::atoi(p + 1) - static_cast<int>(digits.size()) + 1;
}

void expect_reads_as_reference(const std::string& token, const char* after, uint64_t& fast_cases) {
  double got = 0.0;
  const std::string text = token + after;
  const std::ptrdiff_t end = read_token(text, got);
  const double want = reference(token);
  ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
      << "token " << token << ": got " << format_float64(got) << ", want " << format_float64(want);
  ASSERT_EQ(end, static_cast<std::ptrdiff_t>(token.size())) << token;
  fast_cases += std::isnormal(want) ? 1 : 0;
}

TEST(Float64Token, MatchesFromCharsOnRandomTokens) {
  std::mt19937_64 rng(20240611);
  const char* afters[] = {"", ",", "]", " ", "}", "\n"};
  uint64_t normal = 0;
  std::string digits;
  int exp10 = 0;
  char buf[64];
  constexpr int kRounds = 1000000;
  for (int round = 0; round < kRounds; ++round) {
    const char* after = afters[rng() % std::size(afters)];
    // Random digits, 1 to 19 of them (sometimes more), at any power of ten
    // from below the subnormals to past the largest double.
    {
      const int n = rng() % 16 == 0 ? 20 + static_cast<int>(rng() % 6) : 1 + static_cast<int>(rng() % 19);
      digits = random_digits(rng, n);
      exp10 = static_cast<int>(rng() % 700) - 360;
      expect_reads_as_reference(lay_out(rng, digits, exp10), after, normal);
    }
    // A random double's first 1 to 19 significant digits.
    {
      uint64_t bits;
      do bits = rng() & ~(uint64_t{1} << 63);
      while (bits >= 0x7ff0000000000000u);
      if (rng() % 4 == 0) bits = rng() % 8 == 0 ? bits % (uint64_t{1} << 53) : 0x7fe0000000000000u + rng() % (uint64_t{1} << 52);
      const int precision = static_cast<int>(rng() % 19);
      std::snprintf(buf, sizeof buf, "%.*e", precision, std::bit_cast<double>(bits));
      split_e(buf, digits, exp10);
      expect_reads_as_reference(lay_out(rng, digits, exp10), after, normal);
    }
    // Next to a halfway point between two doubles: its 19 digits, nudged.
    {
      uint64_t bits;
      do bits = rng() & ~(uint64_t{1} << 63);
      while (bits >= 0x7fe0000000000000u);
      const double lo = std::bit_cast<double>(bits), hi = std::bit_cast<double>(bits + 1);
      const long double mid = (static_cast<long double>(lo) + static_cast<long double>(hi)) / 2;
      std::snprintf(buf, sizeof buf, "%.18Le", mid);
      split_e(buf, digits, exp10);
      uint64_t d = std::stoull(digits);
      d += static_cast<uint64_t>(static_cast<int>(rng() % 5) - 2);
      if (d >= 1000000000000000000u && d <= 9999999999999999999u)
        expect_reads_as_reference(lay_out(rng, std::to_string(d), exp10), after, normal);
    }
  }
  // Most tokens above read as normal doubles.
  EXPECT_GT(normal, static_cast<uint64_t>(kRounds));
}

TEST(Float64Token, MatchesFromCharsOnTiesPowersAndEdges) {
  uint64_t normal = 0;
  std::mt19937_64 rng(7);
  char buf[80];
  // Exact ties: odd multiples of half a unit, 2^53 + 1 and on, written out
  // exactly (integers and halves), and the digits either side of them.
  for (int s = -1; s <= 10; ++s) {
    for (int i = 0; i < 2000; ++i) {
      const uint64_t m = (uint64_t{1} << 53) + 2 * (i < 1000 ? static_cast<uint64_t>(i) : rng() % (uint64_t{1} << 52)) + 1;
      const long double v = std::ldexp(static_cast<long double>(m), s);
      std::snprintf(buf, sizeof buf, "%.*Lf", s < 0 ? -s : 0, v);
      std::string t = buf;
      expect_reads_as_reference(t, ",", normal);
      expect_reads_as_reference("-" + t, "", normal);
      if (s >= 0) {
        expect_reads_as_reference(std::to_string(std::stoull(t) - 1), "]", normal);
        expect_reads_as_reference(std::to_string(std::stoull(t) + 1), "]", normal);
      }
      expect_reads_as_reference(t + "e-5", " ", normal);
      expect_reads_as_reference(t + "e20", " ", normal);
    }
  }
  // Powers of ten, of two and the largest digits at every exponent.
  for (int e = -400; e <= 400; ++e) {
    for (const char* d : {"1", "5", "9999999999999999999", "1000000000000000001", "18446744073709551615",
                          "9007199254740993", "4503599627370497", "2", "25", "123456789012345678"}) {
      expect_reads_as_reference(std::string(d) + "e" + std::to_string(e), "", normal);
      expect_reads_as_reference(std::string("-") + d + "E" + std::to_string(e), ",", normal);
    }
  }
  for (int k = -1074; k <= 1023; ++k) {
    for (int precision : {16, 17, 18}) {
      std::snprintf(buf, sizeof buf, "%.*e", precision, std::ldexp(1.0, k));
      expect_reads_as_reference(buf, "", normal);
      std::snprintf(buf, sizeof buf, "%.*e", precision, std::nextafter(std::ldexp(1.0, k), 0.0));
      expect_reads_as_reference(buf, "", normal);
    }
  }
  // Known hard cases: the edges of the subnormals and of the range, and
  // digits just either side of a halfway point.
  for (const char* t : {"2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
                        "2.225073858507201136057409796709131975934819546351645648e-308",
                        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
                        "1e-323", "1e-324", "1e-308", "1e-307", "1.7976931348623157e308",
                        "1.7976931348623158e308", "1.7976931348623159e308", "1.797693134862315807e308",
                        "1.797693134862315708e308", "9007199254740992", "9007199254740993", "9007199254740994",
                        "9007199254740995", "9007199254740993.0000000001", "900719925474099.25",
                        "4503599627370496.5", "4503599627370497.5", "7.2057594037927933e16",
                        "1.00000000000000011102230246251565404236316680908203125",
                        "1.00000000000000011102230246251565404236316680908203124",
                        "1.00000000000000011102230246251565404236316680908203126", "1.0000000000000001110",
                        "1.0000000000000001111", "0.1", "0.3", "2.675", "1e23", "8.589973e9", "3.0e-308",
                        "123456789012345678", "12345678901234567890", "0.12345678901234567", "0.0012345678901234567",
                        "0.30000000000000004", "9.999999999999999e22", "1e22", "1e-22", "7e22", "4.35e-5",
                        "0.0000000000000000000000000001", "00000000000000000000123", "0e999999999", "0e-999999999"}) {
    expect_reads_as_reference(t, "", normal);
    expect_reads_as_reference(std::string("-") + t, ",", normal);
  }
}

TEST(Float64Token, LenientShapesReadAsBefore) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
    std::ptrdiff_t end;
  } cases[] = {
      {"5.", 5.0, 2},         {"5.,", 5.0, 2},         {"-5.", -5.0, 3},        {"1e", 1.0, 2},
      {"1e+", 1.0, 3},        {"1e-,", 1.0, 3},        {"1E5x", 1e5, 3},        {"5.e3", 5000.0, 4},
      {"1.5.3", 1.5, 5},      {"1e5e3", 1e5, 5},       {"1e5.3", 1e5, 5},       {"1e5+3", 1e5, 5},
      {"1+2", 1.0, 3},        {"1--2", 1.0, 4},        {"-", 0.0, 1},           {"-.5", -0.5, 3},
      {"-x", 0.0, 1},         {"0.5e", 0.5, 4},        {"1e0000000001", 10.0, 12},
      {"1e99999999999999999999", kInf, 22},            {"-1e400", -kInf, 6},    {"1e-400", 0.0, 6},
      {"4.9e-324]", 5e-324, 8}, {"123456789012345678901234567890", 1.2345678901234568e+29, 30},
      {"0.12345678901234567e", 0.12345678901234567, 20}, {"0.12345678901234567e+", 0.12345678901234567, 21},
      {"12345678901234567.8.", 12345678901234567.8, 20}, {"12345678901234567e1e", 12345678901234567e1, 20},
  };
  for (const auto& c : cases) {
    double got = -1.0;
    const std::ptrdiff_t end = read_token(c.text, got);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.value)) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

}  // namespace
}  // namespace vorn::num
