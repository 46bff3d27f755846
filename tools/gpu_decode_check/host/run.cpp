/*
 * Runs one decode check from the command line to the printed result. run_program() parses the
 * options and hands them to run(), which reads the manifest, checks the configuration, opens the
 * device session, uploads the global and per-layer weights, seals the session, then calls
 * prefill() once and step() for each further token. A status other than 600 becomes an exception
 * in check_status(), which run_program() turns into an error line and exit status 1. Weight lists
 * live in narrow scopes, so one layer's host copies are gone before the next layer is read.
 */
#include "host/run.h"

#include <time.h>

#include <cmath>
#include <exception>
#include <string>

#include "core/json_text.h"
#include "core/numtext.h"
#include "worker/status_names.h"

namespace gdc {

namespace {

struct Clock {
  int64_t sec = 0, nsec = 0;
  static Clock now() {
    timespec ts{};
    // A monotonic clock keeps a change of the wall clock between two readings from distorting the
    // interval.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec)};
  }
};

// Subtracts in integer nanoseconds before converting, so a borrow from the seconds works out: from
// 1 s 900000000 ns to 2 s 100000000 ns is 1000000000 - 800000000, or 200 ms.
double ms_between(const Clock& a, const Clock& b) {
  const int64_t ns = (b.sec - a.sec) * 1000000000 + (b.nsec - a.nsec);
  return static_cast<double>(ns) / 1000000.0;
}

void check_status(int64_t code, const std::string& label) {
  if (code == 600) return;
  std::string msg = "gpu_decode_check: " + label + " failed, status=";
  vorn::num::append_int(msg, code);
  msg += " (";
  msg += vorn::worker::resident_status_name(code);
  msg += ")";
  throw std::runtime_error(msg);
}

std::vector<double> tensor(std::string_view tensors, const std::string& weights, const std::string& name) {
  return read_tensor_values(weights, tensor_entry(tensors, name));
}

int run(const RunOptions& o, Lines& out, DeviceOpener open) {
  const std::string manifest_path = o.ckpt_dir + "/manifest.json";
  const std::string weights = o.ckpt_dir + "/weights.blob";
  const Manifest m = read_manifest(manifest_path);
  const ModelConfig& c = m.config;
  const int64_t n_prompt = o.prompt_len >= 1 ? o.prompt_len : c.n_tokens;
  const int64_t context = context_length(n_prompt, o.max_new);
  out.line(config_line(c, n_prompt, o.max_new));
  const double scale = 1.0 / std::sqrt(static_cast<double>(c.d_head));
  // The refusal comes before any weight is read or a device is opened.
  if (const int64_t st = preflight_status(c, n_prompt, o.max_new); st != 600) {
    for (const std::string& l : refusal_lines(st)) out.line(l);
    return 3;
  }
  std::vector<int64_t> prompt =
      o.prompt_len >= 1 ? synthetic_prompt(o.prompt_len, c.vocab) : read_prompt_ids(m.text, c.n_tokens);
  const std::string_view tensors = tensors_object(m.text);

  // The untied flag is the inverse of tie_word_embeddings and decides whether lm_head gets a
  // full-size buffer. A unique_ptr holds the session, so a throw from a later upload still
  // releases its buffers.
  std::unique_ptr<CudaDecodeSession> s = open_cuda_session(
      {c.d_model, c.h_q, c.h_kv, c.d_head, c.d_ff, c.n_layers, c.vocab, context, c.has_qk_norm,
       1 - c.tie_word_embeddings, 0, c.attention_bias, c.rms_norm_eps, scale},
      open);
  {
    std::vector<double> embed = tensor(tensors, weights, "model.embed_tokens.weight");
    std::vector<double> norm = tensor(tensors, weights, "model.norm.weight");
    RopeLists rope = select_rope_tables(vorn::json::get_object_text(m.text, "config"), c.d_head, context, c.rope_theta);
    check_status(upload_globals(*s, embed, norm, rope.cos, rope.sin, context), "upload_globals");
  }
  if (c.tie_word_embeddings == 0) {
    std::vector<double> head = tensor(tensors, weights, "lm_head.weight");
    // Only a session opened as untied has room for this matrix; any other state is reported as 607
    // and nothing is written.
    const int64_t st = s->g.lm_head != 0 && s->untied == 1
                           ? upload_f32_at(*s->device, s->g.lm_head, head, c.vocab * c.d_model, 0)
                           : 607;
    check_status(st, "upload_lm_head");
  }
  // The order is a contract with upload_layer(), which picks each list by its index.
  static constexpr const char* kLayerTensors[] = {
      "input_layernorm.weight", "post_attention_layernorm.weight", "self_attn.q_norm.weight",
      "self_attn.k_norm.weight", "self_attn.q_proj.weight", "self_attn.k_proj.weight",
      "self_attn.v_proj.weight", "self_attn.o_proj.weight", "mlp.gate_proj.weight",
      "mlp.up_proj.weight", "mlp.down_proj.weight"};
  for (int64_t i = 0; i < c.n_layers; ++i) {
    {
      std::vector<std::vector<double>> lists;
      lists.reserve(11);
      for (std::size_t t = 0; t < 11; ++t) {
        // Entries 2 and 3 are the query and key norms. A model without them gets d_head ones, a
        // neutral scale, so the list count stays 11.
        if ((t == 2 || t == 3) && c.has_qk_norm == 0)
          lists.emplace_back(static_cast<std::size_t>(c.d_head), 1.0);
        else
          lists.push_back(tensor(tensors, weights, layer_tensor_name(i, kLayerTensors[t])));
      }
      std::string label = "upload_layer ";
      vorn::num::append_int(label, i);
      check_status(upload_layer(*s, i, lists), label);
    }
    if (c.attention_bias == 1) {
      std::vector<double> q = tensor(tensors, weights, layer_tensor_name(i, "self_attn.q_proj.bias"));
      std::vector<double> k = tensor(tensors, weights, layer_tensor_name(i, "self_attn.k_proj.bias"));
      std::vector<double> v = tensor(tensors, weights, layer_tensor_name(i, "self_attn.v_proj.bias"));
      check_status(upload_qkv_bias(*s, i, q, k, v), "upload_qkv_bias");
    }
  }
  // Waits for the uploads, so their time does not fall into the prefill figure.
  check_status(seal(*s), "seal");

  const Clock t0 = Clock::now();
  const StepResult first = prefill(*s, prompt);
  check_status(first.status, "prefill");
  const Clock t1 = Clock::now();
  prompt = {};
  std::vector<int64_t> ids{first.token_id};
  const Clock t2 = Clock::now();
  const int64_t eos = c.eos_token_id;
  // A negative eos_token_id turns the stop test off.
  bool stopped = eos >= 0 && first.token_id == eos;
  // Prefill already gave the first token, so max_new = 8 allows at most 7 steps. With n_prompt =
  // 5, step 1 feeds that token at position 5, right after prompt positions 0 to 4.
  for (int64_t i = 1; !stopped && i <= o.max_new - 1; ++i) {
    const int64_t p = n_prompt - 1 + i;
    const StepResult r = step(*s, ids.back(), p);
    std::string label = "step(decode pos ";
    vorn::num::append_int(label, p);
    label += ")";
    check_status(r.status, label);
    ids.push_back(r.token_id);
    if (eos >= 0 && r.token_id == eos) stopped = true;
  }
  s->release();
  s.reset();
  const Clock t3 = Clock::now();

  const double prefill_ms = ms_between(t0, t1);
  const double decode_ms = ms_between(t2, t3);
  const auto n_gen = static_cast<int64_t>(ids.size());
  // The first token belongs to prefill and is left out: 8 tokens in 350 ms give 7 / 0.35 = 20 per
  // second. A single token or no elapsed time gives 0.
  const double tok_s =
      n_gen - 1 > 0 && decode_ms > 0 ? static_cast<double>(n_gen - 1) / (decode_ms / 1000.0) : 0.0;
  out.line(tokens_line(ids));
  out.line(timing_line(n_prompt, n_gen, prefill_ms, tok_s));
  out.line(done_line(stopped, c.n_layers));
  return 0;
}

}  // namespace

bool parse_command_line(int argc, const char* const* argv, RunOptions& options) {
  if (argc < 2) return false;
  options.ckpt_dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option given last without a value is ignored, as is an unknown word; a repeated option
    // keeps its last value.
    if ((a == "--max-new" || a == "--prompt-len") && i + 1 < argc) {
      const int64_t v = vorn::num::parse_int(argv[i + 1]);
      (a == "--max-new" ? options.max_new : options.prompt_len) = v;
      ++i;
    }
  }
  return true;
}

int run_program(int argc, const char* const* argv, Lines& out, DeviceOpener open) {
  RunOptions o;
  if (!parse_command_line(argc, argv, o)) {
    out.line("usage: gpu_decode_check <ckpt_dir> [--max-new N] [--prompt-len N]");
    return 2;
  }
  try {
    return run(o, out, open);
  } catch (const std::exception& e) {
    out.line("(no stack trace was collected)");
    out.line(std::string("Unhandled exception caught during execution: ") + e.what());
    return 1;
  }
}

}  // namespace gdc
