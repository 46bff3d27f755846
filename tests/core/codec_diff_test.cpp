// The text accessors, the list readers and the Float64 writer against their
// frozen earlier forms (legacy_text.h) on generated and adversarial texts:
// every answer must be the same, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/json_index.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "legacy_text.h"

namespace vorn::testing {
namespace {

const char* const kTokens[] = {
    "0", "-0", "1", "-1", "0.0", "-0.0", "5.", ".5", "-.5", "+5", "+.5", "1e5", "1E5", "1e+5", "1e-5", "1e",
    "1e+", "1e-", "--5", "1-2", "1.2.3", "1e5e6", "inf", "-inf", "nan", "NaN", "-nan", "Infinity", "true", "false",
    "null", "t", "x", "-", ".", "e", "E5", "e5", "-e", "+", "1e0000000005", "1e999999999999", "1e-999999999999",
    "-1e400", "1e400", "1e-400", "4.9e-324", "2.4703282292062327e-324", "2.2250738585072011e-308",
    "1.7976931348623157e308", "1.7976931348623159e308", "123456789012345678901234567890",
    "0.1000000000000000055511151231257827", "9007199254740993", "00012.5000", "-0012e-0003",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "9223372036854775807", "1_000",
    "0x10", "1.5e308", "3.14159265358979323846", "\xc3\xa9", "}", ":", "\\", "12\xe2\x82\xac", "1e5x", "7 ",
};

const char* const kSeparators[] = {",", ", ", " ,", ",,", " ", "\t", "\n", "\r\n,", ",\t ", ""};

const char* const kNested[] = {
    R"("a,]\"[")", R"("\\")", R"("")", R"([1,[2,3]])", R"({"a":[1,"]"]})", R"([])", R"({})", R"("@u8:AAEC")",
    R"("x\\\"y")", R"([[[]]])", R"("[")", R"("]")", "\"unterminated", "[1,2", "{\"a\":",
};

std::string random_double_text(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> kind(0, 9);
  switch (kind(rng)) {
    case 0: {
      uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (!num::finite(d)) d = 1.0;
      return num::format_float64(d);
    }
    case 1: return std::to_string(static_cast<int64_t>(rng()));
    case 2: {
      std::uniform_real_distribution<double> u(-1e6, 1e6);
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, u(rng), std::chars_format::general, 17);
      return std::string(buf, r.ptr);
    }
    case 3: {
      std::uniform_real_distribution<double> u(-1, 1);
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, u(rng), std::chars_format::scientific);
      return std::string(buf, r.ptr);
    }
    default: {
      std::uniform_real_distribution<double> u(-1e6, 1e6);
      return num::format_float64(u(rng));
    }
  }
}

// An array text of n elements: mostly plain numbers, with adversarial tokens,
// separators and nested values at a given rate.
std::string array_text(std::mt19937_64& rng, std::size_t n, double odd_rate, bool nested) {
  std::uniform_real_distribution<double> u(0, 1);
  std::string t = u(rng) < 0.2 ? " [" : "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) t += u(rng) < odd_rate ? kSeparators[rng() % std::size(kSeparators)] : ",";
    if (nested && u(rng) < odd_rate / 4)
      t += kNested[rng() % (std::size(kNested) - 3)];
    else if (u(rng) < odd_rate)
      t += kTokens[rng() % std::size(kTokens)];
    else
      t += random_double_text(rng);
  }
  t += u(rng) < 0.1 ? " ]" : "]";
  if (u(rng) < 0.1) t += " ,1]";
  return t;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The argument array and its elements in one walk, as found in two.
void expect_same_members(std::string_view t, std::string_view key) {
  std::vector<std::string_view> got;
  const std::string_view arr = json::get_array_elements(t, key, got);
  const std::string_view want = legacy::get_array_text(t, key);
  EXPECT_EQ(arr, want) << t.substr(0, 200);
  EXPECT_EQ(arr.data(), want.data());
  EXPECT_EQ(got, legacy::split_array(want)) << t.substr(0, 200);
}

void expect_same_lists(std::string_view t) {
  expect_same_members("{\"args\":" + std::string(t) + "}", "args");
  expect_same_members("{\"args\":[" + std::string(t) + "," + std::string(t) + "]", "args");
  EXPECT_TRUE(same_bits(json::parse_float64_array(t), legacy::parse_float64_array(t))) << t.substr(0, 200);
  EXPECT_EQ(json::parse_int64_array(t), legacy::parse_int64_array(t)) << t.substr(0, 200);
  EXPECT_EQ(json::split_array(t), legacy::split_array(t)) << t.substr(0, 200);
  EXPECT_EQ(json::array_length(t), legacy::array_length(t));
}

class CodecDiff : public ::testing::Test {
 protected:
  // Chunked reading needs more than one core; four keeps it the same everywhere.
  void SetUp() override { parallel::set_physical_cores_for_testing(4); }
  void TearDown() override { parallel::set_physical_cores_for_testing(0); }
};

TEST_F(CodecDiff, NumberTokens) {
  std::mt19937_64 rng(7);
  std::vector<std::string> tokens(std::begin(kTokens), std::end(kTokens));
  for (int i = 0; i < 20000; ++i) tokens.push_back(random_double_text(rng));
  // Random strings over the number alphabet.
  const char alphabet[] = "0123456789+-.eE 9";
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (std::size_t k = 0, n = 1 + rng() % 12; k < n; ++k) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    tokens.push_back(s);
  }
  for (const std::string& t : tokens) {
    for (const std::string& s : {t, " " + t + "\t", t + "x"}) {
      const double a = num::parse_float64(s), b = legacy::parse_float64(s);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s;
    }
  }
}

TEST_F(CodecDiff, Float64Text) {
  std::mt19937_64 rng(11);
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 0.1, 1e16, 1e15, 123456789012345678.0, 1e-4, 1e-5, 5e-324,
                            1.7976931348623157e308, 2.5, 100.0, 1e22, 1.5e-7};
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    xs.push_back(d);
  }
  std::vector<double> finite;
  for (double x : xs) {
    std::string a, b;
    num::append_float64(a, x);
    legacy::append_float64(b, x);
    ASSERT_EQ(a, b);
    if (num::finite(x)) finite.push_back(x);
  }
  // The list writer, in one buffer and in chunks on the pool.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, finite.size()}) {
    std::vector<double> v(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(n));
    std::string want = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) want += ',';
      legacy::append_float64(want, v[i]);
    }
    want += ']';
    EXPECT_EQ(codec::encode(v), want);
  }
  std::vector<double> bad(100000, 1.0);
  bad[70000] = std::nan("");
  EXPECT_THROW(codec::encode(bad), std::exception);
  std::vector<int64_t> ints;
  for (int i = 0; i < 100000; ++i) ints.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
  std::string want = "[";
  for (std::size_t i = 0; i < ints.size(); ++i) {
    if (i) want += ',';
    num::append_int(want, ints[i]);
  }
  want += ']';
  EXPECT_EQ(codec::encode(ints), want);
}

TEST_F(CodecDiff, GeneratedArrays) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 3000; ++i) expect_same_lists(array_text(rng, rng() % 40, 0.3, true));
  // Long enough to be read in chunks: plain, with odd tokens, with nested values.
  for (double rate : {0.0, 0.001, 0.05}) {
    for (bool nested : {false, true}) {
      std::string t = array_text(rng, 120000, rate, nested);
      expect_same_lists(t);
      expect_same_lists("{\"v\":" + t);
      // Cut short: the walk runs to the end of the text.
      expect_same_lists(t.substr(0, t.size() / 2 + 3));
    }
  }
}

TEST_F(CodecDiff, AdversarialArrays) {
  std::vector<std::string> texts = {
      "", " ", "[", "]", "[]", "[ ]", "[,]", "[,,]", "[1,]", "[,1]", "[1 2]", "[1,,2]", "[1,,,2]", "[-]",
      "[\"@u8:AAEC/w==\"]", "\"@u8:AAEC/w==\"", "\"@u8:\"", "\"@u8:AA", " \"@u8:A-B*C\"", "\"@x8:AAEC\"",
      "\"abc\"", "[1,\"a,b\",2]", "[1,\"a\\\"],[\",2]", "[[1,2],[3]]", "[{\"a\":1},2]", "[1}", "{1]", "[1,2",
      "[1,\"2", "[1e999999999999,-1e-999999999999,-0,0e0]",
      "[{]},1]", "[{\"a\":[}],2]", "[1,{]", "[[{]}],3]", "[1\xc3\xa9,2]", "[\xff\xfe]", "x[1,2]", "[1]]",
  };
  std::string deep(10000, '[');
  texts.push_back(deep);
  texts.push_back(deep + "1" + std::string(10000, ']'));
  texts.push_back("[1," + deep + "2" + std::string(10000, ']') + ",3]");
  // Strings of brackets across 64-byte blocks, with and without escapes.
  for (std::size_t len : {1, 62, 63, 64, 65, 130, 300})
    for (std::size_t pad : {0, 1, 31, 63}) {
      const std::string body(len, ']'), at(pad, ' ');
      texts.push_back("[" + at + "1,\"" + body + "\",[2,\"" + body + "[\"],3]");
      texts.push_back("[" + at + "\"" + body + "\\\\\\\"" + body + "\",[\"\\\\\"],\"" + body + "\"]");
      texts.push_back("[" + at + "\"" + body + "\\\\\",\"" + body);
    }
  std::string strings = "[";
  for (int i = 0; i < 60000; ++i) strings += (i ? "," : "") + std::string("\"a\\\\\\\",[]{}\"");
  texts.push_back(strings + "]");
  // Long plain lists with one odd byte at the start, middle and end.
  std::string plain = "[";
  for (int i = 0; i < 100000; ++i) plain += (i ? "," : "") + std::to_string(i) + ".25";
  plain += "]";
  for (std::size_t at : {std::size_t{1}, plain.size() / 2, plain.size() - 2})
    for (const char* odd : {"\"", "[", "{", "]", "}", ",", " ", "x", "-e", "\"]\""}) {
      std::string t = plain;
      t.insert(at, odd);
      texts.push_back(t);
    }
  texts.push_back(plain);
  // Elements not one more than the commas: a comma left out or doubled in
  // the middle, a comma before the ']'.
  for (const char* sep : {" ", "\t", ",,", ", ,"}) {
    std::string t = plain;
    const std::size_t comma = t.find(',', t.size() / 2);
    t.replace(comma, 1, sep);
    texts.push_back(t);
  }
  texts.push_back(plain.substr(0, plain.size() - 1) + ",]");
  texts.push_back(plain.substr(0, plain.size() - 1) + ", ]");
  // Text after the array's end: the first ']' ends it.
  for (const char* tail : {" ,1]", "]]", ",\"x\"]", " [1]", ",2,3,4"}) texts.push_back(plain + tail);
  for (const std::string& t : texts) expect_same_lists(t);
}

// A String list as the earlier walk reads it: each element of the array at
// the token's start unquoted.
std::vector<std::string> legacy_strings(std::string_view t) {
  std::vector<std::string> out;
  const std::size_t p = legacy::skip_ws(t, 0);
  if (p < t.size() && t[p] == '[')
    for (auto el : legacy::split_array(t.substr(p, legacy::skip_value(t, p) - p)))
      out.push_back(json::unquote_json_string(el));
  return out;
}

// Rows of strings read into one buffer, row by row again.
std::vector<std::vector<std::string>> flat_rows(const codec::StringRows& rows) {
  std::vector<std::vector<std::string>> out(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t k = 0; k < rows[r].size(); ++k) out[r].emplace_back(rows[r][k]);
  return out;
}

// Whether a token is one JSON number (RFC 8259's grammar), and whether it is
// a plain integer (digits, no fraction or exponent).
bool json_number(std::string_view t, bool* plain_integer = nullptr) {
  static const std::regex number(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  static const std::regex integer(R"(-?(0|[1-9][0-9]*))");
  const std::string s(t);
  if (plain_integer) *plain_integer = std::regex_match(s, integer);
  return std::regex_match(s, number);
}

// What a matrix argument's reading must give, row by row as the earlier
// readers split it: a row that is not an array (null aside) is refused, and
// a number row takes only JSON numbers that fit, each the value the earlier
// reader gave it (an Int row's value only where it is a plain integer, the
// earlier reader keeping the leading digits of any other form). Texts with
// number-like tokens that are not JSON are not checked.
void expect_same_matrix(const std::string& t) {
  std::vector<std::vector<double>> want;
  std::vector<std::vector<int64_t>> want_int;
  std::vector<std::vector<std::string>> want_text;
  bool floats_read = true, ints_read = true, ints_checked = true, texts_read = true;
  for (auto row : legacy::split_array(t)) {
    const std::size_t p = legacy::skip_ws(row, 0);
    const bool array = p < row.size() && row[p] == '[';
    const bool null = row.substr(std::min(p, row.size())) == "null";
    const bool bytes = !array && row.substr(std::min(p, row.size())).starts_with("\"@u8:");
    texts_read = texts_read && (array || null);
    ints_read = ints_read && (array || null);
    floats_read = floats_read && (array || null || bytes);
    want.push_back(legacy::parse_float64_array(row));
    want_int.push_back(legacy::parse_int64_array(row));
    want_text.push_back(legacy_strings(row));
    if (!array) continue;
    const auto elements = legacy::split_array(row.substr(p, legacy::skip_value(row, p) - p));
    for (std::size_t k = 0; k < elements.size(); ++k) {
      bool plain = false;
      const bool number = json_number(elements[k], &plain);
      // Frames are checked as JSON before anything reads them: a token that
      // starts as a number but is none never reaches a reader.
      const char c0 = elements[k].empty() ? ' ' : elements[k][0];
      if (!number && (num::is_digit(c0) || c0 == '-')) return;
      floats_read = floats_read && number && num::finite(want.back()[k]);
      ints_read = ints_read && number;
      if (number && !plain) ints_checked = false;
      if (plain) {
        const std::string digits(elements[k]);
        errno = 0;
        (void)std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE) ints_read = false;
      }
    }
  }
  const std::string at = t.substr(0, 200);
  if (floats_read) {
    auto got = codec::decode<std::vector<std::vector<double>>>(t);
    ASSERT_EQ(got.size(), want.size()) << at;
    for (std::size_t r = 0; r < got.size(); ++r) EXPECT_TRUE(same_bits(got[r], want[r])) << at;
  } else {
    EXPECT_THROW(codec::decode<std::vector<std::vector<double>>>(t), ArgumentRefusal) << at;
  }
  if (!ints_read) {
    EXPECT_THROW(codec::decode<std::vector<std::vector<int64_t>>>(t), ArgumentRefusal) << at;
  } else if (ints_checked) {
    EXPECT_EQ(codec::decode<std::vector<std::vector<int64_t>>>(t), want_int) << at;
  }
  if (texts_read) {
    EXPECT_EQ(codec::decode<std::vector<std::vector<std::string>>>(t), want_text) << at;
    EXPECT_EQ(flat_rows(codec::decode<codec::StringRows>(t)), want_text) << at;
  } else {
    EXPECT_THROW(codec::decode<std::vector<std::vector<std::string>>>(t), ArgumentRefusal) << at;
    EXPECT_THROW(codec::decode<codec::StringRows>(t), ArgumentRefusal) << at;
  }
}

// Texts the string rows refuse are refused with the string matrix's words.
TEST_F(CodecDiff, StringRowsRefuseAsTheMatrixDoes) {
  const auto outcome = [](auto decode) -> std::string {
    try {
      decode();
      return "read";
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  };
  for (const char* t : {"5", "{}", "\"ab\"", "[[\"a\",1]]", "[[1]]", "[[\"a\"],[[\"b\"]]]", "[[\"a\\q\"]]",
                        "[[\"a\"], null]", "[[\"\\ud800\"]]", "[[\"a\"]", "[[\"a\"]]]"}) {
    const std::string want = outcome([&] { (void)codec::decode<std::vector<std::vector<std::string>>>(t); });
    EXPECT_EQ(outcome([&] { (void)codec::decode<codec::StringRows>(t); }), want) << t;
    if (want == "read") {
      EXPECT_EQ(flat_rows(codec::decode<codec::StringRows>(t)), codec::decode<std::vector<std::vector<std::string>>>(t))
          << t;
    }
  }
}

TEST_F(CodecDiff, Matrices) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200; ++i) {
    std::string t = "[";
    const std::size_t rows = rng() % 6, cols = rng() % 5;
    for (std::size_t r = 0; r < rows; ++r) {
      t += r ? "," : "";
      t += r % 3 == 2 ? "\"@u8:AAE=\"" : array_text(rng, cols, 0.2, false);
    }
    t += "]";
    expect_same_matrix(t);
  }
  // Plain rows, with whitespace, empty rows, strings and one odd row or
  // separator: short rows, read in one pass, and long rows, read in chunks
  // whose cuts then fall inside strings and deeper arrays.
  const char* const odd[] = {"",      "[1,]",     "[,1]",  "[1 2]",        "[true]", "[\"1\"]", "[[1]]",
                             "5",     "\"x],[\"", "[1,\"]", "[\"a\\\"],[\"]", "{}",     "[-]",     "[1}",
                             "[\"é\"]", "[\"\\u00e9\\n\"]", "[\"unclosed", "[1e5,-0,0.000123456789012345678901]",
                             "[\"a\",\"0123456789abcdef\",1]"};
  const char* const rows[] = {"[0]", "[]", "[-1.5e-3, 2]", " [ 7 ,8 ] ", "[\"\"]", "[\"ab\",\"],[\"]",
                              "[\"a\\\"b\"]", "[\"0123456789abcdefghij\"]"};
  std::string long_row = "[";
  for (int c = 0; c < 120; ++c) long_row += (c ? "," : "") + std::to_string(c) + ".25";
  long_row += "]";
  for (std::size_t n : {std::size_t{10}, std::size_t{5000}})
    for (const char* extra : odd)
      for (int layout = 0; layout < 4; ++layout) {
        std::string t = "[";
        for (std::size_t r = 0; r < n; ++r) {
          if (r) t += r % 17 == 3 ? " ,\n" : ",";
          if (layout == 3) t += long_row;
          else t += layout == 0 ? "[0]" : rows[r % (layout == 1 ? 4 : std::size(rows))];
          if (r == n / 2 && *extra) t += std::string(",") + extra;
        }
        expect_same_matrix(t + "]");
        if (n > 10) continue;
        expect_same_matrix(t);  // cut short
        expect_same_matrix(" " + t + "] ,[1]]");
      }
  // Strings: short, long, escaped, and ']' ',' '[' inside them.
  for (const char* body : {"", "a", "],[", "\\\"", "0123456789abcdef", "0123456789abcdef0", "\\u00e9x"}) {
    std::string t = "[";
    for (int r = 0; r < 20000; ++r) t += (r ? ",[\"" : "[\"") + std::string(body) + "\",\"" + body + "\"]";
    expect_same_matrix(t + "]");
    const std::string list = "[\"" + std::string(body) + "\", \"" + body + "x\" ,\"\"]";
    EXPECT_EQ(codec::decode<std::vector<std::string>>(list), legacy_strings(list)) << list;
  }
  for (const char* list : {"[]", "[\"a\",1]", "[\"a\"", "[\"a\",]", "[\"a\\\"]", " [ \"a\" , \"b\" ] x"})
    EXPECT_EQ(codec::decode<std::vector<std::string>>(list), legacy_strings(list)) << list;
  // Where a list goes, a token of another kind is refused; null is the empty list.
  EXPECT_THROW(codec::decode<std::vector<std::string>>("x"), ArgumentRefusal);
  EXPECT_THROW(codec::decode<std::vector<std::string>>("\"a\""), ArgumentRefusal);
  EXPECT_TRUE(codec::decode<std::vector<std::string>>("null").empty());
  // 1000 x 1000, read on the pool.
  std::string big = "[";
  std::vector<std::vector<double>> want(1000);
  for (int r = 0; r < 1000; ++r) {
    big += r ? ",[" : "[";
    for (int c = 0; c < 1000; ++c) {
      std::string x = random_double_text(rng);
      big += (c ? "," : "") + x;
      want[static_cast<std::size_t>(r)].push_back(legacy::parse_float64(x));
    }
    big += "]";
  }
  big += "]";
  auto got = codec::decode<std::vector<std::vector<double>>>(big);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < got.size(); ++r) EXPECT_TRUE(same_bits(got[r], want[r]));
}

// Keys without escapes: the earlier forms compared keys as raw bytes, where
// a key is now its text (json_text_test's FindMember).
const char* const kMemberKeys[] = {"a", "b", "args", "k", "", "v"};

// Objects with every kind of member value, separator and malformation.
std::vector<std::string> member_texts() {
  std::mt19937_64 rng(9);
  const auto& keys = kMemberKeys;
  const char* const values[] = {"1",      "-2.5e3", "\"s\"",     "\"a\\\"}\"", "[1,[2,{\"a\":3}]]", "{\"a\":9}",
                                "true",   "false",  "null",      "nan",        "t",                 "\"",
                                "[1,2",   "{",      "\"@u8:AA\"", "-inf",      "1e999999999",       "x",
                                "\"\\u00e9\\n\"", "--1", "", "[{]},1]", "[1,{\"a\":]}]", "[[1],{\"b\":[}],2]"};
  std::vector<std::string> texts = {"", "{", "}", "{}", "[{\"a\":1}]", " {\"a\":1}", "x{\"a\":1}",
                                    "{\"a\":1,\"a\":2}", "{,\"a\":1}", "{\"x\":1 \"a\":2}", "{\"x\":1 y \"a\":2}",
                                    "{\"a\"  :  ", "{\"a\":", "{\"a\\\"b\":1}", "{\"b\":{\"a\":1},\"a\":3}"};
  for (int i = 0; i < 5000; ++i) {
    std::string t = rng() % 10 ? "{" : " \t{";
    for (std::size_t m = 0, n = rng() % 6; m < n; ++m) {
      if (m) t += kSeparators[rng() % 4];
      t += "\"" + std::string(keys[rng() % std::size(keys)]) + "\"";
      t += rng() % 4 ? ":" : " : ";
      t += values[rng() % std::size(values)];
    }
    if (rng() % 8) t += "}";
    texts.push_back(t);
  }
  return texts;
}

TEST_F(CodecDiff, MemberAccessors) {
  for (const std::string& t : member_texts()) {
    for (const char* k : kMemberKeys) {
      ASSERT_EQ(json::find_member(t, k), legacy::find_member(t, k)) << t;
      EXPECT_EQ(json::get_string(t, k), legacy::get_string(t, k)) << t;
      const double a = json::get_float(t, k, 7.5), b = legacy::get_float(t, k, 7.5);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
      EXPECT_EQ(json::get_int(t, k, 7), legacy::get_int(t, k, 7)) << t;
      EXPECT_EQ(json::get_bool(t, k, true), legacy::get_bool(t, k, true)) << t;
      EXPECT_EQ(json::get_object_text(t, k), legacy::get_object_text(t, k)) << t;
      EXPECT_EQ(json::get_array_text(t, k), legacy::get_array_text(t, k)) << t;
      expect_same_members(t, k);
    }
    for (std::size_t p = 0; p < t.size(); ++p) ASSERT_EQ(json::skip_value(t, p), legacy::skip_value(t, p)) << t;
  }
}

// A member index answers every question as the walk does, whatever their
// order.
TEST_F(CodecDiff, IndexedMemberAccessors) {
  std::mt19937_64 rng(11);
  std::vector<const char*> keys(std::begin(kMemberKeys), std::end(kMemberKeys));
  for (const std::string& t : member_texts()) {
    json::MemberIndex indexed(t);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const char* k : keys) {
      ASSERT_EQ(indexed.find(k), legacy::find_member(t, k)) << t;
      EXPECT_EQ(indexed.get_string(k), legacy::get_string(t, k)) << t;
      EXPECT_EQ(indexed.get_int(k, 7), legacy::get_int(t, k, 7)) << t;
      const double a = indexed.get_float(k, 0.5), b = legacy::get_float(t, k, 0.5);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
      EXPECT_EQ(indexed.get_object_text(k), legacy::get_object_text(t, k)) << t;
      EXPECT_EQ(indexed.get_array_text(k), legacy::get_array_text(t, k)) << t;
      std::vector<std::string_view> got;
      const std::string_view arr = indexed.get_array_elements(k, got);
      EXPECT_EQ(arr, legacy::get_array_text(t, k)) << t;
      EXPECT_EQ(got, legacy::split_array(legacy::get_array_text(t, k))) << t;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
