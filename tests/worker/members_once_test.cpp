// Each member of a request is named once and read as its text: a key twice
// in one object, at any depth, is refused before anything runs (readers
// disagree on which copy counts), a key written with escapes is the member
// it spells, and the engines' replies hold each member once.
#include <string>

#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class MembersOnce : public WorkerSuite {};

std::string twice(const std::string& key, long object_at, long first_at, long twice_at) {
  const std::string where =
      object_at < 0 ? "the request" : "the object at offset " + std::to_string(object_at) + " of the request";
  return err("invalid_arguments", "member '" + key + "' is named twice in " + where + ", at offsets " +
                                      std::to_string(first_at) + " and " + std::to_string(twice_at) +
                                      "; a member may appear once.");
}

// Offsets as Python's str.find gives them: the object's '{' (-1: the request
// itself) and the two keys' opening quotes.
TEST_F(MembersOnce, AKeyTwiceInOneObjectIsRefusedAtAnyDepth) {
  const struct {
    const char* request;
    const char* key;
    long object_at, first_at, twice_at;
  } cases[] = {
      // A proxy keeping the last copy would see a shutdown.
      {R"({"type":"ping","type":"shutdown"})", "type", -1, 1, 15},
      {R"({"type":"ping","t\u0079pe":"shutdown"})", "type", -1, 1, 15},
      {R"({"type":"library_execute","module":"solar_energy","function":"hour_angle","args":[{"x":1,"y":2,"x":3}]})",
       "x", 82, 83, 95},
      {R"({"type":"query_execute","columns":["g"],"rows":[[1]],"ops":[{"op":"limit","n":1,"op":"filter"}]})", "op",
       60, 61, 80},
      {R"({"engine_type":"monte_carlo","runs":2,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":1,"mean":2}}]})",
       "mean", 96, 97, 114},
      {R"({"type":"dataset_open","name":"d","value":{"columns":["a"],"rows":[{"a":1},{"a":2,"a":3}]}})", "a", 75, 76,
       82},
      {R"({"type":"batch_execute","requests":[{"module":"m","function":"f","args":[],"module":"n"}]})", "module", 36,
       37, 75},
      {R"({"type":"pipeline_execute","nodes":[{"module":"m","function":"f","args":[]},{"module":"m","function":"f","function":"g","args":[]}]})",
       "function", 76, 90, 105},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ask(c.request), twice(c.key, c.object_at, c.first_at, c.twice_at)) << c.request;
  // Nothing ran: the worker still answers.
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// The same key in sibling objects or at another depth, and keys that differ
// once decoded, are members of their own.
TEST_F(MembersOnce, KeysOfTheirOwnObjectsAreNotRefused) {
  const std::string r = ask(
      R"({"type":"dataset_open","name":"siblings","value":{"columns":["a"],"rows":[{"a":1},{"a":2}],)"
      R"("x":{"a":{"a":1},"ab":2,"abc":3,"a\"b":4,"a\\b":5,"a\/b":6,"a/c":7}}})");
  ASSERT_EQ(r.rfind(R"({"handle":")", 0), 0u) << r;
  const std::string handle = r.substr(11, r.find('"', 11) - 11);
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":")" + handle + R"("})").find("error"), std::string::npos);
}

// Long texts are read in blocks, and from 8 MiB in parts on the pool: the
// second copy is found wherever it falls, in an object of many keys too.
TEST_F(MembersOnce, ATwiceNamedKeyIsFoundInLongTexts) {
  std::string many = R"({"type":"ping","o":{)";
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  const std::size_t object_at = many.find("{\"k0\"");
  const std::size_t first_at = many.find("\"k77\"");
  const std::size_t last_at = many.size() + 1;
  EXPECT_EQ(ask(many + R"(,"k77":1}})"), twice("k77", static_cast<long>(object_at), static_cast<long>(first_at),
                                                 static_cast<long>(last_at)));
  // All different: the request reaches the ping's own member check.
  EXPECT_EQ(ask(many + "}}"),
            R"({"error":"invalid_arguments: unknown member 'o' in the ping request; known members: type","error_code":"invalid_arguments","error_message":"unknown member 'o' in the ping request; known members: type"})");

  std::string rows = R"({"type":"ping","rows":[)";
  std::size_t at = 0, object = 0;
  for (int i = 0; i < 1200000; ++i) {
    if (i) rows += ',';
    if (i == 900000) {
      object = rows.size();
      at = rows.size() + 13;
      rows += R"({"a":1,"b":2,"a":3})";
    } else {
      rows += R"({"a":)" + std::to_string(i) + R"(,"b":[true,null]})";
    }
  }
  rows += "]}";
  ASSERT_GT(rows.size(), std::size_t{8} << 20);
  EXPECT_EQ(ask(rows), twice("a", static_cast<long>(object), static_cast<long>(object + 1), static_cast<long>(at)));
}

// A key is its text whatever its escapes: an escaped name is the member it
// spells, found and checked as that member.
TEST_F(MembersOnce, AnEscapedNameIsTheMemberItSpells) {
  const struct {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {R"({"t\u0079pe":"ping"})", R"({"type":"ping"})"},
      {R"({"type":"query_execute","columns":["g"],"r\u006fws":[[1],[2]],"ops":[{"op":"limit","count":1}]})",
       R"({"type":"query_execute","columns":["g"],"rows":[[1],[2]],"ops":[{"op":"limit","count":1}]})"},
      {R"({"type":"library_execute","module":"vorn_test","f\u0075nction":"add","\u0061rgs":[1.5,2]})",
       R"({"type":"library_execute","module":"vorn_test","function":"add","args":[1.5,2]})"},
      // A batch item's and a query op's members too.
      {R"({"type":"batch_execute","requests":[{"m\u006fdule":"vorn_test","function":"add","args":[1,2]}]})",
       R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"add","args":[1,2]}]})"},
      {R"({"type":"query_execute","columns":["g"],"rows":[[2],[1]],"ops":[{"op":"sort","\u0062y":"g"}]})",
       R"({"type":"query_execute","columns":["g"],"rows":[[2],[1]],"ops":[{"op":"sort","by":"g"}]})"},
  };
  for (const auto& c : cases) {
    const std::string plain = ask(c.plain);
    EXPECT_EQ(plain.find("error"), std::string::npos) << plain;
    EXPECT_EQ(ask(c.escaped), plain) << c.escaped;
  }
  // A name no member has is named as its text.
  EXPECT_EQ(ask(R"({"type":"ping","t\u0079pz":1})"),
            R"({"error":"invalid_arguments: unknown member 'typz' in the ping request (did you mean 'type'?); known members: type","error_code":"invalid_arguments","error_message":"unknown member 'typz' in the ping request (did you mean 'type'?); known members: type"})");
}

// Each engine's reply names its model once, in the envelope's head.
TEST_F(MembersOnce, EngineRepliesHoldEachMemberOnce) {
  const char* requests[] = {
      R"({"engine_type":"monte_carlo","runs":20,"seed":7,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":2}}],"objective_function":"x * 2 | x"})",
      R"({"engine_type":"monte_carlo","runs":2000,"workers":1,"seed":7,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":2}}]})",
      R"({"engine_type":"monte_carlo","runs":20,"seed":7,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":2}},{"name":"y","distribution":"normal","params":{"mean":0,"std":1}}],"correlations":[{"variables":["x","y"],"coefficient":0.5}],"objective_function":"x + y"})",
      R"({"engine_type":"lhs","runs":5,"seed":3,"variables":[{"name":"a","distribution":"normal","params":{"mean":10,"std":2}}]})",
      R"({"engine_type":"qmc_sobol","runs":8,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":1}}]})",
      R"({"engine_type":"bootstrap","runs":50,"seed":4,"bootstrap_config":{"statistic":"median","historical_data":[3,1,4,1,5,9,2,6]}})",
      R"({"engine_type":"mcmc","runs":200,"seed":6,"mcmc_config":{"burn_in":100,"chains":2,"observed_data":[4.9,5.1,5.3,5.0]}})",
      R"({"engine_type":"decision_tree","runs":10,"seed":10,"decision_tree_config":{"paths":[{"label":"a","probability":0.5},{"label":"b","probability":0.5}]}})",
  };
  for (const char* request : requests) {
    const std::string r = ask(request);
    const std::size_t at = r.find(R"(","simulation_model":")");
    ASSERT_NE(at, std::string::npos) << r.substr(0, 300);
    EXPECT_EQ(r.find(R"("simulation_model":)", at + 3), std::string::npos) << r;
    EXPECT_LT(at, r.find(R"("scenarios_run":)")) << r.substr(0, 300);
  }
}

}  // namespace
}  // namespace vorn::testing
