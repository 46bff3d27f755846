// serialization_io on worker_s021: written text read back.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class SerializationIo : public LibrarySuite<kWorker> {};

const std::string M = "serialization_io";

// What weights_to_string writes, weights_from_string reads back bit for bit.
TEST_F(SerializationIo, WrittenTextReadsBackExactly) {
  const std::string values =
      "[0.1,0.3333333333333333,1e+300,-2.2250738585072014e-308,5e-324,-1.5e-310,123.456,-0.0,4.611686018427388e+18,"
      "-2.305843009213694e+18]";
  std::string reply = call(M, "weights_to_string", R"([["a","b"],[)" + values + ",[7]]]");
  const std::string prefix = R"({"result":)";
  ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
  std::string written = reply.substr(prefix.size(), reply.size() - prefix.size() - 1);  // the quoted text
  EXPECT_EQ(call(M, "weights_from_string", "[" + written + "]"),
            ok(R"({"__corvane_struct":"WeightsBundle","v":[true,["a","b"],[)" + values + ",[7.0]]]}"));
}

}  // namespace
}  // namespace vorn::testing
