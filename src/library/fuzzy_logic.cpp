// fuzzy_logic: membership functions, min/max operators and defuzzifiers of a
// fuzzy inference system. Degrees are not clamped to [0, 1]; invalid sampled
// sets (unequal lengths, non-finite points, empty) answer 0.0 or [].
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::fuzzy_logic {

using List = std::vector<double>;

namespace {

// Guard shared by the defuzzifiers: equal lengths, every element finite,
// not empty.
bool sampled_set_ok(const List& universe, const List& memberships) {
  if (universe.size() != memberships.size()) return false;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    if (!std::isfinite(universe[i]) || !std::isfinite(memberships[i])) return false;
  }
  return !universe.empty();
}

}  // namespace

// The foot tests come first, so a vertical side has membership 0 at its foot.
double triangular_mf(double x, double left_foot, double peak, double right_foot) {
  if (x <= left_foot || x >= right_foot) return 0.0;
  if (x == peak) return 1.0;
  if (x < peak) return (x - left_foot) / (peak - left_foot);
  return (right_foot - x) / (right_foot - peak);
}

double trapezoidal_mf(double x, double left_foot, double left_shoulder, double right_shoulder, double right_foot) {
  if (x <= left_foot || x >= right_foot) return 0.0;
  if (left_shoulder <= x && x <= right_shoulder) return 1.0;
  if (x < left_shoulder) return (x - left_foot) / (left_shoulder - left_foot);
  return (right_foot - x) / (right_foot - right_shoulder);
}

double gaussian_mf(double x, double center, double sigma) {
  if (sigma == 0.0) return x == center ? 1.0 : 0.0;
  const double d = x - center;
  return rt::exp(-(d * d) / (2.0 * (sigma * sigma)));
}

double fuzzy_and(double a, double b) { return a < b ? a : b; }

double fuzzy_or(double a, double b) { return a > b ? a : b; }

double fuzzy_not(double a) { return 1.0 - a; }

double defuzzify_centroid(const List& universe, const List& memberships) {
  if (!sampled_set_ok(universe, memberships)) return 0.0;
  double w = 0.0, m = 0.0;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    w += memberships[i];
    m = rt::fma(memberships[i], universe[i], m);
  }
  return w == 0.0 ? 0.0 : m / w;
}

double defuzzify_bisector(const List& universe, const List& memberships) {
  if (!sampled_set_ok(universe, memberships)) return 0.0;
  double w = 0.0;
  for (double mu : memberships) w += mu;
  if (w == 0.0) return 0.0;
  const double half = w * 0.5;
  double running = 0.0;
  for (std::size_t i = 0; i < universe.size(); ++i) {
    running += memberships[i];
    if (running >= half) return universe[i];
  }
  return universe.back();
}

// Mean of the universe points whose degree lies within 1e-12 of the largest.
double defuzzify_mom(const List& universe, const List& memberships) {
  if (!sampled_set_ok(universe, memberships)) return 0.0;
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

// mode 0 folds with min, any other mode with max.
double fuzzy_rule_eval(const List& degrees, int64_t mode) {
  if (degrees.empty()) return 0.0;
  double acc = degrees[0];
  for (std::size_t i = 1; i < degrees.size(); ++i) {
    acc = mode == 0 ? (degrees[i] < acc ? degrees[i] : acc) : (degrees[i] > acc ? degrees[i] : acc);
  }
  return acc;
}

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
