// One worker_s012 per test binary, one connection, and the reply texts the
// library call codec produces, for comparing whole replies.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/test_client.h"

namespace s012 {

// Both objects start on the first call and live until the binary exits. The worker is declared
// first because the connection comes from it; statics are destroyed in reverse order, so the
// client goes before its worker.
inline vorn::testing::Client& client() {
  static vorn::testing::WorkerProcess worker(WORKER_S012_BIN);
  static vorn::testing::Client c = worker.connect();
  return c;
}

// Nothing is escaped or wrapped: args must already be JSON text with its outer brackets, such as
// [1,2].
inline std::string request(std::string_view module, std::string_view function, std::string_view args) {
  std::string r = "{\"type\":\"library_execute\",\"module\":\"";
  r.append(module).append("\",\"function\":\"").append(function).append("\",\"args\":").append(args).append("}");
  return r;
}

// A missing reply becomes a fixed text, so a comparison fails with a readable message instead of
// dereferencing an empty optional.
inline std::string call(std::string_view module, std::string_view function, std::string_view args) {
  auto reply = client().request(request(module, function, args));
  return reply ? *reply : std::string("<connection closed>");
}

inline std::string ok(std::string_view result) { return "{\"result\":" + std::string(result) + "}"; }

// The code and message each appear twice, joined and alone: error("a", "b") gives "a: b", then
// "a", then "b". Quotes or backslashes in either must arrive already escaped.
inline std::string error(std::string_view code, std::string_view message) {
  std::string c(code), m(message);
  return "{\"error\":\"" + c + ": " + m + "\",\"error_code\":\"" + c + "\",\"error_message\":\"" + m + "\"}";
}

inline std::string generic(std::string_view module, std::string_view function) {
  return error("vorn_library_execution_failed",
               "Vorn library execution failed for " + std::string(module) + "." + std::string(function) + ".");
}

inline std::string non_finite(std::string_view module, std::string_view function) {
  return error("non_finite_result", std::string(module) + "." + std::string(function) +
                                        " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, "
                                        "and emitting it would make the whole response unparseable.");
}

// The expected count is text, so it can be worded freely; n is the number received.
inline std::string arity(std::string_view module, std::string_view function, std::string_view expected, int n) {
  return error("invalid_arguments", "Function " + std::string(module) + "." + std::string(function) + " expected " +
                                        std::string(expected) + " arguments, received " + std::to_string(n) + ".");
}

inline std::string unknown(std::string_view module, std::string_view function) {
  return error("function_not_registered",
               "Function '" + std::string(function) + "' is not registered for module " + std::string(module) + ".");
}

// A call and the whole reply expected for it.
struct Case {
  std::string function;
  std::string args;
  std::string reply;
};

// A mismatch does not stop the loop, and the trace names the failing call.
inline void expect_replies(std::string_view module, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(module) + "." + c.function + " " + c.args);
    EXPECT_EQ(call(module, c.function, c.args), c.reply);
  }
}

// The tagged Matrix wire form.
inline std::string matrix(std::string_view data, int64_t rows, int64_t cols) {
  // This is only the result value, with data already a bracketed list; pass it through ok() to get
  // a whole reply.
  return "{\"__corvane_struct\":\"Matrix\",\"v\":[" + std::string(data) + "," + std::to_string(rows) + "," +
         std::to_string(cols) + "]}";
}

}  // namespace s012
