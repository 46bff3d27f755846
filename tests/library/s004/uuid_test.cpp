// crypto.uuid on worker_s004: the text form, version and variant bits, values
// that differ within a worker and across two fresh workers (the bytes come
// from the operating system), and the process-wide random stream advanced by
// exactly 32 words per call, as Random123's Philox-4x32-10 counts them.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "core/json_text.h"
#include "support/library_fixture.h"
#include "support/random123_draws.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S004_BIN;
class Uuid : public FreshWorker<kWorker> {
 protected:
  static std::string uuid(const std::string& function) {
    const std::string reply =
        ask(R"({"type":"library_execute","module":"crypto.uuid","function":")" + function + R"(","args":[]})");
    const std::string head = "{\"result\":\"";
    EXPECT_EQ(reply.rfind(head, 0), 0u) << reply;
    EXPECT_EQ(reply.substr(reply.size() > 2 ? reply.size() - 2 : 0), "\"}") << reply;
    return reply.size() < head.size() + 2 ? reply : reply.substr(head.size(), reply.size() - head.size() - 2);
  }
  // The mean of a one-run Monte Carlo of a uniform on [0, 1): one uniform
  // of the process-wide stream.
  static double next_uniform() {
    const std::string reply = ask(
        R"({"engine_type":"monte_carlo","runs":1,"variables":[{"name":"x","distribution":"uniform","params":{"low":0,"high":1}}]})");
    return json::get_float(json::get_object_text(reply, "summary"), "mean", -1.0);
  }
};

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void expect_hyphenated(const std::string& u) {
  ASSERT_EQ(u.size(), 36u) << u;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(u[i], '-') << u;
    else
      EXPECT_TRUE(lower_hex(u[i])) << u;
  }
  EXPECT_EQ(u[14], '4') << u;
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
}

void expect_bare(const std::string& u) {
  ASSERT_EQ(u.size(), 32u) << u;
  for (char c : u) EXPECT_TRUE(lower_hex(c)) << u;
  EXPECT_EQ(u[12], '4') << u;
  EXPECT_NE(std::string("89ab").find(u[16]), std::string::npos) << u;
}

TEST_F(Uuid, LayoutVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string a = uuid("uuid4"), b = uuid("uuid4_hex");
    expect_hyphenated(a);
    expect_bare(b);
    seen.insert(a);
    seen.insert(b.substr(0, 8) + "-" + b.substr(8, 4) + "-" + b.substr(12, 4) + "-" + b.substr(16, 4) + "-" +
                b.substr(20));
  }
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_EQ(
      ask(R"({"type":"library_execute","module":"crypto.uuid","function":"uuid4","args":[1]})"),
      R"({"error":"invalid_arguments: Function crypto.uuid.uuid4 expected 0 arguments, received 1.","error_code":"invalid_arguments","error_message":"Function crypto.uuid.uuid4 expected 0 arguments, received 1."})");
}

// Two fresh workers start from the same random state, yet their first UUIDs
// differ; so do the first UUIDs after the same reseed.
std::string first_uuid_of_fresh_worker() {
  WorkerProcess worker(kWorker);
  Client client = worker.connect();
  auto reply = client.request(R"({"type":"library_execute","module":"crypto.uuid","function":"uuid4","args":[]})");
  return reply ? *reply : "";
}

TEST_F(Uuid, DistinctAcrossFreshWorkers) {
  const std::string a = first_uuid_of_fresh_worker(), b = first_uuid_of_fresh_worker();
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
}

TEST_F(Uuid, FreshStreamStartsAtItsFirstUniform) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream stream;
  EXPECT_EQ(next_uniform(), stream.uniform());
#endif
}

TEST_F(Uuid, EachCallAdvancesTheStreamBy32Words) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  uuid("uuid4");
  ProcessStream stream;
  stream.skip(16);
  EXPECT_EQ(next_uniform(), stream.uniform());
  uuid("uuid4_hex");
  uuid("uuid4");
  stream.skip(32);
  EXPECT_EQ(next_uniform(), stream.uniform());
#endif
}

}  // namespace
}  // namespace vorn::testing
