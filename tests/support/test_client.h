// Starts a worker process in server mode and talks to it over its socket.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

// A connected client; closes its socket on destruction.
struct Client {
  int fd = -1;
  std::string banner;

  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&& o) noexcept : fd(o.fd), banner(std::move(o.banner)) { o.fd = -1; }
  ~Client();

  // Sends one frame and reads one reply; nullopt when the connection ends.
  std::optional<std::string> request(std::string_view payload);
  bool send_raw(std::string_view bytes);
  std::optional<std::string> read_frame();
  void close();
};

struct WorkerProcess {
  std::string binary;
  std::string socket_path;
  pid_t pid = -1;

  WorkerProcess(std::string binary_path, std::string extra_arg = {});
  // With failure_detail, the worker runs with VORN_FAILURE_DETAIL=1 and its
  // standard error comes back through take_stderr().
  WorkerProcess(std::string binary_path, std::string extra_arg, bool failure_detail);
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess();

  Client connect();
  // Waits for the process to end; its exit status, or -1.
  int wait_exit(int timeout_ms = 10000);
  bool running();
  // What the worker has written on standard error since the last call (empty
  // unless started with failure_detail). The worker writes a failure's line
  // before its reply, so after a reply the call's lines are all here.
  std::string take_stderr();

 private:
  int last_status_ = -1;
  int stderr_fd_ = -1;
};

// Convenience: a request to a fresh connection.
std::string call(WorkerProcess& w, std::string_view payload);

struct InputResult {
  int status = -1;
  std::string out;
};
// Runs a worker in input mode with the given standard input.
InputResult run_input_mode(const std::string& binary, std::string_view input,
                           const std::vector<std::string>& args = {});

}  // namespace vorn::testing
