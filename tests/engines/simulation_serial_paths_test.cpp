// The serial Monte Carlo loop's batched builds (portable and FMA/AVX2, words
// drawn ahead, objective program) against its run-by-run form: the same
// reply text and the same process-wide random state afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_state.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/request.h"

namespace sim = vorn::engines::sim;
namespace rnd = vorn::random;

namespace {

// Runs one request through run_monte_carlo in its run-by-run form, then in the batched form on
// each kernel the machine has, and expects equal replies and equal random state. The kernel choice
// and the random state are both process-wide, so run() sets them anew for each execution.
// ForcedPath returns the choice to automatic and batched when run() ends, and expect_paths_equal
// finishes by reseeding the random state.
struct ForcedPath {
  ForcedPath(sim::KernelPath path, bool batched) { sim::set_kernel_path_for_testing(path, batched); }
  ~ForcedPath() { sim::set_kernel_path_for_testing(sim::KernelPath::automatic, true); }
};

// The state is kept beside the reply because words drawn ahead but not given back would leave the
// text right and only the next request wrong.
struct Outcome {
  std::string reply;
  rnd::RandomState after;
};

// The request is parsed (and reseeded, when it has a seed) from `before`.
Outcome run(const std::string& request, const rnd::RandomState& before, sim::KernelPath path, bool batched) {
  ForcedPath forced(path, batched);
  // Must come before the parse, which may reseed this same state; set afterwards, it would wipe
  // out the request's seed.
  rnd::process_random_state() = before;
  sim::SimulationRequest r = sim::parse_simulation_request(request);
  // Braced initializers are evaluated left to right, so the state is copied only after the
  // simulation has finished with it.
  Outcome o{sim::run_monte_carlo(r, sim::StreamReply::envelope), rnd::process_random_state()};
  return o;
}

// The reference is recomputed for each start, because an unseeded request gives a different reply
// from each of them.
void expect_paths_equal(const std::string& request) {
  // Fresh, mid-block and at a block's end: an unseeded request continues there.
  std::vector<rnd::RandomState> starts(3);
  rnd::reseed(starts[1], 77);
  rnd::next_word(starts[1]);
  rnd::reseed(starts[2], 78);
  for (int i = 0; i < 4; ++i) rnd::next_word(starts[2]);
  for (const rnd::RandomState& before : starts) {
    const Outcome ref = run(request, before, sim::KernelPath::portable, false);
    // Portable appears here again because the reference ran it unbatched; this time batching is
    // on.
    for (sim::KernelPath path : {sim::KernelPath::portable, sim::KernelPath::fma}) {
      if (path == sim::KernelPath::fma && !sim::kernel_fma_available()) continue;
      const Outcome got = run(request, before, path, true);
      EXPECT_EQ(got.reply, ref.reply) << request;
      // The four fields are checked one by one, so a failure shows which part of the state has
      // drifted.
      EXPECT_EQ(got.after.key, ref.after.key) << request;
      EXPECT_EQ(got.after.counter, ref.after.counter) << request;
      EXPECT_EQ(got.after.buffer, ref.after.buffer) << request;
      EXPECT_EQ(got.after.next, ref.after.next) << request;
    }
  }
  // Leaves a fixed state behind, so that later tests do not depend on which request ran last.
  rnd::reseed_random_state(0);
}

// A discrete variable with a single outcome, 1. The objectives in this file never name it, so it
// adds a variable without entering their formulas.
const char* kSelector = R"({"name":"path","distribution":"discrete","params":{"values":[1],"probabilities":[1]}})";

// The seed argument is raw JSON spliced in after the run count, so it must bring its own leading
// comma; an empty one leaves the request unseeded.
std::string profit(int64_t runs, const std::string& seed) {
  return std::string(R"({"runs":)") + std::to_string(runs) + seed + R"(,"variables":[)" +
         R"({"name":"units","distribution":"normal","params":{"mean":10000,"std":1500}},)"
         R"({"name":"price","distribution":"triangular","params":{"low":8,"mode":10,"high":14}},)"
         R"({"name":"unit_cost","distribution":"lognormal","params":{"mean":1.6,"std":0.15}},)"
         R"({"name":"fixed","distribution":"uniform","params":{"low":20000,"high":30000}},)"
         R"({"name":"churn","distribution":"beta","params":{"alpha":2,"beta":8}},)" +
         kSelector + R"(],"objective_function":"units * (1 - churn) * (price - unit_cost) - fixed"})";
}

TEST(SimulationSerialPaths, ProfitModelAtEveryBatchEdge) {
  // The counts straddle multiples of 64: 65 is 64 + 1, 129 is 2 * 64 + 1, and 3001 is 46 * 64 +
  // 57, a long run with a partial tail.
  for (int64_t runs : {1, 2, 63, 64, 65, 129, 1000, 3001}) {
    expect_paths_equal(profit(runs, R"(,"seed":42)"));
    expect_paths_equal(profit(runs, ""));
  }
}

TEST(SimulationSerialPaths, EveryKindAndObjectiveShape) {
  // Each entry supplies the distribution name and the params member after it. Some are extreme on
  // purpose: with mean and std both 1e308, a normal draw more than about 0.8 deviations above the
  // mean exceeds the largest double, near 1.8e308. The pert with 2, 2, 2 has no width at all.
  const char* kinds[] = {
      R"("normal","params":{"mean":3,"std":2})", R"("uniform","params":{"low":-1,"high":4})",
      R"("triangular","params":{"low":1,"mode":2,"high":5})", R"("lognormal","params":{"mean":0.1,"std":0.5})",
      R"("lognormal","params":{"mean":700,"std":30})", R"("lognormal","params":{"mean":-700,"std":1e308})",
      R"("normal","params":{"mean":1e308,"std":1e308})",
      R"("beta","params":{"alpha":0.5,"beta":3})", R"("exponential","params":{"rate":2})",
      R"("weibull","params":{"shape":1.5,"scale":2})", R"("gamma","params":{"shape":0.7,"scale":2})",
      R"("pert","params":{"low":1,"likely":2,"high":6})", R"("pert","params":{"low":2,"likely":2,"high":2})",
      R"("bernoulli","params":{"p":0.3})", R"("poisson","params":{"lambda":4})",
      R"("poisson","params":{"lambda":50})", R"("student_t","params":{"df":4,"loc":1,"scale":2})",
      R"("cauchy","params":{})", R"("laplace","params":{"mu":1,"b":2})", R"("pareto","params":{"alpha":3,"x_min":1})",
      R"("gumbel","params":{})", R"("rayleigh","params":{"sigma":2})", R"("arcsine","params":{})",
      R"("logistic","params":{})", R"("halfnormal","params":{"sigma":3})",
      R"("vonmises","params":{"mu":1,"kappa":2})", R"("vonmises","params":{"kappa":0})",
      R"("neg_binomial","params":{"r":3,"p":0.4})", R"("hypergeometric","params":{"N":50,"K":20,"n":10})",
      R"("hypergeometric","params":{"N":1e12,"K":3e11,"n":1e6})", R"("constant","params":{"value":7})",
      R"("discrete","params":{"values":[1,2,5],"probabilities":[0.2,0.5,0.3]})",
      R"("categorical","params":{"categories":["a","b"],"probabilities":[0.4,0.6]})",
  };
  // Kinds such as bernoulli can draw x = 0, so y / x also divides by zero, and the forms must
  // agree on that result too.
  const char* objectives[] = {
      "", "x * y - x / (y + 0.5) + sqrt(abs(x))", "if(x - 0.5, y, x) * 2", "x - y | x * y | y / x",
      "clip(x * 10, 2, 7) + max(y, 0.5) % 3 + 0",
  };
  for (const char* k : kinds)
    for (const char* o : objectives) {
      const std::string x = std::string(R"({"name":"x","distribution":)") + k + "}";
      // 131 runs are 2 * 64 + 3, so each combination also has a short remainder.
      expect_paths_equal(std::string(R"({"runs":131,"seed":5,"variables":[)") + x +
                         R"(,{"name":"y","distribution":"normal","params":{"mean":1,"std":1}},)" + kSelector +
                         R"(],"objective_function":")" + o + "\"}");
    }
}

TEST(SimulationSerialPaths, SmallRequestsWithoutADiscreteVariable) {
  expect_paths_equal(
      R"({"runs":999,"variables":[{"name":"a","distribution":"gamma","params":{"shape":2}}],"objective_function":"a * 2"})");
  // With no variables the objective is a constant, yet the random state afterwards must still
  // match.
  expect_paths_equal(R"({"runs":10,"seed":1,"variables":[],"objective_function":"1 + 2"})");
}

}  // namespace
