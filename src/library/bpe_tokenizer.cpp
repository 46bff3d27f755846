// Module bpe_tokenizer: scalar formulas for sizing and judging subword
// vocabularies. A count a ratio divides by must be positive, or the call is
// refused; a result that is still not finite is reported as such by the
// binding.
#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::bpe_tokenizer {

using argument_checks::over_positive;

// Merge score of a pair of subword units, normalised by the counts of its parts (the
// WordPiece-style likelihood score): pair_count / (left_count right_count). A product at or below 0
// is refused (two positive counts whose product underflows to 0 answer non_finite_result), as is a
// negative pair_count.
// Returns: the score (higher merges first).
double bpe_merge_score(double pair_count, double left_count, double right_count) {
  argument_checks::require_non_negative("pair_count", pair_count);
  const double product = right_count * left_count;
  if (product == 0 && left_count > 0 && right_count > 0) return pair_count / product;
  return over_positive("left_count * right_count", pair_count, product);
}

// Relative frequency of a pair: count over total. A negative count or a total at or below 0 is
// refused.
// Returns: the frequency as a fraction.
double bpe_pair_frequency(double count, double total) {
  argument_checks::require_non_negative("count", count);
  return over_positive("total", count, total);
}

// Unigram log probability of a subword: ln(count / total). A count or total at or below 0 is
// refused: the log of a zero probability is minus infinity, and no finite stand-in is its value.
// Returns: the natural log probability.
double subword_log_probability(double count, double total) {
  if (!(count > 0) || !(total > 0)) fail("count and total must be above 0");
  return rt::ln(count / total);
}

// Vocabulary-size estimate after pruning: x2 (1 - x1 + 1e-10) / (1 - x3), x2 a vocabulary size and
// x1, x3 fractions; when x1 is not below x3 the size x2 is answered unchanged. An x3 of exactly 1
// is refused.
// Returns: the estimated vocabulary size (not rounded).
double sentencepiece_vocab_size_est(double x1, double x2, double x3) {
  if (!(x1 < x3)) return x2;
  const double kept = (1 - x1) + 1e-10;
  return x2 / ((1 - x3) / kept);
}

// Byte fallback of a value: the argument passed through unchanged (a byte maps to its own token).
// Returns: x unchanged.
double byte_fallback_encode(double x) { return x; }

// Compression of a tokenisation: bytes of text per token. A token count at or below 0 is refused.
// Returns: bytes / tokens.
double tokenization_compression_ratio(double bytes, double tokens) { return over_positive("tokens", bytes, tokens); }

// Fertility of a tokeniser: tokens per word. A word count at or below 0 is refused.
// Returns: tokens / words.
double vocab_fertility(double tokens, double words) { return over_positive("words", tokens, words); }

// Out-of-vocabulary rate: unknown tokens over all tokens. A total at or below 0 is refused.
// Returns: the rate as a fraction.
double oov_rate(double unknown, double total) { return over_positive("total", unknown, total); }

// Score of a merge from its frequency and 0-based rank: frequency / (rank + 1). A rank of exactly
// -1 is refused.
// Returns: the rank-discounted score.
double bpe_merge_rank_score(double frequency, double rank) { return frequency / (rank + 1); }

// Whether a character code ends a token in a stream: tab (9), line feed (10), space (32) or the
// punctuation '!' to '/' (33-47). The second argument is read but unused.
// Returns: 1.0 at a boundary, 0.0 otherwise.
//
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
