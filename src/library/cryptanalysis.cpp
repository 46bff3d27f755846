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

// Chi-squared distance of two letter counts from expected frequencies: sum of (count - n * freq)^2
// / (n * freq) over the two letters, n = count_a + count_b; a letter whose expected count is not
// positive adds nothing.
// Returns: the chi-squared score (0 for a perfect match; lower is more language-like).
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

// Index of coincidence of two letters' counts: (a (a - 1) + b (b - 1)) / (total (total - 1)), Int
// arithmetic wrapping modulo 2^64. A total at or below 1 answers 0.0.
// Returns: the index of coincidence.
double index_of_coincidence_2(int64_t count_a, int64_t count_b, int64_t total) {
  if (total <= 1) return 0.0;
  using namespace intops;
  const int64_t pairs = wrap_add(wrap_mul(count_a, wrap_sub(count_a, 1)), wrap_mul(count_b, wrap_sub(count_b, 1)));
  return static_cast<double>(pairs) / static_cast<double>(wrap_mul(total, total - 1));
}

// The index of coincidence of English text that `cryptanalysis.friedman_key_length` uses.
// Returns: 0.0667.
double expected_ic_english() { return kEnglishIc; }

// Index of coincidence of uniformly random text over an alphabet: 1 / alphabet_size. A size at or
// below 0 answers 0.0.
// Returns: the random-text index of coincidence.
double expected_ic_random(int64_t alphabet_size) {
  return alphabet_size > 0 ? 1.0 / static_cast<double>(alphabet_size) : 0.0;
}

// Friedman's estimate of a polyalphabetic key length: (0.0667 - 1/A) / (ic - 1/A) with A the
// alphabet size. An ic at or below 1/A (and A = 0) answers 1.0.
// Returns: the estimated key length (not rounded).
double friedman_key_length(double ic, int64_t alphabet_size) {
  const double r = 1.0 / static_cast<double>(alphabet_size);
  const double d = ic - r;
  return d > 0.0 ? (kEnglishIc - r) / d : 1.0;
}

// Greatest common divisor of two repeat distances (Kasiski examination), on their magnitudes by
// Euclid's algorithm; gcd(a, 0) is |a|.
// Returns: the gcd, 0 or more (2^63 reads back as the most negative Int).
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

// Separation of two candidate decryptions' scores: |score_b - score_a|. The shift is read but has
// no influence.
// Returns: the absolute score difference.
double caesar_decrypt_score([[maybe_unused]] int64_t shift, double score_a, double score_b) {
  return std::fabs(score_b - score_a);
}

// Shannon entropy -sum p log2 p of a two-outcome distribution; a probability at or below 0 adds
// nothing. The probabilities are not normalised or checked.
// Returns: the entropy in bits.
double entropy_bits_2(double p1, double p2) { return plogp_bits(p1) + plogp_bits(p2); }

// Shannon entropy -sum p log2 p of a four-outcome distribution; a probability at or below 0 adds
// nothing. The probabilities are not normalised or checked.
// Returns: the entropy in bits.
double entropy_bits_4(double p1, double p2, double p3, double p4) {
  return ((plogp_bits(p1) + plogp_bits(p2)) + plogp_bits(p3)) + plogp_bits(p4);
}

// Number of differing bits between two Ints, as 64-bit two's-complement words (so -1 and 0 differ
// in 64 bits).
// Returns: the bit-level Hamming distance, 0 to 64.
int64_t hamming_distance_bytes(int64_t a, int64_t b) {
  return std::popcount(static_cast<uint64_t>(a) ^ static_cast<uint64_t>(b));
}

// Time to try every key: 2^key_bits / rate, key_bits below 0 read as 0. A rate at or below 0
// answers 0.0; 1024 bits or more overflow and fail the call as non-finite.
// Returns: the exhaustive-search time, in the time unit of the rate (seconds for keys per second).
double brute_force_time_estimate(int64_t key_bits, double rate) {
  if (rate <= 0.0) return 0.0;
  const int bits = key_bits <= 0 ? 0 : key_bits >= 1024 ? 1024 : static_cast<int>(key_bits);
  return std::ldexp(1.0, bits) / rate;
}

// Avalanche ratio: output bits changed over total output bits. A total at or below 0 answers 0.0.
// Returns: the changed fraction (0.5 is ideal).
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
