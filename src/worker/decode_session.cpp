#include "worker/decode_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/utf8.h"
#include "worker/status_names.h"

namespace vorn::worker {

namespace {

std::string unreadable(const std::string& message) {
  return reply::error_envelope("metaldispatch_checkpoint_unreadable", message);
}

std::string str_error(int err) { return std::strerror(err); }

// Reads the manifest without blocking on special files and without reading
// more than the cap. Returns false with the reason on failure.
bool read_manifest(const std::string& path, std::string& text, std::string& reason) {
  if (path.find('\0') != std::string::npos) {
    reason = "Failed to open file '" + path + "': " + str_error(EINVAL);
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = "Failed to open file '" + path + "': " + str_error(errno);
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
    reason = "Failed to open file '" + path + "': not a regular file";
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

// No session is ever opened on this platform, so none is ever found.
std::string session_lookup(std::string_view request, std::string_view kind) {
  std::string id = json::get_string(request, "session");
  if (id.empty()) return reply::error_envelope("invalid_arguments", std::string(kind) + " requires a session.");
  return reply::error_envelope("qwen3_session_not_found", "no open qwen3 decode session " + id + ".");
}

}  // namespace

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

std::string handle_qwen3_decode_open(std::string_view request) {
  std::string dir = json::get_string(request, "checkpoint_dir");
  if (dir.empty()) return reply::error_envelope("invalid_arguments", "qwen3_decode_open requires checkpoint_dir.");
  std::string_view prompt = json::get_array_text(request, "prompt_token_ids");
  if (prompt.empty())
    return reply::error_envelope("invalid_arguments",
                                     "qwen3_decode_open requires a non-empty prompt_token_ids array.");
  int64_t max_new = json::get_int(request, "max_new_tokens", 0);
  if (max_new < 1)
    return reply::error_envelope("invalid_arguments", "qwen3_decode_open requires max_new_tokens >= 1.");
  auto ids = json::split_array(prompt);
  if (ids.empty())
    return reply::error_envelope("invalid_arguments",
                                     "qwen3_decode_open requires a non-empty prompt_token_ids array.");
  auto n_prompt = static_cast<int64_t>(ids.size());

  std::string path = dir + "/manifest.json";
  std::string manifest, reason;
  if (!read_manifest(path, manifest, reason))
    return unreadable("could not read " + path + ": " + reason);

  std::string_view config = json::get_object_text(manifest, "config");
  auto gi = [&](const char* k, int64_t d) { return json::get_int(config, k, d); };
  int64_t d_model = gi("hidden_size", -1), layers = gi("num_hidden_layers", -1);
  int64_t h_q = gi("num_attention_heads", -1), h_kv = gi("num_key_value_heads", -1);
  int64_t d_head = gi("head_dim", -1), d_ff = gi("intermediate_size", -1), vocab = gi("vocab_size", -1);
  double rope_theta = json::get_float(config, "rope_theta", -1.0);
  double rms_eps = json::get_float(config, "rms_norm_eps", -1.0);
  int64_t qk_norm = gi("has_qk_norm", 1), tie = gi("tie_word_embeddings", 1), eos = gi("eos_token_id", -1);

  if (d_model < 1 || layers < 1 || h_q < 1 || h_kv < 1 || d_head < 1 || d_ff < 1 || vocab < 1 || rope_theta <= 0 ||
      rms_eps <= 0)
    return unreadable(path + " is missing a required config field");
  if ((qk_norm != 0 && qk_norm != 1) || (tie != 0 && tie != 1))
    return unreadable(path +
                      " carries a convention flag (has_qk_norm/tie_word_embeddings) that is neither 0 nor 1");
  if (eos < -1 || eos >= vocab)
    return unreadable(path + " declares eos_token_id=" + num::format_int(eos) + " outside the vocab [0, " +
                      num::format_int(vocab) + ")");
  if (h_q % h_kv != 0)
    return reply::error_envelope(
        "metaldispatch_unsupported_architecture",
        "model-agnostic prefill requires num_attention_heads % num_key_value_heads == 0 (GQA); got " +
            num::format_int(h_q) + " % " + num::format_int(h_kv));
  // n_q = h_q * d_head, saturating: both are at least 1 here.
  int64_t n_q = h_q > INT64_MAX / d_head ? INT64_MAX : h_q * d_head;
  if (d_model % 32 != 0 || d_ff % 32 != 0 || n_q % 32 != 0 || n_q == INT64_MAX)
    return reply::error_envelope(
        "metaldispatch_unsupported_architecture",
        "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM tile "
        "alignment); got d_model=" +
            num::format_int(d_model) + " d_ff=" + num::format_int(d_ff) + " n_q=" +
            (n_q == INT64_MAX ? std::string("overflow") : num::format_int(n_q)));
  if (max_new > kResidentMaxContext - n_prompt) {
    // The sum is written without wrapping.
    uint64_t sum = static_cast<uint64_t>(n_prompt) + static_cast<uint64_t>(max_new);
    std::string sum_text;
    num::append_uint(sum_text, sum);
    return unreadable("n_prompt=" + num::format_int(n_prompt) + " + max_new_tokens=" + num::format_int(max_new) +
                      " needs max_ctx=" + sum_text + ", past RESIDENT_MAX_CONTEXT=65536");
  }
  int64_t status = resident_geometry_check(d_model, h_q, h_kv, d_head, d_ff);
  if (status == 600) status = 621;  // no accelerator shader toolchain on this platform
  return reply::error_envelope(status_name(status), "preflight refused this run");
}

std::string handle_qwen3_decode_next(std::string_view request) {
  return session_lookup(request, "qwen3_decode_next");
}

std::string handle_qwen3_decode_close(std::string_view request) {
  return session_lookup(request, "qwen3_decode_close");
}

}  // namespace vorn::worker

