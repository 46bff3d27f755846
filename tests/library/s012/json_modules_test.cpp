// json.writer and json.parser, end to end on worker_s012, and the build's
// router.
#include <gtest/gtest.h>

#include "s012_client.h"

namespace {

using s012::ok;

// The reply that carries a built text: the text as a JSON string.
std::string ok_text(std::string_view built) {
  std::string s = "\"";
  // Quotes and backslashes gain a backslash because the built text is itself JSON carried inside a
  // JSON string. Other bytes, such as 0x7f and UTF-8 sequences, pass unchanged, so a control
  // character must already be in its escaped form in the argument.
  for (char c : built) {
    if (c == '"' || c == '\\') s.push_back('\\');
    s.push_back(c);
  }
  return ok(s + "\"");
}

// The text built so far travels as the first argument and comes back longer, so calls chain by
// feeding one reply into the next. An added member ends with a comma, which json_object_end later
// takes off: {"a":-5,"x":2.5, becomes {"a":-5,"x":2.5}. Whole floats in an array keep their ".0".
// json_add_raw inserts its value unchecked, so an empty one leaves "r":, in the text.
TEST(JsonWriter, Members) {
  auto g = [](const char* f) { return s012::generic("json.writer", f); };
  s012::expect_replies(
      "json.writer",
      {
          {"json_object_start", "[]", ok_text("{")},
          {"json_object_start", "[1]", s012::arity("json.writer", "json_object_start", "0", 1)},
          {"json_add_int", "[\"{\",\"a\",-5]", ok_text("{\"a\":-5,")},
          {"json_add_float", "[\"{\\\"a\\\":-5,\",\"x\",2.5]", ok_text("{\"a\":-5,\"x\":2.5,")},
          {"json_object_end", "[\"{\\\"a\\\":-5,\\\"x\\\":2.5,\"]", ok_text("{\"a\":-5,\"x\":2.5}")},
          {"json_add_float", "[\"\",\"x\",1e20]", ok_text("\"x\":1e+20,")},
          {"json_add_float", "[\"\",\"x\",1e400]", g("json_add_float")},
          {"json_add_string", "[\"\",\"s\",\"a\\tb\\\"c\\u0001\x7f\xc3\xa9\"]",
           ok_text("\"s\":\"a\\tb\\\"c\\u0001\x7f\xc3\xa9\",")},
          {"json_add_bool", "[\"\",\"b\",true]", ok_text("\"b\":true,")},
          {"json_add_bool", "[\"\",\"b\",True]", g("json_add_bool")},
          {"json_add_null", "[\"\",\"n\"]", ok_text("\"n\":null,")},
          {"json_add_array_float", "[\"\",\"v\",[]]", ok_text("\"v\":[],")},
          {"json_add_array_float", "[\"\",\"v\",[1,0.5,-2]]", ok_text("\"v\":[1.0,0.5,-2.0],")},
          {"json_add_array_float", "[\"\",\"v\",5]", ok_text("\"v\":[],")},
          // A non-finite element would leave the text outside JSON.
          {"json_add_array_float", "[\"\",\"v\",[1,1e400]]", g("json_add_array_float")},
          {"json_add_array_string", "[\"\",\"v\",[\"a\",\"b\\\"c\"]]", ok_text("\"v\":[\"a\",\"b\\\"c\"],")},
          {"json_add_raw", "[\"{\",\"r\",[1,2]]", ok_text("{\"r\":[1,2],")},
          {"json_add_raw", "[\"{\",\"r\",\"[1,2]\"]", ok_text("{\"r\":[1,2],")},
          {"json_add_raw", "[\"{\",\"r\",\"\"]", ok_text("{\"r\":,")},
          {"json_add_int", "[\"{\",\"\",1]", ok_text("{\"\":1,")},
          {"json_add_int", "[\"{\",\"a\"]", s012::arity("json.writer", "json_add_int", "3", 2)},
          {"nope", "[]", s012::unknown("json.writer", "nope")},
      });
}

// json_object_end drops at most one comma, and just when it is the very last character: two commas
// leave one behind, and a space after the comma keeps it. json_build_object escapes its keys but
// inserts the values as raw JSON text, so a string value must bring its own quotes. Entries that
// are not lists or have fewer than two items are skipped, and a third item is ignored.
TEST(JsonWriter, EscapingEndingAndBuilding) {
  s012::expect_replies(
      "json.writer",
      {
          {"json_escape_string", "[\"\\b\\f\\u001f\"]", ok_text("\\b\\f\\u001f")},
          {"json_escape_string", "[\"\\u001b\\n\\r\"]", ok_text("\\u001b\\n\\r")},
          {"json_escape_string", "[\"\"]", ok_text("")},
          {"json_object_end", "[\"{\"]", ok_text("{}")},
          {"json_object_end", "[\"\"]", ok_text("}")},
          {"json_object_end", "[\"{\\\"a\\\":1,,\"]", ok_text("{\"a\":1,}")},
          {"json_object_end", "[\"{\\\"a\\\":1, \"]", ok_text("{\"a\":1, }")},
          {"json_build_object", "[[[\"a\",\"1\"],[\"b\"],[\"c\",\"true\",\"x\"]]]", ok_text("{\"a\":1,\"c\":true}")},
          {"json_build_object", "[[[\"b\"],[\"a\",\"1\"]]]", ok_text("{\"a\":1}")},
          {"json_build_object", "[[[\"s\",\"\\\"x\\\"\"],[\"k\\n\",\"[1]\"]]]", ok_text("{\"s\":\"x\",\"k\\n\":[1]}")},
          {"json_build_object", "[5]", ok_text("{}")},
          {"json_build_object", "[[]]", ok_text("{}")},
          {"json_build_object", "[[5,[\"a\",\"1\"]]]", ok_text("{\"a\":1}")},
      });
}

// The parser cases below use byte offsets into this text, counted from 0: the value of "a" is at
// 5, "b" at 11, "c" at 21, "e" at 36 and "g" at 56, and the whole is 61 bytes long. Editing a
// member shifts the offsets after it. "d" exists just inside "c", which lets the cases tell a
// top-level search from a nested one.
const std::string T = R"({"a":1,"b":[1,2],"c":{"d":null},"e":"x\"y","f":true,"g":null})";

// T as a JSON string token.
std::string quoted(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s.push_back('\\');
    // A raw newline may not stand inside a JSON string, so it is written as an escape and the loop
    // moves on before the raw byte can be added as well. The parser still sees one character,
    // which keeps the expected offsets right.
    if (c == '\n') {
      s += "\\n";
      continue;
    }
    s.push_back(c);
  }
  return s + "\"";
}

// find_key answers the offset where the value starts, after any spaces, and -1 for a key that is
// missing or nested. skip_json_value answers the offset one past the value, so the list at 11 ends
// at 16; a start outside the text comes back unchanged.
TEST(JsonParser, PositionsAndMembers) {
  // The second parameter is pasted in as JSON source and may hold several arguments: "\"a\",9"
  // supplies both a key and a default.
  auto a = [](std::string_view text, std::string_view more) { return "[" + quoted(text) + "," + std::string(more) + "]"; };
  // The number getters fall back to the default when the key is missing or its value is null, but
  // a string gives 0 whatever the default; json_get_bool keeps the default for a string too.
  // json_get_int cuts 1.9 to 1. A missing key counts as null, while the quoted string "null" does
  // not. The object and array getters return the source text with its inner spaces, or an empty
  // string when the value is of the other kind.
  s012::expect_replies(
      "json.parser",
      {
          {"find_key", "[" + T + ",\"a\"]", ok("5")},
          {"find_key", a(T, "\"a\""), ok("5")},
          {"find_key", a(T, "\"b\""), ok("11")},
          {"find_key", a(T, "\"c\""), ok("21")},
          {"find_key", a(T, "\"e\""), ok("36")},
          {"find_key", a(T, "\"g\""), ok("56")},
          {"find_key", a(T, "\"d\""), ok("-1")},
          {"find_key", a(T, "\"z\""), ok("-1")},
          {"find_key", a("[1]", "\"a\""), ok("-1")},
          {"find_key", a(" {\"a\" : 2}", "\"a\""), ok("8")},
          {"skip_json_value", a(T, "0"), ok("61")},
          {"skip_json_value", a(T, "11"), ok("16")},
          {"skip_json_value", a(T, "21"), ok("31")},
          {"skip_json_value", a(T, "5"), ok("6")},
          {"skip_json_value", a("  true", "0"), ok("6")},
          {"skip_json_value", a("-12.5e3,", "0"), ok("7")},
          {"skip_json_value", a("\"a\\\"b\" x", "0"), ok("6")},
          {"skip_json_value", a("abc", "7"), ok("7")},
          {"skip_json_value", a("abc", "-2"), ok("-2")},
          {"skip_whitespace", a(" \t\n x", "0"), ok("4")},
          {"skip_whitespace", a("abc", "5"), ok("5")},
          {"skip_whitespace", a("ab  ", "2"), ok("4")},
          {"skip_whitespace", a("ab", "-1"), ok("-1")},
          {"json_get_string", a(T, "\"e\""), ok("\"x\\\"y\"")},
          {"json_get_string", a(T, "\"a\""), ok("\"\"")},
          {"json_get_string", a(T, "\"z\""), ok("\"\"")},
          {"json_get_float", a("{\"a\": 1.5, \"b\" : [ 1 , 2 ] }", "\"a\",9"), ok("1.5")},
          {"json_get_float", a(T, "\"g\",9"), ok("9.0")},
          {"json_get_float", a(T, "\"z\",9"), ok("9.0")},
          {"json_get_float", a(T, "\"e\",9"), ok("0.0")},
          {"json_get_float", a(T, "\"f\",9"), ok("0.0")},
          {"json_get_float", a("{\"a\":1e400}", "\"a\",0"), s012::non_finite("json.parser", "json_get_float")},
          {"json_get_float", a(T, "\"a\",1e400"), s012::generic("json.parser", "json_get_float")},
          {"json_get_int", a(T, "\"a\",9"), ok("1")},
          {"json_get_int", a(T, "\"g\",9"), ok("9")},
          {"json_get_int", a(T, "\"e\",9"), ok("0")},
          {"json_get_int", a("{\"a\":1.9}", "\"a\",9"), ok("1")},
          {"json_get_int", a("{\"a\":-7}", "\"a\",9"), ok("-7")},
          {"json_get_bool", a(T, "\"f\",false"), ok("true")},
          {"json_get_bool", a(T, "\"a\",false"), ok("false")},
          {"json_get_bool", a(T, "\"e\",true"), ok("true")},
          {"json_get_bool", a(T, "\"g\",true"), ok("true")},
          {"json_get_bool", a(T, "\"z\",true"), ok("true")},
          {"json_get_bool", a(T, "\"f\",1"), s012::generic("json.parser", "json_get_bool")},
          {"json_is_null", a(T, "\"g\""), ok("true")},
          {"json_is_null", a(T, "\"d\""), ok("true")},
          {"json_is_null", a(T, "\"z\""), ok("true")},
          {"json_is_null", a(T, "\"a\""), ok("false")},
          {"json_is_null", a(T, "\"e\""), ok("false")},
          {"json_is_null", a("{\"a\":\"null\"}", "\"a\""), ok("false")},
          {"json_is_null", a("{\"a\":nope}", "\"a\""), ok("true")},
          {"json_is_null", a("{\"a\":", "\"a\""), ok("true")},
          {"json_get_object", a(T, "\"c\""), ok("\"{\\\"d\\\":null}\"")},
          {"json_get_object", a(T, "\"b\""), ok("\"\"")},
          {"json_get_array", a(T, "\"b\""), ok("\"[1,2]\"")},
          {"json_get_array", a(T, "\"c\""), ok("\"\"")},
          {"json_get_array", a("{\"a\": 1.5, \"b\" : [ 1 , 2 ] }", "\"b\""), ok("\"[ 1 , 2 ]\"")},
          {"find_key", a(T, "\"a\",1"), s012::arity("json.parser", "find_key", "2", 3)},
          {"nope", "[]", s012::unknown("json.parser", "nope")},
      });
}

// Elements are counted by value and not by comma, so [1 2] has two. Tokens are slices of the
// source: a string keeps its quotes, and commas inside strings or nested values do not split it.
TEST(JsonParser, ArraysAndBytes) {
  auto a = [](std::string_view text) { return "[" + quoted(text) + "]"; };
  // The base64 decoder skips blanks and newlines and drops leftover bits: a, b and c carry 18
  // bits, which make the bytes 105 and 183 with two bits over. In a float list null reads as 0.0,
  // and the "@u8:" form counts just when the text holds it in quotes.
  s012::expect_replies(
      "json.parser",
      {
          {"json_array_len", a("[ 1 , 2 ]"), ok("2")},
          {"json_array_len", a("[1 2]"), ok("2")},
          {"json_array_len", a("[]"), ok("0")},
          {"json_array_len", a(" [ ] "), ok("0")},
          {"json_array_len", a("{}"), ok("0")},
          {"json_array_len", a("5"), ok("0")},
          {"json_array_len", "[[1,[2,3],{\"a\":4}]]", ok("3")},
          {"json_array_get", "[\"[ 1 , 2 ]\",0]", ok("\"1\"")},
          {"json_array_get", "[\"[ 1 , 2 ]\",1]", ok("\"2\"")},
          {"json_array_get", "[\"[ 1 , 2 ]\",2]", ok("\"\"")},
          {"json_array_get", "[\"[ 1 , 2 ]\",-1]", ok("\"\"")},
          {"json_array_tokens", "[[1,\"a,b\",{\"c\":[2]}]]", ok("[\"1\",\"\\\"a,b\\\"\",\"{\\\"c\\\":[2]}\"]")},
          {"json_array_tokens", a("{}"), ok("[]")},
          {"json_decode_base64_bytes", a("AAEC"), ok("[0,1,2]")},
          {"json_decode_base64_bytes", a("AAE="), ok("[0,1]")},
          {"json_decode_base64_bytes", a("/w=="), ok("[255]")},
          {"json_decode_base64_bytes", a("a b\nc"), ok("[105,183]")},
          {"json_parse_float64_list", "[[1, 2.5, null]]", ok("[1.0,2.5,0.0]")},
          {"json_parse_float64_list", a("[1, 2.5, null]"), ok("[1.0,2.5,0.0]")},
          {"json_parse_float64_list", a("\"@u8:AAEC\""), ok("[0.0,1.0,2.0]")},
          {"json_parse_float64_list", a("@u8:AAEC"), ok("[]")},
          {"json_parse_float64_list", a("abc"), ok("[]")},
          {"json_parse_float64_list", "[[1e400]]", s012::generic("json.parser", "json_parse_float64_list")},
      });
}

// Module names must match exactly: a different case, a trailing space, or one half of a dotted
// name does not reach json.parser.
TEST(S012Router, ModuleNames) {
  const std::string args = "[\"[1,2]\"]";
  auto not_registered = [](std::string_view m) {
    return s012::error("module_not_registered",
                       "Module '" + std::string(m) + "' is not registered in the executable Vorn runtime inventory.");
  };
  for (const char* m : {"json", "JSON.parser", "json.parser ", "parser", "linalg2", "sketch"})
    EXPECT_EQ(s012::call(m, "json_array_len", args), not_registered(m)) << m;
  const std::vector<std::pair<const char*, const char*>> reached = {
      {"interpolate", "linear_interp"}, {"interval", "empty_interval"}, {"json.parser", "json_array_len"},
      {"json.writer", "json_object_start"}, {"kalman", "mat_identity"}, {"linalg", "mat_identity"},
      {"linalg_ext", "mat_trace"}, {"linear_models", "logistic_fit"}, {"linear_programming", "dual_value"}};
  // An invented function name suffices here, since the reply need just differ from the
  // unregistered-module error to show that the router found the module.
  for (auto [m, f] : reached) EXPECT_NE(s012::call(m, "not_there", "[]"), not_registered(m)) << m;
  EXPECT_EQ(s012::call("json.parser", "json_array_len", args), ok("2"));
}

// The expected batch text is assembled from the replies to the same calls made one at a time, so
// it holds for error replies as well as results. The calls include awkward input: a 2 x 2 matrix
// times a 3 x 1 one, and a divisor interval that starts at zero.
TEST(S012Router, BatchItemsAnswerAsSingleCalls) {
  const std::vector<std::tuple<std::string, std::string, std::string>> calls = {
      {"linalg", "mat_det", "[{\"v\":[[1,2,3,4],2,2]}]"},
      {"kalman", "mat_mul", "[[[1,2],[3,4]],[[5],[6],[7]]]"},
      {"json.writer", "json_add_int", "[\"{\",\"a\",-5]"},
      {"interval", "interval_div", "[{\"v\":[1,2,false]},{\"v\":[0,5,false]}]"},
  };
  std::string items, expected;
  for (const auto& [m, f, a] : calls) {
    // The brackets around the right-hand part make it a std::string before the separator is put in
    // front; the separator is a plain character pointer, which cannot be added to a string
    // literal.
    items += (items.empty() ? "" : ",") + ("{\"module\":\"" + m + "\",\"function\":\"" + f + "\",\"args\":" + a + "}");
    expected += (expected.empty() ? "" : ",") + s012::call(m, f, a);
  }
  auto reply = s012::client().request("{\"type\":\"batch_execute\",\"requests\":[" + items + "]}");
  // Stops the test when no reply came, before the next line dereferences it.
  ASSERT_TRUE(reply);
  // The 12 is the length of {"results":[, so the comparison covers that opening and the joined
  // items, and leaves whatever closes the reply out of the check. A reply shorter than this
  // compares unequal, as substr stops at the end of the text.
  EXPECT_EQ(reply->substr(0, 12 + expected.size()), "{\"results\":[" + expected);
}

}  // namespace
