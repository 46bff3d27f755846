// Module cryptanalysis: closed-form measures of classical cryptanalysis over
// counts the caller has already taken. Int sums and products wrap modulo
// 2^64 (two's complement) before they become Float64; a divisor of zero or
// less selects the stated fallback instead of failing.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/intops.h"
#include "core/rtmath.h"

namespace vorn::lib::cryptanalysis {

namespace {

// The index of coincidence of English text, the same double everywhere.
constexpr double kEnglishIc = 0.0667;

double plogp_bits(double p) { return p > 0.0 ? rt::log2(p) * -p : 0.0; }

}  // namespace

double frequency_score_2(int64_t count_a, int64_t count_b, double freq_a, double freq_b) {
  const auto n = static_cast<double>(intops::wrap_add(count_a, count_b));
  const double expected_a = n * freq_a, expected_b = n * freq_b;
  double score = 0.0;
  if (expected_a > 0.0) {
    const double d = static_cast<double>(count_a) - expected_a;
    score = d * d / expected_a + 0.0;
  }
  if (expected_b > 0.0) {
    const double d = static_cast<double>(count_b) - expected_b;
    score = score + d * d / expected_b;
  }
  return score;
}

double index_of_coincidence_2(int64_t count_a, int64_t count_b, int64_t total) {
  if (total <= 1) return 0.0;
  using namespace intops;
  const int64_t pairs = wrap_add(wrap_mul(count_a, wrap_sub(count_a, 1)), wrap_mul(count_b, wrap_sub(count_b, 1)));
  return static_cast<double>(pairs) / static_cast<double>(wrap_mul(total, total - 1));
}

double expected_ic_english() { return kEnglishIc; }

double expected_ic_random(int64_t alphabet_size) {
  return alphabet_size > 0 ? 1.0 / static_cast<double>(alphabet_size) : 0.0;
}

// alphabet_size 0 makes r = +inf and d = -inf, hence the fallback 1.0.
double friedman_key_length(double ic, int64_t alphabet_size) {
  const double r = 1.0 / static_cast<double>(alphabet_size);
  const double d = ic - r;
  return d > 0.0 ? (kEnglishIc - r) / d : 1.0;
}

// Euclid on the magnitudes in uint64_t, so abs(INT64_MIN) is 2^63 (and a
// divisor of 2^63 reads back as INT64_MIN).
int64_t kasiski_distance_gcd(int64_t distance_a, int64_t distance_b) {
  auto magnitude = [](int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
  uint64_t x = magnitude(distance_a);
  if (distance_b == 0) return static_cast<int64_t>(x);
  uint64_t y = magnitude(distance_b);
  while (y != 0) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int64_t>(x);
}

// The first argument is read and has no influence.
double caesar_decrypt_score([[maybe_unused]] int64_t shift, double score_a, double score_b) {
  return std::fabs(score_b - score_a);
}

double entropy_bits_2(double p1, double p2) { return plogp_bits(p1) + plogp_bits(p2); }

double entropy_bits_4(double p1, double p2, double p3, double p4) {
  return ((plogp_bits(p1) + plogp_bits(p2)) + plogp_bits(p3)) + plogp_bits(p4);
}

// Bits of the 64-bit two's-complement XOR: (-1, 0) gives 64.
int64_t hamming_distance_bytes(int64_t a, int64_t b) {
  return std::popcount(static_cast<uint64_t>(a) ^ static_cast<uint64_t>(b));
}

// 2^max(key_bits, 0) / rate; 2^1024 and beyond are +inf (non_finite_result).
double brute_force_time_estimate(int64_t key_bits, double rate) {
  if (rate <= 0.0) return 0.0;
  const int bits = key_bits <= 0 ? 0 : key_bits >= 1024 ? 1024 : static_cast<int>(key_bits);
  return std::ldexp(1.0, bits) / rate;
}

double avalanche_effect(int64_t changed_bits, int64_t total_bits) {
  return total_bits > 0 ? static_cast<double>(changed_bits) / static_cast<double>(total_bits) : 0.0;
}

const Module& module() {
  static const Module m{"cryptanalysis",
                        {
                            fn("avalanche_effect", &avalanche_effect),
                            fn("brute_force_time_estimate", &brute_force_time_estimate),
                            fn("caesar_decrypt_score", &caesar_decrypt_score),
                            fn("entropy_bits_2", &entropy_bits_2),
                            fn("entropy_bits_4", &entropy_bits_4),
                            fn("expected_ic_english", &expected_ic_english),
                            fn("expected_ic_random", &expected_ic_random),
                            fn("frequency_score_2", &frequency_score_2),
                            fn("friedman_key_length", &friedman_key_length),
                            fn("hamming_distance_bytes", &hamming_distance_bytes),
                            fn("index_of_coincidence_2", &index_of_coincidence_2),
                            fn("kasiski_distance_gcd", &kasiski_distance_gcd),
                        }};
  return m;
}

}  // namespace vorn::lib::cryptanalysis
