// Name vocabularies, text cutting, string distances and dimension classes of
// the profiling engines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "engines/profiling/column_matcher.h"
#include "engines/profiling/column_profiler.h"
#include "engines/profiling/column_ranker.h"
#include "engines/profiling/dimensions.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/reply.h"
#include "engines/profiling/repo_classifier.h"
#include "engines/profiling/string_distance.h"
#include "support/refusals.h"
#include "numeric/edit_distance.h"

namespace vorn::profiling {
namespace {

// Pins exact results of the profiling helpers, so a change to a rule, a threshold or the output
// format shows up as a failing row. Tests with many inputs keep them in a local Case table and
// loop over it; EXPECT checks let later rows run after a failure, and the streamed text names the
// row that broke. Inputs that must be rejected go through refusal, whose returned message is
// compared word for word. No state is shared between tests, so they can run in any order.
TEST(FieldVocabulary, LoweringAndSearch) {
  EXPECT_EQ(to_lower_ascii(""), "");
  // Only A to Z are lowered. The two bytes C3 89 are a UTF-8 capital letter and must come back
  // untouched.
  EXPECT_EQ(to_lower_ascii("AbC\xC3\x89z"), "abc\xC3\x89z");
  struct Case {
    const char* text;
    const char* pattern;
    // Byte offset of the first match, or -1. An empty pattern counts as not found, unlike
    // std::string::find, which would return 0.
    int64_t pos;
  } cases[] = {{"Unit_Price", "price", 5}, {"abc", "", -1}, {"", "", -1}, {"ab", "abc", -1}, {"xYz", "YZ", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(find_ignore_case(c.text, c.pattern), c.pos) << c.text << " / " << c.pattern;
    EXPECT_EQ(contains_ignore_case(c.text, c.pattern), c.pos >= 0) << c.text << " / " << c.pattern;
  }
}

// Rows with cues on both sides fix the precedence: Revenue_Loss and net_revenue_cost give 1, while
// cost_savings and coffee_sales give -1. Reordering the checks behind these functions can flip
// such names. For units, price_ratio must stay currency.
TEST(FieldVocabulary, PolarityAndUnit) {
  struct Case {
    const char* name;
    int polarity;
    const char* unit;
  } cases[] = {
      {"Revenue_Loss", 1, "currency"}, {"cost_savings", -1, "currency"}, {"coffee_sales", -1, "currency"},
      {"id", 0, ""},                   {"price_ratio", 0, "currency"},    {"growth_rate", 1, "percentage"},
      {"body_weight_kg", 0, "weight"}, {"coffee", -1, "currency"},        {"name", 0, ""},
      {"net_revenue_cost", 1, "currency"}, {"throughput", 0, "rate"},     {"days_open", 0, "time"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infer_polarity(c.name), c.polarity) << c.name;
    EXPECT_EQ(infer_unit(c.name), c.unit) << c.name;
  }
}

TEST(FieldVocabulary, DistributionGuesses) {
  struct Case {
    std::vector<double> values;
    const char* name;
    // Compared as text, so number formatting counts: empty input yields 0 and 1, while computed
    // values print as 5.0 or 150.0. The deviation divides by n: 100 and 200 give 50, where n - 1
    // would give about 70.7. The lognormal row is in log space: 1, 2, 300 have mean 101 and
    // variance about 19800.67, so mean is about ln 101 = 4.6151 and std about sqrt(ln(1 + 19800.67
    // / 10201)) = 1.0386.
    const char* params;
  } cases[] = {
      {{0, 1, 1, 0}, "bernoulli", R"({"p":0.5})"},
      {{0.2, 0.9}, "beta", R"({"alpha":2,"beta":2})"},
      {{}, "normal", R"({"mean":0,"std":1})"},
      {{5, 5, 5}, "normal", R"({"mean":5.0,"std":0.0})"},
      {{100, 200}, "normal", R"({"mean":150.0,"std":50.0})"},
      {{1, 2, 300}, "lognormal", R"({"mean":4.615120517083282,"std":1.0386371746346226})"},
  };
  for (const Case& c : cases) {
    DistributionGuess g = infer_distribution(c.values);
    EXPECT_EQ(g.name, c.name);
    EXPECT_EQ(g.params, c.params);
    EXPECT_TRUE(g.finite);
  }
  // Squaring deviations of 1e200 overflows a double to infinity, which the finite flag has to
  // report.
  EXPECT_FALSE(infer_distribution({1e200, -1e200}).finite);
}

TEST(Dimensions, InferDimension) {
  // These bracket the tolerated shares. One fraction among 20 whole numbers already rules out code
  // 1. With values inside 0 to 1, 3 fractions of 20 (15%) give code 4, but 2 of 20 (10%) do not.
  std::vector<double> one_in_20(20, 2.0), three_in_20(20, 1.0), two_in_20(20, 1.0);
  one_in_20[0] = 0.5;
  for (int i = 0; i < 3; ++i) three_in_20[i] = 0.5;
  for (int i = 0; i < 2; ++i) two_in_20[i] = 0.5;
  struct Case {
    std::vector<double> values;
    // Whole numbers give 1 unless a negative is present, as -1, 2 gives 0. Near-whole values pass
    // within a small tolerance: 2.00005 is accepted, 2.0002 is not.
    int code;
  } cases[] = {{{0, 1, 2}, 1}, {{0.5, 0.25, 0.75}, 4}, {{1.5, 2.5, 3.5}, 0}, {{-1, 2}, 0}, {{}, 0},
               {{2.00005}, 1}, {{2.0002}, 0},           {one_in_20, 0},       {three_in_20, 4}, {two_in_20, 0}};
  for (const Case& c : cases) EXPECT_EQ(infer_dimension(c.values), c.code) << ::testing::PrintToString(c.values);
}

TEST(Dimensions, ResultDimensionAndRole) {
  struct Case {
    const char* op;
    // A result of -1 marks a refused combination, such as adding 1 and 4, or codes outside the
    // range, as in 5 and 5. Operator names are case-sensitive: multiply on 1 and 3 gives 2,
    // Multiply gives 0. A 0 operand makes the sum with 4 come out 0, not -1.
    int a, b, result;
  } cases[] = {{"multiply", 3, 1, 2}, {"multiply", 1, 3, 2}, {"divide", 2, 1, 3}, {"divide", 1, 2, 0},
               {"add", 1, 4, -1},     {"add", 0, 4, 0},      {"add", 4, 4, 4},    {"add", 5, 5, -1},
               {"pow", 1, 1, 0},      {"Multiply", 1, 3, 0}, {"x", 2, 2, -1},     {"/", 3, 3, 4},
               {"-", 2, 2, 2},        {"mul", 1, 4, 1}};
  for (const Case& c : cases) EXPECT_EQ(result_dimension(c.op, c.a, c.b), c.result) << c.op << c.a << c.b;
  EXPECT_EQ(dimension_role(2), "derived_measure");
  EXPECT_EQ(dimension_role(-1), "metric");
  EXPECT_EQ(dimension_role(5), "metric");
}

TEST(TextCutting, Substring) {
  // The last argument is an exclusive end offset, not a length, and a negative start is clamped to
  // 0.
  EXPECT_EQ(column_matcher_substring("abcdef", -5, 3), "abc");
  EXPECT_EQ(column_profiler_substring("abcdef", 2, 99), "cdef");
  EXPECT_EQ(join_detector_substring("abcdef", 4, 4), "");
  EXPECT_EQ(substring("abcdef", 9, 12), "");
  // Offsets count bytes: 1 to 3 covers the two bytes of one UTF-8 character.
  EXPECT_EQ(substring("x\xC3\xA9y", 1, 3), "\xC3\xA9");
}

TEST(TextCutting, ArrayTailAfterKey) {
  struct Case {
    const char* text;
    const char* key;
    // The tail runs from the bracket to the end of the text, not to the matching bracket. The key
    // must appear in quotes, so xvalues does not match. If its value is not an array, the search
    // moves on to the next bracket, even one under another key, as the strings row shows.
    const char* tail;
  } cases[] = {
      {R"({"values":[1,2],"x":3})", "values", R"([1,2],"x":3})"},
      {R"({"values":5,"strings":["a"]})", "values", R"(["a"]})"},
      {R"({"values":5})", "values", ""},
      {R"({"xvalues":[1]})", "values", ""},
      {R"({values:[1]})", "values", ""},
      {R"({"k":"values","values":[2]})", "values", R"([2]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(array_tail_after_key(c.text, c.key), c.tail) << c.text;
}

// Case is folded and spaces, underscores and hyphens are dropped before the abbreviation lookup,
// so Q_T-Y becomes qty and then quantity. The lookup takes the whole name: num_orders only becomes
// numorders. Dots and tabs are kept.
TEST(ColumnNames, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Qty", "quantity"},  {"Q_T-Y", "quantity"}, {"Unit Price", "unitprice"}, {"cust_id", "custid"},
               {"D T", "date"},      {"PRC", "price"},      {"", ""},                    {"num_orders", "numorders"},
               {"a.b\t1", "a.b\t1"}, {"REV", "revenue"}};
  for (const Case& c : cases) EXPECT_EQ(normalize_column_name(c.in), c.out) << c.in;
}

using vorn::testing::refusal;

TEST(ColumnNames, ParseMatchColumns) {
  // Text before the opening bracket and after its matching close is ignored, so the column named
  // after is not read. Descriptors with a missing or empty name are dropped, leaving three of
  // five. The brace inside b} must not end its object.
  auto cols = parse_match_columns(
      R"(x [ {"name":"a","semantic_type":"id","polarity":-1,"distribution":null,"mean":2,"std":null}, {"semantic_type":"x"},)"
      R"( {"name":""}, {"name":"C:\\","std":1}, {"name":"b}","polarity":1.9} ] ,{"name":"after"})",
      "columns_a");
  // ASSERT stops the test here, since indexing below would run past a shorter vector.
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0].name, "a");
  EXPECT_EQ(cols[0].semantic_type, "id");
  EXPECT_EQ(cols[0].polarity, -1);
  // A null member reads like an absent one: empty text here, 0 for std.
  EXPECT_EQ(cols[0].distribution, "");
  EXPECT_EQ(cols[0].mean, 2.0);
  EXPECT_EQ(cols[0].std, 0.0);
  EXPECT_EQ(cols[1].name, "C:\\");
  EXPECT_EQ(cols[1].std, 1.0);
  EXPECT_EQ(cols[2].name, "b}");
  // 1.9 is truncated toward zero, not rounded to 2.
  EXPECT_EQ(cols[2].polarity, 1);
  EXPECT_TRUE(parse_match_columns("[]", "columns_a").empty());
  EXPECT_TRUE(parse_match_columns("{\"name\":\"a\"}", "columns_a").empty());
  // A descriptor's members are read as the types they are, and every element is an object.
  EXPECT_EQ(refusal([] { parse_match_columns(R"([{"name":"a"}, 7])", "columns_b"); }),
            "member 'columns_b': element 1: expected an object, got a number");
  EXPECT_EQ(refusal([] { parse_match_columns(R"([{"name":"a","distribution":{"k":"}"}}])", "columns_a"); }),
            "columns_a[0]: member 'distribution': expected a string, got an object");
  EXPECT_EQ(refusal([] { parse_match_columns(R"([{"name":"a","polarity":"1"}])", "columns_a"); }),
            "columns_a[0]: member 'polarity': expected an Int, got a string");
}

TEST(StringDistance, Bigrams) {
  EXPECT_EQ(char_bigrams("ab"), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(char_bigrams("abc"), (std::vector<std::string>{"ab", "bc"}));
  // Repeats are kept, which the Dice score relies on.
  EXPECT_EQ(char_bigrams("aaa"), (std::vector<std::string>{"aa", "aa"}));
  EXPECT_TRUE(char_bigrams("a").empty());
  EXPECT_TRUE(char_bigrams("").empty());
}

TEST(StringDistance, Dice) {
  struct Case {
    const char* a;
    const char* b;
    // Twice the shared bigrams over the total of both lists, with repeats matched one for one: aa
    // and aaa share one of 1 + 2, giving 2/3. Equal texts score 1 even when too short to have a
    // bigram.
    double d;
  } cases[] = {{"night", "nacht", 0.25}, {"aa", "aaa", 2.0 / 3}, {"ab", "ab", 1.0}, {"AB", "ab", 0.0},
               {"", "", 1.0},            {"a", "a", 1.0},       {"a", "b", 0.0},   {"a", "ab", 0.0},
               {"", "ab", 0.0},          {"recurring", "arr", 0.2}, {"annual", "total", 2.0 / 9},
               {"customer_id", "id", 2.0 / 11}, {"\trevenue", "revenue", 12.0 / 13}};
  for (const Case& c : cases) {
    EXPECT_EQ(dice_coefficient(c.a, c.b), c.d) << c.a << " / " << c.b;
    // The score must not depend on argument order.
    EXPECT_EQ(dice_coefficient(c.b, c.a), c.d) << c.b << " / " << c.a;
  }
}

TEST(StringDistance, Levenshtein) {
  EXPECT_EQ(numeric::levenshtein_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(numeric::levenshtein_distance("", "abc"), 3u);
  EXPECT_EQ(numeric::levenshtein_distance("abc", ""), 3u);
  EXPECT_EQ(numeric::levenshtein_distance("abc", "abc"), 0u);
}

TEST(ValueHash, Reference) {
  // Each step multiplies by 33, then XORs in the byte, starting from 5381: 177604 after a, 5860902
  // after b, 193409669 after c. Adding the byte instead would give another value.
  EXPECT_EQ(value_hash("abc"), 193409669);
  EXPECT_EQ(value_hash(""), 5381);
  // Long texts wrap; the result stays in range.
  int64_t h = value_hash(std::string(1000, 'z'));
  EXPECT_GE(h, 0);
  EXPECT_LT(h, 1000000007);
}

TEST(NameVectors, BucketsAndNorms) {
  // Left uninitialised on purpose of the check below: a name with no bigrams must still have its
  // 64 slots overwritten with zeros.
  std::array<float, 64> v;
  EXPECT_EQ(hash_name_vec64("a", v), 0.0f);
  for (float x : v) EXPECT_EQ(x, 0.0f);
  // "ab" and "AB" and "a_b" vs "a b": mapped bytes decide the bucket.
  float n1 = hash_name_vec64("AB", v);
  // The bucket uses the lowered bytes, a = 97 and b = 98: 98 + 3007 = 3105, and 3105 % 64 = 33.
  EXPECT_EQ(v[(98 + 31 * 97) % 64], 1.0f);
  EXPECT_EQ(n1, 1.0f);
  std::array<float, 64> w;
  hash_name_vec64("a_b", w);
  std::array<float, 64> u;
  hash_name_vec64("a b", u);
  EXPECT_EQ(w, u);
  std::array<double, 64> d = name_vector64("unit price");
  double sq = 0;
  for (double x : d) sq += x * x;
  EXPECT_NEAR(sq, 1.0, 1e-15);
  // Adjacent separators produce no empty token between them.
  EXPECT_EQ(name_tokens("Unit-Price..x"), (std::vector<std::string>{"unit", "price", "x"}));
  EXPECT_EQ(four_decimals(0.12), 0.12);
  EXPECT_EQ(four_decimals(-0.08), -0.08);
  EXPECT_EQ(four_decimals(0.52779), 0.5278);
}

TEST(RepoLists, StringArrayAndHits) {
  std::string obj = R"({"t":["a\/b","","x\u0041","q\"","import","import","tab\t"],"n":null})";
  EXPECT_EQ(get_string_array(obj, "t"),
            (std::vector<std::string>{"a/b", "xu0041", "q\"", "import", "import", "tab\t"}));
  EXPECT_TRUE(get_string_array(obj, "missing").empty());
  EXPECT_TRUE(get_string_array(obj, "n").empty());
  // Only strings: a number or null among them is refused, and so is a list that is not one.
  EXPECT_EQ(refusal([] { get_string_array(R"({"t":["a",5]})", "t"); }), "member 't': element 1: expected a string, got a number");
  EXPECT_EQ(refusal([] { get_string_array(R"({"t":[null]})", "t"); }), "member 't': element 0: expected a string, got null");
  EXPECT_EQ(refusal([] { get_string_array(R"({"t":"a"})", "t"); }), "member 't': expected a list, got a string");
  std::vector<std::string> two{"import", "import"}, one{"import"};
  // Counts entries of the first list that occur in the second, so duplicates count on the first
  // side only and swapping the arguments changes the result.
  EXPECT_EQ(count_token_hits(two, one), 2);
  EXPECT_EQ(count_token_hits(one, two), 1);
  EXPECT_FALSE(string_list_contains({}, "x"));
}

TEST(ReplyNames, RawNamesStayValidJson) {
  struct Case {
    const char* raw;
    const char* written;
  } cases[] = {{"plain", "plain"},
               {R"(a\"b)", R"(a\"b)"},
               {R"(c:\\)", R"(c:\\)"},
               {R"(\u00e9)", R"(\u00e9)"},
               {R"(bad\q)", R"(bad\\q)"},
               {R"(end\)", R"(end\\)"},
               {"ctl\x01", "ctl\\u0001"},
               {R"(\u12)", R"(\\u12)"}};
  for (const Case& c : cases) {
    std::string out;
    append_raw_name(out, c.raw);
    EXPECT_EQ(out, c.written) << c.raw;
  }
}

// Besides the backslash and the quote, only control bytes change, each as
// upper-case \u00XX (tab included); other bytes stay as the request had them.
TEST(ReplyNames, RawNamesEscapeOnlyControlBytes) {
  struct Case {
    std::string raw, written;
  } cases[] = {{"\t\n\x1F", "\\u0009\\u000A\\u001F"},
               {"\x7F\xC3\xA9\xC3\xFF", "\x7F\xC3\xA9\xC3\xFF"},
               {R"(\uD800\/\b\f\n\r\t\\)", R"(\uD800\/\b\f\n\r\t\\)"},
               {R"(\uZZZZ\)", R"(\\uZZZZ\\)"},
               {"q\"\\", "q\\\"\\\\"}};
  for (const Case& c : cases) {
    std::string out;
    append_raw_name(out, c.raw);
    EXPECT_EQ(out, c.written) << c.raw;
  }
}

}  // namespace
}  // namespace vorn::profiling
