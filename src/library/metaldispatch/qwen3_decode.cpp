// Module metaldispatch.qwen3_decode: the decode front end of the one fixed
// Qwen3 shape. It refuses every run: the checks, then 621.
#include "library/metaldispatch/qwen3_decode.h"

#include <utility>

#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::metaldispatch::qwen3_decode {

namespace {

using checkpoint::ManifestConfig;

constexpr int64_t kShape[7] = {1024, 28, 16, 8, 128, 3072, 151936};
constexpr std::string_view kShapeNames[7] = {"hidden_size",         "num_hidden_layers", "num_attention_heads",
                                             "num_key_value_heads", "head_dim",          "intermediate_size",
                                             "vocab_size"};

std::string itext(int64_t v) { return num::format_int(v); }

std::string shape_text(const int64_t (&v)[7]) {
  std::string s;
  for (int i = 0; i < 7; ++i) {
    if (i) s += ", ";
    s.append(kShapeNames[i]).append("=").append(itext(v[i]));
  }
  return s;
}

bool refuse(Outcome& out, int64_t status, std::string message) {
  out.status = status;
  out.message = std::move(message);
  return false;
}

}  // namespace

std::string u128_text(unsigned __int128 v) {
  char buf[48];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::string s;
  while (n > 0) s.push_back(buf[--n]);
  return s;
}

bool open_checkpoint(const std::string& dir, int64_t max_new_tokens, ManifestConfig& config,
                     std::string& manifest_path, Outcome& out) {
  if (max_new_tokens < 1) return refuse(out, 631, "max_new_tokens must be >= 1, got " + itext(max_new_tokens));
  manifest_path = dir + "/manifest.json";
  std::string manifest, reason;
  if (!checkpoint::read_manifest(manifest_path, manifest, reason))
    return refuse(out, 631, "could not read " + manifest_path + ": " + reason);
  config = checkpoint::read_config(manifest);
  const ManifestConfig& c = config;
  if (c.hidden_size < 1 || c.num_hidden_layers < 1 || c.num_attention_heads < 1 || c.num_key_value_heads < 1 ||
      c.head_dim < 1 || c.intermediate_size < 1 || c.vocab_size < 1 || c.n_tokens < 1 || c.rope_theta <= 0.0 ||
      c.rms_norm_eps <= 0.0)
    return refuse(out, 631, manifest_path + " is missing a required config field");
  return true;
}

namespace {

bool n_tokens_match(const ManifestConfig& c, const std::string& path, Outcome& out) {
  if (c.n_tokens == c.input_ids) return true;
  return refuse(out, 631,
                path + " declares n_tokens=" + itext(c.n_tokens) + " but input_ids has " + itext(c.input_ids) +
                    " entries");
}

}  // namespace

bool context_fits(int64_t n_prompt, int64_t max_new_tokens, unsigned __int128 need, Outcome& out) {
  if (need <= static_cast<unsigned __int128>(checkpoint::kResidentMaxContext)) return true;
  return refuse(out, 631,
                "n_prompt=" + itext(n_prompt) + " + max_new_tokens=" + itext(max_new_tokens) +
                    " needs max_ctx=" + u128_text(need) + ", past RESIDENT_MAX_CONTEXT=" +
                    itext(checkpoint::kResidentMaxContext));
}

Outcome final_status(const ManifestConfig& c) {
  int64_t status = checkpoint::resident_geometry_check(c.hidden_size, c.num_attention_heads, c.num_key_value_heads,
                                                       c.head_dim, c.intermediate_size);
  if (status == 600) status = 621;  // no accelerator shader toolchain here
  std::string_view name = status >= 600 && status <= 609 ? checkpoint::resident_status_name(status)
                                                         : checkpoint::metaldispatch_status_name(status);
  return {status, "preflight refused this run: " + std::string(name)};
}

Outcome fixed_shape_run(const std::string& dir, int64_t max_new_tokens, std::string_view function) {
  Outcome out;
  ManifestConfig c;
  std::string path;
  if (!open_checkpoint(dir, max_new_tokens, c, path, out)) return out;
  if (!n_tokens_match(c, path, out)) return out;
  const int64_t declared[7] = {c.hidden_size,      c.num_hidden_layers, c.num_attention_heads, c.num_key_value_heads,
                               c.head_dim,         c.intermediate_size, c.vocab_size};
  for (int i = 0; i < 7; ++i) {
    if (declared[i] == kShape[i]) continue;
    out.status = 632;
    out.message = "unsupported model architecture: " + std::string(function) +
                  " runs ONLY Qwen3-0.6B-Base's exact shape (" + shape_text(kShape) +
                  "); this checkpoint declares " + shape_text(declared);
    return out;
  }
  const unsigned __int128 need =
      static_cast<unsigned __int128>(c.n_tokens) + static_cast<unsigned __int128>(max_new_tokens);
  if (!context_fits(c.n_tokens, max_new_tokens, need, out)) return out;
  return final_status(c);
}

bool any_shape_checks(const ManifestConfig& c, const std::string& path, Outcome& out) {
  auto flag_ok = [](int64_t v) { return v == 0 || v == 1; };
  if (!flag_ok(c.has_qk_norm) || !flag_ok(c.tie_word_embeddings))
    return refuse(out, 631,
                  path + " carries a convention flag (has_qk_norm=" + itext(c.has_qk_norm) +
                      ", tie_word_embeddings=" + itext(c.tie_word_embeddings) + ") that is neither 0 nor 1");
  if (c.eos_token_id < -1 || c.eos_token_id >= c.vocab_size)
    return refuse(out, 631,
                  path + " declares eos_token_id=" + itext(c.eos_token_id) + " outside the vocab [0, " +
                      itext(c.vocab_size) + ")");
  if (!n_tokens_match(c, path, out)) return false;
  if (c.num_attention_heads % c.num_key_value_heads != 0)
    return refuse(out, 632,
                  "model-agnostic prefill requires num_attention_heads % num_key_value_heads == 0 (GQA); got " +
                      itext(c.num_attention_heads) + " % " + itext(c.num_key_value_heads));
  // Both factors are at least 1 here, so the exact product fits.
  const unsigned __int128 n_q =
      static_cast<unsigned __int128>(c.num_attention_heads) * static_cast<unsigned __int128>(c.head_dim);
  if (c.hidden_size % 32 != 0 || c.intermediate_size % 32 != 0 || n_q % 32 != 0)
    return refuse(out, 632,
                  "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM "
                  "tile alignment); got d_model=" +
                      itext(c.hidden_size) + " d_ff=" + itext(c.intermediate_size) + " n_q=" + u128_text(n_q));
  return true;
}

// The module's one function and its record.

struct Qwen3DecodeResult {
  int64_t status = 0;
  std::string message;
  std::vector<int64_t> token_ids;
  int64_t n_prompt = 0;
  bool stopped_on_eos = false;
  int64_t dispatches = 0;
  double prefill_ms = 0.0;
  double decode_tok_s = 0.0;
};
VORN_RECORD(Qwen3DecodeResult, status, message, token_ids, n_prompt, stopped_on_eos, dispatches, prefill_ms,
            decode_tok_s)

// Accelerator greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from a checkpoint
// directory holding manifest.json, generating up to max_new_tokens tokens. It checks max_new_tokens
// >= 1, reads the manifest and its config, requires n_tokens to match input_ids and the exact shape
// (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072, vocabulary 151936), and
// the prompt plus max_new_tokens within 65,536 positions; without an accelerator it then refuses
// the run, never failing the call.
// Returns: a Qwen3DecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, zero or false (codes: see the family's status table).
Qwen3DecodeResult qwen3_i8_allsimd7_decode_flat(const std::string& checkpoint_dir, int64_t max_new_tokens) {
  Outcome o = fixed_shape_run(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_decode_flat");
  Qwen3DecodeResult r;
  r.status = o.status;
  r.message = std::move(o.message);
  return r;
}

const Module& module() {
  static const Module m{"metaldispatch.qwen3_decode",
                        {
                            fn("qwen3_i8_allsimd7_decode_flat", &qwen3_i8_allsimd7_decode_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::metaldispatch::qwen3_decode
