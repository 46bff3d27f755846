// Names the engines do not know are refused as invalid_arguments, naming the
// name and where, and nothing runs; every name the documents list answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// A string literal cannot be a template argument, so the worker's path is held in a named array
// with static storage, which can be one.
inline constexpr char kTestWorker[] = WORKER_TEST_BIN;

class EngineRefusals : public vt::SharedWorker<kTestWorker> {};

// Builds the whole text of a refusal, with the message in it twice: envelope("m") is
// {"error":"invalid_arguments: m","error_code":"invalid_arguments","error_message":"m"}. Complete
// replies are compared with it, so the order of the members counts. The message is pasted in
// without JSON escaping, so an expected message must hold no double quote or backslash; the names
// in it stand in single quotes.
std::string envelope(const std::string& message) {
  return R"({"error":"invalid_arguments: )" + message + R"(","error_code":"invalid_arguments","error_message":")" +
         message + R"("})";
}

// The argument is raw JSON pasted between the brackets of the array, so it may hold several
// objects with a comma between them, as the pert case below does to reach variables[1].
std::string monte_carlo(const std::string& variable) {
  return R"({"engine_type":"monte_carlo","runs":3,"seed":1,"variables":[)" + variable + "]}";
}

TEST_F(EngineRefusals, UnknownDistributionsAndParametersAreRefused) {
  struct Case {
    std::string variable, message;
  };
  // The index in variables[i] counts from 0: in the pert case x is valid and y is refused, hence
  // variables[1]. Names are case-sensitive, so 'Normal' is unknown although 'normal' exists.
  // Adding a distribution can change both the ten nearest names and the count of 27.
  const std::vector<Case> cases = {
      {R"({"name":"x","distribution":"uniform","params":{"min":0,"max":1}})",
       "variables[0].params: unknown parameter 'min' of distribution 'uniform'; known: low, high"},
      // 27 distributions: the ten nearest by edit distance (docs/engines.md's
      // table and "constant").
      {R"({"name":"x","distribution":"unifrom","params":{"low":0,"high":1}})",
       "variables[0].distribution: unknown distribution 'unifrom' (did you mean 'uniform'?); nearest known "
       "distributions (10 of 27): uniform, poisson, normal, weibull, pert, pareto, beta, gamma, discrete, cauchy"},
      {R"({"name":"x","distribution":"Normal","params":{"mean":0,"std":1}})",
       "variables[0].distribution: unknown distribution 'Normal' (did you mean 'normal'?); nearest known "
       "distributions (10 of 27): normal, lognormal, gamma, beta, pert, pareto, gumbel, halfnormal, uniform, weibull"},
      {R"({"name":"x","params":{"mean":5}})",
       "variables[0].params: unknown parameter 'mean' of a variable without a distribution; known: value"},
      {R"({"name":"x","distribution":"discrete","params":{"values":[1],"probabilities":[1],"p":1}})",
       "variables[0].params: unknown parameter 'p' of distribution 'discrete'; known: values, probabilities"},
      {R"({"name":"x","distribution":"normal","params":{"mean":0,"std":1}},{"name":"y","distribution":"pert","params":{"low":0,"mode":1,"high":2}})",
       "variables[1].params: unknown parameter 'mode' of distribution 'pert'; known: low, likely, high, gamma"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(monte_carlo(c.variable)), envelope(c.message)) << c.variable;
  // Every engine that draws the top-level variables refuses them.
  const std::string bad = R"({"name":"x","distribution":"uniform","params":{"min":0,"max":1}})";
  const std::string message = "variables[0].params: unknown parameter 'min' of distribution 'uniform'; known: low, high";
  for (const char* engine : {"lhs", "qmc_sobol", "sensitivity", "importance_sampling"})
    EXPECT_EQ(ask(std::string(R"({"engine_type":")") + engine + R"(","runs":3,"variables":[)" + bad + "]}"),
              envelope(message))
        << engine;
  EXPECT_EQ(ask(R"({"engine_type":"scenario","variables":[)" + bad +
                R"(],"scenario_config":{"scenarios":[{"name":"a"}]}})"),
            envelope(message));
  // The engines that do not draw them do not look at them.
  EXPECT_EQ(ask(R"({"engine_type":"string_similarity","hint_words":["gross"],"columns":["gross"],"variables":[)" + bad +
                "]}"),
            ask(R"({"engine_type":"string_similarity","hint_words":["gross"],"columns":["gross"]})"));
  EXPECT_EQ(ask(R"({"engine_type":"bootstrap","runs":5,"seed":2,"bootstrap_config":{"historical_data":[1,2,3]},"variables":[)" +
                bad + "]}"),
            ask(R"({"engine_type":"bootstrap","runs":5,"seed":2,"bootstrap_config":{"historical_data":[1,2,3]}})"));
}

// A name an engine chooses by is one of those it knows: any other is refused
// with the nearest of them within two edits and the known ones, and nothing
// runs (a misspelt statistic or model ran as the default).
TEST_F(EngineRefusals, MisspeltNamesAreRefusedWithTheNearest) {
  const std::string x = R"({"name":"x","distribution":"normal","params":{"mean":1,"std":1}})";
  struct Case {
    // request is the whole JSON text, message the part after the invalid_arguments prefix. The
    // request with sqr(x) uses the raw string delimiter j, because its text has a closing
    // parenthesis followed by a double quote, which would end a plain raw string early.
    std::string request, message;
  };
  // Distance alone does not decide a suggestion: 'gmb' is two substitutions from 'gbm' and gets
  // one, 'both' is four edits from 'lower' and gets none, but 'u' is one substitution from 'x' and
  // gets none either, whereas 'X' does. The whole reply is compared, so the known names must also
  // keep the order written here.
  const std::vector<Case> cases = {
      {R"({"engine_type":"bootstap","runs":3})",
       "unknown engine_type 'bootstap' (did you mean 'bootstrap'?); known engines: monte_carlo, importance_sampling, "
       "compare, decision_tree, time_series, scenario, bootstrap, sensitivity, mcmc, lhs, qmc_sobol, field_map, "
       "column_rank, column_profile, column_match, join_detect, relation_detect, repo_classifier, string_similarity"},
      {R"({"engine_type":"bootstrap","runs":3,"bootstrap_config":{"statistic":"meen","historical_data":[1,2,3]}})",
       "bootstrap_config: member 'statistic': unknown statistic 'meen' (did you mean 'mean'?); known statistics: "
       "mean, median, std, sum, min, max, sharpe, range"},
      {R"({"engine_type":"bootstrap","runs":3,"bootstrap_config":{"statistic":"Median","historical_data":[1,2,3]}})",
       "bootstrap_config: member 'statistic': unknown statistic 'Median' (did you mean 'median'?); known statistics: "
       "mean, median, std, sum, min, max, sharpe, range"},
      {R"({"engine_type":"time_series","runs":3,"time_series_config":{"model":"gmb"}})",
       "time_series_config: member 'model': unknown model 'gmb' (did you mean 'gbm'?); known models: gbm, "
       "arithmetic, abm, ou, compound"},
      {R"({"engine_type":"importance_sampling","runs":3,"variables":[)" + x +
           R"(],"importance_sampling_config":{"target_threshold":0,"tail_direction":"both"}})",
       "importance_sampling_config: member 'tail_direction': unknown tail direction 'both'; known tail directions: "
       "lower, upper"},
      // The tilted variable is a normal one: a uniform is not among them.
      {R"({"engine_type":"importance_sampling","runs":3,"variables":[)" + x +
           R"(,{"name":"u","distribution":"uniform","params":{"low":0,"high":1}}],)"
           R"("importance_sampling_config":{"tilt_variable":"X"}})",
       "importance_sampling_config: member 'tilt_variable': unknown normal variable 'X' (did you mean 'x'?); known "
       "normal variables: x"},
      {R"({"engine_type":"importance_sampling","runs":3,"variables":[)" + x +
           R"(,{"name":"u","distribution":"uniform","params":{"low":0,"high":1}}],)"
           R"("importance_sampling_config":{"tilt_variable":"u"}})",
       "importance_sampling_config: member 'tilt_variable': unknown normal variable 'u'; known "
       "normal variables: x"},
      {R"({"engine_type":"mcmc","runs":3,"mcmc_config":{"likelihood":"log-normal","observed_data":[1,2]}})",
       "mcmc_config: member 'likelihood': unknown likelihood 'log-normal' (did you mean 'lognormal'?); known "
       "likelihoods: normal, lognormal"},
      // A formula names the variables, or the functions, it could have meant.
      {R"({"engine_type":"monte_carlo","runs":3,"variables":[)" + x + R"(],"objective_function":"X*2"})",
       "objective_function: unknown name 'X' at offset 0 of the formula 'X*2' (did you mean 'x'?); known "
       "variables: x"},
      {R"({"engine_type":"monte_carlo","runs":3,"variables":[)" + x + R"j(],"objective_function":"sqr(x)"})j",
       "objective_function: unknown function 'sqr' at offset 0 of the formula 'sqr(x)' (did you mean 'sqrt'?); "
       "nearest known functions (10 of 33): sqrt, sin, ln, exp, abs, min, max, if, pow, log"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), envelope(c.message)) << c.request;
  // The names the documents list answer.
  for (const char* statistic : {"mean", "median", "std", "sum", "min", "max", "sharpe", "range"})
    EXPECT_EQ(json::get_string(ask(std::string(R"({"engine_type":"bootstrap","runs":3,"bootstrap_config":{"statistic":")") +
                                   statistic + R"(","historical_data":[1,2,3]}})"),
                               "engine_type"),
              "bootstrap")
        << statistic;
  // The config holds the model's name and nothing else, so each model has to run on default
  // parameters. A refusal as built by envelope() has no engine_type member, so reading
  // "time_series" back shows that the request was answered.
  for (const char* model : {"gbm", "arithmetic", "abm", "ou", "compound"})
    EXPECT_EQ(json::get_string(ask(std::string(R"({"engine_type":"time_series","runs":3,"time_series_config":{"model":")") +
                                   model + R"("}})"),
                               "engine_type"),
              "time_series")
        << model;
}

// Sends each of the 27 names twice, with the parameters listed and with params empty. 27 is also
// the count in the "10 of 27" messages above, so a new distribution has to be added here and
// there. Parameter names belong to their distribution: the middle value is mode for triangular and
// likely for pert.
TEST_F(EngineRefusals, EveryDocumentedDistributionAndParameterAnswers) {
  // docs/engines.md's table of distributions and their params.
  const std::vector<std::pair<std::string, std::string>> documented = {
      {"normal", R"({"mean":1,"std":2})"},           {"lognormal", R"({"mean":0,"std":0.5})"},
      {"uniform", R"({"low":0,"high":1})"},          {"triangular", R"({"low":0,"mode":1,"high":2})"},
      {"beta", R"({"alpha":2,"beta":3})"},           {"exponential", R"({"rate":2})"},
      {"weibull", R"({"shape":2,"scale":1})"},       {"gamma", R"({"shape":2,"scale":1})"},
      {"pert", R"({"low":0,"likely":1,"high":2,"gamma":4})"},
      {"bernoulli", R"({"p":0.3})"},                 {"poisson", R"({"lambda":3})"},
      {"discrete", R"({"values":[1,2],"probabilities":[0.5,0.5]})"},
      {"categorical", R"({"probabilities":[0.5,0.5]})"},
      {"student_t", R"({"df":5,"loc":0,"scale":1})"}, {"cauchy", R"({"location":0,"scale":1})"},
      {"laplace", R"({"mu":0,"b":1})"},              {"pareto", R"({"alpha":2,"x_min":1})"},
      {"gumbel", R"({"mu":0,"beta":1})"},            {"rayleigh", R"({"sigma":1})"},
      {"halfnormal", R"({"sigma":1})"},              {"arcsine", R"({"low":0,"high":1})"},
      {"logistic", R"({"mu":0,"scale":1})"},         {"vonmises", R"({"mu":0,"kappa":1})"},
      {"neg_binomial", R"({"r":2,"p":0.5})"},        {"negative_binomial", R"({"r":2,"p":0.5})"},
      {"hypergeometric", R"({"N":100,"K":50,"n":10})"}, {"constant", R"({"value":3})"},
  };
  for (const auto& [name, params] : documented) {
    const std::string r = ask(monte_carlo(R"({"name":"x","distribution":")" + name + R"(","params":)" + params + "}"));
    EXPECT_EQ(json::get_string(r, "engine_type"), "monte_carlo") << name << ": " << r.substr(0, 200);
    // With every parameter left out, too.
    const std::string d = ask(monte_carlo(R"({"name":"x","distribution":")" + name + R"(","params":{}})"));
    EXPECT_EQ(json::get_string(d, "error_code"), "") << name << ": " << d.substr(0, 200);
  }
  // No distribution is the constant params.value.
  const std::string c = ask(monte_carlo(R"({"name":"x","params":{"value":3.5}})"));
  // All three runs give 3.5, which a double holds exactly, so the median can be compared with
  // EXPECT_EQ. The fallback is 0, so a reply with no summary fails.
  EXPECT_EQ(json::get_float(json::get_object_text(c, "summary"), "median", 0), 3.5) << c.substr(0, 200);
}

TEST_F(EngineRefusals, ColumnProfileReadsItsOwnColumnsMember) {
  const std::string own = R"("columns":{"price":{"values":[9.5,10,12.25,11]}})";
  const std::string alone = ask(R"({"engine_type":"column_profile",)" + own + "}");
  // rfind with position 0 looks at the start only, so this is a prefix test. It has to be an
  // ASSERT: the replies below are compared with this one, and if it were itself an error, equal
  // errors would pass for success.
  ASSERT_EQ(alone.rfind(R"({"profiles":{"price":{)", 0), 0u) << alone;
  // A nested "columns", or a string holding its bytes, before the request's
  // own member is not taken for it (a member the engine does not read holds
  // them: decision_tree_config, read by the decision_tree engine alone).
  EXPECT_EQ(ask(R"({"engine_type":"column_profile","decision_tree_config":{"columns":{"other":{"values":[1]}}},)" + own +
                "}"),
            alone);
  // The raw string keeps the backslashes, so they are JSON escapes and the value of
  // objective_function is a text that looks like a columns member. Searching the request's bytes
  // for the member, instead of reading its structure, would risk stopping there.
  EXPECT_EQ(ask(R"({"engine_type":"column_profile","objective_function":"\"columns\":{\"x\":{}}",)" + own + "}"),
            alone);
  // Without a member of its own the request has no columns object.
  EXPECT_EQ(ask(R"({"engine_type":"column_profile","decision_tree_config":{"columns":{"price":{"values":[1,2]}}}})"),
            R"({"error":"column_profile requires a columns object"})");
  EXPECT_EQ(ask(R"({"engine_type":"column_profile","columns":[{"price":{"values":[1,2]}}]})"),
            R"({"error":"columns must be a JSON object"})");
}

TEST_F(EngineRefusals, JoinAndRelationDetectReadTheirOwnColumnsMember) {
  const std::string join =
      R"("columns":{"orders.customer_id":{"values":[1,2,3,4],"unique_ratio":0.5},"customers.customer_id":{"values":[1,2,3,4,5],"unique_ratio":1.0}})";
  const std::string joined = ask(R"({"engine_type":"join_detect",)" + join + "}");
  ASSERT_NE(joined.find(R"("total_candidates":1)"), std::string::npos) << joined;
  EXPECT_EQ(ask(R"({"engine_type":"join_detect","decision_tree_config":{"columns":{"a.x":{"values":[1]},"b.x":{"values":[1]}}},)" +
                join + "}"),
            joined);
  // The nested a.x and b.x would make two sources if they were read, so this error shows that they
  // are not. join_detect reports a missing columns member as too few columns, not with the message
  // column_profile gives.
  EXPECT_EQ(ask(R"({"engine_type":"join_detect","decision_tree_config":{"columns":{"a.x":{"values":[1]},"b.x":{"values":[1]}}}})"),
            R"({"join_keys":[],"error":"need at least 2 columns from different sources"})");
  // relation_detect takes plain arrays here, not objects with a values member. total is price
  // times qty in every row: 1*2=2, 2*3=6, 3*2=6, 4*3=12.
  const std::string rel = R"("columns":{"price":[1,2,3,4],"qty":[2,3,2,3],"total":[2,6,6,12]})";
  const std::string related = ask(R"({"engine_type":"relation_detect","source":"s",)" + rel + "}");
  ASSERT_NE(related.find(R"("columns_scanned":3)"), std::string::npos) << related;
  EXPECT_EQ(ask(R"({"engine_type":"relation_detect","objective_function":"\"columns\":{\"a\":[1]}","source":"s",)" + rel +
                "}"),
            related);
}

TEST_F(EngineRefusals, ParallelMonteCarloHonoursTheSeed) {
  // The issue's request: 1,000 normal runs, seeds 1 and 2 and none.
  const std::string head =
      R"({"engine_type":"monte_carlo","runs":1000,"workers":4,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}])";
  // head leaves the request object open: extra adds members, starting with a comma, and the brace
  // closes it. The engine_version check makes sure the parallel engine answered, since otherwise
  // the seeds would be tested on another path. The fallback 0 for a missing mean would be the same
  // for every seed and fail the comparisons below.
  auto mean = [&](const std::string& extra) {
    const std::string r = ask(head + extra + "}");
    EXPECT_EQ(json::get_string(r, "engine_version"), "0.7.0-vorn-parallel") << r.substr(0, 200);
    return json::get_float(json::get_object_text(r, "summary"), "mean", 0);
  };
  const double none = mean(""), one = mean(R"(,"seed":1)"), two = mean(R"(,"seed":2)");
  EXPECT_NE(one, none);
  EXPECT_NE(two, none);
  EXPECT_NE(one, two);
  // Exact equality of doubles with four workers means the mean may not depend on how the threads
  // are scheduled or on the order in which their parts are added.
  EXPECT_EQ(mean(R"(,"seed":1)"), one);
  EXPECT_EQ(mean(""), none);
  // Leaving the seed out does not mean a random one: the line before expects the same mean again,
  // and a seed of -1 has to give that mean as well.
  EXPECT_EQ(mean(R"(,"seed":-1)"), none);
}

// Input mode routes every request to the engines whatever its `type`, and
// refuses an engine_type that names no engine there too.
TEST(EngineRefusalsInputMode, TypeIsIgnoredButEngineTypeIsRead) {
  vt::InputResult pnig = vt::run_input_mode(WORKER_TEST_BIN, R"({"type":"pnig","runs":2})");
  EXPECT_EQ(pnig.status, 0);
  EXPECT_NE(pnig.out.find(R"("engine_type":"monte_carlo")"), std::string::npos) << pnig.out;
  // "shutdown" as an engine_type is refused like any other unknown name. The exit status stays 0,
  // because a refusal is a reply and not a failure of the process. Only the start of the output is
  // compared, up to the quote before the name, so one text serves both requests.
  for (const char* request : {R"({"engine_type":"pnig"})", R"({"engine_type":"shutdown"})"}) {
    vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, request);
    EXPECT_EQ(r.status, 0) << request;
    EXPECT_EQ(r.out.rfind(R"({"error":"invalid_arguments: unknown engine_type ')", 0), 0u) << r.out;
  }
}

}  // namespace
