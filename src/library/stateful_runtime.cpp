// stateful_runtime: scores of session memory, replay and state handling.
// Each step rounds once, in the order written; fma where fused; powers
// through the runtime's ln and exp.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::stateful_runtime {

// The relevance of a session memory, weight * max(0, a * b) * ln(count + 1) (for example similarity
// times recency, boosted by how often it was used). A negative use count is refused.
// Returns: the relevance score.
double session_memory_relevance(double a, double b, double weight, double count) {
  argument_checks::require_non_negative("count", count);
  const double p = a * b;
  const double m = p < 0 ? 0.0 : p;
  return (weight * m) * rt::ln(count + 1);
}

// Exponential forgetting of a memory, strength * e^(-rate * elapsed).
// Returns: the decayed strength.
double memory_decay_score(double strength, double elapsed, double rate) {
  return rt::exp((-rate) * elapsed) * strength;
}

// A consolidation score a * b * (c + 1) - 1, rounded once.
// Returns: the score.
double memory_consolidation_score(double a, double b, double c) { return rt::fma(a * b, c + 1, -1.0); }

// A long-term retrieval score, the weighted sum 0.5 a + 0.3 b + 0.2 c of three factor scores.
// Returns: the score.
double long_term_retrieval_score(double a, double b, double c) {
  return rt::fma(c, 0.2, rt::fma(a, 0.5, b * 0.3));
}

// The priority of a transition in prioritised experience replay, (|td_error| + 1e-6)^alpha, capped
// at cap (applied after the power, so an overflowing power answers the cap).
// Returns: the priority.
//
// The cap applies after the power, so an overflowing power answers the cap.
double replay_buffer_priority(double td_error, double alpha, double cap) {
  const double p = rt::exp(alpha * rt::ln(std::fabs(td_error) + 1e-6));
  return rt::min(cap, p);
}

// A session continuity score, 0.5 min(1, elapsed / window) + 0.5 c. window <= 0 is refused.
// Returns: the score.
double session_continuity_score(double elapsed, double window, double c) {
  if (window <= 0) fail("window must be positive, got " + num::format_float64(window));
  return rt::fma(rt::min(1.0, elapsed / window), 0.5, 0.5 * c);
}

// Gates a transition value by range checks: value when both the from and to states lie in [0,
// count) (compared as Float64, so fractional states pass), else 0.0. A negative state count is
// refused.
// Returns: value or 0.0.
//
// Compared as Float64: fractional states pass.
double state_transition_validity(double from, double to, double count, double value) {
  argument_checks::require_non_negative("count", count);
  return from >= 0 && to >= 0 && from < count && to < count ? value : 0.0;
}

// The compression ratio raw size / compressed size. compressed <= 0 is refused.
// Returns: the ratio.
double state_compression_ratio(double raw, double compressed) {
  if (compressed <= 0) fail("compressed size must be positive, got " + num::format_float64(compressed));
  return raw / compressed;
}

// A replayability score a * b * (0.5 + 0.5 c).
// Returns: the score.
double replayability_score(double a, double b, double c) { return (a * b) * rt::fma(c, 0.5, 0.5); }

// The share of usable working memory in use, used / (capacity - reserved), capped at 1 with no
// lower bound. No usable capacity (capacity - reserved <= 0) answers 1.0.
// Returns: the used fraction.
//
// No lower bound: a negative use gives a negative share.
double working_memory_capacity_used(double used, double capacity, double reserved) {
  const double s = capacity - reserved;
  if (s <= 0) return 1.0;
  return rt::min(1.0, used / s);
}

const Module& module() {
  static const Module m{"stateful_runtime",
                        {
                            fn("session_memory_relevance", &session_memory_relevance),
                            fn("memory_decay_score", &memory_decay_score),
                            fn("memory_consolidation_score", &memory_consolidation_score),
                            fn("long_term_retrieval_score", &long_term_retrieval_score),
                            fn("replay_buffer_priority", &replay_buffer_priority),
                            fn("session_continuity_score", &session_continuity_score),
                            fn("state_transition_validity", &state_transition_validity),
                            fn("state_compression_ratio", &state_compression_ratio),
                            fn("replayability_score", &replayability_score),
                            fn("working_memory_capacity_used", &working_memory_capacity_used),
                        }};
  return m;
}

}  // namespace vorn::lib::stateful_runtime
