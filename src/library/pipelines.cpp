// Module pipelines: fitted column-wise preprocessing (standardise, min-max,
// log1p, clip, median impute) on row-major matrices. The fitted pipeline
// travels as a PipelineState record; NaN entries mark missing values, which
// every statistic skips and only the impute step replaces.
//
// A state comes back from the caller unchecked: an offset or parameter block
// that its steps would read past, or a negative deviation or range, is
// refused.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/sort.h"
#include "numeric/quantile.h"

namespace vorn::lib::pipelines {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

struct PipelineState {
  bool fitted = false;
  IntList steps;
  int64_t n_features = 0;
  List params;
  IntList offsets;
};
VORN_RECORD(PipelineState, fitted, steps, n_features, params, offsets)

struct InverseResult {
  bool ok = false;
  List values;
};
VORN_RECORD(InverseResult, ok, values)

namespace {

enum Step : int64_t { kStandardise = 0, kMinMax = 1, kLog1p = 2, kClip = 3, kImpute = 4 };

// n_rows * n_features equals len exactly; an overflowing product never does.
bool shape_matches(int64_t n_rows, int64_t n_features, std::size_t len) {
  if (n_rows < 0 || n_features < 0) return false;
  const auto r = static_cast<uint64_t>(n_rows), f = static_cast<uint64_t>(n_features);
  if (f != 0 && r > UINT64_MAX / f) return false;
  return r * f == len;
}

// Parameters a step's block holds for d columns.
uint64_t block_size(int64_t code, uint64_t d) {
  switch (code) {
    case kStandardise:
    case kMinMax: return 2 * d;
    case kClip: return 2;
    case kImpute: return d;
    default: return 0;
  }
}

// Start of a parameter block of `need` values at offset; a block that would
// reach outside params is refused. A step without parameters reads nothing.
uint64_t block_start(const List& params, int64_t offset, uint64_t need, std::size_t step) {
  if (need == 0) return 0;
  const auto at = [&] { return "offsets[" + std::to_string(step) + "] = " + std::to_string(offset); };
  if (offset < 0) fail(at() + " must not be negative");
  const auto o = static_cast<uint64_t>(offset);
  if (o > params.size() || need > params.size() - o)
    fail("params holds " + std::to_string(params.size()) + " values, too few for the " + std::to_string(need) +
         " of step " + std::to_string(step) + " at " + at());
  return o;
}

// offsets holds one start per step.
void require_offsets(const PipelineState& state) {
  if (state.offsets.size() < state.steps.size())
    fail("offsets holds " + std::to_string(state.offsets.size()) + " values, fewer than the " +
         std::to_string(state.steps.size()) + " steps");
}

void apply_step(int64_t code, const List& params, int64_t offset, std::size_t step, List& m, std::size_t n_rows,
                std::size_t d) {
  if (code < 0 || code > 4) return;
  const uint64_t o = block_start(params, offset, block_size(code, d), step);
  switch (code) {
    case kStandardise:
    case kMinMax:
      for (std::size_t j = 0; j < d; ++j) {
        const double a = params[o + j], b = params[o + d + j];
        const double div = code == kStandardise ? b : b - a;
        // A fit learns none below 0 (a zero one maps the column to 0).
        if (div < 0)
          fail((code == kStandardise ? "deviation params[" + std::to_string(o + d + j) + "]"
                                     : "range params[" + std::to_string(o + d + j) + "] - params[" +
                                           std::to_string(o + j) + "]") +
               " of column " + std::to_string(j) + " must not be negative, got " + num::format_float64(div));
        for (std::size_t r = 0; r < n_rows; ++r) {
          double& x = m[r * d + j];
          if (std::isnan(x)) continue;
          x = div > 0 ? (x - a) / div : 0.0;
        }
      }
      break;
    case kLog1p:
      for (double& x : m) {
        if (std::isnan(x)) continue;
        const double y = x + 1;
        x = y > 0 ? rt::ln(y) : NAN;
      }
      break;
    case kClip: {
      const double lower = params[o], upper = params[o + 1];
      for (double& x : m) {
        if (x < lower)
          x = lower;
        else if (x > upper)
          x = upper;
      }
      break;
    }
    default:
      for (std::size_t j = 0; j < d; ++j) {
        const double median = params[o + j];
        for (std::size_t r = 0; r < n_rows; ++r)
          if (std::isnan(m[r * d + j])) m[r * d + j] = median;
      }
      break;
  }
}

PipelineState unfitted() { return {}; }

double column_median(const List& m, std::size_t n_rows, std::size_t d, std::size_t j) {
  List present;
  for (std::size_t r = 0; r < n_rows; ++r)
    if (!std::isnan(m[r * d + j])) present.push_back(m[r * d + j]);
  if (present.empty()) return 0.0;
  const List s = numeric::heapsort(present);
  return numeric::median_midpoint(s);
}

// Appends the parameters the step learns from m.
void learn(int64_t code, const List& m, std::size_t n_rows, std::size_t d, List& params) {
  if (code == kStandardise) {
    List means(d, 0.0), stds(d, 0.0);
    for (std::size_t j = 0; j < d; ++j) {
      double sum = 0.0;
      uint64_t count = 0;
      for (std::size_t r = 0; r < n_rows; ++r) {
        const double x = m[r * d + j];
        if (std::isnan(x)) continue;
        sum += x;
        ++count;
      }
      if (count == 0) continue;
      const double mean = sum / static_cast<double>(count);
      double acc = 0.0;
      for (std::size_t r = 0; r < n_rows; ++r) {
        const double x = m[r * d + j];
        if (std::isnan(x)) continue;
        acc = rt::fma(x - mean, x - mean, acc);
      }
      means[j] = mean;
      stds[j] = std::sqrt(acc / static_cast<double>(count));
    }
    params.insert(params.end(), means.begin(), means.end());
    params.insert(params.end(), stds.begin(), stds.end());
  } else if (code == kMinMax) {
    List mins(d, 0.0), maxs(d, 0.0);
    for (std::size_t j = 0; j < d; ++j) {
      bool seen = false;
      for (std::size_t r = 0; r < n_rows; ++r) {
        const double x = m[r * d + j];
        if (std::isnan(x)) continue;
        if (!seen) {
          mins[j] = maxs[j] = x;
          seen = true;
        } else if (x < mins[j]) {
          mins[j] = x;
        } else if (x > maxs[j]) {
          maxs[j] = x;
        }
      }
    }
    params.insert(params.end(), mins.begin(), mins.end());
    params.insert(params.end(), maxs.begin(), maxs.end());
  } else if (code == kImpute) {
    for (std::size_t j = 0; j < d; ++j) params.push_back(column_median(m, n_rows, d, j));
  }
}

bool invertible(const PipelineState& state) {
  if (!state.fitted) return false;
  for (int64_t code : state.steps)
    if (static_cast<uint64_t>(code) > 2) return false;
  return true;
}

}  // namespace

// Number of fitted parameters a preprocessing step holds for n_features columns: step 0
// (standardise) and 1 (min-max) 2 n_features, 2 (log1p) none, 3 (clip) 2, 4 (median impute)
// n_features. A negative n_features is refused, and so is a count past the Int range.
// Returns: the parameter count, or -1 for an unknown step code.
int64_t step_param_count(int64_t step, int64_t n_features) {
  if (n_features < 0) fail("n_features must not be negative, got " + std::to_string(n_features));
  switch (step) {
    case kStandardise:
    case kMinMax: return intops::checked_mul(2, n_features);
    case kLog1p: return 0;
    case kClip: return 2;
    case kImpute: return n_features;
    default: return -1;
  }
}

// Fits a column-wise preprocessing pipeline on data, a flat row-major n_rows x n_features matrix
// (NaN marks a missing value): the steps run in order, each learning from the data as the steps
// before it left it. Codes: 0 standardise (column mean and population standard deviation; a zero
// deviation maps the column to 0), 1 min-max scaling to [0, 1] (a zero range maps the column to
// 0), 2 log1p (x + 1 <= 0 gives NaN), 3 clip to the next [lower, upper] pair of clip_bounds, 4
// replace NaN by the column median (0.0 for an all-missing column, as scikit-learn's
// SimpleImputer fills a feature it keeps empty). Statistics skip NaN. A shape that does not match, an
// unknown code, too few clip bounds or a pair out of order answers the unfitted state. The work
// counts against the call's budget.
// Returns: a PipelineState: fitted, steps (as given), n_features, params (each step's block, in
// step order: means then deviations, minima then maxima, the two bounds or the medians), and
// offsets (where each step's block starts in params). Unfitted: false and empty lists.
PipelineState pipeline_fit(const List& data, int64_t n_rows, int64_t n_features, const IntList& steps,
                           const List& clip_bounds) {
  if (n_rows <= 0 || n_features <= 0 || !shape_matches(n_rows, n_features, data.size())) return unfitted();
  uint64_t clips = 0, total = 0;
  const auto d = static_cast<uint64_t>(n_features);
  for (int64_t code : steps) {
    if (code < 0 || code > 4) return unfitted();
    if (code == kClip) ++clips;
    total += block_size(code, d);  // d <= data.size(): no wrap for any real list of steps
    if (total > guard::kMaxAllocationBytes) fail("parameters beyond the reply");
  }
  if (clip_bounds.size() / 2 < clips) return unfitted();
  bool ordered = true;
  for (uint64_t c = 0; c < clips; ++c) ordered = ordered && clip_bounds[2 * c] <= clip_bounds[2 * c + 1];
  if (ordered) {
    // Fitted: the flag, the steps, their offsets, n_features and the parameters.
    const uint64_t steps_text = 2 * guard::least_list_text(steps.size(), guard::kLeastIntText);
    guard::check_result_text(guard::least_record_text(
        13, 5,
        guard::saturating_sum(steps_text, guard::least_list_text(total, guard::kLeastFloatText)) +
            guard::kLeastFlagText + guard::kLeastIntText));
  } else {
    // A clip's bounds out of order answer unfitted once the steps before it
    // are learnt: only parameters past the frame alone are refused first.
    guard::check_result_at_least(total, 4);
  }
  // Every step visits every cell once.
  guard::charge(steps.size(), data.size(), guard::kFewOps);

  List m(data);
  PipelineState s;
  s.fitted = true;
  s.steps = steps;
  s.n_features = n_features;
  s.params.reserve(total);
  s.offsets.reserve(steps.size());
  const auto rows = static_cast<std::size_t>(n_rows);
  std::size_t cursor = 0;
  for (int64_t code : steps) {
    const auto offset = static_cast<int64_t>(s.params.size());
    s.offsets.push_back(offset);
    if (code == kClip) {
      const double lower = clip_bounds[cursor], upper = clip_bounds[cursor + 1];
      if (!(lower <= upper)) return unfitted();
      s.params.push_back(lower);
      s.params.push_back(upper);
      cursor += 2;
    } else {
      learn(code, m, rows, d, s.params);
    }
    apply_step(code, s.params, offset, s.offsets.size() - 1, m, rows, d);
  }
  return s;
}

// Applies a fitted pipeline's steps in order to data, a flat row-major n_rows x n_features matrix.
// An unfitted state answers [], and so does n_rows = 0 with no data; a negative n_rows or state
// n_features, or data that is not n_rows x n_features, is refused with the generic failure; a step
// code outside the table is refused as invalid_arguments rather than skipped; offsets shorter than the steps, a
// parameter block past the end of params, or a negative deviation or range, fail the call with the
// generic failure. A result holding NaN cannot be encoded and fails too.
// Returns: the transformed matrix, flat row-major, the same shape as data.
List pipeline_transform(const PipelineState& state, const List& data, int64_t n_rows) {
  if (!state.fitted) return {};
  argument_checks::require_count("n_rows", n_rows);
  argument_checks::require_count("state n_features", state.n_features);
  if (!shape_matches(n_rows, state.n_features, data.size())) {
    fail("data holds " + std::to_string(data.size()) + " values, not n_rows * n_features = " +
         std::to_string(n_rows) + " * " + std::to_string(state.n_features));
  }
  if (n_rows == 0) return {};
  for (const int64_t code : state.steps)
    if (code < kStandardise || code > kImpute)
      refuse_invalid("pipelines.pipeline_transform: unknown step code " + std::to_string(code) +
                     " in the state's steps (argument 1); known: 0 (standardise), 1 (min-max), 2 (log1p), "
                     "3 (clip), 4 (median impute)");
  require_offsets(state);
  guard::charge(state.steps.size(), data.size(), guard::kFewOps);
  List m(data);
  const auto rows = static_cast<std::size_t>(n_rows), d = static_cast<std::size_t>(state.n_features);
  for (std::size_t i = 0; i < state.steps.size(); ++i)
    apply_step(state.steps[i], state.params, state.offsets[i], i, m, rows, d);
  return m;
}

// Tests whether a pipeline state can be undone by `pipelines.pipeline_inverse`: fitted, and only
// standardise (0), min-max (1) and log1p (2) steps (clip and impute lose information). A state
// with a negative n_features is refused with the generic failure.
// Returns: true for an invertible fitted pipeline.
bool pipeline_is_invertible(const PipelineState& state) {
  argument_checks::require_count("state n_features", state.n_features);
  return invertible(state);
}

// Undoes an invertible pipeline (see `pipelines.pipeline_is_invertible`) on data, a flat row-major
// n_rows x n_features matrix, the steps in reverse order: x * sd + mean, x * (max - min) + min,
// exp(x) - 1. A pipeline that is not invertible, an n_rows below 1 or data of another size answers
// ok false; a parameter block past params fails the call with the generic failure.
// Returns: an InverseResult: ok, and values (the restored matrix, flat row-major; empty when not
// ok).
InverseResult pipeline_inverse(const PipelineState& state, const List& data, int64_t n_rows) {
  if (!invertible(state) || n_rows < 1 || !shape_matches(n_rows, state.n_features, data.size())) return {};
  require_offsets(state);
  guard::charge(state.steps.size(), data.size(), guard::kFewOps);
  InverseResult out{true, data};
  List& m = out.values;
  const auto rows = static_cast<std::size_t>(n_rows), d = static_cast<std::size_t>(state.n_features);
  for (std::size_t i = state.steps.size(); i-- > 0;) {
    const int64_t code = state.steps[i];
    const uint64_t o = block_start(state.params, state.offsets[i], block_size(code, d), i);
    if (code == kLog1p) {
      for (double& x : m) x = rt::exp(x) - 1;
      continue;
    }
    for (std::size_t j = 0; j < d; ++j) {
      const double a = state.params[o + j], b = state.params[o + d + j];
      for (std::size_t r = 0; r < rows; ++r) {
        double& x = m[r * d + j];
        x = code == kStandardise ? rt::fma(b, x, a) : rt::fma(b - a, x, a);
      }
    }
  }
  return out;
}

const Module& module() {
  static const Module m{"pipelines",
                        {
                            fn("step_param_count", &step_param_count),
                            fn("pipeline_fit", &pipeline_fit),
                            fn("pipeline_transform", &pipeline_transform),
                            fn("pipeline_is_invertible", &pipeline_is_invertible),
                            fn("pipeline_inverse", &pipeline_inverse),
                        }};
  return m;
}

}  // namespace vorn::lib::pipelines
