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

}  // namespace vorn::checkpoint
