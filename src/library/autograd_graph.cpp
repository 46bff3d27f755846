// Module autograd_graph: scalar bookkeeping of a reverse-mode
// differentiation graph. A cost or memory that must be positive is refused
// otherwise; a zero recompute factor gives non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::autograd_graph {

using argument_checks::require_positive;

// Number of gradient contributions a node's output collects in the backward pass: its consumers
// plus one (the node itself). A negative consumer count is refused.
// Returns: consumer_count + 1.
double node_output_count(double consumer_count) {
  argument_checks::require_non_negative("consumer_count", consumer_count);
  return consumer_count + 1.0;
}

// Accumulates a gradient contribution into a node's running gradient (the sum over fan-out
// branches).
// Returns: accumulated_grad + new_grad.
double grad_accumulate(double accumulated_grad, double new_grad) { return accumulated_grad + new_grad; }

// Cost of gradient checkpointing as compute overhead per memory saved: (checkpointed_compute /
// baseline_compute) / (baseline_memory / checkpointed_memory). A baseline compute, checkpointed
// memory or baseline memory not above 0 is refused.
// Returns: the cost ratio (below 1 means the memory saving outweighs the extra compute).
double checkpointing_cost(double baseline_memory, double checkpointed_compute, double baseline_compute,
                          double checkpointed_memory) {
  require_positive("baseline_compute", baseline_compute);
  require_positive("checkpointed_memory", checkpointed_memory);
  require_positive("baseline_memory", baseline_memory);
  const double memory_ratio = baseline_memory / checkpointed_memory;
  return (checkpointed_compute / baseline_compute) / memory_ratio;
}

// Sort key of a node placed level by level: depth * level_width + index_in_level, so nodes order by
// depth and then by position in their level. A negative level width is refused.
// Returns: the sort key; sorting by it orders nodes level by level, then by position.
double topological_sort_key(double depth, double index_in_level, double level_width) {
  argument_checks::require_non_negative("level_width", level_width);
  return rt::fma(depth, level_width, index_in_level);
}

// Scales a loss for mixed-precision training (static loss scaling): loss * loss_scale.
// Returns: the scaled loss.
double grad_scale_loss(double loss_value, double loss_scale) { return loss_value * loss_scale; }

// Gradient of a recomputed step: upstream_grad * local_grad divided by the recompute factor. A
// negative factor is refused and a zero one answers non_finite_result.
// Returns: the step's gradient.
double memory_efficient_backward_step(double upstream_grad, double local_grad, double recompute_factor) {
  if (recompute_factor < 0)
    fail("recompute_factor must not be negative, got " + num::format_float64(recompute_factor));
  return (upstream_grad * local_grad) / recompute_factor;
}

// Forward-mode product of a scalar Jacobian entry with a tangent.
// Returns: jacobian * tangent.
double jacobian_vector_product(double jacobian, double tangent) { return jacobian * tangent; }

// Reverse-mode product of a cotangent with a scalar Jacobian entry.
// Returns: cotangent * jacobian.
double vector_jacobian_product(double cotangent, double jacobian) { return cotangent * jacobian; }

// Flags a graph node for pruning when it is used fewer than min_usage times. A negative usage count
// is refused.
// Returns: 1.0 to prune (usage_count < min_usage), 0.0 to keep.
double dead_node_prune_score(double usage_count, double min_usage) {
  argument_checks::require_non_negative("usage_count", usage_count);
  return usage_count < min_usage ? 1.0 : 0.0;
}

// Factor that clips a gradient to a maximum norm: max_norm / grad_norm when the norm exceeds
// max_norm. A norm at or below 0, or at or below max_norm, answers 1.0.
// Returns: the factor to multiply the gradient by, in (0, 1].
double gradient_norm_clip_scale(double grad_norm, double max_norm) {
  if (grad_norm <= 0 || grad_norm <= max_norm) return 1.0;
  return max_norm / grad_norm;
}

const Module& module() {
  static const Module m{"autograd_graph",
                        {
                            fn("node_output_count", &node_output_count),
                            fn("grad_accumulate", &grad_accumulate),
                            fn("checkpointing_cost", &checkpointing_cost),
                            fn("topological_sort_key", &topological_sort_key),
                            fn("grad_scale_loss", &grad_scale_loss),
                            fn("memory_efficient_backward_step", &memory_efficient_backward_step),
                            fn("jacobian_vector_product", &jacobian_vector_product),
                            fn("vector_jacobian_product", &vector_jacobian_product),
                            fn("dead_node_prune_score", &dead_node_prune_score),
                            fn("gradient_norm_clip_scale", &gradient_norm_clip_scale),
                        }};
  return m;
}

}  // namespace vorn::lib::autograd_graph
