// Module robotics: a planar two-link arm and a differential-drive robot.
// sin, cos and acos are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::robotics {

double forward_kinematics_2dof(double l1, double l2, double t1, double t2) {
  return rt::fma(std::cos(t1), l1, std::cos(t1 + t2) * l2);
}

double forward_kinematics_2dof_y(double l1, double l2, double t1, double t2) {
  return rt::fma(std::sin(t1), l1, std::sin(t1 + t2) * l2);
}

// The elbow angle in [0, pi]; an unreachable target clamps, a 0/0 stays NaN.
double inverse_kinematics_2dof_theta2(double l1, double l2, double x, double y) {
  double num = y * y;
  num = rt::fma(x, x, num);
  num = rt::fma(-l1, l1, num);
  num = rt::fma(-l2, l2, num);
  double c = num / ((l1 + l1) * l2);
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return std::acos(c);
}

double jacobian_2dof_j11(double l1, double l2, double t1, double t2) {
  return rt::fma(-l1, std::sin(t1), -(std::sin(t1 + t2) * l2));
}

double pid_control(double kp, double ki, double kd, double e, double i, double d) {
  return rt::fma(kd, d, rt::fma(kp, e, ki * i));
}

double dead_reckoning_x(double x, double v, double h, double dt) { return rt::fma(std::cos(h) * v, dt, x); }

double dead_reckoning_y(double y, double v, double h, double dt) { return rt::fma(std::sin(h) * v, dt, y); }

double wheel_odometry_distance(double ticks, double r, double per_rev) {
  return ((ticks * 6.283185307179586) * r) / per_rev;
}

double differential_drive_omega(double vl, double vr, double base) { return (vr - vl) / base; }

double differential_drive_velocity(double vl, double vr) { return (vr + vl) * 0.5; }

double workspace_radius(double l1, double l2) { return l2 + l1; }

double manipulability_index(double det) { return std::fabs(det); }

const Module& module() {
  static const Module m{"robotics", {
      fn("forward_kinematics_2dof", &forward_kinematics_2dof),
      fn("forward_kinematics_2dof_y", &forward_kinematics_2dof_y),
      fn("inverse_kinematics_2dof_theta2", &inverse_kinematics_2dof_theta2),
      fn("jacobian_2dof_j11", &jacobian_2dof_j11),
      fn("pid_control", &pid_control),
      fn("dead_reckoning_x", &dead_reckoning_x),
      fn("dead_reckoning_y", &dead_reckoning_y),
      fn("wheel_odometry_distance", &wheel_odometry_distance),
      fn("differential_drive_omega", &differential_drive_omega),
      fn("differential_drive_velocity", &differential_drive_velocity),
      fn("workspace_radius", &workspace_radius),
      fn("manipulability_index", &manipulability_index),
  }};
  return m;
}

}  // namespace vorn::lib::robotics
