// One test worker per suite, one connection shared by the suite's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_client.h"

namespace vorn::testing {

class WorkerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    worker_ = std::make_unique<WorkerProcess>(WORKER_TEST_BIN);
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

inline std::string err(const std::string& code, const std::string& message) {
  return "{\"error\":\"" + code + ": " + message + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + message +
         "\"}";
}

}  // namespace vorn::testing
