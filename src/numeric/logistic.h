// The logistic function by the runtime's exp, and the Newton step's solve of
// the logistic fits (linear_models, inference.glm, inference.core).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::numeric {

// The largest augmented system gauss_solve builds: n * (n + 1) values.
inline constexpr uint64_t kMaxAugmentedValues = uint64_t{1} << 27;  // 1 GiB of doubles

// 1 / (1 + exp(-z)) for z >= 0, else exp(z) / (1 + exp(z)), with the
// runtime's exp (core/rtmath.h). (The activations' stable_sigmoid is the
// variant on the C library's exp.)
double sigmoid(double z);

// Gaussian elimination with partial pivoting (the first of equal magnitudes
// wins) on the augmented matrix: k rows of k + 1 values, row-major, used as
// scratch (its contents afterwards are unspecified). A pivot below 1e-15
// leaves its column uneliminated and its component 0; rows are updated as
// a_rj - (a_rc / a_cc) * a_cj, unfused, and back substitution subtracts by
// fused multiply-add. Each pivot column and the substitution are charged to
// the call meter; fails only when the call's budget is spent.
std::vector<double> solve_augmented(std::vector<double>& augmented, std::size_t k);
// The same elimination on the first n values of the first n rows with b
// (n = len(b)) appended; [] for n = 0. Fails when rows has fewer than n rows
// or a row fewer than n values, and above kMaxAugmentedValues.
std::vector<double> gauss_solve(const std::vector<std::vector<double>>& rows, const std::vector<double>& b);

}  // namespace vorn::numeric
