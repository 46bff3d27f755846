// Fixture checkpoints and runs of gpu_decode_check's host logic.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/preflight.h"

namespace gdc::test {

// A fresh directory under the system's temporary directory, removed with
// the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gdc-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a checkpoint into dir with tests/gpu_decode_check/fixture.py and
// the given spec (JSON text); true on success.
inline bool write_fixture(const std::string& dir, const std::string& spec = "{}") {
  const std::string spec_path = dir + ".spec.json";
  {
    std::ofstream(spec_path) << spec;
  }
  const std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/gpu_decode_check/fixture.py " + dir + " @" + spec_path;
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(spec_path);
  return rc == 0;
}

// The NumPy float32 reference decoder's tokens for a fixture, each with the
// gap between its best and second-best logit (near ties may flip).
inline std::vector<std::pair<int64_t, double>> numpy_tokens(const std::string& dir, int64_t max_new, int64_t prompt_len) {
  const std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR + "/tests/gpu_decode_check/numpy_decoder.py " +
                          dir + " " + std::to_string(max_new) + " " + std::to_string(prompt_len);
  std::vector<std::pair<int64_t, double>> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    int64_t id = 0;
    double gap = 0;
    in >> id >> gap;
    out.emplace_back(id, gap);
  }
  pclose(p);
  return out;
}

class StringLines : public Lines {
 public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace gdc::test
