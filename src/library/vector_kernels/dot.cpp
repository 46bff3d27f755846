// Module vector_kernels.dot: Float32 kernels over the first 64 elements of a
// vector, every sum rounded in the eight-lane order of lane_dot64. A vector
// with fewer than 64 elements is refused: the kernels read (or write) 64.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "engines/profiling/column_ranker.h"

namespace vorn::lib::vector_kernels::dot {

using F32List = std::vector<float>;

namespace {
// A kernel reads (or writes) the first 64 elements: a shorter list is refused, naming it.
void require_64(const char* name, const F32List& v) {
  if (v.size() < 64) {
    fail(std::string(name) + " has " + num::format_int(static_cast<int64_t>(v.size())) +
         " elements: the kernel uses the first 64");
  }
}
}  // namespace

// Dot product of the first 64 elements of two Float32 vectors, summed in eight interleaved lanes
// and then combined pairwise (the fixed order every ranker kernel uses).
// A vector of fewer than 64 elements is refused.
// Returns: the Float32 dot product.
float dot64_f32(const F32List& a, const F32List& b) {
  require_64("a", a);
  require_64("b", b);
  return profiling::lane_dot64(a.data(), b.data());
}

// Inverse Euclidean norm of the first 64 elements of a Float32 vector, 1 / sqrt(v . v), with the
// eight-lane summation order.
// A vector of fewer than 64 elements is refused.
// Returns: the inverse norm; 0.0 for a zero vector.
float l2_norm_inv_f32(const F32List& v) {
  require_64("v", v);
  return profiling::inverse_sqrt_or_zero(profiling::lane_dot64(v.data(), v.data()));
}

// Cosine similarity of the first 64 elements of two Float32 vectors from caller-supplied inverse
// norms: dot(a, b) * inv_a * inv_b, in Float32 with the eight-lane summation order, clamped to [0,
// 1]. The inverse norms are trusted, not recomputed. A vector of fewer than 64 elements is refused.
// Returns: the cosine, 0 to 1; 0.0 when an inverse norm is 0.
float cosine64_f32(const F32List& a, const F32List& b, double inv_a, double inv_b) {
  require_64("a", a);
  require_64("b", b);
  const float ia = static_cast<float>(inv_a);
  if (ia == 0.0f) return 0.0f;
  const float ib = static_cast<float>(inv_b);
  if (ib == 0.0f) return 0.0f;
  const float x = (profiling::lane_dot64(a.data(), b.data()) * ia) * ib;
  if (x > 1.0f) return 1.0f;
  if (x < 0.0f) return 0.0f;
  return x;
}

// Builds the 64-bucket character-pair vector of a name into out[0..63]: '_', '-' and '.' read as
// spaces and ASCII letters lowered, each adjacent byte pair (p, c) adds 1 to bucket (31 p + c) mod
// 64. out is changed in place (mutated argument 1) and must hold at least 64 elements; elements
// from 64 on are kept.
// An out of fewer than 64 elements is refused.
// Returns: the vector's inverse L2 norm 1 / ||v|| in Float32 (0.0 for a name shorter than 2 bytes).
float build_vec64_f32(const std::string& name, F32List& out) {
  require_64("out", out);
  std::array<float, 64> counts;
  const float inv = profiling::hash_name_vec64(name, counts);
  for (std::size_t i = 0; i < 64; ++i) out[i] = counts[i];
  return inv;
}

const Module& module() {
  static const Module m{"vector_kernels.dot",
                        {
                            fn("dot64_f32", &dot64_f32),
                            fn("l2_norm_inv_f32", &l2_norm_inv_f32),
                            fn("cosine64_f32", &cosine64_f32),
                            fn("build_vec64_f32", &build_vec64_f32),
                        }};
  return m;
}

}  // namespace vorn::lib::vector_kernels::dot
