// One test worker per suite, one connection shared by the suite's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/shared_worker.h"

namespace vorn::testing {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;
using WorkerSuite = SharedWorker<kTestWorker>;

inline std::string err(const std::string& code, const std::string& message) {
  return "{\"error\":\"" + code + ": " + message + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + message +
         "\"}";
}

}  // namespace vorn::testing
