// The library replies tests expect, spelled out by plain concatenation so
// that a fault in the worker's own reply builders cannot hide behind them.
// Shared by the case-file driver and the C++ library fixture.
#pragma once
#include <string>
#include <string_view>

namespace vorn::testing {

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
                         std::string_view received) {
  return err("invalid_arguments", "Function " + std::string(module) + "." + std::string(function) + " expected " +
                                      std::string(expected) + " arguments, received " + std::string(received) + ".");
}
inline std::string arity(std::string_view module, std::string_view function, std::string_view expected,
                         int received) {
  return arity(module, function, expected, std::to_string(received));
}

inline std::string unknown_function(std::string_view module, std::string_view function) {
  return err("function_not_registered",
             "Function '" + std::string(function) + "' is not registered for module " + std::string(module) + ".");
}

}  // namespace vorn::testing
