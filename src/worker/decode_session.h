// Decode-session requests. This worker has no accelerator shader toolchain,
// so every open is refused at its preflight and no session ever exists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>


namespace vorn::worker {

constexpr int64_t kResidentMaxDModel = 3072;
constexpr int64_t kResidentMaxContext = 65536;
// A manifest larger than this is not read.
constexpr int64_t kMaxManifestBytes = 16 * 1024 * 1024;

int64_t resident_geometry_check(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                                int64_t d_ff);

std::string handle_qwen3_decode_open(std::string_view request);
std::string handle_qwen3_decode_next(std::string_view request);
std::string handle_qwen3_decode_close(std::string_view request);

}  // namespace vorn::worker
