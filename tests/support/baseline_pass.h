// Runs this test program's tests matching filter again in a child with
// VORN_CPU_BASELINE=1 (core/cpu_features.h), where they must pass alike.
// Skips when the setting is on already.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vorn::testing {

inline bool on_baseline_pass() {
  const char* forced = std::getenv("VORN_CPU_BASELINE");
  return forced != nullptr && std::strcmp(forced, "1") == 0;
}

inline void expect_baseline_pass(const char* filter) {
  if (on_baseline_pass()) GTEST_SKIP() << "already on the baseline path";
  const std::string arg = std::string("--gtest_filter=") + filter;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("VORN_CPU_BASELINE", "1", 1);
    execl("/proc/self/exe", "baseline_pass", arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << filter << " failed with VORN_CPU_BASELINE=1";
}

}  // namespace vorn::testing
