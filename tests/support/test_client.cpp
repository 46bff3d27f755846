/*
 * Starts worker programs as child processes and exchanges frames with them over a Unix socket,
 * each frame a four-byte big-endian length followed by that many bytes. The constructor forks and
 * waits for the socket file to appear, connect() then retries until the worker accepts and takes
 * its first frame as the banner, and from there each request is one frame out and one frame back.
 * The exit status is collected inside running(), which wait_exit() and the destructor both go
 * through. run_input_mode() uses no socket: it feeds standard input and gathers standard output
 * through pipes.
 */
#include "test_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorn::testing {

namespace {

// Joined with the process id in the socket path, so that several workers started by one test
// process get different paths.
std::atomic<int> counter{0};

// A stream socket may hand over fewer bytes than asked for, so this loops until n have arrived.
// End of stream part way gives false, like an error.
bool read_exact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

Client::~Client() { close(); }

void Client::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool Client::send_raw(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process.
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<std::string> Client::read_frame() {
  unsigned char h[4];
  if (!read_exact(fd, reinterpret_cast<char*>(h), 4)) return std::nullopt;
  // Widened before shifting, so that a top byte of 128 or more does not run into an int's sign
  // bit. Bytes 0, 0, 1, 2 give 258.
  std::size_t n = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
  std::string s(n, '\0');
  if (!read_exact(fd, s.data(), n)) return std::nullopt;
  return s;
}

std::optional<std::string> Client::request(std::string_view payload) {
  auto n = static_cast<uint32_t>(payload.size());
  char h[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
               static_cast<char>(n)};
  if (!send_raw(std::string_view(h, 4)) || !send_raw(payload)) return std::nullopt;
  return read_frame();
}

WorkerProcess::WorkerProcess(std::string binary_path, std::string extra_arg)
    : WorkerProcess(std::move(binary_path), std::move(extra_arg), false) {}

WorkerProcess::WorkerProcess(std::string binary_path, std::string extra_arg, bool failure_detail)
    : binary(std::move(binary_path)) {
  int err_pipe[2] = {-1, -1};
  if (failure_detail) {
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Room for many lines between two reads.
    ::fcntl(err_pipe[0], F_SETPIPE_SZ, 1 << 20);
  }
  socket_path = "/tmp/vorn_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".sock";
  ::unlink(socket_path.c_str());
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid == 0) {
    // A test process that dies (an abort, a failed assertion) takes its
    // worker with it, instead of leaving it holding the runner's output.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is not sent for a parent that died before prctl ran; a changed parent id
    // shows that case.
    if (::getppid() != parent) ::_exit(127);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    if (failure_detail) {
      ::dup2(err_pipe[1], 2);
      ::setenv("VORN_FAILURE_DETAIL", "1", 1);
    }
    if (extra_arg.empty())
      ::execl(binary.c_str(), binary.c_str(), "--server", socket_path.c_str(), static_cast<char*>(nullptr));
    else
      ::execl(binary.c_str(), binary.c_str(), "--server", socket_path.c_str(), extra_arg.c_str(),
              static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (failure_detail) {
    ::close(err_pipe[1]);
    stderr_fd_ = err_pipe[0];
    ::fcntl(stderr_fd_, F_SETFL, ::fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
  }
  // Up to 1000 looks 5 ms apart, about 5 s. A failed exec ends here too, since the child exits
  // without making a socket.
  for (int i = 0; i < 1000; ++i) {
    struct stat st {};
    if (::stat(socket_path.c_str(), &st) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("worker did not create its socket: " + binary);
}

WorkerProcess::~WorkerProcess() {
  if (pid > 0 && running()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::unlink(socket_path.c_str());
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

std::string WorkerProcess::take_stderr() {
  std::string out;
  if (stderr_fd_ < 0) return out;
  char buf[65536];
  while (true) {
    ssize_t r = ::read(stderr_fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

bool WorkerProcess::running() {
  if (pid <= 0) return false;
  int st;
  pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == pid) {
    // A negative pid marks the child as reaped: later calls return at the first check, and the
    // destructor sends no signal to a number the system may have reused.
    pid = -pid;  // reaped; remember the status through wait_exit's path
    last_status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return false;
  }
  return true;
}

// Gives -1 both on timeout and when a signal ended the worker; running() tells the two apart.
int WorkerProcess::wait_exit(int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (!running()) return last_status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

Client WorkerProcess::connect() {
  Client c;
  c.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  // The socket file can exist before the worker listens on it, so a refused connection is tried
  // again, for about 2 s.
  for (int i = 0; i < 400; ++i) {
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Taken here so that the first request does not read the banner as its reply.
      auto b = c.read_frame();
      if (b) c.banner = *b;
      return c;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("could not connect to " + socket_path);
}

std::string call(WorkerProcess& w, std::string_view payload) {
  Client c = w.connect();
  auto r = c.request(payload);
  return r ? *r : std::string("<connection closed>");
}

InputResult run_input_mode(const std::string& binary, std::string_view input, const std::vector<std::string>& args) {
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Input is written from its own thread: a worker that answers before reading everything could
  // otherwise fill the output pipe while this side is still blocked on the input pipe, and both
  // would wait forever.
  std::thread writer([&] {
    const char* p = input.data();
    std::size_t n = input.size();
    while (n > 0) {
      ssize_t r = ::write(in_pipe[1], p, n);
      if (r <= 0) break;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    ::close(in_pipe[1]);
  });
  InputResult res;
  char buf[65536];
  while (true) {
    ssize_t r = ::read(out_pipe[0], buf, sizeof buf);
    if (r <= 0) break;
    res.out.append(buf, static_cast<std::size_t>(r));
  }
  writer.join();
  ::close(out_pipe[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return res;
}

}  // namespace vorn::testing
