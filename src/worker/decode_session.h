// Decode-session requests. This worker has no accelerator shader toolchain,
// so every open is refused at its preflight and no session ever exists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/manifest_file.h"

namespace vorn::worker {

using checkpoint::kMaxManifestBytes;
using checkpoint::kResidentMaxContext;
using checkpoint::kResidentMaxDModel;
using checkpoint::resident_geometry_check;

std::string handle_qwen3_decode_open(std::string_view request);
std::string handle_qwen3_decode_next(std::string_view request);
std::string handle_qwen3_decode_close(std::string_view request);

}  // namespace vorn::worker
