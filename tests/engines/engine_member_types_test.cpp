// A member an engine reads is read as the type docs/engines.md gives it: a
// value of another type is refused as invalid_arguments, naming the member
// and the object it is in, before anything runs; never read as its default
// or as a part of itself. Absent or null is the default, and an Int member
// is a whole number in any JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/expected_replies.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// The path is a template argument of the fixture below, and C++ does not accept a string literal
// there. A named array with static storage is accepted.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

// Adds nothing to its base, which supplies the ask() used by the TEST_F cases. The test that needs
// a fresh random state starts its own workers instead.
class EngineMemberTypes : public vt::SharedWorker<kTestWorker> {};

// Builds the whole expected reply, not just its message, so a refusal that carried anything more,
// or another error code, would fail the comparison.
std::string envelope(const std::string& message) {
  return vt::err("invalid_arguments", message);
}

// The request is sent as written. The message is the exact text expected inside the error reply,
// including the path to the member.
struct Case {
  std::string request, message;
};

// A variable that is valid in full. Requests splice it in beside a faulty part, so that the
// refusal can only come from the other part.
const std::string kUniform = R"({"name":"u","distribution":"uniform","params":{"low":0,"high":1}})";

// Members at the top of the request are named without a path, while one inside scoring is reported
// with "scoring: " in front. Two requests leave engine_type out, and their seed and stream are
// still checked. The value 1e30 is a whole number but does not fit 64 bits, so it gets the range
// message, which quotes the number as it was written.
TEST_F(EngineMemberTypes, TheRoutersMembers) {
  const std::vector<Case> cases = {
      // "5" was read by its leading digits as 0 (one run)
      {R"({"engine_type":"monte_carlo","runs":"5"})", "member 'runs': expected an Int, got a string"},
      {R"({"engine_type":"lhs","runs":[3]})", "member 'runs': expected an Int, got a list"},
      {R"({"engine_type":"monte_carlo","runs":1e30})",
       "member 'runs': 1e30 is outside the Int range (-9223372036854775808 to 9223372036854775807)"},
      {R"({"engine_type":"qmc_sobol","seed":true})", "member 'seed': expected an Int, got true"},
      {R"({"seed":"42"})", "member 'seed': expected an Int, got a string"},
      {R"({"engine_type":"monte_carlo","workers":"2"})", "member 'workers': expected an Int, got a string"},
      // "true" was read as false, 1 as false
      {R"({"engine_type":"sensitivity","stream":"true"})", "member 'stream': expected true or false, got a string"},
      {R"({"stream":1})", "member 'stream': expected true or false, got a number"},
      {R"({"engine_type":"monte_carlo","checkpoint_every":true})", "member 'checkpoint_every': expected an Int, got true"},
      {R"({"engine_type":5})", "member 'engine_type': expected a string, got a number"},
      {R"({"engine_type":"monte_carlo","objective_function":5})",
       "member 'objective_function': expected a string, got a number"},
      {R"({"engine_type":"monte_carlo","scoring":[1]})", "member 'scoring': expected an object, got a list"},
      {R"({"engine_type":"monte_carlo","scoring":{"expected_value":"1"}})",
       "scoring: member 'expected_value': expected a number, got a string"},
  };
  // The request is printed with a failure because the rows have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// The path in a message shows how far the reader got. An element that is not an object is reported
// against its list ("member 'variables': element 1"), while a bad member of an element is reported
// against the element ("variables[0]: member 'name'"). Indexes start at 0, so the text "v" after
// one valid variable is element 1.
TEST_F(EngineMemberTypes, VariablesAndCorrelations) {
  // In the scenario row the number 5 is used as a variable name and the scenario sets a variable
  // under the key "5". The two must not be matched by turning the number into text: the name is
  // refused.
  const std::vector<Case> cases = {
      // an object was read as no variable: every outcome 0
      {R"({"engine_type":"monte_carlo","variables":{"name":"a"}})", "member 'variables': expected a list, got an object"},
      {R"({"engine_type":"monte_carlo","variables":[)" + kUniform + R"(,"v"]})",
       "member 'variables': element 1: expected an object, got a string"},
      {R"({"engine_type":"lhs","variables":[{"name":5,"distribution":"normal","params":{}}]})",
       "variables[0]: member 'name': expected a string, got a number"},
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":5,"params":{}}]})",
       "variables[0]: member 'distribution': expected a string, got a number"},
      // the type is refused before the parameters are checked against the kind
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":7,"params":{"mean":1}}]})",
       "variables[0]: member 'distribution': expected a string, got a number"},
      {R"({"engine_type":"scenario","variables":[{"name":5,"params":{"value":1}}],"scenario_config":{"scenarios":[{"variables":{"5":1}}]}})",
       "variables[0]: member 'name': expected a string, got a number"},
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":"normal","params":[1]}]})",
       "variables[0]: member 'params': expected an object, got a list"},
      // "100" was read as the mean 0
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":"normal","params":{"mean":"100","std":10}}]})",
       "variables[0].params: member 'mean': expected a number, got a string"},
      {R"({"engine_type":"importance_sampling","variables":[{"name":"a","distribution":"exponential","params":{"rate":false}}]})",
       "variables[0].params: member 'rate': expected a number, got false"},
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":"discrete","params":{"values":[1,2],"probabilities":[0.5,"0.5"]}}]})",
       "variables[0].params: member 'probabilities': element 1: expected a Float64, got a string"},
      {R"({"engine_type":"monte_carlo","variables":[{"name":"a","distribution":"discrete","params":{"values":[1,null],"probabilities":[0.5,0.5]}}]})",
       "variables[0].params: member 'values': element 1: expected a Float64, got null"},
      {R"({"engine_type":"lhs","variables":[{"name":"a","distribution":"categorical","params":{"probabilities":{"a":1}}}]})",
       "variables[0].params: member 'probabilities': expected a list, got an object"},
      {R"({"engine_type":"monte_carlo","correlations":["x"]})", "member 'correlations': element 0: expected an object, got a string"},
      {R"({"engine_type":"monte_carlo","correlations":[{"variables":["a",1],"coefficient":0.5}]})",
       "correlations[0]: member 'variables': element 1: expected a string, got a number"},
      {R"({"engine_type":"monte_carlo","correlations":[{"variables":"ab"}]})",
       "correlations[0]: member 'variables': expected a list, got a string"},
      {R"({"engine_type":"monte_carlo","correlations":[{"variables":["a","b"],"coefficient":"0.5"}]})",
       "correlations[0]: member 'coefficient': expected a number, got a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// A configuration that is itself of the wrong type is named as a member of the request; a fault
// inside it is named under the configuration. Scalars that may have a fraction are described as "a
// number" and elements of a numeric list as "a Float64", while chains, burn_in, horizons and
// pct_levels ask for "an Int". A change to this wording breaks the rows, since they compare it in
// full.
TEST_F(EngineMemberTypes, TheSimulationConfigurations) {
  // Null is refused as a list element, although a member sent as null counts as absent. The last
  // row holds a proper JSON number that no double can represent: 1e999 is refused, not read as
  // infinity.
  const std::vector<Case> cases = {
      {R"({"engine_type":"importance_sampling","importance_sampling_config":[1]})",
       "member 'importance_sampling_config': expected an object, got a list"},
      {R"({"engine_type":"importance_sampling","importance_sampling_config":{"target_threshold":"x"}})",
       "importance_sampling_config: member 'target_threshold': expected a number, got a string"},
      {R"({"engine_type":"importance_sampling","importance_sampling_config":{"tilt_variable":1}})",
       "importance_sampling_config: member 'tilt_variable': expected a string, got a number"},
      {R"({"engine_type":"time_series","time_series_config":{"model":5}})",
       "time_series_config: member 'model': expected a string, got a number"},
      {R"({"engine_type":"time_series","time_series_config":{"drift":"0.1"}})",
       "time_series_config: member 'drift': expected a number, got a string"},
      {R"({"engine_type":"time_series","time_series_config":{"horizons":["1"]}})",
       "time_series_config: member 'horizons': element 0: expected an Int, got a string"},
      {R"({"engine_type":"time_series","time_series_config":{"horizons":3}})",
       "time_series_config: member 'horizons': expected a list, got a number"},
      {R"({"engine_type":"time_series","time_series_config":{"pct_levels":[5,true]}})",
       "time_series_config: member 'pct_levels': element 1: expected an Int, got true"},
      {R"({"engine_type":"bootstrap","bootstrap_config":{"historical_data":[1,"2"]}})",
       "bootstrap_config: member 'historical_data': element 1: expected a Float64, got a string"},
      {R"({"engine_type":"bootstrap","bootstrap_config":{"historical_data":"1,2"}})",
       "bootstrap_config: member 'historical_data': expected a list, got a string"},
      {R"({"engine_type":"bootstrap","bootstrap_config":{"statistic":["mean"]}})",
       "bootstrap_config: member 'statistic': expected a string, got a list"},
      {R"({"engine_type":"mcmc","mcmc_config":{"chains":"4"}})", "mcmc_config: member 'chains': expected an Int, got a string"},
      {R"({"engine_type":"mcmc","mcmc_config":{"burn_in":{}}})", "mcmc_config: member 'burn_in': expected an Int, got an object"},
      {R"({"engine_type":"mcmc","mcmc_config":{"observed_data":[1,null]}})",
       "mcmc_config: member 'observed_data': element 1: expected a Float64, got null"},
      {R"({"engine_type":"mcmc","mcmc_config":{"observed_data":[1,1e999]}})",
       "mcmc_config: member 'observed_data': element 1: 1e999 is past the Float64 range"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// The decision engines' configurations: a few of each, the rest in
// decision_engines_test.cpp.
TEST_F(EngineMemberTypes, TheDecisionConfigurations) {
  // Decision configurations nest deeper, and the path follows them: the second row gives paths[1]
  // because the empty object before it passes the type check. The scenarios of compare sit at the
  // top of the request, so their path starts with "scenarios[0]" and no configuration name.
  const std::vector<Case> cases = {
      // "0.7" was read as the probability 0
      {R"({"engine_type":"scenario","scenario_config":{"scenarios":[{"probability":"0.7"}]}})",
       "scenario_config.scenarios[0]: member 'probability': expected a number, got a string"},
      {R"({"engine_type":"decision_tree","decision_tree_config":{"paths":[{},{"label":5}]}})",
       "decision_tree_config.paths[1]: member 'label': expected a string, got a number"},
      {R"({"engine_type":"compare","scenarios":{"name":"a"}})", "member 'scenarios': expected a list, got an object"},
      {R"({"engine_type":"compare","scenarios":[{"variables":[{"name":"x","distribution":"normal","params":{"mean":"1","std":1}}]}]})",
       "scenarios[0].variables[0].params: member 'mean': expected a number, got a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// A member sent as null is absent, and an Int member reads a whole number in
// any form: 1e3 is 1000 runs, where its leading digit was read as 1.
TEST_F(EngineMemberTypes, NullIsTheDefaultAndIntsAreWholeNumbers) {
  // Reads the number of runs the engine reports. The fallback of -1 matches none of the counts
  // expected below, so a reply without that member, such as an error, fails the comparison.
  auto runs = [&](const std::string& request) {
    const std::string reply = ask(request);
    return json::get_int(reply, "scenarios_run", -1);
  };
  EXPECT_EQ(runs(R"({"engine_type":"monte_carlo","runs":1e3,"seed":1})"), 1000);
  // A decimal point does not make a number fractional: 2.5e1 is 25, a whole number, and is read
  // without loss.
  EXPECT_EQ(runs(R"({"engine_type":"lhs","runs":2.5e1,"seed":1})"), 25);
  EXPECT_EQ(runs(R"({"engine_type":"lhs","runs":7.9,"seed":1})"), 7);  // cut toward zero
  // Null gives the default of 10000 runs, not zero and not a refusal.
  EXPECT_EQ(runs(R"({"engine_type":"monte_carlo","runs":null,"seed":1})"), 10000);
  // Pairs of requests that must give the same reply: the first spells out nulls or uses forms such
  // as 1e1 and 2e0, the second leaves the nulls out and writes 10 and 2. Both sides carry the same
  // seed, so random draws cannot make them differ. In the scenario pair the null name and
  // probability stand beside a scenario with a set probability, so a null read as 0 could shift
  // the result.
  const std::vector<std::pair<std::string, std::string>> same = {
      {R"({"runs":20,"seed":3,"variables":[)" + kUniform + R"(],"stream":null,"workers":null,"scoring":null,"correlations":null,"objective_function":null})",
       R"({"runs":20,"seed":3,"variables":[)" + kUniform + "]}"},
      {R"({"engine_type":"time_series","runs":20,"seed":3,"time_series_config":{"model":"gbm","horizons":[1e1],"pct_levels":null,"drift":null}})",
       R"({"engine_type":"time_series","runs":20,"seed":3,"time_series_config":{"model":"gbm","horizons":[10]}})"},
      {R"({"engine_type":"mcmc","runs":20,"seed":3,"mcmc_config":{"chains":2e0,"burn_in":null,"observed_data":[1,2.5]}})",
       R"({"engine_type":"mcmc","runs":20,"seed":3,"mcmc_config":{"chains":2,"observed_data":[1,2.5]}})"},
      {R"({"engine_type":"scenario","runs":20,"seed":3,"scenario_config":{"scenarios":[{"name":null,"probability":null,"objective_function":"1"},{"probability":0.5,"objective_function":"2"}]}})",
       R"({"engine_type":"scenario","runs":20,"seed":3,"scenario_config":{"scenarios":[{"objective_function":"1"},{"probability":0.5,"objective_function":"2"}]}})"},
      {R"({"engine_type":"compare","runs":20,"seed":3,"scenarios":[{"name":"a","variables":null,"objective_function":null}]})",
       R"({"engine_type":"compare","runs":20,"seed":3,"scenarios":[{"name":"a"}]})"},
  };
  for (const auto& [with_nulls, without] : same) {
    const std::string a = ask(with_nulls);
    // Needed because equality alone proves too little: if both requests were refused with the same
    // message, the comparison below would still pass.
    EXPECT_EQ(a.find("\"error\""), std::string::npos) << with_nulls << "\n" << a;
    // The replies are compared as text, so the order of members and the printing of numbers must
    // agree too.
    EXPECT_EQ(a, ask(without)) << with_nulls;
  }
}

// This uses plain TEST and not the fixture, because each check needs a worker whose random state
// no other request has touched.
TEST(EngineMemberTypesRefused, NothingRunsAndNothingIsReseeded) {
  // After each refused request, an unseeded one answers as on a fresh
  // worker: the refusal neither reseeded the random state nor drew from it.
  const std::string next = R"({"engine_type":"lhs","runs":3,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})";
  // Takes the reference reply from a worker that has served nothing else; that worker goes out of
  // scope when the lambda returns. The test depends on two fresh workers giving the same answer to
  // the same unseeded request, so the starting random state has to be fixed.
  const std::string fresh = [&] {
    vt::WorkerProcess w(WORKER_TEST_BIN);
    return vt::call(w, next);
  }();
  // Each request carries seed 7 along with one member of the wrong type. Had the seed been applied
  // before the refusal, the next unseeded request would draw from that seed's sequence and its
  // reply would differ from the reference. The decision_tree and compare rows put the fault in
  // their second entry, so an engine that reads and runs entry by entry would already have drawn
  // for the first.
  const std::vector<std::string> refused = {
      R"({"engine_type":"lhs","runs":3,"seed":7,"checkpoint_every":"5"})",
      R"({"engine_type":"monte_carlo","runs":3,"seed":7,"variables":[{"name":"d","distribution":"discrete","params":{"values":[1],"probabilities":["1"]}}]})",
      R"({"engine_type":"mcmc","runs":3,"seed":7,"mcmc_config":{"observed_data":[1,"2"]}})",
      // the first path would draw before the second is read
      R"({"engine_type":"decision_tree","runs":1000,"seed":7,"decision_tree_config":{"paths":[{"variables":[)" + kUniform +
          R"(]},{"label":5,"variables":[)" + kUniform + "]}]}}",
      R"({"engine_type":"compare","runs":1000,"seed":7,"scenarios":[{"variables":[)" + kUniform +
          R"(]},{"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":"1"}}]}]})",
      R"({"engine_type":"string_similarity","seed":7,"hint_words":["a"],"columns":["a"],"threshold":"0.5"})",
  };
  for (const std::string& r : refused) {
    // A new worker for each row, so a disturbance left by one refusal cannot hide or cause a
    // failure in the next.
    vt::WorkerProcess w(WORKER_TEST_BIN);
    const std::string reply = vt::call(w, r);
    // If the request was not refused, the check below would say nothing about refusals, so the
    // test stops here and prints the reply.
    ASSERT_EQ(json::get_string(reply, "error_code"), "invalid_arguments") << r << "\n" << reply;
    // Must go to the same worker as the refused request, directly after it: the comparison shows
    // whether that request left the random state as it found it.
    EXPECT_EQ(vt::call(w, next), fresh) << r;
  }
}

}  // namespace
