// speculative_decoding: draft-and-verify acceptance and speed-up, constrained
// and contrastive scores, grammar masks and watermark bias. Each step rounds
// once, in the order written; fma where fused; powers through the runtime's
// ln and exp. A minimum with 1 has no lower bound.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::speculative_decoding {

namespace {

constexpr double kMasked = -1e9;

}  // namespace

double speculative_accept_prob(double target, double draft) {
  if (draft <= 0) return 1.0;
  return rt::min(1.0, target / draft);
}

double speculative_expected_tokens(double rate, double draft_length) {
  if (rate >= 1) return draft_length + 1;
  if (rate <= 0) return 1.0;
  const double e = rt::exp((draft_length + 1) * rt::ln(rate));
  return (1 - e) / (1 - rate);
}

double draft_model_speedup(double tokens, double target_cost, double c, double d) {
  const double t = rt::fma(c, d, target_cost);
  return t > 0 ? (target_cost * tokens) / t : 1.0;
}

// The third argument is decoded (and must be finite) but not used.
double medusa_head_acceptance(double proposed, double accepted, [[maybe_unused]] double c) {
  if (proposed <= 0) return 1.0;
  return rt::min(1.0, accepted / proposed);
}

double constrained_beam_score(double score, double satisfied, double length, double penalty) {
  if (satisfied < 0.5) return kMasked;
  if (length <= 0) return score;
  return score / rt::exp(penalty * rt::ln(length));
}

double contrastive_decode_score(double expert, double b, double c) { return rt::fma(-b, c, expert); }

// An additive logit mask; 0.5 itself is masked. The first argument is unused.
double json_grammar_logit_mask([[maybe_unused]] double a, double allowed) {
  return 0.5 < allowed ? 0.0 : kMasked;
}

// No clamp: more errors than the budget flip the sign.
double structured_repair_score(double base, double errors, double budget) {
  if (budget <= 0) return base;
  return base * (1 - errors / budget);
}

double token_healing_overlap([[maybe_unused]] double a, [[maybe_unused]] double b, double overlap) {
  return overlap;
}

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
