/*
 * Chooses a context size, decides whether a model and run length are acceptable, and builds the
 * report lines as strings without printing them. context_length caps its answer instead of
 * refusing, so preflight_status is what turns away a run that is too long. refusal_lines puts such
 * a status into words. Results depend on the arguments alone.
 */
#include "host/preflight.h"

#include "core/numtext.h"
#include "worker/status_names.h"

namespace gdc {

namespace num = vorn::num;

int64_t context_length(int64_t n_prompt, int64_t max_new) {
  // The sum in 128 bits cannot wrap; beyond kMaxContext the search stops.
  const __int128 need = static_cast<__int128>(n_prompt) + max_new;
  // A need of 512 stays at 512, and 513 gives 1024. A need above kMaxContext still returns 65536,
  // which is then too small to hold it.
  int64_t ctx = 512;
  while (ctx < kMaxContext && ctx < need) ctx *= 2;
  return ctx;
}

// Geometry is judged before the lengths, so a bad model hides a bad prompt length. The order
// inside matters too: a head width of 300 gives 602, although it is also no power of two. h_kv
// must not be 0 here; read_manifest ensures that.
int64_t preflight_status(const ModelConfig& c, int64_t n_prompt, int64_t max_new) {
  int64_t geometry = 600;
  if (c.d_head > kMaxHeadDim) {
    geometry = 602;
  } else if (c.h_q % c.h_kv != 0 || (c.d_head & (c.d_head - 1)) != 0 || c.d_head < 32 || c.d_model % 4 != 0 ||
             c.d_ff % 4 != 0) {
    geometry = 603;
  } else if (c.d_model > kMaxWidth || c.d_ff > kMaxWidth || c.h_q > kMaxWidth / c.d_head ||
             c.d_model > kMaxStagedDModel || c.vocab > kMaxVocab) {
    // The head count is compared with a quotient so that h_q * d_head is never formed and cannot
    // overflow. A head width of 128 allows 18944 / 128 = 148 heads.
    geometry = 602;
  }
  if (geometry != 600) return geometry;
  if (max_new < 1 || n_prompt < 1) return 601;
  // Subtracting avoids the overflow that n_prompt + max_new could have. A prompt of 65000 leaves
  // room for 536 new tokens.
  if (max_new > kMaxContext - n_prompt) return 602;
  return 600;
}

namespace {

// Labels bring their own "=", and a space follows, as in "d_model= 1024".
void item(std::string& s, std::string_view label, int64_t v) {
  if (!s.empty()) s += ' ';
  s += label;
  s += ' ';
  num::append_int(s, v);
}

}  // namespace

std::string config_line(const ModelConfig& c, int64_t n_prompt, int64_t max_new) {
  std::string s = "gpu_decode_check:";
  item(s, "d_model=", c.d_model);
  item(s, "n_layers=", c.n_layers);
  item(s, "h_q=", c.h_q);
  item(s, "h_kv=", c.h_kv);
  item(s, "d_head=", c.d_head);
  item(s, "d_ff=", c.d_ff);
  item(s, "vocab=", c.vocab);
  item(s, "n_prompt=", n_prompt);
  item(s, "max_new=", max_new);
  item(s, "qk_norm=", c.has_qk_norm);
  item(s, "tied=", c.tie_word_embeddings);
  item(s, "qkv_bias=", c.attention_bias);
  item(s, "eos=", c.eos_token_id);
  item(s, "prefill_tile=", kPrefillTile);
  return s;
}

std::vector<std::string> refusal_lines(int64_t status) {
  const std::string name(vorn::worker::resident_status_name(status));
  return {"gpu_decode_check: REFUSED by preflight: " + name, "CONFORM_REFUSED: " + name};
}

std::string tokens_line(const std::vector<int64_t>& ids) {
  std::string s = "CONFORM_TOKENS:";
  for (int64_t id : ids) {
    s += ' ';
    num::append_int(s, id);
  }
  return s;
}

std::string float_text(double x) { return num::format_float64(x); }

std::string timing_line(int64_t n_prompt, int64_t n_gen, double prefill_ms, double decode_tok_s) {
  std::string s = "CONFORM_TIMING: n_prompt= ";
  num::append_int(s, n_prompt);
  s += "  n_gen= ";
  num::append_int(s, n_gen);
  s += "  prefill_ms= " + float_text(prefill_ms);
  s += "  decode_tok_s= " + float_text(decode_tok_s);
  return s;
}

int64_t expected_decode_budget(int64_t n_layers) { return n_layers <= 128 ? 6 * n_layers + 3 : 0; }

std::string done_line(bool stopped_on_eos, int64_t n_layers) {
  std::string s = "gpu_decode_check: done. stopped_on_eos= ";
  s += stopped_on_eos ? "True" : "False";
  s += " expected_decode_budget= ";
  num::append_int(s, expected_decode_budget(n_layers));
  return s;
}

// Repeats eight fixed ids, reduced to fit the vocabulary: with vocab 1000 the first ones are 785,
// 722 and 315. vocab must not be 0, and a negative prompt_len would become a huge size in reserve.
std::vector<int64_t> synthetic_prompt(int64_t prompt_len, int64_t vocab) {
  static constexpr int64_t kIds[8] = {785, 6722, 315, 9625, 374, 12095, 13, 576};
  std::vector<int64_t> ids;
  ids.reserve(static_cast<std::size_t>(prompt_len));
  for (int64_t i = 0; i < prompt_len; ++i) {
    const int64_t r = kIds[i % 8] % vocab;
    ids.push_back(r < 0 ? r + vocab : r);
  }
  return ids;
}

}  // namespace gdc
