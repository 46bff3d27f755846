// Module linguistics: vocabulary richness and readability measures over
// counts the caller made. Nothing is guarded: a zero denominator surfaces as
// a non-finite result. Powers are e^(y ln x) through the runtime (no 0^0 = 1,
// a negative base counts as +inf).
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::linguistics {

// Type-token ratio of a text, distinct word types / word tokens, from counts the caller made.
// Unguarded: zero tokens give a non-finite result, which is refused.
// Returns: the ratio (1.0 when no word repeats).
double type_token_ratio(double types, double tokens) { return types / tokens; }

// Share of words that occur exactly once, hapax_count / total_count (the count of types or of
// tokens, as the caller chooses). A negative count is refused; a zero total gives a non-finite
// result, which is refused.
// Returns: the ratio as a fraction.
double hapax_legomena_ratio(double hapax_count, double total_count) {
  argument_checks::require_non_negative("hapax_count", hapax_count);
  argument_checks::require_non_negative("total_count", total_count);
  return hapax_count / total_count;
}

// Yule's K vocabulary measure, 10^4 (M2 - M1) / M1^2, with M1 the token count and M2 the sum over
// word types of the squared frequencies. A negative token_count is refused; zero tokens give a
// non-finite result, which is refused.
// Returns: Yule's K (lower for a richer vocabulary).
double yules_k(double token_count, double sum_squared_frequencies) {
  argument_checks::require_non_negative("token_count", token_count);
  return ((sum_squared_frequencies - token_count) * 10000) / (token_count * token_count);
}

// Vocabulary size predicted by Heaps' law, V = k * N^beta for N = token_count tokens, the power
// taken as exp(beta ln N); a negative token_count is refused.
// Returns: the expected number of distinct words.
double heaps_law(double k, double beta, double token_count) {
  argument_checks::require_non_negative("token_count", token_count);
  return k * rt::pow_exp_ln(token_count, beta);
}

// Frequency of the word at a given rank under Zipf's law, top_frequency / rank^exponent, the power
// taken as exp(exponent ln rank). Rank 0 gives no finite number (non_finite_result) and a negative
// rank, which the power would read as +inf, is refused.
// Returns: the expected frequency, in top_frequency's unit.
double zipfs_frequency(double rank, double top_frequency, double exponent) {
  if (rank < 0) fail("rank must not be negative, got " + num::format_float64(rank));
  return top_frequency / rt::pow_exp_ln(rank, exponent);
}

// Flesch reading ease, 206.835 - 1.015 (words / sentences) - 84.6 (syllables / words), from counts
// the caller made. Unguarded: zero words or sentences give a non-finite result, which is refused.
// Returns: the score (higher is easier, about 0-100).
double flesch_reading_ease(double words, double sentences, double syllables) {
  return 206.835 - (words / sentences) * 1.015 - (syllables / words) * 84.6;
}

// Flesch-Kincaid grade level, 0.39 (words / sentences) + 11.8 (syllables / words) - 15.59.
// Unguarded: zero words or sentences give a non-finite result, which is refused.
// Returns: the US school grade level.
double flesch_kincaid_grade(double words, double sentences, double syllables) {
  return (words / sentences) * 0.39 + (syllables / words) * 11.8 - 15.59;
}

// Gunning fog index, 0.4 (words / sentences + 100 complex_words / words), complex words those of
// three or more syllables. Unguarded: zero words or sentences give a non-finite result, which is
// refused.
// Returns: the years of schooling needed to read the text.
double gunning_fog_index(double words, double sentences, double complex_words) {
  return (words / sentences + (complex_words * 100) / words) * 0.4;
}

// Automated readability index, 4.71 (characters / words) + 0.5 (words / sentences) - 21.43.
// Unguarded: zero words or sentences give a non-finite result, which is refused.
// Returns: the US grade level.
double automated_readability_index(double characters, double words, double sentences) {
  return (characters / words) * 4.71 + (words / sentences) * 0.5 - 21.43;
}

// Coleman-Liau index, 0.0588 L - 0.296 S - 15.8, with L the letters and S the sentences per 100
// words.
// Returns: the US grade level.
double coleman_liau_index(double letters_per_100_words, double sentences_per_100_words) {
  return letters_per_100_words * 0.0588 - sentences_per_100_words * 0.296 - 15.8;
}

// Lexical density, content words / total words. Unguarded: zero words give a non-finite result,
// which is refused.
// Returns: the share of content words as a fraction.
double lexical_density(double content_words, double total_words) { return content_words / total_words; }

// Mean word length, total characters / words. Unguarded: zero words give a non-finite result, which
// is refused.
// Returns: the average characters per word.
double mean_word_length(double total_characters, double words) { return total_characters / words; }

const Module& module() {
  static const Module m{"linguistics", {
      fn("type_token_ratio", &type_token_ratio),
      fn("hapax_legomena_ratio", &hapax_legomena_ratio),
      fn("yules_k", &yules_k),
      fn("heaps_law", &heaps_law),
      fn("zipfs_frequency", &zipfs_frequency),
      fn("flesch_reading_ease", &flesch_reading_ease),
      fn("flesch_kincaid_grade", &flesch_kincaid_grade),
      fn("gunning_fog_index", &gunning_fog_index),
      fn("automated_readability_index", &automated_readability_index),
      fn("coleman_liau_index", &coleman_liau_index),
      fn("lexical_density", &lexical_density),
      fn("mean_word_length", &mean_word_length),
  }};
  return m;
}

}  // namespace vorn::lib::linguistics
