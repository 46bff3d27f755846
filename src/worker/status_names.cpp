#include "worker/status_names.h"

namespace vorn::worker {

std::string_view resident_status_name(int64_t code) {
  static constexpr std::string_view names[] = {
      "resident_ok",                      "resident_empty_dimension",   "resident_dimension_too_large",
      "resident_head_geometry_unsupported", "resident_shader_toolchain_absent", "resident_no_accelerator_present",
      "resident_kv_context_full",         "resident_weight_length_mismatch", "resident_launch_failed",
      "resident_non_finite_scalar"};
  if (code < 600 || code > 609) return "resident_code_out_of_range";
  return names[code - 600];
}

std::string_view metaldispatch_status_name(int64_t code) {
  static constexpr std::string_view names[] = {"metaldispatch_ok",
                                               "metaldispatch_shader_toolchain_absent",
                                               "metaldispatch_no_device",
                                               "metaldispatch_session_open_failed",
                                               "metaldispatch_pipeline_not_found",
                                               "metaldispatch_buffer_alloc_failed",
                                               "metaldispatch_upload_length",
                                               "metaldispatch_context_full",
                                               "metaldispatch_dispatch_failed",
                                               "metaldispatch_dispatch_count_mismatch",
                                               "metaldispatch_code_out_of_range",
                                               "metaldispatch_checkpoint_unreadable",
                                               "metaldispatch_unsupported_architecture"};
  if (code < 620 || code > 632) return "metaldispatch_code_out_of_range";
  return names[code - 620];
}

std::string_view status_name(int64_t code) {
  return code < 611 ? resident_status_name(code) : metaldispatch_status_name(code);
}

}  // namespace vorn::worker
