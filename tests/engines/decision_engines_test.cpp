// The scenario, compare and decision-tree engines end to end through a real
// worker, in input mode and over the socket. Seeded expectations were
// computed independently (a Python model of the random stream and of each
// engine's draw order, tests/oracles/decision_engines.py), not taken from
// this implementation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/pyjson.h"
#include "core/json_strict.h"
#include "support/expected_replies.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// The helpers at the top run requests through the worker binary and judge its replies, and the
// tests below are mostly tables of requests fed to them. In input mode a request goes through
// reply(), which insists on exit status 0 and drops one trailing newline, so an error object
// counts as an ordinary answer. Contains cases look for fragments of a longer reply, while Exact
// cases fix the whole text. Requests the engine cannot read go to expect_engine_failure() instead,
// because they may end the run with status 1. The socket tests at the end of the scenario section
// and of the file keep one worker alive over several requests, so there the random state and
// survival after a failure matter.
std::string reply(const std::string& request) {
  vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, request);
  EXPECT_EQ(r.status, 0) << request;
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The reply parses as JSON (Python's reader refuses nan and inf).
void expect_valid_json(const std::string& text) {
  // Reading the whole reply back catches a nan or inf printed in a part that the fragments of a
  // case don't cover. The message is cut to 200 characters because replies can be long.
  EXPECT_NO_THROW(vorn::pyjson::loads(text)) << text.substr(0, 200);
}

// A configuration the engine cannot read; one that is no JSON at all is
// refused before the engine runs (the strict check is tested on its own).
void expect_engine_failure(const std::string& request) {
  // Two outcomes are accepted, and the strict reader decides which one applies. Text it can't read
  // to the end must get a normal reply with status 0 that names an offset. Text it accepts must
  // reach the engine and end the run with status 1. That is why reply() isn't used here: its
  // status check would fail on the second outcome.
  vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, request);
  json::StrictCheck check(request);
  if (!check.read_to(request.size())) {
    EXPECT_EQ(r.status, 0) << request;
    // With a start position of 0, rfind can match at the very beginning and nowhere else, so this
    // is a prefix test. The offset that follows differs from case to case and is left unchecked.
    EXPECT_EQ(r.out.rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )", 0), 0u) << request << "\n" << r.out;
    return;
  }
  EXPECT_EQ(r.status, 1) << request;
  EXPECT_NE(r.out.find("Unhandled exception caught during execution: "), std::string::npos) << request << "\n" << r.out;
}

// What a request holding a bare NaN or Infinity answers: it is no JSON.
std::string bare_word_refusal(std::size_t offset, std::size_t size, const std::string& word) {
  // The offset counts bytes from 0 to the first character of the word, the minus sign included,
  // and the size is that of the whole request. In the scenario case with NaN, 82 bytes come before
  // the word, NaN takes 3 and the closing brackets 4, which gives 89. Editing such a request means
  // recounting both numbers.
  const std::string m = "the request is not JSON at offset " + std::to_string(offset) + " of its " + std::to_string(size) +
                        " bytes: '" + word +
                        "' is not a JSON value: the only bare literals JSON defines are true, false and null (Infinity, "
                        "-Infinity and NaN are not JSON -- send null for a missing value, or a finite number)";
  // The same message appears twice: behind the code and a colon in "error", and alone in
  // "error_message".
  return R"({"error":"invalid_arguments: )" + m + R"(","error_code":"invalid_arguments","error_message":")" + m + R"("})";
}

// The invalid_arguments envelope of the request kinds, as the router answers it.
std::string invalid(const std::string& message) {
  return vt::err("invalid_arguments", message);
}

// The pieces are searched for independently, each from the start of the reply, so their order in
// the list isn't checked. Where order matters, the neighbouring members have to be in one piece.
struct Contains {
  std::string request;
  std::vector<std::string> pieces;
};

void expect_contains(const Contains& c) {
  // Status 0 and valid JSON are checked before the pieces, so a run that failed outright shows up
  // as such and not just as a list of missing fragments.
  const std::string out = reply(c.request);
  expect_valid_json(out);
  for (const std::string& p : c.pieces) EXPECT_NE(out.find(p), std::string::npos) << c.request << "\n  wants " << p;
}

// In the ErrorObjects tables these are a complete request and a complete reply. In the
// WrongTypesAreRefused tables they are fragments: request holds the configuration value, which the
// loop wraps in a full request, and expected holds the bare message, which the loop passes through
// invalid().
struct Exact {
  std::string request;
  std::string expected;
};

double summary_mean(const std::string& envelope) {
  // The fallback of -1 can't be mistaken for a result here, since the means compared through this
  // function are both positive.
  return json::get_float(json::get_object_text(envelope, "summary"), "mean", -1);
}

// ---------------------------------------------------------------- scenario

TEST(ScenarioEngine, Replies) {
  // Probabilities are used as given, not scaled to a sum of 1. In the first case "low" overrides
  // demand with 80, giving 160 * 0.3 = 48, and "high" falls back to the mean of 100, giving 200 *
  // 0.7 = 140, hence 188. Sampling is separate: with probabilities 1.0 and 0.5 the expected value
  // is 10 + 10 = 20, yet the sampled mean is 10. With 0.2, -0.5, 0.9 and 0.1 the running sums are
  // 0.2, -0.3, 0.6 and 0.7, so S2 isn't drawn and S4 also takes what lies above 0.7.
  const Contains cases[] = {
      {R"({"engine_type":"scenario","runs":1000,"seed":7,"variables":[{"name":"demand","distribution":"normal","params":{"mean":100,"std":10}}],"objective_function":"demand*2","scenario_config":{"scenarios":[{"name":"low","probability":0.3,"variables":{"demand":80}},{"name":"high","probability":0.7}]}})",
       {R"({"_proto":1,"engine_version":"0.7.0-vorn-scenario","engine_type":"scenario","simulation_model":"scenario","scenarios_run":1000,)",
        R"({"bin_lo":160.0,"count":306})",
        R"(,"scenario_analysis":{"expected_value":188.0,"scenarios":[{"name":"low","probability":0.3,"outcome":160.0,"contribution":48.0},{"name":"high","probability":0.7,"outcome":200.0,"contribution":140.0}]},"result_hash":")"}},
      // Equal shares, nothing to evaluate.
      {R"({"engine_type":"scenario","runs":8,"scenario_config":{"scenarios":[{},{},{},{}]}})",
       {R"("scenario_analysis":{"expected_value":0.0,"scenarios":[{"name":"S1","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S2","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S3","probability":0.25,"outcome":0.0,"contribution":0.0},{"name":"S4","probability":0.25,"outcome":0.0,"contribution":0.0}]})",
        R"("summary":{"mean":0.0,)"}},
      // The running sum reaches 1 at the first scenario: every sample is its outcome.
      {R"({"engine_type":"scenario","runs":50,"scenario_config":{"scenarios":[{"probability":1.0,"objective_function":"10"},{"probability":0.5,"objective_function":"20"}]}})",
       {R"("summary":{"mean":10.0,"median":10.0,"std":0.0,"variance":0.0})", R"("expected_value":20.0,)"}},
      // Names escaped in the reply; null is no name.
      {R"({"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[{"name":"7"},{"name":null},{"name":"q\"b\\c\n"},{}]}})",
       {R"({"name":"7",)", R"({"name":"S2",)", R"({"name":"q\"b\\c\n",)", R"({"name":"S4",)"}},
      // Variables and no objective: the first variable's value (override, else its first parameter).
      {R"({"engine_type":"scenario","runs":4,"variables":[{"name":"d","distribution":"uniform","params":{"low":5,"high":9}},{"name":"e","distribution":"uniform","params":{"low":1,"high":2}}],"scenario_config":{"scenarios":[{"name":"a","probability":0.5,"variables":{"d":7.5}},{"name":"b","probability":0.5,"variables":{"d":null}}]}})",
       {R"("scenarios":[{"name":"a","probability":0.5,"outcome":7.5,"contribution":3.75},{"name":"b","probability":0.5,"outcome":5.0,"contribution":2.5}])"}},
      // A formula equal to the request objective goes through it (no variables: 0), another formula is
      // parsed; null is the request's objective.
      {R"({"engine_type":"scenario","runs":2,"objective_function":"3","scenario_config":{"scenarios":[{"name":"same","objective_function":"3"},{"name":"other","objective_function":"4"},{"name":"null","objective_function":null},{"name":"empty","objective_function":""}]}})",
       {R"({"name":"same","probability":0.25,"outcome":0.0,)", R"({"name":"other","probability":0.25,"outcome":4.0,)",
        R"({"name":"null","probability":0.25,"outcome":0.0,)", R"({"name":"empty","probability":0.25,"outcome":0.0,)"}},
      // A runs of 0 still draws once.
      {R"({"engine_type":"scenario","runs":0,"scenario_config":{"scenarios":[{}]}})", {R"("scenarios_run":1,)"}},
      // Negative probabilities lower the running sum; the missing mass falls to the last scenario.
      {R"({"engine_type":"scenario","runs":200,"seed":11,"scenario_config":{"scenarios":[{"probability":0.2,"objective_function":"1"},{"probability":-0.5,"objective_function":"2"},{"probability":0.9,"objective_function":"3"},{"probability":0.1,"objective_function":"4"}]}})",
       {R"("summary":{"mean":2.945,)",
        R"("scenario_analysis":{"expected_value":2.3,"scenarios":[{"name":"S1","probability":0.2,"outcome":1.0,"contribution":0.2},{"name":"S2","probability":-0.5,"outcome":2.0,"contribution":-1.0},{"name":"S3","probability":0.9,"outcome":3.0,"contribution":2.7},{"name":"S4","probability":0.1,"outcome":4.0,"contribution":0.4}]})"}},
      // A null probability is the default share, 1/n.
      {R"({"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[{"probability":null,"objective_function":"1"},{"probability":1,"objective_function":"1"}]}})",
       {R"("probability":0.5,"outcome":1.0,)", R"("probability":1.0,"outcome":1.0,)", R"("expected_value":1.5,)"}},
  };
  // These requests run in input mode one by one, so a seed in one case has no bearing on the next.
  // Cases can be added or reordered freely.
  for (const Contains& c : cases) expect_contains(c);
}

// These replies come with exit status 0: the engine understood the request and answers with an
// error object, in contrast to the failures in the next test.
TEST(ScenarioEngine, ErrorObjects) {
  // An exact {} counts as a missing configuration, while { } with a space counts as present and
  // gets the message about its scenarios, so the spacing in these literals must stay. NaN and
  // -Infinity are refused as text, but 1e400 is well-formed JSON that overflows a double, so it
  // passes the reader and ends as non_finite_result. exp(709) is still finite, about 8.2e307, and
  // its square isn't. That case needs the j delimiter because its text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  const Exact cases[] = {
      {R"({"engine_type":"scenario"})", R"({"error":"scenario_config required for scenario engine"})"},
      {R"({"engine_type":"scenario","scenario_config":{}})", R"({"error":"scenario_config required for scenario engine"})"},
      {R"({"engine_type":"scenario","scenario_config":null})", R"({"error":"scenario_config required for scenario engine"})"},
      {R"({"engine_type":"scenario","scenario_config":{ }})", R"({"error":"scenario_config.scenarios required"})"},
      {R"({"engine_type":"scenario","scenario_config":{"scenarios":[]}})", R"({"error":"scenario_config.scenarios required"})"},
      {R"({"engine_type":"scenario","scenario_config":{"scenarios":null}})", R"({"error":"scenario_config.scenarios required"})"},
      {R"({"engine_type":"scenario","runs":10000001,"scenario_config":{"scenarios":[{}]}})",
       R"({"error":"runs 10000001 exceeds the limit of 10000000"})"},
      // Figures that JSON cannot carry.
      {R"({"engine_type":"scenario","runs":3,"scenario_config":{"scenarios":[{"probability":NaN}]}})", bare_word_refusal(82, 89, "NaN")},
      {R"({"engine_type":"scenario","runs":3,"scenario_config":{"scenarios":[{"probability":1e400}]}})", R"({"error":"non_finite_result"})"},
      {R"j({"engine_type":"scenario","runs":3,"scenario_config":{"scenarios":[{"objective_function":"exp(709)*exp(709)"}]}})j", R"({"error":"non_finite_result"})"},
      {R"({"engine_type":"scenario","runs":3,"variables":[{"name":"d","params":{"value":1}}],"scenario_config":{"scenarios":[{"variables":{"d":-Infinity}}]}})",
       bare_word_refusal(133, 147, "-Infinity")},
      {R"({"engine_type":"scenario","runs":3,"variables":[{"name":"d","params":{"value":1}}],"scenario_config":{"scenarios":[{"variables":{"d":-1e999}}]}})", R"({"error":"non_finite_result"})"},
  };
  // Whole replies are compared, so an extra member in an error object fails the case just as a
  // changed message does.
  for (const Exact& c : cases) EXPECT_EQ(reply(c.request), c.expected) << c.request;
}

// These configurations must not produce an envelope or one of the error objects above. What counts
// as failure for a given case is left to expect_engine_failure().
TEST(ScenarioEngine, ConfigurationFailures) {
  // The outer object is left open on purpose: the loop adds the configuration and then the closing
  // brace.
  const std::string head = R"({"engine_type":"scenario","variables":[{"name":"d","params":{"value":1}}],"scenario_config":)";
  const std::string configs[] = {
      R"({"scenarios":[{"probability":1)" + std::string(400, '0') + "}]}",
      // The engine's own refusal of variables that are no mapping.
      R"({"scenarios":[{"variables":[1]}]})",
      R"({"scenarios":[{"variables":"d"}]})",
      R"({"scenarios":[{"name":"\udc00"}]})",
      R"({"scenarios":[{}],})",
      R"({"scenarios":[{"name":"a	b"}]})",  // raw tab inside a string
      "{\"scenarios\":[{\"name\":\"\xff\"}]}",
  };
  for (const std::string& c : configs) expect_engine_failure(head + c + "}");
}

// A member of the wrong type is refused before anything runs, naming it and
// where it is: never read as its default, nor through str() or float().
TEST(ScenarioEngine, WrongTypesAreRefused) {
  // As in the test before, this is an unfinished request that the loop completes. It declares the
  // variable d so that a scenario can override it in the last case.
  const std::string head = R"({"engine_type":"scenario","variables":[{"name":"d","params":{"value":1}}],"scenario_config":)";
  // The position is counted from 0. An element that is itself of the wrong type is reported
  // against the list, as "element 1", while a wrong member inside an element is reported under a
  // path such as scenarios[1]. A boolean is named by its value, "got true". The string "1e400" is
  // refused for being a string, so its size plays no part and non_finite_result doesn't arise.
  const Exact cases[] = {
      {R"("x")", "member 'scenario_config': expected an object, got a string"},
      {R"({"scenarios":{"a":1}})", "scenario_config: member 'scenarios': expected a list, got an object"},
      {R"({"scenarios":"ab"})", "scenario_config: member 'scenarios': expected a list, got a string"},
      {R"({"scenarios":[{},5]})", "scenario_config: member 'scenarios': element 1: expected an object, got a number"},
      {R"({"scenarios":[{"name":7}]})", "scenario_config.scenarios[0]: member 'name': expected a string, got a number"},
      {R"({"scenarios":[{"name":true}]})", "scenario_config.scenarios[0]: member 'name': expected a string, got true"},
      {R"({"scenarios":[{},{"probability":"0.7"}]})",
       "scenario_config.scenarios[1]: member 'probability': expected a number, got a string"},
      {R"({"scenarios":[{"probability":"1e400"}]})",
       "scenario_config.scenarios[0]: member 'probability': expected a number, got a string"},
      {R"({"scenarios":[{"probability":true}]})", "scenario_config.scenarios[0]: member 'probability': expected a number, got true"},
      {R"({"scenarios":[{"probability":[1]}]})", "scenario_config.scenarios[0]: member 'probability': expected a number, got a list"},
      {R"({"scenarios":[{"objective_function":5}]})",
       "scenario_config.scenarios[0]: member 'objective_function': expected a string, got a number"},
      {R"({"scenarios":[{"variables":{"d":"7.5"}}]})", "scenario_config.scenarios[0].variables: member 'd': expected a number, got a string"},
  };
  // The expected column holds just the message; invalid() puts the envelope around it.
  for (const Exact& c : cases) EXPECT_EQ(reply(head + c.request + "}"), invalid(c.expected)) << c.request;
  // The type is checked before the random state is reseeded: an unseeded
  // request after the refusal draws on from where the last one left off.
  const std::string draw = R"({"engine_type":"monte_carlo","runs":3,"variables":[{"name":"u","distribution":"uniform","params":{"low":0,"high":1}}]})";
  // One process serves the next five requests, so the random stream carries over from one to the
  // next. Separate input-mode runs couldn't show whether a refused request disturbed it.
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  // This seeded request puts the stream in a known state. The unseeded draw after it then records
  // what comes next from that state.
  client.request(R"({"engine_type":"monte_carlo","runs":3,"seed":5})");
  const std::string after_seed = client.request(draw).value_or("");
  // The same seeded request again brings the stream back to the state it had before the recorded
  // draw. Both must stay identical, or the comparison at the end loses its reference.
  client.request(R"({"engine_type":"monte_carlo","runs":3,"seed":5})");
  // The refused request carries its own seed of 99. If that seed were applied before the types are
  // checked, the draw below would come from another stream and differ from the recorded one.
  EXPECT_EQ(client.request(R"({"engine_type":"scenario","seed":99,"scenario_config":{"scenarios":[{"probability":"1"}]}})").value_or(""),
            invalid("scenario_config.scenarios[0]: member 'probability': expected a number, got a string"));
  EXPECT_EQ(client.request(draw).value_or(""), after_seed);
}

// ----------------------------------------------------------- decision tree

TEST(DecisionTreeEngine, Replies) {
  // Unlike scenarios, paths are scaled by their total and get a fixed number of runs. Weights 1
  // and 3 become 0.25 and 0.75, so 1000 runs split into 250 and 750, and the expected value is 20
  // * 0.25 + 4 * 0.75 = 8. Shares are rounded, with a minimum of one run, so scenarios_run can
  // differ from the request: three equal paths of 10 runs make 9, and two paths of zero weight
  // make 2. With weights 1e308, -1e308 and 1 the total is 1, and the runs are 1 + 1 + 10 = 12.
  const Contains cases[] = {
      {R"({"engine_type":"decision_tree","runs":1000,"decision_tree_config":{"paths":[{"probability":1,"variables":[{"name":"x","distribution":"constant","params":{"value":10}}],"objective_function":"x*2"},{"probability":3,"variables":[{"name":"y","distribution":"constant","params":{"value":4}}]}]}})",
       {R"({"_proto":1,"engine_version":"0.7.0-vorn-decision-tree","engine_type":"decision_tree","simulation_model":"decision_tree","scenarios_run":1000,)",
        R"(]},"decision_tree_result":{"n_paths":2,"expected_value":8.0,"paths":[{"path":"path_0","probability":0.25,"runs":250,"mean_outcome":20.0,"expected_contribution":5.0},{"path":"path_1","probability":0.75,"runs":750,"mean_outcome":4.0,"expected_contribution":3.0}]},"result_hash":")"}},
      {R"({"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{},{},{}]}})",
       {R"("scenarios_run":9,)",
        R"("decision_tree_result":{"n_paths":3,"expected_value":0.0,"paths":[{"path":"path_0","probability":0.3333333333333333,"runs":3,"mean_outcome":0.0,"expected_contribution":0.0},)"}},
      // Zero total: replaced by 1; every path still runs once.
      {R"({"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{"probability":0},{"probability":0}]}})",
       {R"("scenarios_run":2,)",
        R"("decision_tree_result":{"n_paths":2,"expected_value":0.0,"paths":[{"path":"path_0","probability":0.0,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0},{"path":"path_1","probability":0.0,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0}]})"}},
      // Labels escaped; a path without variables ignores its formula; a path
      // without formula reports its first variable.
      {R"({"engine_type":"decision_tree","runs":4,"decision_tree_config":{"paths":[{"label":"5","probability":0.4,"objective_function":"7"},{"label":"a\"b\\","probability":0.4,"variables":[{"name":"c","distribution":"constant","params":{"value":7}},{"name":"z","distribution":"constant","params":{"value":1}}]},{"label":null,"probability":0.2,"variables":[{"name":"c","distribution":"constant","params":{}}]}]}})",
       {R"({"path":"5","probability":0.4,"runs":2,"mean_outcome":0.0,"expected_contribution":0.0})",
        R"({"path":"a\"b\\","probability":0.4,"runs":2,"mean_outcome":7.0,"expected_contribution":2.8000000000000003})",
        R"({"path":"path_2","probability":0.2,"runs":1,"mean_outcome":0.0,"expected_contribution":0.0})"}},
      // Shares beyond the signed 64-bit range give one run.
      {R"({"engine_type":"decision_tree","runs":10,"decision_tree_config":{"paths":[{"probability":1e308},{"probability":-1e308},{"probability":1}]}})",
       {R"("scenarios_run":12,)", R"({"path":"path_0","probability":1e+308,"runs":1,)",
        R"({"path":"path_1","probability":-1e+308,"runs":1,)", R"({"path":"path_2","probability":1.0,"runs":10,)"}},
      // Seeded: uniform and discrete draws, in path, run, variable order.
      {R"({"engine_type":"decision_tree","runs":7,"seed":3,"decision_tree_config":{"paths":[{"label":"up","probability":2,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":10}},{"name":"b","distribution":"discrete","params":{"values":[1,2,3],"probabilities":[0.2,0.3,0.5]}}],"objective_function":"a*b"},{"label":"down","probability":1,"variables":[{"name":"c","distribution":"uniform","params":{"low":-5,"high":5}}]}]}})",
       {R"("summary":{"mean":11.317403829056591,)",
        R"("decision_tree_result":{"n_paths":2,"expected_value":10.687443687244372,"paths":[{"path":"up","probability":0.6666666666666666,"runs":5,"mean_outcome":15.097164679929895,"expected_contribution":10.064776453286596},{"path":"down","probability":0.3333333333333333,"runs":2,"mean_outcome":1.8680017018733288,"expected_contribution":0.6226672339577762}]})"}},
      // Discrete without values and categorical without probabilities draw 0.
      {R"({"engine_type":"decision_tree","runs":3,"decision_tree_config":{"paths":[{"variables":[{"name":"d","distribution":"discrete","params":{}}]},{"variables":[{"name":"k","distribution":"categorical","params":{}}]}]}})",
       {R"("mean_outcome":0.0,"expected_contribution":0.0},{"path":"path_1","probability":0.5,"runs":2,"mean_outcome":0.0,)"}},
  };
  // In the seeded case the two means differ for a reason. 7 runs split as 5 and 2, so the summary
  // mean is (5 * 15.097 + 2 * 1.868) / 7 = 11.317, while the expected value weighs the path means
  // by the exact 2/3 and 1/3 and gives 10.687. The figures are matched as printed text, so they
  // depend on the last digit and on the order of the draws.
  for (const Contains& c : cases) expect_contains(c);
}

// The decision tree accepts student_t, which compare refuses as an unknown distribution, and it
// does so even with empty params. The draws aren't pinned to figures here.
TEST(DecisionTreeEngine, StudentTIsDrawnHere) {
  const std::string out = reply(
      R"({"engine_type":"decision_tree","runs":50,"seed":9,"decision_tree_config":{"paths":[{"variables":[{"name":"t","distribution":"student_t","params":{}}]}]}})");
  expect_valid_json(out);
  // A spread above zero shows that values were really drawn, since a distribution replaced by a
  // constant would give 0. The fallback of 0 makes a missing member fail as well.
  EXPECT_GT(json::get_float(json::get_object_text(out, "summary"), "std", 0), 0.0);
}

// Without a list of values, a categorical variable yields the position of the chosen probability,
// counted from 0. With 0.2 and 0.8, about 80 of the 400 draws are 0 and the rest are 1.
TEST(DecisionTreeEngine, CategoricalDrawsIndices) {
  const std::string out = reply(
      R"({"engine_type":"decision_tree","runs":400,"seed":4,"decision_tree_config":{"paths":[{"variables":[{"name":"k","distribution":"categorical","params":{"probabilities":[0.2,0.8]}}]}]}})");
  // This is a view, not a copy, so the reply it was taken from has to outlive it.
  std::string_view pct = json::get_object_text(out, "percentiles");
  // Around a fifth of the samples are 0, so the 5th percentile falls well inside them and the 99th
  // among the ones. The fallback is -1 because 0 is the expected figure, and a missing p5 must not
  // pass for it.
  EXPECT_EQ(json::get_float(pct, "p5", -1), 0.0);
  EXPECT_EQ(json::get_float(pct, "p99", -1), 1.0);
}

TEST(DecisionTreeEngine, ErrorObjects) {
  // The run limit applies three times: to the request, to one path and to the sum of the paths.
  // Weights 1 and -0.95 total 0.05, so the first share is 20 and 1000000 runs become 20000000.
  // With -0.9 the total is 0.1 and the first path gets exactly 10000000, which is still allowed,
  // but the one run of the second path brings the sum to 10000001. In the last case 1e300 is
  // finite and its square isn't.
  const Exact cases[] = {
      {R"({"engine_type":"decision_tree"})", R"({"error":"decision_tree_config required for decision_tree engine"})"},
      {R"({"engine_type":"decision_tree","decision_tree_config":{}})", R"({"error":"decision_tree_config required for decision_tree engine"})"},
      {R"({"engine_type":"decision_tree","decision_tree_config":null})", R"({"error":"decision_tree_config required for decision_tree engine"})"},
      {R"({"engine_type":"decision_tree","decision_tree_config":{ }})", R"({"error":"decision_tree_config.paths is required"})"},
      {R"({"engine_type":"decision_tree","decision_tree_config":{"paths":[]}})", R"({"error":"decision_tree_config.paths is required"})"},
      {R"({"engine_type":"decision_tree","decision_tree_config":{"paths":null}})", R"({"error":"decision_tree_config.paths is required"})"},
      {R"({"engine_type":"decision_tree","runs":20000000,"decision_tree_config":{"paths":[{}]}})",
       R"({"error":"runs 20000000 exceeds the limit of 10000000"})"},
      {R"({"engine_type":"decision_tree","runs":1000000,"decision_tree_config":{"paths":[{"probability":1},{"probability":-0.95}]}})",
       R"({"error":"decision_tree path run count 20000000 exceeds the limit of 10000000"})"},
      {R"({"engine_type":"decision_tree","runs":1000000,"decision_tree_config":{"paths":[{"probability":1},{"probability":-0.9}]}})",
       R"({"error":"decision_tree total run count 10000001 exceeds the limit of 10000000"})"},
      {R"({"engine_type":"decision_tree","runs":5,"decision_tree_config":{"paths":[{"probability":NaN},{}]}})",
       bare_word_refusal(88, 98, "NaN")},
      {R"({"engine_type":"decision_tree","runs":5,"decision_tree_config":{"paths":[{"probability":1e999},{}]}})",
       R"({"error":"non_finite_result"})"},
      {R"({"engine_type":"decision_tree","runs":5,"decision_tree_config":{"paths":[{"variables":[{"name":"x","distribution":"constant","params":{"value":1e300}}],"objective_function":"x*x"}]}})",
       R"({"error":"non_finite_result"})"},
  };
  // The counts in the messages are compared too, so these cases also fix how shares are rounded.
  for (const Exact& c : cases) EXPECT_EQ(reply(c.request), c.expected) << c.request;
}

// Parameters that a distribution can't do without lead to a failure, whereas a constant without a
// value or a discrete variable without values simply draws 0 in the replies above.
TEST(DecisionTreeEngine, ConfigurationFailures) {
  // An exponential with no params, a normal without std, and two values with one probability are
  // all well-formed JSON that the engine can't draw from. A params of 5 belongs here as well,
  // although wrong types inside params are refused with a message in the next test. The last entry
  // lacks a comma, so it is stopped as text that isn't JSON.
  const std::string configs[] = {
      R"({"paths":[{"variables":[{"name":"x","distribution":"exponential"}]}]})",
      R"({"paths":[{"variables":[{"name":"x","distribution":"normal","params":{"mean":0}}]}]})",
      R"({"paths":[{"variables":[{"name":"x","distribution":"discrete","params":{"values":[10,20],"probabilities":[0.5]}}]}]})",
      R"({"paths":[{"variables":[{"name":"x","distribution":"uniform","params":5}]}]})",
      R"({"paths":[{"label":"\ud800"}]})",
      R"({"paths":[{}] "x":1})",
  };
  // The prefix opens the request and the final brace closes it, so a configuration in the table
  // has to be balanced in itself, apart from the deliberate fault in the last one.
  for (const std::string& c : configs)
    expect_engine_failure(R"({"engine_type":"decision_tree","runs":4,"decision_tree_config":)" + c + "}");
}

// A refusal here is a normal reply with status 0 that says where the wrong member is, down to the
// parameters of a variable within a path.
TEST(DecisionTreeEngine, WrongTypesAreRefused) {
  // Null isn't treated alike everywhere: for a label it means no label, as the replies above show,
  // but for the parameter low it is refused. The elements of a probabilities list are reported as
  // "expected a Float64", where single members say "a number", so the two wordings can't be
  // swapped.
  const Exact cases[] = {
      {R"([1])", "member 'decision_tree_config': expected an object, got a list"},
      {R"({"paths":5})", "decision_tree_config: member 'paths': expected a list, got a number"},
      {R"({"paths":""})", "decision_tree_config: member 'paths': expected a list, got a string"},
      {R"({"paths":[5]})", "decision_tree_config: member 'paths': element 0: expected an object, got a number"},
      {R"({"paths":[{"label":5}]})", "decision_tree_config.paths[0]: member 'label': expected a string, got a number"},
      {R"({"paths":[{},{"probability":"0.2"}]})", "decision_tree_config.paths[1]: member 'probability': expected a number, got a string"},
      {R"({"paths":[{"variables":5}]})", "decision_tree_config.paths[0]: member 'variables': expected a list, got a number"},
      {R"({"paths":[{"variables":[1]}]})", "decision_tree_config.paths[0]: member 'variables': element 0: expected an object, got a number"},
      {R"({"paths":[{"objective_function":["x"]}]})", "decision_tree_config.paths[0]: member 'objective_function': expected a string, got a list"},
      // Every path's variables before any path is drawn.
      {R"({"paths":[{"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]},{"variables":[{"name":"x","distribution":"uniform","params":{"low":null,"high":1}}]}]})",
       "decision_tree_config.paths[1].variables[0].params: member 'low': expected a number, got null"},
      {R"({"paths":[{"variables":[{"name":"x","distribution":"discrete","params":{"values":[1,2],"probabilities":["0.5",0.5]}}]}]})",
       "decision_tree_config.paths[0].variables[0].params: member 'probabilities': element 0: expected a Float64, got a string"},
  };
  // The request asks for 4 runs, yet a wrong type in the second path must leave nothing but the
  // refusal, with no partial result for the first.
  for (const Exact& c : cases)
    EXPECT_EQ(reply(R"({"engine_type":"decision_tree","runs":4,"decision_tree_config":)" + c.request + "}"), invalid(c.expected))
        << c.request;
}

// ----------------------------------------------------------------- compare

TEST(CompareEngine, Replies) {
  // A scenario gets a full envelope of its own inside compare_results, and its name appears both
  // beside the envelope and in it as scenario_name. Default names count from 1 by position, so the
  // third scenario, whose name is null, is scenario_3, while paths in error messages count from 0.
  // One unknown distribution refuses the whole request, even when the scenario before it is fine.
  // Distribution names are case-sensitive, and a near miss gets a suggestion. A runs of 0 becomes
  // 1, as in the scenario engine.
  const Contains cases[] = {
      {R"({"engine_type":"compare","runs":2,"scenarios":[{},{"name":"7"},{"name":null,"variables":null,"objective_function":null}]})",
       {R"({"_proto":1,"engine_version":"0.7.0-vorn-compare","engine_type":"compare","simulation_model":"compare","scenarios_run":2,"compare_results":[{"name":"scenario_1","envelope":{"_proto":1,"engine_version":"0.7.0-vorn-compare","engine_type":"compare","simulation_model":"compare","scenarios_run":2,"summary":{"mean":0.0,)",
        R"(,"scenario_name":"scenario_1","result_hash":")", R"({"name":"7","envelope":{)",
        R"(,"scenario_name":"7","result_hash":")", R"({"name":"scenario_3","envelope":{)"}},
      // A name compare does not draw (student_t, a capitalised name) is refused;
      // "constant" is the constant "value".
      {R"({"engine_type":"compare","runs":3,"scenarios":[{"variables":[{"name":"t","distribution":"constant","params":{"value":3}}]},{"variables":[{"name":"t","distribution":"student_t","params":{}}]}]})",
       {R"({"error":"invalid_arguments: scenarios[1].variables[0].distribution: unknown distribution 'student_t'; known distributions: normal, uniform, triangular, lognormal, beta, exponential, weibull, gamma, pert, bernoulli, poisson, discrete, categorical, constant","error_code":"invalid_arguments",)"}},
      {R"({"engine_type":"compare","runs":3,"scenarios":[{"variables":[{"name":"n","distribution":"Normal","params":{}}]}]})",
       {R"("error_message":"scenarios[0].variables[0].distribution: unknown distribution 'Normal' (did you mean 'normal'?); known distributions: normal,)"}},
      {R"({"engine_type":"compare","runs":3,"scenarios":[{"variables":[{"name":"t","distribution":"constant","params":{"value":3}}]}]})",
       {R"("summary":{"mean":3.0,"median":3.0,"std":0.0,"variance":0.0})"}},
      {R"({"engine_type":"compare","runs":0,"scenarios":[{}]})", {R"("simulation_model":"compare","scenarios_run":1,"compare_results")"}},
      {R"({"engine_type":"compare","runs":1,"scenarios":[{"name":"q\"b\nc"}]})",
       {R"({"name":"q\"b\nc","envelope":{)", R"("scenario_name":"q\"b\nc")"}},
      // A scenario without variables is 0 whatever its objective.
      {R"({"engine_type":"compare","runs":2,"scenarios":[{"objective_function":"5"}]})", {R"("summary":{"mean":0.0,)"}},
  };
  // The refusals in this table also go through expect_contains(), which works because they are
  // valid JSON sent with status 0.
  for (const Contains& c : cases) expect_contains(c);
}

// The seed is set once for the request, not again for each scenario. The second scenario goes on
// in the stream where the first stopped, so the same definition gives other samples.
TEST(CompareEngine, SeededScenariosDifferFromEachOther) {
  // x lies between 1 and 2, and y adds 10 when it is 1, so a mean shows how often that happened.
  // Of 4 runs, 6.687 means two hits (5 plus a mean x of 1.687), and 9.208 means three (7.5 plus
  // 1.708).
  const std::string scenario =
      R"({"variables":[{"name":"x","distribution":"uniform","params":{"low":1,"high":2}},{"name":"y","distribution":"bernoulli","params":{}}],"objective_function":"x + y*10"})";
  const std::string request =
      R"({"engine_type":"compare","runs":4,"seed":5,"scenarios":[)" + scenario + "," + scenario + "]}";
  const std::string out = reply(request);
  expect_valid_json(out);
  std::vector<std::string_view> results = json::split_array(json::get_array_text(out, "compare_results"));
  // The indexing below is undefined on a shorter list, so this has to stop the test and not merely
  // record a failure.
  ASSERT_EQ(results.size(), 2u);
  std::string a(json::get_object_text(results[0], "envelope")), b(json::get_object_text(results[1], "envelope"));
  // The comparison is exact, with no tolerance. A change in the order in which x and y are drawn,
  // or in the order of summing, is enough to break it.
  EXPECT_EQ(summary_mean(a), 6.6867433920623665);
  EXPECT_EQ(summary_mean(b), 9.207866164607356);
  // The two envelopes come from identical definitions, so a hash that ignored the samples would be
  // the same for both.
  EXPECT_NE(json::get_string(a, "result_hash"), json::get_string(b, "result_hash"));
  // A second run of the same request must match byte for byte, hashes included, so the reply can't
  // hold a time stamp or anything else that changes between runs.
  EXPECT_EQ(reply(request), out);
}

// Scenarios stand at the top level of a compare request, with no configuration object around them,
// so a missing, an empty and a null list share one message.
TEST(CompareEngine, ErrorObjects) {
  // The fourth case places runs after the scenarios, and the limit is enforced all the same. The
  // last one carries a 1e400 constant into the results, where it can't be written as JSON.
  const Exact cases[] = {
      {R"({"engine_type":"compare"})", R"({"error":"compare requires at least one scenario"})"},
      {R"({"engine_type":"compare","scenarios":[]})", R"({"error":"compare requires at least one scenario"})"},
      {R"({"engine_type":"compare","scenarios":null})", R"({"error":"compare requires at least one scenario"})"},
      {R"({"engine_type":"compare","scenarios":[{}],"runs":10000001})", R"({"error":"runs 10000001 exceeds the limit of 10000000"})"},
      {R"({"engine_type":"compare","runs":2,"scenarios":[{"variables":[{"name":"x","distribution":"constant","params":{"value":1e400}}]}]})",
       R"({"error":"non_finite_result"})"},
  };
  for (const Exact& c : cases) EXPECT_EQ(reply(c.request), c.expected) << c.request;
}

// Members that have nothing to do with the scenarios can make a compare request fail, as the first
// and last entries show.
TEST(CompareEngine, ConfigurationFailures) {
  // In the first entry 0xc3 announces a two-byte UTF-8 character, but 0x28 is a plain parenthesis
  // and can't complete it. The second has a variable without a name, and the third gives params as
  // a list where an object is needed. The last has a trailing comma inside scoring, so the request
  // isn't JSON.
  const std::string requests[] = {
      // The whole request is the configuration: one bad byte anywhere fails it.
      "{\"engine_type\":\"compare\",\"note\":\"\xc3\x28\",\"scenarios\":[{}]}",
      R"({"engine_type":"compare","scenarios":[{"variables":[{"distribution":"constant","params":{}}]}]})",
      R"({"engine_type":"compare","scenarios":[{"variables":[{"name":"x","distribution":"constant","params":[]}]}]})",
      R"({"engine_type":"compare","scenarios":[{}],"scoring":[1,]})",
  };
  for (const std::string& r : requests) expect_engine_failure(r);
}

// An empty object in place of the list is refused for its type, not answered with the message
// about needing at least one scenario, which is kept for a list that is absent, null or empty.
TEST(CompareEngine, WrongTypesAreRefused) {
  // The paths start at scenarios because the list sits directly in the request. The string "-inf"
  // is refused as a string and isn't converted to an infinite number, so it doesn't turn into
  // non_finite_result.
  const Exact cases[] = {
      {R"(5)", "member 'scenarios': expected a list, got a number"},
      {R"({})", "member 'scenarios': expected a list, got an object"},
      {R"(["x"])", "member 'scenarios': element 0: expected an object, got a string"},
      {R"([{"name":7}])", "scenarios[0]: member 'name': expected a string, got a number"},
      {R"([{"variables":{"x":1}}])", "scenarios[0]: member 'variables': expected a list, got an object"},
      {R"([{"variables":[1]}])", "scenarios[0]: member 'variables': element 0: expected an object, got a number"},
      {R"([{"objective_function":1}])", "scenarios[0]: member 'objective_function': expected a string, got a number"},
      {R"([{},{"variables":[{"name":"x","distribution":"constant","params":{"value":"-inf"}}]}])",
       "scenarios[1].variables[0].params: member 'value': expected a number, got a string"},
      {R"([{"variables":[{"name":5,"distribution":"constant","params":{}}]}])",
       "scenarios[0].variables[0]: member 'name': expected a string, got a number"},
  };
  // The fragment from the table becomes the value of scenarios, so it must be a complete JSON
  // value, including the bare 5 of the first case.
  for (const Exact& c : cases)
    EXPECT_EQ(reply(R"({"engine_type":"compare","runs":2,"scenarios":)" + c.request + "}"), invalid(c.expected)) << c.request;
}

// ------------------------------------------------------------------ socket

TEST(DecisionEnginesSocket, SameRepliesAndFailuresKeepTheWorker) {
  // The first three requests carry a seed, which makes their replies independent of what the
  // worker did before. An unseeded one that draws couldn't be compared with a fresh run. The
  // fourth answers with an error object, so that kind of reply is compared as well. In the first
  // request the missing probability becomes 1/2, not the 0.6 left over.
  const std::string requests[] = {
      R"({"engine_type":"scenario","runs":20,"seed":2,"scenario_config":{"scenarios":[{"probability":0.4,"objective_function":"1"},{"objective_function":"2"}]}})",
      R"({"engine_type":"decision_tree","runs":7,"seed":3,"decision_tree_config":{"paths":[{"label":"up","probability":2,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":10}},{"name":"b","distribution":"discrete","params":{"values":[1,2,3],"probabilities":[0.2,0.3,0.5]}}],"objective_function":"a*b"},{"label":"down","probability":1,"variables":[{"name":"c","distribution":"uniform","params":{"low":-5,"high":5}}]}]}})",
      R"({"engine_type":"compare","runs":4,"seed":5,"scenarios":[{"variables":[{"name":"x","distribution":"uniform","params":{"low":1,"high":2}}]}]})",
      R"({"engine_type":"decision_tree","decision_tree_config":{}})",
  };
  // The same process and connection serve everything down to the end of this test. Starting a new
  // worker in between would hide whether a failure had brought the old one down.
  vt::WorkerProcess worker(WORKER_TEST_BIN);
  vt::Client client = worker.connect();
  for (const std::string& r : requests) {
    std::optional<std::string> got = client.request(r);
    // The reply is dereferenced on the next line, so a request that got no answer has to end the
    // test here.
    ASSERT_TRUE(got.has_value()) << r;
    // The expected text comes from a separate input-mode run of the same request, so the two ways
    // in are checked against each other and not against a stored reply.
    EXPECT_EQ(*got, reply(r)) << r;
  }
  // There is one unreadable configuration for each engine, taken from the kinds used in the
  // ConfigurationFailures tests.
  const std::string failing[] = {
      R"({"engine_type":"decision_tree","decision_tree_config":{"paths":[{"variables":[{"name":"x","distribution":"normal","params":{"mean":0}}]}]}})",
      R"({"engine_type":"scenario","scenario_config":{"scenarios":[{"name":"\udc00"}]}})",
      R"({"engine_type":"compare","scenarios":[{"variables":[{"name":"x","distribution":"constant","params":[]}]}]})",
  };
  for (const std::string& r : failing) {
    std::optional<std::string> got = client.request(r);
    ASSERT_TRUE(got.has_value()) << r;
    // In input mode such a request ends the process with status 1. Over the socket the failure has
    // to arrive as a reply, since the same worker must take the next request.
    EXPECT_TRUE(vt::is_dispatch_failure(*got)) << r << " -> " << *got;
  }
  // Still serving, and a seeded request still reproduces.
  EXPECT_EQ(client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
  // The index picks the seeded decision tree, which draws from both a uniform and a discrete
  // distribution. Reordering the table above would change what is checked here. A failed request
  // that left the random state beyond the reach of a new seed would show up as a different reply.
  EXPECT_EQ(client.request(requests[1]).value_or(""), reply(requests[1]));
}

}  // namespace
