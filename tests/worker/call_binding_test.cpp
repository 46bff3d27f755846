// How batch items and pipeline nodes bind their arguments, over a real
// worker: resident datasets (whole values and pasted text), references to no
// open dataset, earlier nodes' results of every kind, node failures and the
// batch budgets. Each expected reply follows from the request kinds'
// rules: a dataset reference contributes the dataset's text, a "$k"
// reference node k's result text (null for a failed node), and the item or
// node is the library call {"module":..,"function":..,"args":[...]} those
// texts form.
#include <string>
#include <vector>

#include "worker_fixture.h"

namespace vorn::testing {
namespace {

// Builds the JSON text of one library call, used both as a batch item and as a pipeline node. The
// args text is pasted in unescaped, so it must already be a complete JSON array: call("ints",
// "[1]") yields {"module":"vorn_test","function":"ints","args":[1]}.
std::string call(const std::string& function, const std::string& args) {
  return R"({"module":"vorn_test","function":")" + function + R"(","args":)" + args + "}";
}

// Expected reply for a call that failed once its arguments were bound. The message names only the
// function, so the detail alone tells a type mismatch from an error raised inside the function.
std::string generic(const std::string& function, const std::string& detail) {
  return err("vorn_library_execution_failed", "Vorn library execution failed for vorn_test." + function + ".", detail);
}

// One lineage entry of a pipeline reply. The index is the node's position counted from 0, the same
// number a "$k" reference uses. The ok flag covers this node alone: a node that reads null from a
// failed one can still be true.
std::string record(int i, const std::string& function, bool ok) {
  return R"({"index":)" + std::to_string(i) + R"(,"module":"vorn_test","function":")" + function + R"(","ok":)" +
         (ok ? "true" : "false") + "}";
}

// Opens the same four datasets before each test. The expected handles start at ds_1 with a count
// of 1, so the worker must hold no datasets when SetUp begins.
class CallBinding : public FreshWorkerSuite {
 protected:
  // The order of the opens matters, because the tests name the handles ds_1 to ds_4 literally.
  // ASSERT is used since a fatal failure here keeps the test body from running against the wrong
  // handles.
  void SetUp() override {
    FreshWorkerSuite::SetUp();
    // Every dataset is a whole value: the text [4,5, left open at the end of
    // its request, is not JSON and is refused, storing nothing.
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2,3]})"), R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
    // The byte size is that of the JSON text, so the quotes count: "abc" takes 5 bytes, as [1,2,3]
    // takes 7 above. The count is the running number of open datasets, not of elements.
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":"abc"})"), R"({"handle":"ds_2","name":"","bytes":5,"count":2})");
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":[[1,2],[3]]})"),
              R"({"handle":"ds_3","name":"","bytes":11,"count":3})");
    // The offset is counted within the value, not the whole request: [4,5 is 4 bytes long, and the
    // missing bracket is noticed at offset 4, its end.
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":[4,5)"),
              err("invalid_arguments", "dataset_open's value is not JSON at offset 4 of its 4 bytes: expected ',' or ']'."));
    // Getting ds_4 and a count of 4 shows that the refused request above used up neither a handle
    // nor a place in the count.
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":[4,5]})"), R"({"handle":"ds_4","name":"","bytes":5,"count":4})");
  }
  // The pipeline reply up to its plan hash (which hashes the nodes' own text).
  static std::string pipeline(const std::string& nodes, bool continue_on_error) {
    // The nodes text is a comma-separated list without its brackets. The std::string wrapper is
    // needed because two character pointers cannot be joined with +.
    std::string r = ask(R"({"type":"pipeline_execute","continue_on_error":)" +
                        std::string(continue_on_error ? "true" : "false") + R"(,"nodes":[)" + nodes + "]}");
    // The cut also drops the reply's closing brace, which is why the expected texts end at the
    // lineage's bracket. If there is no plan hash, find returns npos and the whole reply is kept,
    // so a mismatch shows it in full.
    return r.substr(0, r.find(",\"plan_hash\""));
  }
};

TEST_F(CallBinding, BatchItems) {
  // The item index is fixed at 0 because each case sends a batch of one item. The argument number
  // inside the detail also counts from 0.
  const auto unbound = [](const std::string& why) {
    return err("vorn_library_execution_failed", "batch item 0 could not bind its arguments or raised during dispatch.",
               why);
  };
  // The reply is the item's own entry in the results list, not the whole batch reply. In the
  // swap_first cases the first elements trade places: [1,2,3] and [9] become [9,2,3] and [1],
  // reported under their argument positions "0" and "1".
  struct Case {
    std::string item, reply;
  } cases[] = {
      {call("ints", R"(["@ds_1"])"), R"({"result":[1,2,3]})"},
      {call("scale", R"(["@ds_1",2])"), R"({"result":[2.0,4.0,6.0]})"},
      {call("echo", R"(["@ds_2"])"), R"({"result":"abc"})"},
      {call("int_matrix", R"(["@ds_3"])"), R"({"result":[[1,2],[3]]})"},
      {call("matrix", R"(["@ds_3"])"), R"({"result":[[1.0,2.0],[3.0]]})"},
      // A changed argument is the call's own copy: the dataset keeps its value.
      {call("swap_first", R"(["@ds_1",[9]])"), R"({"result":null,"mutated_args":{"0":[9,2,3],"1":[1]}})"},
      {call("ints", R"(["@ds_1"])"), R"({"result":[1,2,3]})"},
      // The whole value [4,5] stands as one argument, beside another dataset.
      {call("ints", R"(["@ds_4"])"), R"({"result":[4,5]})"},
      {call("swap_first", R"(["@ds_4","@ds_1"])"), R"({"result":null,"mutated_args":{"0":[1,5],"1":[4,2,3]}})"},
      {call("ints", R"(["@ds_9"])"), unbound("argument 0 names dataset ds_9, which is not open")},
      {call("ints", R"(["@ds_1","@ds_9"])"), unbound("argument 1 names dataset ds_9, which is not open")},
      // Members in any order, escaped names.
      {R"({"args":["@ds_1"],"function":"ints","module":"vorn\u005ftest"})", R"({"result":[1,2,3]})"},
      {call("nope", R"(["@ds_1"])"),
       err("function_not_registered", "Function 'nope' is not registered for module vorn_test.",
           "'nope'; nearest known functions of vorn_test (10 of 37): poly, add, negate, echo, scale, ints, bools, "
           "bytes, push, bump")},
      {R"({"module":"zz","function":"f","args":["@ds_1"]})",
       err("module_not_registered", "Module 'zz' is not registered in the executable Vorn runtime inventory.",
           "'zz'; known modules: vorn_test")},
      {R"({"module":"","function":"f","args":["@ds_1"]})",
       err("invalid_arguments", "library_execute request requires a non-empty module.")},
      {call("raise_error", R"(["@ds_1"])"), generic("raise_error", "argument 0: expected a Float64, got a list")},
      {call("raise_error", "[1]"), generic("raise_error", "raised on purpose")},
  };
  // The cases share one worker and run in order, so the ints call after the first swap_first case
  // proves that ds_1 still holds [1,2,3].
  for (const auto& c : cases) {
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // A reply with mutated_args still begins with its result and counts as a success.
    const bool ok = c.reply.rfind(R"({"result")", 0) == 0;
    // With a single item, exactly one of ok and failed is 1. A failed item is reported inside
    // results, and the batch itself still completes with stopped_early false.
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + c.item + "]}"),
              R"({"results":[)" + c.reply + R"(],"count":1,"ok":)" + (ok ? "1" : "0") + R"(,"failed":)" +
                  (ok ? "0" : "1") + R"(,"stopped_early":false})")
        << c.item;
  }
}

// On success, and on a partial failure when continuing, result repeats the last node's value. When
// a failure stops the pipeline, the reply instead carries the failing node's index and response,
// and its lineage ends at that node.
TEST_F(CallBinding, PipelineNodes) {
  // In the first case node 0 gives [1,2,3], node 2 doubles it to [2.0,4.0,6.0], and node 3 halves
  // that to [1.0,2.0,3.0]. In the rounding case 9007199254740993 is 2^53 + 1, which no double can
  // hold, so it becomes 9007199254740992.0 while node 0's own result keeps the exact integer.
  struct Case {
    std::string nodes;
    // When true, nodes after a failed one still run and read null from it. The ints function turns
    // that null into an empty list and succeeds, so such a node adds nothing to the failed count:
    // one failure followed by its reader is "1 of 2".
    bool continue_on_error;
    std::string reply;  // up to the plan hash
  } cases[] = {
      // Int and Float64 lists handed on, and read as another type.
      {call("ints", R"(["@ds_1"])") + "," + call("ints", R"(["$0"])") + "," + call("scale", R"(["$0",2])") + "," +
           call("scale", R"(["$2",0.5])"),
       false,
       R"({"result":[1.0,2.0,3.0],"results":[[1,2,3],[1,2,3],[2.0,4.0,6.0],[1.0,2.0,3.0]],"lineage":[)" +
           record(0, "ints", true) + "," + record(1, "ints", true) + "," + record(2, "scale", true) + "," +
           record(3, "scale", true) + "]"},
      // Ints read as Float64: the nearest double.
      {call("ints", "[[9007199254740993,-9223372036854775807,3]]") + "," + call("scale", R"(["$0",1])") + "," +
           call("int_matrix", "[[[9007199254740993],[]]]") + "," + call("matrix", R"(["$2"])"),
       false,
       R"({"result":[[9007199254740992.0],[]],"results":[[9007199254740993,-9223372036854775807,3],[9007199254740992.0,-9.223372036854776e+18,3.0],[[9007199254740993],[]],[[9007199254740992.0],[]]],"lineage":[)" +
           record(0, "ints", true) + "," + record(1, "scale", true) + "," + record(2, "int_matrix", true) + "," +
           record(3, "matrix", true) + "]"},
      // A node that changes its argument changes its own copy only.
      {call("scale", R"([[1,2],1])") + "," + call("push", R"(["$0",4.5])") + "," + call("scale", R"(["$0",2])"), false,
       R"({"result":[2.0,4.0],"results":[[1.0,2.0],null,[2.0,4.0]],"lineage":[)" + record(0, "scale", true) + "," +
           record(1, "push", true) + "," + record(2, "scale", true) + "]"},
      {call("ints", R"(["@ds_1"])") + "," + call("swap_first", R"(["$0",[9]])") + "," + call("ints", R"(["$0"])"),
       false,
       R"({"result":[1,2,3],"results":[[1,2,3],null,[1,2,3]],"lineage":[)" + record(0, "ints", true) + "," +
           record(1, "swap_first", true) + "," + record(2, "ints", true) + "]"},
      // Matrices.
      {call("int_matrix", R"(["@ds_3"])") + "," + call("matrix", R"(["$0"])") + "," + call("int_matrix", R"(["$0"])") +
           "," + call("int_matrix", R"(["$1"])"),
       false,
       R"({"result":[[1,2],[3]],"results":[[[1,2],[3]],[[1.0,2.0],[3.0]],[[1,2],[3]],[[1,2],[3]]],"lineage":[)" +
           record(0, "int_matrix", true) + "," + record(1, "matrix", true) + "," + record(2, "int_matrix", true) +
           "," + record(3, "int_matrix", true) + "]"},
      // Scalars, strings and records are handed on as their text.
      {call("add", "[1,2]") + "," + call("add", R"(["$0","$0"])"), false,
       R"({"result":6.0,"results":[3.0,6.0],"lineage":[)" + record(0, "add", true) + "," + record(1, "add", true) +
           "]"},
      {call("echo", R"(["@ds_2"])") + "," + call("echo", R"(["$0"])"), false,
       R"({"result":"abc","results":["abc","abc"],"lineage":[)" + record(0, "echo", true) + "," +
           record(1, "echo", true) + "]"},
      {call("make_pair", "[1.5,2]") + "," + call("pair_sum", R"(["$0"])"), false,
       R"({"result":3.5,"results":[{"__corvane_struct":"Pair","v":[1.5,2]},3.5],"lineage":[)" +
           record(0, "make_pair", true) + "," + record(1, "pair_sum", true) + "]"},
      // A reference inside a nested value stays literal.
      {call("ints", R"(["@ds_1"])") + "," + call("strings", R"([["$0","@ds_1"]])"), false,
       R"({"result":["$0","@ds_1"],"results":[[1,2,3],["$0","@ds_1"]],"lineage":[)" + record(0, "ints", true) + "," +
           record(1, "strings", true) + "]"},
      // A node that fails, stopping the pipeline or not.
      {call("raise_error", R"(["@ds_4"])") + "," + call("ints", R"(["@ds_1"])"), false,
       R"({"error":"pipeline_node_failed: node 0 failed","error_code":"pipeline_node_failed","error_message":"node 0 (vorn_test.raise_error) failed","failed_index":0,"node_response":)" +
           generic("raise_error", "argument 0: expected a Float64, got a list") + R"(,"lineage":[)" +
           record(0, "raise_error", false) + "]"},
      {call("raise_error", R"(["@ds_4"])") + "," + call("ints", R"(["$0"])") + "," + call("ints", R"(["@ds_1"])"), true,
       R"({"result":[1,2,3],"error":"pipeline_partial: 1 of 3 node(s) failed","error_code":"pipeline_partial","error_message":"1 of 3 node(s) failed; per-node outcomes are in results and lineage.","results":[null,[],[1,2,3]],"lineage":[)" +
           record(0, "raise_error", false) + "," + record(1, "ints", true) + "," + record(2, "ints", true) + "]"},
      // No open dataset: the node fails to bind; later references read null.
      {call("ints", R"(["@ds_9"])") + "," + call("ints", R"(["$0"])"), true,
       R"({"result":[],"error":"pipeline_partial: 1 of 2 node(s) failed","error_code":"pipeline_partial","error_message":"1 of 2 node(s) failed; per-node outcomes are in results and lineage.","results":[null,[]],"lineage":[)" +
           record(0, "ints", false) + "," + record(1, "ints", true) + "]"},
      {call("ints", R"(["@ds_1"])") + "," + call("ints", R"(["$0","@ds_9"])"), false,
       R"({"error":"pipeline_node_failed: node 1 failed","error_code":"pipeline_node_failed","error_message":"node 1 (vorn_test.ints) failed","failed_index":1,"node_response":)" +
           err("invalid_arguments", "node 1 could not bind its arguments.",
               "argument 1 names dataset ds_9, which is not open") +
           R"(,"lineage":[)" +
           record(0, "ints", true) + "," + record(1, "ints", false) + "]"},
      // A failing node after a handed-on value.
      {call("ints", R"(["@ds_1"])") + "," + call("raise_error", R"(["$0"])") + "," + call("ints", R"(["$0"])"), false,
       R"({"error":"pipeline_node_failed: node 1 failed","error_code":"pipeline_node_failed","error_message":"node 1 (vorn_test.raise_error) failed","failed_index":1,"node_response":)" +
           generic("raise_error", "argument 0: expected a Float64, got a list") + R"(,"lineage":[)" +
           record(0, "ints", true) + "," + record(1, "raise_error", false) + "]"},
      {call("ints", R"(["@ds_1"])") + "," + call("raise_error", "[1]") + "," + call("ints", R"(["$0"])") + "," +
           call("ints", R"(["$1"])"),
       true,
       R"({"result":[],"error":"pipeline_partial: 1 of 4 node(s) failed","error_code":"pipeline_partial","error_message":"1 of 4 node(s) failed; per-node outcomes are in results and lineage.","results":[[1,2,3],null,[1,2,3],[]],"lineage":[)" +
           record(0, "ints", true) + "," + record(1, "raise_error", false) + "," + record(2, "ints", true) + "," +
           record(3, "ints", true) + "]"},
  };
  // "$k" counts nodes within one request, so the cases cannot see each other's results; they share
  // only the datasets opened in SetUp.
  for (const auto& c : cases) EXPECT_EQ(pipeline(c.nodes, c.continue_on_error), c.reply) << c.nodes;
}

// A pipeline cut short is no JSON: refused before any node runs.
TEST_F(CallBinding, APipelineCutShortRunsNothing) {
  // Each tail breaks off at a different spot: inside a string, inside a string after a number,
  // inside a nested list, inside a list that follows a dataset reference, and inside the reference
  // itself.
  for (const std::string tail : {R"(["abc)", R"([1,"x)", R"([[1,2)", R"(["@ds_1",[2)", R"(["@ds_1)"}) {
    // Nothing follows the tail, so the arguments, the node, the node list and the request all stay
    // open. Setting continue_on_error to true checks that a malformed request is not treated as a
    // node failure to be passed over.
    const std::string r = ask(
        R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[{"module":"vorn_test","function":"echo","args":)" +
        tail);
    // Only the start of the reply is compared, because the offset that follows depends on the
    // length of the tail.
    EXPECT_EQ(r.rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )", 0), 0u) << tail << " " << r;
  }
}

// A budget lets the item that exhausts it finish and keeps that item's reply in partial; the next
// item is then not run. Two items are therefore needed to see a budget run out.
TEST_F(CallBinding, BatchBudgetsWithDatasets) {
  const std::string item = call("ints", R"(["@ds_1"])");
  const std::string reply = R"({"result":[1,2,3]})";
  // The consumed bytes cover the item's whole reply text, not just the list: {"result":[1,2,3]} is
  // 18 bytes. With max_result_bytes at 1, that reply is still returned uncut.
  const std::string bytes = std::to_string(reply.size());
  struct Case {
    std::string budget, reply;
  } cases[] = {
      {R"({"max_ops":1})",
       R"({"error":"budget_exceeded: max_ops exhausted","error_code":"budget_exceeded","error_message":"max_ops exhausted","exceeded":"max_ops","partial":[)" +
           reply + R"(],"consumed":{"elapsed_ms":T,"ops":1,"result_bytes":)" + bytes + "}}"},
      {R"({"max_result_bytes":1})",
       R"({"error":"budget_exceeded: max_result_bytes exhausted","error_code":"budget_exceeded","error_message":"max_result_bytes exhausted","exceeded":"max_result_bytes","partial":[)" +
           reply + R"(],"consumed":{"elapsed_ms":T,"ops":1,"result_bytes":)" + bytes + "}}"},
      {R"({"max_ops":3})", R"({"results":[)" + reply + "," + reply + R"(],"count":2,"ok":2,"failed":0,"stopped_early":false})"},
  };
  // The elapsed time differs from run to run, so it is masked to T before the comparison. With
  // max_ops at 3, two items stay within the budget and the ordinary batch reply comes back.
  for (const auto& c : cases)
    EXPECT_EQ(mask_elapsed(ask(R"({"type":"batch_execute","budget":)" + c.budget + R"(,"requests":[)" + item + "," +
                               item + "]}")),
              c.reply)
        << c.budget;

  // A deadline passed by the first item: 300,000 zeros take well over a
  // millisecond to decode, scale and write.
  std::string zeros = "[", scaled = R"({"result":[)";
  // Builds the input and its expected output in step. The input holds integers while scale returns
  // Float64, so every 0 must come back as 0.0.
  for (int i = 0; i < 300000; ++i) {
    zeros += i ? ",0" : "0";
    scaled += i ? ",0.0" : "0.0";
  }
  zeros += "]";
  // Closes both the list and the reply object, so that scaled is the item's complete reply and its
  // size can serve as the expected result_bytes.
  scaled += "]}";
  // The first 17 characters are exactly {"handle":"ds_5", which is enough to confirm the handle
  // used below without spelling out the byte size. It is ds_5 because SetUp opened four.
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":)" + zeros + "}").substr(0, 17), R"({"handle":"ds_5",)");
  const std::string slow = call("scale", R"(["@ds_5",1])");
  // The deadline does not interrupt a running item: the slow one completes, its full reply is in
  // partial, and ops is 1. The short second item is there only to be held back once the
  // millisecond has passed.
  EXPECT_EQ(mask_elapsed(ask(R"({"type":"batch_execute","budget":{"deadline_ms":1},"requests":[)" + slow + "," + item +
                             "]}")),
            R"({"error":"budget_exceeded: deadline_ms exhausted","error_code":"budget_exceeded","error_message":"deadline_ms exhausted","exceeded":"deadline_ms","partial":[)" +
                scaled + R"(],"consumed":{"elapsed_ms":T,"ops":1,"result_bytes":)" + std::to_string(scaled.size()) +
                "}}");
}

}  // namespace
}  // namespace vorn::testing
