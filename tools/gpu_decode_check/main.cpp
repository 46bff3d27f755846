// gpu_decode_check <ckpt_dir> [--max-new N] [--prompt-len N]
#include <cstdio>

#include "host/run.h"

namespace {

// Writes each line to standard output, adding the newline itself.
class StdoutLines : public gdc::Lines {
 public:
  void line(std::string_view text) override {
    // A string_view need not end in a zero, so the text is written by length.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  StdoutLines out;
  const int status = gdc::run_program(argc, argv, out);
  // Pushes out buffered lines before the status is returned.
  std::fflush(stdout);
  return status;
}
