#include "worker/entry.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/settings.h"
#include "core/utf8.h"
#include "core/work_meter.h"
#include "engines/engine_router.h"
#include "worker/routing.h"
#include "worker/shared_tables.h"

namespace vorn::worker {

namespace {

int report_unhandled(const char* message) {
  std::fputs("(no stack trace collected)\n", stdout);
  std::fputs("Unhandled exception caught during execution: ", stdout);
  std::fputs(message, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return 1;
}

std::string read_all_stdin() {
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t r = ::read(0, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("could not read standard input: ") + std::strerror(errno));
    }
    if (r == 0) break;
    text.append(buf, static_cast<std::size_t>(r));
  }
  return text;
}

int run_input_mode() {
  std::string request = read_all_stdin();
  if (!utf8::valid(request)) throw std::runtime_error("standard input is not valid UTF-8");
  // As in server mode, the CPU count starts once the request is read.
  guard::note_request_arrival();
  std::string reply = not_json_refusal(request);
  if (reply.empty()) reply = engines::route_engine_request(request, engines::EngineOptions{.stream_envelope = false});
  if (!reply.empty()) {
    reply.push_back('\n');
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

// VORN_CPU_BACKSTOP_MS sets the CPU backstop of a call (core/work_meter.h)
// in place of the built-in one, scaled under the sanitizers as that is;
// admitted work's stays at least as high.
void read_cpu_backstop_setting() {
  if (const auto ms = settings::read(settings::kCpuBackstopMs))
    guard::set_cpu_backstops(*ms * 1'000'000 * guard::kSanitizerScale, 0);
}

}  // namespace

int worker_main(int argc, char** argv, const Inventory& inventory) {
  // A vanished peer must surface as a failed write, never as a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // A setting that holds no valid value stops the worker before it serves.
  if (const std::string bad = settings::check_environment(); !bad.empty()) {
    std::fprintf(stderr, "%s\n", bad.c_str());
    return 2;
  }
  read_cpu_backstop_setting();
  // The shared folder: --shared-dir DIR after the socket, else VORN_SHARED_DIR.
  const char* shared = std::getenv("VORN_SHARED_DIR");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shared-dir") == 0) shared = argv[i + 1];
  if (shared != nullptr && *shared != '\0') {
    if (const std::string bad = open_shared_folder(shared); !bad.empty()) {
      std::fprintf(stderr, "%s\n", bad.c_str());
      return 2;
    }
  }
  try {
    if (argc >= 3 && std::strcmp(argv[1], "--server") == 0) return run_server(argv[2], inventory);
    return run_input_mode();
  } catch (const std::exception& e) {
    return report_unhandled(e.what());
  } catch (...) {
    return report_unhandled("unknown error");
  }
}

}  // namespace vorn::worker
