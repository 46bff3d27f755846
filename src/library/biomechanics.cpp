// Module biomechanics: joint mechanics, limb inertia, gait and muscle-force
// calculators. No division is guarded: a zero divisor, like any overflow,
// reaches the result test and answers non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::biomechanics {

// Joint torque (moment): force times moment arm.
// Returns: the torque (N m for N and m).
double joint_torque(double force, double moment_arm) { return force * moment_arm; }

// Mean angular velocity: angle change over duration. A zero duration is refused.
// Returns: the velocity, in the angle's unit per time unit (rad/s).
double angular_velocity(double angle_change, double duration) { return angle_change / duration; }

// Mean angular acceleration: change of angular velocity over duration. A zero duration is refused.
// Returns: the acceleration (rad/s^2 for rad/s and s).
double angular_acceleration(double velocity_change, double duration) { return velocity_change / duration; }

// Moment of inertia of a limb segment modelled as a uniform rod about its end: m L^2 / 3.
// Returns: the moment of inertia (kg m^2 for kg and m).
//
// A uniform rod about its end: m L^2 / 3.
double moment_of_inertia_limb(double mass, double segment_length) {
  return segment_length * mass * segment_length / 3;
}

// Ground reaction force in body weights: force over body weight (both in newtons). A zero weight is
// refused.
// Returns: the ratio (multiples of body weight).
double ground_reaction_force_ratio(double force, double body_weight) { return force / body_weight; }

// Stride length from walking speed and cadence in steps per minute, one stride being two steps: 60
// v / (cadence / 2). A zero cadence is refused.
// Returns: the stride length, in the speed's length unit (m for m/s).
double stride_length(double speed, double cadence) { return (speed * 60) / (cadence * 0.5); }

// Cadence from walking speed and stride length, two steps per stride: 2 * 60 v / stride. A zero
// stride is refused.
// Returns: the cadence in steps per minute.
double cadence_from_velocity(double speed, double stride) {
  const double q = speed / stride;
  return (q + q) * 60;
}

// Metabolic power of walking by the model 2.5 m + 3 m v^2 (a resting term plus a speed term), mass
// m and speed v.
// Returns: the metabolic power, in the model's units (W for kg and m/s).
double metabolic_cost_walking(double mass, double speed) {
  const double t = speed * (mass * 3 * speed);
  return rt::fma(mass, 2.5, t);
}

// Joint power: joint torque times angular velocity (positive when concentric).
// Returns: the power (W for N m and rad/s).
double joint_power(double torque, double angular_speed) { return torque * angular_speed; }

// Elastic energy stored in a tendon as a linear spring: k x^2 / 2.
// Returns: the energy (J for N/m and m).
double elastic_energy_tendon(double stiffness, double elongation) {
  return elongation * (stiffness * 0.5 * elongation);
}

// Centre of mass of two segments: (m1 x1 + m2 x2) / (m1 + m2). A zero total mass is refused.
// Returns: the position, in the positions' unit.
double center_of_mass_two_segments(double mass_1, double position_1, double mass_2, double position_2) {
  const double second = mass_2 * position_2;
  return rt::fma(mass_1, position_1, second) / (mass_1 + mass_2);
}

// Muscle force by Hill's force-velocity relation: F_max (v_max - v) / (v_max + v / a), a the
// curvature constant (shortening velocity v positive).
// Returns: the force, in F_max's unit.
//
// Hill's force-velocity relation.
double muscle_force_hill(double max_force, double velocity, double max_velocity, double curvature) {
  return ((max_velocity - velocity) * max_force) / (max_velocity + velocity / curvature);
}

const Module& module() {
  static const Module m{"biomechanics", {
      fn("joint_torque", &joint_torque),
      fn("angular_velocity", &angular_velocity),
      fn("angular_acceleration", &angular_acceleration),
      fn("moment_of_inertia_limb", &moment_of_inertia_limb),
      fn("ground_reaction_force_ratio", &ground_reaction_force_ratio),
      fn("stride_length", &stride_length),
      fn("cadence_from_velocity", &cadence_from_velocity),
      fn("metabolic_cost_walking", &metabolic_cost_walking),
      fn("joint_power", &joint_power),
      fn("elastic_energy_tendon", &elastic_energy_tendon),
      fn("center_of_mass_two_segments", &center_of_mass_two_segments),
      fn("muscle_force_hill", &muscle_force_hill),
  }};
  return m;
}

}  // namespace vorn::lib::biomechanics
