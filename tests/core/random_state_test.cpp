/*
 * Pins the 32-bit Philox generator and the random state built on it, where a buffered block of
 * four words is handed out in order and refilled from an advancing counter. Known vectors fix the
 * single block; the multi-block routine is then held to the single block, and the WordsAhead
 * reader to the plain one-word calls. Exact equality is used nearly throughout, since a seed must
 * reproduce the same sequence by either path.
 */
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
  // A default state and one seeded with 0 must give the same sequence. The nine expected words
  // span the blocks of counters 0 and 1 and the first word of counter 2.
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

// The first word supplies the high bits: for seed 0, 0x6627e8d5 / 2^32 is already 0.39904647, and
// the second word fills in the lower digits.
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
  // Two words of seed 42's block are still unread here; reseeding must drop them, or they would
  // supply the next value.
  reseed(s, -1);  // the seed's 64 bits are the key
  EXPECT_EQ(uniform(s), 0.4478220364738066);
  // The extreme words show the range is half open: all zeros give 0, and all ones give the largest
  // double below 1.
  s.buffer = {0, 0, 0xffffffff, 0xffffffff};
  s.next = 0;
  EXPECT_EQ(uniform(s), 0.0);
  EXPECT_EQ(uniform(s), 1.0 - 0x1p-53);
}

TEST(RandomState, NormalTakesFourWordsAndRedrawsAZeroFirstUniform) {
  RandomState s;
  // This is 3 + 2 * sqrt(-2 ln u1) * cos(2 pi u2): the root is about 1.3555 and the cosine about
  // -0.0896, which gives 2.75696.
  double z = normal(s, 3.0, 2.0);
  // u1 = 0.3990464708489645, u2 = 0.7357127844834425; libm's log agrees with
  // the runtime's ln to about 1e-9.
  EXPECT_NEAR(z, 2.7569640480938356, 1e-8);
  // The fifth word of the sequence comes next, so the normal took exactly four.
  EXPECT_EQ(next_word(s), 0xf8e4cca4u);

  RandomState zero_first;
  // A zero u1 would put an infinite logarithm into the result. Redrawing makes this call use six
  // words, the four buffered here and two of the next block, which is why next ends at 2.
  zero_first.buffer = {0, 0, 0x80000000, 0};  // u1 = 0, u2 = 0.5
  zero_first.next = 0;
  double w = normal(zero_first, 0.0, 1.0);
  EXPECT_TRUE(std::isfinite(w));
  EXPECT_EQ(zero_first.next, 2);  // u1 redrawn from the block for counter 0
  EXPECT_EQ(normal(zero_first, 5.0, 0.0), 5.0);
}

TEST(Philox4x32, BlocksAheadAreTheBlocksOfConsecutiveCounters) {
  // Lane 0 against the published vectors, then every lane against the
  // single block of its counter, across carries into words 1, 2 and 3 and
  // the wrap of the whole counter.
  uint32_t out[4 * kAheadBlocks];
  philox4x32_10_blocks({0, 0, 0, 0}, 0, out);
  EXPECT_EQ((std::array<uint32_t, 4>{out[0], out[1], out[2], out[3]}),
            (std::array<uint32_t, 4>{0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}));
  philox4x32_10_blocks({0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, 0xffffffffffffffff, out);
  EXPECT_EQ((std::array<uint32_t, 4>{out[0], out[1], out[2], out[3]}),
            (std::array<uint32_t, 4>{0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}));
  const std::array<uint32_t, 4> starts[] = {
      {0, 0, 0, 0}, {0xfffffff0, 0, 0, 0}, {0xffffffef, 0, 0, 0}, {0xfffffffc, 0, 0, 0}, {0xfffffffd, 0xffffffff, 0, 7},
      {0xfffffffa, 0xffffffff, 0xffffffff, 0}, {0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff},
      {0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}};
  const uint64_t keys[] = {0, 5, 0x299f31d0a4093822, 0xffffffffffffffff};
  for (const auto& start : starts)
    for (uint64_t key : keys) {
      philox4x32_10_blocks(start, key, out);
      std::array<uint32_t, 4> c = start;
      for (int i = 0; i < kAheadBlocks; ++i) {
        const std::array<uint32_t, 4> one = philox4x32_10(c, key);
        // Block i fills out[4 * i] to out[4 * i + 3], in the word order of the single-block
        // function.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(out[4 * i + j], one[static_cast<std::size_t>(j)]) << i << " " << j;
        // Adds one to the 128-bit counter, lowest word first. A word that wraps to zero carries
        // into the next, and the first that does not wrap ends the carry; if all four wrap, the
        // counter is zero again.
        for (uint32_t& w : c)
          if (++w != 0) break;
      }
    }
}

// Compares the buffer and read position as well as key and counter, so a state that would merely
// continue with the same words but stores them differently does not pass.
bool same_state(const RandomState& a, const RandomState& b) {
  return a.key == b.key && a.counter == b.counter && a.buffer == b.buffer && a.next == b.next;
}

TEST(RandomState, WordsAheadGiveTheWordsAndLeaveTheStateOfNextWord) {
  // Skips of 0 to 5 start the reader on an unused state, at each place inside a block, at a spent
  // block and one word into the second.
  for (int skip = 0; skip <= 5; ++skip)
    for (int take : {0, 1, 3, 4, 5, 31, 32, 33, 35, 36, 63, 64, 65, 100, 127, 128, 129, 200}) {
      RandomState start;
      reseed(start, 9);
      // Word 0 starts at 0xffffffdc, so 36 blocks, or 144 words, come before the carry through
      // words 0 and 1 into word 2. Only the take of 200 reads past it.
      start.counter = {0xfffffff0 - 20, 0xffffffff, 0, 0};  // carries in the second refill
      for (int i = 0; i < skip; ++i) next_word(start);
      RandomState plain = start, ahead = start;
      {
        // The reader lives in its own scope, and the state is compared only after that scope has
        // closed.
        WordsAhead w(ahead);
        for (int i = 0; i < take; ++i) EXPECT_EQ(w.word(), next_word(plain)) << skip << " " << take << " " << i;
      }
      EXPECT_TRUE(same_state(ahead, plain)) << skip << " " << take;
      EXPECT_EQ(next_word(ahead), next_word(plain));
    }
}

TEST(RandomState, WordsAheadUniformAndNormalAreTheStatesOwn) {
  RandomState plain, ahead;
  reseed(plain, 42);
  reseed(ahead, 42);
  {
    WordsAhead w(ahead);
    // Each round takes two words for the uniform and normally four for the normal, so the two
    // kinds of draw share one sequence and a miscount in either shifts all that follow.
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(w.uniform(), uniform(plain)) << i;
      EXPECT_EQ(w.normal(1.5, 2.0), normal(plain, 1.5, 2.0)) << i;
    }
  }
  EXPECT_TRUE(same_state(ahead, plain));
  // A zero first uniform is redrawn from the same words.
  RandomState zero_plain;
  zero_plain.buffer = {0, 0, 0x80000000, 0};
  zero_plain.next = 0;
  RandomState zero_ahead = zero_plain;
  {
    WordsAhead w(zero_ahead);
    EXPECT_EQ(w.normal(0.0, 1.0), normal(zero_plain, 0.0, 1.0));
  }
  EXPECT_TRUE(same_state(zero_ahead, zero_plain));
}

// Reseeding and drawing through the free functions must act on the one state that
// process_random_state returns: after a single word its read position is 1.
TEST(RandomState, ProcessStateIsShared) {
  reseed_random_state(0);
  EXPECT_EQ(next_random_word(), 0x6627e8d5u);
  EXPECT_EQ(process_random_state().next, 1);
  reseed_random_state(42);
  EXPECT_EQ(random_uniform(), 0.6129598811894158);
  // Leaves the shared state at seed 0, the same sequence a default state gives, so the draws above
  // do not carry over into later tests.
  reseed_random_state(0);
}

}  // namespace
}  // namespace vorn::random
