// dataset_open is one call's work under the CPU backstop: reading its frame,
// finding its value and copying it. An open the backstop refuses answers one
// error reply and leaves the store as it was: no dataset, no handle number
// spent (the kept forms beside the other datasets: dataset_values_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_client.h"

namespace vorn::testing {
namespace {

TEST(DatasetOpenBackstop, RefusedOpenStoresNothing) {
  // Reading a 64 MB frame alone takes far more than the backstop's 1 ms (16
  // under the sanitizers).
  ::setenv("VORN_CPU_BACKSTOP_MS", "1", 1);
  WorkerProcess worker(WORKER_TEST_BIN, "", true);
  ::unsetenv("VORN_CPU_BACKSTOP_MS");
  Client client = worker.connect();
  EXPECT_EQ(client.request(R"({"type":"dataset_open","name":"a","value":[1,2,3]})").value_or(""),
            R"({"handle":"ds_1","name":"a","bytes":7,"count":1})");
  std::string open = R"({"type":"dataset_open","name":"big","value":[0)";
  while (open.size() < std::size_t{64} << 20) open += ",0";
  const std::string r = client.request(open + "]}").value_or("");
  EXPECT_EQ(r.rfind(R"({"error":"invalid_arguments: dataset_open was refused: call CPU backstop passed ()", 0), 0u)
      << r.substr(0, 300);
  const std::string reason = worker.take_stderr();
  EXPECT_NE(reason.find("dataset_open: budget: call CPU backstop passed ("), std::string::npos) << reason;
  EXPECT_EQ(client.request(R"({"type":"dataset_list"})").value_or(""),
            R"({"datasets":[{"handle":"ds_1","name":"a","bytes":7}],"count":1,"bytes":7})");
  // The refused open took no handle number.
  EXPECT_EQ(client.request(R"({"type":"dataset_open","name":"b","value":[4]})").value_or(""),
            R"({"handle":"ds_2","name":"b","bytes":3,"count":2})");
}

}  // namespace
}  // namespace vorn::testing
