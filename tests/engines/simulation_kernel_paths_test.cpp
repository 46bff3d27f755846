// The parallel kernel's builds (portable and FMA/AVX2 chunk bodies, batched
// objective program and per-run evaluation) against each other, and the
// summary's bisection histogram against the counting loop. Literal samples
// come from the kernel model in tests/oracles/simulation_engines.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "engines/formula.h"
#include "engines/simulation/engines.h"
#include "engines/simulation/output.h"
#include "engines/simulation/request.h"

namespace sim = vorn::engines::sim;
namespace formula = vorn::engines::formula;

namespace {

// One forced kernel setup: which build runs, and whether the objective goes through the batched
// program or is evaluated run by run. The name is only printed when a comparison fails.
struct Path {
  sim::KernelPath path;
  bool batched;
  const char* name;
};

// The order matters, because other tests pick entries by index: kPaths[0] is the reference every
// comparison uses, and kPaths[2] is the entry that forces the FMA build. New setups belong at the
// end.
constexpr Path kPaths[] = {
    {sim::KernelPath::portable, false, "portable, per-run objective"},
    {sim::KernelPath::portable, true, "portable, batched objective"},
    {sim::KernelPath::fma, false, "fma, per-run objective"},
    {sim::KernelPath::fma, true, "fma, batched objective"},
};

// Forces a setup for the length of a scope. The destructor goes back to automatic selection with
// batching on, not to whatever was set before, so a nested ForcedPath would end the outer one's
// effect early.
struct ForcedPath {
  explicit ForcedPath(const Path& p) { sim::set_kernel_path_for_testing(p.path, p.batched); }
  ~ForcedPath() { sim::set_kernel_path_for_testing(sim::KernelPath::automatic, true); }
};

// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 become different, and a
// NaN equals a NaN with the same payload, where == would fail on it. Objectives that give
// non-finite values can therefore be compared too.
std::vector<uint64_t> bits(const std::vector<double>& v) {
  std::vector<uint64_t> b(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) b[i] = std::bit_cast<uint64_t>(v[i]);
  return b;
}

// The samples are computed before the local guard is destroyed, so the forced path covers the
// whole call and is gone once the caller has the result.
std::vector<double> samples(const sim::SimulationRequest& r, const formula::ParsedFormula& f, bool has_objective,
                            int64_t workers, bool pool, const Path& p) {
  ForcedPath forced(p);
  return sim::parallel_samples(r, f, has_objective, workers, pool);
}

// Every path and chunk layout against the portable build with per-run
// evaluation, which is the kernel's plain serial form.
void expect_all_paths_equal(const std::string& request, std::initializer_list<int64_t> chunk_counts) {
  sim::SimulationRequest r = sim::parse_simulation_request(request);
  sim::Objective obj = sim::parse_objective(r, 0);
  for (int64_t w : chunk_counts) {
    // The reference is taken afresh for each chunk count, so builds are compared with each other
    // at the same count, and a sample may depend on how the runs are split without failing here.
    const auto reference = bits(samples(r, obj.parsed, obj.present, w, false, kPaths[0]));
    for (const Path& p : kPaths) {
      // Without this skip, a machine where the FMA build is not available would be asked to run
      // it.
      if (p.path == sim::KernelPath::fma && !sim::kernel_fma_available()) continue;
      // The reference ran without the pool, so both values are tried. For kPaths[0] the first pass
      // repeats the reference call, which also checks that a second run gives the same samples.
      for (bool pool : {false, true})
        EXPECT_EQ(bits(samples(r, obj.parsed, obj.present, w, pool, p)), reference)
            << p.name << ", W=" << w << ", pool " << pool << ": " << request;
    }
  }
}

// AVX2 and FMA read from CPUID here, apart from the kernel's own check: both
// instruction sets, and the OS saving the YMM state.
bool cpu_runs_avx2_fma() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // The OSXSAVE bit has to be tested before xgetbv below, since that instruction faults when the
  // OS has not enabled it.
  if (!(c & bit_FMA) || !(c & bit_AVX) || !(c & bit_OSXSAVE)) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // Mask 6 is bits 1 and 2 of XCR0, the SSE and AVX register state. Both must be set: a value of 2
  // means the upper YMM halves are not kept across context switches.
  if ((lo & 6u) != 6u) return false;
  // AVX2 is reported in another leaf, 7 with subleaf 0, and this call overwrites the leaf 1
  // registers, so their bits must have been read by now.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
#else
  return false;
#endif
}

TEST(SimulationKernelPaths, FmaBuildIsSelectedWhereTheCpuRunsIt) {
  const bool cpu = cpu_runs_avx2_fma();
  // VORN_CPU_BASELINE=1 (the baseline test pass) keeps every kernel on its
  // baseline build whatever the CPU runs.
  const char* baseline = std::getenv("VORN_CPU_BASELINE");
  // The null test comes first because a std::string cannot be built from a null pointer. Just the
  // exact value "1" turns the FMA build off; unset, empty or "0" leaves the CPU's answer standing.
  const bool selected = cpu && !(baseline && std::string(baseline) == "1");
  EXPECT_EQ(sim::kernel_fma_available(), selected);
  const sim::KernelPath expected = selected ? sim::KernelPath::fma : sim::KernelPath::portable;
  EXPECT_EQ(sim::kernel_path_in_use(), expected);
  {
    // Forcing the portable build needs no CPU support, so this part runs before the skip.
    ForcedPath forced(kPaths[0]);
    EXPECT_EQ(sim::kernel_path_in_use(), sim::KernelPath::portable);
  }
  if (!selected) GTEST_SKIP() << "the FMA build is not selected here: only the portable build runs";
  {
    ForcedPath forced(kPaths[2]);
    EXPECT_EQ(sim::kernel_path_in_use(), sim::KernelPath::fma);
  }
  // The guard above has been destroyed, so this checks that automatic selection is back in force.
  EXPECT_EQ(sim::kernel_path_in_use(), sim::KernelPath::fma);
}

TEST(SimulationKernelPaths, ProfitModelIdenticalOnEveryPathAndChunkCount) {
  // 4099 runs do not divide evenly by 2, 7, 15 or 64 (4099 = 64 * 64 + 3), so the chunks cannot
  // all be the same size, and 5000 asks for more chunks than there are runs.
  expect_all_paths_equal(
      R"({"runs":4099,"variables":[)"
      R"({"name":"units","distribution":"normal","params":{"mean":10000,"std":1500}},)"
      R"({"name":"price","distribution":"triangular","params":{"low":8,"mode":10,"high":14}},)"
      R"({"name":"unit_cost","distribution":"lognormal","params":{"mean":1.6,"std":0.15}},)"
      R"({"name":"fixed","distribution":"uniform","params":{"low":20000,"high":30000}},)"
      R"({"name":"churn","distribution":"beta","params":{"alpha":2,"beta":8}}],)"
      R"("objective_function":"units * (1 - churn) * (price - unit_cost) - fixed"})",
      {1, 2, 7, 15, 64, 5000});
}

TEST(SimulationKernelPaths, EveryKindIdenticalOnEveryPath) {
  // Each entry starts at the distribution's value and leaves the variable object open for the loop
  // to close. Some kinds appear more than once to cover different parameter ranges: gamma with
  // shape 0.7 and 3, poisson with lambda 4 and 50, a pert of zero width, vonmises with kappa 0.
  const char* kinds[] = {
      R"("normal","params":{"mean":3,"std":2})", R"("uniform","params":{"low":-1,"high":4})",
      R"("triangular","params":{"low":1,"mode":2,"high":5})", R"("lognormal","params":{"mean":0.1,"std":0.5})",
      R"("beta","params":{"alpha":0.5,"beta":3})", R"("exponential","params":{"rate":2})",
      R"("weibull","params":{"shape":1.5,"scale":2})", R"("gamma","params":{"shape":0.7,"scale":2})",
      R"("gamma","params":{"shape":3,"scale":1})", R"("pert","params":{"low":1,"likely":2,"high":6})",
      R"("pert","params":{"low":2,"likely":2,"high":2})", R"("bernoulli","params":{"p":0.3})",
      R"("poisson","params":{"lambda":4})", R"("poisson","params":{"lambda":50})",
      R"("student_t","params":{"df":4,"loc":1,"scale":2})", R"("cauchy","params":{})",
      R"("laplace","params":{"mu":1,"b":2})", R"("pareto","params":{"alpha":3,"x_min":1})",
      R"("gumbel","params":{})", R"("rayleigh","params":{"sigma":2})", R"("arcsine","params":{})",
      R"("logistic","params":{})", R"("halfnormal","params":{"sigma":3})",
      R"("vonmises","params":{"mu":1,"kappa":2})", R"("vonmises","params":{"kappa":0})",
      R"("neg_binomial","params":{"r":3,"p":0.4})", R"("hypergeometric","params":{"N":50,"K":20,"n":10})",
      R"("hypergeometric","params":{"N":1e12,"K":3e11,"n":1e6})", R"("constant","params":{"value":7})",
  };
  for (const char* k : kinds) {
    std::string x = std::string(R"({"name":"x","distribution":)") + k + "}";
    // With no objective in the request, this compares the samples made without a formula.
    expect_all_paths_equal(R"({"runs":1037,"variables":[)" + x + "]}", {1, 3});
    // The second variable makes two kinds share a run and feeds both to an objective. The j
    // delimiter is needed because the formula ends in a parenthesis followed by a quote, which
    // would close a plain raw string.
    expect_all_paths_equal(R"({"runs":1037,"variables":[)" + x +
                               R"(,{"name":"y","distribution":"normal","params":{"mean":1,"std":1}}],)"
                               R"j("objective_function":"x * y - x / (y + 0.5) + sqrt(abs(x))"})j",
                           {1, 3});
  }
}

TEST(SimulationKernelPaths, ObjectiveOperatorsIdenticalBatchedAndPerRun) {
  // Division by zero, constant subexpressions and powers of a negative base are included on
  // purpose: whatever value they give, both ways of evaluating must give the same bits.
  const char* objectives[] = {
      "a / 0 + b / (a - a)",
      "max(a, 0.5) + min(b, 9) * log(b) + exp(a) - pow(b, 2) % 7 + a ^ 3",
      "clip(a * 10, 2, 7) + clip(b, 0.1) + sin(a) * cos(b) + tan(a) + floor(b) + ceil(a) + round(b * 3)",
      ("-a + gamma(b) + erf(a) + norm_cdf(a) + norm_pdf(b) + factorial(3) + comb(6, 2) + sign(-b) + hypot(a, b) + "
       "log1p(a) + expm1(a) + log10(b) + log2(b) + asin(a) + acos(a) + atan(b) + fibonacci(5)"),
      "if(a - 0.5, b, a) * 2",  // if is evaluated per run
      "0 * 2 + a",
      "(((((a))))) * ((b - (a - (b - (a - 1)))))",
      // Signs after operators, exponents, and a negative base's powers.
      "a*1e-3 + b*-2 - -a + 2^-1 + --b + (a - b)^2 + (a - b)^3 + (a - b)^-1 + (a - 1)^b + -a^2",
  };
  // The formula is pasted into the JSON unescaped, so an entry must not contain quotes or
  // backslashes.
  for (const char* o : objectives)
    expect_all_paths_equal(std::string(R"({"runs":2003,"variables":[)"
                                       R"({"name":"a","distribution":"uniform","params":{"low":0,"high":1}},)"
                                       R"({"name":"b","distribution":"exponential","params":{"rate":0.5}}],)"
                                       R"("objective_function":")") +
                               o + "\"}",
                           {1, 4});
}

// A hand-built list: a chain deeper than the evaluator's depth limit, an
// unknown code, a child index out of range and a var_ref past the values.
TEST(SimulationKernelPaths, HandBuiltObjectiveReadsLikeEvalFormula) {
  sim::SimulationRequest r = sim::parse_simulation_request(
      R"({"runs":1500,"variables":[{"name":"a","distribution":"normal","params":{"mean":1,"std":1}}]})");
  using formula::FormulaNode;
  for (int shape = 0; shape < 4; ++shape) {
    // The nodes are built directly, past the parser, to get shapes a formula text need not
    // produce. Node 0 reads variable 0, and later nodes refer to their children by index, with -1
    // for an absent child.
    formula::ParsedFormula f;
    f.nodes.push_back(FormulaNode{vorn::numeric::op_var_ref, 0.0, 0, -1, -1, -1});
    if (shape == 0) {
      // The child index is worked out before the push, so each negation points at the node before
      // it: the first at 0, the last at 4999, which makes a chain of 5001 nodes.
      for (int i = 0; i < 5000; ++i)
        f.nodes.push_back(FormulaNode{vorn::numeric::op_neg, 0.0, -1, static_cast<int64_t>(f.nodes.size()) - 1, -1, -1});
    } else if (shape == 1) {
      f.nodes.push_back(FormulaNode{99, 0.0, -1, 0, -1, -1});
      f.nodes.push_back(FormulaNode{vorn::numeric::op_add, 0.0, -1, 0, 1, -1});
    } else if (shape == 2) {
      // Child 7 is past the end of this four-node list, and the subtraction after it lacks its
      // second child. The addition joins both, so each reaches the result.
      f.nodes.push_back(FormulaNode{vorn::numeric::op_mul, 0.0, -1, 0, 7, -1});
      f.nodes.push_back(FormulaNode{vorn::numeric::op_sub, 0.0, -1, 0, -1, -1});
      f.nodes.push_back(FormulaNode{vorn::numeric::op_add, 0.0, -1, 1, 2, -1});
    } else {
      // The request has one variable, so index 3 has no value behind it. The clip then uses this
      // node as its second argument and leaves the third absent.
      f.nodes.push_back(FormulaNode{vorn::numeric::op_var_ref, 0.0, 3, -1, -1, -1});
      f.nodes.push_back(FormulaNode{vorn::numeric::op_clip, 0.0, -1, 0, 1, -1});
    }
    // The root is the last node pushed, so each shape must add its top operation last.
    f.root = static_cast<int64_t>(f.nodes.size()) - 1;
    const auto reference = bits(samples(r, f, true, 3, false, kPaths[0]));
    for (const Path& p : kPaths) {
      if (p.path == sim::KernelPath::fma && !sim::kernel_fma_available()) continue;
      EXPECT_EQ(bits(samples(r, f, true, 3, true, p)), reference) << p.name << ", shape " << shape;
    }
  }
}

TEST(SimulationKernelPaths, SamplesMatchTheKernelModel) {
  sim::SimulationRequest r = sim::parse_simulation_request(
      R"({"runs":1000,"variables":[)"
      R"({"name":"x","distribution":"normal","params":{"mean":3,"std":2}},)"
      R"({"name":"y","distribution":"lognormal","params":{"mean":0.1,"std":0.5}},)"
      R"({"name":"z","distribution":"exponential","params":{"rate":2}},)"
      R"({"name":"w","distribution":"arcsine","params":{"low":0,"high":1}}],)"
      R"j("objective_function":"x * y - z / (w + 0.5)"})j");
  sim::Objective obj = sim::parse_objective(r, 0);
  for (const Path& p : kPaths) {
    if (p.path == sim::KernelPath::fma && !sim::kernel_fma_available()) continue;
    auto s = samples(r, obj.parsed, obj.present, 3, true, p);
    // These are exact comparisons with no tolerance. The other kernel tests set builds against
    // each other and would pass if all of them changed alike; these literals would not. 1000 / 3
    // is 333.3, so indexes 333 and 334 lie where an even split into three chunks has its first
    // boundary.
    EXPECT_EQ(s[0], 3.117473819607021) << p.name;
    EXPECT_EQ(s[1], 5.149716359744343) << p.name;
    EXPECT_EQ(s[333], 4.567741767531277) << p.name;
    EXPECT_EQ(s[334], 2.7708154833893146) << p.name;
    EXPECT_EQ(s[998], -0.3630190410832208) << p.name;
    EXPECT_EQ(s[999], 1.7154535427914268) << p.name;
  }
}

// Collects the number after every "count": in order of appearance; stoll stops at the first
// character that is not part of the number. The key must be written without a space before the
// colon, and a reply without it gives an empty list.
std::vector<int64_t> reply_counts(const std::string& reply) {
  std::vector<int64_t> counts;
  const std::string key = "\"count\":";
  for (std::size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1))
    counts.push_back(std::stoll(reply.substr(at + key.size())));
  return counts;
}

// The counting loop of the histogram, on the sorted list.
std::vector<int64_t> loop_counts(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const double lo = x.front(), hi = x.back();
  // When all values are equal the range is widened by 1: {5, 5, 5} gets a width of 0.02, and all
  // three land in bin 0.
  const double top = lo == hi ? lo + 1.0 : hi;
  double width = (top - lo) / 50.0;
  // A range of a few of the smallest subnormals divided by 50 rounds to zero, which would make the
  // division below meaningless.
  if (width <= 0.0) width = 1.0;
  std::vector<int64_t> counts(50, 0);
  for (double v : x) {
    double q = (v - lo) / width;
    // Converting a double outside the int64 range is undefined, so it is tested first. A NaN fails
    // both comparisons and also takes INT64_MIN, which the clamp turns into bin 0.
    int64_t b = q >= -0x1p63 && q < 0x1p63 ? static_cast<int64_t>(q) : INT64_MIN;
    // The largest value belongs to the last bin: for values 0 to 5 the width is 0.1, so 5 gives
    // 50, clamped to 49.
    counts[static_cast<std::size_t>(std::clamp<int64_t>(b, 0, 49))]++;
  }
  return counts;
}

TEST(SimulationSummary, BisectionHistogramEqualsTheCountingLoop) {
  // The lists cover signed zeros, equal values, tiny and huge ranges, and values on bin edges:
  // steps of 0.5 over 0 to 5 are five widths apart, so rounding decides the bin.
  std::vector<std::vector<double>> lists = {
      {-0.0, 0.0, 0.0, -0.0, 1.0, 2.0, -3.0, 0.02, 0.06, 0.1},
      {5.0, 5.0, 5.0},
      {1e-300, 2e-300, 0.0, 3e-300},
      {-1e150, 1e150, 0.0, 7.0},
      {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0},
  };
  std::vector<double> spread;
  for (int i = 0; i < 20000; ++i) spread.push_back(std::sin(i * 0.37) * 1000.0 + (i % 50) * 0.02);
  lists.push_back(spread);
  int compared = 0;
  for (const auto& list : lists) {
    // The summary works on a copy, so loop_counts gets the list in its original order whatever the
    // call does to x.
    std::vector<double> x = list;
    sim::JsonText none;
    std::string reply = sim::summarize_samples(x, static_cast<int64_t>(x.size()), {"v", "t", "m"}, 0.6, 0.4, none);
    if (reply == sim::kNonFiniteReply) continue;
    EXPECT_EQ(reply_counts(reply), loop_counts(list)) << reply.substr(0, 200);
    ++compared;
  }
  // A list skipped for a non-finite reply is not counted, so this fails if any list went
  // uncompared.
  EXPECT_EQ(compared, static_cast<int>(lists.size()));
}

}  // namespace
