// inference_cost_latency: planning estimates for requests to a language-model
// service. Times in milliseconds, prices per 1000 tokens. A negative token
// count or size factor is refused; the other Int arguments (characters, queue
// and batch requests) at or below 0 make the answer 0. Ints are converted to
// double before any arithmetic; a rate, capacity or characters-per-token
// divisor that is negative (or 0 where no limit exists) is refused. Each step rounds
// once in the order written except the named fused steps.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::inference_cost_latency {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

double count(int64_t v) { return v < 0 ? 0.0 : static_cast<double>(v); }

// A token count or size factor, refused below 0.
double size(const char* name, int64_t v) {
  argument_checks::require_count(name, v);
  return static_cast<double>(v);
}
double floor0(double x) { return 0 > x ? 0.0 : x; }

// trunc((per + chars - 1) / per); a quotient outside the Int range is refused.
int64_t token_estimate(int64_t chars, double per_token) {
  require_positive("per_token", per_token);
  if (chars <= 0) return 0;
  double q = ((per_token + static_cast<double>(chars)) - 1.0) / per_token;
  if (!(q < 0x1p63))
    vorn::fail("the token estimate for chars = " + num::format_int(chars) + " and per_token = " +
               num::format_float64(per_token) + " is past the Int range");
  return static_cast<int64_t>(q);
}

double latency(int64_t tokens, double rate, double overhead) {
  const double n = size("tokens", tokens);
  require_non_negative("rate", rate);
  return (n * 1000.0) / rate + floor0(overhead);
}

}  // namespace

// Estimates the token count of a prompt from its character count, rounding up: trunc((per_token +
// chars - 1) / per_token), with per_token the characters per token (about 4 for English). A chars
// at or below 0 answers 0; a per_token at or below 0, or a quotient beyond the Int range, is
// refused.
// Returns: the estimated number of prompt tokens.
int64_t prompt_token_estimate(int64_t chars, double per_token) { return token_estimate(chars, per_token); }
// Estimates the token count of a completion from its character count exactly as
// `inference_cost_latency.prompt_token_estimate`: trunc((per_token + chars - 1) / per_token),
// per_token the characters per token. A chars at or below 0 answers 0; a per_token at or below 0,
// or a quotient beyond the Int range, is refused.
// Returns: the estimated number of completion tokens.
int64_t completion_token_estimate(int64_t chars, double per_token) { return token_estimate(chars, per_token); }

// Prefill (prompt processing) latency: tokens * 1000 / rate + overhead, with rate in tokens per
// second and overhead in milliseconds; a negative overhead counts as 0. A negative tokens or rate is
// refused; a rate of 0 never finishes (non_finite_result).
// Returns: the latency in milliseconds.
double prefill_latency_estimate(int64_t tokens, double rate, double overhead) { return latency(tokens, rate, overhead); }
// Decode (generation) latency: tokens * 1000 / rate + overhead, with rate in tokens per second and
// overhead in milliseconds; a negative overhead counts as 0. A negative tokens or rate is refused; a
// rate of 0 never finishes (non_finite_result).
// Returns: the latency in milliseconds.
double decode_latency_estimate(int64_t tokens, double rate, double overhead) { return latency(tokens, rate, overhead); }

// Time to drain a queue: queued * 1000 / (service_rate * workers), with service_rate in requests
// per second per worker. An empty queue (queued at or below 0) waits 0.0; a negative service_rate
// or workers is refused, and no service at all (0) never drains (non_finite_result).
// Returns: the expected wait in milliseconds.
double queue_delay_estimate(int64_t queued, double service_rate, int64_t workers) {
  require_non_negative("service_rate", service_rate);
  if (workers < 0) vorn::fail("workers must not be negative, got " + std::to_string(workers));
  if (queued <= 0) return 0.0;
  return (static_cast<double>(queued) * 1000.0) / (service_rate * static_cast<double>(workers));
}

// Cost of one request: (prompt_tokens * prompt_price + completion_tokens * completion_price) /
// 1000, prices per 1000 tokens; negative prices count as 0, a negative token count is refused.
// Returns: the cost in the prices' currency.
double request_cost_estimate(int64_t prompt_tokens, int64_t completion_tokens, double prompt_price,
                             double completion_price) {
  const double prompt = size("prompt_tokens", prompt_tokens);
  const double completion = size("completion_tokens", completion_tokens);
  double t = floor0(completion_price) * completion;
  return rt::fma(floor0(prompt_price), prompt, t) / 1000.0;
}

// Attention FLOPs estimate 4 * a * b * c * seq^2 * d: seq is the sequence length (it enters
// squared) and a, b, c, d the other size factors, such as batch size, head count, head width and
// layer count. A negative argument is refused.
// Returns: the floating-point operation count, as a Float64.
double attention_flops(int64_t a, int64_t seq, int64_t b, int64_t c, int64_t d) {
  const double fa = size("a", a), s = size("seq", seq), fb = size("b", b), fc = size("c", c), fd = size("d", d);
  return (((((fa * 4.0) * fb) * fc) * s) * s) * fd;
}

// KV-cache size 2 * a * b * c * d * e: the product of five size factors (such as layers, heads,
// head width, sequence length and bytes per value), doubled for keys and values. A negative factor
// is refused.
// Returns: the cache size in bytes, as a Float64.
double kv_cache_bytes(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
  const double fa = size("a", a), fb = size("b", b), fc = size("c", c), fd = size("d", d), fe = size("e", e);
  return ((((fa * fb) * fc) * fd) * fe) * 2.0;
}

// Batch fill: requests / capacity, capped at 1. Requests at or below 0 fill nothing (0.0); a
// capacity at or below 0 is refused.
// Returns: the filled fraction of the batch, in [0, 1].
double batch_efficiency_estimate(int64_t requests, int64_t capacity) {
  if (capacity <= 0) vorn::fail("capacity must be positive, got " + std::to_string(capacity));
  if (requests <= 0) return 0.0;
  double r = count(requests) / static_cast<double>(capacity);
  return r > 1.0 ? 1.0 : r;
}

// Speedup of speculative decoding with a draft of k = draft_length tokens and acceptance rate alpha
// (clamped to [0, 1]): (alpha k / target_rate) / ((k - alpha k) / target_rate + k / draft_rate),
// rates in tokens per second. A zero accepted count gains nothing (0.0); a draft_length,
// target_rate or draft_rate at or below 0 is refused.
// Returns: the estimated gain over decoding with the target model alone (above 1 is faster).
double speculative_decode_gain_estimate(double acceptance, int64_t draft_length, double target_rate,
                                        double draft_rate) {
  if (draft_length <= 0) vorn::fail("draft_length must be positive, got " + std::to_string(draft_length));
  require_positive("target_rate", target_rate);
  require_positive("draft_rate", draft_rate);
  double alpha = acceptance < 0 ? 0.0 : acceptance;
  if (alpha > 1) alpha = 1.0;
  double k = count(draft_length);
  double accepted = alpha * k;
  if (accepted <= 0) return 0.0;
  double d = (k - accepted) / target_rate + k / draft_rate;
  return (accepted / target_rate) / d;
}

// Trade-off score of a serving option, 1 / (1 + cost * cost_weight + latency_ms * latency_weight);
// negative arguments count as 0, so the best possible score is 1.
// Returns: the score in (0, 1], higher for cheaper and faster options.
double cost_latency_frontier_score(double cost, double latency_ms, double cost_weight, double latency_weight) {
  double s = rt::fma(floor0(cost), floor0(cost_weight), 1.0);
  s = rt::fma(floor0(latency_ms), floor0(latency_weight), s);
  return 1.0 / s;
}

const Module& module() {
  static const Module m{"inference_cost_latency",
                        {
                            fn("prompt_token_estimate", &prompt_token_estimate),
                            fn("completion_token_estimate", &completion_token_estimate),
                            fn("prefill_latency_estimate", &prefill_latency_estimate),
                            fn("decode_latency_estimate", &decode_latency_estimate),
                            fn("queue_delay_estimate", &queue_delay_estimate),
                            fn("request_cost_estimate", &request_cost_estimate),
                            fn("attention_flops", &attention_flops),
                            fn("kv_cache_bytes", &kv_cache_bytes),
                            fn("batch_efficiency_estimate", &batch_efficiency_estimate),
                            fn("speculative_decode_gain_estimate", &speculative_decode_gain_estimate),
                            fn("cost_latency_frontier_score", &cost_latency_frontier_score),
                        }};
  return m;
}

}  // namespace vorn::lib::inference_cost_latency
