// counter_rng on worker_s004 against Random123's own Philox4x64-10 over
// random addresses (the whole UInt64 range), the draws rebuilt from those
// words with the C library, and the moments of many draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/numtext.h"
#include "support/library_fixture.h"
#include "support/random123_draws.h"

namespace vorn::testing {
namespace {

// Every call carries its full address, so the tests can ask several functions about one address
// and expect all of them to build on the same word.
constexpr char kWorker[] = WORKER_S004_BIN;
class CounterRng : public LibrarySuite<kWorker> {};

struct Address {
  uint64_t k0, k1, c0, dim0, dim1, stream, position;
  // Leaves the JSON list open: the caller adds "]" or further arguments first, as in ",0.3]".
  std::string args() const {
    return "[" + std::to_string(k0) + "," + std::to_string(k1) + "," + std::to_string(c0) + "," + std::to_string(dim0) +
           "," + std::to_string(dim1) + "," + std::to_string(stream) + "," + std::to_string(position);
  }
};

#ifdef VORN_HAVE_RANDOM123
uint64_t reference_word(const Address& a, uint64_t position) {
  r123::Philox4x64 g;
  const r123::Philox4x64::ctr_type c = {{a.c0, a.stream | (a.dim1 << 16) | (a.dim0 << 32), position >> 2, 0}};
  const r123::Philox4x64::key_type k = {{a.k0, a.k1}};
  return g(c, k)[position & 3];
}

Address random_address(std::mt19937_64& rng) {
  // Small and large values alike, so the overlapping fields and the top bits
  // both take part.
  auto pick = [&]() -> uint64_t {
    switch (rng() % 4) {
      case 0:
        return rng() % 8;
      case 1:
        // Reaches past 65535, so some of these values spill over a 16-bit field.
        return rng() % 70000;
      default:
        return rng();
    }
  };
  // Braces evaluate the calls from left to right, so a fixed seed gives the same addresses with
  // every compiler.
  return {pick(), pick(), pick(), pick(), pick(), pick(), pick()};
}
#endif

// The value of a {"result":...} reply, or the whole reply when it is not one.
std::string result_of(const std::string& reply) {
  const std::string head = "{\"result\":";
  // An error reply comes back whole, so a failed text comparison shows the worker's message.
  if (reply.rfind(head, 0) != 0 || reply.back() != '}') return reply;
  return reply.substr(head.size(), reply.size() - head.size() - 1);
}
double number_of(const std::string& reply) { return num::parse_float64(result_of(reply)); }

TEST_F(CounterRng, WordsAndBlocksEqualRandom123) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  std::mt19937_64 rng(53101);
  for (int i = 0; i < 400; ++i) {
    const Address a = random_address(rng);
    EXPECT_EQ(call("counter_rng", "philox_word", a.args() + "]"),
              "{\"result\":" + std::to_string(reference_word(a, a.position)) + "}")
        << a.args();
    // The same number now serves as a block index: block 5 is words 20 to 23.
    const uint64_t b = a.position;
    std::string block = "{\"result\":{\"__corvane_struct\":\"PhiloxBlock\",\"v\":[";
    for (uint64_t lane = 0; lane < 4; ++lane)
      block += (lane ? "," : "") + std::to_string(reference_word(a, (b << 2) + lane));
    // From 2^62 on, b << 2 loses its top bits and reference_word would read a different block.
    if (b >> 62 == 0) {  // block b is the words at 4b .. 4b + 3
      EXPECT_EQ(call("counter_rng", "philox_block", a.args() + "]"), block + "]}}") << a.args();
    }
  }
#endif
}

TEST_F(CounterRng, DrawsFromRandom123Words) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  std::mt19937_64 rng(53102);
  for (int i = 0; i < 200; ++i) {
    const Address a = random_address(rng);
    const uint64_t w = reference_word(a, a.position);
    // The top 53 bits fit a double exactly, so these two are compared without a tolerance. u0 lies
    // in [0, 1) and u1 in (0, 1]; a word of 0 gives u0 = 0 but u1 = 2^-53, which keeps the
    // logarithms below finite.
    const double u0 = static_cast<double>(w >> 11) * 0x1p-53, u1 = static_cast<double>((w >> 11) + 1) * 0x1p-53;
    EXPECT_EQ(number_of(call("counter_rng", "rng_uniform", a.args() + "]")), u0);
    EXPECT_EQ(number_of(call("counter_rng", "rng_uniform_left_open", a.args() + "]")), u1);
    EXPECT_EQ(result_of(call("counter_rng", "rng_bernoulli", a.args() + ",0.3]")), u0 < 0.3 ? "true" : "false");
    // The runtime's ln agrees with the C library's to about 1e-9.
    const double e = -std::log(u1) / 2.5;
    EXPECT_NEAR(number_of(call("counter_rng", "rng_exponential", a.args() + ",2.5]")), e, 2e-9 * (1 + e));
    // A normal takes two words: the radius comes from this position and the angle from the next
    // one, which wraps to 0 after the largest.
    const double u2 = static_cast<double>(reference_word(a, a.position + 1) >> 11) * 0x1p-53;
    const double z = std::cos(u2 * 6.283185307179586) * std::sqrt(-2.0 * std::log(u1));
    EXPECT_NEAR(number_of(call("counter_rng", "rng_normal", a.args() + "]")), z, 2e-9 * (1 + std::fabs(z)));
    EXPECT_NEAR(number_of(call("counter_rng", "rng_normal_scaled", a.args() + ",-3,0.5]")), -3 + 0.5 * z, 1e-8);
  }
#endif
}

TEST_F(CounterRng, MomentsOfManyDraws) {
  const int n = 4000;
  double su = 0, se = 0, sz = 0, szz = 0;
  int heads = 0;
  for (int i = 0; i < n; ++i) {
    const std::string a = "[11,22,33,1,2,3," + std::to_string(i);
    su += number_of(call("counter_rng", "rng_uniform", a + "]"));
    se += number_of(call("counter_rng", "rng_exponential", a + ",4]"));
    // Steps by two because each normal uses two words; steps of one would make neighbouring draws
    // share a word and no longer be independent.
    const double z = number_of(call("counter_rng", "rng_normal", "[11,22,33,1,2,3," + std::to_string(2 * i) + "]"));
    sz += z;
    szz += z * z;
    heads += result_of(call("counter_rng", "rng_bernoulli", a + ",0.25]")) == "true";
  }
  // Five standard errors.
  EXPECT_NEAR(su / n, 0.5, 5 * std::sqrt(1.0 / 12 / n));
  // An exponential of rate 4 has mean and standard deviation 1/4. Below, the square of a standard
  // normal has variance 2. The addresses are fixed, so the outcome is the same on each run.
  EXPECT_NEAR(se / n, 0.25, 5 * 0.25 / std::sqrt(n));
  EXPECT_NEAR(sz / n, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(szz / n, 1.0, 5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(heads / double(n), 0.25, 5 * std::sqrt(0.25 * 0.75 / n));
}

TEST_F(CounterRng, SelftestEqualsRandom123) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  uint64_t acc = 0;
  // i is added to the word, wrapping at 2^64, before the XOR. A plain XOR would not notice words
  // arriving in a different order.
  for (uint64_t i = 0; i < 64; ++i) acc ^= reference_word({1, 2, 3, 4, 5, 4, 0}, i) + i;
  // Pins the reference itself, so that it and the worker cannot agree on a wrong value.
  EXPECT_EQ(acc, 13066461341573311292ull);
  EXPECT_EQ(call("counter_rng", "rng_selftest", "[]"), "{\"result\":" + std::to_string(acc) + "}");
#endif
}

}  // namespace
}  // namespace vorn::testing
