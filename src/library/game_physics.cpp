// game_physics: closed-form kinematics and rigid-body formulas of a game's
// physics step. Constants (G, g) are arguments. Every quotient divides,
// however small the divisor: a zero one gives non_finite_result, except the
// coefficient of restitution, which refuses a zero approach speed; nothing is
// clamped.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::game_physics {


// Constant-acceleration position step x + v dt + a dt^2 / 2 (units of the caller's choosing,
// consistent).
// Returns: the new position.
double position_update(double position, double velocity, double acceleration, double dt) {
  return rt::fma(dt, (acceleration * 0.5) * dt, rt::fma(dt, velocity, position));
}

// Explicit Euler velocity step v + a dt.
// Returns: the new velocity.
double velocity_update(double velocity, double acceleration, double dt) { return rt::fma(acceleration, dt, velocity); }

// Position Verlet step 2 x - x_prev + a dt^2, from the current and previous positions (no velocity
// needed).
// Returns: the next position.
//
// 2x - x_prev is fused too.
double verlet_position(double position, double previous_position, double acceleration, double dt) {
  return rt::fma(dt, dt * acceleration, rt::fma(2.0, position, -previous_position));
}

// Velocity of body 1 after a one-dimensional perfectly elastic collision, ((m1 - m2) v1 + 2 m2 v2)
// / (m1 + m2) (swap the arguments for body 2). A total mass of 0 answers non_finite_result.
// Returns: body 1's velocity after the collision.
double elastic_collision_1d(double mass_1, double velocity_1, double mass_2, double velocity_2) {
  const double total = mass_1 + mass_2;
  return rt::fma(mass_1 - mass_2, velocity_1, (mass_2 + mass_2) * velocity_2) / total;
}

// Coefficient of restitution, separation speed over approach speed (1 perfectly elastic, 0
// perfectly inelastic). Bodies that do not approach (speed 0) have no coefficient and are refused.
// Returns: separation_speed / approach_speed.
double coefficient_of_restitution(double separation_speed, double approach_speed) {
  if (approach_speed == 0) fail("approach_speed must not be zero");
  return separation_speed / approach_speed;
}

// Translational kinetic energy m v^2 / 2 (kg and m/s give J).
// Returns: the kinetic energy.
double kinetic_energy(double mass, double velocity) { return velocity * ((mass * 0.5) * velocity); }

// Newtonian gravitational attraction G m1 m2 / r^2, with the constant G passed by the caller
// (6.674e-11 in SI). At distance 0 the force is unbounded (non_finite_result).
// Returns: the force magnitude (N in SI).
double gravitational_force(double mass_1, double mass_2, double distance, double gravitational_constant) {
  return ((gravitational_constant * mass_1) * mass_2) / (distance * distance);
}

// Range of a projectile on level ground without drag, v^2 sin(2 angle) / g, the launch angle in
// radians. A gravity of 0 answers non_finite_result (the projectile never lands).
// Returns: the horizontal range, in the units of v^2 / g.
double projectile_range(double speed, double angle, double gravity) {
  const double s = std::sin(angle + angle);
  return ((speed * speed) * s) / gravity;
}

// Quadratic drag force rho C_d A v^2 / 2 (magnitude; the sign of v is lost).
// Returns: the drag force (N in SI).
double drag_force_quadratic(double density, double drag_coefficient, double area, double velocity) {
  return velocity * ((((density * 0.5) * drag_coefficient) * area) * velocity);
}

// Magnitude of Hooke's spring force, k |x|, without the restoring sign.
// Returns: stiffness * |displacement|.
double spring_force(double stiffness, double displacement) { return std::fabs(displacement) * stiffness; }

// Angular velocity of a point moving at a linear speed on a circle of the given radius, v / r. A
// radius of 0 answers non_finite_result.
// Returns: the angular velocity (rad/s with m/s and m).
double angular_velocity_from_linear(double linear_velocity, double radius) {
  return linear_velocity / radius;
}

// Moment of inertia of a solid uniform sphere about a diameter, 2/5 m r^2.
// Returns: the moment of inertia (kg m^2 in SI).
double moment_of_inertia_sphere(double mass, double radius) { return radius * ((mass * 0.4) * radius); }

const Module& module() {
  static const Module m{"game_physics",
                        {
                            fn("position_update", &position_update),
                            fn("velocity_update", &velocity_update),
                            fn("verlet_position", &verlet_position),
                            fn("elastic_collision_1d", &elastic_collision_1d),
                            fn("coefficient_of_restitution", &coefficient_of_restitution),
                            fn("kinetic_energy", &kinetic_energy),
                            fn("gravitational_force", &gravitational_force),
                            fn("projectile_range", &projectile_range),
                            fn("drag_force_quadratic", &drag_force_quadratic),
                            fn("spring_force", &spring_force),
                            fn("angular_velocity_from_linear", &angular_velocity_from_linear),
                            fn("moment_of_inertia_sphere", &moment_of_inertia_sphere),
                        }};
  return m;
}

}  // namespace vorn::lib::game_physics
