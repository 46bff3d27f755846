// batch_execute and pipeline_execute over a real worker.
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

// An item or node names a module as a request does, and is refused the same.
const std::string kZz = err("module_not_registered",
                            "Module 'zz' is not registered in the executable Vorn runtime inventory.",
                            "'zz'; known modules: vorn_test");
// Fails at the module lookup with the reply kZz, which gives the tests a failing item whose exact
// reply is known.
const std::string kZzItem = R"({"module":"zz","function":"f","args":[]})";

// The operands are pasted in as JSON text, not quoted. With "1" and "2" the item answers
// {"result":3.0}, the 14 bytes that the budget test counts.
std::string add_item(const std::string& a, const std::string& b) {
  return R"({"module":"vorn_test","function":"add","args":[)" + a + "," + b + "]}";
}

class Batch : public WorkerSuite {};

// Pins whole replies, so member order and number format count as well. An empty requests list
// answers with zero counts while a missing one is refused. With partial_ok false the batch ends at
// the first failure: of three items the second fails, so count is 2, the third has no entry and
// stopped_early is true. A null partial_ok acts as if left out, but "false" and 0 are refused
// instead of being converted. Items that are not objects fail one by one, as items without a
// module.
TEST_F(Batch, RepliesTable) {
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"batch_execute","requests":[]})",
       R"({"results":[],"count":0,"ok":0,"failed":0,"stopped_early":false})"},
      {R"({"type":"batch_execute"})", err("invalid_arguments", "batch_execute requires a non-empty requests array.")},
      // A member of the wrong type is refused, not read as left out.
      {R"({"type":"batch_execute","requests":{}})",
       err("invalid_arguments", "member 'requests': expected a list, got an object")},
      {R"({"type":"batch_execute","requests":"x"})", err("invalid_arguments", "member 'requests': expected a list, got a string")},
      {R"({"type":"batch_execute","requests":[)" + add_item("1", "2") + "," + kZzItem + "," + add_item("3", "4") + "]}",
       R"({"results":[{"result":3.0},)" + kZz + R"(,{"result":7.0}],"count":3,"ok":2,"failed":1,"stopped_early":false})"},
      {R"({"type":"batch_execute","partial_ok":false,"requests":[)" + add_item("1", "2") + "," + kZzItem + "," +
           add_item("3", "4") + "]}",
       R"({"results":[{"result":3.0},)" + kZz + R"(],"count":2,"ok":1,"failed":1,"stopped_early":true})"},
      {R"({"type":"batch_execute","partial_ok":"false","requests":[)" + kZzItem + "," + add_item("1", "1") + "]}",
       err("invalid_arguments", "member 'partial_ok': expected true or false, got a string")},
      {R"({"type":"batch_execute","partial_ok":0,"requests":[)" + kZzItem + "]}",
       err("invalid_arguments", "member 'partial_ok': expected true or false, got a number")},
      {R"({"type":"batch_execute","partial_ok":null,"requests":[)" + kZzItem + "," + add_item("1", "1") + "]}",
       R"({"results":[)" + kZz + R"(,{"result":2.0}],"count":2,"ok":1,"failed":1,"stopped_early":false})"},
      {R"({"type":"batch_execute","requests":[{"module":"zz","function":"f","args":["@ds_9"]}]})",
       R"({"results":[)" +
           err("vorn_library_execution_failed", "batch item 0 could not bind its arguments or raised during dispatch.",
               "argument 0 names dataset ds_9, which is not open") +
           R"(],"count":1,"ok":0,"failed":1,"stopped_early":false})"},
      // "$k" names an earlier node's result in a pipeline only: in a batch it
      // is an argument like any other.
      {R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"echo","args":["$0"]}]})",
       R"({"results":[{"result":"$0"}],"count":1,"ok":1,"failed":0,"stopped_early":false})"},
      {R"({"type":"batch_execute","requests":[1,"x"]})",
       R"({"results":[)" + err("invalid_arguments", "library_execute request requires a non-empty module.") + "," +
           err("invalid_arguments", "library_execute request requires a non-empty module.") +
           R"(],"count":2,"ok":0,"failed":2,"stopped_early":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// A batch item's and a pipeline node's non-finite result names the
// arguments it came from, a node's reference by the result it stands for.
TEST_F(Batch, NonFiniteResultsNameTheirArguments) {
  // The message is the same for each of these failures; the detail, which lists the argument
  // values, is what the two requests below differ in.
  auto non_finite = [](const std::string& detail) {
    return err("non_finite_result",
               "vorn_test.divide produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting "
               "it would make the whole response unparseable.",
               detail);
  };
  // 5 / 0 in doubles is infinity, which JSON cannot hold. The arguments are sent as integers but
  // reported as the doubles the function received, 5.0 and 0.0.
  const std::string divide = R"({"module":"vorn_test","function":"divide","args":[5,0]})";
  EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + add_item("1", "2") + "," + divide + "]}"),
            R"({"results":[{"result":3.0},)" + non_finite("from the arguments 0 = 5.0, 1 = 0.0") +
                R"(],"count":2,"ok":1,"failed":1,"stopped_early":false})");
  // Node 0 answers 1 + 1 = 2.0, so the detail has to show 2.0 where the request wrote "$0".
  const std::string r = ask(R"({"type":"pipeline_execute","nodes":[)" + add_item("1", "1") +
                            R"(,{"module":"vorn_test","function":"divide","args":["$0",0]}]})");
  // The comma at the end of the searched text makes the match cover the whole node_response
  // object, with nothing further inside it.
  EXPECT_NE(r.find(R"("node_response":)" + non_finite("from the arguments 0 = 2.0, 1 = 0.0") + ","),
            std::string::npos)
      << r;
}

// Limits are checked before an item starts, so they stop the next item and do not take back a
// finished one. With max_ops 2 and three items, two run and the reply turns into an error holding
// both in partial; with two items the same limit is met but nothing is left to refuse, and the
// reply is an ordinary one. With max_result_bytes 1 the first reply, 14 bytes, is kept and the
// second item is not run.
TEST_F(Batch, Budgets) {
  std::string three = "[" + kZzItem + "," + kZzItem + "," + kZzItem + "]";
  // 2.9 acts as 2, -3 sets no limit, 1e3 is accepted as an integer and "1" is refused. The 550
  // bytes consumed are two equal failure replies of 275 each. The deadline case uses the largest
  // Int64, which must not wrap round into a time already past.
  struct Case {
    std::string budget, items, reply;
  } cases[] = {
      {R"({"max_ops":2})", three,
       R"({"error":"budget_exceeded: max_ops exhausted","error_code":"budget_exceeded","error_message":"max_ops exhausted","exceeded":"max_ops","partial":[)" +
           kZz + "," + kZz + R"(],"consumed":{"elapsed_ms":T,"ops":2,"result_bytes":550}})"},
      {R"({"max_ops":2})", "[" + kZzItem + "," + kZzItem + "]",
       R"({"results":[)" + kZz + "," + kZz + R"(],"count":2,"ok":0,"failed":2,"stopped_early":false})"},
      {R"({"max_ops":2.9})", three,
       R"({"error":"budget_exceeded: max_ops exhausted","error_code":"budget_exceeded","error_message":"max_ops exhausted","exceeded":"max_ops","partial":[)" +
           kZz + "," + kZz + R"(],"consumed":{"elapsed_ms":T,"ops":2,"result_bytes":550}})"},
      {R"({"max_ops":-3})", three,
       R"({"results":[)" + kZz + "," + kZz + "," + kZz + R"(],"count":3,"ok":0,"failed":3,"stopped_early":false})"},
      {R"({"max_ops":"1"})", three, err("invalid_arguments", "member 'max_ops': expected an Int, got a string")},
      {R"({"max_ops":1e3})", three,
       R"({"results":[)" + kZz + "," + kZz + "," + kZz + R"(],"count":3,"ok":0,"failed":3,"stopped_early":false})"},
      {R"(5)", "[" + kZzItem + "]", err("invalid_arguments", "member 'budget': expected an object, got a number")},
      {R"(null)", "[" + kZzItem + "]", R"({"results":[)" + kZz + R"(],"count":1,"ok":0,"failed":1,"stopped_early":false})"},
      {R"({"max_result_bytes":1})", "[" + add_item("1", "2") + "," + add_item("1", "2") + "]",
       R"({"error":"budget_exceeded: max_result_bytes exhausted","error_code":"budget_exceeded","error_message":"max_result_bytes exhausted","exceeded":"max_result_bytes","partial":[{"result":3.0}],"consumed":{"elapsed_ms":T,"ops":1,"result_bytes":14}})"},
      {R"({"deadline_ms":9223372036854775807})", "[" + add_item("1", "2") + "]",
       R"({"results":[{"result":3.0}],"count":1,"ok":1,"failed":0,"stopped_early":false})"},
  };
  for (const auto& c : cases) {
    std::string request = R"({"type":"batch_execute","budget":)" + c.budget + R"(,"requests":)" + c.items + "}";
    // The elapsed time differs from run to run, so the expected replies hold T in its place.
    EXPECT_EQ(mask_elapsed(ask(request)), c.reply) << request;
  }
}

// n copies of item, each followed by a comma.
std::string many_then(const std::string& item, int n) {
  // The comma after the last copy lets the caller append one more item directly: after 999 copies,
  // that item has index 999.
  std::string out;
  for (int i = 0; i < n; ++i) out += item + ",";
  return out;
}

// A member a batch, its budget, an item, a pipeline or a node does not read
// is refused before anything runs, naming it, where it is and the nearest
// known member.
TEST_F(Batch, MisspeltMembersRunNothing) {
  const std::string item = R"({"module":"vorn_test","function":"add","args":[1,2]})";
  // An empty near means that no suggestion is expected: "partial" gets none, although it begins
  // like partial_ok.
  struct Case {
    std::string request, where, member, near;
  } cases[] = {
      {R"({"type":"batch_execute","requets":[)" + item + "]}", "the batch_execute request", "requets", "requests"},
      {R"({"type":"batch_execute","requests":[)" + item + R"(],"partial":false})", "the batch_execute request",
       "partial", ""},
      {R"({"type":"batch_execute","requests":[)" + item + R"(],"budget":{"max_op":1}})",
       "the batch_execute request's budget", "max_op", "max_ops"},
      {R"({"type":"batch_execute","requests":[)" + item + R"(,{"module":"vorn_test","function":"add","arsg":[1,2]}]})",
       "batch item 1", "arsg", "args"},
      {R"({"type":"pipeline_execute","nodes":[)" + item + R"(],"continue_on_eror":true})",
       "the pipeline_execute request", "continue_on_eror", "continue_on_error"},
      {R"({"type":"pipeline_execute","nodes":[{"modul":"vorn_test","function":"add","args":[1,2]}]})",
       "pipeline node 0", "modul", "module"},
      // The last of many items, and an item long enough to be read through
      // its own index, are checked before the first runs.
      {R"({"type":"batch_execute","requests":[)" + many_then(item, 999) +
           R"({"module":"vorn_test","fuction":"add","args":[1,2]}]})",
       "batch item 999", "fuction", "function"},
      {R"({"type":"batch_execute","requests":[)" + item + R"(,{"module":"vorn_test",)" + std::string(70000, ' ') +
           R"("arg":[1,2]}]})",
       "batch item 1", "arg", "args"},
      {R"({"type":"pipeline_execute","nodes":[)" + many_then(item, 511) +
           R"({"module":"vorn_test","function":"add","args":[1,2],"ags":1}]})",
       "pipeline node 511", "ags", "args"},
  };
  for (const Case& c : cases) {
    const std::string r = ask(c.request);
    // Stops at "known members: ", so the list that follows is not pinned here and a new member
    // does not break these cases. The rfind from position 0 below tests that the reply starts with
    // this text.
    const std::string head = "unknown member '" + c.member + "' in " + c.where +
                             (c.near.empty() ? "" : " (did you mean '" + c.near + "'?)") + "; known members: ";
    EXPECT_EQ(r.rfind(R"({"error":"invalid_arguments: )" + head, 0), 0u) << c.request << " -> " << r;
  }
  // The same requests spelt right answer, and a budget's bound holds.
  EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + item + "," + item + R"(],"partial_ok":false,"budget":{"max_ops":1}})")
                .rfind(R"({"error":"budget_exceeded: max_ops exhausted")", 0),
            0u);
}

// An item or a node reads alike short or long (past 64 KiB it is read
// through its own index): members in any order, a member of the wrong type
// or null.
TEST_F(Batch, CallsReadAlikeShortOrLong) {
  const std::string bound = "batch item 0 could not bind its arguments or raised during dispatch.";
  const std::string no_module = err("invalid_arguments", "library_execute request requires a non-empty module.");
  // A null module gets the same reply as a missing one, while a module or args of the wrong type
  // is a binding failure that names the member and the type found.
  struct Case {
    std::string item, result;
  } cases[] = {
      {R"({"module":"vorn_test","function":"add","args":[1,2]})", R"({"result":3.0})"},
      {R"({ "args" : [1, 2] , "function":"add","module":"vorn_test"})", R"({"result":3.0})"},
      {R"({"module":5,"function":"add","args":[1,2]})",
       err("vorn_library_execution_failed", bound, "member 'module': expected a string, got a number")},
      {R"({"module":"vorn_test","function":"add","args":{}})",
       err("vorn_library_execution_failed", bound, "member 'args': expected a list, got an object")},
      {R"({"module":null,"function":"add","args":[1,2]})", no_module},
      {"{}", no_module},
  };
  // 70,000 spaces take an item past 64 KiB (65,536 bytes) without changing what it means.
  const std::string pad(70000, ' ');
  for (const Case& c : cases) {
    // The counts follow from the expected result: one that starts with an error member makes the
    // batch 0 ok and 1 failed, any other 1 ok and 0 failed.
    const std::string failed = c.result.starts_with(R"({"error")") ? "1" : "0";
    const std::string reply = R"({"results":[)" + c.result + R"(],"count":1,"ok":)" + (failed == "1" ? "0" : "1") +
                              R"(,"failed":)" + failed + R"(,"stopped_early":false})";
    // The padding goes just inside the opening brace, which substr(1) drops from the original, so
    // even "{}" becomes a long but still empty object.
    const std::string long_item = "{" + pad + c.item.substr(1);
    for (const std::string& item : {c.item, long_item})
      EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + item + "]}"), reply) << c.item;
    // The pipeline replies are compared with each other, not with fixed text. They can be equal to
    // the byte because the plan hash does not depend on spacing.
    EXPECT_EQ(ask(R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[)" + c.item + "]}"),
              ask(R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[)" + long_item + "]}"))
        << c.item;
  }
}

TEST_F(Batch, DatasetReferencesBindTheStoredValue) {
  // The requests below spell out @ds_1, so this has to be the first handle the worker gives out.
  // The 19 characters reach just into the next member's name, which leaves the rest of the reply
  // open.
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2,3]})").substr(0, 19), R"({"handle":"ds_1","n)");
  // A reference is replaced when it is a whole argument by itself: scale gets [1,2,3] and answers
  // [2,4,6]. Inside a list, or with a space in front, the same characters stay plain text.
  std::string req =
      R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"scale","args":["@ds_1",2]},)"
      R"({"module":"vorn_test","function":"strings","args":[["@ds_1"]]},)"
      R"({"module":"vorn_test","function":"echo","args":[" @ds_1"]}]})";
  EXPECT_EQ(ask(req),
            R"({"results":[{"result":[2.0,4.0,6.0]},{"result":["@ds_1"]},{"result":" @ds_1"}],"count":3,"ok":3,"failed":0,"stopped_early":false})");
  // Closed again so that the dataset does not stay behind for other tests that may use the same
  // worker.
  ask(R"({"type":"dataset_close","handle":"ds_1"})");
}

class Pipeline : public WorkerSuite {};

// As with batches, an empty nodes list answers and a missing one is refused. The same failing node
// gives the same plan hash with and without continue_on_error, so the hash covers the plan and not
// that option. References are checked for the whole plan before a node runs: node 1 naming node 2
// is refused outright, with no lineage for node 0, although node 2 exists. A node may not name
// itself either.
TEST_F(Pipeline, RepliesTable) {
  // Calls scale, not add: [1,2] times 2. It stands as a valid node 0 in front of the bad
  // references.
  std::string node_add = R"({"module":"vorn_test","function":"scale","args":[[1,2],2]})";
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"pipeline_execute","nodes":[]})",
       R"({"result":null,"results":[],"lineage":[],"plan_hash":"33a243e5c5cb90b63406a97fde429f08a9b05b4d32364d3ddbfc3ace2cadcb4f","nodes":0,"ok":0,"failed":0})"},
      {R"({"type":"pipeline_execute"})", err("invalid_arguments", "pipeline_execute requires a non-empty nodes array.")},
      {R"({"type":"pipeline_execute","nodes":[{"module":"zz","function":"f","args":[]}]})",
       R"({"error":"pipeline_node_failed: node 0 failed","error_code":"pipeline_node_failed","error_message":"node 0 (zz.f) failed","failed_index":0,"node_response":)" +
           kZz +
           R"(,"lineage":[{"index":0,"module":"zz","function":"f","ok":false}],"plan_hash":"ce125b8a91f0f06c919808fda44e9f70c17823a5ecc08c6f43b06b3e23860917","nodes":1,"ok":0,"failed":1})"},
      {R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[{"module":"zz","function":"f","args":[]}]})",
       R"({"result":null,"error":"pipeline_partial: 1 of 1 node(s) failed","error_code":"pipeline_partial","error_message":"1 of 1 node(s) failed; per-node outcomes are in results and lineage.","results":[null],"lineage":[{"index":0,"module":"zz","function":"f","ok":false}],"plan_hash":"ce125b8a91f0f06c919808fda44e9f70c17823a5ecc08c6f43b06b3e23860917","nodes":1,"ok":0,"failed":1})"},
      {R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"add","args":["$0",1]}]})",
       err("invalid_arguments", "node 0 references node 0; references must point to an earlier node.")},
      {R"({"type":"pipeline_execute","nodes":[)" + node_add +
           R"(,{"module":"vorn_test","function":"scale","args":["$2",1]},{"module":"zz","function":"f"}]})",
       err("invalid_arguments", "node 1 references node 2; references must point to an earlier node.")},
      {R"({"type":"pipeline_execute","nodes":[)" + node_add +
           R"(,{"module":"vorn_test","function":"scale","args":["$99999999999999999999999",1]}]})",
       err("invalid_arguments",
           "node 1 references node 99999999999999999999999; references must point to an earlier node.")},
      // A reference too long to read is quoted as a name is: its first 256 bytes, then its length.
      {R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"add","args":["$)" +
           std::string(300, '9') + R"(",1]}]})",
       err("invalid_arguments", "node 0 references node " + std::string(256, '9') +
                                    "... (300 bytes); references must point to an earlier node.")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// Node 0 gives [2,4], and node 1 multiplies that by 10 to [20,40]. "$x" has no digits after the
// dollar sign, so it reaches echo as text. The member result repeats the last node's value.
TEST_F(Pipeline, ReferencesCarryResults) {
  std::string r = ask(
      R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"scale","args":[[1,2],2]},)"
      R"({"module":"vorn_test","function":"scale","args":["$0",10]},{"module":"vorn_test","function":"echo","args":["$x"]}]})");
  // Cut before plan_hash, so that this test pins values and lineage but not the hash.
  EXPECT_EQ(r.substr(0, r.find(",\"plan_hash\"")),
            R"({"result":"$x","results":[[2.0,4.0],[20.0,40.0],"$x"],"lineage":[{"index":0,"module":"vorn_test","function":"scale","ok":true},{"index":1,"module":"vorn_test","function":"scale","ok":true},{"index":2,"module":"vorn_test","function":"echo","ok":true}])");
  // A failed node contributes null to later references.
  r = ask(R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[{"module":"zz","function":"f"},)"
          R"({"module":"vorn_test","function":"strings","args":[["$0"]]},{"module":"vorn_test","function":"scale","args":["$0",1]}]})");
  // The "$0" inside a list is no reference and comes back as text. The one that is a whole
  // argument becomes null, which scale reads as an empty list, hence the [] at the end.
  EXPECT_NE(r.find(R"("results":[null,["$0"],[]])"), std::string::npos) << r;
  EXPECT_NE(r.find(R"("failed":1)"), std::string::npos);
  // A misspelt function in a node is refused with the nearest name.
  r = ask(R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"ad","args":[1,2]}]})");
  EXPECT_NE(r.find(R"("node_response":)" +
                   err("function_not_registered", "Function 'ad' is not registered for module vorn_test.",
                       "'ad' (did you mean 'add'?); nearest known functions of vorn_test (10 of 37): add, echo, "
                       "scale, ints, poly, arity, push, bump, spend, zero") +
                   ","),
            std::string::npos)
      << r;
  // Mutated-argument replies contribute their result value only.
  r = ask(R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"bump","args":[{"v":[1,2]},3]}]})");
  // The record {"v":[1,2]} has x = 1 and n = 2, so bump by 3 gives 5. The changed record does not
  // appear among the results.
  EXPECT_EQ(r.substr(0, r.find(",\"lineage\"")), R"({"result":5,"results":[5])");
}

TEST_F(Pipeline, PlanHashIgnoresFormattingAndNodeLimit) {
  // Skips the 13 characters of the quoted key, colon and opening quote, then takes the 64
  // characters of the hash.
  auto hash_of = [](const std::string& reply) {
    auto p = reply.find("\"plan_hash\":\"");
    return reply.substr(p + 13, 64);
  };
  std::string a = ask(R"({"type":"pipeline_execute","nodes":[{"module":"zz","function":"f","args":[1]}]})");
  // The same node as above with its members in another order and extra spaces; both must hash
  // alike.
  std::string b = ask(R"({"type":"pipeline_execute","nodes":[ { "args" : [ 1 ], "function":"f","module":"zz" } ]})");
  EXPECT_EQ(hash_of(a), hash_of(b));
  std::string nodes = "[";
  // 513 nodes, one past the limit. The function zero takes no arguments, so the nodes can leave
  // args out.
  for (int i = 0; i < 513; ++i) nodes += std::string(i ? "," : "") + R"({"module":"vorn_test","function":"zero"})";
  nodes += "]";
  EXPECT_EQ(ask(R"({"type":"pipeline_execute","nodes":)" + nodes + "}"),
            err("invalid_arguments", "pipeline_execute accepts at most 512 nodes."));
  // Cuts at the last ",{", where node 512 (counted from 0) begins, and closes the list again:
  // exactly 512 nodes remain, the most that is accepted.
  std::string n512 = nodes.substr(0, nodes.rfind(",{")) + "]";
  std::string r = ask(R"({"type":"pipeline_execute","nodes":)" + n512 + "}");
  EXPECT_NE(r.find(R"("nodes":512,"ok":512,"failed":0})"), std::string::npos);
}

// The detail is the one a batch item gets for a dataset that is not open, but the code is
// invalid_arguments here and vorn_library_execution_failed in a batch.
TEST_F(Pipeline, MissingDatasetFailsBinding) {
  std::string r = ask(R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"scale","args":["@ds_77",1]}]})");
  EXPECT_NE(r.find(R"("node_response":)" + err("invalid_arguments", "node 0 could not bind its arguments.",
                                                "argument 0 names dataset ds_77, which is not open")),
            std::string::npos)
      << r;
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

class AtStrings : public WorkerSuite {};

// Only "@ds_<digits>" names a dataset; byte-form and other strings starting
// with '@' are arguments like any other, in every request kind.
TEST_F(AtStrings, OnlyDatasetHandlesAreReferences) {
  // The "@u8:" form is a list of bytes written as text: scale by 2 answers 0, 2, 510, so it
  // received 0, 1, 255. It also works as one row of a matrix. The echo cases each miss the handle
  // form by a little: no digits, a letter after the digit, or capitals.
  struct Case {
    std::string function, args, result;
  } cases[] = {
      {"scale", R"(["@u8:AAH/",2])", "[0.0,2.0,510.0]"},
      {"matrix", R"([[[1.5,2],"@u8:AAE="]])", "[[1.5,2.0],[0.0,1.0]]"},
      {"echo", R"(["@x"])", R"("@x")"},
      {"echo", R"(["@ds_"])", R"("@ds_")"},
      {"echo", R"(["@ds_1x"])", R"("@ds_1x")"},
      {"echo", R"(["@DS_1"])", R"("@DS_1")"},
  };
  for (const auto& c : cases) {
    std::string call = R"({"module":"vorn_test","function":")" + c.function + R"(","args":)" + c.args + "}";
    std::string direct = R"({"result":)" + c.result + "}";
    // Dropping the opening brace lets the type member go in front, so all three request kinds
    // carry the same call text.
    EXPECT_EQ(ask(R"({"type":"library_execute",)" + call.substr(1)), direct) << c.args;
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + call + "]}"),
              R"({"results":[)" + direct + R"(],"count":1,"ok":1,"failed":0,"stopped_early":false})")
        << c.args;
    // With a single node its value appears twice, as result and as the one entry of results; the
    // comparison stops before the lineage.
    std::string r = ask(R"({"type":"pipeline_execute","nodes":[)" + call + "]}");
    EXPECT_EQ(r.substr(0, r.find(R"(,"lineage")")), R"({"result":)" + c.result + R"(,"results":[)" + c.result + "]")
        << c.args;
  }
}

// Both tests name ds_1 in their requests, so each needs a worker that has not yet given out a
// handle.
class BoundArguments : public FreshWorkerSuite {
 protected:
  // Leaves the object open on purpose: the size test closes it with the "]}" at the end of its
  // arguments, and the cut-short test leaves it unfinished.
  static std::string echo(const std::string& args) {
    return R"({"module":"vorn_test","function":"echo","args":)" + args;
  }
  // Wraps one item's reply as a batch of one would, taking success or failure from whether the
  // reply starts with a result member.
  static std::string batch_of(const std::string& reply) {
    const bool ok = reply.rfind(R"({"result":)", 0) == 0;
    return R"({"results":[)" + reply + R"(],"count":1,"ok":)" + (ok ? "1" : "0") + R"(,"failed":)" +
           (ok ? "0" : "1") + R"(,"stopped_early":false})";
  }
};

// A batch cut short is no JSON: refused before any item runs, so that a
// dataset it names is neither read nor changed.
TEST_F(BoundArguments, ABatchCutShortRunsNothing) {
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2,3]})").substr(0, 17), R"({"handle":"ds_1",)");
  // The cuts fall inside a string, a nested list and a handle, and after complete values,
  // including after a complete "@ds_1" that could already have been looked up.
  for (const std::string tail : {R"(["abc)", R"([1,"x)", R"([[1,2)", R"(["@ds_1)", R"(["@ds_1",[2)", R"(["@ds_1",3)"}) {
    const std::string request = R"({"type":"batch_execute","requests":[)" + echo(tail);
    EXPECT_EQ(ask(request).rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )", 0), 0u) << tail;
  }
  // The dataset opened at the start is still the one dataset listed after all the refusals.
  EXPECT_NE(ask(R"({"type":"dataset_list"})").find(R"("count":1)"), std::string::npos);
}

// The bound arguments of an item or a node are held to what one allocation
// may be (1 GiB): a 60 MB dataset named 17 times binds (and the call answers
// as any call given 17 arguments does), named 18 times it does not.
TEST_F(BoundArguments, BoundSizeIsHeldToOneAllocation) {
  // The two quotes are part of the stored JSON text, so they are taken off the fill to make
  // exactly 60,000,000 bytes.
  const std::string text = "\"" + std::string(60000000 - 2, 'x') + "\"";
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":)" + text + "}").substr(0, 17), R"({"handle":"ds_1",)");
  // 17 × 60,000,000 = 1,020,000,000 bytes is below the limit of 1,073,741,824, and 18 × 60,000,000
  // = 1,080,000,000 is above it. The larger numbers in the two details add the text around the
  // datasets.
  for (const int count : {17, 18}) {
    // The list small has the same number of arguments but short ones. Since echo takes one
    // argument, the call fails in the same way whatever their size, and its reply can stand for
    // the large call that did bind.
    std::string refs = "[", small = "[";
    for (int i = 0; i < count; ++i) {
      refs += i ? R"(,"@ds_1")" : R"("@ds_1")";
      small += i ? R"(,"x")" : R"("x")";
    }
    refs += "]}";
    small += "]}";
    const bool bound = count == 17;
    const std::string plain = ask(R"({"type":"library_execute",)" + echo(small).substr(1));
    // Refused, its detail says by how much: the item's text with the datasets
    // in it, and a node's texts joined.
    const std::string item_refused =
        err("vorn_library_execution_failed", "batch item 0 could not bind its arguments or raised during dispatch.",
            "the arguments with their datasets would hold 1080000145 bytes, more than one allocation may (1073741824)");
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + echo(refs) + "]}"),
              batch_of(bound ? plain : item_refused))
        << count;
    const std::string node_refused =
        err("invalid_arguments", "node 0 could not bind its arguments.",
            "the arguments with their datasets would hold 1080000020 bytes, more than one allocation may (1073741824)");
    const std::string r = ask(R"({"type":"pipeline_execute","nodes":[)" + echo(refs) + "]}");
    // A node_response is expected for both counts: 17 arguments bind and then fail in the call, 18
    // fail while binding. A failure prints just the first 300 characters, as a reply could be very
    // large.
    EXPECT_NE(r.find(R"("node_response":)" + (bound ? plain : node_refused)), std::string::npos)
        << count << " " << r.substr(0, 300);
  }
}

}  // namespace
}  // namespace vorn::testing
