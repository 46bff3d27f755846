// The real program on fixture checkpoints: what a machine without a GPU
// driver sees (usage, refusals, manifest errors, the failed session open),
// and that the program never links the driver library.
#include <gtest/gtest.h>

#ifdef GPU_DECODE_CHECK_BIN
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gdc_support.h"

namespace gdc {
namespace {

// The status stays -1 when the program could not be started or was ended by a signal.
struct ProgramRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the program through the shell and splits what it prints on standard output; standard error
// is dropped. The arguments are not quoted, so they must be free of blanks and shell characters
// that are not meant as such.
ProgramRun run(const std::string& args) {
  ProgramRun r;
  const std::string cmd = std::string(GPU_DECODE_CHECK_BIN) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // A final newline adds no empty entry, while an empty line in the middle is kept. Without a
  // final newline the search gives npos, substr runs to the end and the loop stops.
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t nl = out.find('\n', start);
    r.lines.push_back(out.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return r;
}

TEST(GdcProgram, Usage) {
  const ProgramRun r = run("");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.lines, std::vector<std::string>{"usage: gpu_decode_check <ckpt_dir> [--max-new N] [--prompt-len N]"});
}

TEST(GdcProgram, RefusalsManifestErrorsAndTheDriverlessOpen) {
  test::TempDir t;
  ASSERT_TRUE(test::write_fixture(t.path(), R"({"config": {"eos_token_id": 2}})"));
  const std::string dir = t.path();

  // Preflight needs no device, so refusals have the same exit status 3 here as on a machine with a
  // GPU.
  ProgramRun r = run(dir + " --max-new 0");
  EXPECT_EQ(r.status, 3);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0],
            "gpu_decode_check: d_model= 64 n_layers= 2 h_q= 4 h_kv= 2 d_head= 32 d_ff= 96 vocab= 101 n_prompt= 5 "
            "max_new= 0 qk_norm= 1 tied= 1 qkv_bias= 0 eos= 2 prefill_tile= 128");
  EXPECT_EQ(r.lines[1], "gpu_decode_check: REFUSED by preflight: resident_empty_dimension");
  EXPECT_EQ(r.lines[2], "CONFORM_REFUSED: resident_empty_dimension");

  // 65000 + 537 is 65537, one token more than the largest context.
  r = run(dir + " --prompt-len 65000 --max-new 537");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.lines.back(), "CONFORM_REFUSED: resident_dimension_too_large");

  // No driver here: the session cannot open, after the configuration line.
  r = run(dir + " --max-new 4 --unknown x");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].rfind("gpu_decode_check: d_model= 64 ", 0), 0u);
  EXPECT_NE(r.lines[0].find(" max_new= 4 "), std::string::npos);
  EXPECT_EQ(r.lines[2].rfind("Unhandled exception caught during execution: ", 0), 0u);
  // A failed run must not print a token line that a reader of the output could take for a result.
  for (const std::string& l : r.lines) EXPECT_EQ(l.find("CONFORM_TOKENS"), std::string::npos);

  r = run(t.path() + "/nowhere");
  EXPECT_EQ(r.status, 1);
  // The manifest fails before there is a configuration to print, so there is one line less than in
  // the failed open.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].rfind("Unhandled exception caught during execution: Failed to open file '", 0), 0u);
}

TEST(GdcProgram, ManifestMessages) {
  test::TempDir t;
  ASSERT_TRUE(test::write_fixture(t.path(), R"({"config": {"tie_word_embeddings": 3}})"));
  const ProgramRun r = run(t.path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1], "Unhandled exception caught during execution: gpu_decode_check: a convention flag is neither 0 nor 1");
}

TEST(GdcProgram, NeverLinksTheDriverLibrary) {
  const std::string cmd = std::string("readelf -d ") + GPU_DECODE_CHECK_BIN;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  // Finding some needed library shows that readelf produced a real listing; on empty output the
  // negative check below would pass by itself. The dot in "libcuda." keeps libcudart from
  // matching.
  EXPECT_NE(out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(out.find("libcuda."), std::string::npos) << out;
  EXPECT_NE(out.find("libcublas"), std::string::npos);
}

}  // namespace
}  // namespace gdc
#endif
