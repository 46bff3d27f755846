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
#include "support/test_client.h"

namespace vt = vorn::testing;
namespace json = vorn::json;

namespace {

std::string input_mode(const std::string& request) {
  vt::InputResult r = vt::run_input_mode(WORKER_TEST_BIN, request);
  EXPECT_EQ(r.status, 0) << request;
  return r.out;
}

// The reply line without its trailing line feed.
std::string reply(const std::string& request) {
  std::string out = input_mode(request);
  EXPECT_FALSE(out.empty()) << request;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

double num(std::string_view obj, std::string_view path_a, std::string_view path_b = {}) {
  std::string_view o = obj;
  if (!path_b.empty()) o = json::get_object_text(o, path_a);
  return json::get_float(o, path_b.empty() ? path_a : path_b, NAN);
}

// The hash recomputed from the envelope's own members.
std::string recomputed_hash(const std::string& env) {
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
  EXPECT_EQ(e9.rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-universal","engine_type":"monte_carlo","simulation_model":"monte_carlo","scenarios_run":1,"summary":{"mean":3.5,"median":3.5,"std":0.0,"variance":0.0},)", 0), 0u);
  EXPECT_NE(e9.find(R"({"bin_lo":3.52,"count":0})"), std::string::npos);
  EXPECT_NE(e9.find(R"("cdf_data":{"n_points":1,"points":[{"x":3.5,"cdf":1.0}]},"simulation_model":"monte_carlo","result_hash":"90db1f9f7eee3121ccfa4ab4e8cf9e54347e81d6db9df659c2eb6fdafc6b1206"})"), std::string::npos);

  const std::string sobol =
      R"({"engine_type":"qmc_sobol","runs":3,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})";
  const std::string e10 = reply(sobol);
  EXPECT_EQ(e10.rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-qmc-sobol","engine_type":"qmc_sobol","simulation_model":"qmc_sobol","scenarios_run":3,"summary":{"mean":0.5,"median":0.5,"std":0.25,"variance":0.0625},"percentiles":{"p5":0.25,"p10":0.25,"p25":0.25,"p50":0.5,"p75":0.5,"p90":0.5,"p95":0.5,"p99":0.5},"risk":{"probability_of_loss":0.0,"var_95":0.25,"cvar_95":0.25},"score":1.0,"histogram_data":{"n_bins":50,"bins":[{"bin_lo":0.25,"count":1},{"bin_lo":0.26,"count":0},)", 0), 0u);
  EXPECT_NE(e10.find(R"({"bin_lo":0.41000000000000003,"count":0})"), std::string::npos);
  EXPECT_NE(e10.find(R"({"bin_lo":0.74,"count":1}]},"cdf_data":{"n_points":3,"points":[{"x":0.25,"cdf":0.3333333333333333},{"x":0.5,"cdf":0.6666666666666666},{"x":0.75,"cdf":1.0}]},"simulation_model":"qmc_sobol","result_hash":"823e93c4704fb72dad09f4bb2d830e82cefc5c6971c7acc003157c414d29cc8e"})"), std::string::npos);
  // Seed-independent: only sequence coordinates are used.
  EXPECT_EQ(reply(sobol.substr(0, sobol.size() - 1) + R"(,"seed":77})"), e10);

  EXPECT_EQ(reply(R"({"engine_type":"time_series","runs":2,"time_series_config":{"horizons":[0]}})"),
            R"({"_proto":1,"engine_version":"0.7.0-vorn-time-series","engine_type":"time_series","simulation_model":"time_series","scenarios_run":2,"summary":{"mean":100.0,"median":100.0,"std":0.0,"variance":0.0},"percentiles":{"p5":100.0,"p10":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p90":100.0,"p95":100.0,"p99":100.0},"risk":{"probability_of_loss":0.0,"var_95":100.0,"cvar_95":100.0},"score":1.0,"time_series_result":{"model":"gbm","granularity":"month","dt_years":0.08333333333333333,"initial_value":100.0,"n_steps":0,"fan_chart":[{"t":0}],"terminal":{"mean":100.0,"std":0.0,"p5":100.0,"p25":100.0,"p50":100.0,"p75":100.0,"p95":100.0,"probability_of_loss":0.0}}})");
}

TEST(SimulationEngines, SeededDrawsAndParallelPath) {
  const std::string lhs = reply(
      R"({"engine_type":"lhs","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
  EXPECT_EQ(num(lhs, "summary", "mean"), 1.596185883395858);
  EXPECT_EQ(json::get_string(lhs, "result_hash"), "fe266fcffa4f230f3d0bb619788dda02022fca02870e14d1fe49c22c15104447");
  const std::string mc = reply(
      R"({"engine_type":"monte_carlo","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
  EXPECT_EQ(json::get_string(mc, "result_hash"), "2adff963e6ff63c24b445c3551c195ad0afd59a1569676fbf5e334e2c4cc34df");

  const std::string par =
      R"({"engine_type":"monte_carlo","runs":1000,"workers":1,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})";
  const std::string p1 = reply(par);
  EXPECT_EQ(json::get_string(p1, "engine_version"), "0.7.0-vorn-parallel");
  EXPECT_EQ(num(p1, "summary", "mean"), 0.5127084135560311);
  EXPECT_EQ(num(p1, "summary", "median"), 0.5265918125852029);
  EXPECT_NE(p1.find(R"("simulation_model":"monte_carlo","parallel":true,"workers":1,"result_hash":"f421e10dcbde6fd72f280be1f622eee2b4db0a3dbb84816d31aaf4c081b29898"})"), std::string::npos);
  // A seed moves every chunk's stream: the same seed answers the same,
  // another seed otherwise, and no seed as above.
  const std::string s5 = reply(par.substr(0, par.size() - 1) + R"(,"seed":5})");
  EXPECT_EQ(json::get_string(s5, "engine_version"), "0.7.0-vorn-parallel");
  EXPECT_NE(num(s5, "summary", "mean"), num(p1, "summary", "mean"));
  EXPECT_EQ(reply(par.substr(0, par.size() - 1) + R"(,"seed":5})"), s5);
  const std::string s0 = reply(par.substr(0, par.size() - 1) + R"(,"seed":0})");
  EXPECT_NE(num(s0, "summary", "mean"), num(s5, "summary", "mean"));
  EXPECT_NE(num(s0, "summary", "mean"), num(p1, "summary", "mean"));
  EXPECT_EQ(reply(par.substr(0, par.size() - 1) + R"(,"seed":-3})"), p1);
  const std::string many = reply(
      R"({"runs":1000,"workers":5000,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})");
  EXPECT_NE(many.find(R"("parallel":true,"workers":5000,)"), std::string::npos);
  // 999 runs stay serial, and so do two objectives and a discrete variable.
  EXPECT_EQ(json::get_string(reply(R"({"runs":999,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})"), "engine_version"),
            "0.7.0-vorn-universal");
  const std::string two = reply(
      R"({"runs":1000,"seed":1,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"objective_function":"x | x*2"})");
  EXPECT_EQ(json::get_string(two, "engine_version"), "0.7.0-vorn-universal");
  EXPECT_NE(two.find(R"("multi_output":[{"objective":"x","mean":)"), std::string::npos);
  EXPECT_NE(two.find(R"(},{"objective":"x*2","mean":)"), std::string::npos);
}

TEST(SimulationEngines, CorrelatedAndStreamingPaths) {
  const std::string corr =
      R"({"runs":20000,"seed":3,"variables":[{"name":"a","distribution":"normal","params":{"mean":0,"std":1}},{"name":"b","distribution":"normal","params":{"mean":0,"std":1}}],"correlations":[{"variables":["a","b"],"coefficient":0.8}],"objective_function":"a*b"})";
  const std::string c = reply(corr);
  EXPECT_EQ(json::get_string(c, "engine_version"), "0.7.0-vorn-universal-cholesky");
  EXPECT_NE(c.find(R"("simulation_model":"monte_carlo","correlated":true,"result_hash")"), std::string::npos);
  EXPECT_NEAR(num(c, "summary", "mean"), 0.8, 0.05);  // E[ab] is the coefficient
  EXPECT_EQ(reply(corr), c);

  const std::string stream =
      R"({"engine_type":"monte_carlo","runs":3,"seed":30,"stream":true,"variables":[{"name":"x","distribution":"discrete","params":{"values":[-1,0,2],"probabilities":[0.3333333333333333,0.3333333333333333,0.3333333333333333]}}]})";
  std::string out = input_mode(stream);
  std::size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(out.substr(0, nl),
            R"({"type":"progress","runs_completed":3,"runs_total":3,"progress":1.0,"mean":0.33333333333333337,"std":1.5275252316519465,"min":-1.0,"max":2.0,"probability_of_loss":0.3333333333333333})");
  std::string final_line = out.substr(nl + 1);
  EXPECT_EQ(final_line.rfind(R"({"type":"final","result":{"_proto":1,"engine_version":"0.7.0-vorn-streaming",)", 0), 0u);
  EXPECT_NE(final_line.find(R"("streamed":true,"checkpoint_every":1000,"result_hash":"c1ca6c6403f9e062021bd24de3c400fbf9c9c5dfaa3713aa4b3fec073fc72df5"}})"), std::string::npos);
  EXPECT_EQ(final_line.back(), '\n');
  EXPECT_EQ(final_line.find('\n'), final_line.size() - 1);  // no reply line after the final one

  std::string lines = input_mode(
      R"({"runs":250,"seed":2,"stream":true,"checkpoint_every":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":1,"std":1}}]})");
  std::vector<std::string> seen;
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
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.out.find("Unhandled exception caught during execution:"), std::string::npos);
}

TEST(SimulationEngines, EveryEngineIsReproducibleWithASeed) {
  const std::string vars =
      R"("variables":[{"name":"a","distribution":"normal","params":{"mean":10,"std":2}},{"name":"b","distribution":"gamma","params":{"shape":2,"scale":1}},{"name":"c","distribution":"categorical","params":{"probabilities":[0.5,0.5]}},{"name":"d","distribution":"student_t"}],"objective_function":"a + b*c + d")";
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
    EXPECT_EQ(json::find_member(a, "error"), json::npos) << a;
    if (json::get_string(a, "engine_type") != "time_series") {
      EXPECT_EQ(json::get_string(a, "result_hash"), recomputed_hash(a)) << req;
    }
  }
}

TEST(SimulationEngines, StatisticalChecks) {
  // Latin hypercube: one uniform on [0, 4] with 4 runs puts one outcome per stratum.
  const std::string lhs = reply(
      R"({"engine_type":"lhs","runs":4,"seed":8,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})");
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
  EXPECT_NEAR(p, 0.0013499, 5 * se);
  EXPECT_EQ(json::get_float(isr, "theta", NAN), -3.0);
  EXPECT_EQ(json::get_string(isr, "tilt_variable"), "x");
  EXPECT_NEAR(static_cast<double>(json::get_int(isr, "naive_tail_count", 0)), 10000.0, 300.0);

  // Sensitivity of a + b with variances 9 and 1.
  const std::string sens = reply(
      R"({"engine_type":"sensitivity","seed":6,"variables":[{"name":"a","distribution":"normal","params":{"mean":1,"std":3}},{"name":"b","distribution":"normal","params":{"mean":2,"std":1}}],"objective_function":"a+b"})");
  std::string_view sa = json::get_object_text(sens, "sensitivity_analysis");
  EXPECT_EQ(json::get_float(sa, "base_outcome", NAN), 3.0);
  EXPECT_EQ(json::get_int(sa, "n_samples", 0), 2000);
  EXPECT_NEAR(json::get_float(json::get_object_text(sa, "first_order_sobol"), "a", NAN), 0.9, 0.08);
  EXPECT_NEAR(json::get_float(json::get_object_text(sa, "first_order_sobol"), "b", NAN), 0.1, 0.03);

  // Bootstrap of the mean: standard error near s / sqrt(n).
  const std::string boot = reply(
      R"({"engine_type":"bootstrap","runs":4000,"seed":2,"bootstrap_config":{"historical_data":[1,2,3,4,5,6,7,8,9,10]}})");
  std::string_view br = json::get_object_text(boot, "bootstrap_result");
  EXPECT_EQ(json::get_float(br, "observed_value", NAN), 5.5);
  EXPECT_NEAR(json::get_float(br, "standard_error", NAN), std::sqrt(8.25 / 10), 0.06);

  // MCMC on normal data: the posterior mean sits near the sample mean.
  const std::string mcmc = reply(
      R"({"engine_type":"mcmc","runs":3000,"seed":5,"mcmc_config":{"observed_data":[9.8,10.4,10.1,9.6,10.2,10.0,9.9,10.3]}})");
  std::string_view post = json::get_object_text(json::get_object_text(mcmc, "mcmc_result"), "posterior");
  EXPECT_NEAR(json::get_float(json::get_object_text(post, "mean"), "mean", NAN), 10.0375, 0.08);
  EXPECT_EQ(json::get_int(json::get_object_text(mcmc, "mcmc_result"), "total_samples", 0), 12000);

  // GBM: E[X_T] = X0 e^(mu T).
  const std::string ts = reply(
      R"({"engine_type":"time_series","runs":20000,"seed":7,"time_series_config":{"drift":0.1,"volatility":0.2,"dt":0.25,"horizons":[4]}})");
  EXPECT_NEAR(num(ts, "summary", "mean"), 100 * std::exp(0.1), 0.5);
}

TEST(SimulationEngines, OverTheSocket) {
  vt::WorkerProcess w(WORKER_TEST_BIN);
  const std::string seeded =
      R"({"engine_type":"lhs","runs":1,"seed":0,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":4}}]})";
  std::string a = vt::call(w, seeded);
  EXPECT_EQ(json::get_string(a, "result_hash"), "fe266fcffa4f230f3d0bb619788dda02022fca02870e14d1fe49c22c15104447");
  vt::Client c = w.connect();
  // Without a seed the process-wide state continues: two calls differ.
  auto first = c.request(R"({"engine_type":"monte_carlo","runs":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})");
  auto second = c.request(R"({"engine_type":"monte_carlo","runs":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}]})");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  auto err = c.request(R"({"engine_type":"lhs","runs":9000000000000000000,"variables":[{"name":"x"}]})");
  ASSERT_TRUE(err);
  EXPECT_TRUE(vt::is_dispatch_failure(*err)) << *err;
  auto again = c.request(seeded);  // still serving
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, a);
  auto nf = c.request(R"({"engine_type":"mcmc","mcmc_config":{"chains":0,"observed_data":[1]}})");
  ASSERT_TRUE(nf);
  EXPECT_EQ(*nf, R"({"error":"non_finite_result"})");
}

}  // namespace
