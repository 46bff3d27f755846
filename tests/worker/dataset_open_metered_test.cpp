// dataset_open is one call's work under the CPU backstop: reading its frame,
// finding its value and copying it. An open the backstop refuses answers one
// error reply and leaves the store as it was: no dataset, no handle number
// spent, the kept forms beside the other datasets still there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/work_meter.h"
#include "support/test_client.h"
#include "worker/state.h"

namespace vorn::testing {
namespace {

// {"type":"dataset_open","name":"big","value":[0,0,...]} of about `bytes` bytes.
std::string large_open(std::size_t bytes) {
  std::string r = R"({"type":"dataset_open","name":"big","value":[0)";
  r.reserve(bytes + 8);
  while (r.size() < bytes) r += ",0";
  return r + "]}";
}

constexpr char kRefused[] = R"({"error":"invalid_arguments: dataset_open was refused: call CPU backstop passed ()";

TEST(DatasetOpenBackstop, RefusedOpenStoresNothing) {
  // Reading a 64 MB frame alone takes far more than the backstop's 1 ms (16
  // under the sanitizers).
  ::setenv("VORN_CPU_BACKSTOP_MS", "1", 1);
  WorkerProcess worker(WORKER_TEST_BIN, "", true);
  ::unsetenv("VORN_CPU_BACKSTOP_MS");
  Client client = worker.connect();
  EXPECT_EQ(client.request(R"({"type":"dataset_open","name":"a","value":[1,2,3]})").value_or(""),
            R"({"handle":"ds_1","name":"a","bytes":7,"count":1})");
  const std::string r = client.request(large_open(std::size_t{64} << 20)).value_or("");
  EXPECT_EQ(r.rfind(kRefused, 0), 0u) << r.substr(0, 300);
  const std::string reason = worker.take_stderr();
  EXPECT_NE(reason.find("dataset_open: budget: call CPU backstop passed ("), std::string::npos) << reason;
  EXPECT_EQ(client.request(R"({"type":"dataset_list"})").value_or(""),
            R"({"datasets":[{"handle":"ds_1","name":"a","bytes":7}],"count":1,"bytes":7})");
  // The refused open took no handle number.
  EXPECT_EQ(client.request(R"({"type":"dataset_open","name":"b","value":[4]})").value_or(""),
            R"({"handle":"ds_2","name":"b","bytes":3,"count":2})");
}

// Opened in this process: the backstop stops the copy of a 4 MB value, which
// would need the room the kept forms hold.
TEST(DatasetOpenBackstop, RefusedOpenKeepsTheKeptForms) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  std::vector<double> v;
  {
    CallValues held(store);
    held.bind_dataset(0, "ds_1", dataset_text(store, "ds_1"));
    ASSERT_TRUE(held.fill(0, codec::kFloat64List, &v));
  }
  const int64_t decoded = store.decoded_bytes;
  ASSERT_GT(decoded, 0);
  // A table kept in all the room left.
  const int64_t room = kMaxResidentBytes - store.total_bytes - store.name_bytes - store.decoded_bytes;
  ASSERT_TRUE(cache_dataset_table(store, "ds_1", "k", nullptr, room));
  const int64_t cached = store.cache_bytes;

  const uint64_t backstop = guard::cpu_backstop_ns();
  guard::set_cpu_backstops(1, 0);
  const std::string r = handle_dataset_open(large_open(std::size_t{4} << 20), store);
  guard::set_cpu_backstops(backstop, 0);
  EXPECT_EQ(r.rfind(kRefused, 0), 0u) << r.substr(0, 300);
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.total_bytes, 7);
  EXPECT_EQ(store.name_bytes, 0);
  EXPECT_EQ(store.decoded_bytes, decoded);
  EXPECT_EQ(store.cache_bytes, cached);
  EXPECT_EQ(store.entries[0].cache_key, "k");
  // Opened now, it takes the next number and the room the decoded value gave up.
  EXPECT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[4]})", store),
            R"({"handle":"ds_2","name":"","bytes":3,"count":2})");
  EXPECT_EQ(store.decoded_bytes, 0);
}

}  // namespace
}  // namespace vorn::testing
