// Reading a checkpoint directory: manifest.json (config, input_ids, tensors)
// and weights.blob (headerless little-endian binary64 values). Every failure
// throws std::runtime_error with the message the program prints.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/manifest_file.h"

namespace gdc {

struct ModelConfig {
  int64_t d_model = -1, n_layers = -1, h_q = -1, h_kv = -1, d_head = -1, d_ff = -1, vocab = -1;
  double rope_theta = -1.0, rms_norm_eps = -1.0;
  int64_t n_tokens = -1, has_qk_norm = 1, tie_word_embeddings = 1, attention_bias = 0, eos_token_id = -1;
};

struct Manifest {
  std::string text;
  ModelConfig config;
};

struct TensorEntry {
  int64_t offset = -1, n_elements = -1;
};

Manifest read_manifest(const std::string& path);
std::vector<int64_t> read_prompt_ids(std::string_view manifest, int64_t n_tokens);
// The raw text of the manifest's "tensors" object (empty when absent).
std::string_view tensors_object(std::string_view manifest);
TensorEntry tensor_entry(std::string_view tensors, const std::string& name);
// Offset and length are checked against the file's size before anything is
// allocated; a tensor past the end is a short read.
std::vector<double> read_tensor_values(const std::string& weights_path, const TensorEntry& entry);

struct RopeLists {
  std::vector<double> cos, sin;
};
// The rotary tables of the config's rotary settings for d_head and context.
RopeLists select_rope_tables(std::string_view config_text, int64_t d_head, int64_t context, double rope_theta);

// The per-layer tensor names, in reading order.
std::string layer_tensor_name(int64_t layer, std::string_view suffix);

}  // namespace gdc
