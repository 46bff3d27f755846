// The simulation engines end to end through a real worker: input mode and
// the socket. Seeded figures, envelopes and result hashes come from an
// independent model, tests/oracles/simulation_engines.py.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/numtext.h"
#include "core/sha256.h"
#include "support/expected_replies.h"
#include "support/reference.h"
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

// Sends JSON requests to the worker binary and checks the replies, from exact text and pinned
// hashes to statistical bounds. Most tests go through input mode, where each request is a separate
// run of the worker, so two equal replies show that the seed alone fixes the result. Small helpers
// strip the line end, read nested numbers, rebuild the result hash and collect the risk figures
// and outcomes for comparison with NumPy. The last test keeps one worker alive on a socket, where
// random state carries over from request to request.
std::string input_mode(const std::string& request) {
  vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, request);
  // Refusals and non-finite results also exit with status 0, because they are ordinary replies. A
  // test that expects a failing status has to call the worker directly.
  EXPECT_EQ(r.status, 0) << request;
  return r.out;
}

// The reply line without its trailing line feed.
std::string reply(const std::string& request) {
  std::string out = input_mode(request);
  EXPECT_FALSE(out.empty()) << request;
  // Only one line feed is removed. Streaming requests answer with several lines and therefore use
  // input_mode itself.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

double num(std::string_view obj, std::string_view path_a, std::string_view path_b = {}) {
  // With two names the first selects an object and the second a member of it; with one name the
  // member is read from the top level. A missing member reads as NaN, which fails EXPECT_EQ and
  // EXPECT_NEAR but satisfies EXPECT_NE.
  std::string_view o = obj;
  if (!path_b.empty()) o = json::get_object_text(o, path_a);
  return json::get_float(o, path_b.empty() ? path_a : path_b, NAN);
}

// The hash recomputed from the envelope's own members.
std::string recomputed_hash(const std::string& env) {
  // The line must repeat the worker's order and number formatting exactly, since one differing
  // digit changes the digest. It reads like "0.7.0-vorn-lhs|lhs|10000|1.25|0.5|0.0062|0.99752".
  std::string line = json::get_string(env, "engine_version") + "|" + json::get_string(env, "engine_type") + "|";
  vorn::num::append_int(line, json::get_int(env, "scenarios_run", -1));
  for (double v : {num(env, "summary", "mean"), num(env, "summary", "std"), num(env, "risk", "probability_of_loss"),
                   num(env, "score")}) {
    line += "|";
    vorn::num::append_float64(line, v);
  }
  return vorn::sha256::sha256_hex(line);
}

TEST(SimulationEngines, ExactEnvelopes) {
  const std::string e9 = reply(
      R"({"engine_type":"monte_carlo","runs":1,"variables":[{"name":"x","distribution":"constant","params":{"value":3.5}}]})");
  // rfind with position 0 can match only at the start, so a result of 0 means the reply begins
  // with this text.
  EXPECT_EQ(e9.rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-universal","engine_type":"monte_carlo","simulation_model":"monte_carlo","scenarios_run":1,"summary":{"mean":3.5,"median":3.5,"std":0.0,"variance":0.0},)", 0), 0u);
  // All outcomes are equal, which would make the bins zero wide. The histogram uses a range of 1
  // instead, so each of the 50 bins is 0.02 wide and the second starts at 3.52.
  EXPECT_NE(e9.find(R"({"bin_lo":3.52,"count":0})"), std::string::npos);
  EXPECT_NE(e9.find(R"("cdf_data":{"n_points":1,"points":[{"x":3.5,"cdf":1.0}]},"result_hash":"90db1f9f7eee3121ccfa4ab4e8cf9e54347e81d6db9df659c2eb6fdafc6b1206"})"), std::string::npos);

  // Three Sobol points are 0.5, 0.75 and 0.25, so every figure can be worked by hand. The variance
  // is (0.0625 + 0 + 0.0625) / 2 = 0.0625, and p99 reads element floor(99 x 2 / 100) = 1, which is
  // 0.5 and not the maximum.
  const std::string sobol =
      R"({"engine_type":"qmc_sobol","runs":3,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})";
  const std::string e10 = reply(sobol);
  EXPECT_EQ(e10.rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-qmc-sobol","engine_type":"qmc_sobol","simulation_model":"qmc_sobol","scenarios_run":3,"summary":{"mean":0.5,"median":0.5,"std":0.25,"variance":0.0625},"percentiles":{"p5":0.25,"p10":0.25,"p25":0.25,"p50":0.5,"p75":0.5,"p90":0.5,"p95":0.5,"p99":0.5},"risk":{"probability_of_loss":0.0,"var_95":0.25,"cvar_95":0.25},"score":1.0,"histogram_data":{"n_bins":50,"bins":[{"bin_lo":0.25,"count":1},{"bin_lo":0.26,"count":0},)", 0), 0u);
  // The bins are 0.5 / 50 = 0.01 wide, and this lower edge pins the rounding of its computation to
  // the last digit.
  EXPECT_NE(e10.find(R"({"bin_lo":0.41000000000000003,"count":0})"), std::string::npos);
  // The largest outcome, 0.75, equals the upper end of the range and is counted in the last bin,
  // which starts at 0.74.
  EXPECT_NE(e10.find(R"({"bin_lo":0.74,"count":1}]},"cdf_data":{"n_points":3,"points":[{"x":0.25,"cdf":0.3333333333333333},{"x":0.5,"cdf":0.6666666666666666},{"x":0.75,"cdf":1.0}]},"result_hash":"823e93c4704fb72dad09f4bb2d830e82cefc5c6971c7acc003157c414d29cc8e"})"), std::string::npos);
  // Seed-independent: only sequence coordinates are used.
  EXPECT_EQ(reply(sobol.substr(0, sobol.size() - 1) + R"(,"seed":77})"), e10);

  // Horizon 0 takes no steps, so both runs end at the initial value 100 and the whole reply is
  // known. The chart entry carries only its t, and this engine's envelope ends without a
  // result_hash.
  EXPECT_EQ(reply(R"({"engine_type":"time_series","runs":2,"time_series_config":{"horizons":[0]}})"),
            R"({"_proto":1,"engine_version":"0.7.0-vorn-time-series","engine_type":"time_series","simulation_model":"time_series","scenarios_run":2,"summary":{"mean":100.0,"median":100.0,"std":0.0,"variance":0.0},"percentiles":{"p5":100.0,"p10":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p90":100.0,"p95":100.0,"p99":100.0},"risk":{"probability_of_loss":0.0,"var_95":100.0,"cvar_95":100.0},"score":1.0,"time_series_result":{"model":"gbm","granularity":"month","dt_years":0.08333333333333333,"initial_value":100.0,"n_steps":0,"fan_chart":[{"t":0}],"terminal":{"mean":100.0,"std":0.0,"p5":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p95":100.0,"probability_of_loss":0.0}}})");
}

TEST(SimulationEngines, SeededDrawsAndParallelPath) {
  const std::string lhs = reply(
      R"({"engine_type":"lhs","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
  // One run means one stratum covering the whole range, so the outcome is 4 times the first
  // uniform of seed 0: 4 x 0.3990464708489645 = 1.596185883395858.
  EXPECT_EQ(num(lhs, "summary", "mean"), 1.596185883395858);
  EXPECT_EQ(json::get_string(lhs, "result_hash"), "fe266fcffa4f230f3d0bb619788dda02022fca02870e14d1fe49c22c15104447");
  const std::string mc = reply(
      R"({"engine_type":"monte_carlo","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
  EXPECT_EQ(json::get_string(mc, "result_hash"), "2adff963e6ff63c24b445c3551c195ad0afd59a1569676fbf5e334e2c4cc34df");

  // No seed is given, yet exact figures can be pinned: the parallel path does not continue the
  // process-wide state the way the serial one does.
  const std::string par =
      R"({"engine_type":"monte_carlo","runs":1000,"workers":1,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})";
  const std::string p1 = reply(par);
  EXPECT_EQ(json::get_string(p1, "engine_version"), "0.7.0-vorn-parallel");
  EXPECT_EQ(num(p1, "summary", "mean"), 0.5127084135560311);
  EXPECT_EQ(num(p1, "summary", "median"), 0.5265918125852029);
  // The parallel envelope inserts its own two members before the hash. Neither of them is part of
  // the hashed line.
  EXPECT_NE(p1.find(R"(]},"parallel":true,"workers":1,"result_hash":"f421e10dcbde6fd72f280be1f622eee2b4db0a3dbb84816d31aaf4c081b29898"})"), std::string::npos);
  // A seed moves every chunk's stream: the same seed answers the same,
  // another seed otherwise, and no seed as above.
  const std::string s5 = reply(par.substr(0, par.size() - 1) + R"(,"seed":5})");
  // The seed is added by cutting the closing brace off the request and appending the member with a
  // new one. The engine version shows that a seeded request still takes the parallel path.
  EXPECT_EQ(json::get_string(s5, "engine_version"), "0.7.0-vorn-parallel");
  EXPECT_NE(num(s5, "summary", "mean"), num(p1, "summary", "mean"));
  EXPECT_EQ(reply(par.substr(0, par.size() - 1) + R"(,"seed":5})"), s5);
  const std::string s0 = reply(par.substr(0, par.size() - 1) + R"(,"seed":0})");
  // Seed 0 must count as a seed of its own, different from seed 5 and also from giving none.
  EXPECT_NE(num(s0, "summary", "mean"), num(s5, "summary", "mean"));
  EXPECT_NE(num(s0, "summary", "mean"), num(p1, "summary", "mean"));
  // A negative seed behaves as no seed, so -3 repeats the unseeded reply in full.
  EXPECT_EQ(reply(par.substr(0, par.size() - 1) + R"(,"seed":-3})"), p1);
  const std::string many = reply(
      R"({"runs":1000,"workers":5000,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})");
  // More workers than runs is accepted, and the reply reports the number that was asked for.
  EXPECT_NE(many.find(R"("parallel":true,"workers":5000,)"), std::string::npos);
  // 999 runs stay serial, and so do two objectives and a discrete variable.
  EXPECT_EQ(json::get_string(reply(R"({"runs":999,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})"), "engine_version"),
            "0.7.0-vorn-universal");
  // With 1000 runs this request reaches the size of the parallel one above, so the second
  // objective is what keeps it serial. Each objective then gets its own entry in multi_output, in
  // the order written.
  const std::string two = reply(
      R"({"runs":1000,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"objective_function":"x | x*2"})");
  EXPECT_EQ(json::get_string(two, "engine_version"), "0.7.0-vorn-universal");
  EXPECT_NE(two.find(R"("multi_output":[{"objective":"x","mean":)"), std::string::npos);
  EXPECT_NE(two.find(R"(},{"objective":"x*2","mean":)"), std::string::npos);
}

TEST(SimulationEngines, CorrelatedAndStreamingPaths) {
  // Both means are 0, so the mean of a*b is the covariance, here the coefficient 0.8. The product
  // has a standard deviation of sqrt(1 + 0.8 x 0.8), about 1.28, so over 20000 runs the mean's
  // error is about 0.009, well inside the 0.05 allowed.
  const std::string corr =
      R"({"runs":20000,"seed":3,"variables":[{"name":"a","distribution":"normal","params":{"mean":0,"std":1}},{"name":"b","distribution":"normal","params":{"mean":0,"std":1}}],"correlations":[{"variables":["a","b"],"coefficient":0.8}],"objective_function":"a*b"})";
  const std::string c = reply(corr);
  EXPECT_EQ(json::get_string(c, "engine_version"), "0.7.0-vorn-universal-cholesky");
  EXPECT_NE(c.find(R"(]},"correlated":true,"result_hash")"), std::string::npos);
  EXPECT_NEAR(num(c, "summary", "mean"), 0.8, 0.05);  // E[ab] is the coefficient
  // Repeating the request must give the same bytes, correlation step included.
  EXPECT_EQ(reply(corr), c);

  // The three draws are -1, 0 and 2, once each. Their mean is 1/3 and their sample deviation
  // sqrt(7/3) = 1.5275. The interval of 1000 is never reached, so the single progress line is the
  // one due at the end of the runs.
  const std::string stream =
      R"({"engine_type":"monte_carlo","runs":3,"seed":30,"stream":true,"variables":[{"name":"x","distribution":"discrete","params":{"values":[-1,0,2],"probabilities":[0.3333333333333333,0.3333333333333333,0.3333333333333333]}}]})";
  std::string out = input_mode(stream);
  std::size_t nl = out.find('\n');
  // Asserted because the position is used to cut the output in two just below.
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(out.substr(0, nl),
            R"({"type":"progress","runs_completed":3,"runs_total":3,"progress":1.0,"mean":0.33333333333333337,"std":1.5275252316519465,"min":-1.0,"max":2.0,"probability_of_loss":0.3333333333333333})");
  std::string final_line = out.substr(nl + 1);
  // The envelope is wrapped in a final message, so the usual reply text sits under "result"
  // instead of at the top level.
  EXPECT_EQ(final_line.rfind(R"({"type":"final","result":{"_proto":1,"engine_version":"0.7.0-vorn-streaming",)", 0), 0u);
  EXPECT_NE(final_line.find(R"("streamed":true,"checkpoint_every":1000,"result_hash":"c1ca6c6403f9e062021bd24de3c400fbf9c9c5dfaa3713aa4b3fec073fc72df5"}})"), std::string::npos);
  EXPECT_EQ(final_line.back(), '\n');
  EXPECT_EQ(final_line.find('\n'), final_line.size() - 1);  // no reply line after the final one

  // The requested interval of 5 is raised to the minimum of 100, so 250 runs report at 100, at 200
  // and at the end. With the final message that makes four lines.
  std::string lines = input_mode(
      R"({"runs":250,"seed":2,"stream":true,"checkpoint_every":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":1}}]})");
  std::vector<std::string> seen;
  // Only text ended by a line feed is collected, so an unfinished last line would be missing from
  // the count.
  for (std::size_t p = 0, q; (q = lines.find('\n', p)) != std::string::npos; p = q + 1) seen.push_back(lines.substr(p, q - p));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(json::get_int(seen[0], "runs_completed", -1), 100);
  EXPECT_EQ(json::get_int(seen[1], "runs_completed", -1), 200);
  EXPECT_EQ(json::get_int(seen[2], "runs_completed", -1), 250);
  EXPECT_EQ(json::get_string(seen[3], "type"), "final");
}

TEST(SimulationEngines, ConfigurationRefusalsAndNonFinite) {
  struct Case {
    const char* request;
    const char* expected;
  };
  // An empty config object gets the same answer as a missing one, while a config with members is
  // told which data it lacks. The non-finite rows get there in different ways: no chains and hence
  // no samples, a negative time step, a rate of zero, and 1e308 x 10 overflowing.
  const Case cases[] = {
      {R"({"engine_type":"bootstrap"})", R"({"error":"bootstrap_config required for bootstrap engine"})"},
      {R"({"engine_type":"bootstrap","bootstrap_config":{}})", R"({"error":"bootstrap_config required for bootstrap engine"})"},
      {R"({"engine_type":"bootstrap","bootstrap_config":{"statistic":"mean","historical_data":[]}})", R"({"error":"bootstrap_config.historical_data required"})"},
      {R"({"engine_type":"mcmc"})", R"({"error":"mcmc_config required for mcmc engine"})"},
      {R"({"engine_type":"mcmc","mcmc_config":{"chains":2}})", R"({"error":"mcmc_config.observed_data required"})"},
      {R"({"engine_type":"time_series"})", R"({"error":"time_series_config required for time_series engine"})"},
      {R"({"engine_type":"mcmc","mcmc_config":{"chains":0,"observed_data":[1,2,3]}})", R"({"error":"non_finite_result"})"},
      {R"({"engine_type":"time_series","runs":5,"time_series_config":{"dt":-1}})", R"({"error":"non_finite_result"})"},
      {R"({"runs":5,"variables":[{"name":"x","distribution":"exponential","params":{"rate":0}}]})", R"({"error":"non_finite_result"})"},
      {R"({"runs":5000,"variables":[{"name":"x","distribution":"constant","params":{"value":1e308}}],"objective_function":"x*10"})", R"({"error":"non_finite_result"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.request), c.expected) << c.request;
  // Sizes beyond the engines' limits are engine errors, answered by the router.
  vt::InputResult big = vt::run_input_mode(WORKER_TEST_BIN,
                                           R"({"engine_type":"lhs","runs":9000000000000000000,"variables":[{"name":"x"}]})");
  // An exception ends input mode with status 1 and a message, unlike the refusals above, which are
  // normal replies with status 0.
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.out.find("Unhandled exception caught during execution:"), std::string::npos);
}

TEST(SimulationEngines, EveryEngineIsReproducibleWithASeed) {
  // This is the tail of a request without its closing brace, so each request can put its engine
  // members in front of it. It mixes a continuous, a table-based and a parameterless variable in
  // one objective.
  const std::string vars =
      R"("variables":[{"name":"a","distribution":"normal","params":{"mean":10,"std":2}},{"name":"b","distribution":"gamma","params":{"shape":2,"scale":1}},{"name":"c","distribution":"categorical","params":{"probabilities":[0.5,0.5]}},{"name":"d","distribution":"student_t"}],"objective_function":"a + b*c + d")";
  // The runs stay below 1000, so these requests test the serial draws of each engine and not the
  // parallel kernel.
  const std::string requests[] = {
      R"({"engine_type":"monte_carlo","runs":500,"seed":11,)" + vars + "}",
      R"({"engine_type":"lhs","runs":500,"seed":11,)" + vars + "}",
      R"({"engine_type":"qmc_sobol","runs":500,"seed":11,)" + vars + "}",
      R"({"engine_type":"sensitivity","runs":500,"seed":11,)" + vars + "}",
      R"({"engine_type":"importance_sampling","runs":500,"seed":11,"importance_sampling_config":{"target_threshold":5},)" + vars + "}",
      R"({"engine_type":"bootstrap","runs":500,"seed":11,"bootstrap_config":{"statistic":"median","historical_data":[3,1,4,1,5,9,2,6]}})",
      R"({"engine_type":"mcmc","runs":300,"seed":11,"mcmc_config":{"chains":2,"burn_in":100,"observed_data":[4.9,5.1,5.3,4.7,5.0]}})",
      R"({"engine_type":"time_series","runs":300,"seed":11,"time_series_config":{"model":"ou","horizons":[3,12],"autocorrelation":0.3}})",
  };
  for (const std::string& req : requests) {
    std::string a = reply(req), b = reply(req);
    EXPECT_EQ(a, b) << req;
    // Two identical error replies would pass the equality above, so the absence of an error is
    // checked separately.
    EXPECT_EQ(json::find_member(a, "error"), json::npos) << a;
    // The time series envelope carries no result_hash, so there is nothing to recompute for it.
    if (json::get_string(a, "engine_type") != "time_series") {
      EXPECT_EQ(json::get_string(a, "result_hash"), recomputed_hash(a)) << req;
    }
  }
}

TEST(SimulationEngines, StatisticalChecks) {
  // Latin hypercube: one uniform on [0, 4] with 4 runs puts one outcome per stratum.
  const std::string lhs = reply(
      R"({"engine_type":"lhs","runs":4,"seed":8,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
  // The CDF points come in ascending order, and four outcomes are few enough to be listed in full,
  // so item k must be the one from stratum [k, k + 1).
  std::string_view pts = json::get_array_text(json::get_object_text(lhs, "cdf_data"), "points");
  auto items = json::split_array(pts);
  ASSERT_EQ(items.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    double x = json::get_float(items[k], "x", -1);
    EXPECT_GE(x, static_cast<double>(k));
    EXPECT_LT(x, static_cast<double>(k + 1));
  }

  // Importance sampling: P(N(0,1) < -3) from a tilted sample.
  const std::string is = reply(
      R"({"engine_type":"importance_sampling","runs":20000,"seed":4,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"importance_sampling_config":{"target_threshold":-3,"tail_direction":"lower"}})");
  std::string_view isr = json::get_object_text(is, "importance_sampling_result");
  double p = json::get_float(isr, "tail_probability", NAN), se = json::get_float(isr, "tail_probability_se", NAN);
  // The tolerance is the engine's own reported standard error, so this checks the estimate and its
  // error together.
  EXPECT_NEAR(p, 0.0013499, 5 * se);
  // The tilt moves the sampling mean from 0 to the threshold itself, a shift of -3.
  EXPECT_EQ(json::get_float(isr, "theta", NAN), -3.0);
  EXPECT_EQ(json::get_string(isr, "tilt_variable"), "x");
  // Centred on the threshold, half of the 20000 tilted draws fall in the tail. The count has a
  // standard deviation of sqrt(20000 / 4), about 71, so 300 allows roughly four of them.
  EXPECT_NEAR(static_cast<double>(json::get_int(isr, "naive_tail_count", 0)), 10000.0, 300.0);

  // Sensitivity of a + b with variances 9 and 1.
  const std::string sens = reply(
      R"({"engine_type":"sensitivity","seed":6,"variables":[{"name":"a","distribution":"normal","params":{"mean":1,"std":3}},{"name":"b","distribution":"normal","params":{"mean":2,"std":1}}],"objective_function":"a+b"})");
  std::string_view sa = json::get_object_text(sens, "sensitivity_analysis");
  // The base outcome is the objective at the variables' means, 1 + 2.
  EXPECT_EQ(json::get_float(sa, "base_outcome", NAN), 3.0);
  // The request leaves runs at its default of 10000, yet the analysis reports 2000 samples.
  EXPECT_EQ(json::get_int(sa, "n_samples", 0), 2000);
  // For a sum of independent variables, each first-order index is that variable's share of the
  // variance: 9 / 10 for a and 1 / 10 for b.
  EXPECT_NEAR(json::get_float(json::get_object_text(sa, "first_order_sobol"), "a", NAN), 0.9, 0.08);
  EXPECT_NEAR(json::get_float(json::get_object_text(sa, "first_order_sobol"), "b", NAN), 0.1, 0.03);

  // Bootstrap of the mean: standard error near s / sqrt(n).
  const std::string boot = reply(
      R"({"engine_type":"bootstrap","runs":4000,"seed":2,"bootstrap_config":{"historical_data":[1,2,3,4,5,6,7,8,9,10]}})");
  std::string_view br = json::get_object_text(boot, "bootstrap_result");
  EXPECT_EQ(json::get_float(br, "observed_value", NAN), 5.5);
  // Resampling draws from the ten values themselves, so their variance is taken with divisor n:
  // 8.25 for 1 to 10, which gives an error of about 0.908.
  EXPECT_NEAR(json::get_float(br, "standard_error", NAN), std::sqrt(8.25 / 10), 0.06);

  // MCMC on normal data: the posterior mean sits near the sample mean.
  const std::string mcmc = reply(
      R"({"engine_type":"mcmc","runs":3000,"seed":5,"mcmc_config":{"observed_data":[9.8,10.4,10.1,9.6,10.2,10.0,9.9,10.3]}})");
  std::string_view post = json::get_object_text(json::get_object_text(mcmc, "mcmc_result"), "posterior");
  // The eight observations sum to 80.3, and 80.3 / 8 = 10.0375.
  EXPECT_NEAR(json::get_float(json::get_object_text(post, "mean"), "mean", NAN), 10.0375, 0.08);
  // Runs counts the samples kept in each chain, so the total is a multiple of it: 12000 = 4 x
  // 3000.
  EXPECT_EQ(json::get_int(json::get_object_text(mcmc, "mcmc_result"), "total_samples", 0), 12000);

  // GBM: E[X_T] = X0 e^(mu T).
  const std::string ts = reply(
      R"({"engine_type":"time_series","runs":20000,"seed":7,"time_series_config":{"drift":0.1,"volatility":0.2,"dt":0.25,"horizons":[4]}})");
  // Four steps of 0.25 make T = 1, so the expected mean is 100 e^0.1, about 110.52. With 20000
  // paths its standard error is about 0.16.
  EXPECT_NEAR(num(ts, "summary", "mean"), 100 * std::exp(0.1), 0.5);
}

// var_95 and cvar_95 of an envelope (its "risk" object).
struct Risk {
  double var, cvar;
};

Risk risk_of(std::string_view env) {
  // A reply without the object or its members yields NaN, which fails the equality checks that use
  // it.
  std::string_view r = json::get_object_text(env, "risk");
  return {json::get_float(r, "var_95", NAN), json::get_float(r, "cvar_95", NAN)};
}

// The x of every CDF point: below 200 outcomes, every outcome in ascending order.
std::vector<double> cdf_outcomes(std::string_view env) {
  std::vector<double> xs;
  // The points are kept in reply order, so the result is already sorted and its length is the
  // number of listed points.
  for (std::string_view p : json::split_array(json::get_array_text(json::get_object_text(env, "cdf_data"), "points")))
    xs.push_back(json::get_float(p, "x", NAN));
  return xs;
}

// cvar_95 is the mean of the outcomes at or below var_95 (the 5th percentile,
// element floor(5 (n - 1) / 100) of the ascending outcomes), ties included.
TEST(SimulationEngines, CvarIsTheMeanOfTheOutcomesAtOrBelowVar) {
  // Outcomes known by hand. lhs puts one uniform outcome in each stratum
  // [k, k + 1); the first 2^m - 1 Sobol points in one dimension are k / 2^m.
  const std::string u20 = R"("variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":20}}])";
  const std::string u101 = R"("variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":101}}])";
  const std::string u1 = R"("variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}])";
  struct Hand {
    std::string request;
    double var, cvar;
  };
  // The objectives use floor to turn a random position inside a stratum into a known whole number,
  // so these results do not depend on the seed: any x in [k, k + 1) gives k + 1. The last row
  // contains a closing parenthesis followed by a quote, which would end a plain raw string; hence
  // the j delimiter.
  const Hand hand[] = {
      // 1..20: element 0, the least, is alone at or below it.
      {R"({"engine_type":"lhs","runs":20,"seed":1,)" + u20 + R"j(,"objective_function":"floor(x)+1"})j", 1.0, 1.0},
      // 1..101: element 5 is 6; the mean of 1..6.
      {R"({"engine_type":"lhs","runs":101,"seed":1,)" + u101 + R"j(,"objective_function":"floor(x)+1"})j", 6.0, 3.5},
      // k/128 for k = 1..127: element 6 is 7/128; the mean of 1/128..7/128.
      {R"({"engine_type":"qmc_sobol","runs":127,)" + u1 + "}", 0.0546875, 0.03125},
      // floor((k + 1) / 4): 0 0 1 1 1 1 2 2 2 2 3 ...; element 6 is 2 and its
      // ties run to element 9: (0 + 0 + 4 x 1 + 4 x 2) / 10.
      {R"({"engine_type":"qmc_sobol","runs":127,)" + u1 + R"j(,"objective_function":"floor((x*128+1)/4)"})j", 2.0, 1.2},
      // -127..-1: element 6 is -121; the mean of -127..-121.
      {R"({"engine_type":"qmc_sobol","runs":127,)" + u1 + R"j(,"objective_function":"-floor(x*128)"})j", -121.0, -124.0},
  };
  // These cases need no reference program, so they stand ahead of the NumPy requirement.
  for (const Hand& h : hand) {
    const Risk r = risk_of(reply(h.request));
    EXPECT_EQ(r.var, h.var) << h.request;
    EXPECT_EQ(r.cvar, h.cvar) << h.request;
  }

  // Every engine that answers the envelope, below 200 outcomes so that the
  // CDF lists them all: var_95 and cvar_95 from NumPy on those outcomes.
  VORN_NEED_REFERENCE(vt::python_imports("numpy"), "python3-numpy");
  // Every request must produce fewer than 200 outcomes in total. For mcmc the total is runs times
  // chains, so 90 runs with 2 chains give 180.
  const std::string requests[] = {
      R"({"engine_type":"monte_carlo","runs":150,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})",
      R"({"engine_type":"lhs","runs":150,"seed":2,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})",
      R"({"engine_type":"qmc_sobol","runs":150,"variables":[{"name":"a","distribution":"normal","params":{"mean":0,"std":1}},{"name":"b","distribution":"uniform","params":{"low":0,"high":1}}],"objective_function":"a - b"})",
      R"({"engine_type":"sensitivity","runs":150,"seed":5,"variables":[{"name":"a","distribution":"uniform","params":{"low":0,"high":1}},{"name":"b","distribution":"uniform","params":{"low":0,"high":10}}],"objective_function":"a - b"})",
      R"({"engine_type":"importance_sampling","runs":150,"seed":2,"variables":[{"name":"loss","distribution":"normal","params":{"mean":0,"std":1}}],"importance_sampling_config":{"target_threshold":-2,"tail_direction":"lower"}})",
      R"({"engine_type":"bootstrap","runs":150,"seed":4,"bootstrap_config":{"historical_data":[3,1,4,1,5,9,2,6,-5,3.5]}})",
      R"({"engine_type":"mcmc","runs":90,"seed":6,"mcmc_config":{"burn_in":100,"chains":2,"observed_data":[4.9,5.1,5.3,5.0]}})",
      R"({"engine_type":"scenario","runs":150,"seed":9,"variables":[{"name":"demand","distribution":"normal","params":{"mean":100,"std":10}}],"objective_function":"demand * 3 - 290","scenario_config":{"scenarios":[{"name":"base","probability":0.7},{"name":"boom","probability":0.3,"variables":{"demand":150}}]}})",
      R"({"engine_type":"decision_tree","runs":150,"seed":10,"decision_tree_config":{"paths":[{"label":"build","probability":0.6,"variables":[{"name":"v","distribution":"uniform","params":{"low":5,"high":15}}],"objective_function":"v - 8"},{"label":"wait","probability":0.4}]}})",
      R"({"engine_type":"compare","runs":150,"seed":11,"scenarios":[{"name":"a","variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":1}}]},{"name":"b","variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":3}}]}]})",
  };
  // Per list: var_95, the tail's sum in ascending order over its count, and
  // NumPy's own mean of the tail.
  std::string script =
      "def tail(x):\n"
      "    x = np.sort(np.array(x, dtype=float)); v = x[(5 * (x.size - 1)) // 100]; t = x[x <= v]\n"
      "    print(repr(float(v)), repr(float(np.cumsum(t)[-1] / t.size)), repr(float(t.mean())))\n";
  // Entry k belongs to the k-th tail call in the script. The two must grow together and in the
  // same order, because the results are matched by position alone.
  std::vector<std::pair<std::string, Risk>> seen;
  for (const std::string& req : requests) {
    const std::string out = reply(req);
    std::vector<std::string_view> envs;
    // A compare reply holds one envelope per scenario, so it adds two entries here where the other
    // engines add one.
    if (json::get_string(out, "engine_type") == "compare") {
      for (std::string_view item : json::split_array(json::get_array_text(out, "compare_results")))
        envs.push_back(json::get_object_text(item, "envelope"));
    } else {
      envs.push_back(out);
    }
    for (std::string_view env : envs) {
      const std::vector<double> xs = cdf_outcomes(env);
      // This guards the comparison: if the CDF had been thinned, NumPy would be working on a
      // different sample from the engine.
      ASSERT_EQ(static_cast<int64_t>(xs.size()), json::get_int(env, "scenarios_run", -1)) << req;
      script += "tail(" + vt::json_list(xs) + ")\n";
      seen.emplace_back(req, risk_of(env));
    }
  }
  // time_series: 101 terminal values, every one of them a percentile of the
  // last horizon's fan (level p reads element p).
  std::string levels;
  // Builds the list 0,1,...,100 with no comma before the first level.
  for (int p = 0; p <= 100; ++p) levels += (p ? "," : "") + std::to_string(p);
  const std::string ts_req =
      R"({"engine_type":"time_series","runs":101,"seed":12,"time_series_config":{"horizons":[12],"pct_levels":[)" +
      levels + "]}}";
  // This reply has no CDF to read the outcomes from. With 101 runs, level p picks element floor(p
  // x 100 / 100) = p, so the 101 levels return the whole sorted sample.
  const std::string ts = reply(ts_req);
  const std::vector<std::string_view> fan =
      json::split_array(json::get_array_text(json::get_object_text(ts, "time_series_result"), "fan_chart"));
  // One horizon was requested, so the single chart entry is also the terminal one.
  ASSERT_EQ(fan.size(), 1u);
  std::vector<double> terminal;
  for (int p = 0; p <= 100; ++p) terminal.push_back(json::get_float(fan[0], "p" + std::to_string(p), NAN));
  script += "tail(" + vt::json_list(terminal) + ")\n";
  seen.emplace_back(ts_req, risk_of(ts));

  const std::vector<double> ref = vt::numpy_numbers(script, "simulation_cvar");
  // The script prints three numbers per call, so a different total would shift every comparison
  // below.
  ASSERT_EQ(ref.size(), 3 * seen.size());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const auto& [req, r] = seen[k];
    EXPECT_EQ(r.var, ref[3 * k]) << req;
    // The exact comparison is with a running sum in ascending order divided by the count, which is
    // the engine's own order of addition. NumPy's mean adds in another order and may differ in the
    // last digits, so it gets a relative tolerance.
    EXPECT_EQ(r.cvar, ref[3 * k + 1]) << req;
    EXPECT_NEAR(r.cvar, ref[3 * k + 2], 1e-13 * std::fabs(ref[3 * k + 2])) << req;
    // Equality is allowed, since it happens when every outcome in the tail equals var_95.
    EXPECT_LE(r.cvar, r.var) << req;
  }
}

// 20,000 standard normals, on the parallel path (one chunk, no seed) and the
// serial one (two objectives keep it serial; the envelope is the first's),
// and GBM terminal values: the figures tests/oracles/simulation_engines.py
// derives, where NumPy's mean of the tail agrees. The mean of the worst 5% of
// N(0, 1) is -phi(1.645) / 0.05 = -2.063, its 2nd percentile -2.054.
TEST(SimulationEngines, CvarOfTwentyThousandRuns) {
  struct Golden {
    const char* request;
    double var, cvar;
  };
  // In each case var_95 is element floor(5 x 19999 / 100) = 999 of the sorted outcomes, so cvar_95
  // averages the 1000 smallest. For the GBM row the exact 5th percentile is 100 exp(0.1 - 0.02 -
  // 1.645 x 0.2), about 78, near the pinned value.
  const Golden cases[] = {
      {R"({"engine_type":"monte_carlo","runs":20000,"workers":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})",
       -1.6493832545795568, -2.0415388504187812},
      {R"({"engine_type":"monte_carlo","runs":20000,"seed":3,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"objective_function":"x | 2*x"})",
       -1.6488221882401435, -2.058190935409723},
      {R"({"engine_type":"time_series","runs":20000,"seed":7,"time_series_config":{"drift":0.1,"volatility":0.2,"dt":0.25,"horizons":[4]}})",
       77.70726667361842, 71.7317263172289},
  };
  for (const Golden& g : cases) {
    const Risk r = risk_of(reply(g.request));
    EXPECT_EQ(r.var, g.var) << g.request;
    EXPECT_EQ(r.cvar, g.cvar) << g.request;
    // Strictly below here, because the tail of a continuous sample holds many different values.
    EXPECT_LT(r.cvar, r.var) << g.request;
  }
}

TEST(SimulationEngines, OverTheSocket) {
  // A single worker serves the whole test, so each request below sees the state left by the ones
  // before it.
  vt::WorkerProcess w(WORKER_TEST_BIN);
  const std::string seeded =
      R"({"engine_type":"lhs","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})";
  std::string a = vt::call(w, seeded);
  // The same hash as through input mode: the route a request takes must not affect its result.
  EXPECT_EQ(json::get_string(a, "result_hash"), "fe266fcffa4f230f3d0bb619788dda02022fca02870e14d1fe49c22c15104447");
  vt::Client c = w.connect();
  // Without a seed the process-wide state continues: two calls differ.
  auto first = c.request(R"({"engine_type":"monte_carlo","runs":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})");
  auto second = c.request(R"({"engine_type":"monte_carlo","runs":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})");
  ASSERT_TRUE(first && second);
  // An equal pair would mean that the worker starts its random state afresh for each unseeded
  // request.
  EXPECT_NE(*first, *second);
  auto err = c.request(R"({"engine_type":"lhs","runs":9000000000000000000,"variables":[{"name":"x"}]})");
  ASSERT_TRUE(err);
  // Over the socket an exception becomes a failure reply to that one request, while the worker and
  // the connection carry on.
  EXPECT_TRUE(vt::is_dispatch_failure(*err)) << *err;
  auto again = c.request(seeded);  // still serving
  ASSERT_TRUE(again);
  // Two unseeded runs have moved the random state since the first seeded call, so an identical
  // reply shows that the seed resets it completely.
  EXPECT_EQ(*again, a);
  auto nf = c.request(R"({"engine_type":"mcmc","mcmc_config":{"chains":0,"observed_data":[1]}})");
  ASSERT_TRUE(nf);
  // A non-finite result is still a normal reply with its own text, not a dispatch failure.
  EXPECT_EQ(*nf, R"({"error":"non_finite_result"})");
}

}  // namespace
