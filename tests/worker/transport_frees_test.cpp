// A large frame buffer freed aside is counted until it is gone, and every
// hand-back after it waits for that count. A thread to free it that cannot
// be made (no memory for one) must leave the count as it found it: the
// request is answered, and so is every later one.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_client.h"
#include "worker/entry.h"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

const std::string kList = R"({"type":"dataset_list"})";
const std::string kNone = R"({"datasets":[],"count":0,"bytes":0})";

// The worker state the connections share; never freed, so that a server loop
// left waiting by a failed test never reads freed memory.
worker::WorkerState& shared_state() {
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
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done_->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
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

TEST(TransportFrees, AFreeingThreadThatCannotStartLeavesNothingCounted) {
  worker::fail_free_aside_threads_for_testing(1);
  {
    ServedHere c;
    ASSERT_TRUE(c.client.read_frame());  // the banner
    // A frame past the 16 MiB every connection keeps; after the pause its
    // buffer stays for another large one, and the small frame that comes
    // instead frees it aside as it begins.
    EXPECT_EQ(c.client.request(kList + std::string(std::size_t{17} << 20, ' ')), kNone);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.client.request(kList), kNone) << "the small frame after the pause";
    EXPECT_EQ(worker::fail_free_aside_threads_for_testing(0), 0) << "no buffer was freed aside";
    // Answered after the hand-back that followed it.
    EXPECT_EQ(c.client.request(kList), kNone);
    EXPECT_TRUE(c.ended()) << "the connection's last hand-back never returned";
  }
  // The next connection's hand-backs return too.
  ServedHere c;
  ASSERT_TRUE(c.client.read_frame());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.client.request(kList), kNone) << "request " << i;
  EXPECT_TRUE(c.ended()) << "the connection's last hand-back never returned";
}

}  // namespace
}  // namespace vorn::testing
