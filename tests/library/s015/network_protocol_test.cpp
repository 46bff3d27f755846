// network_protocol end to end on worker_s015.
#include <gtest/gtest.h>

#include "core/codec.h"
#include "s015_worker.h"

namespace {

constexpr const char* M = "network_protocol";

// Builds the argument list for a function that takes one string. The encoder escapes characters
// such as the tab in "\ttext/html;", which JSON does not allow raw inside a string.
std::string arg(std::string_view text) { return "[" + vorn::codec::encode_string(text) + "]"; }

// The table pins the gaps as well as the names: 203, 206, 303, 402 and 406 are standard codes, yet
// they must answer "Unknown", so giving one of them a name in the module means changing its row
// here. In the lenient reads, 404.9 is cut to 404, while the string "200" and null answer
// "Unknown" rather than an error.
TEST(NetworkProtocol, StatusTexts) {
  const std::vector<std::pair<int, std::string>> table = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {203, "Unknown"},
      {206, "Unknown"},
      {303, "Unknown"},
      {402, "Unknown"},
      {406, "Unknown"},
      {418, "Unknown"},
      {0, "Unknown"},
      {-1, "Unknown"},
  };
  for (const auto& [code, text] : table)
    EXPECT_EQ(s015::call(M, "http_status_text", "[" + std::to_string(code) + "]"), s015::quoted(text)) << code;
  // Int tokens are read leniently.
  s015::expect_replies(M, {
                              {"http_status_text", "[404.9]", s015::quoted("Not Found")},
                              {"http_status_text", R"(["200"])", s015::quoted("Unknown")},
                              {"http_status_text", "[null]", s015::quoted("Unknown")},
                          });
}

// Rows sit on both sides of each class boundary: 199 and 200, 299 and 300, up to 599 and 600. 304
// counts as a redirect, and -200 belongs to no class, so the sign is not dropped.
TEST(NetworkProtocol, StatusClasses) {
  // At most one flag is true in a row; codes outside 200 to 599 have none.
  struct Row {
    int64_t code;
    bool success, redirect, client, server;
  };
  const std::vector<Row> rows = {
      {199, false, false, false, false}, {200, true, false, false, false},  {299, true, false, false, false},
      {300, false, true, false, false},  {304, false, true, false, false},  {399, false, true, false, false},
      {400, false, false, true, false},  {404, false, false, true, false},  {499, false, false, true, false},
      {500, false, false, false, true},  {599, false, false, false, true},  {600, false, false, false, false},
      {-200, false, false, false, false}, {0, false, false, false, false},
  };
  auto b = [](bool v) { return s015::ok(v ? "true" : "false"); };
  for (const auto& r : rows) {
    // Each code goes to all four predicates, so one that lands in the wrong class fails twice:
    // where it is missed and where it is wrongly claimed.
    const std::string a = "[" + std::to_string(r.code) + "]";
    EXPECT_EQ(s015::call(M, "is_success", a), b(r.success)) << r.code;
    EXPECT_EQ(s015::call(M, "is_redirect", a), b(r.redirect)) << r.code;
    EXPECT_EQ(s015::call(M, "is_client_error", a), b(r.client)) << r.code;
    EXPECT_EQ(s015::call(M, "is_server_error", a), b(r.server)) << r.code;
  }
}

// Extensions match exactly: lower case, no leading dot, no trimming. "HTML", ".html" and " html"
// therefore get the fallback application/octet-stream, as do the empty string and the unlisted
// "docx".
TEST(NetworkProtocol, MimeTypes) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"xml", "text/xml"},
      {"js", "text/javascript"},
      {"md", "text/markdown"},
      {"json", "application/json"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"gzip", "application/gzip"},
      {"tar", "application/x-tar"},
      {"wasm", "application/wasm"},
      {"yaml", "application/x-yaml"},
      {"yml", "application/x-yaml"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.ms-excel"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"wav", "audio/wav"},
      {"HTML", "application/octet-stream"},
      {".html", "application/octet-stream"},
      {" html", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"docx", "application/octet-stream"},
  };
  // For the empty extension arg gives a list holding one empty string. An empty list would be
  // answered with an arity error instead.
  for (const auto& [ext, type] : table) EXPECT_EQ(s015::call(M, "mime_type", arg(ext)), s015::quoted(type)) << ext;
}

// parse_content_type cuts at the first semicolon and then trims spaces only: " text/html ;
// charset=utf-8" becomes "text/html", but a tab on either side stays, and so does the letter case.
// is_json_type takes exactly application/json or any text ending in +json, and does not strip
// parameters, so a full header value has to go through parse_content_type first. is_text_type
// looks for the prefix "text/", case-sensitively, and a leading space defeats it.
TEST(NetworkProtocol, ContentTypes) {
  s015::expect_replies(
      M, {
             {"parse_content_type", arg(" text/html ; charset=utf-8"), s015::quoted("text/html")},
             {"parse_content_type", arg("application/json"), s015::quoted("application/json")},
             {"parse_content_type", arg("   "), s015::quoted("")},
             {"parse_content_type", arg(""), s015::quoted("")},
             {"parse_content_type", arg(";charset=utf-8"), s015::quoted("")},
             {"parse_content_type", arg("  ;x"), s015::quoted("")},
             {"parse_content_type", arg("\ttext/html;"), s015::quoted("\ttext/html")},
             {"parse_content_type", arg("Text/HTML\t; q"), s015::quoted("Text/HTML\t")},
             {"parse_content_type", arg("a b;c;d"), s015::quoted("a b")},
             {"is_json_type", arg("application/json"), s015::ok("true")},
             {"is_json_type", arg("application/vnd.api+json"), s015::ok("true")},
             {"is_json_type", arg("+json"), s015::ok("true")},
             {"is_json_type", arg("json"), s015::ok("false")},
             {"is_json_type", arg("APPLICATION/JSON"), s015::ok("false")},
             {"is_json_type", arg("application/json; charset=utf-8"), s015::ok("false")},
             {"is_json_type", arg(""), s015::ok("false")},
             {"is_text_type", arg("text/"), s015::ok("true")},
             {"is_text_type", arg("text/plain"), s015::ok("true")},
             {"is_text_type", arg("text"), s015::ok("false")},
             {"is_text_type", arg("Text/html"), s015::ok("false")},
             {"is_text_type", arg(" text/html"), s015::ok("false")},
         });
}

// Building pairs keys with values by position and stops at the shorter list, so three keys and two
// values give "a=1&b=". Nothing is escaped: the value "x y&z" goes in as it is, and parsing "a=x
// y&z" would yield two pairs. Parsing splits at every "&", so "&" alone gives two empty pairs,
// while an empty text gives none. Only the first "=" separates key from value, and %20 is left
// undecoded. Arguments that are not lists build an empty string.
TEST(NetworkProtocol, QueryStrings) {
  s015::expect_replies(
      M, {
             {"build_query_string", R"([["a","b","c"],["1",""]])", s015::quoted("a=1&b=")},
             {"build_query_string", R"([[],["1"]])", s015::quoted("")},
             {"build_query_string", R"([["a"],["x y&z"]])", s015::quoted("a=x y&z")},
             {"build_query_string", R"([["",""],["",""]])", s015::quoted("=&=")},
             {"build_query_string", R"(["a","b"])", s015::quoted("")},
             {"parse_query_string", arg("a=1&"), s015::ok(R"([["a","1"],["",""]])")},
             {"parse_query_string", arg("&"), s015::ok(R"([["",""],["",""]])")},
             {"parse_query_string", arg("a"), s015::ok(R"([["a",""]])")},
             {"parse_query_string", arg(""), s015::ok("[]")},
             {"parse_query_string", arg("&a=b=c&&d=%20"), s015::ok(R"([["",""],["a","b=c"],["",""],["d","%20"]])")},
         });
}

// The outer list is the argument list, so "[[]]" hands build_query_string one argument, an empty
// list, and not zero. status_text is unknown although its argument would suit http_status_text:
// names must match in full.
TEST(NetworkProtocol, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"http_status_text", "[]", s015::arity(M, "http_status_text", "1", 0)},
                              {"is_success", "[1,2]", s015::arity(M, "is_success", "1", 2)},
                              {"is_redirect", "[]", s015::arity(M, "is_redirect", "1", 0)},
                              {"is_client_error", "[]", s015::arity(M, "is_client_error", "1", 0)},
                              {"is_server_error", "[]", s015::arity(M, "is_server_error", "1", 0)},
                              {"mime_type", "[]", s015::arity(M, "mime_type", "1", 0)},
                              {"parse_content_type", "[]", s015::arity(M, "parse_content_type", "1", 0)},
                              {"is_json_type", "[]", s015::arity(M, "is_json_type", "1", 0)},
                              {"is_text_type", "[]", s015::arity(M, "is_text_type", "1", 0)},
                              {"build_query_string", "[[]]", s015::arity(M, "build_query_string", "2", 1)},
                              {"parse_query_string", "[]", s015::arity(M, "parse_query_string", "1", 0)},
                              {"status_text", "[200]", s015::unknown(M, "status_text")},
                          });
}

}  // namespace
