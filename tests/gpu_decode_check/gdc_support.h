// Fixture checkpoints and runs of gpu_decode_check's host logic.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

class StringLines : public Lines {
 public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace gdc::test
