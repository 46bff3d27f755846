// Keyed draws of the strategy modules: the words at an address against
// Random123's Philox-4x64-10, and the exponential draws bit for bit against
// tests/oracles/s022_strategy_draws.py (the engine's logarithm modelled with
// fractions). The draws are pure functions of the address: no worker needed.
#ifdef VORN_HAVE_RANDOM123
#include <Random123/philox.h>
#endif

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/philox_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

struct Address {
  uint64_t k0, k1, c0, dim0, dim1, stream, index;
  double rate;
};

// Seeds and counters at their extremes, every lane, several blocks.
std::vector<Address> addresses() {
  std::vector<Address> out = {
      {0, 0, 0, 0, 0, 8, 0, 1.0},
      {0, 0, 0, 0, 0, 8, 1, 1.0},
      {0, 0, 0, 0, 0, 8, 2, 1.0},
      {0, 0, 0, 0, 0, 8, 3, 1.0},
      {0, 0, 0, 0, 0, 8, 4, 1.0},
      {42, 7, 4095, 65535, 255, 65534, 1, 0.25},
      {~0ull, ~0ull, ~0ull, 0xFFFFFFFFull, 0xFFFFull, 0xFFFFull, ~0ull, 3.5},
      {123456789, 987654321, 17, 3, 2, 14049, 9, 1e-3},
      {1ull << 63, 1, 2, 1ull << 31, 1, 34822, 1ull << 40, 1e6},
  };
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 24; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    out.push_back({s, s >> 7, (s >> 11) % 4096, (s >> 20) % 65536, (s >> 40) % 256, 8 + (s >> 3) % 65527,
                   (s >> 17) % 1000, 0.5 + static_cast<double>(i)});
  }
  return out;
}

// Beside this source, or found walking up from the working directory.
std::string model_path() {
  namespace fs = std::filesystem;
  const char* rel = "tests/oracles/s022_strategy_draws.py";
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s022_strategy_draws.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    if (d == d.parent_path()) break;
  }
  return {};
}

TEST(StrategyDraws, WordsAreRandom123sPhiloxAtTheAddress) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  for (const Address& a : addresses()) {
    r123::Philox4x64 g;
    const uint64_t c1 = a.stream | (a.dim1 << 16) | (a.dim0 << 32);
    r123::Philox4x64::ctr_type c = {{a.c0, c1, a.index >> 2, 0}};
    r123::Philox4x64::key_type k = {{a.k0, a.k1}};
    const uint64_t want = g(c, k)[a.index & 3];
    EXPECT_EQ(philox::philox4x64_10_word(a.k0, a.k1, a.c0, a.dim0, a.dim1, a.stream, a.index), want)
        << a.k0 << " " << a.index;
  }
#endif
}

TEST(StrategyDraws, ExponentialDrawsMatchTheLogModelBitForBit) {
  const std::string model = model_path();
  VORN_NEED_REFERENCE(!model.empty(), "tests/oracles/s022_strategy_draws.py");
  const std::vector<Address> all = addresses();
  const std::string dir = std::filesystem::path(model).parent_path().string();
  std::string script = "import sys\nsys.path.insert(0, '" + dir + "')\nfrom s022_strategy_draws import exponential\n";
  for (const Address& a : all) {
    script += "print(repr(exponential(";
    for (uint64_t v : {a.k0, a.k1, a.c0, a.dim0, a.dim1, a.stream}) script += std::to_string(v) + ", ";
    script += json_number(a.rate) + ", " + std::to_string(a.index) + ")))\n";
  }
  const std::vector<double> want = python_numbers(script, "s022_strategy_draws");
  ASSERT_EQ(want.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Address& a = all[i];
    const double got = philox::rng_exponential(a.k0, a.k1, a.c0, a.dim0, a.dim1, a.stream, a.rate, a.index);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want[i])) << i << ": " << got << " " << want[i];
  }
}

// cos comes from the C library on both sides (math.cos is libm's), so the
// comparison is exact on one platform; 1e-15 allows another libm's last bit.
TEST(StrategyDraws, NormalDrawsMatchTheModel) {
  const std::string model = model_path();
  VORN_NEED_REFERENCE(!model.empty(), "tests/oracles/s022_strategy_draws.py");
  std::vector<Address> all = addresses();
  for (uint64_t index : {3ull, 7ull, ~0ull}) all.push_back({11, 12, 13, 14, 15, 16, index, 1.0});
  const std::string dir = std::filesystem::path(model).parent_path().string();
  std::string script = "import sys\nsys.path.insert(0, '" + dir + "')\nfrom s022_strategy_draws import normal\n";
  for (const Address& a : all) {
    script += "print(repr(normal(";
    for (uint64_t v : {a.k0, a.k1, a.c0, a.dim0, a.dim1, a.stream}) script += std::to_string(v) + ", ";
    script += std::to_string(a.index) + ")))\n";
  }
  const std::vector<double> want = python_numbers(script, "s022_strategy_normals");
  ASSERT_EQ(want.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Address& a = all[i];
    const double got = philox::rng_normal(a.k0, a.k1, a.c0, a.dim0, a.dim1, a.stream, a.index);
    EXPECT_NEAR(got, want[i], 1e-15 * (1 + std::fabs(want[i]))) << i;
  }
}

TEST(StrategyDraws, RatesAndUniformEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double rate : {0.0, -0.0, -1.0, -inf}) EXPECT_EQ(philox::rng_exponential(1, 2, 3, 4, 5, 8, rate, 0), 0.0);
  const double at_inf = philox::rng_exponential(1, 2, 3, 4, 5, 8, inf, 0);
  EXPECT_EQ(at_inf, 0.0);
  EXPECT_FALSE(std::signbit(at_inf));
  EXPECT_TRUE(std::isnan(philox::rng_exponential(1, 2, 3, 4, 5, 8, std::nan(""), 0)));
  // The left-open rule never gives 0 and reaches 1 with all kept bits set.
  EXPECT_EQ(philox::word_to_unit_open(0), 0x1p-53);
  EXPECT_EQ(philox::word_to_unit_open(~0ull), 1.0);
  EXPECT_EQ(philox::word_to_unit_closed(~0ull), 1.0 - 0x1p-53);
  EXPECT_EQ(philox::word_to_unit_closed(0x7FFull), 0.0);
  // A draw scales as 1 / rate, and equal addresses repeat.
  const double one = philox::rng_exponential(9, 8, 7, 6, 5, 40, 1.0, 11);
  EXPECT_EQ(philox::rng_exponential(9, 8, 7, 6, 5, 40, 2.0, 11), one / 2.0);
  EXPECT_EQ(philox::rng_exponential(9, 8, 7, 6, 5, 40, 1.0, 11), one);
  EXPECT_NE(philox::rng_exponential(9, 8, 7, 6, 5, 41, 1.0, 11), one);
}

}  // namespace
}  // namespace vorn::testing
