// Interpreter-level reads of configuration values (float(), str(), len(),
// get, subscript), checked against the results Python 3 gives. Inputs and
// expected texts are written as JSON so the tables read like the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/pyjson.h"
#include "engines/decision/pyvalue.h"
#include "engines/decision/variables.h"

namespace dec = vorn::engines::decision;
namespace pyjson = vorn::pyjson;

namespace {

std::string json_string(const char* json) { return pyjson::loads(json).text; }

struct FloatCase {
  const char* input;  // a JSON string literal
  // Compared with EXPECT_EQ, so it must be the exact double. NaN cannot stand here, because it is
  // unequal even to itself.
  double expected;
};

TEST(DecisionPyValue, FloatOfTextMatchesPython) {
  const FloatCase cases[] = {
      {R"("1_0")", 10.0},
      {R"(" 12 ")", 12.0},
      {R"("\u00a05")", 5.0},
      {R"("inFinity")", HUGE_VAL},
      {R"("-Infinity")", -HUGE_VAL},
      {R"("+.5")", 0.5},
      {R"("5.")", 5.0},
      {R"("1e1_0")", 1e10},
      {R"("1_000.000_1")", 1000.0001},
      {R"("\u0665")", 5.0},
      {R"("\u0663.\u0665")", 3.5},
      {R"("\uff11\uff12")", 12.0},
      {R"("\t-2.5e-3\n")", -0.0025},
      {R"("1e400")", HUGE_VAL},
      {R"("-1e400")", -HUGE_VAL},
      {R"("1e-400")", 0.0},
      {R"("0.1")", 0.1},
      {R"("0.5")", 0.5},
  };
  // Equality is exact, with no tolerance, so a parser that is off by one bit on "0.1" or
  // "1_000.000_1" fails. Zero and negative zero compare equal, so the sign of a zero result is not
  // checked.
  for (const FloatCase& c : cases) EXPECT_EQ(dec::py_float_text(json_string(c.input)), c.expected) << c.input;
  // NaN needs isnan instead of a table row. The text is passed directly, without JSON quotes, and
  // shows that a sign and mixed case are accepted here as they are for infinity.
  EXPECT_TRUE(std::isnan(dec::py_float_text("nan")));
  EXPECT_TRUE(std::isnan(dec::py_float_text("-NaN")));
}

TEST(DecisionPyValue, FloatOfTextRefusals) {
  const char* refused[] = {
      R"("1__0")", R"("_1")", R"("1_")", R"("1_.5")", R"("1._5")", R"("1e_10")", R"("\u001c5\u001f")", R"(".")",
      R"("e5")",   R"("1e")", R"("0x10")", R"("1 0")", R"("")",     R"("abc")",   R"("nan1")",  R"("\u00e95")",
      R"("5\u0000")",
  };
  for (const char* c : refused) EXPECT_THROW(dec::py_float_text(json_string(c)), std::runtime_error) << c;
  // EXPECT_THROW cannot look at the message, so this one is caught by hand. The text must carry
  // the Python exception name and the quoted input.
  try {
    dec::py_float_text("abc");
    // Reached when nothing was thrown. FAIL() records the failure and returns from the test.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ValueError: could not convert string to float: 'abc'");
  }
}

struct ValueCase {
  const char* value;     // JSON text of the value
  const char* expected;  // JSON string of float() or str()
};

// Unlike the text tests, these start from loaded values, so the JSON type matters: true is 1 and
// false is 0. The integer 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to
// the even one, ...992. The literal 1e400 is a float and becomes infinity, whereas an integer of
// 401 digits throws.
TEST(DecisionPyValue, FloatOfValues) {
  const struct {
    const char* value;
    double expected;
  } cases[] = {
      {"2", 2.0}, {"-0", 0.0}, {"2.5", 2.5}, {"true", 1.0}, {"false", 0.0}, {R"("0.5")", 0.5},
      {"9007199254740993", 9007199254740992.0}, {"123456789012345678901234567890", 1.2345678901234568e+29},
      {"1e400", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
  };
  for (const auto& c : cases) EXPECT_EQ(dec::py_float(dec::load_config(c.value)), c.expected) << c.value;
  // null, a list and an object have no float value at all. The text "x" is of a type that can
  // convert, as "0.5" above does, and fails on its content.
  for (const char* r : {"null", "[]", "{}", R"("x")"})
    EXPECT_THROW(dec::py_float(dec::load_config(r)), std::runtime_error) << r;
  // Integers beyond the Float64 range overflow in float().
  EXPECT_THROW(dec::py_float(dec::load_config("1" + std::string(400, '0'))), std::runtime_error);
}

TEST(DecisionPyValue, StrMatchesPython) {
  const ValueCase cases[] = {
      {R"("x")", R"("x")"},
      {"7", R"("7")"},
      {"7.0", R"("7.0")"},
      {"7e0", R"("7.0")"},
      {"1E400", R"("inf")"},
      {"NaN", R"("nan")"},
      {"1e16", R"("1e+16")"},
      {"0.00001", R"("1e-05")"},
      {"true", R"("True")"},
      {"null", R"("None")"},
      {"12345678901234567890123", R"("12345678901234567890123")"},
      {"[1, 2]", R"("[1, 2]")"},
      {"[]", R"("[]")"},
      {"{}", R"("{}")"},
      {R"({"a": [true, null, 2.5, 1e16, -0.0]})", R"("{'a': [True, None, 2.5, 1e+16, -0.0]}")"},
      {R"(["a\"b\\c"])", R"("['a\"b\\\\c']")"},
      {R"(["\u0085\u00a0\u00ad\u2028\u00e9\ud83d\ude00\u007f\n\u0001\t"])",
       R"("['\\x85\\xa0\\xad\\u2028\u00e9\ud83d\ude00\\x7f\\n\\x01\\t']")"},
      {R"(["\ud800"])", R"("['\\ud800']")"},
      {R"(["it\u0027s", "both\u0027\""])", R"("[\"it's\", 'both\\'\"']")"},
      {"[1.5, NaN, -Infinity]", R"("[1.5, nan, -inf]")"},
      {R"({"k\u0027": {"x": [[]]}})", R"("{\"k'\": {'x': [[]]}}")"},
  };
  // A lone surrogate inside a list passes here because quoting turns it into an ASCII escape. The
  // bare one below has no such step and must throw.
  for (const ValueCase& c : cases) EXPECT_EQ(dec::py_str(dec::load_config(c.value)), json_string(c.expected)) << c.value;
  // A lone surrogate cannot become reply text.
  EXPECT_THROW(dec::py_str(dec::load_config(R"("\udc00")")), std::runtime_error);
}

TEST(DecisionPyValue, LengthIndexingAndMembers) {
  const struct {
    const char* value;
    int64_t length;
  } lengths[] = {{"[1, 2, 3]", 3}, {"{}", 0}, {R"({"a": 1})", 1}, {R"("")", 0}, {R"("h\u00e9\ud83d\ude00")", 3}};
  for (const auto& c : lengths) EXPECT_EQ(dec::Sequence(dec::load_config(c.value)).size(), c.length) << c.value;
  for (const char* no_len : {"5", "null", "true", "2.5"})
    EXPECT_THROW(dec::Sequence(dec::load_config(no_len)), std::runtime_error) << no_len;

  // The same scratch value is handed to each item call below. Each result is compared before the
  // next call, so nothing here relies on an earlier result outliving the reuse of scratch.
  dec::Value scratch;
  dec::Value text = dec::load_config(R"("h\u00e9\ud83d\ude00")");
  dec::Sequence chars(text);
  EXPECT_EQ(chars.item(1, scratch).text, "\xc3\xa9");
  EXPECT_EQ(chars.item(2, scratch).text, "\xf0\x9f\x98\x80");
  // The valid indexes are 0 to 2, so an index equal to the length throws.
  EXPECT_THROW(chars.item(3, scratch), std::runtime_error);
  dec::Value object = dec::load_config(R"({"a": 1})");
  // An object has a length but no positions: item 0 throws although the object holds one member.
  EXPECT_THROW(dec::Sequence(object).item(0, scratch), std::runtime_error);

  // The last duplicate key wins; get on a non-mapping and a missing subscript raise.
  dec::Value dup = dec::load_config(R"({"a": 1, "a": 2})");
  EXPECT_EQ(dec::py_get(dup, "a")->integer, 2);
  // A missing key is no error for get: it answers with a null pointer, which callers must test
  // before use. The subscript of the same key throws.
  EXPECT_EQ(dec::py_get(dup, "b"), nullptr);
  EXPECT_THROW(dec::py_subscript(dup, "b"), std::runtime_error);
  EXPECT_THROW(dec::py_get(dec::load_config("[]"), "a"), std::runtime_error);
  EXPECT_THROW(dec::py_subscript(dec::load_config(R"("abc")"), "a"), std::runtime_error);
}

// Loading is strict about encoding and syntax, and bounded in depth and digits. The digit limit is
// pinned exactly, 4300 accepted and 4301 refused. The depth limit is pinned only to lie between
// 1000 levels, accepted, and 1100, refused.
TEST(DecisionPyValue, LoadRefusals) {
  const std::string refused[] = {
      "{\"a\": \"\xff\"}",              // not UTF-8
      "{\"a\": \"\xed\xa0\x80\"}",      // an encoded surrogate
      "{\"a\": 1,}",                    // trailing comma
      "{\"a\": 1} x",                   // trailing data
      "{\"a\": \"\t\"}",                // raw control character
      "{'a': 1}",                       // single quotes
      "\xef\xbb\xbf{}",                 // byte order mark
      std::string(1100, '[') + std::string(1100, ']'),
      "[" + std::string(4301, '7') + "]",  // beyond the interpreter's integer digit limit
  };
  // The message is cut to 40 bytes because some rows are thousands of characters long.
  for (const std::string& t : refused) EXPECT_THROW(dec::load_config(t), std::runtime_error) << t.substr(0, 40);
  EXPECT_NO_THROW(dec::load_config("[" + std::string(4300, '7') + "]"));
  EXPECT_NO_THROW(dec::load_config(std::string(1000, '[') + std::string(1000, ']')));
}

// Checks the numeric kind and the four parameter slots that each distribution is read into, with
// defaults filled in. The pert row sends only high as 1 and gamma as null, and expects 0, 0.5, 1
// and 4, so a null gamma does not stop the read. The kinds are compared as plain numbers, so
// renumbering them breaks this table.
TEST(DecisionVariables, ReadingTable) {
  using dec::DistributionNames;
  struct Case {
    const char* object;
    DistributionNames names;
    int64_t kind;
    double a, b, c, d;
  };
  const Case cases[] = {
      {R"({"name":"x","distribution":"normal","params":{"mean":1,"std":2}})", DistributionNames::compare, 0, 1, 2, 0, 0},
      {R"({"name":"x","distribution":"beta","params":{}})", DistributionNames::compare, 5, 2, 2, 0, 0},
      {R"({"name":"x","distribution":"exponential","params":{}})", DistributionNames::compare, 7, 1, 0, 0, 0},
      {R"({"name":"x","distribution":"pert","params":{"high":1,"gamma":null}})", DistributionNames::compare, 10, 0, 0.5, 1, 4},
      {R"({"name":"x","distribution":"constant","params":{"value":7}})", DistributionNames::compare, 4, 7, 0, 0, 0},
      {R"({"name":"x","distribution":"constant","params":{}})", DistributionNames::compare, 4, 0, 0, 0, 0},
      {R"({"name":"x","distribution":"student_t","params":{"df":3}})", DistributionNames::decision_tree, 14, 3, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // The last argument is the path that error messages start with, as in "v.params: member 'std'"
    // further down.
    dec::EngineVariable v = dec::read_engine_variable(dec::load_config(c.object), c.names, "v");
    EXPECT_EQ(v.name, "x");
    EXPECT_EQ(v.kind, c.kind) << c.object;
    EXPECT_EQ(v.a, c.a) << c.object;
    EXPECT_EQ(v.b, c.b) << c.object;
    EXPECT_EQ(v.c, c.c) << c.object;
    EXPECT_EQ(v.d, c.d) << c.object;
  }
}

// The probabilities are stored as running sums: [0.5, 0.5] becomes 0.5, 1.0. The first row has
// three probabilities for two values, and the spare 0.9 is ignored; too few is refused in the
// Refusals test. A categorical variable has no values of its own and gets the indexes 0, 1 and so
// on.
TEST(DecisionVariables, ValueLists) {
  struct Case {
    const char* object;
    std::vector<double> values, cumulative;
  };
  const Case cases[] = {
      {R"({"name":"1","distribution":"discrete","params":{"values":[10,20],"probabilities":[0.5,0.5,0.9]}})",
       {10, 20}, {0.5, 1.0}},
      {R"({"name":"1","distribution":"discrete","params":{}})", {}, {}},
      {R"({"name":"1","distribution":"discrete","params":{"values":null,"probabilities":null}})", {}, {}},
      // Without values the probabilities are not read.
      {R"({"name":"1","distribution":"discrete","params":{"values":[],"probabilities":7}})", {}, {}},
      {R"({"name":"1","distribution":"categorical","params":{"probabilities":[0.2,0.8]}})", {0, 1}, {0.2, 1.0}},
      {R"({"name":"1","distribution":"categorical","params":{}})", {}, {}},
  };
  for (const Case& c : cases) {
    dec::EngineVariable v = dec::read_engine_variable(dec::load_config(c.object), dec::DistributionNames::compare, "v");
    EXPECT_EQ(v.name, "1");
    EXPECT_EQ(v.values, c.values) << c.object;
    EXPECT_EQ(v.cumulative, c.cumulative) << c.object;
  }
}

// A member or list element of another type is refused as invalid_arguments,
// naming it: never float() of a text or a bool, never a text iterated.
TEST(DecisionVariables, WrongTypesAreRefusedNamingTheMember) {
  const struct {
    const char* object;
    const char* message;
  } cases[] = {
      {R"({"name":"x","distribution":"normal","params":{"mean":1,"std":"2"}})",
       "v.params: member 'std': expected a number, got a string"},
      {R"({"name":"x","distribution":"pert","params":{"high":true}})", "v.params: member 'high': expected a number, got true"},
      {R"({"name":"x","distribution":"uniform","params":{"low":null,"high":1}})",
       "v.params: member 'low': expected a number, got null"},
      {R"({"name":"x","distribution":"exponential","params":{"rate":{"r":1}}})",
       "v.params: member 'rate': expected a number, got an object"},
      {R"({"name":1,"distribution":"constant","params":{}})", "v: member 'name': expected a string, got a number"},
      {R"({"name":"x","distribution":["normal"],"params":{}})", "v: member 'distribution': expected a string, got a list"},
      {R"({"name":"x","distribution":"discrete","params":{"values":"12","probabilities":"35"}})",
       "v.params: member 'values': expected a list, got a string"},
      {R"({"name":"x","distribution":"discrete","params":{"values":[1,"2"],"probabilities":[0.5,0.5]}})",
       "v.params: member 'values': element 1: expected a Float64, got a string"},
      {R"({"name":"x","distribution":"discrete","params":{"values":[1,2],"probabilities":[0.5,false]}})",
       "v.params: member 'probabilities': element 1: expected a Float64, got false"},
      {R"({"name":"x","distribution":"categorical","params":{"probabilities":["0.5"]}})",
       "v.params: member 'probabilities': element 0: expected a Float64, got a string"},
  };
  for (const auto& c : cases) {
    const dec::Value v = dec::load_config(c.object);
    // Reading and checking must refuse with the same message, so both run on the same loaded
    // value. The unary plus turns each lambda into a plain function pointer; without it the two
    // have different types and the braced list cannot be deduced.
    for (auto read : {+[](const dec::Value& o) { dec::read_engine_variable(o, dec::DistributionNames::compare, "v"); },
                      +[](const dec::Value& o) { dec::check_engine_variable(o, dec::DistributionNames::compare, "v"); }}) {
      try {
        read(v);
        // ADD_FAILURE does not return, so the remaining cases still run. An exception of another
        // type is not caught here and fails the test.
        ADD_FAILURE() << c.object << " was read";
      } catch (const vorn::InvalidArgument& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.object;
      }
    }
  }
}

// Asks only that reading throws, not for a message. Leaving params out is refused for exponential,
// although the empty object in ReadingTable is accepted and gives the default. Two values with one
// probability are refused, as is a params member that is a list or a text.
TEST(DecisionVariables, Refusals) {
  const char* refused[] = {
      R"({"name":"x","distribution":"exponential"})",
      R"({"name":"x","distribution":"normal","params":{"mean":1}})",
      R"({"name":"x","distribution":"uniform","params":{"low":0}})",
      R"({"name":"x","distribution":"triangular","params":{"low":0,"high":1}})",
      R"({"name":"x","distribution":"uniform","params":{"low":null,"high":1}})",
      R"({"name":"x","distribution":"uniform","params":{"low":"abc","high":1}})",
      R"({"name":"x","distribution":"discrete","params":{"values":[10,20],"probabilities":[0.5]}})",
      R"({"name":"x","distribution":"discrete","params":{"values":5}})",
      R"({"name":"x","distribution":"discrete","params":{"values":{"a":1}}})",
      R"({"name":"x","distribution":"cauchy","params":[]})",
      R"({"name":"x","distribution":"cauchy","params":"p"})",
      R"({"distribution":"cauchy","params":{}})",
      R"({"name":"x","params":{}})",
      R"(["x"])",
      R"("x")",
      R"(5)",
  };
  for (const char* r : refused)
    EXPECT_THROW(dec::read_engine_variable(dec::load_config(r), dec::DistributionNames::decision_tree, "v"),
                 std::runtime_error)
        << r;
}

// Names are matched by exact case, so 'Normal' is refused with 'normal' as a suggestion. The set
// passed in decides what is known: student_t is read under decision_tree in ReadingTable but
// refused under compare here. An extra parameter is refused even when the required ones are
// present, as with 'max' beside low and high.
TEST(DecisionVariables, UnknownNamesAreRefusedAsInvalidArguments) {
  using dec::DistributionNames;
  // The order matters, since the whole message is compared. This list goes with the compare set;
  // the decision_tree row spells out its own, which adds student_t.
  const std::string compare_names =
      "normal, uniform, triangular, lognormal, beta, exponential, weibull, gamma, pert, bernoulli, poisson, discrete, "
      "categorical, constant";
  struct Case {
    const char* object;
    DistributionNames names;
    std::string message;
  };
  const Case cases[] = {
      {R"({"name":"x","distribution":"cauchy","params":{"value":7}})", DistributionNames::compare,
       "v.distribution: unknown distribution 'cauchy'; known distributions: " + compare_names},
      {R"({"name":"x","distribution":"Normal","params":{"value":3}})", DistributionNames::decision_tree,
       "v.distribution: unknown distribution 'Normal' (did you mean 'normal'?); known distributions: normal, uniform, "
       "triangular, lognormal, beta, exponential, weibull, gamma, pert, bernoulli, poisson, discrete, student_t, "
       "categorical, constant"},
      {R"({"name":"x","distribution":"student_t","params":{"df":3}})", DistributionNames::compare,
       "v.distribution: unknown distribution 'student_t'; known distributions: " + compare_names},
      {R"({"name":"x","distribution":"uniform","params":{"low":0,"high":1,"max":1}})", DistributionNames::compare,
       "v.params: unknown parameter 'max' of distribution 'uniform'; known: low, high"},
      {R"({"name":"x","distribution":"constant","params":{"mean":1}})", DistributionNames::compare,
       "v.params: unknown parameter 'mean' of distribution 'constant'; known: value"},
  };
  for (const Case& c : cases) {
    try {
      dec::read_engine_variable(dec::load_config(c.object), c.names, "v");
      ADD_FAILURE() << c.object;
    } catch (const vorn::InvalidArgument& e) {
      EXPECT_EQ(e.what(), c.message) << c.object;
    }
  }
}

}  // namespace
