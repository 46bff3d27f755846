// net.url on worker_s015: round trips, parse then join and encode then
// decode, which give the text back.
#include <string>
#include <string_view>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class NetUrl : public LibrarySuite<kWorker> {};

const std::string M = "net.url";

// A JSON string as the worker writes one: the two-character escapes for
// quote, backslash, tab, newline and carriage return, \u00XX for the other
// bytes below 0x20, everything else verbatim.
std::string quote(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The result member of a successful reply, as text.
std::string result_of(const std::string& reply) { return reply.substr(10, reply.size() - 11); }

TEST_F(NetUrl, ParseThenJoinGivesTheTextBack) {
  for (std::string text : {"x://h:443/a?b=1#c", "https://user:pw@host:8080/p?q=1&r=2#top", "example.com:81/a",
                           "x://h/p?q#f?x", "x://[::1]:81/"}) {
    std::string parsed = call(M, "url_parse", "[" + quote(text) + "]");
    ASSERT_TRUE(parsed.starts_with(R"({"result":)")) << parsed;
    EXPECT_EQ(call(M, "url_to_string", "[" + result_of(parsed) + "]"), ok(quote(text)));
  }
  // An empty query drops its "?".
  std::string parsed = call(M, "url_parse", R"(["x://h/?"])");
  EXPECT_EQ(call(M, "url_to_string", "[" + result_of(parsed) + "]"), ok(R"("x://h/")"));
}

TEST_F(NetUrl, DecodingAnEncodingGivesTheTextBack) {
  std::string text;
  for (int c = 1; c < 128; ++c) text.push_back(static_cast<char>(c));
  text += "\xC3\xA9\xE2\x82\xAC";
  std::string encoded = call(M, "url_encode", "[" + quote(text) + "]");
  ASSERT_TRUE(encoded.starts_with(R"({"result":")")) << encoded;
  EXPECT_EQ(call(M, "url_decode", "[" + result_of(encoded) + "]"), ok(quote(text)));
}

}  // namespace
}  // namespace vorn::testing
