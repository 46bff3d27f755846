// physics: elementary mechanics. Angles are degrees, converted as
// (deg * pi) / 180; sin and cos are the C library's. No guards: a zero
// divisor gives an infinity or NaN, refused as a non-finite result. Five
// functions take an optional third argument; their defaults give the same
// bits as when the default is passed (9.81 + 9.81 is exactly 19.62, and
// cos 0 is exactly 1).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::physics {

namespace {

constexpr double kPi = 3.141592653589793;

double radians(double degrees) { return (degrees * kPi) / 180.0; }

}  // namespace

// Distance covered under constant acceleration, v0 t + a t^2 / 2 (SI units, say).
// Returns: the distance, in the units the arguments give (m for m/s, m/s^2 and s).
double kinematic_distance(double v0, double acceleration, double t) {
  const double h = ((acceleration * 0.5) * t) * t;
  return rt::fma(v0, t, h);
}

// Velocity under constant acceleration, v0 + a t.
// Returns: the velocity, in the units of v0.
double kinematic_velocity(double v0, double acceleration, double t) { return rt::fma(acceleration, t, v0); }

// Kinetic energy m v^2 / 2.
// Returns: the energy, in J for kg and m/s.
double kinetic_energy(double m, double v) { return ((m * 0.5) * v) * v; }

// Gravitational potential energy m g h, g 9.81 by default.
// Returns: the energy, in J for kg, m and m/s^2.
double potential_energy(double m, double h, double g) { return (m * g) * h; }

// Linear momentum m v.
// Returns: the momentum, in kg m/s for kg and m/s.
double momentum(double m, double v) { return m * v; }

// Newtonian gravitational attraction G m1 m2 / r^2 with G = 6.674e-11, masses in kg and distance in
// m. Unguarded: r = 0 is refused with non_finite_result.
// Returns: the force in newtons.
double gravitational_force(double m1, double m2, double r) { return ((m1 * 6.674e-11) * m2) / (r * r); }

// Range of a projectile over level ground without drag, v^2 sin(2 angle) / g, the angle in degrees
// and g 9.81 by default. Unguarded: g = 0 is refused with non_finite_result.
// Returns: the range, in m for m/s and m/s^2.
double projectile_range(double v, double angle, double g) {
  const double s = std::sin(radians(angle + angle));
  return (s * (v * v)) / g;
}

// Peak height of a projectile without drag, (v sin(angle))^2 / (2 g), the angle in degrees and g
// 9.81 by default. Unguarded: g = 0 is refused with non_finite_result.
// Returns: the height, in m for m/s and m/s^2.
double projectile_max_height(double v, double angle, double g) {
  const double s = std::sin(radians(angle));
  return (s * ((v * v) * s)) / (g + g);
}

// Time of flight of a projectile over level ground without drag, 2 v sin(angle) / g, the angle in
// degrees and g 9.81 by default. Unguarded: g = 0 is refused with non_finite_result.
// Returns: the time, in s for m/s and m/s^2.
double projectile_time(double v, double angle, double g) {
  const double s = std::sin(radians(angle));
  return (s * (v + v)) / g;
}

// Work done by a constant force over a displacement, F d cos(angle), the angle between them in
// degrees (0 by default).
// Returns: the work, in J for N and m.
double work(double force, double displacement, double angle) {
  return std::cos(radians(angle)) * (force * displacement);
}

// Average power, work over time. Unguarded: a zero time is refused with non_finite_result.
// Returns: the power, in W for J and s.
double power(double w, double t) { return w / t; }

// Velocity of body 1 after a one-dimensional elastic collision, ((m1 - m2) u1 + 2 m2 u2) / (m1 +
// m2). Unguarded: m1 + m2 = 0 is refused with non_finite_result.
// Returns: body 1's velocity after the collision, in the units of u1.
double elastic_collision_v1(double m1, double m2, double u1, double u2) {
  const double n = rt::fma(m1 - m2, u1, (m2 + m2) * u2);
  return n / (m1 + m2);
}

const Module& module() {
  static const Module m{"physics",
                        {
                            fn("kinematic_distance", &kinematic_distance),
                            fn("kinematic_velocity", &kinematic_velocity),
                            fn("kinetic_energy", &kinetic_energy),
                            fn("potential_energy", &potential_energy, 9.81),
                            fn("momentum", &momentum),
                            fn("gravitational_force", &gravitational_force),
                            fn("projectile_range", &projectile_range, 9.81),
                            fn("projectile_max_height", &projectile_max_height, 9.81),
                            fn("projectile_time", &projectile_time, 9.81),
                            fn("work", &work, 0.0),
                            fn("power", &power),
                            fn("elastic_collision_v1", &elastic_collision_v1),
                        }};
  return m;
}

}  // namespace vorn::lib::physics
