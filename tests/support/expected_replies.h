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

// The reply without the "detail" member each generic failure in it carries
// (its reason, which the case files and the tests that read it check); into
// problem, what is wrong when one of them has none or an empty one.
inline std::string without_details(const std::string& reply, std::string* problem = nullptr) {
  static constexpr std::string_view kCode = "\"error_code\":\"vorn_library_execution_failed\",\"error_message\":\"";
  static constexpr std::string_view kDetail = ",\"detail\":\"";
  // The position after the string whose content starts at p.
  auto string_end = [&](std::size_t p) {
    for (; p < reply.size(); ++p) {
      if (reply[p] == '\\') ++p;
      else if (reply[p] == '"') return p + 1;
    }
    return std::string::npos;
  };
  std::string out;
  std::size_t from = 0;
  for (std::size_t p = reply.find(kCode); p != std::string::npos; p = reply.find(kCode, p + 1)) {
    const std::size_t message_end = string_end(p + kCode.size());
    if (message_end == std::string::npos) break;
    if (reply.compare(message_end, kDetail.size(), kDetail) != 0) {
      if (problem) *problem = "a generic failure without a detail: " + reply;
      continue;
    }
    const std::size_t detail_end = string_end(message_end + kDetail.size());
    if (detail_end == std::string::npos) break;
    if (detail_end == message_end + kDetail.size() + 1 && problem)
      *problem = "a generic failure with an empty detail: " + reply;
    out.append(reply, from, message_end - from);
    from = detail_end;
  }
  out.append(reply, from, std::string::npos);
  return out;
}

// The detail of the first generic failure in a reply, as written (escaped), or empty.
inline std::string detail_text(const std::string& reply) {
  static constexpr std::string_view kDetail = ",\"detail\":\"";
  const std::size_t p = reply.find(kDetail);
  if (p == std::string::npos) return {};
  std::size_t e = p + kDetail.size();
  while (e < reply.size() && reply[e] != '"') e += reply[e] == '\\' ? 2 : 1;
  return reply.substr(p + kDetail.size(), e - p - kDetail.size());
}

inline std::string generic(std::string_view module, std::string_view function) {
  return err("vorn_library_execution_failed",
             "Vorn library execution failed for " + std::string(module) + "." + std::string(function) + ".");
}

// The generic failure with its reason (as it appears inside the JSON string).
inline std::string generic(std::string_view module, std::string_view function, std::string_view detail) {
  std::string e = generic(module, function);
  e.pop_back();
  return e + ",\"detail\":\"" + std::string(detail) + "\"}";
}

// The engines' generic failure: true for the reply {"error":"vorn worker
// dispatch failed","detail":"<reason>"} with a non-empty reason.
inline bool is_dispatch_failure(std::string_view reply) {
  constexpr std::string_view kHead = R"({"error":"vorn worker dispatch failed","detail":")";
  return reply.size() > kHead.size() + 2 && reply.substr(0, kHead.size()) == kHead && reply[kHead.size()] != '"' &&
         reply.substr(reply.size() - 2) == "\"}";
}

// The non-finite result's envelope without its detail, and with it (as it
// appears inside the JSON string): the arguments it came from.
inline std::string non_finite(std::string_view module, std::string_view function) {
  return err("non_finite_result", std::string(module) + "." + std::string(function) +
                                      " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and "
                                      "emitting it would make the whole response unparseable.");
}
inline std::string non_finite(std::string_view module, std::string_view function, std::string_view detail) {
  std::string e = non_finite(module, function);
  e.pop_back();
  return e + ",\"detail\":\"" + std::string(detail) + "\"}";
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

// The reply up to where its detail, after the name, goes on to the names
// known (note, as json::known_names_note words it; empty: up to the name).
inline std::string reply_to_detail(const std::string& reply, std::string_view name, std::string_view note = {}) {
  return reply.substr(0, reply.size() - 1) + ",\"detail\":\"'" + std::string(name) + "'" + std::string(note);
}

}  // namespace vorn::testing
