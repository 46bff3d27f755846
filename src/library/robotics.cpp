// Module robotics: a planar two-link arm and a differential-drive robot.
// sin, cos and acos are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::robotics {

// The x coordinate of the end effector of a planar two-link arm, l1 cos t1 + l2 cos(t1 + t2), link
// lengths l1, l2 and joint angles t1, t2 in radians (t2 relative to the first link).
// Returns: x, in the links' length unit.
double forward_kinematics_2dof(double l1, double l2, double t1, double t2) {
  return rt::fma(std::cos(t1), l1, std::cos(t1 + t2) * l2);
}

// The y coordinate of the end effector of a planar two-link arm, l1 sin t1 + l2 sin(t1 + t2),
// angles in radians (t2 relative to the first link).
// Returns: y, in the links' length unit.
double forward_kinematics_2dof_y(double l1, double l2, double t1, double t2) {
  return rt::fma(std::sin(t1), l1, std::sin(t1 + t2) * l2);
}

// The elbow angle of a planar two-link arm reaching (x, y), acos((x^2 + y^2 - l1^2 - l2^2) / (2 l1
// l2)); the elbow-down solution in [0, pi]. An unreachable target clamps the cosine to [-1, 1]
// (fully stretched or folded); zero link lengths give 0/0 and fail with non_finite_result.
// Returns: theta2 in radians.
//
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

// The top-left Jacobian entry dx/dt1 of a planar two-link arm, -l1 sin t1 - l2 sin(t1 + t2), angles
// in radians.
// Returns: dx/dt1, in length per radian.
double jacobian_2dof_j11(double l1, double l2, double t1, double t2) {
  return rt::fma(-l1, std::sin(t1), -(std::sin(t1 + t2) * l2));
}

// The output of a PID controller, kp e + ki i + kd d, from the error e, its integral i and its
// derivative d (the caller keeps the state).
// Returns: the control output.
double pid_control(double kp, double ki, double kd, double e, double i, double d) {
  return rt::fma(kd, d, rt::fma(kp, e, ki * i));
}

// Dead-reckoning update of x: x + v cos(h) dt, heading h in radians from the x axis.
// Returns: the new x.
double dead_reckoning_x(double x, double v, double h, double dt) { return rt::fma(std::cos(h) * v, dt, x); }

// Dead-reckoning update of y: y + v sin(h) dt, heading h in radians from the x axis.
// Returns: the new y.
double dead_reckoning_y(double y, double v, double h, double dt) { return rt::fma(std::sin(h) * v, dt, y); }

// The distance a wheel has rolled, 2 pi r * ticks / ticks per revolution. per_rev = 0 fails with
// non_finite_result.
// Returns: the distance, in the radius' unit.
double wheel_odometry_distance(double ticks, double r, double per_rev) {
  return ((ticks * 6.283185307179586) * r) / per_rev;
}

// The turn rate of a differential-drive robot, (vr - vl) / base, wheel speeds vl, vr and wheel base
// (track width). base = 0 fails with non_finite_result.
// Returns: the angular velocity in rad per time unit (positive counter-clockwise).
double differential_drive_omega(double vl, double vr, double base) { return (vr - vl) / base; }

// The forward speed of a differential-drive robot, the mean (vl + vr) / 2 of its wheel speeds.
// Returns: the linear velocity.
double differential_drive_velocity(double vl, double vr) { return (vr + vl) * 0.5; }

// The outer radius of a planar two-link arm's workspace, l1 + l2.
// Returns: l1 + l2.
double workspace_radius(double l1, double l2) { return l2 + l1; }

// Yoshikawa's manipulability measure for a square Jacobian, |det J|, from the determinant given.
// Returns: |det|.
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
