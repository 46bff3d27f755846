// Decode-session requests: every open is refused, with the first failing
// check of the request, the manifest and the geometry preflight.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "worker/decode_session.h"
#include "worker/status_names.h"
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

using worker::metaldispatch_status_name;
using worker::resident_geometry_check;
using worker::resident_status_name;

// The two families use separate code ranges. 600 and 609 both name resident codes, while 599 and
// 610 just outside them fall back to resident_code_out_of_range. The metaldispatch side has a
// hole: 629, 631 and 632 have names but 630 does not, so a plain upper-bound check would not be
// enough.
TEST(StatusNames, FamiliesAndOutOfRange) {
  struct Case {
    int64_t code;
    std::string_view name;
  } cases[] = {
      {600, "resident_ok"},
      {609, "resident_non_finite_scalar"},
      {599, "resident_code_out_of_range"},
      {610, "resident_code_out_of_range"},
      {620, "metaldispatch_ok"},
      {629, "metaldispatch_dispatch_count_mismatch"},
      {630, "metaldispatch_code_out_of_range"},
      {631, "metaldispatch_checkpoint_unreadable"},
      {632, "metaldispatch_unsupported_architecture"},
      {633, "metaldispatch_code_out_of_range"},
      {-1, "metaldispatch_code_out_of_range"},
  };
  for (const auto& c : cases) {
    // Each lookup reports strays under its own family's fallback name, so -1 is sent to the
    // metaldispatch lookup on purpose; the resident one would answer with a different string.
    std::string_view got = c.code >= 620 || c.code == -1 ? metaldispatch_status_name(c.code) : resident_status_name(c.code);
    EXPECT_EQ(got, c.name) << c.code;
  }
  EXPECT_EQ(resident_status_name(INT64_MIN), "resident_code_out_of_range");
  // The combined lookup must also pick a family for codes that neither names. The switch lies
  // between 610 and 611.
  EXPECT_EQ(worker::status_name(610), "resident_code_out_of_range");
  EXPECT_EQ(worker::status_name(611), "metaldispatch_code_out_of_range");
}

// Rows two and three differ from the accepted first row only in hd, so 512 and 96 alone bring
// about 602 and 603. In the last row q * hd is INT64_MAX * 256, which wrapped to 64 bits would be
// -256 and slip under an upper limit; 602 is expected, so the check has to hold up against
// overflow.
TEST(GeometryCheck, Table) {
  struct Case {
    int64_t d, q, kv, hd, ff, status;
  } cases[] = {
      {1024, 16, 8, 128, 3072, 600}, {1024, 16, 8, 512, 3072, 602}, {1024, 16, 8, 96, 3072, 603},
      {1024, 14, 4, 64, 3072, 603},  {4096, 32, 8, 128, 11008, 602}, {0, 16, 8, 64, 3072, 601},
      {1024, INT64_MAX, 1, 256, 1024, 602},
  };
  for (const auto& c : cases) EXPECT_EQ(resident_geometry_check(c.d, c.q, c.kv, c.hd, c.ff), c.status) << c.d;
}

class DecodeSession : public WorkerSuite {
 protected:
  // The process id keeps parallel runs apart and the name keeps cases apart; reusing a name within
  // a run overwrites the earlier manifest. The temporary stream is closed at the end of its
  // statement, so the file is fully written before the path is returned.
  static std::string checkpoint(const std::string& name, const std::string& manifest) {
    std::string dir = "/tmp/vorn_ckpt_" + std::to_string(::getpid()) + "_" + name;
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/manifest.json") << manifest;
    return dir;
  }
  // Both arguments are pasted into the JSON unescaped: dir must not contain quotes, and extra must
  // be a non-empty member list without a leading comma. The default extra is a valid request,
  // which leaves the outcome to the manifest.
  static std::string open(const std::string& dir, const std::string& extra = R"("prompt_token_ids":[1,2],"max_new_tokens":4)") {
    return ask(R"({"type":"qwen3_decode_open","checkpoint_dir":")" + dir + R"(",)" + extra + "}");
  }
};

// Overrides go in front of the base members, so an overridden key appears twice and the cases rely
// on the first occurrence winning. A non-empty override must end with a comma.
std::string config(const std::string& overrides) {
  // These values pass every manifest check: 16 % 8 is 0, and 1024, 3072 and 16 * 128 = 2048 are
  // all multiples of 32. An eos_token_id of -1 is accepted although it lies outside the vocab.
  std::string base = R"("hidden_size":1024,"num_hidden_layers":2,"num_attention_heads":16,"num_key_value_heads":8,)"
                     R"("head_dim":128,"intermediate_size":3072,"vocab_size":1000,"rope_theta":1000000.0,)"
                     R"("rms_norm_eps":1e-6,"eos_token_id":-1)";
  return R"({"config":{)" + overrides + base + R"(},"tensors":{}})";
}

// The prompt is checked at two points. A missing array is reported even when max_new_tokens is
// missing too, but an empty array is reported only once max_new_tokens is at least 1. In the last
// case the quote in the session id must come back escaped in the reply.
TEST_F(DecodeSession, RequestChecks) {
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"qwen3_decode_open"})", err("invalid_arguments", "qwen3_decode_open requires checkpoint_dir.")},
      {R"({"type":"qwen3_decode_open","checkpoint_dir":"/x"})",
       err("invalid_arguments", "qwen3_decode_open requires a non-empty prompt_token_ids array.")},
      {R"({"type":"qwen3_decode_open","checkpoint_dir":"/x","prompt_token_ids":[],"max_new_tokens":0})",
       err("invalid_arguments", "qwen3_decode_open requires max_new_tokens >= 1.")},
      {R"({"type":"qwen3_decode_open","checkpoint_dir":"/x","prompt_token_ids":[],"max_new_tokens":1})",
       err("invalid_arguments", "qwen3_decode_open requires a non-empty prompt_token_ids array.")},
      {R"({"type":"qwen3_decode_open","checkpoint_dir":"/nonexistent","prompt_token_ids":[1],"max_new_tokens":1})",
       err("metaldispatch_checkpoint_unreadable",
           "could not read /nonexistent/manifest.json: Failed to open file '/nonexistent/manifest.json': No such file or directory")},
      {R"({"type":"qwen3_decode_next"})", err("invalid_arguments", "qwen3_decode_next requires a session.")},
      {R"({"type":"qwen3_decode_next","session":7})", err("invalid_arguments", "member 'session': expected a string, got a number")},
      {R"({"type":"qwen3_decode_next","session":"abc"})",
       err("qwen3_session_not_found", "no open qwen3 decode session abc.")},
      {R"({"type":"qwen3_decode_close"})", err("invalid_arguments", "qwen3_decode_close requires a session.")},
      {R"({"type":"qwen3_decode_close","session":"a\"b"})",
       err("qwen3_session_not_found", R"(no open qwen3 decode session a\"b.)")},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// "ok" means that the manifest passes, not that the open succeeds. The "gqa" numbers give 603 in
// the geometry table, yet here the divisibility error (14 % 4 = 2) wins, so that check precedes
// the geometry preflight. "hd96" does reach the preflight, because 16 * 96 = 1536 is a multiple of
// 32, whereas 1000 leaves 8 and stops "tile" earlier.
TEST_F(DecodeSession, ManifestChecksInOrder) {
  struct Case {
    std::string name, manifest, code, message_tail;
  } cases[] = {
      {"ok", config(""), "metaldispatch_shader_toolchain_absent", "preflight refused this run"},
      {"hd96", config(R"("head_dim":96,)"), "resident_head_geometry_unsupported", "preflight refused this run"},
      {"big", config(R"("hidden_size":4096,"intermediate_size":11008,)"), "resident_dimension_too_large",
       "preflight refused this run"},
      {"noconfig", R"({"tensors":{}})", "metaldispatch_checkpoint_unreadable", "is missing a required config field"},
      {"nan", config(R"("rope_theta":0,)"), "metaldispatch_checkpoint_unreadable", "is missing a required config field"},
      {"flag", config(R"("has_qk_norm":2,)"), "metaldispatch_checkpoint_unreadable",
       "carries a convention flag (has_qk_norm/tie_word_embeddings) that is neither 0 nor 1"},
      {"eos", config(R"("eos_token_id":1000,)"), "metaldispatch_checkpoint_unreadable",
       "declares eos_token_id=1000 outside the vocab [0, 1000)"},
      {"gqa", config(R"("num_attention_heads":14,"num_key_value_heads":4,"head_dim":64,)"),
       "metaldispatch_unsupported_architecture",
       "model-agnostic prefill requires num_attention_heads % num_key_value_heads == 0 (GQA); got 14 % 4"},
      {"tile", config(R"("hidden_size":1000,)"), "metaldispatch_unsupported_architecture",
       "model-agnostic prefill requires d_model, d_ff, and n_q=h_q*d_head all divisible by 32 (GEMM tile "
       "alignment); got d_model=1000 d_ff=3072 n_q=2048"},
      {"utf8", "{\"config\":\"\xff\"}", "metaldispatch_checkpoint_unreadable",
       "Cannot construct a String from invalid UTF-8 data"},
  };
  for (const auto& c : cases) {
    std::string dir = checkpoint(c.name, c.manifest);
    std::string r = open(dir);
    EXPECT_NE(r.find("\"error_code\":\"" + c.code + "\""), std::string::npos) << c.name << ": " << r;
    // The closing quote and brace tie the expected text to the end of the message; the start of
    // the message is left unchecked.
    EXPECT_NE(r.find(c.message_tail + "\"}"), std::string::npos) << c.name << ": " << r;
  }
}

TEST_F(DecodeSession, ContextLimitAndUnreadableFiles) {
  std::string dir = checkpoint("ctx", config(""));
  // 10 + 65526 is exactly 65536, so the limit itself is still allowed and the request gets as far
  // as the preflight.
  EXPECT_NE(open(dir, R"("prompt_token_ids":[1,2,3,4,5,6,7,8,9,10],"max_new_tokens":65526)")
                .find("preflight refused this run"),
            std::string::npos);
  EXPECT_EQ(open(dir, R"("prompt_token_ids":[1,2,3,4,5,6,7,8,9,10],"max_new_tokens":65527)"),
            err("metaldispatch_checkpoint_unreadable",
                "n_prompt=10 + max_new_tokens=65527 needs max_ctx=65537, past RESIDENT_MAX_CONTEXT=65536"));
  // 1 + INT64_MAX is 2^63, one more than int64_t can hold. A wrapped sum would be negative and
  // pass the limit, so the reply must show the true total.
  EXPECT_NE(open(dir, R"("prompt_token_ids":[1],"max_new_tokens":9223372036854775807)")
                .find("needs max_ctx=9223372036854775808,"),
            std::string::npos);
  // A directory or a FIFO named manifest.json is refused without blocking.
  std::string d2 = "/tmp/vorn_ckpt_" + std::to_string(::getpid()) + "_dir";
  ::mkdir(d2.c_str(), 0700);
  ::mkdir((d2 + "/manifest.json").c_str(), 0700);
  // Opening a directory for reading succeeds and only the read fails, hence a different message
  // from the missing file in RequestChecks.
  EXPECT_NE(open(d2).find("Failed to read from file: Is a directory"), std::string::npos);
  std::string d3 = "/tmp/vorn_ckpt_" + std::to_string(::getpid()) + "_fifo";
  ::mkdir(d3.c_str(), 0700);
  ::mkfifo((d3 + "/manifest.json").c_str(), 0600);
  // Nothing ever writes to this FIFO, so an ordinary blocking open would wait forever and hang the
  // test.
  EXPECT_NE(open(d3).find("metaldispatch_checkpoint_unreadable"), std::string::npos);
  // The worker must still answer other requests after the refusals above.
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

}  // namespace
}  // namespace vorn::testing
