// Module inference.multiplicity: Bonferroni, Holm step-down and
// Benjamini-Hochberg step-up corrections of a family of p-values, their
// agreement check and the input check alone. Input defects come back as the
// record's status, never as a failure. The routines other builds share are
// in corrections.h.
#include "library/inference/corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/inference/core.h"

namespace vorn::lib::inference::corrections {

int64_t multiplicity_input_defect(const std::vector<double>& p_values, int64_t n, double alpha) {
  if (n < 1) return core::kStatusNoObservations;
  if (n > kMaxFamily) return core::kStatusCeiling;
  if (static_cast<uint64_t>(n) > p_values.size()) return core::kStatusShapeMismatch;
  if (!(alpha > 0.0 && alpha < 1.0)) return core::kStatusAlphaOutside;
  for (int64_t i = 0; i < n; ++i) {
    const double p = p_values[static_cast<std::size_t>(i)];
    if (!std::isfinite(p) || p < 0.0 || p > 1.0) return core::kStatusNotProbability;
  }
  return core::kStatusOk;
}

std::vector<int64_t> p_value_order(const std::vector<double>& p_values, int64_t n) {
  const std::size_t m = n > 0 ? std::min(static_cast<std::size_t>(n), p_values.size()) : 0;
  for (std::size_t i = 0; i < m; ++i)
    if (!std::isfinite(p_values[i])) return {};
  std::vector<int64_t> order(m);
  std::iota(order.begin(), order.end(), int64_t{0});
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return p_values[static_cast<std::size_t>(a)] < p_values[static_cast<std::size_t>(b)];
  });
  return order;
}

std::vector<double> bonferroni_adjust(const std::vector<double>& p_values, int64_t n) {
  const double m = static_cast<double>(n);
  std::vector<double> adjusted(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < adjusted.size(); ++i) adjusted[i] = rt::min(1.0, m * p_values[i]);
  return adjusted;
}

std::vector<double> holm_adjust(const std::vector<double>& p_values, int64_t n) {
  const std::vector<int64_t> order = p_value_order(p_values, n);
  std::vector<double> adjusted(static_cast<std::size_t>(n));
  double running = 0.0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto i = static_cast<std::size_t>(order[k]);
    running = rt::max(running, rt::min(1.0, p_values[i] * static_cast<double>(n - static_cast<int64_t>(k))));
    adjusted[i] = running;
  }
  return adjusted;
}

std::vector<double> benjamini_hochberg_adjust(const std::vector<double>& p_values, int64_t n) {
  const std::vector<int64_t> order = p_value_order(p_values, n);
  std::vector<double> adjusted(static_cast<std::size_t>(n));
  const double m = static_cast<double>(n);
  double running = 1.0;
  for (std::size_t k = order.size(); k >= 1; --k) {
    const auto i = static_cast<std::size_t>(order[k - 1]);
    running = rt::min(running, rt::min(1.0, (p_values[i] * m) / static_cast<double>(k)));
    adjusted[i] = running;
  }
  return adjusted;
}

Correction build_correction(const std::string& method, int64_t n, const std::vector<double>& adjusted, double alpha,
                            const std::vector<double>& p_values) {
  Correction c;
  c.status = core::kStatusOk;
  c.method = method;
  c.alpha = alpha;
  c.n = n;
  c.adjusted = adjusted;
  c.reject.assign(adjusted.size(), false);
  c.min_p = p_values.empty() ? -1.0 : p_values[0];
  c.max_rejected_p = -1.0;
  for (std::size_t i = 0; i < adjusted.size(); ++i) {
    const double p = p_values[i];
    if (p < c.min_p) c.min_p = p;
    if (adjusted[i] <= alpha) {
      c.reject[i] = true;
      ++c.rejected;
      if (p > c.max_rejected_p) c.max_rejected_p = p;
    }
  }
  return c;
}

Correction failed_correction(int64_t status, const std::string& method, int64_t n, double alpha) {
  Correction c;
  c.status = status;
  c.method = method;
  c.alpha = alpha;
  c.n = n;
  return c;
}

}  // namespace vorn::lib::inference::corrections

namespace vorn::lib::inference::multiplicity {

using corrections::Correction;

struct CorrectionAgreement {
  int64_t status = 0;
  int64_t n = 0;
  int64_t bonferroni_rejected = 0;
  int64_t holm_rejected = 0;
  int64_t bh_rejected = 0;
  bool holm_equals_bonferroni_at_min = false;
  bool adjusted_ordered = false;
  bool rejections_nested = false;
};
VORN_RECORD(CorrectionAgreement, status, n, bonferroni_rejected, holm_rejected, bh_rejected,
            holm_equals_bonferroni_at_min, adjusted_ordered, rejections_nested)

namespace {

using Adjust = std::vector<double> (*)(const std::vector<double>&, int64_t);

Correction run(const char* method, Adjust adjust, const std::vector<double>& p_values, int64_t n, double alpha) {
  const int64_t status = corrections::multiplicity_input_defect(p_values, n, alpha);
  if (status != core::kStatusOk) return corrections::failed_correction(status, method, n, alpha);
  return corrections::build_correction(method, n, adjust(p_values, n), alpha, p_values);
}

}  // namespace

// The input check of the multiple-testing corrections, alone; only the first n values of p_values are read. Checks in
// order: n < 1 (324), n over 1,048,576 (322), n above len(p_values) (321), alpha outside (0, 1) (326), one of the n
// values not a probability in [0, 1] (333).
// Returns: 320 when the input passes, otherwise the status code of the first check that fails.
int64_t multiplicity_input_defect(const std::vector<double>& p_values, int64_t n, double alpha) {
  return corrections::multiplicity_input_defect(p_values, n, alpha);
}

// Bonferroni correction of the first n p-values: each adjusted value is min(1, n p); a hypothesis is rejected when its
// adjusted value is at most alpha. Input defects are answered as the record's status (see
// `inference.multiplicity.multiplicity_input_defect`), never as a failure.
// Returns: a Correction record: status (320 ok or the defect's code), method "bonferroni", alpha, n, rejected (count),
// adjusted (in input order, empty on a defect), reject (one Bool per p-value, input order), min_p (smallest raw p, -1
// on a defect), max_rejected_p (largest raw p rejected, -1 when none).
Correction bonferroni_flat(const std::vector<double>& p_values, int64_t n, double alpha) {
  return run("bonferroni", &corrections::bonferroni_adjust, p_values, n, alpha);
}

// Holm step-down correction of the first n p-values: sorted ascending (ties by position), the k-th smallest (k from 0)
// gets min(1, (n - k) p) carried up as a running maximum; rejected when the adjusted value is at most alpha. Input
// defects are answered as the record's status, never as a failure.
// Returns: a Correction record: status (320 ok or the defect's code), method "holm_bonferroni_step_down", alpha, n,
// rejected, adjusted (input order), reject (input order), min_p, max_rejected_p (-1 when none).
Correction holm_flat(const std::vector<double>& p_values, int64_t n, double alpha) {
  return run("holm_bonferroni_step_down", &corrections::holm_adjust, p_values, n, alpha);
}

// Benjamini-Hochberg step-up correction (false discovery rate) of the first n p-values: the k-th smallest (k from 1)
// gets min(1, n p / k) carried down from the largest as a running minimum; rejected when the adjusted value is at most
// alpha. Input defects are answered as the record's status, never as a failure.
// Returns: a Correction record: status (320 ok or the defect's code), method "benjamini_hochberg_step_up", alpha, n,
// rejected, adjusted (input order), reject (input order), min_p, max_rejected_p (-1 when none).
Correction benjamini_hochberg_flat(const std::vector<double>& p_values, int64_t n, double alpha) {
  return run("benjamini_hochberg_step_up", &corrections::benjamini_hochberg_adjust, p_values, n, alpha);
}

// Runs the Bonferroni, Holm and Benjamini-Hochberg corrections on the same first n p-values and checks the relations
// they must satisfy. Input defects are answered as the record's status.
// Returns: a CorrectionAgreement record: status (320 ok or the defect's code), n, bonferroni_rejected, holm_rejected,
// bh_rejected, holm_equals_bonferroni_at_min (their adjusted values agree at the smallest p), adjusted_ordered (BH <=
// Holm <= Bonferroni for every value), rejections_nested (Bonferroni <= Holm <= BH counts).
CorrectionAgreement correction_agreement_flat(const std::vector<double>& p_values, int64_t n, double alpha) {
  CorrectionAgreement r;
  r.n = n;
  r.status = corrections::multiplicity_input_defect(p_values, n, alpha);
  if (r.status != core::kStatusOk) return r;
  const Correction bon = bonferroni_flat(p_values, n, alpha);
  const Correction holm = holm_flat(p_values, n, alpha);
  const Correction bh = benjamini_hochberg_flat(p_values, n, alpha);
  r.bonferroni_rejected = bon.rejected;
  r.holm_rejected = holm.rejected;
  r.bh_rejected = bh.rejected;
  std::size_t d = 0;
  for (std::size_t i = 1; i < static_cast<std::size_t>(n); ++i)
    if (p_values[i] < p_values[d]) d = i;
  r.holm_equals_bonferroni_at_min = holm.adjusted[d] == bon.adjusted[d];
  r.adjusted_ordered = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    if (!(bh.adjusted[i] <= holm.adjusted[i] && holm.adjusted[i] <= bon.adjusted[i])) r.adjusted_ordered = false;
  r.rejections_nested = bon.rejected <= holm.rejected && holm.rejected <= bh.rejected;
  return r;
}

const Module& module() {
  static const Module m{"inference.multiplicity",
                        {
                            fn("multiplicity_input_defect", &multiplicity_input_defect),
                            fn("bonferroni_flat", &bonferroni_flat),
                            fn("holm_flat", &holm_flat),
                            fn("benjamini_hochberg_flat", &benjamini_hochberg_flat),
                            fn("correction_agreement_flat", &correction_agreement_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::multiplicity
