// The simulation result envelope: summary, percentiles, risk, score,
// histogram, CDF, the engine's fragment and the SHA-256 result hash.
//
// No reply carries nan or inf: every number goes through JsonText, which
// remembers a non-finite value, and a reply that would hold one is answered
// with kNonFiniteReply instead.
#pragma once
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "core/guard.h"

namespace vorn::engines::sim {

inline constexpr std::string_view kNonFiniteReply = "{\"error\":\"non_finite_result\"}";

// Reply text under construction, held to one reply frame: an append that
// takes it past the frame throws guard::ReplyTooLarge with the size reached,
// so no reply that cannot be sent is ever built whole.
struct JsonText {
  std::string s;
  bool non_finite = false;

  JsonText& raw(std::string_view t) {
    s += t;
    return held();
  }
  JsonText& num(double x);
  JsonText& integer(int64_t v);
  JsonText& escaped(std::string_view t);  // string contents, reply escaping
  JsonText& boolean(bool b) { return raw(b ? "true" : "false"); }
  // The text, or kNonFiniteReply when a number was not finite.
  std::string finish() const;

 private:
  JsonText& held() {
    if (s.size() > guard::kMaxReplyBytes) throw guard::ReplyTooLarge{s.size()};
    return *this;
  }
};

struct EnvelopeNames {
  std::string_view engine_version;
  std::string_view engine_type;
  std::string_view simulation_model;
};

// Sorts the first n samples in place and renders the envelope with the
// fragment (zero or more members, no braces). var_95 is the 5th percentile
// and cvar_95 the mean of the outcomes at or below it. Answers
// kNonFiniteReply when any figure, or the fragment, is not finite.
std::string summarize_samples(std::span<double> samples, int64_t n, EnvelopeNames names,
                              double expected_value_weight, double downside_risk_weight, const JsonText& fragment);

// Score of the envelope: (1 - loss share) x downside weight + s x expected
// weight, s the expected-value part of the mean.
double envelope_score(double mean, double probability_of_loss, double expected_value_weight,
                      double downside_risk_weight);

}  // namespace vorn::engines::sim
