// Typed reads of request members: a value of the right type reads as the
// lenient accessors read it, an absent or null one is the default, any other
// is refused naming the member and what it holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_index.h"
#include "core/members.h"
#include "support/refusals.h"

namespace vorn::json {
namespace {

using vorn::testing::refusal;

// Each row is read straight from the text and through a MemberIndex, and both must agree. The
// default 7 is no row's stored value, so a result of 7 shows that null or absence was taken as the
// default.
TEST(MemberReads, IntsAreWholeNumbersInAnyForm) {
  struct Row {
    const char* text;
    int64_t want;
  };
  // Exponents and fractions are evaluated before the cut to a whole number, which goes toward
  // zero: 1e3 is 1000 and -2.9 is -2. The lenient parse_int stops at the first non-digit instead.
  for (const Row& r : std::vector<Row>{{R"({"n":5})", 5},
                                       {R"({"n":1e3})", 1000},
                                       {R"({"n":1000.0})", 1000},
                                       {R"({"n":-2.9})", -2},
                                       {R"({"n":-9223372036854775808})", INT64_MIN},
                                       {R"({"n":null})", 7},
                                       {R"({"m":1})", 7}}) {
    EXPECT_EQ(int_member(r.text, "n", 7), r.want) << r.text;
    MemberIndex index(r.text);
    EXPECT_EQ(int_member(index, "n", 7), r.want) << r.text;
  }
}

// A string of digits is refused, not converted. 1e19 is a whole number but above the largest Int,
// about 9.2e18, so it is refused instead of wrapped, and the message repeats the token as written.
TEST(MemberReads, AValueOfAnotherTypeIsRefusedNamingIt) {
  struct Row {
    const char* text;
    const char* message;
  };
  for (const Row& r : std::vector<Row>{
           {R"({"n":"10"})", "member 'n': expected an Int, got a string"},
           {R"({"n":true})", "member 'n': expected an Int, got true"},
           {R"({"n":[1]})", "member 'n': expected an Int, got a list"},
           {R"({"n":1e19})", "member 'n': 1e19 is outside the Int range (-9223372036854775808 to 9223372036854775807)"},
       }) {
    EXPECT_EQ(refusal([&] { int_member(r.text, "n", 0); }), r.message);
    MemberIndex index(r.text);
    EXPECT_EQ(refusal([&] { int_member(index, "n", 0); }), r.message);
  }
  EXPECT_EQ(refusal([] { float_member(R"({"x":"0.7"})", "x", 0.0); }), "member 'x': expected a number, got a string");
  // A literal too large for a double is an error here, not infinity.
  EXPECT_EQ(refusal([] { float_member(R"({"x":1e999})", "x", 0.0); }), "member 'x': 1e999 is past the Float64 range");
  EXPECT_EQ(refusal([] { bool_member(R"({"b":"yes"})", "b", false); }), "member 'b': expected true or false, got a string");
  EXPECT_EQ(refusal([] { bool_member(R"({"b":1})", "b", false); }), "member 'b': expected true or false, got a number");
  EXPECT_EQ(refusal([] { string_member(R"({"s":5})", "s"); }), "member 's': expected a string, got a number");
  EXPECT_EQ(refusal([] { object_member(R"({"o":[1]})", "o"); }), "member 'o': expected an object, got a list");
  EXPECT_EQ(refusal([] { array_member(R"({"a":{"b":1}})", "a"); }), "member 'a': expected a list, got an object");
}

// The defaults passed differ from the stored values, so a read that fell back by mistake would
// show: x holds 0.1 against 9.0 and b holds false against true. Objects and lists come back as raw
// text, brackets included.
TEST(MemberReads, TheRightTypeReadsAsTheAccessorsDo) {
  const std::string t = R"({"x":0.1,"b":false,"s":"a\tb","o":{"k":[1]},"a":[1,{"z":2}],"z":null})";
  EXPECT_EQ(float_member(t, "x", 9.0), 0.1);
  EXPECT_EQ(float_member(t, "z", 9.0), 9.0);
  EXPECT_FALSE(bool_member(t, "b", true));
  EXPECT_TRUE(bool_member(t, "z", true));
  // The raw literal stores a backslash and a t; comparing with get_string ties the strict reader
  // to the lenient one's unescaping.
  EXPECT_EQ(string_member(t, "s"), get_string(t, "s"));
  EXPECT_EQ(string_member(t, "z"), "");
  EXPECT_EQ(object_member(t, "o"), R"({"k":[1]})");
  EXPECT_EQ(array_member(t, "a"), R"([1,{"z":2}])");
  EXPECT_EQ(array_member(t, "missing"), "");
  MemberIndex index(t);
  // Starts with an entry so that the checks below prove the call replaces the vector's contents,
  // and empties it when the member is null.
  std::vector<std::string_view> elements{"stale"};
  EXPECT_EQ(array_elements_member(index, "a", elements), R"([1,{"z":2}])");
  EXPECT_EQ(elements, (std::vector<std::string_view>{"1", R"({"z":2})"}));
  EXPECT_EQ(array_elements_member(index, "z", elements), "");
  EXPECT_TRUE(elements.empty());
}

// The readers take an element's raw text; the name and position appear in the message. Unlike a
// member, a null element has no default and is refused.
TEST(MemberReads, ListElementsAreReadAsStrictly) {
  EXPECT_EQ(float64_element("0.1", "p", 0), 0.1);
  EXPECT_EQ(float64_element(" -2e3 ", "p", 0), -2000.0);
  EXPECT_EQ(int_element("1e3", "h", 0), 1000);
  EXPECT_EQ(int_element("-2.9", "h", 0), -2);
  // A string element keeps its quotes and escapes, where string_member returns decoded text.
  EXPECT_EQ(string_element(R"("a\"b")", "s", 0), R"("a\"b")");
  EXPECT_EQ(object_element(R"({"k":1})", "o", 0), R"({"k":1})");
  struct Row {
    std::function<void()> read;
    const char* message;
  };
  // The readers differ in type, so each row wraps its call in a std::function. Positions vary to
  // show that the message reports the one passed in. In the price row the text runs on past the
  // value, and the type named is still that of the value at its start.
  for (const Row& r : std::vector<Row>{
           {[] { float64_element(R"("0.5")", "probabilities", 2); },
            "member 'probabilities': element 2: expected a Float64, got a string"},
           {[] { float64_element("null", "values", 0); }, "member 'values': element 0: expected a Float64, got null"},
           {[] { float64_element("[1]", "values", 1); }, "member 'values': element 1: expected a Float64, got a list"},
           {[] { float64_element("1e999", "values", 3); }, "member 'values': element 3: 1e999 is past the Float64 range"},
           {[] { int_element("true", "horizons", 0); }, "member 'horizons': element 0: expected an Int, got true"},
           {[] { int_element("1e19", "horizons", 4); },
            "member 'horizons': element 4: 1e19 is outside the Int range (-9223372036854775808 to 9223372036854775807)"},
           {[] { string_element("5", "hint_words", 1); }, "member 'hint_words': element 1: expected a string, got a number"},
           {[] { string_element("null", "columns", 0); }, "member 'columns': element 0: expected a string, got null"},
           {[] { object_element("[]", "variables", 0); }, "member 'variables': element 0: expected an object, got a list"},
           {[] { object_element(R"("x")", "files", 7); }, "member 'files': element 7: expected an object, got a string"},
           {[] { refuse_element("false", "values", 2, "a number or a string"); },
            "member 'values': element 2: expected a number or a string, got false"},
           {[] { refuse_member_value(R"([1,2],"b":3)", "price", "an object"); },
            "member 'price': expected an object, got a list"},
           {[] { refuse_member_value("", "x", "a list"); }, "member 'x': expected a list, got nothing"},
       }) {
    EXPECT_EQ(refusal(r.read), r.message);
  }
}

// The note after an unknown name: the nearest within two edits, then every
// known name when few, the ten nearest (nearer first, ties in order) when many.
TEST(KnownNames, FewAreAllListedManyTheNearestTen) {
  // "set_unoin" has two letters swapped, which is within the two-edit limit, so it earns a
  // suggestion ahead of the full list.
  static constexpr std::string_view few[] = {"set_union", "set_intersection", "set_difference"};
  EXPECT_EQ(known_names_note("set_unoin", few, "functions"),
            " (did you mean 'set_union'?); known functions: set_union, set_intersection, set_difference");
  EXPECT_EQ(known_names_note("zzzzzzzzzzzz", few, "functions"),
            "; known functions: set_union, set_intersection, set_difference");
  EXPECT_EQ(known_names_note("x", std::span<const std::string_view>{}, "units"), "");
  // A name differing only in case is the one meant, before a nearer one and however far.
  static constexpr std::string_view ops[] = {"*", "x", "monte_carlo", "mcmc"};
  EXPECT_EQ(nearest_name("X", ops), "x");
  EXPECT_EQ(nearest_name("MONTE_CARLO", ops), "monte_carlo");
  // No likeness where every byte of the shorter name is an edit.
  EXPECT_EQ(nearest_name("y", ops), "");
  static constexpr std::string_view short_names[] = {"g", "ab", "add"};
  // "ab" and "add" are each one edit from "ad"; the earlier in the list wins.
  EXPECT_EQ(nearest_name("ad", short_names), "ab");
  // "g" and "ab" are one edit from "b", but one edit is all of a one-byte name, so neither is
  // offered.
  EXPECT_EQ(nearest_name("b", short_names), "");
  // "aq" .. "zq" and "kq" again: a repeat keeps its place.
  std::vector<std::string> own;
  for (char c = 'a'; c <= 'z'; ++c) own.push_back(std::string(1, c) + "q");
  own.push_back("kq");
  // The views point into own, so they are made after its last push_back, which could move the
  // strings.
  std::vector<std::string_view> many(own.begin(), own.end());
  // "kx" is one edit from "kq", two from every other.
  EXPECT_EQ(known_names_note("kx", many, "modules"),
            " (did you mean 'kq'?); nearest known modules (10 of 27): kq, kq, aq, bq, cq, dq, eq, fq, gq, hq");
  // A key far past the cut still ranks and never reads past its bytes.
  const std::string longkey(5000, 'z');
  // "zq" shares a byte with the key and ranks first; the rest tie and keep their order. None is
  // close enough for a suggestion.
  EXPECT_EQ(known_names_note(longkey, many, "modules"),
            "; nearest known modules (10 of 27): zq, aq, bq, cq, dq, eq, fq, gq, hq, iq");
}

}  // namespace
}  // namespace vorn::json
