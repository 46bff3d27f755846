// One real worker per test suite, with one connection shared by the suite's
// tests: SharedWorker<kBinary>, kBinary a constexpr char array holding the
// worker's path. Suites whose tests read worker state (handle numbers,
// resident tables) use FreshWorker<kBinary> instead, so that each test sees
// a new worker whatever order the tests run in.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_client.h"

namespace vorn::testing {

template <const char* Binary>
class SharedWorker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    worker_ = std::make_unique<WorkerProcess>(Binary);
    client_ = std::make_unique<Client>(worker_->connect());
  }
  static void TearDownTestSuite() {
    client_.reset();
    worker_.reset();
  }
  static std::string ask(const std::string& request) {
    auto r = client_->request(request);
    return r ? *r : std::string("<connection closed>");
  }
  static inline std::unique_ptr<WorkerProcess> worker_;
  static inline std::unique_ptr<Client> client_;
};

// The same interface with a new worker and connection for every test.
template <const char* Binary>
class FreshWorker : public SharedWorker<Binary> {
 protected:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  void SetUp() override { SharedWorker<Binary>::SetUpTestSuite(); }
  void TearDown() override { SharedWorker<Binary>::TearDownTestSuite(); }
};

}  // namespace vorn::testing
