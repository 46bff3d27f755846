// One worker_s015 per test process, shared by every suite, and the reply
// texts the library call protocol gives.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace s015 {

// Sends a library_execute call over the shared connection; returns the reply.
std::string call(std::string_view module, std::string_view function, std::string_view args);
std::string call_raw(std::string_view request);

std::string ok(std::string_view json);
std::string quoted(std::string_view text);  // {"result":"<text>"} body
std::string failed(std::string_view module, std::string_view function);
std::string non_finite(std::string_view module, std::string_view function);
std::string arity(std::string_view module, std::string_view function, std::string_view expected, int received);
std::string unknown(std::string_view module, std::string_view function);

struct Case {
  std::string function;
  std::string args;   // the JSON argument array
  std::string reply;  // the whole expected reply
};

// Each case end to end; a failure names the function and its arguments.
void expect_replies(std::string_view module, const std::vector<Case>& cases);

}  // namespace s015
