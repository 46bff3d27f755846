// nlp on worker_s015 with inputs too long for a case file.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class Nlp : public LibrarySuite<kWorker> {};

const std::string M = "nlp";

// A window that would copy every token into a reply beyond 64 MiB is refused
// before anything is built.
TEST_F(Nlp, NgramsRefuseAnOversizedReply) {
  std::string tokens = "[";
  for (int i = 0; i < 20000; ++i) tokens += (i ? ",\"" : "\"") + std::string(20, 'a') + "\"";
  tokens += "]";
  EXPECT_EQ(call(M, "ngrams", "[" + tokens + ",10000]"), generic(M, "ngrams"));
  const std::string a = std::string(20, 'a');
  std::string pairs = "[";
  for (int i = 0; i < 19999; ++i) pairs += (i ? ",\"" : "\"") + a + "_" + a + "\"";
  pairs += "]";
  std::string reply = call(M, "ngrams", "[" + tokens + ",2]");
  EXPECT_TRUE(reply == ok(pairs)) << reply.substr(0, 200);
}

}  // namespace
}  // namespace vorn::testing
