// Memory freed aside between requests: a hand-back running on its own thread
// (the scratch blocks kept for a large request, the heaps trimmed) has ended
// before the next request runs, and a free aside that throws is logged and
// leaves the worker serving with every dataset it holds.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/scratch.h"
#include "served_here.h"
#include "worker/entry.h"

namespace vorn::testing {
namespace {

const std::string kList = R"({"type":"dataset_list"})";

// Leaves 128 MiB of scratch memory kept, every page written, as a large
// request leaves it: past the slack, the next hand-back frees it aside.
void keep_working_memory() {
  const std::size_t bytes = std::size_t{128} << 20;
  scratch::Lease<char> lease(0, bytes);
  std::memset(lease.get(), 1, bytes);
}

std::string handle_of(const std::optional<std::string>& opened) {
  const std::string key = R"("handle":")";
  if (!opened) return {};
  const std::size_t at = opened->find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return opened->substr(from, opened->find('"', from) - from);
}

// A connection holding one dataset; the requests after it free memory aside.
struct WithDataset {
  ServedHere c;
  std::string handle;
  std::string listed;

  void open() {
    ASSERT_TRUE(c.client.read_frame());  // the banner
    handle = handle_of(c.client.request(R"({"type":"dataset_open","value":[1.5,-2,3e10,4]})"));
    ASSERT_FALSE(handle.empty());
    listed = c.client.request(kList).value_or("");
    ASSERT_NE(listed.find(R"("count":1)"), std::string::npos) << listed;
  }
  void close() {
    EXPECT_EQ(c.client.request(R"({"type":"dataset_close","handle":")" + handle + "\"}").value_or("").find("error"),
              std::string::npos);
    EXPECT_TRUE(c.ended()) << "the connection's last hand-back never returned";
  }
};

TEST(FreeingThread, AHandBackAsideEndsBeforeTheNextRequestRuns) {
  keep_working_memory();
  ASSERT_GT(scratch::kept_bytes(), 0u);
  // Each free aside sleeps first: a request run beside it would find the
  // scratch blocks still kept.
  worker::pause_frees_aside_for_testing(300);
  std::string handle;
  {
    // The connection's end, after a request that borrowed none of it, hands
    // the scratch memory back aside.
    ServedHere first;
    ASSERT_TRUE(first.client.read_frame());
    handle = handle_of(first.client.request(R"({"type":"dataset_open","value":[1.5,-2,3e10,4]})"));
    ASSERT_FALSE(handle.empty());
    EXPECT_TRUE(first.ended());
  }
  ServedHere c;
  ASSERT_TRUE(c.client.read_frame());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(c.client.request(kList).value_or("").find(R"("count":1)"), std::string::npos) << "request " << i;
    EXPECT_EQ(scratch::kept_bytes(), 0u) << "request " << i << " was answered beside the hand-back";
  }
  worker::pause_frees_aside_for_testing(0);
  EXPECT_EQ(c.client.request(R"({"type":"dataset_close","handle":")" + handle + "\"}").value_or("").find("error"),
            std::string::npos);
  EXPECT_TRUE(c.ended());
}

// How each kind of free aside is brought about: a hand-back of scratch
// memory past the slack, and a large frame buffer given up for a small frame.
struct Aside {
  const char* name;
  void (*before)();                   // before the connection
  void (*after_open)(WithDataset&);   // once the dataset is open
};

const Aside kAsides[] = {
    {"a hand-back of scratch memory", keep_working_memory, [](WithDataset&) {}},
    {"a frame buffer past 16 MiB", [] {},
     [](WithDataset& d) {
       // Kept through the pause for a large frame, it is freed aside when
       // the small one's header comes. (The client's own text, freed here,
       // leaves the process as a client's elsewhere would.)
       const huge_pages::GivesBack clients_own;
       EXPECT_EQ(d.c.client.request(kList + std::string(std::size_t{17} << 20, ' ')), d.listed);
       std::this_thread::sleep_for(std::chrono::milliseconds(200));
     }},
};

// Whether the throw armed was taken within 5 s (it is disarmed then).
bool throw_taken() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (worker::throw_in_frees_aside_for_testing(1) != 0) {
    if (std::chrono::steady_clock::now() > until) {
      worker::throw_in_frees_aside_for_testing(0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker::throw_in_frees_aside_for_testing(0);
  return true;
}

TEST(FreeingThread, AFreeAsideThatThrowsLeavesTheWorkerServingWithItsDatasets) {
  for (const Aside& a : kAsides) {
    SCOPED_TRACE(a.name);
    a.before();
    worker::throw_in_frees_aside_for_testing(1);
    WithDataset d;
    d.open();
    a.after_open(d);
    EXPECT_EQ(d.c.client.request(kList), d.listed);
    EXPECT_TRUE(throw_taken()) << "nothing was freed aside";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.c.client.request(kList), d.listed) << "request " << i;
    EXPECT_EQ(scratch::kept_bytes(), 0u) << "the memory was freed before the throw";
    d.close();
  }
}

}  // namespace
}  // namespace vorn::testing
