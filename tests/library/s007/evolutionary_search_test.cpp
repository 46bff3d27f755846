// evolutionary_search on worker_s007: every decision against the
// Philox-4x64-10 blocks of the Random123 headers at the documented address
// (key (seed, generation), counter (slot, kind << 32 | position << 16 | 10,
// 0, 0)), over seeds that need all 64 bits. Populations are built so that
// each gene of a reply shows one draw: initial genes in a unit box are the
// uniforms themselves, an unmutated child gene names the parent that the
// tournament picked, a mutated zero gene in a box of width 2 is twice the
// scaled normal deviate.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;
class EvolutionarySearch : public LibrarySuite<kWorker> {
 protected:
  static std::vector<double> numbers(const std::string& function, const std::string& args) {
    return reply_numbers(call("evolutionary_search", function, args));
  }
};

#ifdef VORN_HAVE_RANDOM123
r123::Philox4x64::ctr_type block(uint64_t seed, uint64_t generation, uint64_t slot, uint64_t kind,
                                 uint64_t position) {
  r123::Philox4x64::ctr_type c = {{slot, (kind << 32) | (position << 16) | 10, 0, 0}};
  r123::Philox4x64::key_type k = {{seed, generation}};
  return r123::Philox4x64()(c, k);
}

double uniform(uint64_t seed, uint64_t generation, uint64_t slot, uint64_t kind, uint64_t position) {
  return static_cast<double>(block(seed, generation, slot, kind, position).v[0] >> 11) * 0x1p-53;
}

const std::vector<int64_t> kSeeds = {0, 1, 12345, -1, INT64_MIN, 0x7A3B9C1D2E4F5061};
#endif

TEST_F(EvolutionarySearch, InitialGenesAreTheUniformsOfKindZero) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const int n = 6, d = 3;
  for (int64_t seed : kSeeds) {
    const std::vector<double> pop = numbers("ga_init", "[[0,0,0],[1,1,1]," + std::to_string(n) + "," +
                                                           std::to_string(seed) + "]");
    ASSERT_EQ(pop.size(), std::size_t{n * d}) << seed;
    for (int g = 0; g < d; ++g) EXPECT_EQ(pop[g], 0.5);
    for (int k = 1; k < n; ++k)
      for (int g = 0; g < d; ++g)
        EXPECT_EQ(pop[k * d + g], uniform(static_cast<uint64_t>(seed), 0, k, 0, g)) << seed << " " << k << " " << g;
  }
#endif
}

// Individual k's genes all equal k and every fitness is 0, so each
// tournament keeps its first draw and the child shows which parent it took:
// crossover rate 0 the first parent (kind 4), rate 1 the second (kind 5).
TEST_F(EvolutionarySearch, ParentsAreTheFirstTournamentDraws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const int n = 7, d = 2;
  std::string pop = "[", fit = "[";
  for (int k = 0; k < n; ++k) {
    pop += std::string(k ? "," : "") + std::to_string(k) + "," + std::to_string(k);
    fit += std::string(k ? "," : "") + "0";
  }
  pop += "]";
  fit += "]";
  for (int64_t seed : kSeeds)
    for (int64_t generation : {int64_t{0}, int64_t{3}, int64_t{-2}})
      for (int rate = 0; rate <= 1; ++rate) {
        const std::vector<double> next =
            numbers("ga_step", "[" + pop + "," + fit + ",[0,0],[10,10],4," + std::to_string(rate) + ",0,0.1,1," +
                                   std::to_string(seed) + "," + std::to_string(generation) + "]");
        ASSERT_EQ(next.size(), std::size_t{n * d});
        for (int h = 1; h < n; ++h) {
          const double u =
              uniform(static_cast<uint64_t>(seed), static_cast<uint64_t>(generation), h, rate ? 5 : 4, 0);
          const double parent = std::trunc(u * n);
          EXPECT_EQ(next[h * d], parent) << seed << " " << generation << " " << h;
          EXPECT_EQ(next[h * d + 1], parent);
        }
      }
#endif
}

// Mutation rate 1 and every gene 0 in the box [-1, 1]: gene g of child h is
// fma(z * 0.25, 2, 0) with z = cos(2 pi u2) sqrt(-2 ln u1) from the kind-3
// block, unless the clamp catches it.
TEST_F(EvolutionarySearch, MutationNoiseIsTheCosineBranchOfKindThree) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const int n = 5, d = 4;
  const std::string zeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  for (int64_t seed : kSeeds) {
    const std::vector<double> next =
        numbers("ga_step", "[" + zeros + ",[0,0,0,0,0],[-1,-1,-1,-1],[1,1,1,1],2,0.5,1,0.25,1," +
                               std::to_string(seed) + ",9]");
    ASSERT_EQ(next.size(), std::size_t{n * d});
    for (int h = 1; h < n; ++h)
      for (int g = 0; g < d; ++g) {
        const auto x = block(static_cast<uint64_t>(seed), 9, h, 3, g);
        const double u1 = static_cast<double>((x.v[0] >> 11) + 1) * 0x1p-53;
        const double u2 = static_cast<double>(x.v[1] >> 11) * 0x1p-53;
        const double z = std::cos(6.283185307179586 * u2) * std::sqrt(-2.0 * std::log(u1));
        const double want = std::fmin(1.0, std::fmax(-1.0, std::fma(z * 0.25, 2.0, 0.0)));
        EXPECT_EQ(next[h * d + g], want) << seed << " " << h << " " << g;
      }
  }
#endif
}

}  // namespace
}  // namespace vorn::testing
