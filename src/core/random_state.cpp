#include "core/random_state.h"

#include <cmath>

#include "core/rtmath.h"

namespace vorn::random {

namespace {

constexpr uint32_t kMul0 = 0xD2511F53u;
constexpr uint32_t kMul1 = 0xCD9E8D57u;
constexpr uint32_t kWeyl0 = 0x9E3779B9u;
constexpr uint32_t kWeyl1 = 0xBB67AE85u;

}  // namespace

std::array<uint32_t, 4> philox4x32_10(std::array<uint32_t, 4> c, uint64_t key) {
  uint32_t k0 = static_cast<uint32_t>(key);
  uint32_t k1 = static_cast<uint32_t>(key >> 32);
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += kWeyl0;
      k1 += kWeyl1;
    }
    uint64_t p0 = uint64_t{kMul0} * c[0];
    uint64_t p1 = uint64_t{kMul1} * c[2];
    c = {static_cast<uint32_t>(p1 >> 32) ^ c[1] ^ k0, static_cast<uint32_t>(p1),
         static_cast<uint32_t>(p0 >> 32) ^ c[3] ^ k1, static_cast<uint32_t>(p0)};
  }
  return c;
}

void reseed(RandomState& s, int64_t seed) {
  s.key = static_cast<uint64_t>(seed);
  s.counter = {};
  s.buffer = {};
  s.next = 4;
}

uint32_t next_word(RandomState& s) {
  if (s.next >= 4) {
    s.buffer = philox4x32_10(s.counter, s.key);
    for (uint32_t& w : s.counter)
      if (++w != 0) break;  // carry into the next word only on wrap
    s.next = 0;
  }
  return s.buffer[static_cast<std::size_t>(s.next++)];
}

double uniform(RandomState& s) {
  uint64_t a = next_word(s);
  uint64_t b = next_word(s);
  return static_cast<double>(((a << 32) | b) >> 11) * 0x1p-53;
}

double normal(RandomState& s, double mean, double std) {
  constexpr double kTwoPi = 6.283185307179586;
  double u1 = uniform(s);
  double u2 = uniform(s);
  while (!(u1 > 0)) u1 = uniform(s);
  double r = std::sqrt(-2.0 * rt::ln(u1));
  return mean + (r * std) * std::cos(kTwoPi * u2);
}

RandomState& process_random_state() {
  static RandomState state;
  return state;
}

void reseed_random_state(int64_t seed) { reseed(process_random_state(), seed); }
uint32_t next_random_word() { return next_word(process_random_state()); }
double random_uniform() { return uniform(process_random_state()); }
double random_normal(double mean, double std) { return normal(process_random_state(), mean, std); }

int64_t random_index_below(int64_t n) {
  const double x = std::trunc(random_uniform() * static_cast<double>(n));
  if (n <= 0) return 0;
  // 0 <= x here, and x >= n catches every x that could not convert.
  if (x >= static_cast<double>(n)) return n - 1;
  const auto k = static_cast<int64_t>(x);
  return k >= n ? n - 1 : k;
}

}  // namespace vorn::random
