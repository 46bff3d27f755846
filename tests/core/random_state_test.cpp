#include "core/random_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::random {
namespace {

// Published known-answer vectors of Philox-4x32-10.
TEST(Philox4x32, KnownAnswers) {
  struct Kat {
    std::array<uint32_t, 4> counter;
    uint64_t key;
    std::array<uint32_t, 4> out;
  } cases[] = {
      {{0, 0, 0, 0}, 0, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       0xffffffffffffffff,
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       0x299f31d0a4093822,
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const auto& c : cases) EXPECT_EQ(philox4x32_10(c.counter, c.key), c.out);
}

TEST(RandomState, WordsComeFourPerBlockInCounterOrder) {
  RandomState fresh, reseeded;
  reseed(reseeded, 0);
  const uint32_t want[] = {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8, 0xf8e4cca4,
                           0x5cb200db, 0xb1a574eb, 0x097eff67, 0x04faa329};
  for (uint32_t w : want) {
    EXPECT_EQ(next_word(fresh), w);
    EXPECT_EQ(next_word(reseeded), w);
  }
  // The counter carries from word 0 into word 1.
  RandomState s;
  s.key = 5;
  s.counter = {0xffffffff, 0, 0, 0};
  for (uint32_t w : philox4x32_10({0xffffffff, 0, 0, 0}, 5)) EXPECT_EQ(next_word(s), w);
  for (uint32_t w : philox4x32_10({0, 1, 0, 0}, 5)) EXPECT_EQ(next_word(s), w);
}

TEST(RandomState, UniformTakesTwoWords) {
  struct Seeded {
    int64_t seed;
    double first, second;
  } cases[] = {{0, 0.3990464708489645, 0.7357127844834425}, {7, 0.9545971261687, 0.11417736161631942}};
  for (const auto& c : cases) {
    RandomState s;
    reseed(s, c.seed);
    EXPECT_EQ(uniform(s), c.first) << c.seed;
    EXPECT_EQ(uniform(s), c.second) << c.seed;
  }
  RandomState s;
  reseed(s, 42);
  EXPECT_EQ(uniform(s), 0.6129598811894158);
  reseed(s, -1);  // the seed's 64 bits are the key
  EXPECT_EQ(uniform(s), 0.4478220364738066);
  s.buffer = {0, 0, 0xffffffff, 0xffffffff};
  s.next = 0;
  EXPECT_EQ(uniform(s), 0.0);
  EXPECT_EQ(uniform(s), 1.0 - 0x1p-53);
}

TEST(RandomState, NormalTakesFourWordsAndRedrawsAZeroFirstUniform) {
  RandomState s;
  double z = normal(s, 3.0, 2.0);
  // u1 = 0.3990464708489645, u2 = 0.7357127844834425; libm's log agrees with
  // the runtime's ln to about 1e-9.
  EXPECT_NEAR(z, 2.7569640480938356, 1e-8);
  EXPECT_EQ(next_word(s), 0xf8e4cca4u);

  RandomState zero_first;
  zero_first.buffer = {0, 0, 0x80000000, 0};  // u1 = 0, u2 = 0.5
  zero_first.next = 0;
  double w = normal(zero_first, 0.0, 1.0);
  EXPECT_TRUE(std::isfinite(w));
  EXPECT_EQ(zero_first.next, 2);  // u1 redrawn from the block for counter 0
  EXPECT_EQ(normal(zero_first, 5.0, 0.0), 5.0);
}

TEST(RandomState, ProcessStateIsShared) {
  reseed_random_state(0);
  EXPECT_EQ(next_random_word(), 0x6627e8d5u);
  EXPECT_EQ(process_random_state().next, 1);
  reseed_random_state(42);
  EXPECT_EQ(random_uniform(), 0.6129598811894158);
  reseed_random_state(0);
}

}  // namespace
}  // namespace vorn::random
