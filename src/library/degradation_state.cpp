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

PaceState pace_state_init(double offset, double slope, double var_offset, double var_slope) {
  return PaceState{offset, slope, var_offset, 0.0, var_slope, 0, 0};
}

double load_corrected_rate(double rate, double a, double b) { return rt::fma(-a, b, rate); }

double wear_clamp(double s) {
  if (s < kWearLow) return kWearLow;
  return s > kWearHigh ? kWearHigh : s;
}

bool sample_is_usable(int64_t flags) { return (flags & 7) == 0; }

PaceState pace_kalman_update(const PaceState& state, double pace, double x, int64_t flags, double sigma, double q) {
  PaceState st = state;
  filter_step(st, pace, x, flags, sigma, q, true);
  return st;
}

PaceState pace_reset_for_compound(const PaceState& state, double slope, double var_slope) {
  return PaceState{state.offset, slope, state.var_offset, 0.0, var_slope, state.updates, state.skipped};
}

double pace_predict(const PaceState& state, double x) { return rt::fma(x, wear_clamp(state.slope), state.offset); }

double pace_offset_stderr(const PaceState& state) {
  return state.var_offset <= 0.0 ? 0.0 : std::sqrt(state.var_offset);
}

double pace_slope_stderr(const PaceState& state) { return state.var_slope <= 0.0 ? 0.0 : std::sqrt(state.var_slope); }

std::string degradation_state_version() { return "degradation-state/v1"; }

// The first m samples, m the shortest of the three lists.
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

std::vector<double> wear_clamp_bounds() { return {kWearLow, kWearHigh}; }

// The slope after 20 samples of pace 90 + 0.05 x, x = 0 .. 19 (about 0.04976).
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
