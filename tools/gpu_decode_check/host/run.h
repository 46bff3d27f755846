// The program's run, from the command line to the result lines.
#pragma once
#include "host/preflight.h"
#include "host/session.h"

namespace gdc {

struct RunOptions {
  std::string ckpt_dir;
  int64_t max_new = 8, prompt_len = 0;
};

// False when no checkpoint directory is given.
bool parse_command_line(int argc, const char* const* argv, RunOptions& options);

// Runs the program and answers its exit status: 0 done, 1 an error (after
// the error line), 2 usage, 3 refused. Nothing escapes.
int run_program(int argc, const char* const* argv, Lines& out, DeviceOpener open = &open_device_context);

}  // namespace gdc
