/*
 * Builds library_execute requests as JSON text, sends them to a worker process over one shared
 * connection, and spells out the reply texts that tests compare against. call wraps its three
 * parts into a request and hands it to call_raw, which does the exchange. The reply builders need
 * no connection, so an expected text can be made before a call. expect_replies joins the two
 * halves by running a table of cases through call.
 */
#include "s015_worker.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/codec.h"
#include "support/test_client.h"

namespace s015 {

namespace {

vorn::testing::Client& client() {
  // The worker starts on the first request and lives until the process exits. It must be declared
  // before c, which connects to it; statics are destroyed in reverse order, so the client goes
  // first.
  static vorn::testing::WorkerProcess worker(WORKER_S015_BIN);
  static vorn::testing::Client c = worker.connect();
  return c;
}

}  // namespace

std::string call_raw(std::string_view request) {
  auto reply = client().request(request);
  // A missing reply becomes a text that is not JSON, so a dropped connection shows up as a
  // readable mismatch.
  return reply ? *reply : std::string("<connection closed>");
}

std::string call(std::string_view module, std::string_view function, std::string_view args) {
  std::string req = R"({"type":"library_execute","module":)";
  // The names are encoded as JSON strings, but args is pasted in as it stands and must already be
  // a complete array such as [1,2].
  req.append(vorn::codec::encode_string(module)).append(R"(,"function":)");
  req.append(vorn::codec::encode_string(function)).append(R"(,"args":)").append(args).append("}");
  return call_raw(req);
}

std::string ok(std::string_view json) { return "{\"result\":" + std::string(json) + "}"; }

std::string quoted(std::string_view text) { return ok(vorn::codec::encode_string(text)); }

std::string failed(std::string_view module, std::string_view function) {
  return vorn::codec::error_envelope("vorn_library_execution_failed", "Vorn library execution failed for " +
                                                                          std::string(module) + "." +
                                                                          std::string(function) + ".");
}

std::string non_finite(std::string_view module, std::string_view function) {
  return vorn::codec::error_envelope(
      "non_finite_result", std::string(module) + "." + std::string(function) +
                               " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting "
                               "it would make the whole response unparseable.");
}

std::string arity(std::string_view module, std::string_view function, std::string_view expected, int received) {
  return vorn::codec::error_envelope("invalid_arguments", "Function " + std::string(module) + "." +
                                                              std::string(function) + " expected " +
                                                              std::string(expected) + " arguments, received " +
                                                              std::to_string(received) + ".");
}

std::string unknown(std::string_view module, std::string_view function) {
  return vorn::codec::error_envelope("function_not_registered", "Function '" + std::string(function) +
                                                                    "' is not registered for module " +
                                                                    std::string(module) + ".");
}

void expect_replies(std::string_view module, const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(call(module, c.function, c.args), c.reply) << module << "." << c.function << " " << c.args;
}

}  // namespace s015
