// Module control: a PID controller whose memory travels in a PIDState record,
// a closed-loop PID simulation of an integrating plant, an on/off controller
// with a hysteresis band, first-order step and ramp responses, and three
// measures of a recorded response (indices, not times).
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/rtmath.h"

namespace vorn::lib::control {

struct PIDState {
  double kp = 0, ki = 0, kd = 0;
  double integral = 0;    // sum of dt * error over all updates, never limited
  double prev_error = 0;  // error of the latest update
  double output_min = -1e18, output_max = 1e18;
};
VORN_RECORD(PIDState, kp, ki, kd, integral, prev_error, output_min, output_max)

namespace {

// kd*D + (kp*e + ki*I): ki*I first, then two fused steps.
double pid_law(double kp, double ki, double kd, double e, double integral, double derivative) {
  return rt::fma(kd, derivative, rt::fma(kp, e, ki * integral));
}

// The lower limit first, so an inverted pair answers the upper one.
double limit(double u, double lo, double hi) {
  if (u < lo) u = lo;
  if (u > hi) u = hi;
  return u;
}

// Sample lists are reserved in full before they are filled.
std::vector<double> sample_list(uint64_t count) {
  std::vector<double> out;
  guard::check_allocation(count, sizeof(double));
  guard::check_result_floats(count);
  out.reserve(static_cast<std::size_t>(count));
  return out;
}

// The runtime exponential with a NaN argument counted as the upper clamp end.
double response_exp(double x) { return rt::exp(rt::min(x, 709.437)); }

}  // namespace

// Makes a fresh PID controller state with the given gains and output limits (-1e18 and 1e18 by
// default), integral and previous error at 0. Pass it to `control.pid_update`, which updates it in
// place.
// Returns: the PIDState record: kp, ki, kd (gains), integral (0), prev_error (0), output_min and
// output_max.
PIDState create_pid(double kp, double ki, double kd, double output_min, double output_max) {
  return PIDState{kp, ki, kd, 0.0, 0.0, output_min, output_max};
}

// One PID step on error e = setpoint - measurement: the integral grows by e * dt (never limited, no
// anti-windup), the derivative is (e - prev_error) / dt (0 when dt is at or below 0), and the
// output kp * e + ki * integral + kd * derivative is clamped to [output_min, output_max] (an
// inverted pair gives output_max). The state is updated in place (integral and prev_error); a
// non-finite output fails the call and leaves the state as it was.
// Returns: the clamped controller output.
double pid_update(PIDState& state, double setpoint, double measurement, double dt) {
  const double e = setpoint - measurement;
  const double integral = rt::fma(e, dt, state.integral);
  const double derivative = dt > 0 ? (e - state.prev_error) / dt : 0.0;
  const double u = limit(pid_law(state.kp, state.ki, state.kd, e, integral, derivative), state.output_min,
                         state.output_max);
  // A non-finite output answers non_finite_result and hands back no state.
  if (!std::isfinite(u)) return u;
  state.integral = integral;
  state.prev_error = e;
  return u;
}

// Closed-loop PID simulation of an integrating plant: starting from y = initial_output, each of
// `steps` steps takes e = setpoint - y, forms the PID output u as in `control.pid_update` (no
// derivative when dt is at or below 0, output limited to +/-1e18) and sets y += dt * plant_gain *
// u. steps at or below 0 give just the start value.
// Returns: the plant output before the first step and after each step (steps + 1 values), in time
// order.
std::vector<double> pid_simulate(double kp, double ki, double kd, double setpoint, double initial_output,
                                 double plant_gain, double dt, int64_t steps) {
  const int64_t count = steps > 0 ? steps : 0;
  std::vector<double> out = sample_list(static_cast<uint64_t>(count) + 1);
  double y = initial_output, integral = 0.0, e_prev = 0.0;
  out.push_back(y);
  for (int64_t s = 0; s < count; ++s) {
    const double e = setpoint - y;
    integral = rt::fma(dt, e, integral);
    const double u = dt > 0 ? pid_law(kp, ki, kd, e, integral, (e - e_prev) / dt) : rt::fma(kp, e, ki * integral);
    y = rt::fma(dt, limit(u, -1e18, 1e18) * plant_gain, y);
    out.push_back(y);
    e_prev = e;
  }
  reply::check_float64_reply(out);
  return out;
}

// On/off controller with a hysteresis band (0.0 by default): on below setpoint - hysteresis, off
// above setpoint + hysteresis, and a middle answer inside the band (bounds included).
// Returns: 1.0 (on), 0.0 (off) or 0.5 (inside the band).
double bang_bang(double setpoint, double measurement, double hysteresis) {
  if (measurement < setpoint - hysteresis) return 1.0;
  if (measurement > setpoint + hysteresis) return 0.0;
  return 0.5;
}

// Samples the unit-step response of a first-order system, gain * (1 - e^(-t / tau)) at t = k * dt
// for k = 0 .. n - 1 (the exponent capped at 709.437, so a NaN counts as that). n of 0 answers an
// empty list; a negative n or a non-finite sample fails the call.
// Returns: the n samples in time order.
std::vector<double> step_response(double gain, double tau, double dt, int64_t n) {
  argument_checks::require_count("n", n);
  std::vector<double> out = sample_list(n > 0 ? static_cast<uint64_t>(n) : 0);
  for (int64_t k = 0; k < n; ++k)
    out.push_back(gain * (1.0 - response_exp((-static_cast<double>(k) * dt) / tau)));
  reply::check_float64_reply(out);
  return out;
}

// Samples the unit-ramp response of a first-order system, gain * (t - tau * (1 - e^(-t / tau))) at
// t = k * dt for k = 0 .. n - 1. n of 0 answers an empty list; a negative n or a non-finite sample
// fails the call.
// Returns: the n samples in time order.
std::vector<double> ramp_response(double gain, double tau, double dt, int64_t n) {
  argument_checks::require_count("n", n);
  std::vector<double> out = sample_list(n > 0 ? static_cast<uint64_t>(n) : 0);
  for (int64_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) * dt;
    out.push_back(gain * rt::fma(-tau, 1.0 - response_exp((-t) / tau), t));
  }
  reply::check_float64_reply(out);
  return out;
}

// Settling index of a recorded response: one past the last sample outside the band |y - setpoint|
// <= |setpoint| * tolerance (tolerance 0.02 by default; the band is the tolerance itself when
// |setpoint| * tolerance is below 1e-15). Counted in samples, not time. A response always inside
// the band answers 0.0; an empty one (no sample to settle) is refused.
// Returns: the index of the first sample from which the response stays in the band, or -1.0 when
// the last sample is still outside.
double settling_time(const std::vector<double>& response, double setpoint, double tolerance) {
  if (response.empty()) fail("response is empty: no sample to settle");
  double band = std::fabs(setpoint) * tolerance;
  if (band < 1e-15) band = tolerance;
  int64_t last = -1;
  for (std::size_t i = 0; i < response.size(); ++i)
    if (std::fabs(response[i] - setpoint) > band) last = static_cast<int64_t>(i);
  if (last < 0) return 0.0;
  if (static_cast<std::size_t>(last) + 1 == response.size()) return -1.0;
  return static_cast<double>(last + 1);
}

// Fractional overshoot of a recorded response: for a positive setpoint (peak - setpoint) / setpoint
// with the largest sample, for a negative one (setpoint - trough) / |setpoint| with the smallest,
// never below 0. An empty response (no peak) or a setpoint of 0 (no scale to measure against) is
// refused.
// Returns: the overshoot as a fraction of the setpoint (0.1 = 10 %).
double overshoot(const std::vector<double>& response, double setpoint) {
  if (response.empty()) fail("response is empty: no peak to measure");
  if (setpoint == 0) fail("setpoint must not be zero");
  double peak = response[0];
  if (setpoint > 0) {
    for (double v : response)
      if (v > peak) peak = v;
    return rt::max(0.0, (peak - setpoint) / setpoint);
  }
  for (double v : response)
    if (v < peak) peak = v;
  return rt::max(0.0, (setpoint - peak) / std::fabs(setpoint));
}

// Steady-state error of a recorded response: |last sample - setpoint|. An empty response (no last
// sample) is refused.
// Returns: the absolute final error, in the response's units.
double steady_state_error(const std::vector<double>& response, double setpoint) {
  if (response.empty()) fail("response is empty: no last sample");
  return std::fabs(response.back() - setpoint);
}

const Module& module() {
  static const Module m{"control", {
      fn("create_pid", &create_pid, -1e18, 1e18),
      fn("pid_update", &pid_update),
      fn("pid_simulate", &pid_simulate),
      fn("bang_bang", &bang_bang, 0.0),
      fn("step_response", &step_response),
      fn("ramp_response", &ramp_response),
      fn("settling_time", &settling_time, 0.02),
      fn("overshoot", &overshoot),
      fn("steady_state_error", &steady_state_error),
  }};
  return m;
}

}  // namespace vorn::lib::control
