// One worker_s016 per suite, one connection shared by the suite's tests, and
// small readers for record replies.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "support/shared_worker.h"
#include "support/test_client.h"

namespace vorn::testing {

inline constexpr char kS016Worker[] = WORKER_S016_BIN;

class S016Suite : public SharedWorker<kS016Worker> {
 protected:
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    auto r = client_->request(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
                              R"(","args":)" + args + "}");
    return r ? *r : std::string("<connection closed>");
  }
};

inline std::string err(const std::string& code, const std::string& message) {
  return "{\"error\":\"" + code + ": " + message + "\",\"error_code\":\"" + code + "\",\"error_message\":\"" + message +
         "\"}";
}

inline std::string generic_failure(const std::string& module, const std::string& function) {
  return err("vorn_library_execution_failed", "Vorn library execution failed for " + module + "." + function + ".");
}

inline std::string arity_error(const std::string& module, const std::string& function, int n, int got) {
  return err("invalid_arguments", "Function " + module + "." + function + " expected " + std::to_string(n) +
                                      " arguments, received " + std::to_string(got) + ".");
}

// The "v" tokens of a tagged record result (empty when the reply is not one).
inline std::vector<std::string> fields(const std::string& reply) {
  std::vector<std::string> out;
  for (std::string_view f : json::split_array(json::get_array_text(json::get_object_text(reply, "result"), "v")))
    out.emplace_back(f);
  return out;
}

// Field index -> expected token text.
using FieldChecks = std::vector<std::pair<std::size_t, std::string>>;

inline void expect_fields(const std::string& reply, const FieldChecks& checks, const std::string& label) {
  const auto f = fields(reply);
  for (const auto& [i, text] : checks) {
    ASSERT_LT(i, f.size()) << label << ": " << reply;
    EXPECT_EQ(f[i], text) << label << " field " << i << ": " << reply;
  }
}

}  // namespace vorn::testing

namespace vorn::testing {

// An arena written node by node: {op, value, var, left, right, extra}.
struct ArenaNode {
  int op;
  const char* value;
  int var, left, right, extra;
};
inline ArenaNode lit(const char* v) { return {0, v, -1, -1, -1, -1}; }
inline ArenaNode ref(int var) { return {1, "0", var, -1, -1, -1}; }
inline ArenaNode node(int op, int left, int right = -1, int extra = -1) { return {op, "0", -1, left, right, extra}; }

// The six arrays as six comma-separated JSON arrays (no outer brackets).
inline std::string arena_args(const std::vector<ArenaNode>& nodes) {
  std::string a[6];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ArenaNode& n = nodes[i];
    const std::string sep = i ? "," : "";
    a[0] += sep + std::to_string(n.op);
    a[1] += sep + n.value;
    a[2] += sep + std::to_string(n.var);
    a[3] += sep + std::to_string(n.left);
    a[4] += sep + std::to_string(n.right);
    a[5] += sep + std::to_string(n.extra);
  }
  return "[" + a[0] + "],[" + a[1] + "],[" + a[2] + "],[" + a[3] + "],[" + a[4] + "],[" + a[5] + "]";
}

// Constraints written back to back: the con_start list and the arena.
struct ArenaSlices {
  std::string start;
  std::vector<ArenaNode> nodes;
};
inline ArenaSlices concat(const std::vector<std::vector<ArenaNode>>& slices) {
  ArenaSlices s;
  s.start = "[0";
  for (const auto& sl : slices) {
    s.nodes.insert(s.nodes.end(), sl.begin(), sl.end());
    s.start += "," + std::to_string(s.nodes.size());
  }
  s.start += "]";
  if (slices.empty()) s.start = "[]";
  return s;
}

}  // namespace vorn::testing
