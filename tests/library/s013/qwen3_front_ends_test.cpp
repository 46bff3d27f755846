// The decode front ends of metaldispatch on worker_s013 against checkpoint
// directories written here: every rule in its order, each family ending in
// 621 on a valid checkpoint. Expected messages are written out by hand.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

// Writes a manifest.json for each rule into a directory under one temporary root, calls the front
// ends on that directory, and compares the whole reply with one written by hand. A rule's bytes
// usually come from manifest, which applies changes to the members of m1_config; checkpoint stores
// them, and with_names puts the path and function name into the expected message. Most cases carry
// a single fault, and the masking cases carry several to show which check answers first. Status
// 621 means that the checks before it let the checkpoint through.
constexpr char kWorker[] = WORKER_S013_BIN;
class Qwen3FrontEnds : public LibrarySuite<kWorker> {
 protected:
  // library_execute of module.function, the reply as sent (details kept).
  static std::string call_as_sent(const std::string& module, const std::string& function, const std::string& args) {
    // args is pasted in as finished JSON text and the names are not escaped, so callers pass a
    // complete array.
    return with_details(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
                        R"(","args":)" + args + "}");
  }
};

const std::string kPrefill = "metaldispatch.qwen3_prefill_decode";
const std::string kDecode = "metaldispatch.qwen3_decode";

// One temporary directory for the whole test program, removed at exit.
struct TempRoot {
  std::string path;
  TempRoot() {
    // mkdtemp writes the chosen name over the six X characters, so the template must be a writable
    // array and not a literal. The unique name keeps test programs that run at the same time
    // apart.
    char tmpl[] = "/tmp/vorn_s013_ckpt_XXXXXX";
    char* p = ::mkdtemp(tmpl);
    // mkdtemp returns null on failure, and a std::string must not be built from a null pointer,
    // hence the fallback name.
    path = p ? p : "/tmp/vorn_s013_ckpt_failed";
  }
  ~TempRoot() {
    // The overload with an error code reports a failed removal without throwing; an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
const std::string& root() {
  // Built at the first call and destroyed at normal exit, so the directory exists before any
  // checkpoint is written into it and a run that needs none creates none.
  static TempRoot r;
  return r.path;
}

// The config members of a valid Qwen3-0.6B-Base checkpoint with 5 prompt ids.
using Members = std::vector<std::pair<std::string, std::string>>;
// Values are raw JSON text, which lets a rule swap a number for a quoted string such as "\"1024\""
// to test the type. The vector keeps the members in order, which matters when a key is written
// more than once.
Members m1_config() {
  return {{"hidden_size", "1024"},        {"num_hidden_layers", "28"},     {"num_attention_heads", "16"},
          {"num_key_value_heads", "8"},   {"head_dim", "128"},             {"intermediate_size", "3072"},
          {"vocab_size", "151936"},       {"n_tokens", "5"},               {"has_qk_norm", "1"},
          {"tie_word_embeddings", "1"},   {"eos_token_id", "151643"},      {"rope_theta", "1000000.0"},
          {"rms_norm_eps", "1e-06"}};
}

// M1 with members changed ("" drops one) and the given input_ids text
// ("" drops the member).
std::string manifest(const Members& changes, const std::string& input_ids = "[1,2,3,4,5]") {
  Members config = m1_config();
  for (const auto& [k, v] : changes) {
    bool found = false;
    for (auto& m : config)
      if (m.first == k) {
        m.second = v;
        found = true;
      }
    // An unknown key is added at the end. The f_duplicate rule relies on this: its key text holds
    // a quote and a second member, so it matches no existing key, and the file reads hidden_size
    // as 1024 from M1, then 1024, then 2048.
    if (!found) config.emplace_back(k, v);
  }
  std::string s = "{\"config\":{";
  bool first = true;
  for (const auto& [k, v] : config) {
    // An empty value leaves the whole member out; writing the key with nothing after the colon
    // would break the JSON and test something else.
    if (v.empty()) continue;
    s += (first ? "" : ",") + ("\"" + k + "\":" + v);
    first = false;
  }
  s += "}";
  if (!input_ids.empty()) s += ",\"input_ids\":" + input_ids;
  // The tensor table is empty in all manifests built here, so the cases that expect 621 also show
  // that no earlier check asks for a tensor.
  return s + ",\"tensors\":{}}";
}

// A checkpoint directory holding the manifest bytes; its path.
std::string checkpoint(const std::string& name, const std::string& bytes) {
  // The name is the directory, so a second call with the same name replaces the manifest of the
  // first.
  const std::string dir = root() + "/" + name;
  std::filesystem::create_directories(dir);
  // Binary mode stores the bytes unchanged, including the lone 0xff and the empty file among the
  // rules. The stream is a temporary that closes at the end of this statement, so the contents are
  // on disk before the worker is called.
  std::ofstream(dir + "/manifest.json", std::ios::binary) << bytes;
  return dir;
}

// The message goes into the JSON unescaped and so must hold no quote or backslash. The values
// after it are empty or zero in all the expected replies, as these runs are refused before a token
// is produced.
std::string prefill_reply(int status, const std::string& message) {
  return ok("{\"__corvane_struct\":\"Qwen3PrefillDecodeResult\",\"v\":[" + std::to_string(status) + ",\"" + message +
            "\",[],0,false,0,0.0,0.0,0]}");
}
// One value shorter than the prefill struct, which ends in an additional 0.
std::string decode_reply(int status, const std::string& message) {
  return ok("{\"__corvane_struct\":\"Qwen3DecodeResult\",\"v\":[" + std::to_string(status) + ",\"" + message +
            "\",[],0,false,0,0.0,0.0]}");
}

const std::string kRefused621 = "preflight refused this run: metaldispatch_shader_toolchain_absent";
// Part of the expected 632 text: names, order and separators must match the reply exactly.
const std::string kShape =
    "hidden_size=1024, num_hidden_layers=28, num_attention_heads=16, num_key_value_heads=8, head_dim=128, "
    "intermediate_size=3072, vocab_size=151936";

// The seven fixed-shape front ends with the extra arguments each takes.
const std::vector<std::pair<std::string, std::string>> kFixed = {
    {"qwen3_i8_allsimd7_prefill_decode_flat", ""},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af", ",true"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4", ",true,false"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_vecload4", ",false,false,12"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_msl", ",false,true"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror", ",true,true"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_vecload4", ",true,false,true"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl", ",false,false"},
    {"qwen3_i8_allsimd7_prefill_decode_flat_af_nomirror_msl", ",false,false,-4"},
};

// A rule of the fixed-shape family: the checkpoint, max_new_tokens, and the
// status and message (with {P} for the manifest path and {F} for the
// front end's name).
struct FixedRule {
  // In the fixed_rules table, name is also the directory name, and bytes is the complete content
  // of manifest.json, which need not be JSON.
  std::string name, bytes;
  // Kept as text and pasted into the arguments, so the largest Int reaches the worker digit for
  // digit.
  std::string max_new;
  int status;
  std::string message;
};

// Each loop runs until its placeholder is gone, so a replacement that contained its own
// placeholder would never finish. The path goes in first. An empty function name is fine for
// messages without {F}.
std::string with_names(std::string text, const std::string& path, const std::string& function) {
  for (std::size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, path);
  for (std::size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, function);
  return text;
}

// f_zero_n_tokens pairs n_tokens 0 with an empty list, so the two counts agree and the refusal
// must come from the zero itself. f_rope_quoted and f_quoted_hidden show that a number in quotes
// counts as missing. f_vocab_7 also lowers eos_token_id to 2, which keeps the id inside the
// smaller vocabulary and leaves the shape as the one fault.
std::vector<FixedRule> fixed_rules() {
  // One message covers a member that is absent, zero, negative or of the wrong type, and also text
  // that is not JSON at all, so these cases can't be told apart by the reply.
  const std::string missing = "{P} is missing a required config field";
  // The context limit counts prompt plus new tokens: 5 + 65531 = 65536 still passes and 5 + 65532
  // = 65537 does not. In f_ctx_huge the sum is past the largest 64-bit signed value; wrapped, it
  // would be negative and slip under the limit, so the expected message spells out the exact sum.
  return {
      {"f_valid", manifest({}), "10", 621, kRefused621},
      {"f_invalid_utf8", manifest({}) + "\xff", "10", 631,
       "could not read {P}: Cannot construct a String from invalid UTF-8 data"},
      {"f_no_config", "{\"input_ids\":[1,2,3,4,5]}", "10", 631, missing},
      {"f_not_json", "not a manifest", "10", 631, missing},
      {"f_empty", "", "10", 631, missing},
      {"f_no_hidden", manifest({{"hidden_size", ""}}), "10", 631, missing},
      {"f_no_layers", manifest({{"num_hidden_layers", ""}}), "10", 631, missing},
      {"f_no_heads", manifest({{"num_attention_heads", ""}}), "10", 631, missing},
      {"f_no_kv", manifest({{"num_key_value_heads", ""}}), "10", 631, missing},
      {"f_no_head_dim", manifest({{"head_dim", ""}}), "10", 631, missing},
      {"f_no_ff", manifest({{"intermediate_size", ""}}), "10", 631, missing},
      {"f_no_vocab", manifest({{"vocab_size", ""}}), "10", 631, missing},
      {"f_no_n_tokens", manifest({{"n_tokens", ""}}), "10", 631, missing},
      {"f_zero_n_tokens", manifest({{"n_tokens", "0"}}, "[]"), "10", 631, missing},
      {"f_rope_zero", manifest({{"rope_theta", "0"}}), "10", 631, missing},
      {"f_rope_negative", manifest({{"rope_theta", "-1.5"}}), "10", 631, missing},
      {"f_rope_quoted", manifest({{"rope_theta", "\"1e6\""}}), "10", 631, missing},
      {"f_no_eps", manifest({{"rms_norm_eps", ""}}), "10", 631, missing},
      {"f_quoted_hidden", manifest({{"hidden_size", "\"1024\""}}), "10", 631, missing},
      {"f_n_tokens_5_ids_4", manifest({}, "[1,2,3,4]"), "10", 631,
       "{P} declares n_tokens=5 but input_ids has 4 entries"},
      {"f_no_input_ids", manifest({}, ""), "10", 631, "{P} declares n_tokens=5 but input_ids has 0 entries"},
      // Elements that are not numbers still count.
      {"f_odd_ids", manifest({}, "[\"a\",null,{},[],5]"), "10", 621, kRefused621},
      {"f_hidden_2048", manifest({{"hidden_size", "2048"}}), "10", 632,
       "unsupported model architecture: {F} runs ONLY Qwen3-0.6B-Base's exact shape (" + kShape +
           "); this checkpoint declares hidden_size=2048, num_hidden_layers=28, num_attention_heads=16, "
           "num_key_value_heads=8, head_dim=128, intermediate_size=3072, vocab_size=151936"},
      {"f_vocab_7", manifest({{"vocab_size", "7"}, {"eos_token_id", "2"}}), "10", 632,
       "unsupported model architecture: {F} runs ONLY Qwen3-0.6B-Base's exact shape (" + kShape +
           "); this checkpoint declares hidden_size=1024, num_hidden_layers=28, num_attention_heads=16, "
           "num_key_value_heads=8, head_dim=128, intermediate_size=3072, vocab_size=7"},
      // The fixed shape reads neither the convention flags nor the eos id.
      {"f_flag_2", manifest({{"has_qk_norm", "2"}, {"eos_token_id", "-9"}}), "10", 621, kRefused621},
      // The first of two equal keys holds.
      {"f_duplicate", manifest({{"hidden_size\":1024,\"hidden_size", "2048"}}), "10", 621, kRefused621},
      {"f_ctx_edge", manifest({}), "65531", 621, kRefused621},
      {"f_ctx_past", manifest({}), "65532", 631,
       "n_prompt=5 + max_new_tokens=65532 needs max_ctx=65537, past RESIDENT_MAX_CONTEXT=65536"},
      {"f_ctx_huge", manifest({}), "9223372036854775807", 631,
       "n_prompt=5 + max_new_tokens=9223372036854775807 needs max_ctx=9223372036854775812, past "
       "RESIDENT_MAX_CONTEXT=65536"},
  };
}

TEST_F(Qwen3FrontEnds, FixedShapeRulesInOrder) {
  for (const FixedRule& r : fixed_rules()) {
    // Written once per rule and shared by all the calls below, which differ in front end and in
    // extra arguments.
    const std::string dir = checkpoint(r.name, r.bytes);
    const std::string path = dir + "/manifest.json";
    // The expected status and message do not depend on the extra arguments, so neither the flags
    // nor the optional Int, given as 12 or -4 or left out, may change which rule answers. The
    // extras start with their own comma, so an empty one still leaves a well-formed array.
    for (const auto& [function, extra] : kFixed)
      EXPECT_EQ(call(kPrefill, function, "[\"" + dir + "\"," + r.max_new + extra + "]"),
                prefill_reply(r.status, with_names(r.message, path, function)))
          << r.name << " " << function;
    // The decode front end follows the same rules but answers with its own struct and puts its own
    // name into the shape message.
    EXPECT_EQ(call(kDecode, "qwen3_i8_allsimd7_decode_flat", "[\"" + dir + "\"," + r.max_new + "]"),
              decode_reply(r.status, with_names(r.message, path, "qwen3_i8_allsimd7_decode_flat")))
        << r.name;
  }
}

// On Linux a directory can be opened for reading and the failure comes with the first read, which
// is why the message speaks of reading. The other arguments are well formed, so the manifest is
// the one fault for the three front ends.
TEST_F(Qwen3FrontEnds, ManifestThatIsADirectory) {
  const std::string dir = root() + "/dir_manifest";
  std::filesystem::create_directories(dir + "/manifest.json");
  const std::string msg = "could not read " + dir + "/manifest.json: Failed to read from file: Is a directory";
  EXPECT_EQ(call(kDecode, "qwen3_i8_allsimd7_decode_flat", "[\"" + dir + "\",3]"), decode_reply(631, msg));
  EXPECT_EQ(call(kPrefill, "qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3", "[\"" + dir + "\",3,false,false,[]]"),
            prefill_reply(631, msg));
  EXPECT_EQ(call(kPrefill, "qwen3_batched_prefill_decode_anyqwen3", "[\"" + dir + "\",3,false,[1],[1]]"),
            prefill_reply(631, msg));
}

TEST_F(Qwen3FrontEnds, TrailingSlashOpensTheSameManifest) {
  const std::string dir = checkpoint("slash", manifest({}));
  EXPECT_EQ(call(kDecode, "qwen3_i8_allsimd7_decode_flat", "[\"" + dir + "/\",10]"), decode_reply(621, kRefused621));
  // The 621 message holds no path, so a second checkpoint with a wrong id count is needed to see
  // how the path is written.
  const std::string bad = checkpoint("slash_bad", manifest({}, "[1]"));
  // The path is the argument with "/manifest.json" added and is not tidied: the double slash stays
  // in the message, while the file system treats it as one.
  EXPECT_EQ(call(kPrefill, "qwen3_i8_allsimd7_prefill_decode_flat", "[\"" + bad + "/\",10]"),
            prefill_reply(631, bad + "//manifest.json declares n_tokens=5 but input_ids has 1 entries"));
}

// The any-shape rules, run by the any-shape front end (with and without its
// optional Int) and by the sampled one at three temperatures.
struct AnyRule {
  // In the any_rules table, prompt is JSON text, so it can be null as well as a list. An empty
  // list means that the ids of the manifest are used.
  std::string name, bytes, max_new, prompt;
  int status;
  std::string message;
};

// a_missing has two faults, no head_dim and a flag of 2, and expects the missing field to be
// reported. For the end-of-sequence id, -1 and an absent member pass while -2 and the vocabulary
// size itself are refused, so 151935 is the largest id accepted here.
std::vector<AnyRule> any_rules() {
  // The heads must divide evenly among the key/value heads: 14 % 4 leaves 2, so that pair is
  // refused.
  const std::string gqa =
      "model-agnostic prefill requires num_attention_heads % num_key_value_heads == 0 (GQA); got ";
  // The text lists all three widths even if one is at fault. 1000 leaves 8 when divided by 32, and
  // 3 heads of 8 give n_q = 24, below one tile.
  const std::string align =
      "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM tile "
      "alignment); got ";
  // A prompt that is past the context limit by itself, so even one new token is refused: 70000 + 1
  // = 70001.
  std::string ids70000 = "[";
  for (int i = 0; i < 70000; ++i) ids70000 += i ? ",7" : "7";
  ids70000 += "]";
  // The preflight cases are chosen to pass the alignment rule first: head_dim 96 gives n_q = 16 *
  // 96 = 1536 = 48 * 32, and 512 gives 8192. Otherwise 632 would hide the 602 or 603. In
  // a_prompt_edge one passed id gives 1 + 65535 = 65536; the five manifest ids would have gone
  // past the limit.
  return {
      {"a_valid", manifest({}), "10", "[]", 621, kRefused621},
      {"a_missing", manifest({{"head_dim", ""}, {"has_qk_norm", "2"}}), "10", "[]", 631,
       "{P} is missing a required config field"},
      {"a_qk_2", manifest({{"has_qk_norm", "2"}}), "10", "[]", 631,
       "{P} carries a convention flag (has_qk_norm=2, tie_word_embeddings=1) that is neither 0 nor 1"},
      {"a_tie_neg", manifest({{"tie_word_embeddings", "-1"}}), "10", "[]", 631,
       "{P} carries a convention flag (has_qk_norm=1, tie_word_embeddings=-1) that is neither 0 nor 1"},
      {"a_flags_absent", manifest({{"has_qk_norm", ""}, {"tie_word_embeddings", ""}}), "10", "[]", 621, kRefused621},
      {"a_flags_zero", manifest({{"has_qk_norm", "0"}, {"tie_word_embeddings", "0"}}), "10", "[]", 621, kRefused621},
      // The flags are judged before the GQA rule.
      {"a_flag_masks_gqa", manifest({{"has_qk_norm", "2"}, {"num_attention_heads", "14"}, {"num_key_value_heads", "4"}}),
       "10", "[]", 631,
       "{P} carries a convention flag (has_qk_norm=2, tie_word_embeddings=1) that is neither 0 nor 1"},
      {"a_eos_vocab", manifest({{"eos_token_id", "151936"}}), "10", "[]", 631,
       "{P} declares eos_token_id=151936 outside the vocab [0, 151936)"},
      {"a_eos_minus2", manifest({{"eos_token_id", "-2"}}), "10", "[]", 631,
       "{P} declares eos_token_id=-2 outside the vocab [0, 151936)"},
      {"a_eos_minus1", manifest({{"eos_token_id", "-1"}}), "10", "[]", 621, kRefused621},
      {"a_eos_absent", manifest({{"eos_token_id", ""}}), "10", "[]", 621, kRefused621},
      {"a_eos_last", manifest({{"eos_token_id", "151935"}}), "10", "[]", 621, kRefused621},
      {"a_n_tokens", manifest({}, "[1,2]"), "10", "[]", 631, "{P} declares n_tokens=5 but input_ids has 2 entries"},
      {"a_gqa_14_4", manifest({{"num_attention_heads", "14"}, {"num_key_value_heads", "4"}}), "10", "[]", 632,
       gqa + "14 % 4"},
      {"a_hidden_1000", manifest({{"hidden_size", "1000"}}), "10", "[]", 632,
       align + "d_model=1000 d_ff=3072 n_q=2048"},
      {"a_ff_1000", manifest({{"intermediate_size", "1000"}}), "10", "[]", 632,
       align + "d_model=1024 d_ff=1000 n_q=2048"},
      {"a_nq_unaligned", manifest({{"num_attention_heads", "3"}, {"num_key_value_heads", "1"}, {"head_dim", "8"}}),
       "10", "[]", 632, align + "d_model=1024 d_ff=3072 n_q=24"},
      // n_q = (2^62 + 1) * 16 = 2^66 + 16, judged and written exactly.
      {"a_nq_huge_unaligned",
       manifest({{"num_attention_heads", "4611686018427387905"}, {"num_key_value_heads", "1"}, {"head_dim", "16"}}),
       "10", "[]", 632, align + "d_model=1024 d_ff=3072 n_q=73786976294838206480"},
      // n_q = 2^60 * 64 = 2^66 is aligned, and far too wide for the resident kernels.
      {"a_nq_huge",
       manifest({{"num_attention_heads", "1152921504606846976"},
                 {"num_key_value_heads", "1152921504606846976"},
                 {"head_dim", "64"}}),
       "10", "[]", 602, "preflight refused this run: resident_dimension_too_large"},
      {"a_head_dim_96", manifest({{"head_dim", "96"}}), "10", "[]", 603,
       "preflight refused this run: resident_head_geometry_unsupported"},
      {"a_head_dim_512", manifest({{"head_dim", "512"}}), "10", "[]", 602,
       "preflight refused this run: resident_dimension_too_large"},
      {"a_ff_6144", manifest({{"intermediate_size", "6144"}}), "10", "[]", 602,
       "preflight refused this run: resident_dimension_too_large"},
      // Another shape that fits the resident kernels.
      {"a_other_shape",
       manifest({{"hidden_size", "2048"},
                 {"num_attention_heads", "32"},
                 {"num_key_value_heads", "4"},
                 {"head_dim", "64"},
                 {"intermediate_size", "2048"},
                 {"vocab_size", "1000"},
                 {"eos_token_id", "999"}}),
       "10", "[]", 621, kRefused621},
      {"a_ctx_manifest_edge", manifest({}), "65531", "[]", 621, kRefused621},
      {"a_ctx_manifest_past", manifest({}), "65532", "[]", 631,
       "n_prompt=5 + max_new_tokens=65532 needs max_ctx=65537, past RESIDENT_MAX_CONTEXT=65536"},
      // A passed prompt replaces the manifest's, without a range test.
      {"a_prompt_edge", manifest({}), "65535", "[-3]", 621, kRefused621},
      {"a_prompt_past", manifest({}), "65536", "[999999999]", 631,
       "n_prompt=1 + max_new_tokens=65536 needs max_ctx=65537, past RESIDENT_MAX_CONTEXT=65536"},
      {"a_prompt_70000", manifest({}), "1", ids70000, 631,
       "n_prompt=70000 + max_new_tokens=1 needs max_ctx=70001, past RESIDENT_MAX_CONTEXT=65536"},
      // A null prompt is the empty list: the manifest's prompt.
      {"a_prompt_null", manifest({}), "65532", "null", 631,
       "n_prompt=5 + max_new_tokens=65532 needs max_ctx=65537, past RESIDENT_MAX_CONTEXT=65536"},
      {"a_ctx_huge", manifest({}), "9223372036854775807", "[1,2]", 631,
       "n_prompt=2 + max_new_tokens=9223372036854775807 needs max_ctx=9223372036854775809, past "
       "RESIDENT_MAX_CONTEXT=65536"},
  };
}

TEST_F(Qwen3FrontEnds, AnyShapeAndSampledRulesInOrder) {
  for (const AnyRule& r : any_rules()) {
    const std::string dir = checkpoint(r.name, r.bytes);
    // The messages of this table name no front end, so one expected reply serves all the calls
    // below.
    const std::string want = prefill_reply(r.status, with_names(r.message, dir + "/manifest.json", ""));
    const std::string head = "[\"" + dir + "\"," + r.max_new;
    EXPECT_EQ(call(kPrefill, "qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3", head + ",false,true," + r.prompt + "]"),
              want)
        << r.name;
    // The second call turns both flags around and adds the optional Int after the prompt; the
    // reply must not change.
    EXPECT_EQ(call(kPrefill, "qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3", head + ",true,false," + r.prompt + ",5]"),
              want)
        << r.name;
    // Zero, negative and positive temperatures must give the same refusal as the front end without
    // sampling, so the sampling arguments have no say in these rules.
    for (const char* t : {"0.0", "-1.0", "0.7"})
      EXPECT_EQ(call(kPrefill, "qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3_sampled",
                     head + "," + t + ",40,0.9,1.1,0.0,0.5,2.0,64," + r.prompt + "]"),
                want)
          << r.name << " temperature " << t;
  }
}

// The batched front end: the any-shape rules first, then the batch layout.
struct BatchRule {
  // wire holds the ids of all prompts end to end and lens their lengths: seven ids with [3,4] are
  // a prompt of three and a prompt of four.
  std::string name, bytes, max_new, wire, lens;
  int status;
  std::string message;
};

// Used as wire and as lens together it describes n prompts of one id, so the sum always fits and
// the number of prompts is the one thing tested at 32 and 33.
std::string ones(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i ? ",1" : "1";
  return s + "]";
}
// The ids count up from 0, so iota(3) is "[0,1,2]".
std::string iota(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i);
  return s + "]";
}

// The context limit goes by the longest prompt, though the message gives the total as n_prompt.
// With lengths 100 and 200, 65400 new tokens need 200 + 65400 = 65600 and are refused, while 65336
// need exactly 65536 and pass, although 300 + 65336 would be too many.
std::vector<BatchRule> batch_rules() {
  // Several layouts break two rules to fix the order. b_no_lens has a sum of 0 against one id, yet
  // the count of prompts is reported; b_empty_wire has a sum of 1 against no ids, yet the empty
  // wire is. The lengths [3,0] and [-1,4] both add up to the three ids sent, so the sum check
  // would not catch them.
  return {
      {"b_valid", manifest({}), "10", "[1,2,3,4,5,6,7]", "[3,4]", 621, kRefused621},
      {"b_sum_mismatch", manifest({}), "10", "[1,2,3,4,5,6]", "[3,4]", 626,
       "batched decode sum(prompt_lens)=7 != len(wire_prompt_ids)=6"},
      {"b_no_lens", manifest({}), "10", "[1]", "[]", 627, "batched decode requires 1 <= B <= 32, got 0"},
      {"b_lens_null", manifest({}), "10", "[1]", "null", 627, "batched decode requires 1 <= B <= 32, got 0"},
      {"b_33", manifest({}), "10", ones(33), ones(33), 627, "batched decode requires 1 <= B <= 32, got 33"},
      {"b_32", manifest({}), "10", ones(32), ones(32), 621, kRefused621},
      {"b_empty_wire", manifest({}), "10", "[]", "[1]", 626,
       "batched decode requires a non-empty wire prompt (flat concatenation of B prompts)"},
      {"b_len_zero", manifest({}), "10", "[1,2,3]", "[3,0]", 626, "batched decode prompt_lens[1] must be >= 1"},
      {"b_len_negative", manifest({}), "10", "[1,2,3]", "[-1,4]", 626, "batched decode prompt_lens[0] must be >= 1"},
      // The sum is exact: two of the largest Int are not wrapped.
      {"b_sum_huge", manifest({}), "10", "[1]", "[9223372036854775807,9223372036854775807]", 626,
       "batched decode sum(prompt_lens)=18446744073709551614 != len(wire_prompt_ids)=1"},
      {"b_ctx_past", manifest({}), "65400", iota(300), "[100,200]", 631,
       "n_prompt=300 + max_new_tokens=65400 needs max_ctx=65600, past RESIDENT_MAX_CONTEXT=65536"},
      {"b_ctx_edge", manifest({}), "65336", iota(300), "[100,200]", 621, kRefused621},
      // Faults of the opening and any-shape rules mask the batch layout.
      {"b_missing_masks", manifest({{"vocab_size", ""}}), "10", "[]", "[]", 631,
       "{P} is missing a required config field"},
      {"b_flag_masks", manifest({{"has_qk_norm", "-1"}}), "10", "[]", "[]", 631,
       "{P} carries a convention flag (has_qk_norm=-1, tie_word_embeddings=1) that is neither 0 nor 1"},
      {"b_eos_masks", manifest({{"eos_token_id", "151936"}}), "10", "[]", "[]", 631,
       "{P} declares eos_token_id=151936 outside the vocab [0, 151936)"},
      {"b_n_tokens_masks", manifest({}, "[1]"), "10", "[]", "[]", 631,
       "{P} declares n_tokens=5 but input_ids has 1 entries"},
      {"b_gqa_masks", manifest({{"num_attention_heads", "14"}, {"num_key_value_heads", "4"}}), "10", "[]", "[]", 632,
       "model-agnostic prefill requires num_attention_heads % num_key_value_heads == 0 (GQA); got 14 % 4"},
      {"b_align_masks", manifest({{"hidden_size", "1000"}}), "10", "[]", "[]", 632,
       "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM tile "
       "alignment); got d_model=1000 d_ff=3072 n_q=2048"},
      {"b_head_dim_96", manifest({{"head_dim", "96"}}), "10", "[1,2]", "[2]", 603,
       "preflight refused this run: resident_head_geometry_unsupported"},
      {"b_ff_6144", manifest({{"intermediate_size", "6144"}}), "10", "[1,2]", "[2]", 602,
       "preflight refused this run: resident_dimension_too_large"},
  };
}

TEST_F(Qwen3FrontEnds, BatchedRulesInOrder) {
  for (const BatchRule& r : batch_rules()) {
    const std::string dir = checkpoint(r.name, r.bytes);
    EXPECT_EQ(call(kPrefill, "qwen3_batched_prefill_decode_anyqwen3",
                   "[\"" + dir + "\"," + r.max_new + ",true," + r.wire + "," + r.lens + "]"),
              prefill_reply(r.status, with_names(r.message, dir + "/manifest.json", "")))
        << r.name;
  }
}

// A prompt or a list of lengths that is not a list is refused as the
// arguments are read, before the checkpoint is opened.
TEST_F(Qwen3FrontEnds, ListArgumentsThatAreNotListsAreRefused) {
  // 65532 new tokens with the five manifest ids would be past the context limit. If the bad
  // argument were read as an empty list, the reply would be a 631 struct and not the argument
  // error expected here.
  const std::string head = "[\"" + checkpoint("l_valid", manifest({})) + "\",65532";
  const std::string any = "qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3";
  // Arguments are counted from 0: directory 0, new tokens 1, the two flags 2 and 3, the prompt 4.
  // The sampled form has eight values between the token count and the prompt, which makes its
  // prompt argument 10.
  EXPECT_EQ(call_as_sent(kPrefill, any, head + ",false,true,\"abc\"]"),
            generic(kPrefill, any, "argument 4: expected a list of Int, got a string"));
  EXPECT_EQ(call_as_sent(kPrefill, any, head + ",true,false,\"abc\",5]"),
            generic(kPrefill, any, "argument 4: expected a list of Int, got a string"));
  const std::string sampled = any + "_sampled";
  EXPECT_EQ(call_as_sent(kPrefill, sampled, head + ",0.7,40,0.9,1.1,0.0,0.5,2.0,64,\"abc\"]"),
            generic(kPrefill, sampled, "argument 10: expected a list of Int, got a string"));
  const std::string batched = "qwen3_batched_prefill_decode_anyqwen3";
  EXPECT_EQ(call_as_sent(kPrefill, batched, head + ",true,[1],7]"),
            generic(kPrefill, batched, "argument 4: expected a list of Int, got a number"));
}

TEST_F(Qwen3FrontEnds, BatchItemsAnswerAsDirectCalls) {
  const std::string m1 = checkpoint("batch_m1", manifest({}));
  // With head_dim 96 the second item ends in 603 while the first ends in 621, so replies given in
  // the wrong order would show. The third item passes 2 where the other tests pass true or false.
  const std::string m2 = checkpoint("batch_m2", manifest({{"head_dim", "96"}}));
  expect_batch_like_direct(
      {"{\"module\":\"" + kDecode + "\",\"function\":\"qwen3_i8_allsimd7_decode_flat\",\"args\":[\"" + m1 + "\",10]}",
       "{\"module\":\"" + kPrefill +
           "\",\"function\":\"qwen3_prefill_decode_flat_af_nomirror_msl_anyqwen3\",\"args\":[\"" + m2 +
           "\",10,false,false,[]]}",
       "{\"module\":\"" + kPrefill + "\",\"function\":\"qwen3_i8_allsimd7_prefill_decode_flat_af\",\"args\":[\"" + m1 +
           "\",10,2]}"},
      1);
}

}  // namespace
}  // namespace vorn::testing
