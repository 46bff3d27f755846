// Request model, samplers, quantiles, statistics, envelope and the parallel
// kernel of the simulation engines. Known answers and seeded values come
// from an independent model, tests/oracles/simulation_engines.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/parallel.h"
#include "core/random_state.h"
#include "core/sha256.h"
#include "core/work_meter.h"
#include "engines/simulation/distributions.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"
#include "engines/simulation/request.h"
#include "engines/simulation/stats.h"
#include "numeric/introsort.h"

namespace sim = vorn::engines::sim;
namespace rnd = vorn::random;

namespace {

// Exercises the simulation building blocks in-process: the random generator, request parser,
// statistics and sort, envelope writer, quantiles, serial samplers and the parallel kernel. The
// serial draws share one random state for the whole process, and parsing a request that carries a
// seed positions it, so many tests call the parser only for that effect and must do so before
// drawing. One table of distribution cases with a common moment check serves both the serial
// samplers and the kernel, so a row added there is tested on both paths. Most expectations are
// exact doubles, which makes the order of arithmetic part of what is checked.
TEST(SimulationRandom, PhiloxKnownAnswersAndWordOrder) {
  auto b = rnd::philox4x32_10({0, 0, 0, 0}, 0);
  EXPECT_EQ(b[0], 0x6627e8d5u);
  EXPECT_EQ(b[1], 0xe169c58du);
  EXPECT_EQ(b[2], 0xbc57ac4cu);
  EXPECT_EQ(b[3], 0x9b00dbd8u);
  auto ones = rnd::philox4x32_10({0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}, 0xffffffffffffffffull);
  EXPECT_EQ(ones[0], 0x408f276du);
  EXPECT_EQ(ones[3], 0x6d5451fdu);

  // The result is dropped on purpose: parsing seeds the process-wide state. Seed 0 must then hand
  // out the four words of the all-zero block above in index order, and the fifth word must come
  // from the following block.
  sim::parse_simulation_request(R"({"seed":0})");
  const uint32_t expected[5] = {0x6627e8d5u, 0xe169c58du, 0xbc57ac4cu, 0x9b00dbd8u, 0xf8e4cca4u};
  for (uint32_t w : expected) EXPECT_EQ(rnd::next_random_word(), w);
  sim::parse_simulation_request(R"({"seed":0})");
  // Parsed again because the loop above moved the stream on. The first word supplies the leading
  // bits of the uniform: 0x6627e8d5 / 2^32 is about 0.39904647.
  EXPECT_EQ(rnd::random_uniform(), 0.3990464708489645);
  sim::parse_simulation_request(R"({"seed":42})");
  EXPECT_EQ(rnd::random_uniform(), 0.6129598811894158);
}

TEST(SimulationRequest, Defaults) {
  sim::SimulationRequest r = sim::parse_simulation_request("{}");
  EXPECT_EQ(r.engine_type, "monte_carlo");
  EXPECT_EQ(r.runs, 10000);
  // -1 is what an absent seed reads as; 0 is a real seed, so the two must stay distinct.
  EXPECT_EQ(r.seed, -1);
  EXPECT_EQ(r.workers, 0);
  EXPECT_FALSE(r.stream);
  EXPECT_EQ(r.checkpoint_every, 1000);
  EXPECT_EQ(r.expected_value_weight, 0.6);
  EXPECT_EQ(r.downside_risk_weight, 0.4);
  EXPECT_EQ(r.variable_count, 0);
  EXPECT_EQ(r.objective_count, 1);
  // A missing objective still counts as one objective with empty text, so the list has an element
  // even for an empty request.
  EXPECT_EQ(r.objectives, std::vector<std::string>{""});
  EXPECT_FALSE(r.has_time_series_config || r.has_decision_tree_config || r.has_importance_sampling_config ||
               r.has_scenario_config || r.has_bootstrap_config || r.has_mcmc_config);
  // Without a time series config the horizons and percentile levels stay empty; their own defaults
  // appear only once that config is present.
  EXPECT_TRUE(r.horizons.empty());
  EXPECT_TRUE(r.pct_levels.empty());
}

TEST(SimulationRequest, MemberRules) {
  struct Case {
    const char* json;
    int64_t runs, checkpoint;
    bool stream;
  };
  // Runs are raised to at least 1 and the checkpoint interval to at least 100: 0 and -5 give 1
  // run, 5 gives 100, while 101 passes unchanged. A fraction is cut off, so 3.7 runs become 3, and
  // null reads as the default.
  const Case cases[] = {
      {R"({"runs":0,"checkpoint_every":5})", 1, 100, false},
      {R"({"runs":-5,"checkpoint_every":100})", 1, 100, false},
      {R"({"runs":2,"checkpoint_every":101,"stream":true})", 2, 101, true},
      {R"({"runs":3.7,"stream":false})", 3, 1000, false},
      // An Int is a whole number in any form.
      {R"({"runs":1e3,"checkpoint_every":2.5e2,"stream":null})", 1000, 250, false},
      {R"({"runs":null,"checkpoint_every":null})", 10000, 1000, false},
  };
  for (const Case& c : cases) {
    sim::SimulationRequest r = sim::parse_simulation_request(c.json);
    EXPECT_EQ(r.runs, c.runs) << c.json;
    EXPECT_EQ(r.checkpoint_every, c.checkpoint) << c.json;
    EXPECT_EQ(r.stream, c.stream) << c.json;
  }
  // Unlike runs, a negative seed is kept as given and is not folded into -1.
  EXPECT_EQ(sim::parse_simulation_request(R"({"seed":-7})").seed, -7);
  EXPECT_EQ(sim::parse_simulation_request(R"({"seed":null})").seed, -1);
  EXPECT_EQ(sim::parse_simulation_request(R"({"seed":4.2e1})").seed, 42);
  // A value of another type is refused, never read as the default.
  for (const char* refused : {R"({"seed":"42"})", R"({"stream":"true"})", R"({"stream":1})", R"({"runs":"5"})"})
    EXPECT_THROW(sim::parse_simulation_request(refused), vorn::InvalidArgument) << refused;
  // The scoring weights default one by one: naming only expected_value leaves the other at 0.4,
  // and the pair is not rescaled to sum to 1.
  auto w = sim::parse_simulation_request(R"({"scoring":{"expected_value":0.9}})");
  EXPECT_EQ(w.expected_value_weight, 0.9);
  EXPECT_EQ(w.downside_risk_weight, 0.4);
}

TEST(SimulationRequest, VariablesCorrelationsObjectivesConfigs) {
  // Each entry here triggers one parsing rule: too few probabilities, a kind name in the wrong
  // case, a table without values, missing params, a repeated name, unusable correlations and a
  // trailing separator in the objective.
  sim::SimulationRequest r = sim::parse_simulation_request(R"({
    "variables":[
      {"name":"d","distribution":"discrete","params":{"values":[1,2,3],"probabilities":[0.5,0.5]}},
      {"name":"n","distribution":"Normal","params":{"value":7}},
      {"name":"c","distribution":"categorical","params":{"probabilities":[0.2,0.3,0.5]}},
      {"name":"a","distribution":"normal","params":{"mean":1,"std":2}},
      {"name":"a","distribution":"pert"}],
    "correlations":[{"variables":["a","d"],"coefficient":0.5},{"variables":["a"]},{"variables":["zz","a"]}],
    "objective_function":"a + d | a*2 |",
    "time_series_config":{"initial_value":50},
    "bootstrap_config":{ },
    "mcmc_config":{}})");
  // Asserted rather than expected, because the lines below index up to variable 4.
  ASSERT_EQ(r.variable_count, 5);
  EXPECT_EQ(r.variables[0].kind, sim::kDiscrete);
  // Three values but only two probabilities: the running sums 0.5 and 1.0 are carried on to the
  // third value, so the cumulative table is as long as the values.
  EXPECT_EQ(r.discrete_cumulative[0], (std::vector<double>{0.5, 1.0, 1.0}));
  // Kind names are case-sensitive. "Normal" is not matched, so the variable becomes a constant
  // that takes its number from "value".
  EXPECT_EQ(r.variables[1].kind, sim::kConstant);
  EXPECT_EQ(r.variables[1].p0, 7.0);
  // Tables are numbered by the variables that need one, not by variable position: the discrete
  // variable holds table 0, so the categorical at position 2 gets table 1. Its values are the
  // indices 0, 1, 2.
  EXPECT_EQ(r.variables[2].table_index, 1);
  EXPECT_EQ(r.discrete_values[1], (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(r.discrete_cumulative[1], (std::vector<double>{0.2, 0.5, 1.0}));
  // The second "a" has no params at all, so these are the pert defaults.
  EXPECT_EQ(r.variables[4].p1, 0.5);
  EXPECT_EQ(r.variables[4].p3, 4.0);
  // The count covers all three entries as written, while the list keeps the usable one: an entry
  // with a single name and one naming the unknown "zz" are dropped.
  EXPECT_EQ(r.correlation_count, 3);
  ASSERT_EQ(r.correlations.size(), 1u);
  EXPECT_EQ(r.correlations[0].index_a, 4);  // duplicate names resolve to the last
  EXPECT_EQ(r.correlations[0].index_b, 0);
  // The text is split at each bar and trimmed, and the trailing bar leaves a third, empty
  // objective.
  EXPECT_EQ(r.objectives, (std::vector<std::string>{"a + d", "a*2", ""}));
  EXPECT_EQ(r.objective_count, 3);
  EXPECT_TRUE(r.has_time_series_config);
  // With no mean level given for the ou model, it follows initial_value.
  EXPECT_EQ(r.ou_mu, 50.0);
  EXPECT_EQ(r.horizons, std::vector<int64_t>{1});
  EXPECT_EQ(r.pct_levels, (std::vector<int64_t>{5, 10, 25, 50, 75, 90, 95}));
  EXPECT_TRUE(r.has_bootstrap_config);  // an object with a space inside is present
  // An object written as {} with nothing between the braces counts as absent, in contrast to the
  // bootstrap config above.
  EXPECT_FALSE(r.has_mcmc_config);
}

TEST(SimulationStats, Figures) {
  std::vector<double> v = {1, 2, 3, 4};
  // The count is passed apart from the vector, so a prefix can be measured: the first two values
  // average 1.5.
  EXPECT_EQ(sim::stats_mean(v, 4), 2.5);
  EXPECT_EQ(sim::stats_mean(v, 2), 1.5);
  EXPECT_TRUE(std::isnan(sim::stats_mean(v, 0)));
  // The variance takes the mean from the caller and divides by n - 1: (2.25 + 0.25 + 0.25 + 2.25)
  // / 3. One value would divide by zero, so it answers 0.
  EXPECT_EQ(sim::stats_sample_variance(v, 4, 2.5), 1.6666666666666667);
  EXPECT_EQ(sim::stats_sample_variance(v, 1, 1.0), 0.0);
  EXPECT_EQ(sim::stats_percentile_sorted({}, 0, 50), 0.0);
  // Percentile levels outside 0 to 100 are clamped, so 150 reads the largest element and -10 the
  // smallest.
  EXPECT_EQ(sim::stats_percentile_sorted(v, 4, 150), 4.0);
  EXPECT_EQ(sim::stats_percentile_sorted(v, 4, -10), 1.0);
  std::vector<double> big(10000);
  for (int i = 0; i < 10000; ++i) big[static_cast<std::size_t>(i)] = i;
  // The element at floor(p (n - 1) / 100) is returned without interpolation: 5 x 9999 / 100 =
  // 499.95 gives index 499, and 99 x 9999 / 100 = 9899.01 gives 9899.
  EXPECT_EQ(sim::stats_percentile_sorted(big, 10000, 5), 499.0);
  EXPECT_EQ(sim::stats_percentile_sorted(big, 10000, 99), 9899.0);
}

TEST(SimulationStats, SortShapes) {
  const int n = 100000;
  // Ascending, descending, all equal, two alternating values, and 1000 distinct values repeated
  // 100 times each: shapes on which a careless pivot choice makes a quicksort quadratic.
  std::vector<std::vector<double>> inputs(5, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    inputs[0][static_cast<std::size_t>(i)] = i;
    inputs[1][static_cast<std::size_t>(i)] = n - i;
    inputs[2][static_cast<std::size_t>(i)] = 7;
    inputs[3][static_cast<std::size_t>(i)] = i % 2;
    inputs[4][static_cast<std::size_t>(i)] = static_cast<double>((i * 7919L) % 1000);
  }
  for (auto& in : inputs) {
    vorn::numeric::introsort(in, n);
    EXPECT_TRUE(std::is_sorted(in.begin(), in.end()));
  }
  std::vector<double> partial = {5, 4, 3, 2, 1, 0};
  // Only the first three elements are sorted; the rest must stay where they are.
  vorn::numeric::introsort(partial, 3);
  EXPECT_EQ(partial, (std::vector<double>{3, 4, 5, 2, 1, 0}));
  std::vector<double> seventeen;
  for (int i = 17; i > 0; --i) seventeen.push_back(i);
  vorn::numeric::introsort(seventeen, 17);
  EXPECT_TRUE(std::is_sorted(seventeen.begin(), seventeen.end()));
}

// The pieces of the sort that the library module stats answers one by one.
TEST(SimulationStats, SortPieces) {
  std::vector<double> v = {5, 3, 8, 1, 9, 2, 7};
  // Both bounds are inclusive. The pivot 5 lands on its final index 3, with the smaller values
  // left of it and the larger ones right, neither side sorted yet.
  EXPECT_EQ(vorn::numeric::introsort_partition(v, 0, 6), 3);
  EXPECT_EQ(v, (std::vector<double>{1, 3, 2, 5, 9, 8, 7}));
  struct {
    int64_t n, log2;
  } logs[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {17, 4}, {1023, 9}, {1024, 10}, {INT64_MAX, 62}};
  // The logarithm is rounded down, 1023 giving 9 and 1024 giving 10, and any count below 1 answers
  // 0.
  for (auto c : logs) EXPECT_EQ(vorn::numeric::introsort_ilog2(c.n), c.log2) << c.n;
  struct {
    // The level is clamped first, then the index is kept at 0 or above. For the largest count,
    // even level 100 times n - 1 exceeds 64 bits, so the row expecting INT64_MAX - 1 demands
    // arithmetic that does not overflow there.
    int64_t n, p, k;
  } index[] = {{5, 50, 2}, {5, -10, 0}, {5, 250, 4}, {10000, 99, 9899}, {0, 50, 0},
               {-3, 50, 0}, {INT64_MAX, INT64_MAX, INT64_MAX - 1}, {3, INT64_MIN, 0}};
  for (auto c : index) EXPECT_EQ(sim::stats_percentile_index(c.n, c.p), c.k) << c.n << " " << c.p;
  // no count reads the first element, as floor(p (n - 1) / 100) raised to 0 does
  EXPECT_EQ(sim::stats_percentile_sorted(std::vector<double>{10, 20}, 0, 50), 10.0);
  std::vector<double> signs = {-1, -0.0, 0, 2, std::nan(""), -3};
  // Only -1 and -3 count: neither negative zero nor NaN compares below zero. A count of 4 stops
  // before the NaN and the -3, and a negative count looks at nothing.
  EXPECT_EQ(sim::stats_count_below_zero(signs, 6), 2);
  EXPECT_EQ(sim::stats_count_below_zero(signs, 4), 1);
  EXPECT_EQ(sim::stats_count_below_zero(signs, -1), 0);
}

// A reversed range of n values takes n - 1 placements and n (n - 1) / 2
// moves, each paid to the call: exactly that many steps succeed, one fewer
// fails the call.
TEST(SimulationStats, InsertionSortPaysItsSteps) {
  const int n = 1000;
  std::vector<double> reversed(n);
  for (int i = 0; i < n; ++i) reversed[static_cast<std::size_t>(i)] = n - i;
  // 999 placements and 499500 moves make 500499 steps, scaled by the cost of one. n has to stay a
  // constant: converting an int to uint64_t in braces compiles only for a constant expression.
  const uint64_t steps = (uint64_t{n - 1} + uint64_t{n} * (n - 1) / 2) * vorn::guard::kFewOps;
  {
    // The inner block closes this budget before the second one is opened below.
    vorn::guard::CallScope call(steps);
    std::vector<double> a = reversed;
    vorn::numeric::introsort_insertion(a, 0, n - 1);
    EXPECT_EQ(vorn::guard::call_steps_left(), 0u);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    // The budget is already at zero here, so even a single charged step would throw.
    vorn::numeric::introsort_insertion(a, 5, 5);  // a range it does not sort costs nothing
  }
  vorn::guard::CallScope call(steps - 1);
  std::vector<double> b = reversed;
  EXPECT_THROW(vorn::numeric::introsort_insertion(b, 0, n - 1), std::runtime_error);
}

TEST(SimulationOutput, EdgeEnvelopesAndHash) {
  // The hashed line is version, engine type, runs, mean, std, loss probability and score, joined
  // by bars. Its score can be checked by hand: 0.6 x 1 + 0.4 x (1 - 0.0062) = 0.99752.
  EXPECT_EQ(vorn::sha256::sha256_hex("0.7.0-vorn-lhs|lhs|10000|1.25|0.5|0.0062|0.99752"),
            "9a89dac1b1a2a4a2e1540f8b15e00412ddb044350cc83370f5b3851a5768c917");
  sim::JsonText frag;
  std::vector<double> zeros(5, 0.0);
  std::string z = sim::summarize_samples(zeros, 5, {"v", "t", "m"}, 0.6, 0.4, frag);
  EXPECT_NE(z.find("\"score\":0.7,"), std::string::npos);  // mean 0 and no losses
  std::vector<double> neg(3, -2.0);
  std::string n = sim::summarize_samples(neg, 3, {"v", "t", "m"}, 0.6, 0.4, frag);
  EXPECT_NE(n.find("\"probability_of_loss\":1.0"), std::string::npos);
  EXPECT_NE(n.find("\"score\":0.0,"), std::string::npos);
  EXPECT_NE(n.find("\"n_points\":3"), std::string::npos);  // no extra point: the last x is the largest
  std::vector<double> empty;
  EXPECT_EQ(sim::summarize_samples(empty, 0, {"v", "t", "m"}, 0.6, 0.4, frag), "{\"error\":\"non_finite_result\"}");
  // One infinite outcome is enough to replace the whole envelope with the error, and so is an
  // empty sample.
  std::vector<double> inf = {1.0, HUGE_VAL};
  EXPECT_EQ(sim::summarize_samples(inf, 2, {"v", "t", "m"}, 0.6, 0.4, frag), "{\"error\":\"non_finite_result\"}");
}

TEST(SimulationQuantiles, Table) {
  // Probabilities 0 and 1 give finite ends rather than infinities, so a sample at the very edge
  // cannot spoil the outcome figures.
  EXPECT_NEAR(sim::inverse_cdf(sim::kNormal, 0.0, 0, 1, 0), -6.3609, 1e-3);
  EXPECT_NEAR(sim::inverse_cdf(sim::kNormal, 1.0, 0, 1, 0), 6.3609, 1e-3);
  // The normal quantile is an approximation, and its small offset at the median is pinned instead
  // of an exact 0.
  EXPECT_NEAR(sim::inverse_cdf(sim::kNormal, 0.5, 0, 1, 0), -1.01e-7, 2e-9);
  EXPECT_NEAR(sim::inverse_cdf(sim::kNormal, 0.975, 0, 1, 0), 1.959964, 4.5e-4);
  // A kind without an inverse here returns the probability itself, whatever its parameters.
  EXPECT_EQ(sim::inverse_cdf(sim::kGamma, 0.3, 5, 5, 0), 0.3);
  EXPECT_EQ(sim::inverse_cdf(sim::kConstant, 0.3, 9, 0, 0), 9.0);
  // The arguments are low, mode and high. With the mode at the low end only the upper branch
  // applies: 1 - sqrt((1 - 0.25) x 1 x 1).
  EXPECT_EQ(sim::inverse_cdf(sim::kTriangular, 0.25, 0, 0, 1), 1 - std::sqrt(0.75));
  EXPECT_NEAR(sim::inverse_cdf(sim::kExponential, 0.5, 2, 0, 0), std::log(2.0) / 2, 1e-9);
  EXPECT_EQ(sim::inverse_cdf(sim::kUniform, 0.25, 2, 6, 0), 3.0);
}

// One sampler kind against its own mean and variance (as this engine defines
// the odd ones), 200000 seeded draws, five standard errors.
struct KindCase {
  const char* name;
  int64_t kind;
  // What each slot means depends on the kind; slots a kind does not use are 0.
  double p0, p1, p2, p3;
  double mean, var;
};

const std::vector<KindCase>& kind_cases() {
  // Two rows follow this engine's own definitions: the pert variance is that of a beta with both
  // shapes 0.6, and the large Poisson adds the 1/12 that rounding a continuous draw to whole
  // numbers brings. Kinds without a finite mean and variance, such as Cauchy, cannot be listed
  // here.
  static const std::vector<KindCase> cases = {
      {"normal", sim::kNormal, 3, 2, 0, 0, 3, 4},
      {"uniform", sim::kUniform, 2, 6, 0, 0, 4, 16.0 / 12},
      {"triangular", sim::kTriangular, 0, 1, 3, 0, 4.0 / 3, (0 + 1 + 9 - 0 - 0 - 3) / 18.0},
      {"lognormal", sim::kLognormal, 0, 0.5, 0, 0, std::exp(0.125), (std::exp(0.25) - 1) * std::exp(0.25)},
      {"beta", sim::kBeta, 2, 3, 0, 0, 0.4, 6.0 / (25 * 6)},
      {"exponential", sim::kExponential, 2, 0, 0, 0, 0.5, 0.25},
      {"weibull", sim::kWeibull, 2, 1, 0, 0, std::tgamma(1.5), std::tgamma(2.0) - std::pow(std::tgamma(1.5), 2)},
      {"gamma", sim::kGamma, 2.5, 2, 0, 0, 5, 10},
      {"gamma_small", sim::kGamma, 0.5, 1, 0, 0, 0.5, 0.5},
      {"pert", sim::kPert, 0, 0.5, 1, 4, 0.5, 0.36 / (1.44 * 2.2)},
      {"bernoulli", sim::kBernoulli, 0.3, 0, 0, 0, 0.3, 0.21},
      {"poisson", sim::kPoisson, 4, 0, 0, 0, 4, 4},
      {"poisson_large", sim::kPoisson, 50, 0, 0, 0, 50, 50 + 1.0 / 12},
      {"student_t", sim::kStudentT, 5, 1, 2, 0, 1, 4 * 5.0 / 3},
      {"laplace", sim::kLaplace, 1, 2, 0, 0, 1, 8},
      {"pareto", sim::kPareto, 5, 1, 0, 0, 1.25, 5.0 / (16 * 3)},
      {"gumbel", sim::kGumbel, 1, 2, 0, 0, 1 + 0.5772156649 * 2, 3.141592653589793 * 3.141592653589793 * 4 / 6},
      {"rayleigh", sim::kRayleigh, 2, 0, 0, 0, 2 * std::sqrt(3.141592653589793 / 2),
       (4 - 3.141592653589793) * 4 / 2},
      {"arcsine", sim::kArcsine, 1, 3, 0, 0, 2, 4.0 / 8},  // the arcsine law: (b - a)^2 / 8
      {"logistic", sim::kLogistic, 1, 2, 0, 0, 1, 4 * 3.141592653589793 * 3.141592653589793 / 3},
      {"halfnormal", sim::kHalfnormal, 2, 0, 0, 0, 2 * std::sqrt(2 / 3.141592653589793),
       4 * (1 - 2 / 3.141592653589793)},
      {"neg_binomial", sim::kNegBinomial, 3, 0.4, 0, 0, 4.5, 11.25},
      {"hypergeometric", sim::kHypergeometric, 100, 50, 10, 0, 5, 10 * 0.25 * 90 / 99},
      {"constant", sim::kConstant, 7, 0, 0, 0, 7, 0},
  };
  return cases;
}

void check_moments(const KindCase& c, const std::vector<double>& x) {
  const double n = static_cast<double>(x.size());
  double mean = 0;
  for (double v : x) mean += v;
  mean /= n;
  double var = 0;
  for (double v : x) var += (v - mean) * (v - mean);
  var /= n - 1;
  // The standard error uses the expected variance, not the measured one. For the normal row it is
  // sqrt(4 / 200000), about 0.0045, so the mean may be off by 0.022. The constant row has none,
  // and the 1e-12 keeps its bound above zero.
  double se = std::sqrt(c.var / n);
  EXPECT_NEAR(mean, c.mean, 5 * se + 1e-12) << c.name;
  // The variance check uses a loose relative bound (heavy-ish tails included).
  EXPECT_NEAR(var, c.var, 0.06 * c.var + 1e-12) << c.name;
}

TEST(SimulationSamplers, MeansAndVariances) {
  for (const KindCase& c : kind_cases()) {
    // Reseeded for each kind, so adding or moving a row in the table does not change the draws of
    // the others.
    sim::parse_simulation_request(R"({"seed":12345})");
    std::vector<double> x(200000);
    for (double& v : x) v = sim::sample_distribution(c.kind, {}, {}, c.p0, c.p1, c.p2, c.p3);
    check_moments(c, x);
  }
}

TEST(SimulationSamplers, OddKindsAndEdges) {
  sim::parse_simulation_request(R"({"seed":9})");
  // Cauchy: median at the location, quartiles at loc +- s.
  std::vector<double> x(100001);
  for (double& v : x) v = sim::sample_distribution(sim::kCauchy, {}, {}, 1, 2, 0, 0);
  std::sort(x.begin(), x.end());
  // A Cauchy has no mean to compare, so order statistics stand in. With 100001 sorted draws,
  // elements 25000, 50000 and 75000 are exactly the quartiles and the median.
  EXPECT_NEAR(x[50000], 1.0, 0.1);
  EXPECT_NEAR(x[25000], 1.0 - 2.0, 0.05);
  EXPECT_NEAR(x[75000], 1.0 + 2.0, 0.05);
  // von Mises: symmetric about mu, within the series' range; kappa 0 uniform on [0, 2 pi).
  double sum = 0;
  for (int i = 0; i < 50000; ++i) {
    double v = sim::sample_distribution(sim::kVonMises, {}, {}, 1.0, 2.0, 0, 0);
    EXPECT_LE(std::fabs(v - 1.0), 2.82);
    // There is a lower bound too: this sampler's draws keep at least 0.32 away from mu, on either
    // side of it.
    EXPECT_GE(std::fabs(v - 1.0), 0.32);
    sum += v;
  }
  EXPECT_NEAR(sum / 50000, 1.0, 0.03);
  for (int i = 0; i < 1000; ++i) {
    // With kappa 0 the location 5 must play no part, and the draw covers the whole circle from 0.
    double v = sim::sample_distribution(sim::kVonMises, {}, {}, 5.0, 0.0, 0, 0);
    EXPECT_TRUE(v >= 0 && v < 6.283185307179586);
  }
  // A huge concentration collapses to mu exactly instead of overflowing on the way.
  EXPECT_EQ(sim::sample_distribution(sim::kVonMises, {}, {}, 0.25, 1e200, 0, 0), 0.25);
  // Discrete: inclusive test and fallback to the last value; categorical by index.
  std::vector<double> vals = {10, 20}, cum = {0.2, 0.5};
  double s20 = 0;
  for (int i = 0; i < 10000; ++i) s20 += sim::sample_distribution(sim::kDiscrete, vals, cum, 0, 0, 0, 0) == 20;
  EXPECT_NEAR(s20 / 10000, 0.8, 0.02);
  // With no table at all, both table kinds answer 0 instead of reading an element.
  EXPECT_EQ(sim::sample_distribution(sim::kCategorical, {}, {}, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(sim::sample_distribution(sim::kDiscrete, {}, {}, 0, 0, 0, 0), 0.0);
  // Draw counts: a normal takes four words; pert with high = low draws nothing.
  for (int64_t kind : {int64_t{4}, int64_t{6}, int64_t{99}}) EXPECT_EQ(sim::sample_distribution(kind, {}, {}, 3, 0, 0, 0), 3.0);
  sim::parse_simulation_request(R"({"seed":1})");
  sim::sample_distribution(sim::kPert, {}, {}, 2, 2, 2, 4);
  sim::sample_distribution(sim::kPoisson, {}, {}, 1e-17, 0, 0, 0);
  sim::sample_distribution(sim::kNormal, {}, {}, 0, 1, 0, 0);
  // If the three calls took four words together, this is the fifth word of seed 1. The replay
  // below skips four words and must meet the same one, so an extra draw by the pert or the tiny
  // Poisson would show.
  uint32_t after = rnd::next_random_word();
  sim::parse_simulation_request(R"({"seed":1})");
  for (int i = 0; i < 4; ++i) rnd::next_random_word();
  EXPECT_EQ(rnd::next_random_word(), after);
  // Hypergeometric with K = N draws min(n, N); huge parameters end quickly.
  EXPECT_EQ(sim::sample_hypergeometric(5, 5, 8), 5.0);
  EXPECT_EQ(sim::sample_hypergeometric(100, 0, 8), 0.0);
  // The parameters are far too large to simulate draw by draw, so the check is that the call
  // returns and stays between 0 and n.
  double big = sim::sample_hypergeometric(1e300, 5e299, 1e18);
  EXPECT_TRUE(big >= 0 && big <= 1e18);
  EXPECT_TRUE(std::isnan(sim::sample_hypergeometric(NAN, 5, 8)) || sim::sample_hypergeometric(NAN, 5, 8) >= 0);
  EXPECT_GE(sim::sample_poisson(31), 0.0);
}

sim::SimulationRequest one_variable(const KindCase& c, int64_t runs) {
  // Built by hand rather than parsed, which leaves the process-wide random state alone and all
  // other members at their defaults.
  sim::SimulationRequest r;
  r.runs = runs;
  sim::Variable v;
  v.name = "x";
  v.kind = c.kind;
  v.p0 = c.p0, v.p1 = c.p1, v.p2 = c.p2, v.p3 = c.p3;
  r.variables = {v};
  r.variable_count = 1;
  // The same variable is stored a second time as columns. Both forms must be kept in step, or code
  // reading one would see a different variable from code reading the other.
  r.variable_names = {"x"};
  r.variable_kinds = {c.kind};
  r.variable_p0 = {c.p0};
  r.variable_p1 = {c.p1};
  r.variable_p2 = {c.p2};
  r.variable_p3 = {c.p3};
  return r;
}

TEST(SimulationParallel, KernelSamplersMatchTheirDistributions) {
  for (const KindCase& c : kind_cases()) {
    sim::SimulationRequest r = one_variable(c, 200000);
    sim::Objective none;
    // With no objective present the outcome is the variable itself, so the kernel's samples can be
    // held against the same moments as the serial draws.
    check_moments(c, sim::parallel_samples(r, none.parsed, false, 8, true));
  }
}

TEST(SimulationParallel, IndependentOfPoolThreadsAndRunsFirstSamples) {
  KindCase mixed = {"gamma", sim::kGamma, 2.5, 2, 0, 0, 5, 10};
  // 100003 is not divisible by 3, 8 or 64, so the chunks come out uneven, and a worker count of
  // 200000 asks for more chunks than there are runs.
  sim::SimulationRequest r = one_variable(mixed, 100003);
  r.objectives = {"x*2 + sqrt(x)"};
  sim::Objective obj = sim::parse_objective(r, 0);
  for (int64_t w : {1, 3, 8, 64, 200000}) {
    // Pool and inline runs are compared at the same worker count only. Changing the count changes
    // how the runs are divided into chunks, and equality across counts is not claimed.
    auto pooled = sim::parallel_samples(r, obj.parsed, obj.present, w, true);
    auto inline_run = sim::parallel_samples(r, obj.parsed, obj.present, w, false);
    EXPECT_EQ(pooled, inline_run) << "W=" << w;
  }
  KindCase uni = {"uniform", sim::kUniform, 0, 1, 0, 0, 0.5, 1.0 / 12};
  sim::SimulationRequest u = one_variable(uni, 1000);
  sim::Objective none;
  auto s = sim::parallel_samples(u, none.parsed, false, 1, true);
  // One chunk and no seed still gives set values, because the kernel does not draw from the
  // process-wide state.
  EXPECT_EQ(s[0], 0.3255999917610545);
  EXPECT_EQ(s[1], 0.6786178994129528);
  EXPECT_EQ(s[2], 0.315419156382741);
}

// A hypergeometric variable, then a uniform, over two chunks: x + y shows the
// count and, through the uniform, how many words the draw took. Rows from the
// kernel model in tests/oracles/simulation_engines.py.
TEST(SimulationParallel, HypergeometricCountsAndWordsOnBothBuilds) {
  struct Row {
    // N, K and n are the parameters; s0, s1 and s999 are the first, second and last outcome, the
    // last one from the second chunk.
    double N, K, n, s0, s1, s999;
  };
  // The whole part is the count and the fraction is y: 6.2426 means 6 successes and y = 0.2426.
  // The rows with n = 10 and n = 15 out of 10 agree because n is capped at N. The rows with N = 0,
  // K = 0 or a negative n all count 0 and share their y values.
  const Row rows[] = {
      {50, 20, 10, 6.242599789600142, 3.235974102904333, 5.59912109861683},
      {10, 10, 3, 3.315419156382741, 3.600539605544776, 3.3388269502381824},
      {10, 4, 10, 4.847848410926165, 4.857422948597605, 4.333412040135513},
      {10, 4, 15, 4.847848410926165, 4.857422948597605, 4.333412040135513},
      {10.5, 4.2, 3.7, 2.2486323714336165, 1.153563188596836, 1.3182417824725654},
      {2.5, 2.5, 9, 3.315419156382741, 3.600539605544776, 3.3388269502381824},
      {0, 5, 3, 0.8651082805559357, 0.315419156382741, 0.28602171530060194},
      {10, 0, 3, 0.8651082805559357, 0.315419156382741, 0.28602171530060194},
      {10, 5, -2, 0.8651082805559357, 0.315419156382741, 0.28602171530060194},
      {1e12, 3e11, 1e6, 300454.182282637, 299692.3914998669, 299773.9646536084},
      {3e9, 1e9, 5, 3.1822826370078756, 1.3914998669189844, 1.9646536083996728},
      {2147483649, 1000, 3, 0.1822826370078755, 0.3914998669189844, 0.9646536083996728},
  };
  for (sim::KernelPath path : {sim::KernelPath::portable, sim::KernelPath::fma}) {
    // Both arithmetic paths are held to the same exact figures; the fused one is skipped on
    // processors without it.
    if (path == sim::KernelPath::fma && !sim::kernel_fma_available()) continue;
    sim::set_kernel_path_for_testing(path);
    for (const Row& row : rows) {
      char text[400];
      // 17 significant digits bring a double back unchanged, so the parser sees exactly the
      // parameters of the row.
      std::snprintf(text, sizeof text,
                    R"({"runs":1000,"variables":[{"name":"x","distribution":"hypergeometric",)"
                    R"("params":{"N":%.17g,"K":%.17g,"n":%.17g}},)"
                    R"({"name":"y","distribution":"uniform","params":{"low":0,"high":1}}],"objective_function":"x + y"})",
                    row.N, row.K, row.n);
      sim::SimulationRequest r = sim::parse_simulation_request(text);
      sim::Objective obj = sim::parse_objective(r, 0);
      auto s = sim::parallel_samples(r, obj.parsed, obj.present, 2, true);
      EXPECT_EQ(s[0], row.s0) << text;
      EXPECT_EQ(s[1], row.s1) << text;
      EXPECT_EQ(s[999], row.s999) << text;
    }
  }
  // The path choice is global. The checks above are EXPECTs, which do not leave the function, so
  // this reset is reached even after a mismatch and later tests run on the automatic choice.
  sim::set_kernel_path_for_testing(sim::KernelPath::automatic);
}

TEST(SimulationLimits, HugeSizesThrowBeforeAllocating) {
  KindCase uni = {"uniform", sim::kUniform, 0, 1, 0, 0, 0.5, 1.0 / 12};
  // The count itself fits in 64 bits, but that many doubles would need eight times as many bytes,
  // so the size has to be refused before any allocation.
  sim::SimulationRequest r = one_variable(uni, 9000000000000000000);
  EXPECT_THROW(sim::run_monte_carlo(r, sim::StreamReply::empty), std::length_error);
  EXPECT_THROW(sim::run_lhs(r), std::length_error);
  r.has_time_series_config = true;
  // Here the runs are few and the number of steps is what is too large.
  r.horizons = {1000000000000};
  r.runs = 10;
  EXPECT_THROW(sim::run_time_series(r), std::length_error);
  // The burn-in alone must trigger the refusal, since only one run is asked for.
  sim::SimulationRequest m = sim::parse_simulation_request(
      R"({"runs":1,"mcmc_config":{"burn_in":9000000000000000000,"observed_data":[1,2]}})");
  EXPECT_THROW(sim::run_mcmc(m), std::length_error);
}

}  // namespace
