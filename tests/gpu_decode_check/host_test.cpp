// The program's host logic: command line, preflight, lines, manifest and
// weights reading, uploads and the session's buffers, on the CPU device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "gdc_support.h"
#include "host/checkpoint.h"
#include "host/run.h"
#include "ref/cpu_device.h"

namespace gdc {
namespace {

using test::StringLines;
using test::TempDir;

// The first argument is taken as the checkpoint directory whatever it looks like, so "--max-new"
// followed by 4 becomes a directory name and the 4 is skipped. Unknown arguments are passed over,
// the joined form "--max-new=4" among them, and the last of several repeated flags wins. A flag
// without a value leaves its default in place.
TEST(GdcCommandLine, FlagsAndSkippedArguments) {
  struct Case {
    std::vector<const char*> argv;
    bool ok;
    std::string dir;
    int64_t max_new, prompt_len;
  };
  // Number text is read leniently: a leading blank is skipped, "12.7" stops at 12 and "abc" gives
  // 0. A negative count comes through unchanged, so the parser itself does no range check.
  const Case cases[] = {
      {{"p"}, false, "", 8, 0},
      {{"p", "dir"}, true, "dir", 8, 0},
      {{"p", "dir", "--max-new"}, true, "dir", 8, 0},
      {{"p", "--max-new", "4"}, true, "--max-new", 8, 0},
      {{"p", "d", "--max-new", "4", "--prompt-len", " 10"}, true, "d", 4, 10},
      {{"p", "d", "--max-new", "abc"}, true, "d", 0, 0},
      {{"p", "d", "--max-new", "-3"}, true, "d", -3, 0},
      {{"p", "d", "--max-new=4", "x", "--max-new", "2", "--max-new", "5"}, true, "d", 5, 0},
      {{"p", "d", "--max-new", "12.7"}, true, "d", 12, 0},
  };
  for (const Case& c : cases) {
    // A fresh object per row lets the defaults, 8 new tokens and prompt length 0, show through
    // wherever a row leaves a flag out.
    RunOptions o;
    EXPECT_EQ(parse_command_line(static_cast<int>(c.argv.size()), c.argv.data(), o), c.ok) << c.argv.size();
    if (!c.ok) continue;
    EXPECT_EQ(o.ckpt_dir, c.dir);
    EXPECT_EQ(o.max_new, c.max_new) << c.dir;
    EXPECT_EQ(o.prompt_len, c.prompt_len);
  }
}

// Positional helper for the shapes under test. The convention flags are not set here, so the
// qk_norm, tied and qkv_bias values in the expected configuration line come from ModelConfig's own
// defaults.
ModelConfig model(int64_t d_model, int64_t h_q, int64_t h_kv, int64_t d_head, int64_t d_ff) {
  ModelConfig c;
  c.d_model = d_model;
  c.n_layers = 2;
  c.h_q = h_q;
  c.h_kv = h_kv;
  c.d_head = d_head;
  c.d_ff = d_ff;
  c.vocab = 32000;
  c.rope_theta = 1e4;
  c.rms_norm_eps = 1e-6;
  c.n_tokens = 5;
  return c;
}

// The sum of prompt and new tokens is raised to at least 512 and held to at most 65536: 500 + 12
// fits 512, 500 + 13 takes the next size, 1024. A sum of 65537 still answers 65536, so this result
// alone does not tell that a request is too long; the status table below has 602 for that. Two
// INT64_MAX lengths must not wrap to a small sum, and 1 - 5 = -4 falls to the minimum.
TEST(GdcPreflight, ContextLength) {
  const std::pair<std::pair<int64_t, int64_t>, int64_t> cases[] = {
      {{5, 8}, 512},         {{500, 12}, 512},     {{500, 13}, 1024},   {{1, 1023}, 1024},
      {{60000, 5536}, 65536}, {{60000, 5537}, 65536}, {{INT64_MAX, INT64_MAX}, 65536}, {{1, -5}, 512},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(context_length(in.first, in.second), want) << in.first << " " << in.second;
}

// 600 accepts, 601 is an empty request, 602 a size beyond the limits and 603 an unsupported head
// geometry. The rows with two faults fix the order of the checks: oversized dimensions come before
// geometry, geometry before an empty request, and the empty request before the context length.
// Reordering the checks would change the refusal a caller sees.
TEST(GdcPreflight, StatusTable) {
  struct Case {
    ModelConfig c;
    int64_t n_prompt, max_new, want;
  };
  // Both models share the shape of the first accepted row, so the vocabulary alone decides: 2^31
  // is refused and 2^31 - 1, the largest signed 32-bit value, passes.
  ModelConfig big_vocab = model(896, 14, 2, 64, 4864);
  big_vocab.vocab = int64_t{1} << 31;
  ModelConfig max_vocab = big_vocab;
  max_vocab.vocab = (int64_t{1} << 31) - 1;
  const Case cases[] = {
      {model(896, 14, 2, 64, 4864), 5, 8, 600},
      {model(896, 14, 2, 64, 4864), 5, 0, 601},
      {model(896, 14, 2, 64, 4864), 70000, 0, 601},       // empty beats too long
      {model(896, 14, 2, 64, 4864), 60000, 5536, 600},    // exactly the largest context
      {model(896, 14, 2, 64, 4864), 60000, 5537, 602},
      {model(896, 14, 2, 64, 4864), INT64_MAX, INT64_MAX, 602},  // no wrapping sum
      {model(896, 14, 2, 96, 4864), 5, 8, 603},           // not a power of two
      {model(896, 14, 3, 512, 4864), 5, 8, 602},          // too wide beats the head layout
      {model(896, 14, 4, 64, 4864), 5, 8, 603},
      {model(896, 14, 2, 64, 4864), 5, 0, 601},
      {model(896, 14, 2, 96, 4864), 5, 0, 603},           // geometry first
      {model(4096, 16, 8, 128, 18944), 5, 8, 600},
      {model(4096, 16, 8, 128, 18948), 5, 8, 602},
      {model(4096, 148, 4, 128, 4096), 5, 8, 600},        // h_q * d_head = 18,944
      {model(4096, 149, 1, 128, 4096), 5, 8, 602},
      {model(6144, 32, 8, 128, 8192), 5, 8, 600},
      {model(6148, 32, 8, 128, 8192), 5, 8, 602},         // above the staged width
      {model(896, 14, 2, 16, 4864), 5, 8, 603},           // heads below 32
      {model(898, 14, 2, 64, 4864), 5, 8, 603},           // width not a multiple of 4
      {model(896, 14, 2, 64, 4862), 5, 8, 603},
      {big_vocab, 5, 8, 602},
      {max_vocab, 5, 8, 600},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ModelConfig m = c.c;
    // The layer count replaces the helper's 2 on a copy, because the table is const.
    m.n_layers = 24;
    EXPECT_EQ(preflight_status(m, c.n_prompt, c.max_new), c.want) << "case " << i;
  }
}

// These strings are compared byte for byte, blanks included: there is one after each "=" and the
// timing line puts two between its fields. Code that parses the output depends on this spacing.
TEST(GdcLines, ConfigurationRefusalAndResults) {
  ModelConfig c = model(896, 14, 2, 64, 4864);
  c.n_layers = 24;
  c.eos_token_id = 2;
  EXPECT_EQ(config_line(c, 5, 8),
            "gpu_decode_check: d_model= 896 n_layers= 24 h_q= 14 h_kv= 2 d_head= 64 d_ff= 4864 vocab= 32000 "
            "n_prompt= 5 max_new= 8 qk_norm= 1 tied= 1 qkv_bias= 0 eos= 2 prefill_tile= 128");
  EXPECT_EQ(refusal_lines(603), (std::vector<std::string>{
                                    "gpu_decode_check: REFUSED by preflight: resident_head_geometry_unsupported",
                                    "CONFORM_REFUSED: resident_head_geometry_unsupported"}));
  EXPECT_EQ(tokens_line({17, 4, 923}), "CONFORM_TOKENS: 17 4 923");
  EXPECT_EQ(timing_line(5, 8, 12.5, 87.25),
            "CONFORM_TIMING: n_prompt= 5  n_gen= 8  prefill_ms= 12.5  decode_tok_s= 87.25");
  // For the second argument n the expected budget is 6n + 3 up to 128: 6 x 28 + 3 = 171 and 6 x
  // 128 + 3 = 771. From 129 on the line reports 0.
  EXPECT_EQ(done_line(false, 28), "gpu_decode_check: done. stopped_on_eos= False expected_decode_budget= 171");
  EXPECT_EQ(done_line(true, 128), "gpu_decode_check: done. stopped_on_eos= True expected_decode_budget= 771");
  EXPECT_EQ(done_line(false, 129), "gpu_decode_check: done. stopped_on_eos= False expected_decode_budget= 0");
  // The text follows Python's repr of a float: a whole number keeps ".0", the sign of negative
  // zero survives, and exponents have at least two digits. Fixed notation still holds at 1e15 and
  // 0.0001, while 1e16 and 1.5e-05 switch to an exponent.
  const std::pair<double, const char*> floats[] = {
      {100.0, "100.0"}, {12.5, "12.5"},   {0.0001, "0.0001"}, {1e16, "1e+16"},
      {1.5e-05, "1.5e-05"}, {0.0, "0.0"}, {-0.0, "-0.0"},     {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}, {std::nan(""), "nan"}, {1e15, "1000000000000000.0"},
  };
  for (const auto& [x, want] : floats) EXPECT_EQ(float_text(x), want);
}

// The prompt repeats a cycle of eight ids, so entries 8 and 9 are 785 and 722 again. Ids are
// reduced modulo the vocabulary: the second one is 6722 with 32000 words but 722 with 1000.
TEST(GdcLines, SyntheticPrompt) {
  EXPECT_EQ(synthetic_prompt(10, 1000), (std::vector<int64_t>{785, 722, 315, 625, 374, 95, 13, 576, 785, 722}));
  EXPECT_EQ(synthetic_prompt(3, 32000), (std::vector<int64_t>{785, 6722, 315}));
}

// ---- manifest and weights ----------------------------------------------------

std::string read_error(const std::function<void()>& f) {
  // Turns a call into the text of its exception, with the empty string for a call that returns
  // normally. That lets accepted and refused rows share one comparison. An exception not derived
  // from std::exception would pass through and fail the test.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Sizes, rope_theta and the norm epsilon have to be positive, and a size given as text is refused.
// The last row has a valid flag and a zero width and gets the parse message, and a flag outside 0
// and 1 has a message of its own.
TEST(GdcManifest, ConfigMessages) {
  struct Case {
    const char* spec;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"manifest_text": "{\"input_ids\": []}"})", "gpu_decode_check: manifest config did not parse"},
      {R"({"config": {"hidden_size": "1024"}})", "gpu_decode_check: manifest config did not parse"},
      {R"({"config": {"rope_theta": 0}})", "gpu_decode_check: manifest config did not parse"},
      {R"({"config": {"rms_norm_eps": -1e-6}})", "gpu_decode_check: manifest config did not parse"},
      {R"({"config": {"n_tokens": 0}})", "gpu_decode_check: manifest config did not parse"},
      {R"({"config": {"has_qk_norm": 2}})", "gpu_decode_check: a convention flag is neither 0 nor 1"},
      {R"({"config": {"attention_bias": -1}})", "gpu_decode_check: a convention flag is neither 0 nor 1"},
      {R"({"config": {"tie_word_embeddings": 0, "hidden_size": 0}})", "gpu_decode_check: manifest config did not parse"},
  };
  for (const Case& c : cases) {
    TempDir t;
    // The test stops if the fixture could not be written, since a missing manifest would otherwise
    // show up as a misleading message mismatch.
    ASSERT_TRUE(test::write_fixture(t.path(), c.spec));
    EXPECT_EQ(read_error([&] { read_manifest(t.file("manifest.json")); }), c.message) << c.spec;
  }
}

TEST(GdcManifest, LenientMembers) {
  TempDir t;
  ASSERT_TRUE(test::write_fixture(
      t.path(), R"({"config": {"has_qk_norm": true, "hidden_size": 64.0, "tie_word_embeddings": null}})"));
  const Manifest m = read_manifest(t.file("manifest.json"));
  EXPECT_EQ(m.config.has_qk_norm, 0);  // the literal true reads as 0
  // A float with a whole value is accepted as a size, unlike the quoted "1024" in the test above.
  EXPECT_EQ(m.config.d_model, 64);
  EXPECT_EQ(m.config.tie_word_embeddings, 1);  // null takes the default
  EXPECT_EQ(m.config.eos_token_id, -1);
}

TEST(GdcManifest, FileLayerAndUtf8) {
  TempDir t;
  EXPECT_NE(read_error([&] { read_manifest(t.file("missing.json")); }).find("Failed to open file '"),
            std::string::npos);
  // The byte 0xFF cannot occur in UTF-8. The error speaks of the text and not of the config, so
  // the encoding is checked before the JSON is parsed.
  std::ofstream(t.file("bad.json"), std::ios::binary) << "{\"config\": \"\xff\"}";
  EXPECT_EQ(read_error([&] { read_manifest(t.file("bad.json")); }), "Cannot construct a String from invalid UTF-8 data");
}

// Elements are converted one by one: 12.7 is truncated to 12, and null and text both become 0
// without an error. The array's length, in contrast, must equal the expected count, and a missing
// array fails with the same message as a short one.
TEST(GdcManifest, PromptIds) {
  EXPECT_EQ(read_prompt_ids(R"({"input_ids": [1, 12.7, -3, null, "x"]})", 5),
            (std::vector<int64_t>{1, 12, -3, 0, 0}));
  EXPECT_EQ(read_error([] { read_prompt_ids(R"({"config": {}})", 3); }),
            "gpu_decode_check: input_ids length does not match config.n_tokens");
  EXPECT_EQ(read_error([] { read_prompt_ids(R"({"input_ids": [1, 2]})", 3); }),
            "gpu_decode_check: input_ids length does not match config.n_tokens");
}

// Values are stored as 8-byte doubles in the machine's byte order. Manifest offsets count
// elements, so element 3 begins at byte 24.
void write_blob(const std::string& path, const std::vector<double>& v) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 8));
}

// Entry "past" wants elements 3 and 4 of a four-element blob and fails at byte 3 x 8 = 24, whereas
// "empty" may begin right at the end because it reads nothing. A negative offset or an entry that
// is not an object counts as not found. For "huge", 2^61 x 8 is 2^64, which no 64-bit integer
// holds, so the byte offset in the message needs wider arithmetic.
TEST(GdcManifest, TensorsAndShortReads) {
  TempDir t;
  const std::string blob = t.file("weights.blob");
  write_blob(blob, {1.5, -2.0, 3.25, 4.0});
  const std::string tensors =
      R"({"a": {"offset": 1, "n_elements": 2}, "neg": {"offset": -5, "n_elements": 1}, "past": {"offset": 3, "n_elements": 2},)"
      R"( "empty": {"offset": 4, "n_elements": 0}, "huge": {"offset": 2305843009213693952, "n_elements": 1},)"
      R"( "long": {"offset": 0, "n_elements": 9223372036854775807}, "noobj": 3})";
  EXPECT_EQ(read_tensor_values(blob, tensor_entry(tensors, "a")), (std::vector<double>{-2.0, 3.25}));
  EXPECT_TRUE(read_tensor_values(blob, tensor_entry(tensors, "empty")).empty());
  EXPECT_EQ(read_error([&] { tensor_entry(tensors, "neg"); }), "gpu_decode_check: tensor not found in manifest: neg");
  EXPECT_EQ(read_error([&] { tensor_entry(tensors, "gone"); }), "gpu_decode_check: tensor not found in manifest: gone");
  EXPECT_EQ(read_error([&] { tensor_entry(tensors, "noobj"); }), "gpu_decode_check: tensor not found in manifest: noobj");
  EXPECT_EQ(read_error([&] { read_tensor_values(blob, tensor_entry(tensors, "past")); }),
            "gpu_decode_check: short read at byte offset 24");
  // Offsets and lengths no file can hold fail before anything is allocated.
  EXPECT_EQ(read_error([&] { read_tensor_values(blob, tensor_entry(tensors, "huge")); }),
            "gpu_decode_check: short read at byte offset 18446744073709551616");
  EXPECT_EQ(read_error([&] { read_tensor_values(blob, tensor_entry(tensors, "long")); }),
            "gpu_decode_check: short read at byte offset 0");
  EXPECT_NE(read_error([&] { read_tensor_values(t.file("nothing.blob"), TensorEntry{0, 1}); }).find("Failed to open file"),
            std::string::npos);
}

// A list of frequency factors takes precedence over the scaling type: the row with an empty list
// and the unknown type 1 complains about the list. With a head dimension of 32 there are 16
// frequencies, hence 16 factors, and a single zero among them makes the list unusable. Type 3
// needs its scaling parameters as well.
TEST(GdcManifest, RopeSelection) {
  struct Case {
    const char* config;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"rope_scaling_type": 1})", "gpu_decode_check: unknown rope_scaling_type"},
      {R"({"rope_scaling_type": 3})", "gpu_decode_check: llama3 rope table unusable"},
      {R"({"rope_scaling_type": 3, "rope_scaling_factor": 8.0, "rope_scaling_low_freq_factor": 1.0,
           "rope_scaling_high_freq_factor": 4.0, "rope_scaling_original_max_position_embeddings": 8192})", ""},
      {R"({"rope_freq_factors": [], "rope_scaling_type": 1})", "gpu_decode_check: rope_freq_factors unusable"},
      {R"({"rope_freq_factors": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]})", ""},
      {R"({"rope_freq_factors": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0]})",
       "gpu_decode_check: rope_freq_factors unusable"},
  };
  for (const Case& c : cases) {
    std::string err = read_error([&] {
      // The table holds 16 values for each of 512 positions, so index 16 is the first value of
      // position 1, with angle 1. That holds for the llama3 row too: the wavelength of frequency 0
      // is about 6.28, far below 8192 / 4 = 2048, and such short waves are not scaled.
      RopeLists r = select_rope_tables(c.config, 32, 512, 10000.0);
      EXPECT_EQ(r.cos.size(), 512u * 16);
      EXPECT_EQ(r.cos[16], std::cos(1.0));  // position 1, frequency 0
    });
    EXPECT_EQ(err, c.message) << c.config;
  }
  EXPECT_EQ(read_error([] { select_rope_tables("{}", 32, 512, -1.0); }), "gpu_decode_check: rope table unusable");
}

// ---- uploads and the session ---------------------------------------------------

TEST(GdcUpload, AtOffsetAndTransposed) {
  // On the CPU device data() points straight at the buffer, so the test can fill it and see writes
  // at once. Filling with -1 beforehand makes any cell an upload should have left alone stand out.
  CpuDevice dev;
  const BufferId b = dev.create_buffer(10, 4);
  float* f = dev.data<float>(b);
  for (int i = 0; i < 10; ++i) f[i] = -1.0f;
  // The stated count of 4 disagrees with the three values given, which is refused before the first
  // cell is written.
  EXPECT_EQ(upload_f32_at(dev, b, {1, 2, 3}, 4, 5), 607);
  EXPECT_EQ(f[5], -1.0f);
  EXPECT_EQ(upload_f32_at(dev, b, {1, 2, 3}, 3, 5), 600);
  EXPECT_EQ((std::vector<float>(f, f + 10)), (std::vector<float>{-1, -1, -1, -1, -1, 1, 2, 3, -1, -1}));
  EXPECT_EQ(upload_f32_at(dev, b, {0.1}, 1, 9), 600);
  EXPECT_EQ(f[9], 0.1f);  // rounded to nearest float32
  // Past the buffer: refused, nothing written.
  EXPECT_EQ(upload_f32_at(dev, b, {7, 7}, 2, 9), 607);
  EXPECT_EQ(upload_f32_at(dev, b, {7}, 1, -1), 607);

  const BufferId t = dev.create_buffer(8, 4);
  float* g = dev.data<float>(t);
  // A row-major 2 x 3 matrix is stored as three rows of two, starting at row 1. The offset is thus
  // 1 x 2 = 2 cells, and the columns (1, 4), (2, 5) and (3, 6) follow each other.
  EXPECT_EQ(upload_f32_transposed(dev, t, {1, 2, 3, 4, 5, 6}, 2, 3, 1), 600);
  EXPECT_EQ((std::vector<float>(g, g + 8)), (std::vector<float>{0, 0, 1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(upload_f32_transposed(dev, t, {1, 2, 3, 4, 5}, 2, 3, 1), 607);
  EXPECT_EQ(upload_f32_transposed(dev, t, {1, 2, 3, 4, 5, 6}, 2, 3, 2), 607);  // rows 2..4 leave the buffer
}

// Source cell (i, j) must land at j * R + i. Values run from 0 to 9099, all different and exact in
// float32, so a skipped or misplaced cell cannot go unnoticed.
TEST(GdcUpload, TransposedTilesCoverEveryCell) {
  CpuDevice dev;
  const int64_t R = 70, C = 130;
  const BufferId t = dev.create_buffer(R * C, 4);
  std::vector<double> v(static_cast<std::size_t>(R * C));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
  ASSERT_EQ(upload_f32_transposed(dev, t, v, R, C, 0), 600);
  const float* g = dev.data<float>(t);
  for (int64_t i = 0; i < R; ++i)
    for (int64_t j = 0; j < C; ++j) ASSERT_EQ(g[j * R + i], static_cast<float>(i * C + j));
}

// A geometry small enough to check by hand: two layers, width 2, one head of dimension 2, a
// vocabulary of 5 and 512 positions. The initialiser is positional and must follow the field order
// of SessionGeometry. The last value is the attention scale, 1 / sqrt(2) for this head.
SessionGeometry tiny(int64_t qkv_bias = 0, int64_t untied = 0) {
  return {2, 1, 1, 2, 4, 2, 5, 512, 1, untied, 0, qkv_bias, 1e-6, 1.0 / std::sqrt(2.0)};
}

TEST(GdcSession, LayerUploadsLandInTheirRows) {
  auto s = open_cuda_session(tiny(), &open_cpu_device);
  // The session opens its device through the factory passed in, so the pointer to that device can
  // be fetched only after the open.
  CpuDevice& dev = *last_cpu_device();
  EXPECT_EQ(s->scale, static_cast<float>(1.0 / std::sqrt(2.0)));
  EXPECT_EQ(dev.byte_size(s->g.lm_head), 4);  // tied: a placeholder
  // The order of the lists is the interface of upload_layer. List 2 is the query norm, and list 5
  // goes to rows 2 and 3 of the shared qkv matrix, transposed from {1, 2, 3, 4} to {1, 3, 2, 4}.
  std::vector<std::vector<double>> lists = {
      {1, 1}, {1, 1}, {}, {0.5, 0.5}, {0, 0, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
  ASSERT_EQ(upload_layer(*s, 1, lists), 600);
  const LayerBuffers& b = s->layers[1];
  const float* qkv = dev.data<float>(b.qkv_w);
  EXPECT_EQ((std::vector<float>(qkv + 4, qkv + 8)), (std::vector<float>{1, 3, 2, 4}));  // rows 2 and 3
  const float* qn = dev.data<float>(b.q_norm);
  EXPECT_EQ(qn[0], 1.0f);
  EXPECT_EQ(qn[1], 1.0f);  // empty list: all ones
  // Layers 0 and 1 exist, so index 2 is the first one out of range.
  EXPECT_EQ(upload_layer(*s, 2, lists), 607);
  EXPECT_EQ(upload_layer(*s, -1, lists), 607);
  lists[2] = {1.0};  // d_head - 1 values
  EXPECT_EQ(upload_layer(*s, 0, lists), 607);
  EXPECT_EQ(upload_qkv_bias(*s, 0, {0, 0}, {0, 0}, {0, 0}), 607);  // no bias flag
}

TEST(GdcSession, GlobalsAndBias) {
  auto s = open_cuda_session(tiny(1, 1), &open_cpu_device);
  CpuDevice& dev = *last_cpu_device();
  EXPECT_EQ(dev.byte_size(s->g.lm_head), 5 * 2 * 4);
  std::vector<double> embed(10, 0.25), norm(2, 1.0), cs(512, 0.5), sn(512, -0.5);
  // The context length is checked before any upload, whereas list lengths are checked as the
  // uploads go along. A 607 can therefore leave part of the globals replaced, and a second call
  // with correct lists completes them.
  EXPECT_EQ(upload_globals(*s, embed, norm, cs, sn, 513), 606);
  EXPECT_EQ(dev.data<float>(s->g.embedding)[0], 0.0f);  // nothing written
  EXPECT_EQ(upload_globals(*s, embed, norm, std::vector<double>(511), sn, 512), 607);
  EXPECT_EQ(dev.data<float>(s->g.embedding)[0], 0.25f);  // embedding already written
  EXPECT_EQ(upload_globals(*s, embed, norm, cs, sn, 512), 600);
  EXPECT_EQ(dev.data<float>(s->g.rope_sin)[511], -0.5f);
  // The three bias lists lie one after the other in a single buffer of the layer, in the order
  // they are passed.
  EXPECT_EQ(upload_qkv_bias(*s, 1, {1, 2}, {3, 4}, {5, 6}), 600);
  const float* bias = dev.data<float>(s->qkv_bias_buffers[1]);
  EXPECT_EQ((std::vector<float>(bias, bias + 6)), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(upload_qkv_bias(*s, 2, {1, 2}, {3, 4}, {5, 6}), 607);
  EXPECT_EQ(upload_qkv_bias(*s, 0, {1, 2}, {3}, {5, 6}), 607);
}

TEST(GdcSession, FailedOpenReleasesEverything) {
  // 2 layers x 10 + 2 bias + 16 globals + 7 prefill + 2 = 47 buffers.
  for (int64_t n : {1, 20, 47}) {
    // Arms the next device to fail at its n-th buffer; 1, 20 and 47 are the first, a middle and
    // the last creation. One arming covers one open, as the unarmed open below succeeds. A new
    // buffer in the session changes the 47 here and in the count below.
    fail_next_cpu_device_at(n);
    EXPECT_EQ(read_error([] { open_cuda_session(tiny(), &open_cpu_device); }), "out of memory");
  }
  auto s = open_cuda_session(tiny(), &open_cpu_device);
  CpuDevice& dev = *last_cpu_device();
  EXPECT_EQ(dev.live_buffers(), 47);
  s->release();
  EXPECT_EQ(s->device, nullptr);
}

TEST(GdcSession, OverflowingSizesRaiseBeforeOpening) {
  SessionGeometry g = tiny();
  // This is 2^62, and times the model width of 2 it gives 2^63, one more than int64_t can hold.
  // The size calculation must notice this and not hand a wrapped size to the device.
  g.vocab = INT64_MAX / 2 + 1;
  EXPECT_EQ(read_error([&] { open_cuda_session(g, &open_cpu_device); }),
            "gpu_decode_check: a device buffer size overflows");
}

// ---- the run driver ------------------------------------------------------------

TEST(GdcRun, RefusedRunWritesThreeLines) {
  // A head dimension of 96 is no power of two, and no new tokens are requested either. Geometry is
  // checked first, so its reason is the one printed.
  TempDir t;
  ASSERT_TRUE(test::write_fixture(t.path(), R"({"config": {"head_dim": 96}})"));
  StringLines out;
  const char* argv[] = {"gpu_decode_check", t.path().c_str(), "--max-new", "0"};
  EXPECT_EQ(run_program(4, argv, out, &open_cpu_device), 3);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2], "CONFORM_REFUSED: resident_head_geometry_unsupported");
}

// The line count shows how far a run came: two lines mean it failed before the configuration line
// was printed, three mean after it. All of these failures end with exit status 1, against 3 for a
// refusal.
TEST(GdcRun, ErrorsEndWithTheErrorLine) {
  struct Case {
    const char* spec;
    std::vector<const char*> flags;
    const char* last;
    std::size_t lines;
  };
  const Case cases[] = {
      {R"({"config": {"has_qk_norm": 2}})", {}, "gpu_decode_check: a convention flag is neither 0 nor 1", 2},
      {R"({"input_ids": [1, 2]})", {}, "gpu_decode_check: input_ids length does not match config.n_tokens", 3},
      {R"({"input_ids": "bad"})", {"--prompt-len", "10"}, "gpu_decode_check: tensor not found in manifest: model.norm.weight", 3},
      {R"({"blob_trim": 8})", {}, "gpu_decode_check: short read at byte offset ", 3},
      {R"({"config": {"rope_scaling_type": 2}})", {}, "gpu_decode_check: unknown rope_scaling_type", 3},
      {R"({"tensors": {"model.layers.1.mlp.down_proj.weight": {"offset": 0, "n_elements": 3}}})", {},
       "gpu_decode_check: upload_layer 1 failed, status=607 (resident_weight_length_mismatch)", 3},
  };
  for (const Case& c : cases) {
    TempDir t;
    // The row about the missing norm weight swaps its spec for one that also drops that tensor.
    // Its input_ids remain unusable, so reaching the tensor error shows that --prompt-len keeps
    // the manifest's ids from being read.
    std::string spec = c.spec;
    if (std::string(c.last).find("model.norm.weight") != std::string::npos)
      spec = R"({"input_ids": "bad", "drop": ["model.norm.weight"]})";
    ASSERT_TRUE(test::write_fixture(t.path(), spec));
    std::vector<const char*> argv = {"gpu_decode_check", t.path().c_str()};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    StringLines out;
    EXPECT_EQ(run_program(static_cast<int>(argv.size()), argv.data(), out, &open_cpu_device), 1) << c.spec;
    ASSERT_EQ(out.lines.size(), c.lines) << c.spec;
    // rfind at position 0 is a prefix test, which lets the short-read row leave out the byte
    // offset.
    EXPECT_EQ(out.lines.back().rfind(std::string("Unhandled exception caught during execution: ") + c.last, 0), 0u)
        << out.lines.back();
  }
}

TEST(GdcRun, FailedOpenIsTheErrorLine) {
  TempDir t;
  ASSERT_TRUE(test::write_fixture(t.path()));
  // The third buffer creation fails inside the open. The configuration line is already out by
  // then, so the error comes third, and the driver turns the exception into status 1.
  fail_next_cpu_device_at(3);
  StringLines out;
  const char* argv[] = {"gpu_decode_check", t.path().c_str()};
  EXPECT_EQ(run_program(2, argv, out, &open_cpu_device), 1);
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2], "Unhandled exception caught during execution: out of memory");
}

}  // namespace
}  // namespace gdc
