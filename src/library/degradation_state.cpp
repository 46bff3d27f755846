// Module degradation_state: a pace that drifts linearly with a regressor x,
// pace ~ offset + slope * x, tracked by a two-state Kalman filter whose
// coefficients follow random walks. The state travels between calls as a
// PaceState record; nothing is kept in the worker.
//
// Sample flags: any of bits 0-2 drops the sample (counted in `skipped`);
// bit 3 marks it noisy (measurement variance times 4). Predictions use the
// slope clamped to [0, 0.22]; the filter updates the unclamped slope.
// Invalid situations resolve to values, never to a status.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::degradation_state {

struct PaceState {
  double offset = 0;
  double slope = 0;
  double var_offset = 0;
  double cov_offset_slope = 0;
  double var_slope = 0;
  int64_t updates = 0;
  int64_t skipped = 0;
};
VORN_RECORD(PaceState, offset, slope, var_offset, cov_offset_slope, var_slope, updates, skipped)

namespace {

constexpr double kWearLow = 0.0;
constexpr double kWearHigh = 0.22;
constexpr double kOffsetNoiseShare = 0.25;
constexpr double kNoisyVarianceFactor = 4.0;

int64_t bump(int64_t counter) { return static_cast<int64_t>(static_cast<uint64_t>(counter) + 1u); }

// One filter step. `fused_gain` selects the single-step form (every gain
// product fused into its sum) or the series form (K0*e, K1*e, K0*v and K1*t
// rounded first; the cross term stays fused).
void filter_step(PaceState& st, double y, double x, int64_t flags, double sigma, double q, bool fused_gain) {
  if ((flags & 7) != 0) {
    st.skipped = bump(st.skipped);
    return;
  }
  double r = sigma * sigma;
  if ((flags & 8) != 0) r = r * kNoisyVarianceFactor;
  const double p00 = rt::fma(kOffsetNoiseShare, q, st.var_offset);
  const double p11 = st.var_slope + q;
  const double p01 = st.cov_offset_slope;
  const double v = rt::fma(x, p01, p00);
  const double t = rt::fma(x, p11, p01);
  const double s = r + rt::fma(x, t, v);
  if (s <= 0.0) return;
  const double k0 = v / s;
  const double k1 = t / s;
  const double e = y - rt::fma(x, st.slope, st.offset);
  if (fused_gain) {
    st.offset = rt::fma(e, k0, st.offset);
    st.slope = rt::fma(e, k1, st.slope);
    st.var_offset = rt::fma(-k0, v, p00);
    st.var_slope = rt::fma(-k1, t, p11);
  } else {
    st.offset = st.offset + k0 * e;
    st.slope = st.slope + k1 * e;
    st.var_offset = p00 - k0 * v;
    st.var_slope = p11 - k1 * t;
  }
  st.cov_offset_slope = rt::fma(-k0, t, p01);
  st.updates = bump(st.updates);
}

}  // namespace

// Starts a pace-tracking state for the model pace ~ offset + slope * x, with the given coefficients
// and their variances, a zero cross covariance and zero counters.
// Returns: the PaceState: offset, slope, var_offset, cov_offset_slope (0), var_slope, updates (0)
// and skipped (0).
PaceState pace_state_init(double offset, double slope, double var_offset, double var_slope) {
  return PaceState{offset, slope, var_offset, 0.0, var_slope, 0, 0};
}

// Rate corrected for load: rate - a * b (one fused multiply-add), a and b the load and its per-unit
// effect.
// Returns: the corrected rate.
double load_corrected_rate(double rate, double a, double b) { return rt::fma(-a, b, rate); }

// Clamps a wear slope to the range [0, 0.22] that predictions use.
// Returns: the clamped slope.
double wear_clamp(double s) {
  if (s < kWearLow) return kWearLow;
  return s > kWearHigh ? kWearHigh : s;
}

// Whether a sample's flags let it update the filter: any of bits 0-2 set drops it (bit 3, noisy,
// does not).
// Returns: true when flags & 7 is 0.
bool sample_is_usable(int64_t flags) { return (flags & 7) == 0; }

// One step of the two-state Kalman filter on a new pace observed at regressor x: both coefficients
// follow random walks (process noise q, a quarter of it on the offset), measurement variance
// sigma^2, times 4 when flag bit 3 marks the sample noisy. Flags with any of bits 0-2 skip the
// sample (skipped + 1); an innovation variance at or below 0 leaves the state unchanged. The slope
// is updated unclamped.
// Returns: the new PaceState (fields as in `degradation_state.pace_state_init`; updates or skipped
// counted up).
PaceState pace_kalman_update(const PaceState& state, double pace, double x, int64_t flags, double sigma, double q) {
  PaceState st = state;
  filter_step(st, pace, x, flags, sigma, q, true);
  return st;
}

// Starts a new slope (e.g. for a new compound) in an existing state: keeps offset, its variance and
// both counters, sets slope and var_slope to the given values and the cross covariance to 0.
// Returns: the new PaceState.
PaceState pace_reset_for_compound(const PaceState& state, double slope, double var_slope) {
  return PaceState{state.offset, slope, state.var_offset, 0.0, var_slope, state.updates, state.skipped};
}

// Predicted pace offset + wear_clamp(slope) * x, the slope clamped to [0, 0.22].
// Returns: the predicted pace, in the pace's units.
double pace_predict(const PaceState& state, double x) { return rt::fma(x, wear_clamp(state.slope), state.offset); }

// Standard error of the offset: sqrt(var_offset), 0.0 when the variance is at or below 0.
// Returns: the standard error.
double pace_offset_stderr(const PaceState& state) {
  return state.var_offset <= 0.0 ? 0.0 : std::sqrt(state.var_offset);
}

// Standard error of the slope: sqrt(var_slope), 0.0 when the variance is at or below 0.
// Returns: the standard error.
double pace_slope_stderr(const PaceState& state) { return state.var_slope <= 0.0 ? 0.0 : std::sqrt(state.var_slope); }

// Version tag of the filter model, for telling results of different releases apart.
// Returns: the text "degradation-state/v1".
std::string degradation_state_version() { return "degradation-state/v1"; }

// Runs the Kalman filter of `degradation_state.pace_kalman_update` over a history from a fresh
// state (`degradation_state.pace_state_init` with the given start values): paces, regressors and
// flags sample by sample, the first m samples with m the shortest list's length. Gain products are
// rounded separately here rather than fused, so a run can differ in the last bits from repeated
// single updates.
// Returns: the final PaceState.
PaceState pace_kalman_run(const std::vector<double>& paces, const std::vector<double>& xs,
                          const std::vector<int64_t>& flags, double offset, double slope, double var_offset,
                          double var_slope, double sigma, double q) {
  PaceState st = pace_state_init(offset, slope, var_offset, var_slope);
  std::size_t m = paces.size();
  if (xs.size() < m) m = xs.size();
  if (flags.size() < m) m = flags.size();
  for (std::size_t i = 0; i < m; ++i) filter_step(st, paces[i], xs[i], flags[i], sigma, q, false);
  return st;
}

// The range predictions clamp the wear slope to.
// Returns: [0.0, 0.22], lower then upper bound.
std::vector<double> wear_clamp_bounds() { return {kWearLow, kWearHigh}; }

// Self-test: the slope after filtering 20 samples of pace 90 + 0.05 x, x = 0 .. 19, from offset 90,
// slope 0 (about 0.04976).
// Returns: the fitted slope.
double degradation_state_selftest() {
  std::vector<double> paces, xs;
  for (int i = 0; i < 20; ++i) {
    const double x = static_cast<double>(i);
    xs.push_back(x);
    paces.push_back(rt::fma(0.05, x, 90.0));
  }
  const std::vector<int64_t> flags(20, 0);
  return pace_kalman_run(paces, xs, flags, 90.0, 0.0, 1.0, 0.01, 0.05, 0.0005).slope;
}

const Module& module() {
  static const Module m{"degradation_state",
                        {
                            fn("pace_state_init", &pace_state_init),
                            fn("load_corrected_rate", &load_corrected_rate),
                            fn("wear_clamp", &wear_clamp),
                            fn("sample_is_usable", &sample_is_usable),
                            fn("pace_kalman_update", &pace_kalman_update),
                            fn("pace_reset_for_compound", &pace_reset_for_compound),
                            fn("pace_predict", &pace_predict),
                            fn("pace_offset_stderr", &pace_offset_stderr),
                            fn("pace_slope_stderr", &pace_slope_stderr),
                            fn("degradation_state_version", &degradation_state_version),
                            fn("pace_kalman_run", &pace_kalman_run),
                            fn("wear_clamp_bounds", &wear_clamp_bounds),
                            fn("degradation_state_selftest", &degradation_state_selftest),
                        }};
  return m;
}

}  // namespace vorn::lib::degradation_state
