// The CPU backstop under the call budget: a call whose steps miss its work
// is refused once its CPU time passes the backstop, with the budget's own
// generic failure, and the next call starts a clock of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_client.h"

namespace vorn::testing {
namespace {

std::string call_text(const std::string& function, const std::string& args) {
  return R"({"type":"library_execute","module":"vorn_test","function":")" + function + R"(","args":)" + args + "}";
}

const std::string kGenericFailure =
    R"({"error":"vorn_library_execution_failed: Vorn library execution failed for vorn_test.underpaid.","error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for vorn_test.underpaid."})";

TEST(CpuBackstop, UnderpaidWorkIsRefusedAndEachCallHasItsOwnClock) {
  ::setenv("VORN_CPU_BACKSTOP_MS", "300", 1);
  WorkerProcess worker(WORKER_TEST_BIN, "", true);
  ::unsetenv("VORN_CPU_BACKSTOP_MS");
  Client client = worker.connect();
  // 2^40 passes would take days; the steps alone would stop them after hours.
  EXPECT_EQ(client.request(call_text("underpaid", "[1099511627776]")).value_or(""), kGenericFailure);
  const std::string reason = worker.take_stderr();
  EXPECT_NE(reason.find("vorn_test.underpaid: budget: call CPU backstop passed ("), std::string::npos) << reason;
  EXPECT_NE(reason.find(" ms of CPU since the request arrived, backstop 300 ms)"), std::string::npos) << reason;
  // A short call right after answers; a call past the steps is still refused by them.
  EXPECT_EQ(client.request(call_text("underpaid", "[1000]")).value_or(""), R"({"result":1})");
  EXPECT_NE(client.request(call_text("spend", "[8589934592]")).value_or("").find("vorn_library_execution_failed"),
            std::string::npos);
  EXPECT_NE(worker.take_stderr().find("call work budget spent"), std::string::npos);
  // In a batch each item is a call with its own clock.
  const std::string batch = R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"underpaid","args":[1099511627776]},{"module":"vorn_test","function":"underpaid","args":[10]}]})";
  const std::string r = client.request(batch).value_or("");
  EXPECT_NE(r.find(R"("results":[{"error":"vorn_library_execution_failed)"), std::string::npos) << r;
  EXPECT_NE(r.find(R"(},{"result":1}],"count":2,"ok":1,"failed":1)"), std::string::npos) << r;
  EXPECT_NE(worker.take_stderr().find("call CPU backstop passed"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
