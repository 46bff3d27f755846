// Module cryptanalysis: closed-form measures of classical cryptanalysis over
// counts the caller has already taken. Int sums and products are exact
// (128-bit) before they become Float64. A count, size or rate that leaves a
// quotient without a value (none, or a negative one) is refused with the
// generic failure rather than answered by a fallback.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::cryptanalysis {

namespace {

// The index of coincidence of English text, the same double everywhere.
constexpr double kEnglishIc = 0.0667;

double plogp_bits(double p) { return p > 0.0 ? rt::log2(p) * -p : 0.0; }

}  // namespace

// Chi-squared distance of two letter counts from expected frequencies: sum of (count - n * freq)^2
// / (n * freq) over the two letters, n = count_a + count_b (exact, then rounded to Float64); a
// letter whose expected count is not positive adds nothing. A negative count is refused.
// Returns: the chi-squared score (0 for a perfect match; lower is more language-like).
double frequency_score_2(int64_t count_a, int64_t count_b, double freq_a, double freq_b) {
  argument_checks::require_count("count_a", count_a);
  argument_checks::require_count("count_b", count_b);
  const auto n = static_cast<double>(static_cast<__int128>(count_a) + count_b);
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

// Index of coincidence of two letters' counts in a text of total letters: (a (a - 1) + b (b - 1)) /
// (total (total - 1)), the products exact in 128-bit integers. A negative count, or counts that
// add up past the total, are refused with the generic failure, as is a total below 2 (a text
// without a pair of letters has no index).
// Returns: the index of coincidence, in [0, 1].
double index_of_coincidence_2(int64_t count_a, int64_t count_b, int64_t total) {
  if (count_a < 0) fail("index_of_coincidence_2: count_a must not be negative, got " + std::to_string(count_a));
  if (count_b < 0) fail("index_of_coincidence_2: count_b must not be negative, got " + std::to_string(count_b));
  if (static_cast<__int128>(count_a) + count_b > total)
    fail("index_of_coincidence_2: count_a = " + std::to_string(count_a) + " and count_b = " + std::to_string(count_b) +
         " add up past total = " + std::to_string(total));
  if (total < 2) fail("index_of_coincidence_2: total must be at least 2 letters, got " + std::to_string(total));
  using i128 = __int128;
  const i128 pairs = static_cast<i128>(count_a) * (count_a - 1) + static_cast<i128>(count_b) * (count_b - 1);
  return static_cast<double>(pairs) / static_cast<double>(static_cast<i128>(total) * (total - 1));
}

// The index of coincidence of English text that `cryptanalysis.friedman_key_length` uses.
// Returns: 0.0667.
double expected_ic_english() { return kEnglishIc; }

// Index of coincidence of uniformly random text over an alphabet: 1 / alphabet_size. A size at or
// below 0 (no alphabet) is refused with the generic failure.
// Returns: the random-text index of coincidence.
double expected_ic_random(int64_t alphabet_size) {
  if (alphabet_size <= 0) fail("expected_ic_random: alphabet_size must be positive, got " + std::to_string(alphabet_size));
  return 1.0 / static_cast<double>(alphabet_size);
}

// Friedman's estimate of a polyalphabetic key length: (0.0667 - 1/A) / (ic - 1/A) with A the
// alphabet size. An alphabet size at or below 0 is refused with the generic failure, and so is an
// ic at or below 1/A: a text as flat as random text or flatter gives no length (the estimate grows
// without bound as ic falls to 1/A).
// Returns: the estimated key length (not rounded).
double friedman_key_length(double ic, int64_t alphabet_size) {
  if (alphabet_size <= 0)
    fail("friedman_key_length: alphabet_size must be positive, got " + std::to_string(alphabet_size));
  const double r = 1.0 / static_cast<double>(alphabet_size);
  const double d = ic - r;
  if (!(d > 0.0))
    fail("friedman_key_length: ic " + num::format_float64(ic) + " is not above the random-text index 1/" +
         std::to_string(alphabet_size) + ": no key length follows");
  return (kEnglishIc - r) / d;
}

// Greatest common divisor of two repeat distances (Kasiski examination), on their magnitudes by
// Euclid's algorithm; gcd(a, 0) is |a|. A gcd of 2^63 (-2^63 with 0 or with itself) has no Int and
// is refused with the generic failure.
// Returns: the gcd, 0 or more.
int64_t kasiski_distance_gcd(int64_t distance_a, int64_t distance_b) {
  auto magnitude = [](int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
  uint64_t x = magnitude(distance_a);
  uint64_t y = distance_b == 0 ? 0 : magnitude(distance_b);
  while (y != 0) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  if (x > static_cast<uint64_t>(INT64_MAX))
    fail("kasiski_distance_gcd: the gcd of " + std::to_string(distance_a) + " and " + std::to_string(distance_b) +
         " is 2^63, past the Int range");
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

// Time to try every key: 2^key_bits / rate. A rate of 0 never finishes: the time is infinite and
// the call answers non_finite_result, as 1024 bits or more do (2^1024 overflows). A negative rate
// or key_bits is refused with the generic failure.
// Returns: the exhaustive-search time, in the time unit of the rate (seconds for keys per second).
double brute_force_time_estimate(int64_t key_bits, double rate) {
  if (key_bits < 0) fail("brute_force_time_estimate: key_bits must not be negative, got " + std::to_string(key_bits));
  if (rate < 0.0) fail("brute_force_time_estimate: rate must not be negative, got " + num::format_float64(rate));
  if (rate == 0.0) return std::numeric_limits<double>::infinity();
  const int bits = key_bits >= 1024 ? 1024 : static_cast<int>(key_bits);
  return std::ldexp(1.0, bits) / rate;
}

// Avalanche ratio: output bits changed over total output bits. A total at or below 0 (no output
// bits), or changed bits below 0 or past the total, are refused with the generic failure.
// Returns: the changed fraction, in [0, 1] (0.5 is ideal).
double avalanche_effect(int64_t changed_bits, int64_t total_bits) {
  if (total_bits <= 0) fail("avalanche_effect: total_bits must be positive, got " + std::to_string(total_bits));
  if (changed_bits < 0 || changed_bits > total_bits)
    fail("avalanche_effect: changed_bits " + std::to_string(changed_bits) + " is outside 0.." +
         std::to_string(total_bits));
  return static_cast<double>(changed_bits) / static_cast<double>(total_bits);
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
