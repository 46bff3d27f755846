// graph_compiler: the scalar decisions of a tensor-graph compiler. Flags,
// counts, bit widths and dimensions are Float64 like everything else. Each
// step rounds once, in the order written; fma where fused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_compiler {


// Cost saved by fusing operations, unfused cost less fused cost. The two reserved leading arguments
// must be finite but take no part.
// Returns: unfused_cost - fused_cost.
double fusion_benefit_score([[maybe_unused]] double reserved_a, [[maybe_unused]] double reserved_b, double unfused_cost,
                            double fused_cost) {
  return unfused_cost - fused_cost;
}

// Whether an operation can be eliminated as dead: no uses (count at or below 0) and no side effect
// (flag at or below 0). A negative use_count is refused.
// Returns: 1.0 when removable, else 0.0.
double dead_op_elimination_check(double use_count, double side_effect_flag) {
  argument_checks::require_non_negative("use_count", use_count);
  return (use_count <= 0 && side_effect_flag <= 0) ? 1.0 : 0.0;
}

// The folded value of an operation whose operands are constant (flag above 0.5).
// Returns: value when the constant flag is set, else 0.0.
double constant_folding_value(double constant_flag, double value) { return constant_flag > 0.5 ? value : 0.0; }

// Scheduling priority of an operation, base_priority / ((1 + dependencies)(1 + users)), so ops with
// fewer dependencies and users come first. A divisor at or below 0 (a count at or below -1) is
// refused.
// Returns: the priority.
double op_reorder_priority(double dependency_count, double base_priority, double user_count) {
  const double d = (1 + dependency_count) * (1 + user_count);
  if (!(d > 0)) {
    fail("(1 + dependency_count)(1 + user_count) must be positive, got " + num::format_float64(d) +
         " (counts " + num::format_float64(dependency_count) + " and " + num::format_float64(user_count) + ")");
  }
  return base_priority / d;
}

// Hash of an operation for common-subexpression elimination, 961 op + 31 first + second (exact for
// moderate whole numbers, so equal ops on equal operands hash alike).
// Returns: the hash, as a Float64.
double common_subexpr_hash(double op_code, double first_operand, double second_operand) {
  return rt::fma(31.0, 31 * op_code, 31 * first_operand) + second_operand;
}

// Communication cost of a graph partition, cut edges times transfer cost, spread over the
// partitions. A partition count at or below 0 is refused.
// Returns: cut_edges * transfer_cost / partition_count.
double graph_partition_cost(double cut_edges, double transfer_cost, double partition_count) {
  const double total = transfer_cost * cut_edges;
  if (!(partition_count > 0)) {
    fail("partition_count must be positive, got " + num::format_float64(partition_count));
  }
  return total / partition_count;
}

// Broadcast of one dimension pair (NumPy rules): equal dimensions stay, a 1 stretches to the other.
// Returns: the broadcast dimension, or -1.0 when they do not broadcast.
double shape_inference_broadcast(double dim_a, double dim_b) {
  if (dim_a == dim_b) return dim_a;
  if (dim_a == 1) return dim_b;
  if (dim_b == 1) return dim_a;
  return -1.0;
}

// Bit width of the promoted type of a binary operation, the wider of the two.
// Returns: max(bits_a, bits_b).
double type_promotion_bits(double bits_a, double bits_b) { return rt::max(bits_a, bits_b); }

// Score of a candidate kernel, throughput times occupancy times efficiency.
// Returns: the product.
double kernel_selection_score(double throughput, double occupancy, double efficiency) {
  return (throughput * occupancy) * efficiency;
}

// Cost of a memory layout change, elements times the larger of the two strides times the cost per
// element. A negative element_count is refused.
// Returns: element_count * max(source_stride, target_stride) * cost_per_element.
double memory_layout_transform_cost(double element_count, double source_stride, double target_stride,
                                    double cost_per_element) {
  argument_checks::require_non_negative("element_count", element_count);
  return (rt::max(source_stride, target_stride) * element_count) * cost_per_element;
}

const Module& module() {
  static const Module m{"graph_compiler",
                        {
                            fn("fusion_benefit_score", &fusion_benefit_score),
                            fn("dead_op_elimination_check", &dead_op_elimination_check),
                            fn("constant_folding_value", &constant_folding_value),
                            fn("op_reorder_priority", &op_reorder_priority),
                            fn("common_subexpr_hash", &common_subexpr_hash),
                            fn("graph_partition_cost", &graph_partition_cost),
                            fn("shape_inference_broadcast", &shape_inference_broadcast),
                            fn("type_promotion_bits", &type_promotion_bits),
                            fn("kernel_selection_score", &kernel_selection_score),
                            fn("memory_layout_transform_cost", &memory_layout_transform_cost),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_compiler
