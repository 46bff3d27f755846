// game_physics: closed-form kinematics and rigid-body formulas of a game's
// physics step. Constants (G, g) are arguments. The five quotients answer
// 0.0 when |divisor| < 1e-30; nothing else is guarded or clamped.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::game_physics {

namespace {

constexpr double kTinyDivisor = 1e-30;

bool tiny(double divisor) { return std::fabs(divisor) < kTinyDivisor; }

}  // namespace

// x + v dt + a dt^2 / 2
double position_update(double position, double velocity, double acceleration, double dt) {
  return rt::fma(dt, (acceleration * 0.5) * dt, rt::fma(dt, velocity, position));
}

double velocity_update(double velocity, double acceleration, double dt) { return rt::fma(acceleration, dt, velocity); }

// 2x - x_prev + a dt^2, the first part fused too.
double verlet_position(double position, double previous_position, double acceleration, double dt) {
  return rt::fma(dt, dt * acceleration, rt::fma(2.0, position, -previous_position));
}

// Velocity of body 1 after a one-dimensional elastic collision.
double elastic_collision_1d(double mass_1, double velocity_1, double mass_2, double velocity_2) {
  const double total = mass_1 + mass_2;
  if (tiny(total)) return 0.0;
  return rt::fma(mass_1 - mass_2, velocity_1, (mass_2 + mass_2) * velocity_2) / total;
}

double coefficient_of_restitution(double separation_speed, double approach_speed) {
  if (tiny(approach_speed)) return 0.0;
  return separation_speed / approach_speed;
}

double kinetic_energy(double mass, double velocity) { return velocity * ((mass * 0.5) * velocity); }

// The guard looks at the distance, not its square.
double gravitational_force(double mass_1, double mass_2, double distance, double gravitational_constant) {
  if (tiny(distance)) return 0.0;
  return ((gravitational_constant * mass_1) * mass_2) / (distance * distance);
}

double projectile_range(double speed, double angle, double gravity) {
  const double s = std::sin(angle + angle);
  if (tiny(gravity)) return 0.0;
  return ((speed * speed) * s) / gravity;
}

double drag_force_quadratic(double density, double drag_coefficient, double area, double velocity) {
  return velocity * ((((density * 0.5) * drag_coefficient) * area) * velocity);
}

// Magnitude of the Hooke force, without the restoring sign.
double spring_force(double stiffness, double displacement) { return std::fabs(displacement) * stiffness; }

double angular_velocity_from_linear(double linear_velocity, double radius) {
  if (tiny(radius)) return 0.0;
  return linear_velocity / radius;
}

// Solid sphere: 2/5 m r^2.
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
