// One connection served by serve_connection on a thread of the test
// process, over a socketpair, with the worker state every such connection
// shares.
#pragma once
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/test_client.h"
#include "worker/entry.h"

namespace vorn::testing {

// The worker state the connections share; never freed, so that a server loop
// left waiting by a failed test never reads freed memory.
inline worker::WorkerState& shared_state() {
  static auto* state = new worker::WorkerState;
  return *state;
}

// One connection served by serve_connection on a thread of this process, over
// a socketpair; each read of its client gives up after 10 s.
class ServedHere {
 public:
  ServedHere() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    client.fd = sv[1];
    timeval tv{10, 0};
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([fd = sv[0], done = done_] {
      static const worker::Inventory none{};
      worker::serve_connection(fd, shared_state(), none);
      ::close(fd);
      done->store(true);
    });
  }
  ServedHere(const ServedHere&) = delete;
  ServedHere& operator=(const ServedHere&) = delete;
  ~ServedHere() { ended(); }

  // Ends the client's side; whether the server's loop then returned within
  // 10 s (one still waiting is left to itself).
  bool ended() {
    client.close();
    if (!thread_.joinable()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done_->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done_->load()) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }

  Client client;

 private:
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace vorn::testing
