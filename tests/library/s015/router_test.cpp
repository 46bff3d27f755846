// worker_s015's library router: its own replies and its inventory.
#include <gtest/gtest.h>

#include "core/codec.h"
#include "s015_worker.h"

namespace {

// Inserts the name unchanged, so any escaping of quotes or control characters in it is left to
// error_envelope.
std::string not_registered(std::string_view module) {
  return vorn::codec::error_envelope(
      "module_not_registered",
      "Module '" + std::string(module) + "' is not registered in the executable Vorn runtime inventory.");
}

// Expected for an absent module, for an empty one and for one that is not a string, such as 5.
const std::string kNoModule =
    vorn::codec::error_envelope("invalid_arguments", "library_execute request requires a non-empty module.");
const std::string kNoFunction =
    vorn::codec::error_envelope("invalid_arguments", "library_execute request requires a non-empty function.");

// The rows fix the order of the checks: module present, function present, module registered. That
// is why "optics" without a function gets kNoFunction, and not_registered only once a function is
// named.
TEST(RouterS015, OwnReplies) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"({"type":"library_execute"})", kNoModule},
      {R"({"type":"library_execute","module":5,"function":"gcd"})", kNoModule},
      {R"({"type":"library_execute","module":"","function":"gcd"})", kNoModule},
      {R"({"type":"library_execute","module":"number_theory"})", kNoFunction},
      {R"({"type":"library_execute","module":"optics"})", kNoFunction},
      {R"({"type":"library_execute","module":"optics","function":"f","args":[]})", not_registered("optics")},
      {R"({"type":"library_execute","module":"Nlp","function":"tokenize","args":["a"]})", not_registered("Nlp")},
      {R"({"type":"library_execute","module":"nlp ","function":"tokenize","args":["a"]})", not_registered("nlp ")},
      {R"({"type":"library_execute","module":"net","function":"url_parse","args":["a"]})", not_registered("net")},
      {R"({"type":"library_execute","module":"url","function":"url_parse","args":["a"]})", not_registered("url")},
      {R"({"type":"library_execute","module":"a\"b\u0001","function":"f"})", not_registered("a\"b\x01")},
      // A missing or non-array "args" reaches the dispatcher as [].
      {R"({"type":"library_execute","module":"number_theory","function":"gcd"})",
       s015::arity("number_theory", "gcd", "2", 0)},
      {R"({"type":"library_execute","module":"number_theory","function":"gcd","args":"12"})",
       s015::arity("number_theory", "gcd", "2", 0)},
      {R"({"type":"library_execute","module":"number_theory","function":"gcd","args":[12,18]})", s015::ok("6")},
  };
  for (const auto& [request, reply] : table) EXPECT_EQ(s015::call_raw(request), reply) << request;
}

// One call per module of this build.
TEST(RouterS015, Inventory) {
  // Each call has a result that is easy to verify by hand, such as 2 * 3 = 6.0 here, so a failure
  // points to a module that is absent or wrongly routed.
  s015::expect_replies("multi_objective", {{"weighted_score", "[[2],[3]]", s015::ok("6.0")}});
  s015::expect_replies("net.url", {{"url_encode", R"(["a b"])", s015::quoted("a%20b")}});
  s015::expect_replies("network_analysis", {{"degree", "[[[1],[0]],0]", s015::ok("1")}});
  s015::expect_replies("network_protocol", {{"http_status_text", "[200]", s015::quoted("OK")}});
  s015::expect_replies("nlp", {{"word_count", R"(["a b"])", s015::ok("2")}});
  s015::expect_replies("number_theory", {{"gcd", "[4,6]", s015::ok("2")}});
  s015::expect_replies("music_theory", {{"frequency_from_midi", "[69]", s015::ok("440.0")}});
  s015::expect_replies("nutrition", {{"water_intake", "[70]", s015::ok("2.31")}});
}

// Batches reach the modules through the same router.
TEST(RouterS015, BatchItems) {
  // The two literals join into one request, with the comma between the items at the end of the
  // first.
  const std::string reply = s015::call_raw(
      R"({"type":"batch_execute","requests":[{"module":"number_theory","function":"gcd","args":[4,6]},)"
      R"({"module":"nlp","function":"tokenize","args":["A b"]}]})");
  // Each item's reply is searched for as a substring, so the test does not depend on the batch's
  // outer envelope or on the order of the items.
  EXPECT_NE(reply.find(R"({"result":2})"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"({"result":["a","b"]})"), std::string::npos) << reply;
}

}  // namespace
