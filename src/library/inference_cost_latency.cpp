// inference_cost_latency: planning estimates for requests to a language-model
// service. Times in milliseconds, prices per 1000 tokens. Int arguments are
// raised to 0 when negative (or make the answer 0) and converted to double
// before any arithmetic; each step rounds once in the order written except
// the named fused steps.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::inference_cost_latency {

namespace {

double count(int64_t v) { return v < 0 ? 0.0 : static_cast<double>(v); }
double floor0(double x) { return 0 > x ? 0.0 : x; }

// trunc((per + chars - 1) / per); a quotient outside the Int range is refused.
int64_t token_estimate(int64_t chars, double per_token) {
  if (chars <= 0 || per_token <= 0) return 0;
  double q = ((per_token + static_cast<double>(chars)) - 1.0) / per_token;
  if (!(q < 0x1p63)) vorn::fail("token estimate out of range");
  return static_cast<int64_t>(q);
}

double latency(int64_t tokens, double rate, double overhead) {
  if (rate <= 0) return 0.0;
  return (count(tokens) * 1000.0) / rate + floor0(overhead);
}

}  // namespace

int64_t prompt_token_estimate(int64_t chars, double per_token) { return token_estimate(chars, per_token); }
int64_t completion_token_estimate(int64_t chars, double per_token) { return token_estimate(chars, per_token); }

double prefill_latency_estimate(int64_t tokens, double rate, double overhead) { return latency(tokens, rate, overhead); }
double decode_latency_estimate(int64_t tokens, double rate, double overhead) { return latency(tokens, rate, overhead); }

double queue_delay_estimate(int64_t queued, double service_rate, int64_t workers) {
  if (queued <= 0 || service_rate <= 0 || workers <= 0) return 0.0;
  return (static_cast<double>(queued) * 1000.0) / (service_rate * static_cast<double>(workers));
}

double request_cost_estimate(int64_t prompt_tokens, int64_t completion_tokens, double prompt_price,
                             double completion_price) {
  double t = floor0(completion_price) * count(completion_tokens);
  return rt::fma(floor0(prompt_price), count(prompt_tokens), t) / 1000.0;
}

// Four times the size factors with the sequence length squared.
double attention_flops(int64_t a, int64_t seq, int64_t b, int64_t c, int64_t d) {
  double s = count(seq);
  return (((((count(a) * 4.0) * count(b)) * count(c)) * s) * s) * count(d);
}

// Doubled for keys and values.
double kv_cache_bytes(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
  return ((((count(a) * count(b)) * count(c)) * count(d)) * count(e)) * 2.0;
}

double batch_efficiency_estimate(int64_t requests, int64_t capacity) {
  if (capacity <= 0 || requests <= 0) return 0.0;
  double r = count(requests) / static_cast<double>(capacity);
  return r > 1.0 ? 1.0 : r;
}

double speculative_decode_gain_estimate(double acceptance, int64_t draft_length, double target_rate,
                                        double draft_rate) {
  double alpha = acceptance < 0 ? 0.0 : acceptance;
  if (alpha > 1) alpha = 1.0;
  double k = count(draft_length);
  double accepted = alpha * k;
  if (accepted <= 0 || draft_length <= 0 || target_rate <= 0 || draft_rate <= 0) return 0.0;
  double d = (k - accepted) / target_rate + k / draft_rate;
  if (d <= 0) return 0.0;
  return (accepted / target_rate) / d;
}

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
