// The pooled sort of the simulation statistics against the exact serial sort,
// bit for bit, on the data that takes the pooled path and on the data that
// must fall back to the exact sort (NaN, infinities, zeros of both signs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "engines/simulation/output.h"
#include "engines/simulation/stats.h"
#include "numeric/introsort.h"

namespace sim = vorn::engines::sim;

namespace {

// Builds reproducible inputs, sorts each with the serial introsort and with stats_sort_parallel,
// and compares the results as raw bytes. The core count is shared process state: a PoolSize
// overrides it for one scope and sets it back to 0 on the way out, so it must be alive while the
// pooled call runs. The last test applies the same idea one level up, comparing whole summary
// replies made under two core counts.
struct PoolSize {
  explicit PoolSize(int n) { vorn::parallel::set_physical_cores_for_testing(n); }
  ~PoolSize() { vorn::parallel::set_physical_cores_for_testing(0); }
};

enum class Shape { normal, ties, constant, descending, negative_zeros, mixed_zeros, nan, infinities };

struct Case {
  const char* name;
  Shape shape;
};

const Case kCases[] = {
    {"normal", Shape::normal},
    {"ties", Shape::ties},
    {"constant", Shape::constant},
    {"descending", Shape::descending},
    {"negative zeros only", Shape::negative_zeros},
    {"both zeros", Shape::mixed_zeros},
    {"nan", Shape::nan},
    {"infinities", Shape::infinities},
};

// The same shape, n and seed give the same vector on each call, so a failing case can be replayed
// from the printed name and n.
std::vector<double> make(Shape shape, int64_t n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(20000.0, 15000.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    double x = normal(gen);
    // Drawn for each shape, even those that ignore it, so the generator advances the same way
    // whatever the shape.
    uint64_t r = gen();
    switch (shape) {
      case Shape::normal: break;
      // Rounds down to a multiple of 5000: 23000 / 5000 = 4.6 gives 4. Values from 0 up to 5000
      // give +0.0, so this shape can hold positive zeros.
      case Shape::ties: x = std::floor(x / 5000.0); break;  // about a dozen values
      case Shape::constant: x = 7.5; break;
      case Shape::descending: x = static_cast<double>(n - i); break;
      // Ties that are never zero, between the zeros.
      case Shape::negative_zeros: x = r % 3 == 0 ? -0.0 : std::floor(x / 5000.0) + 0.5; break;
      // The parity of r picks the sign: r = 3 gives -0.0 and r = 6 gives 0.0. The added 0.5 keeps
      // the other values off zero.
      case Shape::mixed_zeros: x = r % 3 == 0 ? (r % 2 ? -0.0 : 0.0) : std::floor(x / 5000.0) + 0.5; break;
      case Shape::nan: x = r % 1000 == 0 ? std::numeric_limits<double>::quiet_NaN() : x; break;
      case Shape::infinities: x = r % 1000 == 0 ? (r % 2 ? HUGE_VAL : -HUGE_VAL) : x; break;
    }
    v[static_cast<std::size_t>(i)] = x;
  }
  return v;
}

// Comparing with == would take -0.0 for 0.0 and reject a NaN against itself; memcmp does neither.
// The size test comes first so that memcmp stays inside both buffers.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SimulationParallelSort, MatchesTheExactSortBitForBit) {
  const int64_t sizes[] = {sim::kParallelSortMin - 1, sim::kParallelSortMin, sim::kParallelSortMin + 12345};
  for (const Case& c : kCases) {
    for (int64_t n : sizes) {
      const std::vector<double> input = make(c.shape, n, static_cast<uint64_t>(n));
      std::vector<double> expected = input;
      // Sorted once, before a PoolSize exists, so one reference serves all three core counts.
      vorn::numeric::introsort(expected, n);
      for (int cores : {1, 3, 8}) {
        PoolSize pool(cores);
        // The sort works in place, so each core count needs its own unsorted copy.
        std::vector<double> got = input;
        sim::stats_sort_parallel(got, n);
        EXPECT_TRUE(same_bits(got, expected)) << c.name << ", n=" << n << ", cores=" << cores;
      }
    }
  }
}

// The vector holds 1000 values past n, and the comparison covers those too: a pooled sort that
// moved one of them would differ from the serial result.
TEST(SimulationParallelSort, SortsOnlyTheFirstNValues) {
  const int64_t n = sim::kParallelSortMin + 1;
  std::vector<double> input = make(Shape::normal, n + 1000, 3);
  std::vector<double> expected = input;
  vorn::numeric::introsort(expected, n);
  PoolSize pool(5);
  sim::stats_sort_parallel(input, n);
  EXPECT_TRUE(same_bits(input, expected));
}

TEST(SimulationParallelSort, EnvelopeIndependentOfCores) {
  for (Shape shape : {Shape::normal, Shape::mixed_zeros, Shape::negative_zeros}) {
    const int64_t n = sim::kParallelSortMin + 7;
    const std::vector<double> input = make(shape, n, 11);
    sim::JsonText frag;
    std::vector<std::string> replies;
    for (int cores : {1, 6}) {
      PoolSize pool(cores);
      std::vector<double> samples = input;
      replies.push_back(sim::summarize_samples(samples, n, {"v", "t", "m"}, 0.6, 0.4, frag));
    }
    EXPECT_EQ(replies[0], replies[1]);
    // Two replies that both lacked the hash could still be equal; this makes sure the equality
    // above covers one.
    EXPECT_NE(replies[0].find("\"result_hash\""), std::string::npos);
  }
}

}  // namespace
