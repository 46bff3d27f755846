// A member an engine does not read, in the request or in any object of it
// the engine reads, is refused as invalid_arguments before anything runs,
// naming the member, where it is, the nearest known name within two edits
// and the known members; the column-rank requests refuse theirs in the
// table's short form. Every member an engine reads still answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// The path needs a named array because C++ does not accept a string literal as a template
// argument, while a constexpr array with static storage is allowed.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

// Tests on this fixture send requests through the inherited ask(). Those that depend on a worker's
// state from its start use plain TEST and launch their own WorkerProcess. They sit in a suite of
// another name because GoogleTest does not let TEST and TEST_F share one.
class EngineMembers : public vt::SharedWorker<kTestWorker> {};

// What the router reads of every engine request.
const std::string kRouter =
    "type, engine_type, runs, seed, workers, stream, checkpoint_every, scoring, variables, correlations, "
    "objective_function, time_series_config, decision_tree_config, importance_sampling_config, scenario_config, "
    "bootstrap_config, mcmc_config";

// Builds the full error reply, with the message once behind its code and once alone. Replies are
// compared byte for byte, so member order and spacing count. The message is pasted in without JSON
// escaping, so it must hold no double quote or backslash; that is why names inside messages stand
// in single quotes.
std::string envelope(const std::string& message) {
  return R"({"error":"invalid_arguments: )" + message + R"(","error_code":"invalid_arguments","error_message":")" +
         message + R"("})";
}

// "unknown member '<key>' in <where> (did you mean '<near>'?); known members: <known>"
std::string unknown(const std::string& key, const std::string& where, const std::string& near,
                    const std::string& known) {
  // An empty near drops the whole parenthesis. For example, key "param" in "variables[0]" with
  // near "params" gives: unknown member 'param' in variables[0] (did you mean 'params'?); known
  // members: name, distribution, params. The conditional needs its own parentheses because + binds
  // tighter than ?:.
  return "unknown member '" + key + "' in " + where + (near.empty() ? "" : " (did you mean '" + near + "'?)") +
         "; known members: " + known;
}

// The same for the request's own members: the router's, then the engine's.
std::string in_request(const std::string& key, const std::string& engine, const std::string& near,
                       const std::string& own = "") {
  // An engine with no members of its own leaves own empty, and the separator is then left out too,
  // so the list ends at mcmc_config rather than in a stray comma. The order matters: a reply that
  // listed the engine's members before the router's would not match.
  return unknown(key, "the " + engine + " request", near, kRouter + (own.empty() ? "" : ", " + own));
}

// The message is stored bare, without its JSON wrapping. Each loop adds the wrapping it expects,
// so the same struct serves the three-member envelope and the column-rank short form.
struct Case {
  std::string request, message;
};

// A correct variable for the correlation case: it gives the correlation a defined x to refer to,
// so the misspelt coefficient is the only thing wrong with that request.
const std::string kNormal = R"({"name":"x","distribution":"normal","params":{"mean":1,"std":2}})";

// The first two requests get the full envelope. The column_rank_query reply is spelt out by hand
// instead because it carries only the error member, and its known list starts from type and
// engine_type rather than from the router's list.
TEST_F(EngineMembers, TheIssuesExamplesAreRefused) {
  const std::vector<Case> cases = {
      // 10,000 runs instead of 5
      {R"({"engine_type":"monte_carlo","rnus":5})", in_request("rnus", "monte_carlo", "runs")},
      // normal(0, 0): every outcome 0
      {R"({"engine_type":"monte_carlo","runs":3,"seed":1,"variables":[{"name":"x","distribution":"normal","param":{"mean":1,"std":2}}]})",
       unknown("param", "variables[0]", "params", "name, distribution, params")},
  };
  // The request is printed on failure because the table's rows have no names. EXPECT rather than
  // ASSERT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
  // scores of 0.0 for every candidate
  EXPECT_EQ(ask(R"({"type":"column_rank_query","hnt":"price","candidate_ids":[0]})"),
            R"({"error":"invalid_arguments: )" +
                unknown("hnt", "the column_rank_query request", "hint",
                        "type, engine_type, hint, source_id, role_id, top_k, candidate_ids") +
                R"("})");
}

// The key is the only thing that varies the outcome here: "seeds" is one edit from "seed" and
// "mcmc_conf" two from "mcmc_config", so both get a suggestion, while "objective" is nine short of
// "objective_function" and gets none. "source_c" is one edit from both source_a and source_b, and
// the earlier in the list wins. The suggestion is also drawn from the engine's own members, as
// "dat" for field_map shows.
TEST_F(EngineMembers, EveryEngineRefusesAMisspeltMemberOfItsRequest) {
  // The first request has no engine_type, and its expected message names monte_carlo, so the
  // default engine is covered as well.
  const std::vector<Case> cases = {
      {R"({"rnus":5})", in_request("rnus", "monte_carlo", "runs")},
      {R"({"engine_type":"lhs","seeds":3})", in_request("seeds", "lhs", "seed")},
      {R"({"engine_type":"qmc_sobol","objective":"x"})", in_request("objective", "qmc_sobol", "")},
      {R"({"engine_type":"sensitivity","worker":2})", in_request("worker", "sensitivity", "workers")},
      {R"({"engine_type":"importance_sampling","importance_config":{}})",
       in_request("importance_config", "importance_sampling", "")},
      {R"({"engine_type":"bootstrap","bootstrap":{}})", in_request("bootstrap", "bootstrap", "")},
      {R"({"engine_type":"mcmc","mcmc_conf":{}})", in_request("mcmc_conf", "mcmc", "mcmc_config")},
      {R"({"engine_type":"time_series","time_serie_config":{}})",
       in_request("time_serie_config", "time_series", "time_series_config")},
      // compare's own member is no other engine's
      {R"({"engine_type":"scenario","scenarios":[{"name":"a"}]})", in_request("scenarios", "scenario", "")},
      {R"({"engine_type":"decision_tree","paths":[]})", in_request("paths", "decision_tree", "")},
      {R"({"engine_type":"compare","scenario":[{}]})", in_request("scenario", "compare", "scenarios", "scenarios")},
      {R"({"engine_type":"field_map","dat":{"a":1}})", in_request("dat", "field_map", "data", "data")},
      {R"({"engine_type":"column_rank","hint_word":["x"]})",
       in_request("hint_word", "column_rank", "hint_words", "hint_words, context, candidates, top_k")},
      {R"({"engine_type":"column_profile","column":{}})", in_request("column", "column_profile", "columns", "columns")},
      // the first of the nearest names
      {R"({"engine_type":"column_match","source_c":"x"})",
       in_request("source_c", "column_match", "source_a", "source_a, source_b, min_confidence, columns_a, columns_b")},
      {R"({"engine_type":"join_detect","min_confidance":0.5})",
       in_request("min_confidance", "join_detect", "min_confidence", "min_confidence, columns")},
      {R"({"engine_type":"relation_detect","sources":"s"})",
       in_request("sources", "relation_detect", "source", "source, min_confidence, columns")},
      {R"({"engine_type":"repo_classifier","language":[]})",
       in_request("language", "repo_classifier", "languages", "top_k, languages, files")},
      {R"({"engine_type":"string_similarity","treshold":0.5})",
       in_request("treshold", "string_similarity", "threshold", "hint_words, threshold, columns")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// The place is written as a path from the request's root, with indexes counted from zero and
// object keys joined by dots. A key is pasted in as it stands, so the column "b.x" appears as
// columns.b.x. Rows whose mistake sits in the second element, such as candidates[1], also show
// that a correct first element does not end the check.
TEST_F(EngineMembers, EveryObjectKindRefusesAMisspeltMember) {
  // Left open on purpose: each use appends the configuration object and then the brace that closes
  // the request, which is why those fragments seem to end in one brace too many.
  const std::string dt = R"({"engine_type":"decision_tree","runs":4,"decision_tree_config":)";
  // Two kinds of row differ from the fixed member lists. A distribution's params answer with
  // "unknown parameter" and "known:" instead of the member wording, so they are written out. In a
  // scenario's variables the known names come from the request itself: with one variable called
  // demand, "demnad" is refused and the known list is just "demand".
  const std::vector<Case> cases = {
      // the objects the router reads, for every engine
      {R"({"runs":2,"scoring":{"expected":0.5}})", unknown("expected", "scoring", "", "expected_value, downside_risk")},
      {R"({"engine_type":"bootstrap","runs":2,"bootstrap_config":{"historical_data":[1,2]},"variables":[{"nme":"x"}]})",
       unknown("nme", "variables[0]", "name", "name, distribution, params")},
      {R"({"runs":2,"variables":[)" + kNormal + R"(],"correlations":[{"variables":["x","x"],"coef":0.5}]})",
       unknown("coef", "correlations[0]", "", "variables, coefficient")},
      {R"({"engine_type":"time_series","runs":2,"time_series_config":{"modle":"ou"}})",
       unknown("modle", "time_series_config", "model",
               "model, initial_value, drift, volatility, dt, ou_theta, ou_mu, autocorrelation, granularity, horizons, "
               "pct_levels")},
      {R"({"engine_type":"importance_sampling","runs":2,"importance_sampling_config":{"tail":"upper"}})",
       unknown("tail", "importance_sampling_config", "",
               "target_threshold, tail_direction, tilt_variable, tilt_sigma")},
      {R"({"engine_type":"bootstrap","runs":2,"bootstrap_config":{"statistics":"median","historical_data":[1,2]}})",
       unknown("statistics", "bootstrap_config", "statistic", "statistic, historical_data")},
      {R"({"engine_type":"mcmc","runs":2,"mcmc_config":{"burnin":10,"observed_data":[1]}})",
       unknown("burnin", "mcmc_config", "burn_in", "burn_in, chains, likelihood, observed_data")},
      // a distribution's params, with the nearest parameter
      {R"({"runs":2,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"sdt":2}}]})",
       "variables[0].params: unknown parameter 'sdt' of distribution 'normal' (did you mean 'std'?); known: mean, std"},
      // the scenario engine's configuration, scenarios and fixed values
      {R"({"engine_type":"scenario","scenario_config":{"scenario":[{"name":"a"}]}})",
       unknown("scenario", "scenario_config", "scenarios", "scenarios")},
      {R"({"engine_type":"scenario","scenario_config":{"scenarios":[{"name":"a","probabilty":0.5}]}})",
       unknown("probabilty", "scenario_config.scenarios[0]", "probability",
               "name, probability, variables, objective_function")},
      {R"({"engine_type":"scenario","variables":[{"name":"demand","distribution":"normal","params":{"mean":100,"std":10}}],"scenario_config":{"scenarios":[{"name":"a"},{"name":"b","variables":{"demnad":150}}]}})",
       unknown("demnad", "scenario_config.scenarios[1].variables", "demand", "demand")},
      // the decision tree's configuration, paths and their variables
      {dt + R"({"path":[{"label":"a"}]}})", unknown("path", "decision_tree_config", "paths", "paths")},
      {dt + R"({"paths":[{"label":"a","probabilty":0.5}]}})",
       unknown("probabilty", "decision_tree_config.paths[0]", "probability",
               "label, probability, variables, objective_function")},
      {dt + R"({"paths":[{"label":"a","variables":[{"name":"v","distribution":"uniform","parms":{"low":5,"high":15}}]}]}})",
       unknown("parms", "decision_tree_config.paths[0].variables[0]", "params", "name, distribution, params")},
      {dt + R"({"paths":[{"label":"a"},{"label":"b","variables":[{"name":"v","distribution":"uniform","params":{"low":5,"hihg":15}}]}]}})",
       "decision_tree_config.paths[1].variables[0].params: unknown parameter 'hihg' of distribution 'uniform' (did "
       "you mean 'high'?); known: low, high"},
      // compare's scenarios and their variables
      {R"({"engine_type":"compare","runs":2,"scenarios":[{"nmae":"a"}]})",
       unknown("nmae", "scenarios[0]", "name", "name, variables, objective_function")},
      {R"({"engine_type":"compare","runs":2,"scenarios":[{"name":"a","variables":[{"name":"x","distrib":"normal","params":{}}]}]})",
       unknown("distrib", "scenarios[0].variables[0]", "", "name, distribution, params")},
      // the profiling engines' objects
      {R"({"engine_type":"field_map","data":{"revenue":[1,2],"cost":{"lo":40,"hi":60}}})",
       unknown("lo", "data.cost", "low", "low, high")},
      {R"({"engine_type":"column_rank","hint_words":["x"],"context":{"source":"pos"},"candidates":[{"column":"a"}]})",
       unknown("source", "context", "", "source_type, query_role")},
      {R"({"engine_type":"column_rank","hint_words":["x"],"candidates":[{"column":"a"},{"colum":"b"}]})",
       unknown("colum", "candidates[1]", "column", "fill_rate, column, role, source")},
      {R"({"engine_type":"column_profile","columns":{"price":{"value":[1,2]}}})",
       unknown("value", "columns.price", "values", "values, strings")},
      {R"({"engine_type":"column_match","columns_a":[{"name":"a","type":"currency"}],"columns_b":[{"name":"b"}]})",
       unknown("type", "columns_a[0]", "", "name, semantic_type, distribution, polarity, mean, std")},
      {R"({"engine_type":"join_detect","columns":{"a.x":{"values":[1]},"b.x":{"values":[1],"unique":0.5}}})",
       unknown("unique", "columns.b.x", "", "values, unique_ratio")},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Go","suffix":[".go"]}],"files":[{"path":"a.go"}]})",
       unknown("suffix", "languages[0]", "suffixes", "suffixes, basenames, tokens, rank, language")},
      {R"({"engine_type":"repo_classifier","languages":[{"language":"Go","suffixes":[".go"]}],"files":[{"paths":"a.go"}]})",
       unknown("paths", "files[0]", "path", "path, basename, suffix, path_tokens, content_tokens")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
}

// These requests do not take the router's members, so their known lists are given in full instead
// of through in_request. The rows cover both levels for init and batch: the request itself, and
// the second element of its list, whose first element is correct.
TEST_F(EngineMembers, ColumnRankRequestsRefuseInTheirShortForm) {
  // The short form has the error member alone, with no error_code or error_message, so a caller
  // that looks for error_code will not find one in these replies.
  auto refused = [](const std::string& message) { return R"({"error":"invalid_arguments: )" + message + R"("})"; };
  const std::vector<Case> cases = {
      {R"({"type":"column_rank_init","entrys":[{"column":"a"}]})",
       unknown("entrys", "the column_rank_init request", "entries", "type, engine_type, entries")},
      {R"({"type":"column_rank_init","entries":[{"column":"a"},{"column":"b","source":1}]})",
       unknown("source", "entries[1]", "", "column, source_id, role_id")},
      {R"({"type":"column_rank_batch","request":[{"hint":"a","candidate_ids":[0]}]})",
       unknown("request", "the column_rank_batch request", "requests", "type, engine_type, requests")},
      {R"({"type":"column_rank_batch","requests":[{"hint":"a","candidate_ids":[0]},{"hint":"a","candidate_id":[0]}]})",
       unknown("candidate_id", "requests[1]", "candidate_ids", "hint, source_id, role_id, top_k, candidate_ids")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), refused(c.message)) << c.request;
}

// Neither side's parameter list is written down here. The simulation's reply supplies the expected
// text for compare, so adding a parameter to a distribution needs no change in this test, but the
// two readers must still agree on names, order and wording.
TEST_F(EngineMembers, TheDecisionEnginesReadTheirVariablesByTheSameRule) {
  // A parameter the kind does not read names the same known parameters in a
  // simulation variable and in a decision engine's.
  const std::vector<std::string> names = {"normal", "uniform", "triangular", "lognormal", "beta",
                                          "exponential", "weibull", "gamma", "pert", "bernoulli",
                                          "poisson", "discrete", "categorical", "constant"};
  for (const std::string& name : names) {
    // "zzz" is chosen to draw no suggestion: with three letters it is at least three edits from
    // any name without a z. The expected message can therefore go straight from the distribution's
    // name to "; known: ".
    const std::string variable = R"({"name":"x","distribution":")" + name + R"(","params":{"zzz":1}})";
    const std::string simulation = ask(R"({"runs":2,"variables":[)" + variable + "]}");
    // The same variable text is placed inside a compare scenario, so the replies may differ only
    // in the path in front of "params".
    const std::string compare = ask(R"({"engine_type":"compare","runs":2,"scenarios":[{"variables":[)" + variable + "]}]}");
    // error_message is used because it holds the text without the leading code.
    const std::string message = json::get_string(simulation, "error_message");
    // This must stop the test, not just record a failure: substr below would throw
    // std::out_of_range if find returned npos.
    ASSERT_NE(message.find("; known: "), std::string::npos) << simulation;
    // The tail from "; known: " onward is taken from the simulation's reply and joined to the path
    // that compare should report.
    EXPECT_EQ(compare, envelope("scenarios[0].variables[0].params: unknown parameter 'zzz' of distribution '" + name +
                                "'" + message.substr(message.find("; known: "))))
        << name;
  }
}

// The counterpart of the refusal tests: a member dropped from a known list by mistake would make a
// correct request fail here. When an engine gains a member, add it to this request so that it is
// covered too.
TEST_F(EngineMembers, EveryMemberAnEngineReadsAnswers) {
  // Every router member, each object holding every member it reads.
  const std::string router =
      R"("runs":2,"seed":1,"workers":1,"stream":false,"checkpoint_every":1000,)"
      R"("scoring":{"expected_value":0.6,"downside_risk":0.4},)"
      R"("variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":2}}],)"
      R"("correlations":[{"variables":["x","x"],"coefficient":0}],"objective_function":"x",)"
      R"("time_series_config":{"model":"gbm","initial_value":100,"drift":0,"volatility":0.2,"dt":0.1,"ou_theta":0.5,)"
      R"("ou_mu":100,"autocorrelation":0,"granularity":"month","horizons":[1],"pct_levels":[50]},)"
      R"("decision_tree_config":{"paths":[{"label":"a","probability":1,"variables":[{"name":"v","distribution":"uniform","params":{"low":0,"high":1}}],"objective_function":"v"}]},)"
      R"("importance_sampling_config":{"target_threshold":0,"tail_direction":"lower","tilt_variable":"x","tilt_sigma":0},)"
      R"("scenario_config":{"scenarios":[{"name":"a","probability":1,"variables":{"x":2},"objective_function":"x"}]},)"
      R"("bootstrap_config":{"statistic":"mean","historical_data":[1,2,3]},)"
      R"("mcmc_config":{"burn_in":10,"chains":1,"likelihood":"normal","observed_data":[1,2,3]})";
  // Each pair holds an engine's name and the text of its own members, without surrounding braces
  // or a leading comma. Empty text means the engine takes the router's members only.
  const std::vector<std::pair<std::string, std::string>> engines = {
      {"monte_carlo", ""}, {"lhs", ""}, {"qmc_sobol", ""}, {"sensitivity", ""}, {"importance_sampling", ""},
      {"bootstrap", ""}, {"mcmc", ""}, {"time_series", ""}, {"scenario", ""}, {"decision_tree", ""},
      {"compare", R"("scenarios":[{"name":"a","variables":[{"name":"y","distribution":"beta","params":{"alpha":2,"beta":3}}],"objective_function":"y"}])"},
      {"field_map", R"("data":{"cost":{"low":40,"high":60}})"},
      {"column_rank",
       R"("hint_words":["price"],"context":{"source_type":"pos","query_role":"ratio"},"candidates":[{"column":"price","source":"s","role":"ratio","fill_rate":1}],"top_k":1)"},
      {"column_profile", R"("columns":{"price":{"values":[1,2],"strings":["a"]}})"},
      {"column_match",
       R"("source_a":"a","source_b":"b","min_confidence":0.5,"columns_a":[{"name":"x","semantic_type":"metric","distribution":"normal","polarity":1,"mean":0,"std":1}],"columns_b":[{"name":"x"}])"},
      {"join_detect", R"("min_confidence":0.5,"columns":{"a.x":{"values":[1],"unique_ratio":1},"b.x":{"values":[1]}})"},
      {"relation_detect", R"("source":"s","min_confidence":0.7,"columns":{"a":[1],"b":[2],"c":[3]})"},
      {"repo_classifier",
       R"("top_k":1,"languages":[{"language":"Go","rank":1,"suffixes":[".go"],"basenames":["go.mod"],"tokens":["func"]}],"files":[{"path":"a.go","basename":"a.go","suffix":".go","path_tokens":["a"],"content_tokens":["func"]}])"},
      {"string_similarity", R"("hint_words":["gross"],"threshold":0.5,"columns":["gross"])"},
  };
  // Each engine gets the whole router block, including the configuration of the other engines, so
  // a config meant for another engine must be accepted rather than refused.
  for (const auto& [engine, own] : engines) {
    // Both type and engine_type are sent so that these two router members are covered as well. The
    // comma before own is added only when there is something after it, which keeps the JSON valid
    // for engines with no members of their own.
    const std::string request =
        R"({"type":")" + engine + R"(","engine_type":")" + engine + R"(",)" + router + (own.empty() ? "" : "," + own) + "}";
    const std::string reply = ask(request);
    // This checks acceptance, not results: the text must not occur anywhere in the reply. The
    // printed reply is cut to 300 characters to keep a failure readable.
    EXPECT_EQ(reply.find("invalid_arguments"), std::string::npos) << engine << ": " << reply.substr(0, 300);
    // rfind with position 0 can match only at the start, so this is a prefix test; a dispatch
    // failure would otherwise pass the check above, as it need not mention invalid_arguments.
    EXPECT_EQ(reply.rfind(R"({"error":"vorn worker dispatch failed")", 0), std::string::npos) << engine;
  }
}

TEST_F(EngineMembers, ChecksFollowTheEnginesReading) {
  // A key is its text, escapes decoded, for the router and the decision
  // engines' own reader alike.
  EXPECT_EQ(ask(R"({"r\u0075ns":2})"), ask(R"({"runs":2})"));
  // The seed is fixed so that two requests sent one after the other to the same worker can give
  // equal replies.
  const std::string tree = R"({"engine_type":"decision_tree","runs":4,"seed":3,"decision_tree_config":)";
  EXPECT_EQ(ask(tree + R"({"paths":[{"l\u0061bel":"a"}]}})"), ask(tree + R"({"paths":[{"label":"a"}]}})"));
  const std::string compare = R"({"engine_type":"compare","runs":3,"seed":4,"scenarios":[{"name":"a"}]})";
  EXPECT_EQ(ask(R"({"engine_type":"compare","runs":3,"seed":4,"sc\u0065narios":[{"name":"a"}]})"), ask(compare));
  // Only the first 1,024 candidates are read.
  std::string candidates;
  // Fills indexes 0 to 1023, each object followed by a comma, so the element appended below is the
  // 1,025th.
  for (int i = 0; i < 1024; ++i) candidates += R"({"column":"c"},)";
  // The two requests differ only in that last element, misspelt in one and correct in the other.
  // Equal replies show that the member check stops where the reading stops; checking further would
  // refuse the first request.
  EXPECT_EQ(ask(R"({"engine_type":"column_rank","hint_words":["c"],"top_k":1,"candidates":[)" + candidates +
                R"({"colum":"c"}]})"),
            ask(R"({"engine_type":"column_rank","hint_words":["c"],"top_k":1,"candidates":[)" + candidates +
                R"({"column":"c"}]})"));
  // A field's object is read only once for a key, the first time.
  EXPECT_EQ(ask(R"({"engine_type":"field_map","data":{"cost":{"low":40,"high":60},"cost":{"min":1}}})"),
            ask(R"({"engine_type":"field_map","data":{"cost":{"low":40,"high":60},"cost":{"low":1}}})"));
  // A list of variables past its bound is not read: refused as too large.
  std::string many;
  // The inclusive bound makes 1,000,001 objects, one more than a million and about 11 MB of text.
  // Each holds a misspelt member on purpose: if the list were checked before its size, the reply
  // would be invalid_arguments instead.
  for (int i = 0; i <= 1000000; ++i) many += R"({"nmae":1},)";
  // Removes the last comma, which would make the array invalid JSON and could fail the request for
  // another reason.
  many.pop_back();
  const std::string oversized =
      ask(R"({"engine_type":"scenario","variables":[)" + many + R"(],"scenario_config":{"scenarios":[{"variables":{"x":1}}]}})");
  // Only the start of the reply is compared, so the detail after the general dispatch error is
  // left open.
  EXPECT_EQ(oversized.rfind(R"({"error":"vorn worker dispatch failed")", 0), 0u) << oversized;
}

// This relies on new workers starting from the same random state, so that the same unseeded
// request gets the same first reply. Any seeding or draw before the refusal would move that state
// and show up in the next reply.
TEST(EngineMembersRefused, NothingRunsAndNothingIsReseeded) {
  // After each refused request, an unseeded one answers as on a fresh
  // worker: the refusal neither reseeded the random state nor drew from it.
  const std::string next = R"({"engine_type":"lhs","runs":3,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})";
  // The lambda runs at once and its worker is destroyed on return, so the reference reply comes
  // from a process that has handled nothing else.
  const std::string fresh = [&] {
    vt::WorkerProcess w(WORKER_TEST_BIN);
    return vt::call(w, next);
  }();
  {
    // A control for the checks below: an accepted request with seed 7 must change the following
    // reply. If it did not, the comparisons with fresh would pass even when a refused request had
    // reseeded the worker.
    vt::WorkerProcess w(WORKER_TEST_BIN);
    vt::call(w, R"({"engine_type":"lhs","runs":3,"seed":7})");
    ASSERT_NE(vt::call(w, next), fresh) << "a seed changes the next unseeded reply";
  }
  // Most rows carry seed 7, the one the control has shown to be visible, and so test for
  // reseeding. The decision_tree row has no seed and tests for drawing instead: its first path is
  // correct and its second has the unknown "sd", so the whole tree must be checked before any path
  // is simulated.
  const std::vector<std::string> refused = {
      R"({"engine_type":"lhs","runs":3,"seed":7,"rnus":3})",
      R"({"engine_type":"lhs","runs":3,"seed":7,"variables":[{"name":"x","distribution":"normal","params":{"sdt":1}}]})",
      R"({"engine_type":"string_similarity","seed":7,"hint_words":["a"],"column":["a"]})",
      // the first path would draw before the second is read
      R"({"engine_type":"decision_tree","runs":1000,"decision_tree_config":{"paths":[{"variables":[{"name":"v","distribution":"normal","params":{"mean":0,"std":1}}]},{"variables":[{"name":"w","distribution":"normal","params":{"mean":0,"sd":1}}]}]}})",
      R"({"engine_type":"compare","runs":1000,"seed":7,"scenarios":[{"name":"a"},{"nam":"b"}]})",
  };
  for (const std::string& r : refused) {
    // A new worker for each row keeps one row's effect on the random state from reaching the next.
    vt::WorkerProcess w(WORKER_TEST_BIN);
    const std::string reply = vt::call(w, r);
    // Makes sure the request really was refused. Stopping here avoids a misleading result from the
    // comparison below, which has meaning only after a refusal.
    ASSERT_EQ(json::get_string(reply, "error_code"), "invalid_arguments") << r << "\n" << reply;
    EXPECT_EQ(vt::call(w, next), fresh) << r;
  }
}

// The entries must be checked before the stored table is touched. Clearing it first, or loading
// entries while checking them, would change the answer to the second query.
TEST(EngineMembersRefused, ARefusedInitKeepsTheTable) {
  vt::WorkerProcess w(WORKER_TEST_BIN);
  // The init, the queries and the refused init all go through this one client to the same worker,
  // so they act on the same table.
  vt::Client c = w.connect();
  const std::string query = R"({"type":"column_rank_query","hint":"price","candidate_ids":[0]})";
  // value_or turns a missing reply into an empty string, which then fails the comparison with a
  // readable message.
  ASSERT_EQ(c.request(R"({"type":"column_rank_init","entries":[{"column":"unit_price"}]})").value_or(""),
            R"({"status":"ok","count":1})");
  const std::string ranked = c.request(query).value_or("");
  // Confirms that the saved reply is a real ranking with entry 0 first. Without this, two
  // identical error replies would satisfy the final comparison.
  ASSERT_EQ(ranked.rfind(R"({"ranked":[{"id":0,)", 0), 0u) << ranked;
  EXPECT_EQ(c.request(R"({"type":"column_rank_init","entries":[{"colunm":"price"}]})").value_or(""),
            R"({"error":"invalid_arguments: )" +
                unknown("colunm", "entries[0]", "column", "column, source_id, role_id") + R"("})");
  // The whole reply is compared, so a change in the ranking's scores would be noticed as well as a
  // lost entry.
  EXPECT_EQ(c.request(query).value_or(""), ranked);
}

// Input mode passes the request through run_input_mode instead of a connection. The first row
// shows that "type":"ping" gets no special handling there: with no engine_type, the request is
// checked as a monte_carlo one.
TEST(EngineMembersRefused, InputModeRefusesAlike) {
  const std::vector<Case> cases = {
      {R"({"type":"ping","rnus":2})", in_request("rnus", "monte_carlo", "runs")},
      {R"({"engine_type":"string_similarity","hint_words":["a"],"column":["a"]})",
       in_request("column", "string_similarity", "columns", "hint_words, threshold, columns")},
  };
  for (const Case& c : cases) {
    const vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, c.request);
    // A refusal counts as a normal answer, so the process still exits with 0; callers have to read
    // the output to learn that the request was refused.
    EXPECT_EQ(r.status, 0) << c.request;
    // The output must be exactly the envelope and one newline, so any extra text on standard
    // output would fail this.
    EXPECT_EQ(r.out, envelope(c.message) + "\n") << c.request;
  }
}

}  // namespace
