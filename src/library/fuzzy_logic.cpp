// fuzzy_logic: membership functions, min/max operators and defuzzifiers of a
// fuzzy inference system. Degrees are not clamped to [0, 1]; a sampled set
// with no crisp value (unequal lengths, a non-finite point, empty, or no
// membership at all for the centroid and bisector) is refused.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::fuzzy_logic {

using List = std::vector<double>;

namespace {

// Check shared by the defuzzifiers: equal lengths, every element finite,
// not empty.
void require_sampled_set(const List& universe, const List& memberships) {
  if (universe.size() != memberships.size()) {
    fail("universe and memberships must have the same length, got " + std::to_string(universe.size()) + " and " +
         std::to_string(memberships.size()));
  }
  for (std::size_t i = 0; i < universe.size(); ++i) {
    if (!std::isfinite(universe[i]) || !std::isfinite(memberships[i])) fail("every point must be finite");
  }
  if (universe.empty()) fail("universe and memberships must not be empty");
}

}  // namespace

// Triangular membership degree of x for the set (left_foot, peak, right_foot): 0 at and outside the
// feet, 1 at the peak, linear in between. The foot tests come first, so a vertical side has degree
// 0 at its foot.
// Returns: the degree in [0, 1].
double triangular_mf(double x, double left_foot, double peak, double right_foot) {
  if (x <= left_foot || x >= right_foot) return 0.0;
  if (x == peak) return 1.0;
  if (x < peak) return (x - left_foot) / (peak - left_foot);
  return (right_foot - x) / (right_foot - peak);
}

// Trapezoidal membership degree of x: 0 at and outside the feet, 1 between the shoulders
// (inclusive), linear on the sides.
// Returns: the degree in [0, 1].
double trapezoidal_mf(double x, double left_foot, double left_shoulder, double right_shoulder, double right_foot) {
  if (x <= left_foot || x >= right_foot) return 0.0;
  if (left_shoulder <= x && x <= right_shoulder) return 1.0;
  if (x < left_shoulder) return (x - left_foot) / (left_shoulder - left_foot);
  return (right_foot - x) / (right_foot - right_shoulder);
}

// Gaussian membership degree e^(-(x - center)^2 / (2 sigma^2)). A sigma of 0 answers 1.0 at the
// centre and 0.0 elsewhere.
// Returns: the degree in [0, 1].
double gaussian_mf(double x, double center, double sigma) {
  if (sigma == 0.0) return x == center ? 1.0 : 0.0;
  const double d = x - center;
  return rt::exp(-(d * d) / (2.0 * (sigma * sigma)));
}

// Fuzzy AND by the minimum t-norm (Zadeh); degrees are not clamped.
// Returns: min(a, b).
double fuzzy_and(double a, double b) { return a < b ? a : b; }

// Fuzzy OR by the maximum t-conorm (Zadeh); degrees are not clamped.
// Returns: max(a, b).
double fuzzy_or(double a, double b) { return a > b ? a : b; }

// Fuzzy complement (standard negation); not clamped.
// Returns: 1 - a.
double fuzzy_not(double a) { return 1.0 - a; }

// Centroid (centre of gravity) defuzzification of a sampled fuzzy set: sum mu_i x_i / sum mu_i over
// the universe points. Unequal lengths, an empty set, a non-finite point or a zero total membership
// are refused.
// Returns: the crisp value.
double defuzzify_centroid(const List& universe, const List& memberships) {
  require_sampled_set(universe, memberships);
  double w = 0.0, m = 0.0;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    w += memberships[i];
    m = rt::fma(memberships[i], universe[i], m);
  }
  if (w == 0.0) {
    fail("memberships must not sum to zero, got a total of " + num::format_float64(w) + " over " +
         std::to_string(memberships.size()) + " values");
  }
  return m / w;
}

// Bisector defuzzification of a sampled fuzzy set: the first universe point (in list order) at
// which the running sum of memberships reaches half the total. Unequal lengths, an empty set, a
// non-finite point or a zero total is refused.
// Returns: the crisp value, one of the universe points.
double defuzzify_bisector(const List& universe, const List& memberships) {
  require_sampled_set(universe, memberships);
  double w = 0.0;
  for (double mu : memberships) w += mu;
  if (w == 0.0) {
    fail("memberships must not sum to zero, got a total of " + num::format_float64(w) + " over " +
         std::to_string(memberships.size()) + " values");
  }
  const double half = w * 0.5;
  double running = 0.0;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    running += memberships[i];
    if (running >= half) return universe[i];
  }
  return universe.back();
}

// Mean-of-maximum defuzzification of a sampled fuzzy set: the mean of the universe points whose
// membership lies within 1e-12 of the largest. Unequal lengths, an empty set or a non-finite point
// are refused.
// Returns: the crisp value.
double defuzzify_mom(const List& universe, const List& memberships) {
  require_sampled_set(universe, memberships);
  double top = memberships[0];
  for (double mu : memberships) {
    if (mu > top) top = mu;
  }
  double sum = 0.0;
  double count = 0.0;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    if (std::fabs(memberships[i] - top) < 1e-12) {
      sum += universe[i];
      count += 1.0;
    }
  }
  return sum / count;
}

// Firing strength of a fuzzy rule from its antecedent degrees: mode 0 combines them with AND
// (minimum), mode 1 with OR (maximum). Any other mode is refused as unknown (invalid_arguments),
// also for an empty list, rather than read as OR. An empty list, a rule of no antecedent, is
// refused (minimum and maximum have no value over nothing).
// Returns: the combined degree.
double fuzzy_rule_eval(const List& degrees, int64_t mode) {
  if (mode != 0 && mode != 1)
    refuse_invalid("fuzzy_logic.fuzzy_rule_eval: unknown mode code " + std::to_string(mode) +
                   " for mode (argument 2); known: 0 AND (minimum), 1 OR (maximum)");
  if (degrees.empty()) fail("degrees = [] is empty: a rule needs at least one antecedent degree");
  double acc = degrees[0];
  for (std::size_t i = 1; i < degrees.size(); ++i) {
    acc = mode == 0 ? (degrees[i] < acc ? degrees[i] : acc) : (degrees[i] > acc ? degrees[i] : acc);
  }
  return acc;
}

// The alpha-cut of a sampled fuzzy set: the universe points whose membership is at least
// alpha_level, in list order. Unequal lengths, an empty set or a non-finite universe point answer
// [].
// Returns: the points in the cut.
List alpha_cut(const List& universe, const List& memberships, double alpha_level) {
  List out;
  if (universe.size() != memberships.size() || universe.empty()) return out;
  for (double x : universe) {
    if (!std::isfinite(x)) return out;
  }
  for (std::size_t i = 0; i < universe.size(); ++i) {
    if (memberships[i] >= alpha_level) out.push_back(universe[i]);
  }
  return out;
}

const Module& module() {
  static const Module m{"fuzzy_logic",
                        {
                            fn("triangular_mf", &triangular_mf),
                            fn("trapezoidal_mf", &trapezoidal_mf),
                            fn("gaussian_mf", &gaussian_mf),
                            fn("fuzzy_and", &fuzzy_and),
                            fn("fuzzy_or", &fuzzy_or),
                            fn("fuzzy_not", &fuzzy_not),
                            fn("defuzzify_centroid", &defuzzify_centroid),
                            fn("defuzzify_bisector", &defuzzify_bisector),
                            fn("defuzzify_mom", &defuzzify_mom),
                            fn("fuzzy_rule_eval", &fuzzy_rule_eval),
                            fn("alpha_cut", &alpha_cut),
                        }};
  return m;
}

}  // namespace vorn::lib::fuzzy_logic
