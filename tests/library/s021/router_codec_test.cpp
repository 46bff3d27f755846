// The build's router and the shared list codecs, seen through worker_s021:
// refusals in their order, the inventory's exact-byte lookup, batch and
// pipeline items answered like direct calls, and the byte, string and
// nested-list codecs on this build's modules.
#include <string>
#include <vector>

#include "core/json_text.h"
#include "s021_fixture.h"

namespace vorn::testing {
namespace {

// Requests are written out as JSON text, sent with ask or call, and the replies compared with
// texts from the fixture's builders. The router tests go from refusals of single requests to
// batches and pipelines, where the expected text is partly built from the worker's own direct
// replies. The codec test then uses small library calls whose results show how an argument was
// read. Both suites take their worker and connection from S021Suite.
class Router : public S021Suite {};

// The name is pasted in unescaped, so a module name holding quotes or backslashes needs its
// message written out by hand, as the a\"b\\c case does.
std::string not_registered(const std::string& module) {
  return err("module_not_registered",
             "Module '" + module + "' is not registered in the executable Vorn runtime inventory.");
}
const std::string kNoModule = err("invalid_arguments", "library_execute request requires a non-empty module.");
const std::string kNoFunction = err("invalid_arguments", "library_execute request requires a non-empty function.");

// The checks run as module present, function present, module lookup, function lookup. Module "zz"
// with an empty function therefore gets the function refusal, not the lookup one. A module that is
// missing, empty or not a string gets one and the same reply.
TEST_F(Router, RefusalsInTheirOrder) {
  struct RouterCase {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"library_execute"})", kNoModule},
      {R"({"type":"library_execute","module":"","function":"f"})", kNoModule},
      {R"({"type":"library_execute","module":7,"function":"f"})", kNoModule},
      {R"({"type":"library_execute","module":"zz","function":""})", kNoFunction},  // function before lookup
      {R"({"type":"library_execute","module":"zz"})", kNoFunction},
      {R"({"type":"library_execute","module":"Set_ops","function":"to_set","args":[[1]]})", not_registered("Set_ops")},
      {R"({"type":"library_execute","module":" set_ops","function":"to_set","args":[[1]]})",
       not_registered(" set_ops")},
      {R"({"type":"library_execute","module":"sheet","function":"f"})", not_registered("sheet")},
      {R"({"type":"library_execute","module":"serialization","function":"f"})", not_registered("serialization")},
      {R"({"type":"library_execute","module":"optimization.flow","function":"f"})",
       not_registered("optimization.flow")},
      {R"({"type":"library_execute","module":"a\"b\\c","function":"f"})",
       err("module_not_registered", R"(Module 'a\"b\\c' is not registered in the executable Vorn runtime inventory.)")},
      {R"({"type":"library_execute","module":"set_ops","function":"To_set","args":[[1]]})",
       unknown_function("set_ops", "To_set")},
      // members other than module, function and args are not looked at
      {R"({"type":"library_execute","extra":{"module":"x"},"module":"set_ops","function":"set_cardinality","args":[[4,5]],"z":1})",
       ok("2")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

TEST_F(Router, ArgsThatAreNotAnArrayReadAsEmpty) {
  const std::string refusal = arity("set_ops", "to_set", "1", 0);
  // Each entry is pasted in before the closing brace and brings its own comma, so the empty one
  // leaves args out altogether. The quoted "[[1]]" stays a string and is not parsed as a list.
  for (const char* args :
       {"", R"(,"args":null)", R"(,"args":{"0":[1]})", R"(,"args":"[[1]]")", R"(,"args":[])", R"(,"args":7)"})
    EXPECT_EQ(ask(std::string(R"({"type":"library_execute","module":"set_ops","function":"to_set")") + args + "}"),
              refusal)
        << args;
  // create_sim takes no arguments, so here the same reading of null as an empty list leads to a
  // result instead of a refusal.
  EXPECT_EQ(ask(R"({"type":"library_execute","module":"simulation","function":"create_sim","args":null})"),
            ok(R"({"__corvane_struct":"SimState","v":[0.0,[],[],[],[],[],[],0]})"));
}

// Every module of this build answers; each dispatcher names its own module.
TEST_F(Router, InventoryModulesAnswer) {
  for (const char* module : {"serialization.msgpack", "serialization_io", "set_ops", "simulation", "sketch",
                             "social_network", "sorting", "sparse"})
    EXPECT_EQ(call(module, "no_such_function", "[]"), unknown_function(module, "no_such_function")) << module;
}

// A batch item and a pipeline node reach the same router as a direct call.
TEST_F(Router, BatchAndPipelineAnswerLikeDirectCalls) {
  // Items carry no type member, as a batch wants them; the direct call adds it below. The mix of
  // successes and failures also shows that a failed item does not stop the batch.
  const std::vector<std::string> items = {
      R"({"module":"set_ops","function":"to_set","args":[[3,1,3,2]]})",
      R"({"module":"sketch","function":"hll_add","args":[{"__corvane_struct":"HyperLogLog","v":[[0,0],2,1]},1]})",
      R"({"module":"sorting","function":"quicksort","args":[[1,1e999]]})",
      R"({"module":"Set_ops","function":"to_set","args":[[1]]})",
      R"({"module":"sparse","function":"sparse_trace"})",
  };
  std::string batch = R"({"type":"batch_execute","requests":[)", expected = R"({"results":[)";
  int failed = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Dropping the item's opening brace lets the type member go in front of the others.
    std::string direct = ask(R"({"type":"library_execute",)" + items[i].substr(1));
    if (!json::get_string(direct, "error_code").empty()) ++failed;
    batch += (i ? "," : "") + items[i];
    expected += (i ? "," : "") + direct;
  }
  // The item count is written as a literal 5 here, twice, and has to change together with the
  // items list.
  expected += R"(],"count":5,"ok":)" + std::to_string(5 - failed) + R"(,"failed":)" + std::to_string(failed) +
              R"(,"stopped_early":false})";
  EXPECT_EQ(ask(batch + "]}"), expected);

  // "$0" and "$1" stand for the results of earlier nodes: [3,1,3,2] becomes [1,2,3], the union
  // with [2,5] gives [1,2,3,5], and the last node reverses that. Its numbers come back as floats
  // because reverse_list answers in Float64.
  std::string pipeline = ask(R"({"type":"pipeline_execute","nodes":[)"
                             R"({"module":"set_ops","function":"to_set","args":[[3,1,3,2]]},)"
                             R"({"module":"set_ops","function":"set_union","args":["$0",[2,5]]},)"
                             R"({"module":"sorting","function":"reverse_list","args":["$1"]}]})");
  EXPECT_EQ(json::get_array_text(pipeline, "results"), "[[1,2,3],[1,2,3,5],[5.0,3.0,2.0,1.0]]") << pipeline;

  std::string failing =
      ask(R"({"type":"pipeline_execute","nodes":[)"
          R"({"module":"simulation","function":"next_event","args":[{"v":[0,[],[],[],[],[],[],0]}]}]})");
  // The failing node's own error object sits under node_response, with the same text a direct call
  // would give.
  EXPECT_EQ(json::get_object_text(failing, "node_response"), generic("simulation", "next_event")) << failing;
}

class CodecExtensions : public S021Suite {};

// Byte lists: low 8 bits kept, a negative element refused; string lists:
// quoted elements unescaped, others raw, control bytes escaped on the way
// out; changed arguments come back under their position.
TEST_F(CodecExtensions, ListFormsOnThisBuildsModules) {
  const std::string mp = "serialization.msgpack";
  auto int_result = [](const std::string& v, const std::string& n) {
    return ok(R"({"__corvane_struct":"MsgPackIntResult","v":[)" + v + "," + n + "]}");
  };
  // 300 keeps its low 8 bits, 300 - 256 = 44, which MessagePack reads as the one-byte integer 44.
  // Likewise 256 becomes 0, and 255 is the one-byte form of -1.
  EXPECT_EQ(call(mp, "msgpack_decode_int", "[[300],0]"), int_result("44", "1"));
  EXPECT_EQ(call(mp, "msgpack_decode_int", "[[256],0]"), int_result("0", "1"));
  EXPECT_EQ(call(mp, "msgpack_decode_int", "[[255],0]"), int_result("-1", "1"));
  // The first byte alone would decode to 1, so the refusal shows that the whole list is read
  // before decoding starts.
  EXPECT_EQ(call(mp, "msgpack_decode_int", "[[1,-1,2],0]"), generic(mp, "msgpack_decode_int"));
  // An object in place of the list reads as empty, and decoding nothing gives value 0 with 0 bytes
  // consumed.
  EXPECT_EQ(call(mp, "msgpack_decode_int", "[{},0]"), int_result("0", "0"));
  EXPECT_EQ(call(mp, "msgpack_encode_int", "[-1]"), ok("[255]"));

  EXPECT_EQ(call("serialization_io", "weights_from_string", R"(["v1|a\tb\u0001|0|"])"),
            ok(R"({"__corvane_struct":"WeightsBundle","v":[true,["a\tb\u0001"],[[]]]})"));
  // 5, null and [1] are not strings, so their raw JSON text becomes the name. The empty value
  // lists give the count 0 on each line.
  EXPECT_EQ(call("serialization_io", "weights_to_string", R"([["q\"t",5,null,[1]],[[],[],[],[]]])"),
            ok(R"("v1|q\"t|0|\nv1|5|0|\nv1|null|0|\nv1|[1]|0|\n")"));

  // The bare 3 reads as an empty neighbour list but still counts as a node: 2 entries over 3 * 2
  // ordered pairs is one third.
  EXPECT_EQ(call("social_network", "network_density", "[[[1,2],[],3]]"), ok("0.3333333333333333"));
  // null reads as 0.0, and the "@u8:" string stands in for a list as the second row. Zeros are
  // kept as entries with 0 as the second argument, so all 2 * 2 cells appear in the result.
  EXPECT_EQ(
      call("sparse", "sparse_from_dense", R"([[[1.5,null],"@u8:AAE="],0])"),
      ok(R"({"__corvane_struct":"SparseMatrixCOO","v":[[)"
         R"({"__corvane_struct":"COOEntry","v":[0,0,1.5]},{"__corvane_struct":"COOEntry","v":[0,1,0.0]},)"
         R"({"__corvane_struct":"COOEntry","v":[1,0,0.0]},{"__corvane_struct":"COOEntry","v":[1,1,1.0]}],2,2]})"));

  // The table has a single counter, so it goes from 0 to 1 whichever item is added.
  EXPECT_EQ(call("sketch", "cms_add", R"([{"__corvane_struct":"CountMinSketch","v":[[[0]],1,1,[7]]},3])"),
            R"({"result":null,"mutated_args":{"0":{"__corvane_struct":"CountMinSketch","v":[[[1]],1,1,[7]]}}})");
  // The argument comes without a struct tag and with an integer time; the copy sent back has the
  // tag and 0.0. The cancelled event leaves all three lists that held it, while the last field
  // stays 1.
  EXPECT_EQ(call("simulation", "cancel_event", R"([{"v":[0,[2],[1],[0],[],[],[],1]},0])"),
            R"({"result":true,"mutated_args":{"0":{"__corvane_struct":"SimState","v":[0.0,[],[],[],[],[],[],1]}}})");
}

}  // namespace
}  // namespace vorn::testing
