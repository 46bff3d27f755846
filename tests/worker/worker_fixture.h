// The test worker: WorkerSuite shares one worker and connection among a
// suite's tests; FreshWorkerSuite starts a new one for every test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/shared_worker.h"

namespace vorn::testing {

inline constexpr char kTestWorker[] = WORKER_TEST_BIN;
using WorkerSuite = SharedWorker<kTestWorker>;
using FreshWorkerSuite = FreshWorker<kTestWorker>;

inline std::string err(const std::string& code, const std::string& message) {
  return "{\"error\":\"" + code + ": " + message + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + message +
         "\"}";
}

}  // namespace vorn::testing
