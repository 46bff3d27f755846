// Module biomechanics: joint mechanics, limb inertia, gait and muscle-force
// calculators. No division is guarded: a zero divisor, like any overflow,
// reaches the result test and answers non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::biomechanics {

double joint_torque(double force, double moment_arm) { return force * moment_arm; }

double angular_velocity(double angle_change, double duration) { return angle_change / duration; }

double angular_acceleration(double velocity_change, double duration) { return velocity_change / duration; }

// A uniform rod about its end: m L^2 / 3.
double moment_of_inertia_limb(double mass, double segment_length) {
  return segment_length * mass * segment_length / 3;
}

double ground_reaction_force_ratio(double force, double body_weight) { return force / body_weight; }

// One stride is two steps; cadence is in steps per minute.
double stride_length(double speed, double cadence) { return (speed * 60) / (cadence * 0.5); }

double cadence_from_velocity(double speed, double stride) {
  const double q = speed / stride;
  return (q + q) * 60;
}

double metabolic_cost_walking(double mass, double speed) {
  const double t = speed * (mass * 3 * speed);
  return rt::fma(mass, 2.5, t);
}

double joint_power(double torque, double angular_speed) { return torque * angular_speed; }

double elastic_energy_tendon(double stiffness, double elongation) {
  return elongation * (stiffness * 0.5 * elongation);
}

double center_of_mass_two_segments(double mass_1, double position_1, double mass_2, double position_2) {
  const double second = mass_2 * position_2;
  return rt::fma(mass_1, position_1, second) / (mass_1 + mass_2);
}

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
