// Module evolutionary_search: a real-coded genetic algorithm maximising a
// fitness over a box, cut into stateless calls. Every random decision is one
// Philox-4x64-10 block addressed by key (seed, generation) and counter
// (individual or child slot, kind << 32 | position << 16 | 10, 0, 0), so a
// generation is a pure function of its arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/philox.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::evolutionary_search {

namespace {

using Values = std::vector<double>;

enum Kind : uint64_t { kInit = 0, kCrossover = 1, kMutate = 2, kNoise = 3, kFirstParent = 4, kSecondParent = 5 };

struct Stream {
  uint64_t seed, generation;

  // Positions of 65,536 and above spill into the kind bits, as addressed.
  philox::Block block(uint64_t index, Kind kind, uint64_t position) const {
    const uint64_t tag = (static_cast<uint64_t>(kind) << 32) | (position << 16) | 10;
    return philox::philox4x64_10(philox::Block{index, tag, 0, 0}, seed, generation);
  }
  double uniform(uint64_t index, Kind kind, uint64_t position) const {
    return philox::word_to_unit(block(index, kind, position)[0]);
  }
  // One Box-Muller deviate (the cosine branch), with the C library's log and cos.
  double normal(uint64_t index, uint64_t position) const {
    const philox::Block x = block(index, kNoise, position);
    const double u1 = static_cast<double>((x[0] >> 11) + 1) * 0x1p-53;
    const double u2 = static_cast<double>(x[1] >> 11) * 0x1p-53;
    return std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * std::log(u1));
  }
};

// A list of count Float64 values: refused when it could not be held or sent.
void check_values(uint64_t count) {
  guard::check_allocation(count, sizeof(double));
  guard::check_result_floats(count);
}

// Whether a population list holds n individuals of d genes (n, d >= 1),
// without forming n * d.
// Bounds give one pair per gene: upper may run past lower, not fall short.
void check_bounds(const Values& lower, const Values& upper) {
  if (upper.size() < lower.size())
    fail("upper has " + std::to_string(upper.size()) + " values, lower has " + std::to_string(lower.size()));
}

std::size_t tournament(const Stream& s, const Values& fitness, uint64_t slot, Kind kind, uint64_t size,
                       guard::PaidPasses& paid) {
  const std::size_t n = fitness.size();
  const double nd = static_cast<double>(n);
  std::size_t winner = 0;
  for (uint64_t j = 0; j < size; ++j) {
    const double u = s.uniform(slot, kind, j);
    const double scaled = u * nd;
    std::size_t i = scaled >= nd ? n - 1 : static_cast<std::size_t>(scaled);
    if (i > n - 1) i = n - 1;
    if (j == 0 || fitness[i] > fitness[winner]) winner = i;
    paid.pass();
  }
  return winner;
}

// Indices of the e fittest individuals, best first, ties to the lower index:
// what e successive scans for the strictly greatest unchosen fitness give.
std::vector<std::size_t> elites(const Values& fitness, std::size_t e) {
  for (double f : fitness)
    if (std::isnan(f)) fail("NaN fitness");  // decoded lists never hold one
  std::vector<std::size_t> order(fitness.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fitness[a] > fitness[b]; });
  order.resize(e);
  return order;
}

}  // namespace

// First population of the real-coded genetic algorithm over the box [lower, upper] (one bound pair
// per gene, d = len(lower)): individual 0 is the box centre, the others uniform in the box, each
// draw a Philox-4x64-10 block keyed by (seed, generation 0), so the seed reproduces it. A negative
// population_size, or an upper shorter than lower, is refused; a population_size of 0 or an empty
// lower answers [].
// Returns: population_size individuals of d genes each, flat and row-major (individual by
// individual).
Values ga_init(const Values& lower, const Values& upper, int64_t population_size, int64_t seed) {
  argument_checks::require_count("population_size", population_size);
  check_bounds(lower, upper);
  const std::size_t d = lower.size();
  if (population_size == 0 || d == 0) return {};
  const auto n = static_cast<uint64_t>(population_size);
  check_values(guard::saturating_product(n, d));
  const Stream s{static_cast<uint64_t>(seed), 0};
  Values out;
  out.reserve(n * d);
  for (std::size_t g = 0; g < d; ++g) out.push_back(rt::fma(upper[g] - lower[g], 0.5, lower[g]));
  // The draws are bounded by the result's size; each reports as it ends,
  // so that the CPU backstop looks while millions of them run.
  guard::PaidPasses drawn(guard::kElementary);
  for (uint64_t k = 1; k < n; ++k)
    for (std::size_t g = 0; g < d; ++g) {
      out.push_back(rt::fma(upper[g] - lower[g], s.uniform(k, kInit, g), lower[g]));
      drawn.pass();
    }
  return out;
}

// One generation of the genetic algorithm, maximising fitness: population is flat row-major with n
// = len(fitness) individuals of d = len(lower) genes. The elite_count fittest (at least 1, at most
// n; ties to the lower index) are copied first, best first; each other child takes two parents by
// tournaments of tournament_size (at least 1) drawn with replacement, takes each gene from the
// second parent with probability crossover_rate, adds a normal deviate times mutation_scale *
// (upper - lower) with probability mutation_rate, and is clamped to the box. Draws come from
// Philox-4x64-10 keyed by (seed, generation), so a step is reproducible. A negative tournament_size
// or elite_count, an upper shorter than lower, or a population other than n * d long is refused;
// empty fitness or bounds with an empty population answer [].
// Returns: the next population, n individuals of d genes, flat row-major, elites first.
Values ga_step(const Values& population, const Values& fitness, const Values& lower, const Values& upper,
               int64_t tournament_size, double crossover_rate, double mutation_rate, double mutation_scale,
               int64_t elite_count, int64_t seed, int64_t generation) {
  argument_checks::require_count("tournament_size", tournament_size);
  argument_checks::require_count("elite_count", elite_count);
  check_bounds(lower, upper);
  const std::size_t n = fitness.size(), d = lower.size();
  if (guard::saturating_product(n, d) != population.size())
    fail("population has " + std::to_string(population.size()) + " values, len(fitness) * len(lower) = " +
         std::to_string(n) + " * " + std::to_string(d));
  if (n == 0 || d == 0) return {};
  check_values(n * d);
  const std::size_t e = elite_count <= 1 ? 1 : std::min(static_cast<uint64_t>(elite_count), uint64_t{n});
  const uint64_t t = tournament_size >= 2 ? static_cast<uint64_t>(tournament_size) : 1;
  // Philox evaluations of each child: two tournaments, then per gene a
  // crossover, a mutation and at most one noise draw.
  guard::charge(n - e, guard::saturating_product(2, t) + guard::saturating_product(3, d), guard::kElementary);
  // Paid here; each draw of the tournaments (as long as tournament_size
  // makes them) and each gene report as they end, so that the CPU backstop
  // looks while they run.
  guard::PaidPasses draws(guard::kElementary), genes(3 * guard::kElementary);

  Values out;
  out.reserve(n * d);
  for (std::size_t k : elites(fitness, e))
    out.insert(out.end(), population.begin() + static_cast<std::ptrdiff_t>(k * d),
               population.begin() + static_cast<std::ptrdiff_t>(k * d + d));
  const Stream s{static_cast<uint64_t>(seed), static_cast<uint64_t>(generation)};
  for (std::size_t h = e; h < n; ++h) {
    const std::size_t p1 = tournament(s, fitness, h, kFirstParent, t, draws);
    const std::size_t p2 = tournament(s, fitness, h, kSecondParent, t, draws);
    for (std::size_t g = 0; g < d; ++g) {
      double x = crossover_rate > s.uniform(h, kCrossover, g) ? population[p2 * d + g] : population[p1 * d + g];
      if (mutation_rate > s.uniform(h, kMutate, g))
        x = rt::fma(s.normal(h, g) * mutation_scale, upper[g] - lower[g], x);
      out.push_back(rt::min(upper[g], rt::max(lower[g], x)));
      genes.pass();
    }
  }
  return out;
}

// The fittest individual of a flat row-major population of len(fitness) individuals of dimension
// genes (the first on ties, largest fitness wins). A dimension of 0 or less, empty fitness or a
// population shorter than n * dimension answers [].
// Returns: the individual's dimension genes followed by its fitness.
Values ga_best(const Values& population, const Values& fitness, int64_t dimension) {
  const std::size_t n = fitness.size();
  if (dimension <= 0 || n == 0) return {};
  const auto d = static_cast<uint64_t>(dimension);
  if (d > population.size() / n) return {};
  std::size_t best = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (fitness[i] > fitness[best]) best = i;
  Values out(population.begin() + static_cast<std::ptrdiff_t>(best * d),
             population.begin() + static_cast<std::ptrdiff_t>(best * d + d));
  out.push_back(fitness[best]);
  return out;
}

// Per-gene spread of a flat row-major population of dimension genes per individual (n = floor(len /
// dimension)): the sample standard deviation (n - 1 denominator) of each gene over the individuals.
// Fewer than 2 individuals answer all zeros; a dimension of 0 or less answers [].
// Returns: one standard deviation per gene, in gene order.
Values ga_diversity(const Values& population, int64_t dimension) {
  if (dimension <= 0) return {};
  const auto d = static_cast<uint64_t>(dimension);
  const std::size_t n = population.size() / d;
  if (n < 2) {
    check_values(d);
    return Values(d, 0.0);
  }
  Values out(d);
  for (std::size_t g = 0; g < d; ++g) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += population[k * d + g];
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double dev = population[k * d + g] - mean;
      squares = rt::fma(dev, dev, squares);
    }
    out[g] = std::sqrt(squares / static_cast<double>(n - 1));
  }
  return out;
}

// Per-gene pile-up at the box edges of a flat row-major population (d = len(lower) genes per
// individual): the fraction of individuals within 1% of the box width of upper minus the fraction
// within 1% of lower, so +1 means all at the top edge and -1 all at the bottom. A population with
// fewer than d values divides 0 by 0 and is refused (the generic failure); empty lower or an upper
// shorter than lower answers [].
// Returns: one value in [-1, 1] per gene, in gene order.
Values ga_saturation(const Values& population, const Values& lower, const Values& upper) {
  const std::size_t d = lower.size();
  if (d == 0 || upper.size() < d) return {};
  const std::size_t n = population.size() / d;
  Values out(d);
  for (std::size_t g = 0; g < d; ++g) {
    const double band = (upper[g] - lower[g]) * 0.01;
    const double high_edge = upper[g] - band, low_edge = band + lower[g];
    int64_t high = 0, low = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double x = population[k * d + g];
      if (x >= high_edge) ++high;
      if (x <= low_edge) ++low;
    }
    out[g] = static_cast<double>(high - low) / static_cast<double>(n);
  }
  return out;
}

// Runs the genetic algorithm end to end as a check: 30 generations of 24 individuals (seed 12345,
// tournament 3, crossover 0.5, mutation 0.3 at scale 0.15, 2 elites) maximising -(x - 3)^2 over [0,
// 10].
// Returns: the best x found, which should lie near 3.
double search_selftest() {
  const Values lower{0.0}, upper{10.0};
  constexpr int64_t kSeed = 12345;
  const auto fitness_of = [](const Values& population) {
    Values f;
    f.reserve(population.size());
    for (double x : population) f.push_back((x - 3.0) * -(x - 3.0));
    return f;
  };
  Values population = ga_init(lower, upper, 24, kSeed);
  for (int64_t generation = 0; generation < 30; ++generation)
    population = ga_step(population, fitness_of(population), lower, upper, 3, 0.5, 0.3, 0.15, 2, kSeed, generation);
  return ga_best(population, fitness_of(population), 1)[0];
}

// The version tag of the genetic algorithm's random addressing and step rules, for telling results
// of different releases apart.
// Returns: "evolutionary-search/v1".
std::string search_version() { return "evolutionary-search/v1"; }

const Module& module() {
  static const Module m{"evolutionary_search", {
      fn("ga_init", &ga_init),
      fn("ga_step", &ga_step),
      fn("ga_best", &ga_best),
      fn("ga_diversity", &ga_diversity),
      fn("ga_saturation", &ga_saturation),
      fn("search_selftest", &search_selftest),
      fn("search_version", &search_version),
  }};
  return m;
}

}  // namespace vorn::lib::evolutionary_search
