// stateful_runtime: scores of session memory, replay and state handling.
// Each step rounds once, in the order written; fma where fused; powers
// through the runtime's ln and exp.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::stateful_runtime {

double session_memory_relevance(double a, double b, double weight, double count) {
  const double p = a * b;
  const double m = p < 0 ? 0.0 : p;
  return (weight * m) * rt::ln(count + 1);
}

double memory_decay_score(double strength, double elapsed, double rate) {
  return rt::exp((-rate) * elapsed) * strength;
}

double memory_consolidation_score(double a, double b, double c) { return rt::fma(a * b, c + 1, -1.0); }

double long_term_retrieval_score(double a, double b, double c) {
  return rt::fma(c, 0.2, rt::fma(a, 0.5, b * 0.3));
}

// The cap applies after the power, so an overflowing power answers the cap.
double replay_buffer_priority(double td_error, double alpha, double cap) {
  const double p = rt::exp(alpha * rt::ln(std::fabs(td_error) + 1e-6));
  return rt::min(cap, p);
}

double session_continuity_score(double elapsed, double window, double c) {
  if (window <= 0) return 1.0;
  return rt::fma(rt::min(1.0, elapsed / window), 0.5, 0.5 * c);
}

// Compared as Float64: fractional states pass.
double state_transition_validity(double from, double to, double count, double value) {
  return from >= 0 && to >= 0 && from < count && to < count ? value : 0.0;
}

double state_compression_ratio(double raw, double compressed) {
  return formula::quotient_if_positive(raw, compressed, 1.0);
}

double replayability_score(double a, double b, double c) { return (a * b) * rt::fma(c, 0.5, 0.5); }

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
