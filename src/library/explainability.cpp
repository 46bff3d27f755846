// Module explainability: the arithmetic around model explanations whose
// model evaluations the caller runs: partial-dependence curves, permutation
// importances, Kernel SHAP weights and sampled coalition masks.
//
// Flat lists are grouped by their outer index (element o * n_inner + k);
// a negative count, or a length that is not the product of the counts
// (compared by division, so huge counts are a misfit, not a wrap), is
// refused; counts of 0 over an empty list answer the record with empty lists.
// Group statistics: the mean of a left-to-right sum, the population std from
// fused squared deviations.
//
// The binomial coefficient of a Kernel SHAP weight leaves its loop once it
// is infinite (the weight is then 0.0), so the loop stays short for any
// feature count. The masks are sized by the request and pass core/guard.h.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::explainability {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

struct PartialDependence {
  List means;
  List stds;
};
VORN_RECORD(PartialDependence, means, stds)

struct PermutationImportance {
  List importances;
  List stds;
};
VORN_RECORD(PermutationImportance, importances, stds)

struct ShapleySamples {
  IntList masks;
  List weights;
  int64_t n_samples = 0;
  int64_t n_features = 0;
};
VORN_RECORD(ShapleySamples, masks, weights, n_samples, n_features)

namespace {

constexpr int kAttempts = 64;

// Refuses a negative count or a list that is not outer * inner long; true
// when there are groups to read (false for counts of 0 over an empty list).
bool shape_fits(const char* list, std::size_t len, const char* outer_name, int64_t outer, const char* inner_name,
                int64_t inner) {
  argument_checks::require_count(outer_name, outer);
  argument_checks::require_count(inner_name, inner);
  const uint64_t o = static_cast<uint64_t>(outer), i = static_cast<uint64_t>(inner);
  const bool fits = (o == 0 || i == 0) ? len == 0 : (o <= len / i && o * i == len);
  if (!fits)
    fail(std::string(list) + " has " + std::to_string(len) + " values, " + outer_name + " * " + inner_name + " = " +
         std::to_string(outer) + " * " + std::to_string(inner));
  return len > 0;
}

struct GroupStats {
  double mean;
  double std;
};

GroupStats group_stats(const double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += v[k];
  const double count = static_cast<double>(n);
  const double mean = sum / count;
  double acc = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double d = v[k] - mean;
    acc = rt::fma(d, d, acc);
  }
  return {mean, std::sqrt(acc / count)};
}

}  // namespace

// Partial-dependence curve from model predictions the caller computed: predictions holds n_grid
// groups of n_samples values (element g * n_samples + k is sample k with the feature set to grid
// point g), and each group gives its mean and population standard deviation. A negative count, or a
// length other than n_grid * n_samples, is refused (the generic failure); counts of 0 over no
// predictions answer empty lists.
// Returns: a PartialDependence record: means and stds, one per grid point in grid order.
PartialDependence partial_dependence_grid(const List& predictions, int64_t n_grid, int64_t n_samples) {
  PartialDependence out;
  if (!shape_fits("predictions", predictions.size(), "n_grid", n_grid, "n_samples", n_samples)) return out;
  const auto g = static_cast<std::size_t>(n_grid), n = static_cast<std::size_t>(n_samples);
  out.means.reserve(g);
  out.stds.reserve(g);
  for (std::size_t k = 0; k < g; ++k) {
    const GroupStats s = group_stats(&predictions[k * n], n);
    out.means.push_back(s.mean);
    out.stds.push_back(s.std);
  }
  return out;
}

// Permutation importances from scores the caller computed: permuted_scores holds n_features groups
// of n_repeats scores (element f * n_repeats + r is repeat r with feature f shuffled); each
// feature's importance is its mean permuted score minus base_score (so for a loss a larger value
// means a more important feature; for an accuracy-like score it is negative), with the population
// standard deviation of its repeats. A negative count, or a length other than n_features *
// n_repeats, is refused (the generic failure); counts of 0 over no scores answer empty lists.
// Returns: a PermutationImportance record: importances and stds, one per feature in order.
PermutationImportance permutation_importance_from_preds(double base_score, const List& permuted_scores,
                                                        int64_t n_features, int64_t n_repeats) {
  PermutationImportance out;
  if (!shape_fits("permuted_scores", permuted_scores.size(), "n_features", n_features, "n_repeats", n_repeats))
    return out;
  const auto f = static_cast<std::size_t>(n_features), r = static_cast<std::size_t>(n_repeats);
  out.importances.reserve(f);
  out.stds.reserve(f);
  for (std::size_t k = 0; k < f; ++k) {
    const GroupStats s = group_stats(&permuted_scores[k * r], r);
    out.importances.push_back(s.mean - base_score);
    out.stds.push_back(s.std);
  }
  return out;
}

// Kernel SHAP weight of a coalition of size s among M features, (M - 1) / (C(M, s) s (M - s)), the
// binomial coefficient in Float64. A negative M or s is refused (the generic failure); M < 2, s < 1
// or s >= M (the empty and full coalitions, whose
// weight is infinite) answer 0.0: Kernel SHAP holds those two as constraints of its fit rather
// than weighting them, and 0.0 leaves them out of the weighted sum. A coefficient that overflows
// also answers 0.0, the weight's limit.
// Returns: the coalition weight.
//
// The binomial coefficient is formed in Float64 over k = min(s, M - s) steps.
double kernel_shap_weight(int64_t n_features, int64_t coalition_size) {
  argument_checks::require_count("n_features", n_features);
  argument_checks::require_count("coalition_size", coalition_size);
  const int64_t m = n_features, s = coalition_size;
  if (m < 2 || s < 1 || s >= m) return 0.0;
  const int64_t k = s < m - s ? s : m - s;
  double c = 1.0;
  for (int64_t d = 1; d <= k; ++d) {
    c = c * static_cast<double>(m - d + 1);
    c = c / static_cast<double>(d);
    if (std::isinf(c)) return 0.0;
  }
  return static_cast<double>(m - 1) / ((c * static_cast<double>(s)) * static_cast<double>(m - s));
}

// Random coalitions for Kernel SHAP: n_samples masks of n_features 0/1 bits each, every mask
// redrawn (up to 64 times) until it is neither empty nor full, then forced to a single random 1;
// each with its Kernel SHAP weight (as `explainability.kernel_shap_weight`). Bits come from a
// xorshift64 stream seeded by seed, so the seed reproduces the samples. A negative n_features or
// n_samples is refused (the generic failure); n_features of 0 or 1, or n_samples of 0, answer an
// empty record.
// Returns: a ShapleySamples record: masks (flat, row-major, sample by sample), weights (one per
// sample), n_samples and n_features (0 for the empty record).
ShapleySamples shapley_sampling_weights(int64_t n_features, int64_t n_samples, int64_t seed) {
  argument_checks::require_count("n_features", n_features);
  argument_checks::require_count("n_samples", n_samples);
  ShapleySamples out;
  if (n_features < 2 || n_samples < 1) return out;
  const auto m = static_cast<uint64_t>(n_features), n = static_cast<uint64_t>(n_samples);
  const uint64_t cells = guard::saturating_product(n, m);
  // The masks, a weight per sample and the two counts, at their least.
  guard::check_result_text(guard::least_record_text(
      14, 4,
      guard::saturating_sum(
          guard::saturating_sum(guard::least_list_text(cells, guard::kLeastIntText),
                                guard::least_list_text(n, guard::kLeastFloatText)),
          2 * guard::kLeastIntText)));
  guard::check_allocation(cells, sizeof(int64_t));
  out.masks.reserve(cells);
  out.weights.reserve(n);
  uint64_t state = numeric::xorshift64::seeded(seed);
  for (uint64_t i = 0; i < n; ++i) {
    const std::size_t row = out.masks.size();
    uint64_t ones = 0;
    bool accepted = false;
    // Each attempt draws a whole mask; most rows take the first.
    for ([[maybe_unused]] int attempt : guard::passes(kAttempts, m * guard::kOp)) {
      out.masks.resize(row);
      ones = 0;
      for (uint64_t j = 0; j < m; ++j) {
        state = numeric::xorshift64::step(state);
        const int64_t bit = static_cast<int64_t>(state >> 63);
        ones += static_cast<uint64_t>(bit);
        out.masks.push_back(bit);
      }
      accepted = ones >= 1 && ones < m;
      if (accepted) break;
    }
    if (!accepted) {
      out.masks.resize(row);
      out.masks.resize(row + m, 0);
      state = numeric::xorshift64::step(state);
      out.masks[row + state % m] = 1;
      ones = 1;
    }
    out.weights.push_back(kernel_shap_weight(n_features, static_cast<int64_t>(ones)));
  }
  out.n_samples = n_samples;
  out.n_features = n_features;
  return out;
}

const Module& module() {
  static const Module m{"explainability", {
      fn("partial_dependence_grid", &partial_dependence_grid),
      fn("permutation_importance_from_preds", &permutation_importance_from_preds),
      fn("kernel_shap_weight", &kernel_shap_weight),
      fn("shapley_sampling_weights", &shapley_sampling_weights),
  }};
  return m;
}

}  // namespace vorn::lib::explainability
