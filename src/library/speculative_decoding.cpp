// speculative_decoding: draft-and-verify acceptance and speed-up, constrained
// and contrastive scores, grammar masks and watermark bias. Each step rounds
// once, in the order written; fma where fused; powers through the runtime's
// ln and exp. A minimum with 1 has no lower bound. A count, cost or rate
// outside its range is refused.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::speculative_decoding {

using argument_checks::require_positive;

namespace {

constexpr double kMasked = -1e9;

}  // namespace

// The acceptance probability of a drafted token in speculative sampling, min(1, p_target /
// p_draft). p_draft = 0 with p_target > 0 answers the limit 1.0; a negative p_draft, or both 0, is
// refused.
// Returns: the probability (no lower clamp).
double speculative_accept_prob(double target, double draft) {
  if (draft < 0) fail("draft probability must not be negative, got " + num::format_float64(draft));
  if (draft == 0 && target == 0) fail("target and draft probabilities must not both be zero");
  if (draft == 0) return 1.0;
  return rt::min(1.0, target / draft);
}

// The expected tokens produced per verification step with draft length gamma and per-token
// acceptance rate alpha, (1 - alpha^(gamma + 1)) / (1 - alpha). alpha = 1 answers the limit gamma +
// 1 and alpha = 0 answers 1.0; a rate outside [0, 1] is refused.
// Returns: the expected token count.
double speculative_expected_tokens(double rate, double draft_length) {
  if (!(rate >= 0 && rate <= 1)) fail("acceptance rate must lie in [0, 1], got " + num::format_float64(rate));
  if (rate == 1) return draft_length + 1;
  if (rate == 0) return 1.0;
  const double e = rt::exp((draft_length + 1) * rt::ln(rate));
  return (1 - e) / (1 - rate);
}

// The wall-clock speed-up of speculative decoding, (b * a) / (b + c * d) with a the expected tokens
// per step, b the target model's step cost and c * d the drafting cost. A denominator <= 0 is
// refused.
// Returns: the speed-up factor.
double draft_model_speedup(double tokens, double target_cost, double c, double d) {
  const double t = rt::fma(c, d, target_cost);
  require_positive("step cost target_cost + c * d", t);
  return (target_cost * tokens) / t;
}

// The acceptance rate of Medusa heads, min(1, accepted / proposed); the third argument is read (and
// must be finite) but unused. proposed <= 0 is refused.
// Returns: the acceptance rate.
//
// The third argument is decoded (and must be finite) but not used.
double medusa_head_acceptance(double proposed, double accepted, [[maybe_unused]] double c) {
  require_positive("proposed", proposed);
  return rt::min(1.0, accepted / proposed);
}

// The length-normalised score of a constrained beam, score / length^penalty, or the mask -1e9 when
// its constraints are not satisfied (satisfied < 0.5): a finite mask, as in logit masking, so that
// the beam ranks last and sums over beams stay finite. length <= 0 is refused.
// Returns: the beam score, or -1e9.
double constrained_beam_score(double score, double satisfied, double length, double penalty) {
  if (satisfied < 0.5) return kMasked;
  require_positive("length", length);
  return score / rt::exp(penalty * rt::ln(length));
}

// A contrastive decoding score, expert - b * c (the amateur's score weighted by a coefficient,
// subtracted), rounded once.
// Returns: the contrastive score.
double contrastive_decode_score(double expert, double b, double c) { return rt::fma(-b, c, expert); }

// The additive logit mask of grammar-constrained (for example JSON) decoding: 0.0 when the token is
// allowed (allowed > 0.5, so 0.5 itself is masked), -1e9 otherwise (finite, so that masked logits
// still add and normalise); the first argument is read but unused.
// Returns: 0.0 or -1e9.
//
// An additive logit mask; 0.5 itself is masked. The first argument is unused.
double json_grammar_logit_mask([[maybe_unused]] double a, double allowed) {
  return 0.5 < allowed ? 0.0 : kMasked;
}

// A structured-output repair score, base * (1 - errors / budget), with no clamp (more errors than
// the budget flip the sign). budget <= 0 is refused.
// Returns: the score.
//
// No clamp: more errors than the budget flip the sign.
double structured_repair_score(double base, double errors, double budget) {
  require_positive("repair budget", budget);
  return base * (1 - errors / budget);
}

// The token-healing overlap, which is the overlap argument itself; the first two arguments are read
// (and must be finite) but unused.
// Returns: overlap unchanged.
double token_healing_overlap([[maybe_unused]] double a, [[maybe_unused]] double b, double overlap) {
  return overlap;
}

// The logit bias of a green-list watermark: the token is green when trunc(key + token) is even (a
// sum outside the Int range counts as even), and then gets the bias.
// Returns: bias for a green token, else 0.0.
//
// The sum truncated to Int (out of range: the most negative Int, so even);
// parity by the two's-complement low bit.
double watermark_green_list_bias(double token, double key, double bias) {
  const auto k = static_cast<uint64_t>(rt::to_int64_trunc(key + token));
  return (k & 1) == 0 ? bias : 0.0;
}

const Module& module() {
  static const Module m{"speculative_decoding",
                        {
                            fn("speculative_accept_prob", &speculative_accept_prob),
                            fn("speculative_expected_tokens", &speculative_expected_tokens),
                            fn("draft_model_speedup", &draft_model_speedup),
                            fn("medusa_head_acceptance", &medusa_head_acceptance),
                            fn("constrained_beam_score", &constrained_beam_score),
                            fn("contrastive_decode_score", &contrastive_decode_score),
                            fn("json_grammar_logit_mask", &json_grammar_logit_mask),
                            fn("structured_repair_score", &structured_repair_score),
                            fn("token_healing_overlap", &token_healing_overlap),
                            fn("watermark_green_list_bias", &watermark_green_list_bias),
                        }};
  return m;
}

}  // namespace vorn::lib::speculative_decoding
