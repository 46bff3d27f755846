// Library calls to a real worker_s021: one worker per suite, one connection
// shared by the suite's tests, and the reply texts the tables compare with.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_client.h"

namespace vorn::testing {

// One call and the whole reply it must give.
struct Case {
  std::string function;
  // The whole argument list as JSON text, brackets included, such as [[1,3],[2,3]].
  std::string args;
  std::string reply;
};

// Derived suites share these static members. That works because GoogleTest runs suites one after
// another, each with its own set-up and tear-down.
class S021Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    worker_ = std::make_unique<WorkerProcess>(WORKER_S021_BIN);
    // The connection comes from the running worker, so the worker is created first and, in the
    // tear-down, released last.
    client_ = std::make_unique<Client>(worker_->connect());
  }
  static void TearDownTestSuite() {
    client_.reset();
    worker_.reset();
  }
  static std::string ask(std::string_view request) {
    auto r = client_->request(request);
    // A lost connection becomes a text no reply equals, so the comparison fails with a readable
    // message instead of dereferencing an empty result.
    return r ? *r : std::string("<connection closed>");
  }
  // library_execute of module.function with the raw args text.
  static std::string call(std::string_view module, std::string_view function, std::string_view args) {
    // Nothing is escaped: names must be plain text and args valid JSON.
    std::string req = R"({"type":"library_execute","module":")";
    req.append(module).append(R"(","function":")").append(function).append(R"(","args":)").append(args).append("}");
    return ask(req);
  }
  // Runs a table of calls to one module, comparing whole reply texts.
  static void expect_replies(std::string_view module, const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ(call(module, c.function, c.args), c.reply) << module << "." << c.function << " " << c.args;
  }
  static inline std::unique_ptr<WorkerProcess> worker_;
  static inline std::unique_ptr<Client> client_;
};

inline std::string ok(std::string_view result) { return "{\"result\":" + std::string(result) + "}"; }

// Covers calls that change only their first argument, keyed by position "0".
inline std::string mutated(std::string_view result, std::string_view arg0) {
  return "{\"result\":" + std::string(result) + ",\"mutated_args\":{\"0\":" + std::string(arg0) + "}}";
}

// The code appears twice, once as a prefix of the error text. The message is pasted in raw, so
// quotes in it must already be escaped.
inline std::string err(const std::string& code, const std::string& message) {
  return "{\"error\":\"" + code + ": " + message + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + message +
         "\"}";
}

inline std::string generic(const std::string& module, const std::string& function) {
  return err("vorn_library_execution_failed", "Vorn library execution failed for " + module + "." + function + ".");
}

inline std::string non_finite(const std::string& module, const std::string& function) {
  return err("non_finite_result", module + "." + function +
                                      " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and "
                                      "emitting it would make the whole response unparseable.");
}

// arity("set_ops", "to_set", "1", 2) gives the message "Function set_ops.to_set expected 1
// arguments, received 2."
inline std::string arity(const std::string& module, const std::string& function, const std::string& expected,
                         int received) {
  return err("invalid_arguments", "Function " + module + "." + function + " expected " + expected +
                                      " arguments, received " + std::to_string(received) + ".");
}

inline std::string unknown_function(const std::string& module, const std::string& function) {
  return err("function_not_registered", "Function '" + function + "' is not registered for module " + module + ".");
}

}  // namespace vorn::testing
