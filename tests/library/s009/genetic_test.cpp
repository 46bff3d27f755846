// genetic on worker_s009: properties over generated populations and
// configurations that a case file cannot state. The draws come from the
// worker's shared stream, so the checks hold for any state: sizes, bounds,
// elites and fitness exactly, the normal draw's moments within five standard
// errors (the stream is fixed, so a pass is stable).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S009_BIN;
class Genetic : public LibrarySuite<kWorker> {};

const std::string M = "genetic";

struct Ind {
  std::vector<double> genes;
  double fitness = 0;
};

// The individuals of an Individual or List[Individual] reply, in order.
std::vector<Ind> individuals(const std::string& reply) {
  std::vector<Ind> out;
  const std::string key = "\"v\":[[";
  for (std::size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at)) {
    const char* p = reply.c_str() + at + key.size();
    Ind ind;
    while (*p != ']') {
      char* end = nullptr;
      ind.genes.push_back(std::strtod(p, &end));
      p = *end == ',' ? end + 1 : end;
    }
    ind.fitness = std::strtod(p + 2, nullptr);  // after "],"
    out.push_back(ind);
    at = static_cast<std::size_t>(p - reply.c_str());
  }
  return out;
}

std::string config(int64_t size, int64_t genes, double mutation, double crossover, int64_t elites, double lo,
                   double hi) {
  return R"({"__corvane_struct":"GAConfig","v":[)" + std::to_string(size) + "," + std::to_string(genes) + "," +
         json_number(mutation) + "," + json_number(crossover) + "," + std::to_string(elites) + "," +
         json_number(lo) + "," + json_number(hi) + "]}";
}

std::string population_text(const std::vector<Ind>& pop) {
  std::string s = "[";
  for (std::size_t i = 0; i < pop.size(); ++i)
    s += (i ? "," : "") + std::string(R"({"v":[)") + json_list(pop[i].genes) + "," + json_number(pop[i].fitness) +
         "]}";
  return s + "]";
}

// The built-in fitness: minus the fused sum of (g_i - i)^2.
double fitness_of(const std::vector<double>& genes) {
  double s = 0;
  for (std::size_t i = 0; i < genes.size(); ++i) {
    const double d = genes[i] - static_cast<double>(i);
    s = std::fma(d, d, s);
  }
  return -s;
}

void expect_within(const Ind& ind, double lo, double hi) {
  for (double g : ind.genes) {
    EXPECT_GE(g, lo);
    EXPECT_LE(g, hi);
  }
}

TEST_F(Genetic, InitialPopulationsHaveTheirSizesAndBounds) {
  struct Shape {
    int64_t size, genes;
    double lo, hi;
  };
  for (const Shape& s : std::vector<Shape>{{1, 1, 0, 1}, {40, 7, -3, 3}, {200, 1, 1e-3, 2e-3}, {7, 60, -1e6, 5}}) {
    const std::vector<Ind> pop =
        individuals(call(M, "initialize_population", "[" + config(s.size, s.genes, 0.1, 0.9, 1, s.lo, s.hi) + "]"));
    ASSERT_EQ(pop.size(), static_cast<std::size_t>(s.size));
    for (const Ind& ind : pop) {
      EXPECT_EQ(ind.genes.size(), static_cast<std::size_t>(s.genes));
      EXPECT_EQ(ind.fitness, 0.0);
      expect_within(ind, s.lo, s.hi);
    }
  }
}

// One generation from populations inside the bounds: the elites are the best
// of the input by evaluated fitness (ties in input order), the children stay
// inside the bounds with the parents' gene count, every fitness is evaluated.
TEST_F(Genetic, GenerationsKeepElitesSizesAndBounds) {
  std::mt19937_64 gen(20240917);
  struct Shape {
    int64_t m, genes, size, elites;
    double mutation, crossover;
  };
  const std::vector<Shape> shapes = {{10, 3, 10, 2, 0.1, 0.9}, {25, 5, 40, 0, 1, 1},  {8, 2, 3, 5, 0.5, 0.5},
                                     {12, 4, 12, 12, 0, 0},    {30, 1, 30, 3, 0.3, 0}, {5, 6, 50, 1, 0.05, 1}};
  const double lo = -2, hi = 4;
  for (const Shape& s : shapes) {
    std::uniform_real_distribution<double> gene(lo, hi);
    std::vector<Ind> pop(static_cast<std::size_t>(s.m));
    for (Ind& ind : pop) {
      for (int64_t j = 0; j < s.genes; ++j) ind.genes.push_back(gene(gen));
      ind.fitness = 1e6;  // ignored
    }
    // Two equal individuals show that ties keep input order.
    pop[1].genes = pop[0].genes;
    const std::string args =
        "[" + population_text(pop) + "," + config(s.size, s.genes, s.mutation, s.crossover, s.elites, lo, hi) + ",0]";
    const std::vector<Ind> next = individuals(call(M, "evolve_one_generation", args));

    const std::size_t e = static_cast<std::size_t>(std::min(s.elites, s.m));
    ASSERT_EQ(next.size(), std::max(e, static_cast<std::size_t>(s.size))) << args;
    std::vector<Ind> sorted = pop;
    for (Ind& ind : sorted) ind.fitness = fitness_of(ind.genes);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Ind& a, const Ind& b) { return a.fitness > b.fitness; });
    for (std::size_t i = 0; i < e; ++i) {
      EXPECT_EQ(next[i].genes, sorted[i].genes) << "elite " << i;
      EXPECT_EQ(next[i].fitness, sorted[i].fitness) << "elite " << i;
    }
    for (std::size_t i = e; i < next.size(); ++i) {
      EXPECT_EQ(next[i].genes.size(), static_cast<std::size_t>(s.genes));
      EXPECT_EQ(next[i].fitness, fitness_of(next[i].genes));
      expect_within(next[i], lo, hi);
      if (s.mutation == 0 && s.crossover == 0) {
        // a copy of one of the old individuals
        bool found = false;
        for (const Ind& old : pop) found = found || old.genes == next[i].genes;
        EXPECT_TRUE(found) << "child " << i;
      }
    }
  }
}

TEST_F(Genetic, RunsReturnAnEvaluatedIndividualInsideTheBounds) {
  for (int64_t genes : {1, 4, 9}) {
    for (int64_t generations : {0, 1, 15}) {
      const std::string reply = call(
          M, "run_ga", "[" + config(12, genes, 0.2, 0.8, 2, -1.5, 6) + "," + std::to_string(generations) + "]");
      const std::vector<Ind> best = individuals(reply);
      ASSERT_EQ(best.size(), 1u) << reply;
      EXPECT_EQ(best[0].genes.size(), static_cast<std::size_t>(genes));
      EXPECT_EQ(best[0].fitness, fitness_of(best[0].genes));
      expect_within(best[0], -1.5, 6);
    }
  }
}

// With one elite kept, each generation starts with the best of the one
// before, so the best fitness never falls.
TEST_F(Genetic, ElitismNeverLosesTheBest) {
  std::vector<Ind> pop = individuals(call(M, "initialize_population", "[" + config(20, 4, 0.3, 0.9, 1, -5, 5) + "]"));
  ASSERT_EQ(pop.size(), 20u);
  double best = -INFINITY;
  for (int g = 0; g < 30; ++g) {
    pop = individuals(call(M, "evolve_one_generation",
                           "[" + population_text(pop) + "," + config(20, 4, 0.3, 0.9, 1, -5, 5) + ",0]"));
    ASSERT_EQ(pop.size(), 20u);
    if (g > 0) {
      EXPECT_EQ(pop[0].fitness, best) << "generation " << g;
    }
    double top = pop[0].fitness;
    for (const Ind& ind : pop) top = std::max(top, ind.fitness);
    best = top;
  }
}

// Mutating every gene by sigma 1 from 0 with wide bounds shows the normal
// draws: mean 0 and variance 1 (the cosine series is within 0.0019 of cos).
TEST_F(Genetic, MutationStepsAreStandardNormal) {
  const std::size_t n = 200000;
  std::string genes = "[";
  for (std::size_t i = 0; i < n; ++i) genes += i ? ",0" : "0";
  genes += "]";
  const std::string reply = call(M, "mutate_gaussian", R"([{"v":[)" + genes + R"(,0.5]},1,1,-1e300,1e300])");
  ASSERT_EQ(reply.rfind(R"({"result":null,"mutated_args":{"0":)", 0), 0u) << reply.substr(0, 200);
  const std::vector<Ind> out = individuals(reply);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<double>& z = out[0].genes;
  ASSERT_EQ(z.size(), n);
  EXPECT_EQ(out[0].fitness, 0.5);
  double mean = 0, var = 0, within = 0;
  for (double x : z) mean += x;
  mean /= static_cast<double>(n);
  for (double x : z) {
    var += (x - mean) * (x - mean);
    within += std::fabs(x) < 1 ? 1 : 0;
    EXPECT_LT(std::fabs(x), 8.32);  // r is capped near 8.3113, |C| at 1.0019
  }
  var /= static_cast<double>(n - 1);
  const double nd = static_cast<double>(n);
  EXPECT_NEAR(mean, 0.0, 5 / std::sqrt(nd));
  EXPECT_NEAR(var, 1.0, 5 * std::sqrt(2 / nd));
  const double p = 0.6826894921370859;
  EXPECT_NEAR(within / nd, p, 5 * std::sqrt(p * (1 - p) / nd));
}

}  // namespace
}  // namespace vorn::testing
