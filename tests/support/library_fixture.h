// Library calls to a real worker for the C++ tests that cannot be a case
// file (oracles, properties, multi-step protocols): one worker and one
// connection per suite, and the reply texts they compare with, written out
// by plain concatenation.
//
//   inline constexpr char kWorker[] = WORKER_S021_BIN;
//   class Sorting : public vorn::testing::LibrarySuite<kWorker> {};
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/shared_worker.h"

namespace vorn::testing {

// One call and the whole reply it must give.
struct Case {
  std::string function;
  std::string args;
  std::string reply;
};

template <const char* Binary>
class LibrarySuite : public SharedWorker<Binary> {
 protected:
  // The whole request sent as is; the reply text.
  static std::string ask(std::string_view request) { return SharedWorker<Binary>::ask(std::string(request)); }

  // library_execute of module.function with the args text verbatim.
  static std::string call(std::string_view module, std::string_view function, std::string_view args) {
    std::string req = R"({"type":"library_execute","module":")";
    req.append(module).append(R"(","function":")").append(function).append(R"(","args":)").append(args).append("}");
    return ask(req);
  }

  // Each case in order on the suite's connection, comparing whole replies.
  static void expect_replies(std::string_view module, const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ(call(module, c.function, c.args), c.reply) << module << "." << c.function << " " << c.args;
  }

  // A batch of the items (each {"module":...,"function":...,"args":...})
  // answers, item by item, what the same call answers on its own, with
  // `failures` of them failing and the counts to match.
  static void expect_batch_like_direct(const std::vector<std::string>& items, int failures) {
    std::string batch = R"({"type":"batch_execute","requests":[)", expected = R"({"results":[)";
    int failed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string direct = ask(R"({"type":"library_execute",)" + items[i].substr(1));
      if (direct.rfind(R"({"error":)", 0) == 0) ++failed;
      batch += (i ? "," : "") + items[i];
      expected += (i ? "," : "") + direct;
    }
    EXPECT_EQ(failed, failures);
    const int n = static_cast<int>(items.size());
    expected += R"(],"count":)" + std::to_string(n) + R"(,"ok":)" + std::to_string(n - failed) + R"(,"failed":)" +
                std::to_string(failed) + R"(,"stopped_early":false})";
    EXPECT_EQ(ask(batch + "]}"), expected);
  }
};

inline std::string ok(std::string_view result) { return "{\"result\":" + std::string(result) + "}"; }

// A reply whose arguments changed: the object maps positions to new values,
// e.g. {"0":[1,2]}.
inline std::string mutated(std::string_view result, std::string_view mutated_args) {
  return "{\"result\":" + std::string(result) + ",\"mutated_args\":" + std::string(mutated_args) + "}";
}

// The error envelope; message as it appears inside the JSON string.
inline std::string err(std::string_view code, std::string_view message) {
  const std::string c(code), m(message);
  return "{\"error\":\"" + c + ": " + m + "\",\"error_code\":\"" + c + "\",\"error_message\":\"" + m + "\"}";
}

inline std::string generic(std::string_view module, std::string_view function) {
  return err("vorn_library_execution_failed",
             "Vorn library execution failed for " + std::string(module) + "." + std::string(function) + ".");
}

inline std::string non_finite(std::string_view module, std::string_view function) {
  return err("non_finite_result", std::string(module) + "." + std::string(function) +
                                      " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and "
                                      "emitting it would make the whole response unparseable.");
}

// expected: the accepted counts as the worker words them ("2", "1 or 2").
inline std::string arity(std::string_view module, std::string_view function, std::string_view expected,
                         int received) {
  return err("invalid_arguments", "Function " + std::string(module) + "." + std::string(function) + " expected " +
                                      std::string(expected) + " arguments, received " + std::to_string(received) +
                                      ".");
}

inline std::string unknown_function(std::string_view module, std::string_view function) {
  return err("function_not_registered",
             "Function '" + std::string(function) + "' is not registered for module " + std::string(module) + ".");
}

}  // namespace vorn::testing
