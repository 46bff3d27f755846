// The test worker: WorkerSuite shares one worker and connection among a
// suite's tests; FreshWorkerSuite starts a new one for every test.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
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

// The envelope with its reason: the detail member after the message (detail
// as it appears inside the JSON string).
inline std::string err(const std::string& code, const std::string& message, const std::string& detail) {
  std::string e = err(code, message);
  return e.substr(0, e.size() - 1) + ",\"detail\":\"" + detail + "\"}";
}

// The refusal of a request that is not one JSON value.
inline std::string not_json(std::size_t offset, std::size_t size, const std::string& what) {
  return err("invalid_arguments", "the request is not JSON at offset " + std::to_string(offset) + " of its " +
                                      std::to_string(size) + " bytes: " + what);
}

// A size line of /proc/<pid>/status ("VmRSS:", "VmHWM:"), in KiB; -1 when unreadable.
inline long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

// Sets the peak resident set of `pid` back to its resident set now (as
// writing 5 to /proc/<pid>/clear_refs does); false when that fails.
inline bool reset_peak_rss(pid_t pid) {
  std::ofstream refs("/proc/" + std::to_string(pid) + "/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

// A batch or pipeline reply with its elapsed milliseconds (which vary
// between runs) written as T.
inline std::string mask_elapsed(std::string s) {
  const std::string key = "\"elapsed_ms\":";
  auto p = s.find(key);
  if (p == std::string::npos) return s;
  auto e = s.find_first_not_of("0123456789", p + key.size());
  return s.replace(p + key.size(), e - (p + key.size()), "T");
}

}  // namespace vorn::testing
