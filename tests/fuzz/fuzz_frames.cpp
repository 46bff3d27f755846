// The frame reader fed byte streams: the input is what a client writes on a
// fresh connection (banner first, then any mix of headers and payloads). A
// long-lived peer thread writes it, then drains the replies until the worker
// closes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fuzz_support.h"
#include "worker/entry.h"
#include "worker/state.h"

namespace {

void play_client(int fd, const uint8_t* data, std::size_t size) {
  bool writing = true;
  if (size == 0) {
    ::shutdown(fd, SHUT_WR);
    writing = false;
  }
  char sink[65536];
  while (true) {
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (writing && (p.revents & POLLOUT)) {
      ssize_t w = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        writing = false;  // the worker closed the connection
      } else if (w > 0) {
        data += w;
        size -= static_cast<std::size_t>(w);
        if (size == 0) {
          ::shutdown(fd, SHUT_WR);
          writing = false;
        }
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }
}

// One peer thread for the whole run: starting a thread per input would cost
// more than most inputs do.
class Peer {
 public:
  Peer() : thread_([this] { loop(); }) { thread_.detach(); }

  void start(int fd, const uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mu_);
    fd_ = fd;
    data_ = data;
    size_ = size;
    busy_ = true;
    cv_.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return !busy_; });
  }

 private:
  void loop() {
    while (true) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return busy_; });
      int fd = fd_;
      const uint8_t* data = data_;
      std::size_t size = size_;
      lock.unlock();
      play_client(fd, data, size);
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Peer* peer = new Peer;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  peer->start(sv[1], data, size);
  vorn::worker::WorkerState state;
  vorn::worker::serve_connection(sv[0], state, vorn::fuzz::test_inventory());
  ::close(sv[0]);
  peer->wait();
  ::close(sv[1]);
  return 0;
}
