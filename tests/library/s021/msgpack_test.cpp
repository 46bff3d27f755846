// serialization.msgpack on worker_s021: strings long enough to reach every
// header threshold, and encoder output read back by the decoders.
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

// Calls go to the worker as JSON text, and the replies are compared as text too. One test checks
// string encodings against headers written out by hand. The other passes an encoder's output
// straight to its decoder, so for strings an error made alike on both sides would show only in the
// first.
constexpr char kWorker[] = WORKER_S021_BIN;
class MsgPack : public LibrarySuite<kWorker> {};

const std::string M = "serialization.msgpack";

TEST_F(MsgPack, StringHeadersAtEveryThreshold) {
  struct Threshold {
    std::size_t length;
    // Header bytes in decimal, lengths big-endian: 31 still fits the one-byte form, 160 + 31 =
    // 191, while 256 needs two length bytes, 1 and 0.
    std::string header;
  } cases[] = {{31, "191"},      {32, "217,32"},         {255, "217,255"},
               {256, "218,1,0"}, {65535, "218,255,255"}, {65536, "219,0,1,0,0"}};
  for (const auto& c : cases) {
    std::string expect = "[" + c.header;
    // 120 is the byte value of 'x', so the body is one ",120" per character.
    for (std::size_t i = 0; i < c.length; ++i) expect += ",120";
    EXPECT_EQ(call(M, "msgpack_encode_string", "[\"" + std::string(c.length, 'x') + "\"]"), ok(expect + "]"))
        << c.length;
  }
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
    // The encoder's result is already a JSON array, so it goes in unquoted as the first argument.
    std::string reply = call(M, c.decoder, "[" + bytes + ",0]");
    std::string record(json::get_object_text(reply, "result"));
    // Items are compared as raw JSON text, so strings keep their quotes and escapes.
    EXPECT_EQ(json::array_item(json::get_array_text(record, "v"), 0), c.decoded) << c.value;
    EXPECT_EQ(json::array_item(json::get_array_text(record, "v"), 1), std::to_string(length)) << c.value;
  }
}

}  // namespace
}  // namespace vorn::testing
