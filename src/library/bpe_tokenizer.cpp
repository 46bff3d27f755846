// Module bpe_tokenizer: scalar formulas for sizing and judging subword
// vocabularies. Divisions are guarded by fixed fallbacks; a result that is
// still not finite is reported as such by the binding.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::bpe_tokenizer {

using formula::quotient_if_positive;

double bpe_merge_score(double pair_count, double left_count, double right_count) {
  const double product = right_count * left_count;
  return product > 0 ? pair_count / product : 0.0;
}

double bpe_pair_frequency(double count, double total) { return quotient_if_positive(count, total, 0.0); }

// -1e300 stands for minus infinity.
double subword_log_probability(double count, double total) {
  if (!(count > 0) || !(total > 0)) return -1e300;
  return rt::ln(count / total);
}

double sentencepiece_vocab_size_est(double x1, double x2, double x3) {
  if (!(x1 < x3)) return x2;
  const double kept = (1 - x1) + 1e-10;
  return x2 / ((1 - x3) / kept);
}

double byte_fallback_encode(double x) { return x; }

double tokenization_compression_ratio(double bytes, double tokens) { return quotient_if_positive(bytes, tokens, 0.0); }

double vocab_fertility(double tokens, double words) { return quotient_if_positive(tokens, words, 1.0); }

double oov_rate(double unknown, double total) { return quotient_if_positive(unknown, total, 0.0); }

double bpe_merge_rank_score(double frequency, double rank) { return frequency / (rank + 1); }

// Tab, line feed, space and the punctuation from '!' to '/'.
double streaming_token_boundary(double code, [[maybe_unused]] double x2) {
  return code == 9 || code == 10 || code == 32 || (code >= 33 && code <= 47) ? 1.0 : 0.0;
}

const Module& module() {
  static const Module m{"bpe_tokenizer", {
      fn("bpe_merge_score", &bpe_merge_score),
      fn("bpe_pair_frequency", &bpe_pair_frequency),
      fn("subword_log_probability", &subword_log_probability),
      fn("sentencepiece_vocab_size_est", &sentencepiece_vocab_size_est),
      fn("byte_fallback_encode", &byte_fallback_encode),
      fn("tokenization_compression_ratio", &tokenization_compression_ratio),
      fn("vocab_fertility", &vocab_fertility),
      fn("oov_rate", &oov_rate),
      fn("bpe_merge_rank_score", &bpe_merge_rank_score),
      fn("streaming_token_boundary", &streaming_token_boundary),
  }};
  return m;
}

}  // namespace vorn::lib::bpe_tokenizer
