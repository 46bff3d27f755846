// Module genetic: a small real-valued genetic algorithm that maximises a
// built-in fitness. Populations and the configuration come in with every
// call; every random choice is a uniform draw from the process-wide random
// state, which the module never seeds.
//
// Invariants:
//   - Draw order is part of every result: a uniform draw takes two words, an
//     index draw one uniform, a normal draw two uniforms (u1, then u2).
//   - Parents and populations passed in are never changed; only
//     mutate_gaussian changes its argument, answered as mutated argument "0".
//   - A crossover whose parent_b is shorter than parent_a, a uniform crossover
//     whose swap probability lies outside [0, 1], a single-point crossover of
//     a parent_a without genes, a negative tournament size and a GAConfig
//     with a negative population_size, num_genes or elite_count fail before
//     any draw.
//   - Sizes from the request are checked before allocating: a result must fit
//     the 64 MB reply (an individual takes at least 46 bytes on the wire, a
//     gene at least 3), and the inner steps are charged to the call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::genetic {

struct GAConfig {
  int64_t population_size = 0;
  int64_t num_genes = 0;
  double mutation_rate = 0;
  double crossover_rate = 0;
  int64_t elite_count = 0;
  double lower_bound = 0;
  double upper_bound = 0;
};
VORN_RECORD(GAConfig, population_size, num_genes, mutation_rate, crossover_rate, elite_count, lower_bound,
            upper_bound)

struct Individual {
  std::vector<double> genes;
  double fitness = 0;
};
VORN_RECORD(Individual, genes, fitness)

using Population = std::vector<Individual>;

namespace {

// {"__corvane_struct":"Individual","v":[[],0.0]} and a gene's "0.0".
constexpr uint64_t kIndividualBytes = 46;
constexpr uint64_t kGeneBytes = 3;

// Fixed values of the generation step.
constexpr int64_t kTournamentSize = 3;
constexpr double kSwapProbability = 0.5;
constexpr double kMutationSigma = 0.5;

uint64_t saturating_sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t individual_bytes(uint64_t genes) {
  return saturating_sum(kIndividualBytes, guard::saturating_product(genes, kGeneBytes));
}

// The least text of an individual of `genes` genes: its record, the genes
// and the fitness at "0.0".
uint64_t individual_text(uint64_t genes) {
  return guard::least_record_text(10, 2, saturating_sum(guard::least_list_text(genes, guard::kLeastFloatText),
                                                        guard::kLeastFloatText));
}

// Running size of a population being built, refused once its reply text
// could not fit one frame: as the whole reply, the individuals so far at
// their least text in a list; as a run's step, only roughly.
class ReplySize {
 public:
  explicit ReplySize(bool whole_reply) : whole_reply_(whole_reply) {}
  void add(uint64_t genes) {
    if (whole_reply_) {
      // Each with its comma; the brackets less the last comma.
      texts_ = saturating_sum(texts_, saturating_sum(individual_text(genes), 1));
      guard::check_result_text(saturating_sum(texts_, 1));
      return;
    }
    total_ = saturating_sum(total_, individual_bytes(genes));
    guard::check_result_at_least(total_, 1);
  }

 private:
  bool whole_reply_;
  uint64_t texts_ = 0;
  uint64_t total_ = 0;
};

double uniform() { return random::random_uniform(); }

std::size_t index_draw(std::size_t n) {
  const double nd = static_cast<double>(n);
  const double k = uniform() * nd;
  return k >= nd ? n - 1 : static_cast<std::size_t>(k);
}

// Box-Muller with a six-term cosine series as the angle factor.
double normal_draw() {
  constexpr double kTwoPi = 6.283185307179586;
  constexpr double kPi = 3.141592653589793;
  const double u1 = uniform();
  const double u2 = uniform();
  double theta = u2 * kTwoPi;
  while (theta > kPi) theta = theta - kTwoPi;
  while (theta < -kPi) theta = theta + kTwoPi;
  const double r = std::sqrt(-2.0 * rt::ln(std::max(u1, 1e-15)));
  const double x = theta * theta;
  const double x2 = x * x;
  const double x3 = x * x2;
  const double x4 = x * x3;
  const double x5 = x * x4;
  const double c = ((((x * -0.5 + 1.0) + x2 / 24.0) - x3 / 720.0) + x4 / 40320.0) - x5 / 3628800.0;
  return r * c;
}

double evaluate_fitness(const std::vector<double>& genes, int64_t fitness_id) {
  if (fitness_id != 0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < genes.size(); ++i) {
    const double d = genes[i] - static_cast<double>(i);
    s = rt::fma(d, d, s);
  }
  return -s;
}

// Elites and children of a generation made from m individuals.
std::size_t elite_count(const GAConfig& config, std::size_t m) {
  if (config.elite_count <= 0) return 0;
  return static_cast<uint64_t>(config.elite_count) < m ? static_cast<std::size_t>(config.elite_count) : m;
}

uint64_t child_count(const GAConfig& config, std::size_t m) {
  const uint64_t target = config.population_size > 0 ? static_cast<uint64_t>(config.population_size) : 0;
  const uint64_t e = elite_count(config, m);
  return target > e ? target - e : 0;
}

// Steps evolve spends on m individuals of `genes` genes making `children`:
// 1 + genes per evaluation, m for the sort, 7 + 3 genes per child.
uint64_t generation_steps(uint64_t m, uint64_t genes, uint64_t children) {
  const uint64_t per_child = saturating_sum(7, guard::saturating_product(genes, 3));
  return saturating_sum(guard::saturating_product(m, saturating_sum(genes, 2)),
                        guard::saturating_product(children, per_child));
}

// Steps are charged as they are taken unless the caller paid for them;
// those report as they are taken.
enum class Steps { kCharge, kPaid };

void spend(Steps steps, uint64_t count, uint64_t each = 1) {
  if (steps == Steps::kCharge)
    guard::charge(count, each);
  else
    guard::settle_paid(guard::saturating_product(count, each));
}

Individual select(const Population& population, int64_t tournament_size, Steps steps = Steps::kCharge) {
  const std::size_t n = population.size();
  if (n == 0) return {};
  const uint64_t k = tournament_size >= 2 ? static_cast<uint64_t>(tournament_size) : 1;
  // k index draws from the process-wide state (11.7 ns each measured).
  spend(steps, k, guard::kFormula);
  std::size_t winner = index_draw(n);
  double best = population[winner].fitness;
  for (uint64_t t = 1; t < k; ++t) {
    const std::size_t j = index_draw(n);
    if (population[j].fitness > best) {
      winner = j;
      best = population[j].fitness;
    }
  }
  return population[winner];
}

}  // namespace

namespace {

// The counts of a configuration; 0 is allowed (no individuals, genes or
// elites), a negative count is refused.
void check_config(const GAConfig& config) {
  argument_checks::require_count("population_size", config.population_size);
  argument_checks::require_count("num_genes", config.num_genes);
  argument_checks::require_count("elite_count", config.elite_count);
}

}  // namespace

Population initialize_population(const GAConfig& config) {
  if (config.population_size < 1) return {};
  const uint64_t n = static_cast<uint64_t>(config.population_size);
  const uint64_t genes = config.num_genes < 1 ? 0 : static_cast<uint64_t>(config.num_genes);
  guard::check_result_at_least(guard::saturating_product(n, individual_bytes(genes)), 1);
  const double width = config.upper_bound - config.lower_bound;
  Population population(n);
  for (Individual& ind : population) {
    guard::charge(saturating_sum(genes, 1), guard::kFewOps);  // an individual's draws, as it begins
    ind.genes.resize(genes);
    for (double& g : ind.genes) g = rt::fma(uniform(), width, config.lower_bound);
  }
  return population;
}

namespace {

// First population of the real-valued genetic algorithm: population_size individuals of num_genes
// genes (0 gives none), each gene uniform in [lower_bound, upper_bound). Draws come from the
// worker's process-wide random stream (no seed argument; reproducible only when the request's seed
// resets that stream). Fitness is left 0. A population_size of 0 answers []; a negative
// population_size, num_genes or elite_count is refused (the generic failure).
// Returns: the individuals, each an Individual record of genes and fitness (0.0).
//
// The call's population: refused at its least text before any draw. A run's
// own population keeps the rough bound, its reply being one individual.
Population initialize_population_reply(const GAConfig& config) {
  check_config(config);
  if (config.population_size >= 1) {
    const uint64_t genes = config.num_genes < 1 ? 0 : static_cast<uint64_t>(config.num_genes);
    const uint64_t n = static_cast<uint64_t>(config.population_size);
    guard::check_result_text(guard::least_list_of_texts(n, guard::saturating_product(n, individual_text(genes))));
  }
  return initialize_population(config);
}

}  // namespace

// Tournament selection: tournament_size individuals (a size of 0 draws 1) are drawn uniformly with
// replacement from the process-wide random stream and the fittest is returned, the first drawn on
// ties. A negative tournament_size is refused (the generic failure); an empty population answers
// an empty individual.
// Returns: a copy of the winning Individual record (genes and fitness).
Individual tournament_select(const Population& population, int64_t tournament_size) {
  argument_checks::require_count("tournament_size", tournament_size);
  return select(population, tournament_size);
}

namespace {

// A parent_b shorter than parent_a, named by both lengths.
[[noreturn]] void refuse_short_parent_b(std::size_t b, std::size_t a) {
  fail("parent_b is shorter than parent_a: its genes hold " + num::format_int(static_cast<int64_t>(b)) +
       " values, parent_a's " + num::format_int(static_cast<int64_t>(a)));
}

}  // namespace

// Uniform crossover of two parents: each gene of the child is taken from parent_b with probability
// swap_probability, else from parent_a, one uniform draw per gene from the process-wide random
// stream. A swap_probability outside [0, 1], or a parent_b shorter than parent_a, is refused (the
// generic failure) before any draw.
// Returns: the child Individual (genes as long as parent_a's, fitness 0.0).
Individual crossover_uniform(const Individual& parent_a, const Individual& parent_b, double swap_probability) {
  if (!(swap_probability >= 0.0 && swap_probability <= 1.0))
    fail("swap_probability must lie in [0, 1], got " + num::format_float64(swap_probability));
  const std::size_t n = parent_a.genes.size();
  if (parent_b.genes.size() < n) refuse_short_parent_b(parent_b.genes.size(), n);
  Individual child;
  child.genes.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    child.genes[i] = uniform() < swap_probability ? parent_b.genes[i] : parent_a.genes[i];
  return child;
}

// Single-point crossover: a cut k in 1..n-1 is drawn from the process-wide random stream (a draw of
// 0 becomes 1; with a single gene the child copies parent_a), and the child takes parent_a's genes
// before the cut and parent_b's from it. A parent_a without genes, or a parent_b shorter than a
// parent_a of two or more genes, is refused (the generic failure).
// Returns: the child Individual (fitness 0.0).
Individual crossover_single_point(const Individual& parent_a, const Individual& parent_b) {
  const std::size_t n = parent_a.genes.size();
  if (n == 0) fail("parent_a has no genes");
  if (n >= 2 && parent_b.genes.size() < n) refuse_short_parent_b(parent_b.genes.size(), n);
  const std::size_t k = index_draw(n);
  const std::size_t cut = k >= 2 ? k : 1;
  Individual child;
  child.genes.assign(parent_a.genes.begin(), parent_a.genes.begin() + static_cast<std::ptrdiff_t>(cut));
  if (cut < n)
    child.genes.insert(child.genes.end(), parent_b.genes.begin() + static_cast<std::ptrdiff_t>(cut),
                       parent_b.genes.begin() + static_cast<std::ptrdiff_t>(n));
  return child;
}

// Gaussian mutation in place: each gene, with probability mutation_rate, gets sigma times a
// standard normal deviate added and is clamped to [lower_bound, upper_bound]. Draws come from the
// process-wide random stream. The individual is changed in place (mutated argument 0) and its
// fitness is left as it was.
// Returns: nothing; the mutated individual comes back as argument 0.
void mutate_gaussian(Individual& individual, double mutation_rate, double sigma, double lower_bound,
                     double upper_bound) {
  for (double& g : individual.genes) {
    if (uniform() < mutation_rate) {
      const double z = normal_draw();
      g = rt::fma(sigma, z, g);
      g = std::max(lower_bound, g);
      g = std::min(upper_bound, g);
    }
  }
}

namespace {

// The built-in fitness table holds one function; another id names nothing.
void check_fitness_id(const char* function, int64_t fitness_id, int position) {
  if (fitness_id != 0)
    refuse_invalid(std::string("genetic.") + function + ": unknown fitness code " + std::to_string(fitness_id) +
                   " for fitness_id (argument " + std::to_string(position) + "); known: 0 -sum (g_i - i)^2");
}

Population evolve(const Population& population, const GAConfig& config, int64_t fitness_id, Steps steps,
                  bool whole_reply) {
  const std::size_t m = population.size();
  if (m == 0) return {};

  Population sorted;
  sorted.reserve(m);
  std::size_t min_genes = SIZE_MAX;
  for (const Individual& ind : population) {
    spend(steps, 1 + ind.genes.size());
    sorted.push_back({ind.genes, evaluate_fitness(ind.genes, fitness_id)});
    min_genes = std::min(min_genes, ind.genes.size());
  }
  // Highest first; equal fitness keeps input order.
  spend(steps, m);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Individual& a, const Individual& b) { return a.fitness > b.fitness; });

  const std::size_t e = elite_count(config, m);
  const uint64_t children = child_count(config, m);
  const uint64_t target = e + children;
  // Every child holds at least min_genes genes.
  if (whole_reply) {
    uint64_t texts = guard::saturating_product(children, individual_text(min_genes));
    for (std::size_t i = 0; i < e; ++i) texts = saturating_sum(texts, individual_text(sorted[i].genes.size()));
    guard::check_result_text(guard::least_list_of_texts(target, texts));
  } else {
    guard::check_result_at_least(guard::saturating_product(children, individual_bytes(min_genes)), 1);
  }

  ReplySize reply(whole_reply);
  Population next;
  next.reserve(e + children);
  for (std::size_t i = 0; i < e; ++i) {
    reply.add(sorted[i].genes.size());
    next.push_back(sorted[i]);
  }
  while (next.size() < target) {
    spend(steps, 1);
    Individual p1 = select(sorted, kTournamentSize, steps);
    Individual p2 = select(sorted, kTournamentSize, steps);
    const std::size_t n = p1.genes.size();
    spend(steps, 3, n);
    reply.add(n);
    Individual child;
    if (uniform() < config.crossover_rate) {
      child = crossover_uniform(p1, p2, kSwapProbability);
    } else {
      child.genes = std::move(p1.genes);
    }
    mutate_gaussian(child, config.mutation_rate, kMutationSigma, config.lower_bound, config.upper_bound);
    child.fitness = evaluate_fitness(child.genes, fitness_id);
    next.push_back(std::move(child));
  }
  return next;
}

}  // namespace

// One generation of the genetic algorithm, maximising the built-in fitness fitness_id (0: -sum (g_i
// - i)^2, peaked at g_i = i; any other id is refused as unknown, invalid_arguments, before anything
// is drawn; so is a negative population_size, num_genes or elite_count, the generic failure): the
// population is scored and sorted (stable, best first), the elite_count best are
// kept, and children are bred up to config.population_size by two tournaments of 3, uniform
// crossover (swap probability 0.5) with probability crossover_rate, and Gaussian mutation (sigma
// 0.5) at mutation_rate, clamped to the bounds. Draws come from the process-wide random stream. An
// empty population answers [].
// Returns: the next population, elites first (their fitness recomputed), each child with its
// fitness.
Population evolve_one_generation(const Population& population, const GAConfig& config, int64_t fitness_id) {
  check_fitness_id("evolve_one_generation", fitness_id, 3);
  check_config(config);
  return evolve(population, config, fitness_id, Steps::kCharge, true);
}

// The fittest individual of a population, by its fitness field as given (the first on ties). An
// empty population answers an empty individual.
// Returns: a copy of that Individual record.
Individual best_individual(const Population& population) {
  if (population.empty()) return {};
  std::size_t best = 0;
  for (std::size_t i = 1; i < population.size(); ++i)
    if (population[i].fitness > population[best].fitness) best = i;
  return population[best];
}

// Runs the genetic algorithm for the given number of generations from a fresh population (as
// `genetic.initialize_population` then `genetic.evolve_one_generation` with config), maximising
// fitness fitness_id (default 0: -sum (g_i - i)^2; any other id is refused as unknown,
// invalid_arguments, before anything is drawn; so is a negative population_size, num_genes or
// elite_count, the generic failure). Draws come from the process-wide random stream. No
// generations, or a population_size of 0, answer the best of the initial population or an empty
// individual.
// Returns: the best Individual of the last generation (genes and fitness).
Individual run_ga(const GAConfig& config, int64_t generations, int64_t fitness_id) {
  check_fitness_id("run_ga", fitness_id, 3);
  check_config(config);
  // Every generation holds population_size individuals of num_genes genes,
  // so the whole run's steps are known before anything is drawn.
  if (generations > 0 && config.population_size > 0) {
    const uint64_t m = static_cast<uint64_t>(config.population_size);
    const uint64_t genes = config.num_genes < 1 ? 0 : static_cast<uint64_t>(config.num_genes);
    const uint64_t children = child_count(config, m);
    const uint64_t runs = children > 0 ? static_cast<uint64_t>(generations) : 1;
    // A whole run copies every parent it selects and sorts each generation:
    // 25 to 60 ns for each of these steps with three genes (1,000,000
    // individuals take 1.2 us each), 9 ns with hundreds.
    guard::charge(runs, generation_steps(m, genes, children), guard::kElementary);
  }
  Population population = initialize_population(config);
  for (Individual& ind : population) ind.fitness = evaluate_fitness(ind.genes, fitness_id);
  for (int64_t g = 0; g < generations && !population.empty(); ++g) {
    const bool draws = child_count(config, population.size()) > 0;
    population = evolve(population, config, fitness_id, Steps::kPaid, false);
    // A generation without children draws nothing, and every later one would
    // give this sorted population again.
    if (!draws) break;
  }
  return best_individual(population);
}

const Module& module() {
  static const Module m{"genetic",
                        {
                            fn("initialize_population", &initialize_population_reply),
                            fn("tournament_select", &tournament_select),
                            fn("crossover_uniform", &crossover_uniform),
                            fn("crossover_single_point", &crossover_single_point),
                            fn("mutate_gaussian", &mutate_gaussian),
                            fn("evolve_one_generation", &evolve_one_generation),
                            fn("best_individual", &best_individual),
                            fn("run_ga", &run_ga, int64_t{0}),
                        }};
  return m;
}

}  // namespace vorn::lib::genetic
