// Module linguistics: vocabulary richness and readability measures over
// counts the caller made. Nothing is guarded: a zero denominator surfaces as
// a non-finite result. Powers are e^(y ln x) through the runtime (no 0^0 = 1,
// a negative base counts as +inf).
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::linguistics {

double type_token_ratio(double types, double tokens) { return types / tokens; }

double hapax_legomena_ratio(double hapax_count, double total_count) { return hapax_count / total_count; }

// 10^4 (M2 - M1) / M1^2.
double yules_k(double token_count, double sum_squared_frequencies) {
  return ((sum_squared_frequencies - token_count) * 10000) / (token_count * token_count);
}

double heaps_law(double k, double beta, double token_count) { return k * rt::pow_exp_ln(token_count, beta); }

double zipfs_frequency(double rank, double top_frequency, double exponent) {
  return top_frequency / rt::pow_exp_ln(rank, exponent);
}

double flesch_reading_ease(double words, double sentences, double syllables) {
  return 206.835 - (words / sentences) * 1.015 - (syllables / words) * 84.6;
}

double flesch_kincaid_grade(double words, double sentences, double syllables) {
  return (words / sentences) * 0.39 + (syllables / words) * 11.8 - 15.59;
}

double gunning_fog_index(double words, double sentences, double complex_words) {
  return (words / sentences + (complex_words * 100) / words) * 0.4;
}

double automated_readability_index(double characters, double words, double sentences) {
  return (characters / words) * 4.71 + (words / sentences) * 0.5 - 21.43;
}

double coleman_liau_index(double letters_per_100_words, double sentences_per_100_words) {
  return letters_per_100_words * 0.0588 - sentences_per_100_words * 0.296 - 15.8;
}

double lexical_density(double content_words, double total_words) { return content_words / total_words; }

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
