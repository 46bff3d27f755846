// Sizing rules of the resident decode kernels, shared by the contract module
// and the device probe.
//
// What callers rely on:
//   - residentk_weight_elems is 0 whenever the geometry is refused (the same
//     overflow-free check as checkpoint::resident_geometry_check), n_layers
//     lies outside 1..128, vocab_size outside 1..2,097,152 or the cache count
//     at `context` is 0; otherwise the exact element count (no overflow is
//     possible inside those limits).
//   - residentk_dispatch_budget is 6 n_layers + 3 for 1..128 layers, else 0.
#pragma once
#include <cstdint>

namespace vorn::lib::residentk::contract {

int64_t residentk_cache_elements(int64_t n_layers, int64_t n_kv_heads, int64_t head_dim, int64_t context);
int64_t residentk_dispatch_budget(int64_t n_layers);
int64_t residentk_weight_elems(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                               int64_t d_ff, int64_t n_layers, int64_t vocab_size, int64_t context);

}  // namespace vorn::lib::residentk::contract
