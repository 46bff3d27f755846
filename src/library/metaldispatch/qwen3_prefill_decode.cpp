// Module metaldispatch.qwen3_prefill_decode: the prefill-and-decode front
// ends (fixed shape, any shape, sampled, batched). Without an accelerator
// each runs its checks and then refuses the run; the flags, the optional
// trailing Int and the sampling parameters are decoded and change nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "library/metaldispatch/qwen3_decode.h"

namespace vorn::lib::metaldispatch::qwen3_prefill_decode {

using qwen3_decode::Outcome;
using IntList = std::vector<int64_t>;

struct Qwen3PrefillDecodeResult {
  int64_t status = 0;
  std::string message;
  std::vector<int64_t> token_ids;
  int64_t n_prompt = 0;
  bool stopped_on_eos = false;
  int64_t dispatches = 0;
  double prefill_ms = 0.0;
  double decode_tok_s = 0.0;
  int64_t prefill_dispatches = 0;
};
VORN_RECORD(Qwen3PrefillDecodeResult, status, message, token_ids, n_prompt, stopped_on_eos, dispatches, prefill_ms,
            decode_tok_s, prefill_dispatches)

namespace {

constexpr int64_t kMaxBatch = 32;

Qwen3PrefillDecodeResult result(Outcome o) {
  Qwen3PrefillDecodeResult r;
  r.status = o.status;
  r.message = std::move(o.message);
  return r;
}

Qwen3PrefillDecodeResult fixed(const std::string& dir, int64_t max_new_tokens, std::string_view function) {
  return result(qwen3_decode::fixed_shape_run(dir, max_new_tokens, function));
}

Outcome any_shape_run(const std::string& dir, int64_t max_new_tokens, const IntList& prompt) {
  Outcome out;
  checkpoint::ManifestConfig c;
  std::string path;
  if (!qwen3_decode::open_checkpoint(dir, max_new_tokens, c, path, out)) return out;
  if (!qwen3_decode::any_shape_checks(c, path, out)) return out;
  // A passed prompt replaces the manifest's, as it comes.
  const int64_t n_prompt = prompt.empty() ? c.input_ids : static_cast<int64_t>(prompt.size());
  const unsigned __int128 need =
      static_cast<unsigned __int128>(n_prompt) + static_cast<unsigned __int128>(max_new_tokens);
  if (!qwen3_decode::context_fits(n_prompt, max_new_tokens, need, out)) return out;
  return qwen3_decode::final_status(c);
}

}  // namespace

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat(const std::string& checkpoint_dir,
                                                                int64_t max_new_tokens) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The Bool flag is decoded but changes
// nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af(const std::string& checkpoint_dir,
                                                                  int64_t max_new_tokens,
                                                                  [[maybe_unused]] bool flag) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The two Bool flags and the optional
// trailing Int (default 0) are decoded but change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4(const std::string& checkpoint_dir,
                                                                           int64_t max_new_tokens,
                                                                           [[maybe_unused]] bool flag_1,
                                                                           [[maybe_unused]] bool flag_2,
                                                                           [[maybe_unused]] int64_t optional_int) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The two Bool flags are decoded but
// change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af_msl(const std::string& checkpoint_dir,
                                                                      int64_t max_new_tokens,
                                                                      [[maybe_unused]] bool flag_1,
                                                                      [[maybe_unused]] bool flag_2) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af_msl");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The two Bool flags are decoded but
// change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror(const std::string& checkpoint_dir,
                                                                           int64_t max_new_tokens,
                                                                           [[maybe_unused]] bool flag_1,
                                                                           [[maybe_unused]] bool flag_2) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The three Bool flags are decoded but
// change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_vecload4(const std::string& checkpoint_dir,
                                                                                    int64_t max_new_tokens,
                                                                                    [[maybe_unused]] bool flag_1,
                                                                                    [[maybe_unused]] bool flag_2,
                                                                                    [[maybe_unused]] bool flag_3) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_vecload4");
}

// Accelerator prefill and greedy decode of the one fixed Qwen3-0.6B-Base shape (int8 weights) from
// a checkpoint directory holding manifest.json, generating up to max_new_tokens tokens. It checks
// max_new_tokens >= 1, reads the manifest and its config, requires n_tokens to match input_ids and
// the exact shape (hidden 1024, 28 layers, 16 heads, 8 KV heads, head width 128, FFN 3072,
// vocabulary 151936), and the prompt plus max_new_tokens within 65,536 positions; without an
// accelerator it then refuses the run, never failing the call. The two Bool flags and the optional
// trailing Int (default 0) are decoded but change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or incomplete checkpoint or a context past 65,536; 632 another architecture) or, when
// every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not
// reached on this build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos,
// dispatches, prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's
// status table).
Qwen3PrefillDecodeResult qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl(const std::string& checkpoint_dir,
                                                                               int64_t max_new_tokens,
                                                                               [[maybe_unused]] bool flag_1,
                                                                               [[maybe_unused]] bool flag_2,
                                                                               [[maybe_unused]] int64_t optional_int) {
  return fixed(checkpoint_dir, max_new_tokens, "qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl");
}

// Accelerator prefill and greedy decode of a Qwen3 checkpoint of any shape (directory holding
// manifest.json), generating up to max_new_tokens tokens from prompt_token_ids, or from the
// manifest's input_ids when that list is empty. It checks max_new_tokens >= 1, reads manifest.json
// and its config, requires the convention flags to be 0 or 1, eos_token_id in -1..vocab-1, n_tokens
// matching input_ids, query heads a multiple of the KV heads (GQA) and hidden width, FFN width and
// heads * head width multiples of 32, and the prompt plus max_new_tokens within 65,536 positions;
// without an accelerator it then refuses the run, never failing the call. The two Bool flags and
// the optional trailing Int (default 0) are decoded but change nothing.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or inconsistent checkpoint or a context past 65,536; 632 heads not grouped or sizes
// not multiples of 32; 601-603 a geometry the resident kernels refuse) or, when every check passes,
// 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not reached on this
// build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos, dispatches,
// prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's status
// table).
Qwen3PrefillDecodeResult qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3(
    const std::string& checkpoint_dir, int64_t max_new_tokens, [[maybe_unused]] bool flag_1,
    [[maybe_unused]] bool flag_2, const IntList& prompt_token_ids, [[maybe_unused]] int64_t optional_int) {
  return result(any_shape_run(checkpoint_dir, max_new_tokens, prompt_token_ids));
}

// Sampled variant of
// `metaldispatch.qwen3_prefill_decode.qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3`: the
// temperature (0 or below meaning greedy) and the seven sampling parameters are decoded but do not
// change the answer, which runs the same checks on the checkpoint and on prompt_token_ids (the
// manifest's input_ids when empty). It checks max_new_tokens >= 1, reads manifest.json and its
// config, requires the convention flags to be 0 or 1, eos_token_id in -1..vocab-1, n_tokens
// matching input_ids, query heads a multiple of the KV heads (GQA) and hidden width, FFN width and
// heads * head width multiples of 32, and the prompt plus max_new_tokens within 65,536 positions;
// without an accelerator it then refuses the run, never failing the call.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631 bad max_new_tokens,
// unreadable or inconsistent checkpoint or a context past 65,536; 632 heads not grouped or sizes
// not multiples of 32; 601-603 a geometry the resident kernels refuse) or, when every check passes,
// 621 (metaldispatch_shader_toolchain_absent), as 620 (metaldispatch_ok) is not reached on this
// build; message, the reason in words; token_ids, empty; n_prompt, stopped_on_eos, dispatches,
// prefill_ms, decode_tok_s, prefill_dispatches, zero or false (codes: see the family's status
// table).
Qwen3PrefillDecodeResult qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3_sampled(
    const std::string& checkpoint_dir, int64_t max_new_tokens, double temperature, [[maybe_unused]] int64_t sampling_param_1,
    [[maybe_unused]] double sampling_param_2, [[maybe_unused]] double sampling_param_3, [[maybe_unused]] double sampling_param_4,
    [[maybe_unused]] double sampling_param_5, [[maybe_unused]] double sampling_param_6, [[maybe_unused]] int64_t sampling_param_7,
    const IntList& prompt_token_ids) {
  // A temperature of 0 or below is the unsampled run; a positive one runs the
  // same checks, so both answer alike.
  (void)temperature;
  return result(any_shape_run(checkpoint_dir, max_new_tokens, prompt_token_ids));
}

// Batched accelerator prefill and decode of B prompts for a Qwen3 checkpoint of any shape:
// wire_prompt_ids is the flat concatenation of the prompts and prompt_lens their B lengths. Besides
// the any-shape checks of
// `metaldispatch.qwen3_prefill_decode.qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3`, B must
// be 1..32 (else 627), the wire non-empty, every length at least 1 and their sum equal to the
// wire's length (else 626), and the longest prompt plus max_new_tokens within 65,536. The Bool flag
// is decoded but changes nothing; without an accelerator the run is refused, never failing the
// call.
// Returns: a Qwen3PrefillDecodeResult record: status, the first refusal (631, 632, 626, 627 or
// 601-603) or, when every check passes, 621 (metaldispatch_shader_toolchain_absent), as 620
// (metaldispatch_ok) is not reached on this build; message, the reason in words; token_ids, empty;
// the counters and timings zero or false (codes: see the family's status table).
Qwen3PrefillDecodeResult qwen3_batched_prefill_decode_anyqwen3(const std::string& checkpoint_dir,
                                                               int64_t max_new_tokens, [[maybe_unused]] bool flag,
                                                               const IntList& wire_prompt_ids,
                                                               const IntList& prompt_lens) {
  Outcome out;
  checkpoint::ManifestConfig c;
  std::string path;
  if (!qwen3_decode::open_checkpoint(checkpoint_dir, max_new_tokens, c, path, out)) return result(out);
  if (!qwen3_decode::any_shape_checks(c, path, out)) return result(out);
  const auto b = static_cast<int64_t>(prompt_lens.size());
  if (b < 1 || b > kMaxBatch)
    return result({627, "batched decode requires 1 <= B <= " + num::format_int(kMaxBatch) + ", got " +
                            num::format_int(b)});
  if (wire_prompt_ids.empty())
    return result({626, "batched decode requires a non-empty wire prompt (flat concatenation of B prompts)"});
  unsigned __int128 sum = 0;
  int64_t longest = 0;
  for (std::size_t i = 0; i < prompt_lens.size(); ++i) {
    if (prompt_lens[i] < 1)
      return result({626, "batched decode prompt_lens[" + num::format_int(static_cast<int64_t>(i)) +
                              "] must be >= 1"});
    sum += static_cast<unsigned __int128>(prompt_lens[i]);
    longest = std::max(longest, prompt_lens[i]);
  }
  const auto wire = static_cast<int64_t>(wire_prompt_ids.size());
  if (sum != static_cast<unsigned __int128>(wire))
    return result({626, "batched decode sum(prompt_lens)=" + qwen3_decode::u128_text(sum) +
                            " != len(wire_prompt_ids)=" + num::format_int(wire)});
  // The context message reports the whole wire as n_prompt; the need is the
  // longest prompt's.
  const unsigned __int128 need =
      static_cast<unsigned __int128>(longest) + static_cast<unsigned __int128>(max_new_tokens);
  if (!qwen3_decode::context_fits(wire, max_new_tokens, need, out)) return result(out);
  return result(qwen3_decode::final_status(c));
}

const Module& module() {
  static const Module m{
      "metaldispatch.qwen3_prefill_decode",
      {
          fn("qwen3_i8_allsimd7_prefill_decode_flat", &qwen3_i8_allsimd7_prefill_decode_flat),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af", &qwen3_i8_allsimd7_prefill_decode_flat_af),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4", &qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4,
             int64_t{0}),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af_msl", &qwen3_i8_allsimd7_prefill_decode_flat_af_msl),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror", &qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_vecload4",
             &qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_vecload4),
          fn("qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl",
             &qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl, int64_t{0}),
          fn("qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3", &qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3,
             int64_t{0}),
          fn("qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3_sampled",
             &qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3_sampled),
          fn("qwen3_batched_prefill_decode_anyqwen3", &qwen3_batched_prefill_decode_anyqwen3),
      }};
  return m;
}

}  // namespace vorn::lib::metaldispatch::qwen3_prefill_decode
