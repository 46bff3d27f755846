// The checks every Qwen3 decode front end runs before the accelerator, shared
// by metaldispatch.qwen3_decode and metaldispatch.qwen3_prefill_decode.
// Without an accelerator a run that passes them all ends in 621
// (metaldispatch_shader_toolchain_absent); each refusal is a status and a
// message, never a failure of the call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/manifest_file.h"

namespace vorn::lib::metaldispatch::qwen3_decode {

struct Outcome {
  int64_t status = 0;
  std::string message;
};

// Opening rules: max_new_tokens >= 1 (before any file access), the manifest
// at dir + "/manifest.json" read whole, and the required config fields.
// Returns false with the refusal in `out`; otherwise fills `config` and
// `manifest_path`.
bool open_checkpoint(const std::string& dir, int64_t max_new_tokens, checkpoint::ManifestConfig& config,
                     std::string& manifest_path, Outcome& out);

// The whole run of a fixed-shape front end (Qwen3-0.6B-Base only); the
// function's own name stands in the architecture message.
Outcome fixed_shape_run(const std::string& dir, int64_t max_new_tokens, std::string_view function);

// The any-shape checks after the opening rules: convention flags, the
// end-of-sequence id, n_tokens against input_ids, GQA and tile alignment.
// Returns false with the refusal.
bool any_shape_checks(const checkpoint::ManifestConfig& c, const std::string& manifest_path, Outcome& out);

// Context rule: need = longest prompt + max_new_tokens must not pass 65536;
// the message reports n_prompt as given. Returns false with the refusal.
bool context_fits(int64_t n_prompt, int64_t max_new_tokens, unsigned __int128 need, Outcome& out);

// Final status: the resident geometry code when it refuses, else 621, with
// the preflight message naming it.
Outcome final_status(const checkpoint::ManifestConfig& c);

// Decimal text of an unsigned 128-bit value.
std::string u128_text(unsigned __int128 v);

}  // namespace vorn::lib::metaldispatch::qwen3_decode
