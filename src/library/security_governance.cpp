// Module security_governance: bookkeeping calculators. The two fingerprints
// are linear combinations (no integrity check), the access check is
// arithmetic (no authorisation) and the privacy scale draws nothing.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::security_governance {

// A numeric fingerprint of four model identifiers, a * 1000003 + b * 999983 + c + d: a plain linear
// combination, not a cryptographic hash and no integrity check.
// Returns: the fingerprint as a Float64.
double model_provenance_hash(double a, double b, double c, double d) {
  return (rt::fma(a, 1000003, b * 999983) + c) + d;
}

// A prompt policy score, the weighted sum 0.4 a + 0.4 b + 0.2 c of three factor scores, capped at
// 1.0 (no lower clamp).
// Returns: min(1, 0.4 a + 0.4 b + 0.2 c).
double prompt_policy_score(double a, double b, double c) {
  const double s = rt::fma(c, 0.2, rt::fma(a, 0.4, b * 0.4));
  return rt::min(1.0, s);
}

// An output safety score 0.5 a + 0.3 b + 0.2 (1 - c), the third factor a risk counted inversely,
// clamped to [0, 1].
// Returns: the score in [0, 1].
double output_safety_score(double a, double b, double c) {
  const double s = rt::fma(1 - c, 0.2, rt::fma(a, 0.5, b * 0.3));
  return s < 0 ? 0.0 : rt::min(1.0, s);
}

// The quota a tenant has left, quota - used, not below 0; the last two arguments are read (and must
// be finite) but do not enter.
// Returns: max(0, quota - used).
//
// The last two values are read (and must be finite) but do not enter.
double tenant_quota_remaining(double quota, double used, [[maybe_unused]] double third_value,
                              [[maybe_unused]] double fourth_value) {
  return rt::max(0.0, quota - used);
}

// A numeric fingerprint of an audit-log entry from four fields, a * 1000003 + b * 997 + c + d: a
// plain linear combination, not a cryptographic hash.
// Returns: the fingerprint as a Float64.
double audit_log_hash(double a, double b, double c, double d) { return (rt::fma(a, 1000003, b * 997) + c) + d; }

// A PII sensitivity score, the weighted sum 0.2 a + 0.2 b + 0.4 c + 0.4 d of four indicator scores,
// capped at 1.0 (no lower clamp).
// Returns: the score, at most 1.
double pii_sensitivity_score(double a, double b, double c, double d) {
  double s = rt::fma(a, 0.2, b * 0.2);
  s = rt::fma(c, 0.4, s);
  s = rt::fma(d, 0.4, s);
  return rt::min(1.0, s);
}

// The noise scale of the Gaussian mechanism for (epsilon, delta)-differential privacy, sigma =
// sensitivity * sqrt(2 ln(1.25 / delta)) / epsilon; nothing is drawn. epsilon <= 0 or delta <= 0
// needs unbounded noise and is refused (the generic failure) rather than answered as 1e9.
// Returns: the standard deviation of the noise to add.
//
// The Gaussian mechanism's scale; a budget or probability at or below zero
// has none.
double differential_privacy_noise(double sensitivity, double epsilon, double delta) {
  if (epsilon <= 0 || delta <= 0) fail("epsilon and delta must be positive: the noise would be unbounded");
  const double l = rt::ln(1.25 / delta);
  return sensitivity * std::sqrt(l + l) / epsilon;
}

// An arithmetic access check: granted when the held level is at least the required one and the risk
// is at most 0.5 (no real authorisation is done).
// Returns: 1.0 when granted, else 0.0.
double permission_access_check(double held, double required, double risk) {
  return required <= held && risk <= 0.5 ? 1.0 : 0.0;
}

// The linear retention weight 1 - t / period of a record of age t, 0 once the age reaches the
// period. period <= 0 is refused; a negative age gives more than 1.
// Returns: the remaining weight.
double data_retention_decay(double t, double period) {
  if (period <= 0) fail("period must be positive, got " + num::format_float64(period));
  const double x = t / period;
  return x >= 1 ? 0.0 : 1 - x;
}

// A governance compliance score, the plain mean 0.25 (a + b + c + d) of four factor scores (no
// clamp).
// Returns: the mean score.
double governance_compliance_score(double a, double b, double c, double d) {
  double s = rt::fma(a, 0.25, b * 0.25);
  s = rt::fma(c, 0.25, s);
  return rt::fma(d, 0.25, s);
}

const Module& module() {
  static const Module m{"security_governance", {
      fn("model_provenance_hash", &model_provenance_hash),
      fn("prompt_policy_score", &prompt_policy_score),
      fn("output_safety_score", &output_safety_score),
      fn("tenant_quota_remaining", &tenant_quota_remaining),
      fn("audit_log_hash", &audit_log_hash),
      fn("pii_sensitivity_score", &pii_sensitivity_score),
      fn("differential_privacy_noise", &differential_privacy_noise),
      fn("permission_access_check", &permission_access_check),
      fn("data_retention_decay", &data_retention_decay),
      fn("governance_compliance_score", &governance_compliance_score),
  }};
  return m;
}

}  // namespace vorn::lib::security_governance
