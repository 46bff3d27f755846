// network_protocol: HTTP reason phrases and status classes, MIME types by
// extension, Content-Type checks and &-separated query strings from and into
// parallel key/value lists. Texts are bytes, compared exactly (case-sensitive,
// untrimmed); nothing here fails.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::network_protocol {

namespace {

struct StatusText {
  int64_t code;
  std::string_view text;
};

constexpr StatusText kStatusTexts[] = {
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
};

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

constexpr MimeEntry kMimeTypes[] = {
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
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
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
};

}  // namespace

// Reason phrase of an HTTP status code from a fixed table of common codes (100, 101, 200-204,
// 301-308, 400-429, 500-504, such as 404 "Not Found"); a code not in the table answers "Unknown".
// Returns: the reason phrase.
std::string http_status_text(int64_t code) {
  for (const auto& s : kStatusTexts)
    if (s.code == code) return std::string(s.text);
  return "Unknown";
}

// Whether an HTTP status code is in the success class, 200..299.
// Returns: true for 2xx.
bool is_success(int64_t code) { return code >= 200 && code < 300; }
// Whether an HTTP status code is in the redirection class, 300..399 (304 Not Modified included).
// Returns: true for 3xx.
bool is_redirect(int64_t code) { return code >= 300 && code < 400; }
// Whether an HTTP status code is in the client error class, 400..499.
// Returns: true for 4xx.
bool is_client_error(int64_t code) { return code >= 400 && code < 500; }
// Whether an HTTP status code is in the server error class, 500..599.
// Returns: true for 5xx.
bool is_server_error(int64_t code) { return code >= 500 && code < 600; }

// MIME type of a file extension, given without the dot and matched exactly (case-sensitive), from a
// fixed table of common types (html, css, csv, txt, js, json, pdf, zip, png, jpg, svg, mp3, mp4 and
// others). xls is the binary Excel format, application/vnd.ms-excel; xlsx is Office Open XML and
// has its own registered type, application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.
// yaml, yml, ico and wav answer the names in common use (application/x-yaml, image/x-icon,
// audio/wav) for the formats also registered as application/yaml, image/vnd.microsoft.icon and
// audio/vnd.wave; tar has no registered type and answers application/x-tar. An extension not in
// the table (docx among them) answers "application/octet-stream".
// Returns: the MIME type.
std::string mime_type(const std::string& extension) {
  for (const auto& m : kMimeTypes)
    if (m.extension == extension) return std::string(m.type);
  return "application/octet-stream";
}

// Media type of a Content-Type header value: the text before the first ";" with surrounding spaces
// (0x20 only, not tabs) removed; the case is kept.
// Returns: the media type, such as "text/html" for "text/html; charset=utf-8".
std::string parse_content_type(const std::string& content_type) {
  std::size_t e = std::min(content_type.find(';'), content_type.size());
  while (e > 0 && content_type[e - 1] == ' ') --e;
  std::size_t b = 0;
  while (b < e && content_type[b] == ' ') ++b;
  return content_type.substr(b, e - b);
}

// Whether a Content-Type is JSON: exactly "application/json" or any type ending in "+json"
// (case-sensitive, no parameters allowed, so pass it through `network_protocol.parse_content_type`
// first).
// Returns: true for a JSON media type.
bool is_json_type(const std::string& content_type) {
  std::string_view t = content_type;
  return t == "application/json" || t.ends_with("+json");
}

// Whether a Content-Type is textual: it starts with "text/" (case-sensitive; "text/" alone counts,
// parameters may follow).
// Returns: true for a text/* type.
bool is_text_type(const std::string& content_type) {
  return content_type.size() > 4 && std::string_view(content_type).starts_with("text/");
}

// Builds a query string from parallel key and value lists, key=value pairs joined by "&", over the
// shorter list's length. Nothing is encoded.
// Returns: the query string, without a leading "?" (empty for no pairs).
std::string build_query_string(const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  const std::size_t m = std::min(keys.size(), values.size());
  std::string out;
  for (std::size_t i = 0; i < m; ++i) {
    if (i) out.push_back('&');
    out.append(keys[i]).append("=").append(values[i]);
  }
  return out;
}

// Splits a query string at "&" into key/value pairs, each segment cut at its first "=" (a segment
// without one has an empty value); every segment counts, a trailing empty one included, but an empty
// query answers no pairs. Nothing is decoded.
// Returns: the pairs in order, each a two-element list [key, value].
std::vector<std::vector<std::string>> parse_query_string(const std::string& query) {
  std::vector<std::vector<std::string>> pairs;
  if (query.empty()) return pairs;
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view piece =
        std::string_view(query).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos)
      pairs.push_back({std::string(piece), std::string()});
    else
      pairs.push_back({std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}

const Module& module() {
  static const Module m{"network_protocol",
                        {
                            fn("http_status_text", &http_status_text),
                            fn("is_success", &is_success),
                            fn("is_redirect", &is_redirect),
                            fn("is_client_error", &is_client_error),
                            fn("is_server_error", &is_server_error),
                            fn("mime_type", &mime_type),
                            fn("parse_content_type", &parse_content_type),
                            fn("is_json_type", &is_json_type),
                            fn("is_text_type", &is_text_type),
                            fn("build_query_string", &build_query_string),
                            fn("parse_query_string", &parse_query_string),
                        }};
  return m;
}

}  // namespace vorn::lib::network_protocol
