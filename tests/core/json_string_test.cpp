#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/canonical.h"
#include "core/codec.h"
#include "core/json_text.h"
#include "core/pyjson.h"

namespace vorn {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// String content (the bytes between the quotes) where the readers differ:
// what the request getters, the query plans and the strict readers (the
// canonical encoding and the Python-semantics reader) make of it. An empty
// `fails` means the strict readers decode it to `strict`.
struct UnescapeCase {
  std::string in, lenient, verbatim, strict;
  std::string fails;    // canonical.from_json's message when the strict readers refuse it
  std::string python;   // pyjson::loads's message for the quoted content, when refused
};

const UnescapeCase kUnescapeCases[] = {
    {R"(x\qy)", "xqy", R"(x\qy)", "", "invalid string escape (byte 113)",
     "Invalid \\escape: line 1 column 3 (char 2)"},
    {R"(\U0041)", "U0041", R"(\U0041)", "", "invalid string escape (byte 85)",
     "Invalid \\escape: line 1 column 2 (char 1)"},
    {"\\\n", "\n", "\\\n", "", "invalid string escape (byte 10)", "Invalid \\escape: line 1 column 2 (char 1)"},
    {R"(\u12)", "u12", R"(\u12)", "", "truncated \\u escape", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
    {R"(\u0\t)", "u0\t", "\\u0\t", "", "truncated \\u escape", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
    {R"(\uZZZZ!)", "uZZZZ!", R"(\uZZZZ!)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
    {R"(\u12\u0041)", "u12A", R"(\u12A)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
    {R"(\uD800\uZZZZ)", kFFFD + "uZZZZ", kFFFD + R"(\uZZZZ)", "", "\\u escape needs four hex digits",
     "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
    {R"(ab\)", R"(ab\)", R"(ab\)", "", "string ends in a backslash",
     "Unterminated string starting at: line 1 column 1 (char 0)"},
    {R"(a\uD800b)", "a" + kFFFD + "b", "a" + kFFFD + "b", "a\xED\xA0\x80" "b", "", ""},
    {R"(\uDC00)", kFFFD, kFFFD, "\xED\xB0\x80", "", ""},
    {R"(\uD800\u0041)", kFFFD + "A", kFFFD + "A", "\xED\xA0\x80" "A", "", ""},
    {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "", ""},
    {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "", ""},
    {R"(\"\/\\\b\f\n\r\t\u00e9\u00E9)", "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9", "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9",
     "\"/\\\b\f\n\r\t\xC3\xA9\xC3\xA9", "", ""},
    {"", "", "", "", "", ""},
    // Raw bytes are content's own business: a quote, a control byte, bytes that are not UTF-8.
    {"a\"b\x01\xFF", "a\"b\x01\xFF", "a\"b\x01\xFF", "a\"b\x01\xFF", "", ""},
};

TEST(Unescape, CallersKeepTheirRule) {
  for (const auto& c : kUnescapeCases) {
    std::string lenient;
    json::append_unescaped(lenient, c.in);
    EXPECT_EQ(lenient, c.lenient) << c.in;
    EXPECT_EQ(json::unquote_json_string("\"" + c.in + "\""), c.lenient) << c.in;

    const std::string quoted = "\"" + c.in + "\"";
    try {
      EXPECT_EQ(canonical::decode_string_token(quoted, 0, quoted.size()), c.strict) << c.in;
      EXPECT_TRUE(c.fails.empty()) << c.in;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), "canonical.from_json: " + c.fails) << c.in;
    }
    if (c.in.find_first_of("\"\x01") != std::string::npos) continue;  // not a Python string
    try {
      EXPECT_EQ(pyjson::loads(quoted).text, c.strict) << c.in;
      EXPECT_TRUE(c.python.empty()) << c.in;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.python) << c.in;
    }
  }
}

// The Python-semantics reader decodes in place: the string ends at the first
// unescaped quote, and whichever problem comes first is the one reported.
TEST(Unescape, PythonReaderStopsAtTheFirstProblem) {
  struct Case {
    std::string text, result;
  } cases[] = {
      {R"(["a\"b", "c"])", R"(["a\"b", "c"])"},
      {R"("a"b)", "Extra data: line 1 column 4 (char 3)"},
      {"\"a\x01\\q\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\q\x01\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {R"("abc\)", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {R"("abc\")", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {R"("\u12)", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {R"("\uD800\u)", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
      {R"(["\ud800\udc00", "\udc00"])", R"(["\ud800\udc00", "\udc00"])"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = pyjson::dumps(pyjson::loads(c.text));
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// What the reply escaper writes: short forms for tab, LF and CR, upper-case
// hex for other control bytes, U+FFFD for each ill-formed UTF-8 subpart.
TEST(Escape, ReplyRule) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"\\/", "\\\"\\\\/"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\b\f\x1B\x1F\x00", 5), "\\u0008\\u000C\\u001B\\u001F\\u0000"},
      {"\x7F\xC3\xA9", "\x7F\xC3\xA9"},
      {"a\xC3", "a" + kFFFD},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"\xFF\"", kFFFD + "\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec::json_escape(c.in), c.out) << c.in;
    std::string out = "x";
    codec::append_escaped(out, c.in);
    EXPECT_EQ(out, "x" + c.out) << c.in;
  }
}

}  // namespace
}  // namespace vorn
