// Library calls through the codec, end to end on a real worker.
#include "core/json_text.h"
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class LibraryCall : public WorkerSuite {};

std::string call(const std::string& function, const std::string& args) {
  return R"({"type":"library_execute","module":"vorn_test","function":")" + function + R"(","args":)" + args + "}";
}


std::string failed(const std::string& f) {
  return err("vorn_library_execution_failed", "Vorn library execution failed for vorn_test." + f + ".");
}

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
       err("module_not_registered", "Module 'zz' is not registered in the executable Vorn runtime inventory.")},
      {R"({"type":"library_execute","module":"Vorn_test","function":"f"})",
       err("module_not_registered", "Module 'Vorn_test' is not registered in the executable Vorn runtime inventory.")},
      {R"({"type":"library_execute","module":"a\"b\\c","function":"f"})",
       err("module_not_registered",
           R"(Module 'a\"b\\c' is not registered in the executable Vorn runtime inventory.)")},
      {call("nope", "[]"), err("function_not_registered", "Function 'nope' is not registered for module vorn_test.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

TEST_F(LibraryCall, ArityAndDefaults) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"add", "[1]", err("invalid_arguments", "Function vorn_test.add expected 2 arguments, received 1.")},
      {"add", "{}", err("invalid_arguments", "Function vorn_test.add expected 2 arguments, received 0.")},
      {"add", "\"x\"", err("invalid_arguments", "Function vorn_test.add expected 2 arguments, received 0.")},
      {"zero", "[1]", err("invalid_arguments", "Function vorn_test.zero expected 0 arguments, received 1.")},
      {"zero", "{}", R"({"result":0})"},
      {"poly", "[]", err("invalid_arguments", "Function vorn_test.poly expected 1 or 2 or 3 arguments, received 0.")},
      {"poly", "[2]", R"({"result":2.0})"},
      {"poly", "[2,3]", R"({"result":6.0})"},
      {"poly", "[2,3,4]", R"({"result":10.0})"},
      {"arity", "[1]", R"({"result":"one"})"},
      {"arity", "[1,2]", R"({"result":"two"})"},
      // An optional Float64 follows the scalar rule: refused when not finite.
      {"opt_scale", "[3]", R"({"result":3.0})"},
      {"opt_scale", "[3,2]", R"({"result":6.0})"},
      {"opt_scale", "[3,1e999]", failed("opt_scale")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

TEST_F(LibraryCall, DecodingAndEncoding) {
  struct Case {
    std::string function, args, reply;
  } cases[] = {
      {"add", "[0.1,0.2]", R"({"result":0.30000000000000004})"},
      {"add", R"(["3",true])", R"({"result":0.0})"},
      {"add", "[1e400,1]", failed("add")},
      {"add", "[1, 2 ,]", R"({"result":3.0})"},
      {"divide", "[1,0]",
       err("non_finite_result",
           "vorn_test.divide produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it "
           "would make the whole response unparseable.")},
      {"nan_list", "[]", failed("nan_list")},
      {"scale", "[[1, 2, 1e400], 0]", failed("scale")},
      {"scale", R"(["@u8:AAH/", 2])", R"({"result":[0.0,2.0,510.0]})"},
      {"scale", R"([{"v":[1]}, 2])", R"({"result":[]})"},
      {"add_int", "[9223372036854775807,1]", R"({"result":-9223372036854775808})"},
      {"add_int", "[2.9,\"7\"]", R"({"result":2})"},
      {"negate", "[true]", R"({"result":false})"},
      {"negate", "[True]", failed("negate")},
      {"negate", R"(["true"])", failed("negate")},
      {"negate", "[1]", failed("negate")},
      {"echo", R"(["a\"b\\c\u00e9\n"])", "{\"result\":\"a\\\"b\\\\c\xC3\xA9\\n\"}"},
      {"echo", "[42]", R"({"result":"42"})"},
      {"echo_u64", "[18446744073709551615]", R"({"result":18446744073709551615})"},
      {"echo_u64", "[18446744073709551616]", failed("echo_u64")},
      {"echo_u64", "[-1]", failed("echo_u64")},
      {"echo_u64", "[7.9]", R"({"result":7})"},
      {"echo_u32", "[4294967297]", R"({"result":1})"},
      {"echo_u8", "[256]", R"({"result":0})"},
      {"to_f32", "[0.1]", R"({"result":0.1})"},
      {"to_f32", "[1e300]",
       err("non_finite_result",
           "vorn_test.to_f32 produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it "
           "would make the whole response unparseable.")},
      {"bools", "[[true,false]]", R"({"result":[true,false]})"},
      {"bools", "[[true,1]]", failed("bools")},
      {"strings", R"([["a",1,null,[2]]])", R"({"result":["a","1","null","[2]"]})"},
      {"bytes", "[[0,255,256,300]]", R"({"result":[0,255,0,44]})"},
      {"matrix", R"([[[1.5,null],"@u8:AAE="]])", R"({"result":[[1.5,0.0],[0.0,1.0]]})"},
      {"int_matrix", "[[[1,2],[],3]]", R"({"result":[[1,2],[],[]]})"},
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
      {"pair_sum", R"([{"__corvane_struct":"Other","v":[1.5,2]}])", failed("pair_sum")},
      {"pair_sum", R"([{"__corvane_struct":"Pair","v":[1.5,2]}])", R"({"result":3.5})"},
      {"pair_sum", R"([{"__corvane_struct":5,"v":[1.5,2]}])", failed("pair_sum")},
      {"pair_sum", R"([{"v":[1.5,2]}])", R"({"result":3.5})"},
      {"pair_sum", "[[1.5,2]]", failed("pair_sum")},
      {"pair_sum", R"([{"v":[1.5]}])", failed("pair_sum")},
      {"pair_sum", R"([{"v":[1e400,1]}])", failed("pair_sum")},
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
      {"push", "[[1],1e400]", failed("push")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(call(c.function, c.args)), c.reply) << c.function << c.args;
}

TEST_F(LibraryCall, FunctionFailuresHideTheirMessage) {
  EXPECT_EQ(ask(call("raise_error", "[1]")), failed("raise_error"));
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

}  // namespace
}  // namespace vorn::testing
