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

constexpr std::array<std::string_view, 4> kAttentionPaths = {"off", "grouped_fa_with_mirror", "grouped_fa_no_mirror",
                                                             "parametric_native_decode"};
constexpr std::array<std::string_view, 4> kGemmPaths = {"original", "bm64", "vecload4_all_roles",
                                                        "msl_parity_all_roles"};

// A requested path outside its table names no kernel: refused rather than resolved as off.
void check_request(const std::array<std::string_view, 4>& names, int64_t code, const char* what,
                   const char* member) {
  if (code >= 0 && code < 4) return;
  std::string known;
  for (std::size_t i = 0; i < names.size(); ++i)
    known += (i ? ", " : "") + std::to_string(i) + " " + std::string(names[i]);
  refuse_invalid("metaldispatch.session_prefill_policy.resolve_prefill_execution_plan: unknown " + std::string(what) +
                 " code " + num::format_int(code) + " for config." + member + " (argument 1); known: " + known);
}

}  // namespace

// Name of a prefill attention path code: 0 off, 1 grouped_fa_with_mirror, 2 grouped_fa_no_mirror, 3
// parametric_native_decode; any other code answers "unknown(<code>)".
// Returns: the path name.
std::string pf_attn_path_name(int64_t code) { return code_name(kAttentionPaths.data(), 4, code); }

// Name of a prefill GEMM path code: 0 original, 1 bm64, 2 vecload4_all_roles, 3
// msl_parity_all_roles; any other code answers "unknown(<code>)".
// Returns: the path name.
std::string pf_gemm_path_name(int64_t code) { return code_name(kGemmPaths.data(), 4, code); }

// Name of a KV-cache contract code: 0 natural_f32, 1 mirrored_natural_f32_and_packed_f16, 2
// packed_f16_native, 3 mirrored_native_decode; any other code answers "unknown(<code>)".
// Returns: the contract name.
std::string kv_contract_name(int64_t code) {
  static constexpr std::array<std::string_view, 4> names = {
      "natural_f32", "mirrored_natural_f32_and_packed_f16", "packed_f16_native", "mirrored_native_decode"};
  return code_name(names.data(), 4, code);
}

// Name of a decode path code: 0 legacy_natural_kv, 1 native_packed_kv; any other code answers
// "unknown(<code>)".
// Returns: the path name.
std::string decode_path_name(int64_t code) {
  static constexpr std::array<std::string_view, 2> names = {"legacy_natural_kv", "native_packed_kv"};
  return code_name(names.data(), 2, code);
}

// Resolves the prefill kernels a decode session runs from the requested paths and the kernels
// available. Attention: request 1 gets 1 if grouped FA is available; request 2 gets 2 if grouped FA
// is available, else 3 if the parametric native decode is, else 0; request 3 gets 3 if the native
// decode is available; request 0 is off (0). GEMM: request 1 gets bm64 (1) if available, else 0;
// request 2 gets vecload4 (2) if any of its three checks passes, else that fallback; request 3 gets
// msl parity (3) if any of its three checks passes, else the request-2 answer; request 0 is the
// original (0). A requested code outside 0..3, in either member, names no path and is refused as
// unknown (invalid_arguments) rather than resolved as 0. The last four flags default to false.
// Returns: a ResolvedSessionExecutionPlan record: attention, the attention path code (see
// `metaldispatch.session_prefill_policy.pf_attn_path_name`); gemm, the GEMM path code (see
// `metaldispatch.session_prefill_policy.pf_gemm_path_name`); kv_contract, equal to attention (see
// `metaldispatch.session_prefill_policy.kv_contract_name`); decode, 1 (native_packed_kv) when
// attention is 2 or 3, else 0 (see `metaldispatch.session_prefill_policy.decode_path_name`).
ResolvedSessionExecutionPlan resolve_prefill_execution_plan(const UnresolvedPrefillConfig& config, bool grouped_fa_ok,
                                                            bool bm64_ok, bool vecload4_ok_a, bool vecload4_ok_b,
                                                            bool vecload4_ok_c, bool msl_parity_ok_a,
                                                            bool msl_parity_ok_b, bool msl_parity_ok_c,
                                                            bool parametric_native_decode_ok) {
  check_request(kAttentionPaths, config.requested_attention, "attention path", "requested_attention");
  check_request(kGemmPaths, config.requested_gemm, "GEMM path", "requested_gemm");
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
