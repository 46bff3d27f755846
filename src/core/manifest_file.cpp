#include "core/manifest_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/json_text.h"
#include "core/reply.h"
#include "core/utf8.h"

namespace vorn::checkpoint {

namespace {

std::string str_error(int err) { return std::strerror(err); }

}  // namespace

bool read_manifest(const std::string& path, std::string& text, std::string& reason) {
  if (path.find('\0') != std::string::npos) {
    reason = "Failed to open file '" + reply::quoted_text(path) + "': " + str_error(EINVAL);
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = "Failed to open file '" + reply::quoted_text(path) + "': " + str_error(errno);
    return false;
  }
  struct stat st {};
  bool ok = true;
  if (::fstat(fd, &st) != 0) {
    reason = "Failed to read from file: " + str_error(errno);
    ok = false;
  } else if (S_ISDIR(st.st_mode)) {
    reason = "Failed to read from file: " + str_error(EISDIR);
    ok = false;
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Failed to open file '" + reply::quoted_text(path) + "': not a regular file";
    ok = false;
  } else if (st.st_size > kMaxManifestBytes) {
    reason = "Failed to read from file: " + str_error(EFBIG);
    ok = false;
  }
  if (ok) {
    char buf[65536];
    while (true) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0) {
        if (errno == EINTR) continue;
        reason = "Failed to read from file: " + str_error(errno);
        ok = false;
        break;
      }
      if (r == 0) break;
      text.append(buf, static_cast<std::size_t>(r));
      if (static_cast<int64_t>(text.size()) > kMaxManifestBytes) {
        reason = "Failed to read from file: " + str_error(EFBIG);
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  if (ok && !utf8::valid(text)) {
    reason = "Cannot construct a String from invalid UTF-8 data";
    ok = false;
  }
  return ok;
}

ManifestConfig read_config(std::string_view manifest) {
  ManifestConfig c;
  std::string_view config = json::get_object_text(manifest, "config");
  auto gi = [&](const char* k, int64_t d) { return json::get_int(config, k, d); };
  c.hidden_size = gi("hidden_size", -1);
  c.num_hidden_layers = gi("num_hidden_layers", -1);
  c.num_attention_heads = gi("num_attention_heads", -1);
  c.num_key_value_heads = gi("num_key_value_heads", -1);
  c.head_dim = gi("head_dim", -1);
  c.intermediate_size = gi("intermediate_size", -1);
  c.vocab_size = gi("vocab_size", -1);
  c.n_tokens = gi("n_tokens", -1);
  c.rope_theta = json::get_float(config, "rope_theta", -1.0);
  c.rms_norm_eps = json::get_float(config, "rms_norm_eps", -1.0);
  c.has_qk_norm = gi("has_qk_norm", 1);
  c.tie_word_embeddings = gi("tie_word_embeddings", 1);
  c.attention_bias = gi("attention_bias", 0);
  c.eos_token_id = gi("eos_token_id", -1);
  c.input_ids = static_cast<int64_t>(json::split_array(json::get_array_text(manifest, "input_ids")).size());
  return c;
}

int64_t resident_geometry_check(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                                int64_t d_ff) {
  if (d_model <= 0 || n_q_heads <= 0 || n_kv_heads <= 0 || head_dim <= 0 || d_ff <= 0) return 601;
  if (head_dim > 256) return 602;
  if (n_q_heads % n_kv_heads != 0 || (head_dim & (head_dim - 1)) != 0) return 603;
  // n_q_heads * head_dim without overflow: head_dim <= 256 here.
  bool wide = d_model > kResidentMaxDModel || d_ff > kResidentMaxDModel || n_q_heads > kResidentMaxDModel / head_dim;
  if (wide) return 602;
  return 600;
}

std::string_view resident_status_name(int64_t code) {
  static constexpr std::string_view names[] = {
      "resident_ok",                         // the geometry and lengths fit the resident decoder: it can run
      "resident_empty_dimension",            // a model dimension, the prompt length, the new-token count or the context
                                             // is 0 or below
      "resident_dimension_too_large",        // head_dim past 256, d_model, d_ff or query heads * head_dim past 3,072,
                                             // or the context past 65,536
      "resident_head_geometry_unsupported",  // the query heads are not a multiple of the key/value heads, or head_dim
                                             // is not a power of two
      "resident_shader_toolchain_absent",    // the accelerator's shader toolchain is not on this machine
      "resident_no_accelerator_present",     // no accelerator device is present (or the model's layers or vocabulary do
                                             // not fit it)
      "resident_kv_context_full",            // the prompt plus the new tokens do not fit the context
      "resident_weight_length_mismatch",     // a weight tensor's length does not match the declared geometry
      "resident_launch_failed",              // the accelerator refused to launch the decode kernels
      "resident_non_finite_scalar"};         // a scalar argument is NaN or an infinity
  if (code < 600 || code > 609) return "resident_code_out_of_range";
  return names[code - 600];
}

std::string_view metaldispatch_status_name(int64_t code) {
  static constexpr std::string_view names[] = {
      "metaldispatch_ok",                         // the decode ran on the accelerator and its tokens are answered
      "metaldispatch_shader_toolchain_absent",    // the accelerator's shader toolchain is not on this machine: a
                                                  // decode whose checkpoint passes every check stops here
      "metaldispatch_no_device",                  // no accelerator device is present
      "metaldispatch_session_open_failed",        // the accelerator session could not be opened
      "metaldispatch_pipeline_not_found",         // a compiled kernel pipeline the decode needs is missing
      "metaldispatch_buffer_alloc_failed",        // a device buffer could not be allocated
      "metaldispatch_upload_length",              // the prompt (or a prompt of the batch) is empty, or the prompt
                                                  // lengths do not sum to the tokens given
      "metaldispatch_context_full",               // the batch size is outside 1 .. the batch cap, or the context is
                                                  // full
      "metaldispatch_dispatch_failed",            // a kernel dispatch failed on the device
      "metaldispatch_dispatch_count_mismatch",    // the device ran a different number of dispatches than the plan
      "metaldispatch_code_out_of_range",          // a code outside 620 .. 632 was asked for
      "metaldispatch_checkpoint_unreadable",      // the checkpoint manifest cannot be read or lacks a field, its token
                                                  // count disagrees, the eos id is outside the vocabulary, or
                                                  // max_new_tokens is below 1 or the context past 65,536
      "metaldispatch_unsupported_architecture"};  // the checkpoint's shape is not the one the decoder is built for
                                                  // (heads not grouped evenly, sides not multiples of 32)
  if (code < 620 || code > 632) return "metaldispatch_code_out_of_range";
  return names[code - 620];
}

}  // namespace vorn::checkpoint
