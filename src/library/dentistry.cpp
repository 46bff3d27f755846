// Module dentistry: dental epidemiology and practice calculators. Int
// operands of Float64 formulas are converted first; a zero or negative
// divisor (a count, a reference level, a volume) is refused.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::dentistry {

using argument_checks::require_count;
using argument_checks::require_positive;

namespace {

double per_count(double total, int64_t count, const char* what) {
  if (count <= 0) fail(std::string(what) + " must be positive, got " + num::format_int(count));
  return total / static_cast<double>(count);
}

}  // namespace

// DMFT index: decayed + missing + filled teeth. A negative count, or a sum past the Int range, is
// refused.
// Returns: the DMFT count.
int64_t dmft_index(int64_t decayed, int64_t missing, int64_t filled) {
  require_count("decayed", decayed);
  require_count("missing", missing);
  require_count("filled", filled);
  // Two counts below 2^63 sum below 2^64, exactly in unsigned arithmetic.
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  uint64_t sum = static_cast<uint64_t>(decayed) + static_cast<uint64_t>(missing);
  if (sum <= kMax) sum += static_cast<uint64_t>(filled);
  if (sum > kMax) {
    fail("decayed + missing + filled must not exceed 9223372036854775807, got " + num::format_int(decayed) + " + " +
         num::format_int(missing) + " + " + num::format_int(filled));
  }
  return static_cast<int64_t>(sum);
}

// Caries prevalence: people affected / people examined * 100. Examined at or below 0 is refused.
// Returns: the prevalence in percent.
double dmft_prevalence(int64_t affected, int64_t examined) {
  return per_count(static_cast<double>(affected), examined, "examined") * 100;
}

// Plaque index: the summed surface scores over the number of surfaces scored. A count at or below 0
// is refused.
// Returns: the mean score.
double plaque_index_score(double total, int64_t count) { return per_count(total, count, "count"); }

// Gingival index: the summed site scores over the number of sites scored. A count at or below 0 is
// refused.
// Returns: the mean score.
double gingival_index(double total, int64_t count) { return per_count(total, count, "count"); }

// Clinical attachment loss a + b: probing depth plus gingival recession.
// Returns: the attachment loss, in the inputs' unit (mm).
double attachment_loss(double a, double b) { return a + b; }

// Bone loss (a - b) / a * 100, with a the reference bone level and b the level remaining; not
// clamped, so b above a gives a negative percentage. An a at or below 0 is refused.
// Returns: the bone loss in percent.
double bone_loss_percentage(double a, double b) {
  require_positive("reference level a", a);
  return ((a - b) / a) * 100;
}

// Fluoride concentration a / b: milligrams of fluoride per litre (or kilogram). A b at or below 0
// is refused.
// Returns: the concentration in ppm.
double fluoride_concentration_ppm(double a, double b) {
  require_positive("volume b", b);
  return a / b;
}

// Anaesthetic dose a * b * c, e.g. cartridges times mL per cartridge times mg per mL.
// Returns: the dose in mg.
double anesthesia_dose_mg(double a, double b, double c) { return (a * b) * c; }

// Maximum anaesthetic dose a * b: body weight in kg times the maximum mg per kg.
// Returns: the maximum dose in mg.
double max_anesthesia_dose(double a, double b) { return a * b; }

// Restoration longevity score 10 a / b (the reciprocal of b formed first). A b at or below 0 is
// refused.
// Returns: the longevity estimate (years for the intended inputs).
double restoration_longevity_estimate(double a, double b) {
  require_positive("b", b);
  return (a * 10) * (1 / b);
}

// Total surface of a number of teeth: count * area per tooth. A negative count is refused.
// Returns: the total area, in the per-tooth unit.
double tooth_surface_area_estimate(int64_t count, double area) {
  require_count("count", count);
  return static_cast<double>(count) * area;
}

// Treatment cost count * a * b: procedures times unit cost times a multiplier. A negative count is
// refused.
// Returns: the cost, in the unit cost's currency.
double treatment_cost_estimate(int64_t count, double a, double b) {
  require_count("count", count);
  return (static_cast<double>(count) * a) * b;
}

const Module& module() {
  static const Module m{"dentistry", {
      fn("dmft_index", &dmft_index),
      fn("dmft_prevalence", &dmft_prevalence),
      fn("plaque_index_score", &plaque_index_score),
      fn("gingival_index", &gingival_index),
      fn("attachment_loss", &attachment_loss),
      fn("bone_loss_percentage", &bone_loss_percentage),
      fn("fluoride_concentration_ppm", &fluoride_concentration_ppm),
      fn("anesthesia_dose_mg", &anesthesia_dose_mg),
      fn("max_anesthesia_dose", &max_anesthesia_dose),
      fn("restoration_longevity_estimate", &restoration_longevity_estimate),
      fn("tooth_surface_area_estimate", &tooth_surface_area_estimate),
      fn("treatment_cost_estimate", &treatment_cost_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::dentistry
