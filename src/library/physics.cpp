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

double kinematic_distance(double v0, double acceleration, double t) {
  const double h = ((acceleration * 0.5) * t) * t;
  return rt::fma(v0, t, h);
}

double kinematic_velocity(double v0, double acceleration, double t) { return rt::fma(acceleration, t, v0); }

double kinetic_energy(double m, double v) { return ((m * 0.5) * v) * v; }

double potential_energy(double m, double h, double g) { return (m * g) * h; }

double momentum(double m, double v) { return m * v; }

double gravitational_force(double m1, double m2, double r) { return ((m1 * 6.674e-11) * m2) / (r * r); }

double projectile_range(double v, double angle, double g) {
  const double s = std::sin(radians(angle + angle));
  return (s * (v * v)) / g;
}

double projectile_max_height(double v, double angle, double g) {
  const double s = std::sin(radians(angle));
  return (s * ((v * v) * s)) / (g + g);
}

double projectile_time(double v, double angle, double g) {
  const double s = std::sin(radians(angle));
  return (s * (v + v)) / g;
}

double work(double force, double displacement, double angle) {
  return std::cos(radians(angle)) * (force * displacement);
}

double power(double w, double t) { return w / t; }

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
