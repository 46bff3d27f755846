/*
 * Answers the three decode-session requests, each with an error envelope. An open runs its checks
 * in a fixed order and the first to fail decides the reply: request members, the manifest's config
 * fields, the divisibility rules, the context length, then the geometry. Next and close share one
 * lookup that reads nothing but the request. No state is kept between calls.
 */
#include "worker/decode_session.h"

#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/members.h"
#include "worker/status_names.h"

namespace vorn::worker {

namespace {

std::string unreadable(const std::string& message) {
  return reply::error_envelope("metaldispatch_checkpoint_unreadable", message);
}

// No session is ever opened on this platform, so none is ever found.
std::string session_lookup(std::string_view request, std::string_view kind) {
  std::string id = json::string_member(request, "session");
  // An empty id is refused as a bad argument, apart from an id that names no session, so a caller
  // can tell the two mistakes apart.
  if (id.empty()) return reply::error_envelope("invalid_arguments", std::string(kind) + " requires a session.");
  return reply::error_envelope("qwen3_session_not_found",
                               "no open qwen3 decode session " + reply::quoted_text(id) + ".");
}

}  // namespace

std::string handle_qwen3_decode_open(std::string_view request) {
  std::string dir = json::string_member(request, "checkpoint_dir");
  if (dir.empty()) return reply::error_envelope("invalid_arguments", "qwen3_decode_open requires checkpoint_dir.");
  std::string_view prompt = json::array_member(request, "prompt_token_ids");
  if (prompt.empty())
    return reply::error_envelope("invalid_arguments",
                                     "qwen3_decode_open requires a non-empty prompt_token_ids array.");
  // The fallback of 0 falls under the minimum below, so a request without the member is refused
  // too.
  int64_t max_new = json::int_member(request, "max_new_tokens", 0);
  if (max_new < 1)
    return reply::error_envelope("invalid_arguments", "qwen3_decode_open requires max_new_tokens >= 1.");
  auto ids = json::split_array(prompt);
  // The check on prompt sees only the array's text, and "[]" is not empty text; counting the split
  // elements catches it.
  if (ids.empty())
    return reply::error_envelope("invalid_arguments",
                                     "qwen3_decode_open requires a non-empty prompt_token_ids array.");
  auto n_prompt = static_cast<int64_t>(ids.size());

  std::string path = dir + "/manifest.json";
  std::string manifest, reason;
  if (!checkpoint::read_manifest(path, manifest, reason))
    return unreadable("could not read " + path + ": " + reason);

  const checkpoint::ManifestConfig c = checkpoint::read_config(manifest);
  const int64_t d_model = c.hidden_size, layers = c.num_hidden_layers, h_q = c.num_attention_heads;
  const int64_t h_kv = c.num_key_value_heads, d_head = c.head_dim, d_ff = c.intermediate_size, vocab = c.vocab_size;
  const double rope_theta = c.rope_theta, rms_eps = c.rms_norm_eps;
  const int64_t qk_norm = c.has_qk_norm, tie = c.tie_word_embeddings, eos = c.eos_token_id;

  // The arithmetic below relies on this: h_kv and d_head are divisors, and a zero in either would
  // be undefined behaviour.
  if (d_model < 1 || layers < 1 || h_q < 1 || h_kv < 1 || d_head < 1 || d_ff < 1 || vocab < 1 || rope_theta <= 0 ||
      rms_eps <= 0)
    return unreadable(path + " is missing a required config field");
  if ((qk_norm != 0 && qk_norm != 1) || (tie != 0 && tie != 1))
    return unreadable(path +
                      " carries a convention flag (has_qk_norm/tie_word_embeddings) that is neither 0 nor 1");
  // -1 is accepted as well as every id in the vocab: with vocab 100, -1 to 99 pass and 100 is
  // refused.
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
  // For example, 16 heads of 128 give n_q 2048, which passes; 3 heads of 40 give 120, which leaves
  // 24 and is refused.
  if (d_model % 32 != 0 || d_ff % 32 != 0 || n_q % 32 != 0 || n_q == INT64_MAX)
    return reply::error_envelope(
        "metaldispatch_unsupported_architecture",
        "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM tile "
        "alignment); got d_model=" +
            num::format_int(d_model) + " d_ff=" + num::format_int(d_ff) + " n_q=" +
            (n_q == INT64_MAX ? std::string("overflow") : num::format_int(n_q)));
  // Subtracting keeps a huge max_new from overflowing a signed sum. With the limit of 65536 and
  // 65000 prompt tokens, 536 new tokens pass and 537 do not; a prompt at or past the limit refuses
  // any count.
  if (max_new > kResidentMaxContext - n_prompt) {
    // The sum is written without wrapping.
    uint64_t sum = static_cast<uint64_t>(n_prompt) + static_cast<uint64_t>(max_new);
    std::string sum_text;
    num::append_uint(sum_text, sum);
    return unreadable("n_prompt=" + num::format_int(n_prompt) + " + max_new_tokens=" + num::format_int(max_new) +
                      " needs max_ctx=" + sum_text + ", past RESIDENT_MAX_CONTEXT=65536");
  }
  int64_t status = resident_geometry_check(d_model, h_q, h_kv, d_head, d_ff);
  // Only 600 is replaced; any other status keeps its own name in the reply.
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

