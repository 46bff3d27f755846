// Module serialization.msgpack end to end on worker_s021. The encoder table
// was produced by an independent MessagePack implementation (python3-msgpack:
// packb, Packer.pack_array_header / pack_map_header) and is compared byte
// for byte.
#include <string>
#include <vector>

#include "core/json_text.h"
#include "s021_fixture.h"

namespace vorn::testing {
namespace {

class MsgPack : public S021Suite {};

const std::string M = "serialization.msgpack";

std::string int_result(const std::string& v, int consumed) {
  return ok(R"({"__corvane_struct":"MsgPackIntResult","v":[)" + v + "," + std::to_string(consumed) + "]}");
}
std::string float_result(const std::string& v, int consumed) {
  return ok(R"({"__corvane_struct":"MsgPackFloatResult","v":[)" + v + "," + std::to_string(consumed) + "]}");
}
std::string string_result(const std::string& v, int consumed) {
  return ok(R"({"__corvane_struct":"MsgPackStringResult","v":[)" + v + "," + std::to_string(consumed) + "]}");
}

TEST_F(MsgPack, EncodersMatchTheReferenceEncoder) {
  expect_replies(M, {
                        {"msgpack_encode_int", "[0]", ok("[0]")},
                        {"msgpack_encode_int", "[1]", ok("[1]")},
                        {"msgpack_encode_int", "[127]", ok("[127]")},
                        {"msgpack_encode_int", "[128]", ok("[204,128]")},
                        {"msgpack_encode_int", "[255]", ok("[204,255]")},
                        {"msgpack_encode_int", "[256]", ok("[205,1,0]")},
                        {"msgpack_encode_int", "[65535]", ok("[205,255,255]")},
                        {"msgpack_encode_int", "[65536]", ok("[206,0,1,0,0]")},
                        {"msgpack_encode_int", "[4294967295]", ok("[206,255,255,255,255]")},
                        {"msgpack_encode_int", "[4294967296]", ok("[207,0,0,0,1,0,0,0,0]")},
                        {"msgpack_encode_int", "[9223372036854775807]", ok("[207,127,255,255,255,255,255,255,255]")},
                        {"msgpack_encode_int", "[-1]", ok("[255]")},
                        {"msgpack_encode_int", "[-32]", ok("[224]")},
                        {"msgpack_encode_int", "[-33]", ok("[208,223]")},
                        {"msgpack_encode_int", "[-128]", ok("[208,128]")},
                        {"msgpack_encode_int", "[-129]", ok("[209,255,127]")},
                        {"msgpack_encode_int", "[-32768]", ok("[209,128,0]")},
                        {"msgpack_encode_int", "[-32769]", ok("[210,255,255,127,255]")},
                        {"msgpack_encode_int", "[-2147483648]", ok("[210,128,0,0,0]")},
                        {"msgpack_encode_int", "[-2147483649]", ok("[211,255,255,255,255,127,255,255,255]")},
                        {"msgpack_encode_int", "[-9223372036854775808]", ok("[211,128,0,0,0,0,0,0,0]")},
                        {"msgpack_encode_float", "[1.0]", ok("[203,63,240,0,0,0,0,0,0]")},
                        {"msgpack_encode_float", "[-0.5]", ok("[203,191,224,0,0,0,0,0,0]")},
                        {"msgpack_encode_float", "[0.0]", ok("[203,0,0,0,0,0,0,0,0]")},
                        {"msgpack_encode_float", "[-0.0]", ok("[203,128,0,0,0,0,0,0,0]")},
                        {"msgpack_encode_float", "[0.1]", ok("[203,63,185,153,153,153,153,153,154]")},
                        {"msgpack_encode_float", "[1e308]", ok("[203,127,225,204,243,133,235,200,160]")},
                        {"msgpack_encode_float", "[5e-324]", ok("[203,0,0,0,0,0,0,0,1]")},
                        {"msgpack_encode_float", "[-2.5e-310]", ok("[203,128,0,46,5,92,154,63,108]")},
                        {"msgpack_encode_float", "[123456.789]", ok("[203,64,254,36,12,159,190,118,201]")},
                        {"msgpack_encode_string", R"([""])", ok("[160]")},
                        {"msgpack_encode_string", R"(["a"])", ok("[161,97]")},
                        {"msgpack_encode_string", "[\"h\xC3\xA9llo\"]", ok("[166,104,195,169,108,108,111]")},
                        {"msgpack_encode_bool", "[true]", ok("[195]")},
                        {"msgpack_encode_bool", "[false]", ok("[194]")},
                        {"msgpack_encode_nil", "[]", ok("[192]")},
                        {"msgpack_encode_array_header", "[0]", ok("[144]")},
                        {"msgpack_encode_array_header", "[15]", ok("[159]")},
                        {"msgpack_encode_array_header", "[16]", ok("[220,0,16]")},
                        {"msgpack_encode_array_header", "[65535]", ok("[220,255,255]")},
                        {"msgpack_encode_array_header", "[65536]", ok("[221,0,1,0,0]")},
                        {"msgpack_encode_array_header", "[4294967295]", ok("[221,255,255,255,255]")},
                        {"msgpack_encode_map_header", "[0]", ok("[128]")},
                        {"msgpack_encode_map_header", "[15]", ok("[143]")},
                        {"msgpack_encode_map_header", "[16]", ok("[222,0,16]")},
                        {"msgpack_encode_map_header", "[65535]", ok("[222,255,255]")},
                        {"msgpack_encode_map_header", "[65536]", ok("[223,0,1,0,0]")},
                        {"msgpack_encode_map_header", "[4294967295]", ok("[223,255,255,255,255]")},
                    });
}

TEST_F(MsgPack, StringHeadersAtEveryThreshold) {
  struct Threshold {
    std::size_t length;
    std::string header;
  } cases[] = {{31, "191"},      {32, "217,32"},         {255, "217,255"},
               {256, "218,1,0"}, {65535, "218,255,255"}, {65536, "219,0,1,0,0"}};
  for (const auto& c : cases) {
    std::string expect = "[" + c.header;
    for (std::size_t i = 0; i < c.length; ++i) expect += ",120";
    EXPECT_EQ(call(M, "msgpack_encode_string", "[\"" + std::string(c.length, 'x') + "\"]"), ok(expect + "]"))
        << c.length;
  }
}

TEST_F(MsgPack, DecodersReadAtAnOffset) {
  expect_replies(M, {
                        {"msgpack_decode_int", "[[255],0]", int_result("-1", 1)},
                        {"msgpack_decode_int", "[[5],0]", int_result("5", 1)},
                        {"msgpack_decode_int", "[[0,204,200],1]", int_result("200", 2)},
                        {"msgpack_decode_int", "[[205,1],0]", int_result("0", 0)},  // truncated uint 16
                        {"msgpack_decode_int", "[[207,255,255,255,255,255,255,255,255],0]", int_result("-1", 9)},
                        {"msgpack_decode_int", "[[206,255,255,255,255],0]", int_result("4294967295", 5)},
                        {"msgpack_decode_int", "[[208,128],0]", int_result("-128", 2)},
                        {"msgpack_decode_int", "[[209,255,127],0]", int_result("-129", 3)},
                        {"msgpack_decode_int", "[[210,128,0,0,0],0]", int_result("-2147483648", 5)},
                        {"msgpack_decode_int", "[[211,128,0,0,0,0,0,0,0],0]", int_result("-9223372036854775808", 9)},
                        {"msgpack_decode_int", "[[1,2,3],3]", int_result("0", 0)},
                        {"msgpack_decode_int", "[[1,2,3],-1]", int_result("0", 0)},
                        {"msgpack_decode_int", "[[192],0]", int_result("0", 0)},
                        {"msgpack_decode_int", "[[203,63,240,0,0,0,0,0,0],0]", int_result("0", 0)},
                        {"msgpack_decode_float", "[[202,63,128,0,0],0]", float_result("1.0", 5)},
                        {"msgpack_decode_float", "[[202,0,0,0,1],0]", float_result("1.401298464324817e-45", 5)},
                        {"msgpack_decode_float", "[[203,63,240,0,0,0,0,0,0],0]", float_result("1.0", 9)},
                        {"msgpack_decode_float", "[[203,63,240],0]", float_result("0.0", 0)},
                        {"msgpack_decode_float", "[[1],0]", float_result("0.0", 0)},
                        {"msgpack_decode_float", "[[203,127,240,0,0,0,0,0,0],0]", generic(M, "msgpack_decode_float")},
                        {"msgpack_decode_float", "[[202,127,192,0,0],0]", generic(M, "msgpack_decode_float")},
                        {"msgpack_decode_string", "[[163,97,98,99],0]", string_result(R"("abc")", 4)},
                        {"msgpack_decode_string", "[[163,97],0]", string_result(R"("a")", 4)},  // cut short
                        {"msgpack_decode_string", "[[160],0]", string_result(R"("")", 1)},
                        {"msgpack_decode_string", "[[217],0]", string_result(R"("")", 0)},
                        {"msgpack_decode_string", "[[217,2,104,105],0]", string_result(R"("hi")", 4)},
                        {"msgpack_decode_string", "[[218,0,1,120],0]", string_result(R"("x")", 4)},
                        {"msgpack_decode_string", "[[219,0,0,0,2,65,66],0]", string_result(R"("AB")", 7)},
                        {"msgpack_decode_string", "[[162,195,169],0]", string_result("\"\xC3\xA9\"", 3)},
                        {"msgpack_decode_string", "[[162,34,10],0]", string_result(R"("\"\n")", 3)},
                        {"msgpack_decode_string", "[[1],0]", string_result(R"("")", 0)},
                        // a payload that is not UTF-8 cannot be written into a reply
                        {"msgpack_decode_string", "[[161,255],0]", generic(M, "msgpack_decode_string")},
                        {"msgpack_decode_string", "[[162,195,40],0]", generic(M, "msgpack_decode_string")},
                    });
}

// Byte lists go through the shared byte-list codec: low 8 bits kept, a
// negative element refused, lenient element reading.
TEST_F(MsgPack, ByteListArgumentsAndRefusals) {
  expect_replies(M, {
                        {"msgpack_decode_string", "[[163,353,98,611],0]", string_result(R"("abc")", 4)},
                        {"msgpack_decode_int", "[[-0],0]", int_result("0", 1)},
                        {"msgpack_decode_int", "[[1.9],0]", int_result("1", 1)},
                        {"msgpack_decode_int", "[\"x\",0]", int_result("0", 0)},
                        {"msgpack_decode_int", "[[1,-1,2],0]", generic(M, "msgpack_decode_int")},
                        {"msgpack_encode_bool", R"(["true"])", generic(M, "msgpack_encode_bool")},
                        {"msgpack_encode_bool", "[1]", generic(M, "msgpack_encode_bool")},
                        {"msgpack_encode_float", "[1e999]", generic(M, "msgpack_encode_float")},
                        {"msgpack_encode_array_header", "[-1]", generic(M, "msgpack_encode_array_header")},
                        {"msgpack_encode_map_header", "[4294967296]", generic(M, "msgpack_encode_map_header")},
                        {"msgpack_encode_nil", "[1]", arity(M, "msgpack_encode_nil", "0", 1)},
                        {"msgpack_encode_int", "[]", arity(M, "msgpack_encode_int", "1", 0)},
                        {"msgpack_decode_int", "[[1]]", arity(M, "msgpack_decode_int", "2", 1)},
                        {"msgpack_encode_bin", "[[]]", unknown_function(M, "msgpack_encode_bin")},
                    });
}

// Decoding an encoder's bytes at offset 0 gives the value back, consumed
// being the whole item.
TEST_F(MsgPack, EncodeThenDecodeRoundTrips) {
  struct RoundTrip {
    std::string encoder, decoder, value, decoded;
  } cases[] = {
      {"msgpack_encode_int", "msgpack_decode_int", "-9223372036854775808", "-9223372036854775808"},
      {"msgpack_encode_int", "msgpack_decode_int", "-33", "-33"},
      {"msgpack_encode_int", "msgpack_decode_int", "300", "300"},
      {"msgpack_encode_int", "msgpack_decode_int", "9223372036854775807", "9223372036854775807"},
      {"msgpack_encode_float", "msgpack_decode_float", "-2.5e-310", "-2.5e-310"},
      {"msgpack_encode_float", "msgpack_decode_float", "0.1", "0.1"},
      {"msgpack_encode_string", "msgpack_decode_string", "\"tab\\there \xC3\xA9\"", "\"tab\\there \xC3\xA9\""},
  };
  for (const auto& c : cases) {
    std::string bytes(json::get_array_text(call(M, c.encoder, "[" + c.value + "]"), "result"));
    auto length = json::array_length(bytes);
    std::string reply = call(M, c.decoder, "[" + bytes + ",0]");
    std::string record(json::get_object_text(reply, "result"));
    EXPECT_EQ(json::array_item(json::get_array_text(record, "v"), 0), c.decoded) << c.value;
    EXPECT_EQ(json::array_item(json::get_array_text(record, "v"), 1), std::to_string(length)) << c.value;
  }
}

}  // namespace
}  // namespace vorn::testing
