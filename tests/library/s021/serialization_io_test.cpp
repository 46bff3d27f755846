// Module serialization_io end to end on worker_s021.
#include <string>
#include <vector>

#include "s021_fixture.h"

namespace vorn::testing {
namespace {

class SerializationIo : public S021Suite {};

const std::string M = "serialization_io";

std::string bundle(const std::string& fields) {
  return ok(R"({"__corvane_struct":"WeightsBundle","v":[)" + fields + "]}");
}
const std::string kFailed = bundle("false,[],[]");

// weights_from_string of a one-value line holding the token.
Case value_token(const std::string& token, const std::string& reply) {
  return {"weights_from_string", "[\"v1|w|1|" + token + "\"]", reply};
}
std::string one_value(const std::string& text) { return bundle(R"(true,["w"],[[)" + text + "]]"); }

TEST_F(SerializationIo, WritesExactValueTexts) {
  expect_replies(
      M, {
             {"weights_to_string", R"([["w","b"],[[1.5,-2],[]]])", ok(R"("v1|w|2|3p-1,-2\nv1|b|0|\n")")},
             {"weights_to_string", R"([["a","b"],[[1]]])", ok(R"("")")},
             {"weights_to_string", "[[],[]]", ok(R"("")")},
             {"weights_to_string", R"([["a|b","c\r\nd"],[[],[]]])", ok(R"("v1|a_b|0|\nv1|c__d|0|\n")")},
             {"weights_to_string",
              "[[\"v\"],[[3,100,-2,2305843009213693952,4611686018427387904,0.5,1.5,2.5,0.1,123.456,1e20,5e-324,"
              "1.7976931348623157e308,0,-0.0,1e999,-1e999]]]",
              ok(R"("v1|v|17|3,100,-2,2305843009213693952,1p62,1p-1,3p-1,5p-1,3602879701896397p-55,)"
                 R"(8687443681197687p-46,95367431640625p20,1p-1074,9007199254740991p971,0,-0,inf,-inf\n")")},
             // names: non-string elements arrive as their raw text
             {"weights_to_string", R"([["q\"t",5,null],[[],[],[]]])", ok(R"("v1|q\"t|0|\nv1|5|0|\nv1|null|0|\n")")},
         });
}

TEST_F(SerializationIo, ReadsLinesStrictly) {
  const std::string good = bundle(R"(true,["w","b"],[[1.5,-2.0],[]])");
  expect_replies(M, {
                        {"weights_from_string", R"(["v1|w|2|3p-1,-2\nv1|b|0|\n"])", good},
                        {"weights_from_string", R"(["v1|w|2|3p-1,-2\r\nv1|b|0|\r\n"])", good},
                        {"weights_from_string", R"(["\n\nv1|w|2|3p-1,-2\n\r\n\nv1|b|0|"])", good},
                        {"weights_from_string", R"(["v1|w|2|3p-1,-2\nv1|b|0|\r"])", good},
                        {"weights_from_string", R"([""])", bundle("true,[],[]")},
                        {"weights_from_string", R"(["v1||0|\nv1|w|0|"])", bundle(R"(true,["","w"],[[],[]])")},
                        {"weights_from_string", R"(["v1|w|001|7"])", one_value("7.0")},
                    });
  std::vector<Case> bad;
  for (const char* line : {"v1|", "v2|w|0|", "v1|w|2|1", "v1|w|1|1,", "v1|w|1|1.5", "v1|w|1|+1", "v1|w|1| 1", "v1|w",
                           "v1|w|0|1", "v1|w||", "v1|w|x|", "v1|w|1", "v1|w|100000001|", "v1|w|1|1|2", "v1|w|2|1,,2"})
    bad.push_back({"weights_from_string", std::string(R"(["v1|ok|1|1\n)") + line + "\"]", kFailed});
  expect_replies(M, bad);
}

TEST_F(SerializationIo, ValueTokens) {
  expect_replies(M, {
                        value_token("9007199254740993", kFailed),  // not representable
                        value_token("9007199254740992", one_value("9007199254740992.0")),
                        value_token("4611686018427387904", one_value("4.611686018427388e+18")),
                        value_token("46116860184273879040", kFailed),
                        value_token("9007199254740992p1", kFailed),  // mantissa above 2^53 - 1
                        value_token("9007199254740991p971", one_value("1.7976931348623157e+308")),
                        value_token("1p1023", one_value("8.98846567431158e+307")),
                        value_token("1p1024", kFailed),
                        value_token("3p1022", one_value("1.348269851146737e+308")),
                        value_token("3p1023", kFailed),
                        value_token("1p-1074", one_value("5e-324")),
                        value_token("1p-1075", kFailed),
                        value_token("9007199254740991p-1074", one_value("4.4501477170144023e-308")),
                        value_token("0p1024", one_value("0.0")),
                        value_token("-0", one_value("-0.0")),
                        value_token("-3p-1", one_value("-1.5")),
                        value_token("5p-0", one_value("5.0")),
                        value_token("1p100001", kFailed),
                        value_token("-", kFailed),
                        value_token("p5", kFailed),
                        value_token("1p", kFailed),
                        value_token("1p-", kFailed),
                        value_token("1e5", kFailed),
                        value_token("-nan", kFailed),
                        value_token("Inf", kFailed),
                        // accepted, but a list holding them cannot be written into a reply
                        value_token("nan", generic(M, "weights_from_string")),
                        value_token("-inf", generic(M, "weights_from_string")),
                    });
}

// What weights_to_string writes, weights_from_string reads back bit for bit.
TEST_F(SerializationIo, WrittenTextReadsBackExactly) {
  const std::string values =
      "[0.1,0.3333333333333333,1e+300,-2.2250738585072014e-308,5e-324,-1.5e-310,123.456,-0.0,4.611686018427388e+18,"
      "-2.305843009213694e+18]";
  std::string reply = call(M, "weights_to_string", R"([["a","b"],[)" + values + ",[7]]]");
  const std::string prefix = R"({"result":)";
  ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
  std::string written = reply.substr(prefix.size(), reply.size() - prefix.size() - 1);  // the quoted text
  EXPECT_EQ(call(M, "weights_from_string", "[" + written + "]"), bundle(R"(true,["a","b"],[)" + values + ",[7.0]]"));
}

TEST_F(SerializationIo, ChecksumAndRefusals) {
  expect_replies(M, {
                        {"string_checksum", R"([""])", ok("1339080641.0")},
                        {"string_checksum", R"(["abc"])", ok("3797874002.0")},
                        {"string_checksum", "[\"h\xC3\xA9\"]", ok("522856310.0")},
                        {"string_checksum", R"(["v1|w|2|3p-1,-2\n"])", ok("3352926334.0")},
                        {"weights_to_string", "[[]]", arity(M, "weights_to_string", "2", 1)},
                        {"weights_from_string", "[]", arity(M, "weights_from_string", "1", 0)},
                        {"string_checksum", R"(["a","b"])", arity(M, "string_checksum", "1", 2)},
                        {"checksum", "[]", unknown_function(M, "checksum")},
                    });
}

}  // namespace
}  // namespace vorn::testing
