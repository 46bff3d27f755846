// Library calls through the codec, end to end on a real worker.
#include "core/json_text.h"
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class LibraryCall : public WorkerSuite {};

std::string call(const std::string& function, const std::string& args) {
  return R"({"type":"library_execute","module":"vorn_test","function":")" + function + R"(","args":)" + args + "}";
}


// The generic failure and its reason.
std::string failed(const std::string& f, const std::string& detail) {
  return err("vorn_library_execution_failed", "Vorn library execution failed for vorn_test." + f + ".", detail);
}

// What a bare word's refusal says.
const std::string kBare =
    " is not a JSON value: the only bare literals JSON defines are true, false and null (Infinity, -Infinity and NaN "
    "are not JSON -- send null for a missing value, or a finite number)";

// The refusal of a module or function not registered keeps its message and
// names the known ones in its detail: the nearest within two edits, then all
// of them when few, the ten nearest by edit distance when many (the test
// module's 37 functions).
TEST_F(LibraryCall, RouterRefusals) {
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"library_execute","module":"","function":"f","args":[]})",
       err("invalid_arguments", "library_execute request requires a non-empty module.")},
      {R"({"type":"library_execute"})", err("invalid_arguments", "library_execute request requires a non-empty module.")},
      {R"({"type":"library_execute","module":"zz","function":""})",
       err("invalid_arguments", "library_execute request requires a non-empty function.")},
      {R"({"type":"library_execute","module":"zz","function":"f"})",
       err("module_not_registered", "Module 'zz' is not registered in the executable Vorn runtime inventory.",
           "'zz'; known modules: vorn_test")},
      {R"({"type":"library_execute","module":"Vorn_test","function":"f"})",
       err("module_not_registered", "Module 'Vorn_test' is not registered in the executable Vorn runtime inventory.",
           "'Vorn_test' (did you mean 'vorn_test'?); known modules: vorn_test")},
      {R"({"type":"library_execute","module":"a\"b\\c","function":"f"})",
       err("module_not_registered",
           R"(Module 'a\"b\\c' is not registered in the executable Vorn runtime inventory.)",
           R"('a\"b\\c'; known modules: vorn_test)")},
      {call("nope", "[]"),
       err("function_not_registered", "Function 'nope' is not registered for module vorn_test.",
           "'nope'; nearest known functions of vorn_test (10 of 37): poly, add, negate, echo, scale, ints, bools, "
           "bytes, push, bump")},
      {call("ad", "[1,2]"),
       err("function_not_registered", "Function 'ad' is not registered for module vorn_test.",
           "'ad' (did you mean 'add'?); nearest known functions of vorn_test (10 of 37): add, echo, scale, ints, "
           "poly, arity, push, bump, spend, zero")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

TEST_F(LibraryCall, ArityAndDefaults) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"add", "[1]", err("invalid_arguments", "Function vorn_test.add expected 2 arguments, received 1.")},
      {"add", "{}", err("invalid_arguments", "member 'args': expected a list, got an object")},
      {"add", "\"x\"", err("invalid_arguments", "member 'args': expected a list, got a string")},
      {"add", "null", err("invalid_arguments", "Function vorn_test.add expected 2 arguments, received 0.")},
      {"zero", "[1]", err("invalid_arguments", "Function vorn_test.zero expected 0 arguments, received 1.")},
      {"zero", "{}", err("invalid_arguments", "member 'args': expected a list, got an object")},
      {"zero", "null", R"({"result":0})"},
      {"poly", "[]", err("invalid_arguments", "Function vorn_test.poly expected 1 or 2 or 3 arguments, received 0.")},
      {"poly", "[2]", R"({"result":2.0})"},
      {"poly", "[2,3]", R"({"result":6.0})"},
      {"poly", "[2,3,4]", R"({"result":10.0})"},
      {"arity", "[1]", R"({"result":"one"})"},
      {"arity", "[1,2]", R"({"result":"two"})"},
      // An optional Float64 follows the scalar rule: refused when not finite.
      {"opt_scale", "[3]", R"({"result":3.0})"},
      {"opt_scale", "[3,2]", R"({"result":6.0})"},
      {"opt_scale", "[3,1e999]", failed("opt_scale", "argument 1: non_finite_argument: 1e999 is past the Float64 range")},
      // null is an optional argument left out.
      {"opt_scale", "[3,null]", R"({"result":3.0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

TEST_F(LibraryCall, DecodingAndEncoding) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"add", "[0.1,0.2]", R"({"result":0.30000000000000004})"},
      // A number argument is a number token and nothing else.
      {"add", R"(["3",true])", failed("add", "argument 0: expected a Float64, got a string")},
      {"add", "[3,true]", failed("add", "argument 1: expected a Float64, got true")},
      {"add", "[3,null]", failed("add", "argument 1: expected a Float64, got null")},
      {"add", "[[3],1]", failed("add", "argument 0: expected a Float64, got a list")},
      {"add", "[1e400,1]", failed("add", "argument 0: non_finite_argument: 1e400 is past the Float64 range")},
      {"add", "[1, 2 ,]", not_json(78, 80, "expected a value.")},
      {"divide", "[1,0]",
       err("non_finite_result",
           "vorn_test.divide produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it "
           "would make the whole response unparseable.",
           "from the arguments 0 = 1.0, 1 = 0.0")},
      {"nan_list", "[]",
       failed("nan_list",
              "non_finite_result: element 1 of a list in the result is NaN, which JSON cannot carry; "
              "from no arguments")},
      {"scale", "[[1, 2, 1e400], 0]",
       failed("scale", "argument 0: element 2: non_finite_argument: 1e400 is past the Float64 range")},
      {"scale", R"([[1, "2"], 0])", failed("scale", "argument 0: element 1: expected a Float64, got a string")},
      {"scale", R"(["@u8:AAH/", 2])", R"({"result":[0.0,2.0,510.0]})"},
      {"scale", R"([{"v":[1]}, 2])", failed("scale", "argument 0: expected a list of Float64, got an object")},
      {"scale", "[null, 2]", R"({"result":[]})"},
      {"add_int", "[9223372036854775807,1]", R"({"result":-9223372036854775808})"},
      // An Int reads a whole number in any form, a fraction toward zero.
      {"add_int", "[1e3,1.0e3]", R"({"result":2000})"},
      {"add_int", "[2.9,-2.9]", R"({"result":0})"},
      {"add_int", "[2.9,\"7\"]", failed("add_int", "argument 1: expected an Int, got a string")},
      {"add_int", "[18446744073709551626,0]",
       failed("add_int",
              "argument 0: 18446744073709551626 is outside the Int range (-9223372036854775808 to 9223372036854775807)")},
      {"add_int", "[0,-9223372036854775809]",
       failed("add_int",
              "argument 1: -9223372036854775809 is outside the Int range (-9223372036854775808 to 9223372036854775807)")},
      {"negate", "[true]", R"({"result":false})"},
      {"negate", "[True]", not_json(75, 81, "'True'" + kBare)},
      {"negate", R"(["true"])", failed("negate", R"(argument 0: Expected Bool token, received \"true\")")},
      {"negate", "[1]", failed("negate", "argument 0: Expected Bool token, received 1")},
      {"echo", R"(["a\"b\\c\u00e9\n"])", "{\"result\":\"a\\\"b\\\\c\xC3\xA9\\n\"}"},
      {"echo", "[42]", R"({"result":"42"})"},
      {"echo_u64", "[18446744073709551615]", R"({"result":18446744073709551615})"},
      {"echo_u64", "[18446744073709551616]", failed("echo_u64", "argument 0: UInt64 token out of range: 18446744073709551616")},
      {"echo_u64", "[-1]", failed("echo_u64", "argument 0: Expected non-negative UInt64 token, received -1")},
      {"echo_u64", "[7.9]", R"({"result":7})"},
      {"echo_u64", "[1.8e19]", R"({"result":18000000000000000000})"},
      {"echo_u32", "[4294967297]", failed("echo_u32", "argument 0: UInt32 token out of range: 4294967297")},
      {"echo_u8", "[255]", R"({"result":255})"},
      {"echo_u8", "[256]", failed("echo_u8", "argument 0: UInt8 token out of range: 256")},
      {"to_f32", "[0.1]", R"({"result":0.1})"},
      {"to_f32", "[1e300]",
       err("non_finite_result",
           "vorn_test.to_f32 produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it "
           "would make the whole response unparseable.",
           "from the argument 0 = 1e+300")},
      {"bools", "[[true,false]]", R"({"result":[true,false]})"},
      {"bools", "[[true,1]]", failed("bools", "argument 0: element 1: Expected Bool token, received 1")},
      {"strings", R"([["a",1,null,[2]]])", R"({"result":["a","1","null","[2]"]})"},
      {"bytes", "[[0,255,7]]", R"({"result":[0,255,7]})"},
      {"bytes", "[[0,255,256,300]]", failed("bytes", "argument 0: element 2: UInt8 token out of range: 256")},
      {"matrix", R"([[[1.5,2],"@u8:AAE="]])", R"({"result":[[1.5,2.0],[0.0,1.0]]})"},
      {"matrix", R"([[[1.5,null],"@u8:AAE="]])", failed("matrix", "argument 0: row 0, element 1: expected a Float64, got null")},
      {"int_matrix", "[[[1,2],[],null]]", R"({"result":[[1,2],[],[]]})"},
      {"int_matrix", "[[[1,2],[],3]]", failed("int_matrix", "argument 0: row 2: expected a list of Int, got a number")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

// Long string arguments are read in blocks: escapes and multi-byte
// characters on and around the block edges (every 16 KiB), and past the
// first escape, decode as anywhere else; a parameter that reads its text in
// place (echo_view) reads the same, inline, from a dataset and in a batch.
// Escaped quotes and backslashes far from the string's start end it where
// they should, also where the frame has too many of them for the transport
// to note (the last case). `read` is the piece as the reply writes it.
TEST_F(LibraryCall, LongStringsAcrossBlockEdges) {
  struct Piece {
    std::size_t at;
    std::string sent, read;
  };
  const std::size_t n = 70'000;
  std::vector<Piece> dense;
  for (std::size_t at = 100; at < n; at += 400) dense.push_back({at, "\\\"", "\\\""});
  const std::vector<std::vector<Piece>> cases = {
      {},
      {{16'383, "\\u00e9", "\xC3\xA9"}},
      {{16'383, "\xC3\xA9", "\xC3\xA9"}, {32'767, "\xE2\x82\xAC", "\xE2\x82\xAC"}},
      {{16'384, "\\/", "/"}},
      {{0, "\\u0041", "A"}, {16'384, "\\u0042", "B"}, {65'535, "\\u00e9", "\xC3\xA9"}},
      {{69'999, "\\u0041", "A"}},
      {{20'000, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {49'151, "\\ud83d\\ude00", "\xF0\x9F\x98\x80"}},
      {{4'095, "\\\"", "\\\""}, {10'000, "\\\"", "\\\""}},
      {{30'000, "\\\\", "\\\\"}, {69'999, "\\\\", "\\\\"}},
      {{69'998, "\\\\", "\\\\"}, {69'999, "\\\"", "\\\""}},
      {{9'990, "\xE2\x82\xAC", "\xE2\x82\xAC"}, {9'991, "\\\"", "\\\""}, {9'993, "\xC3\xA9", "\xC3\xA9"}},
      dense,
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::string sent(n, 'a'), read(n, 'a');
    // Pieces go in from the back, so each offset counts from the plain text.
    for (auto it = cases[k].rbegin(); it != cases[k].rend(); ++it) {
      sent.replace(it->at, 1, it->sent);
      read.replace(it->at, 1, it->read);
    }
    const std::string reply = "{\"result\":\"" + read + "\"}";
    EXPECT_EQ(ask(call("echo", "[\"" + sent + "\"]")), reply) << "case " << k;
    EXPECT_EQ(ask(call("echo_view", "[\"" + sent + "\"]")), reply) << "case " << k;
    const std::string opened = ask("{\"type\":\"dataset_open\",\"value\":\"" + sent + "\"}");
    const std::string handle(vorn::json::get_string(opened, "handle"));
    ASSERT_FALSE(handle.empty()) << opened;
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"echo_view","args":["@)" +
                  handle + R"("]},{"module":"vorn_test","function":"echo_view","args":[")" + sent + R"("]}]})"),
              "{\"results\":[" + reply + "," + reply + "],\"count\":2,\"ok\":2,\"failed\":0,\"stopped_early\":false}")
        << "case " << k;
    ask("{\"type\":\"dataset_close\",\"handle\":\"" + handle + "\"}");
  }
}

TEST_F(LibraryCall, Records) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"make_pair", "[1.5,2]", R"({"result":{"__corvane_struct":"Pair","v":[1.5,2]}})"},
      // Another record's tag is refused even with the right field count; an
      // untagged object is still read.
      {"pair_sum", R"([{"__corvane_struct":"Other","v":[1.5,2]}])",
       failed("pair_sum", "argument 0: Expected a Pair record, received Other")},
      {"pair_sum", R"([{"__corvane_struct":"Pair","v":[1.5,2]}])", R"({"result":3.5})"},
      {"pair_sum", R"([{"__corvane_struct":5,"v":[1.5,2]}])", failed("pair_sum", "argument 0: Expected a Pair record, received 5")},
      {"pair_sum", R"([{"v":[1.5,2]}])", R"({"result":3.5})"},
      {"pair_sum", "[[1.5,2]]", failed("pair_sum", "argument 0: Expected 2 fields for Pair, received 0")},
      {"pair_sum", R"([{"v":[1.5]}])", failed("pair_sum", "argument 0: Expected 2 fields for Pair, received 1")},
      {"pair_sum", R"([{"v":[1e400,1]}])",
       failed("pair_sum", "argument 0: field 0: non_finite_argument: 1e400 is past the Float64 range")},
      {"pair_sum", R"([{"v":[1.5,"2"]}])", failed("pair_sum", "argument 0: field 1: expected an Int, got a string")},
      {"pairs_echo", R"([[{"v":[1,2]},{"v":[3,4]}]])",
       R"({"result":[{"__corvane_struct":"Pair","v":[1.0,2]},{"__corvane_struct":"Pair","v":[3.0,4]}]})"},
      {"bag_echo", R"([{"v":["x",[1],{"v":[2,3]},[],7,0.5,true]}])",
       R"({"result":{"__corvane_struct":"_Bag","v":["x",[1.0],{"__corvane_struct":"Pair","v":[2.0,3]},[],7,0.5,true]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

TEST_F(LibraryCall, MutatedArguments) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"push", "[[1,2],3]", R"({"result":null,"mutated_args":{"0":[1.0,2.0,3.0]}})"},
      {"bump", R"([{"v":[1.5,2]},5])", R"({"result":7,"mutated_args":{"0":{"__corvane_struct":"Pair","v":[1.5,7]}}})"},
      {"swap_first", "[[1],[2]]", R"({"result":null,"mutated_args":{"0":[2],"1":[1]}})"},
      {"push", "[[1],1e400]", failed("push", "argument 1: non_finite_argument: 1e400 is past the Float64 range")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

// A non-finite result names the arguments it came from, each by position
// and a short form of its value, within a bound.
TEST_F(LibraryCall, NonFiniteResultsNameTheirArguments) {
  auto non_finite = [](const std::string& f, const std::string& detail) {
    return err("non_finite_result",
               "vorn_test." + f +
                   " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it would "
                   "make the whole response unparseable.",
               detail);
  };
  const std::string pair = R"({"__corvane_struct":"Pair","v":[1.5,2]})";
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      // A scalar as the wire writes it, a list by its length, a string
      // quoted, a record by its tag; an optional left out is not named.
      {"nan_from", R"(["a\"b\\c",[[1,2],[3]],)" + pair + ",true,7]",
       non_finite("nan_from", R"(from the arguments 0 = \"a\\\"b\\\\c\", 1 = a list of 2, 2 = a Pair record, )"
                              R"(3 = true, 4 = 7)")},
      // A string past 24 bytes is cut at a character's start; null is null.
      {"nan_from", "[\"" + std::string(23, 'x') + "\u00e9yz\",[],{\"v\":[0,0]},false,255,null]",
       non_finite("nan_from", R"(from the arguments 0 = \")" + std::string(23, 'x') +
                                  R"(\"..., 1 = a list of 0, 2 = a Pair record, 3 = false, 4 = 255, 5 = null)")},
      // Past 120 bytes the rest are counted.
      {"nan_from", R"(["abcdefghijklmnopqrstuvwxyz",[],{"v":[0,0]},false,255,123456789.125])",
       non_finite("nan_from", R"(from the arguments 0 = \"abcdefghijklmnopqrstuvwx\"..., 1 = a list of 0, )"
                              R"(2 = a Pair record, 3 = false, 4 = 255, and 1 more)")},
      // A Float64 list's byte form counts its bytes; a list element that is
      // not finite names the arguments after the reason.
      {"scale", R"(["@u8:AAH/",1e308])",
       failed("scale", "non_finite_result: element 2 of a list in the result is an infinity, which JSON cannot "
                       "carry; from the arguments 0 = a list of 3, 1 = 1e+308")},
      // A list changed in place is named as it was sent.
      {"push_nan", "[[1,2,3]]",
       failed("push_nan", "non_finite_result: element 3 of a list in the result is NaN, which JSON cannot carry; "
                          "from the argument 0 = a list of 3")},
      {"divide", "[-1e-300,0]", non_finite("divide", "from the arguments 0 = -1e-300, 1 = 0.0")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

TEST_F(LibraryCall, FunctionFailuresSayWhy) {
  EXPECT_EQ(ask(call("raise_error", "[1]")), failed("raise_error", "raised on purpose"));
  // A reason is cut at 256 bytes, at a character's start, by the shared quoted text.
  const std::string long_reason = std::string(250, 'a') + "\u00e9\u00e9\u00e9\u00e9" + std::string(100, 'b');
  const std::string cut = std::string(250, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9... (358 bytes)";
  EXPECT_EQ(ask(call("refuse", "[\"" + long_reason + "\"]")), failed("refuse", cut));
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

}  // namespace
}  // namespace vorn::testing
