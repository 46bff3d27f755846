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
#include "served_here.h"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

const std::string kList = R"({"type":"dataset_list"})";
const std::string kNone = R"({"datasets":[],"count":0,"bytes":0})";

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
