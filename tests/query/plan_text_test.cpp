#include "query/plan_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::query {
namespace {

// Plan strings keep what is not a JSON escape exactly as written; a lone
// surrogate becomes U+FFFD so that echoed names stay valid UTF-8.
TEST(PlanText, UnescapeKeepsBrokenEscapesAsWritten) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(x\qy)", R"(x\qy)"},
      {"\\\n", "\\\n"},
      {R"(\u12)", R"(\u12)"},
      {R"(\u0\t)", "\\u0\t"},
      {R"(\uZZZZ!)", R"(\uZZZZ!)"},
      {R"(\u12\u0041)", R"(\u12A)"},
      {R"(\uD800\uZZZZ)", r + R"(\uZZZZ)"},
      {R"(ab\)", R"(ab\)"},
      {R"(a\uD800b)", "a" + r + "b"},
      {R"(\uDC00)", r},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {R"(\"\/\\\b\f\n\r\t\u00E9)", "\"/\\\b\f\n\r\t\xC3\xA9"},
      {"a\"b\x01\xFF", "a\"b\x01\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_unescape(c.in), c.out) << c.in;
    EXPECT_EQ(plan_unquote("\"" + c.in + "\""), c.out) << c.in;
  }
  EXPECT_EQ(plan_string_member(R"({"k":"a\q\u00e9"})", "k"), "a\\q\xC3\xA9");
}

// Query replies escape with lower-case hex and leave bytes as they are.
TEST(PlanText, EscapeLowerCaseHexNoRepair) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"\\/", "\\\"\\\\/"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\b\f\x1B\x1F\x00", 5), "\\u0008\\u000c\\u001b\\u001f\\u0000"},
      {"\x7F\xC3\xA9", "\x7F\xC3\xA9"},
      {"a\xC3", "a\xC3"},
      {"\xED\xA0\x80\xFF", "\xED\xA0\x80\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_escape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn::query
