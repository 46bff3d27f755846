// Checkpoint manifests and the resident decode geometry, shared by the
// worker's decode session and the library's decode front ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::checkpoint {

constexpr int64_t kResidentMaxDModel = 3072;
constexpr int64_t kResidentMaxContext = 65536;
// A manifest larger than this is not read.
constexpr int64_t kMaxManifestBytes = 16 * 1024 * 1024;

// Reads the file at `path` whole: a path holding NUL is refused, the file
// is opened without blocking and must be a regular file of at most
// kMaxManifestBytes, and its bytes must be valid UTF-8. On failure returns
// false with the file layer's reason ("Failed to open file '<path>': ...",
// "Failed to read from file: ...", "Cannot construct a String from invalid
// UTF-8 data").
bool read_manifest(const std::string& path, std::string& text, std::string& reason);

// The "config" members of a manifest, read leniently (absent members take
// the defaults below), and the element count of the top-level "input_ids".
struct ManifestConfig {
  int64_t hidden_size = -1, num_hidden_layers = -1, num_attention_heads = -1, num_key_value_heads = -1;
  int64_t head_dim = -1, intermediate_size = -1, vocab_size = -1, n_tokens = -1;
  double rope_theta = -1.0, rms_norm_eps = -1.0;
  int64_t has_qk_norm = 1, tie_word_embeddings = 1, attention_bias = 0, eos_token_id = -1;
  int64_t input_ids = 0;
};
ManifestConfig read_config(std::string_view manifest);

// 600 when the geometry fits the resident kernels; 601 an empty dimension,
// 602 a dimension too large, 603 an unsupported head layout. Exact for
// every Int input.
int64_t resident_geometry_check(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                                int64_t d_ff);

// Names of the resident (600-609) and accelerator-dispatch (620-632)
// families; other codes get the family's out-of-range name (630 has none of
// its own).
std::string_view resident_status_name(int64_t code);
std::string_view metaldispatch_status_name(int64_t code);

}  // namespace vorn::checkpoint
