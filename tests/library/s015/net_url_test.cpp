// net.url end to end on worker_s015.
#include <gtest/gtest.h>

#include "core/codec.h"
#include "s015_worker.h"

namespace {

using s015::Case;
constexpr const char* M = "net.url";

std::string url(std::string_view scheme, std::string_view host, int64_t port, std::string_view path,
                std::string_view query, std::string_view fragment) {
  using vorn::codec::encode_string;
  return R"({"__corvane_struct":"URL","v":[)" + encode_string(scheme) + "," + encode_string(host) + "," +
         std::to_string(port) + "," + encode_string(path) + "," + encode_string(query) + "," +
         encode_string(fragment) + "]}";
}

std::string arg(std::string_view text) { return "[" + vorn::codec::encode_string(text) + "]"; }

TEST(NetUrl, ParseSplitsOnFixedMarkersOnly) {
  struct Row {
    std::string text, scheme, host;
    int64_t port;
    std::string path, query, fragment;
  };
  const std::vector<Row> rows = {
      {"", "", "", 0, "", "", ""},
      {"example.com:81/a", "", "example.com", 81, "/a", "", ""},
      {"x://h", "x", "h", 0, "", "", ""},
      {"x://h/p?q#f?x", "x", "h", 0, "/p", "q", "f?x"},
      {"x://h#a/b?c", "x", "h", 0, "", "", "a/b?c"},
      {"x://[::1]:81/", "x", "[::1]", 81, "/", "", ""},
      {"x://[::1]/", "x", "[:", 1, "/", "", ""},
      {"x://h:80abc/", "x", "h", 80, "/", "", ""},
      {"x://h:/", "x", "h", 0, "/", "", ""},
      {"://h", "", "h", 0, "", "", ""},
      // User information stays in the host; the last colon decides the port.
      {"https://user:pw@host:8080/p", "https", "user:pw@host", 8080, "/p", "", ""},
      {"https://user:pw@host/p", "https", "user", 0, "/p", "", ""},
      {"https://user:9pw@host/p", "https", "user", 9, "/p", "", ""},
      {"x://h?a=1/b", "x", "h", 0, "", "a=1/b", ""},
      {"a://b://c/d", "a", "b", 0, "//c/d", "", ""},
      {"HTTP://Host:1/%41", "HTTP", "Host", 1, "/%41", "", ""},
      {"x://h\xC3\xA9/\xC3\xBC?q=\xC3\xA9", "x", "h\xC3\xA9", 0, "/\xC3\xBC", "q=\xC3\xA9", ""},
      // A digit run past the Int range wraps modulo 2^64.
      {"x://h:99999999999999999999/", "x", "h", 7766279631452241919, "/", "", ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(s015::call(M, "url_parse", arg(r.text)),
              s015::ok(url(r.scheme, r.host, r.port, r.path, r.query, r.fragment)))
        << r.text;
}

TEST(NetUrl, ToStringJoinsPresentParts) {
  s015::expect_replies(
      M, {
             {"url_to_string", "[" + url("x", "h", 443, "/a", "b=1", "c") + "]", s015::quoted("x://h:443/a?b=1#c")},
             {"url_to_string", "[" + url("x", "h", 0, "/", "", "") + "]", s015::quoted("x://h/")},
             {"url_to_string", "[" + url("x", "h", -8, "", "", "") + "]", s015::quoted("x://h")},
             {"url_to_string", "[" + url("x", "h", 0, "p", "", "") + "]", s015::quoted("x://hp")},
             {"url_to_string", "[" + url("", "h", 8, "/", "", "f") + "]", s015::quoted("h:8/#f")},
             {"url_to_string", "[" + url("", "", 0, "", "", "") + "]", s015::quoted("")},
             // Only the member "v" is read; the tag may be anything or absent. The
             // port is read leniently: a quoted token has no leading digits.
             {"url_to_string", R"([{"v":["s","h","7","/x","q","f"]}])", s015::quoted("s://h/x?q#f")},
             {"url_to_string", R"([{"v":["s","h",80,"/","",""]}])", s015::quoted("s://h:80/")},
             {"url_to_string", R"([{"v":["s","h",80,"/",""]}])", s015::failed(M, "url_to_string")},
             {"url_to_string", R"([{"v":["s","h",80,"/","","",""]}])", s015::failed(M, "url_to_string")},
             {"url_to_string", "[5]", s015::failed(M, "url_to_string")},
         });
}

TEST(NetUrl, ParseThenJoinGivesTheTextBack) {
  for (std::string text : {"x://h:443/a?b=1#c", "https://user:pw@host:8080/p?q=1&r=2#top", "example.com:81/a",
                           "x://h/p?q#f?x", "x://[::1]:81/"}) {
    std::string parsed = s015::call(M, "url_parse", arg(text));
    ASSERT_TRUE(parsed.starts_with(R"({"result":)")) << parsed;
    std::string record = parsed.substr(10, parsed.size() - 11);
    EXPECT_EQ(s015::call(M, "url_to_string", "[" + record + "]"), s015::quoted(text));
  }
  // An empty query drops its "?".
  std::string parsed = s015::call(M, "url_parse", arg("x://h/?"));
  EXPECT_EQ(s015::call(M, "url_to_string", "[" + parsed.substr(10, parsed.size() - 11) + "]"),
            s015::quoted("x://h/"));
}

TEST(NetUrl, PercentEncoding) {
  s015::expect_replies(M, {
                              {"url_encode", arg("a b&c"), s015::quoted("a%20b%26c")},
                              {"url_encode", arg("\xC3\xA9"), s015::quoted("%C3%A9")},
                              {"url_encode", R"(["\u00e9"])", s015::quoted("%C3%A9")},
                              {"url_encode", arg("AZaz09-._~"), s015::quoted("AZaz09-._~")},
                              {"url_encode", arg("+/?#%"), s015::quoted("%2B%2F%3F%23%25")},
                              {"url_encode", arg(std::string("\x00\x1F\x7F", 3)), s015::quoted("%00%1F%7F")},
                              {"url_encode", arg(""), s015::quoted("")},
                              {"url_encode", "[12]", s015::quoted("12")},
                              {"url_decode", arg("a+b%2x%41%6a"), s015::quoted("a b%2xAj")},
                              {"url_decode", arg("%"), s015::quoted("%")},
                              {"url_decode", arg("%4"), s015::quoted("%4")},
                              {"url_decode", arg("abc%4"), s015::quoted("abc%4")},
                              {"url_decode", arg("%%41"), s015::quoted("%A")},
                              // Decoded bytes that are not UTF-8 come back as U+FFFD.
                              {"url_decode", arg("%de%C3%A9%C3"), s015::quoted("\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD")},
                              {"url_decode", arg("%C3%A9"), s015::quoted("\xC3\xA9")},
                              {"url_decode", arg("%7e%7E"), s015::quoted("~~")},
                              {"url_decode", arg("%00"), s015::quoted(std::string(1, '\0'))},
                              {"url_decode", arg("%2B+%20"), s015::quoted("+  ")},
                          });
}

TEST(NetUrl, DecodingAnEncodingGivesTheTextBack) {
  std::string text;
  for (int c = 1; c < 128; ++c) text.push_back(static_cast<char>(c));
  text += "\xC3\xA9\xE2\x82\xAC";
  std::string encoded = s015::call(M, "url_encode", arg(text));
  ASSERT_TRUE(encoded.starts_with(R"({"result":")")) << encoded;
  EXPECT_EQ(s015::call(M, "url_decode", "[" + encoded.substr(10, encoded.size() - 11) + "]"), s015::quoted(text));
}

TEST(NetUrl, QueryStrings) {
  s015::expect_replies(
      M, {
             {"query_parse", arg("a=1&b=&c"), s015::ok(R"([["a","1"],["b",""],["c",""]])")},
             {"query_parse", arg("a=1&"), s015::ok(R"([["a","1"]])")},
             {"query_parse", arg("&a"), s015::ok(R"([["",""],["a",""]])")},
             {"query_parse", arg("a&&b"), s015::ok(R"([["a",""],["",""],["b",""]])")},
             {"query_parse", arg("a=b=c"), s015::ok(R"([["a","b=c"]])")},
             {"query_parse", arg("?x=1"), s015::ok(R"([["?x","1"]])")},
             {"query_parse", arg("%20=+"), s015::ok(R"([["%20","+"]])")},
             {"query_parse", arg("&"), s015::ok(R"([["",""]])")},
             {"query_parse", arg(""), s015::ok("[]")},
             {"query_get", R"(["a=1&a=2","a"])", s015::quoted("1")},
             {"query_get", R"(["a=1","b"])", s015::quoted("")},
             {"query_get", R"(["a=1&b=2=3","b"])", s015::quoted("2=3")},
             {"query_get", R"(["A=1","a"])", s015::quoted("")},
             {"query_get", R"(["x&y=3","x"])", s015::quoted("")},
             {"query_get", R"(["&a=1",""])", s015::quoted("")},
             {"query_build", R"([[["a","1"],["b"],[],["c","2","x"]]])", s015::quoted("a=1&b&&c=2")},
             {"query_build", R"(["nope"])", s015::quoted("")},
             {"query_build", "[[]]", s015::quoted("")},
             {"query_build", "[[[],[]]]", s015::quoted("&")},
             {"query_build", R"([[["k","a b"],["a",""]]])", s015::quoted("k=a b&a=")},
             {"query_build", R"([[["a","1"],"x"]])", s015::quoted("a=1&")},
         });
}

TEST(NetUrl, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"url_parse", "[]", s015::arity(M, "url_parse", "1", 0)},
                              {"url_to_string", "[]", s015::arity(M, "url_to_string", "1", 0)},
                              {"url_encode", R"(["a","b"])", s015::arity(M, "url_encode", "1", 2)},
                              {"url_decode", "[]", s015::arity(M, "url_decode", "1", 0)},
                              {"query_parse", R"(["a","b"])", s015::arity(M, "query_parse", "1", 2)},
                              {"query_get", R"(["a"])", s015::arity(M, "query_get", "2", 1)},
                              {"query_build", "[[],[]]", s015::arity(M, "query_build", "1", 2)},
                              {"url_join", "[]", s015::unknown(M, "url_join")},
                              {"URL_PARSE", R"(["x"])", s015::unknown(M, "URL_PARSE")},
                          });
}

}  // namespace
