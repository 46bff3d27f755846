// Module metaldispatch.session_prefill_policy: which prefill kernels a
// decode session runs, from the requested paths and the kernels available.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::metaldispatch::session_prefill_policy {

struct UnresolvedPrefillConfig {
  int64_t requested_attention = 0, requested_gemm = 0;
};
VORN_RECORD(UnresolvedPrefillConfig, requested_attention, requested_gemm)

// Every plan built here keeps kv_contract == attention and decode == 1
// exactly when attention is 2 or 3.
struct ResolvedSessionExecutionPlan {
  int64_t attention = 0, gemm = 0, kv_contract = 0, decode = 0;
};
VORN_RECORD(ResolvedSessionExecutionPlan, attention, gemm, kv_contract, decode)

namespace {

std::string code_name(const std::string_view* names, int64_t count, int64_t code) {
  if (code >= 0 && code < count) return std::string(names[code]);
  return "unknown(" + num::format_int(code) + ")";
}

}  // namespace

std::string pf_attn_path_name(int64_t code) {
  static constexpr std::array<std::string_view, 4> names = {"off", "grouped_fa_with_mirror", "grouped_fa_no_mirror",
                                                            "parametric_native_decode"};
  return code_name(names.data(), 4, code);
}

std::string pf_gemm_path_name(int64_t code) {
  static constexpr std::array<std::string_view, 4> names = {"original", "bm64", "vecload4_all_roles",
                                                            "msl_parity_all_roles"};
  return code_name(names.data(), 4, code);
}

std::string kv_contract_name(int64_t code) {
  static constexpr std::array<std::string_view, 4> names = {
      "natural_f32", "mirrored_natural_f32_and_packed_f16", "packed_f16_native", "mirrored_native_decode"};
  return code_name(names.data(), 4, code);
}

std::string decode_path_name(int64_t code) {
  static constexpr std::array<std::string_view, 2> names = {"legacy_natural_kv", "native_packed_kv"};
  return code_name(names.data(), 2, code);
}

ResolvedSessionExecutionPlan resolve_prefill_execution_plan(const UnresolvedPrefillConfig& config, bool grouped_fa_ok,
                                                            bool bm64_ok, bool vecload4_ok_a, bool vecload4_ok_b,
                                                            bool vecload4_ok_c, bool msl_parity_ok_a,
                                                            bool msl_parity_ok_b, bool msl_parity_ok_c,
                                                            bool parametric_native_decode_ok) {
  int64_t attention = 0;
  switch (config.requested_attention) {
    case 1:
      attention = grouped_fa_ok ? 1 : 0;
      break;
    case 2:
      attention = grouped_fa_ok ? 2 : parametric_native_decode_ok ? 3 : 0;
      break;
    case 3:
      attention = parametric_native_decode_ok ? 3 : 0;
      break;
    default:
      break;
  }
  const int64_t base = bm64_ok ? 1 : 0;
  const int64_t vec = vecload4_ok_a || vecload4_ok_b || vecload4_ok_c ? 2 : base;
  int64_t gemm = 0;
  switch (config.requested_gemm) {
    case 1:
      gemm = base;
      break;
    case 2:
      gemm = vec;
      break;
    case 3:
      gemm = msl_parity_ok_a || msl_parity_ok_b || msl_parity_ok_c ? 3 : vec;
      break;
    default:
      break;
  }
  return {attention, gemm, attention, attention == 2 || attention == 3 ? 1 : 0};
}

const Module& module() {
  static const Module m{"metaldispatch.session_prefill_policy",
                        {
                            fn("pf_attn_path_name", &pf_attn_path_name),
                            fn("pf_gemm_path_name", &pf_gemm_path_name),
                            fn("kv_contract_name", &kv_contract_name),
                            fn("decode_path_name", &decode_path_name),
                            fn("resolve_prefill_execution_plan", &resolve_prefill_execution_plan, false, false,
                               false, false),
                        }};
  return m;
}

}  // namespace vorn::lib::metaldispatch::session_prefill_policy
