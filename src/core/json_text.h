// Lazy JSON text accessors.
//
// A request is never parsed into a tree: every question re-scans the text
// (a MemberIndex, core/json_index.h, walks an object's members once for
// many questions).
// The accessors never fail: malformed or unexpected text gives npos, an empty
// view, an empty list, the caller's default or a best-effort value. Views
// returned point into the caller's text and live as long as it does.
// Only the members of the outermost object are seen; keys compare as raw
// bytes, escapes included. Whitespace is exactly tab, LF, CR and space.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_rows.h"

namespace vorn::json {

constexpr std::size_t npos = std::string_view::npos;

// Position just after the value that begins at or after start.
std::size_t skip_value(std::string_view t, std::size_t start);
std::size_t skip_ws(std::string_view t, std::size_t p);

// Position of the first byte of the member's value, or npos.
std::size_t find_member(std::string_view t, std::string_view key);

std::string get_string(std::string_view t, std::string_view key);
double get_float(std::string_view t, std::string_view key, double def);
int64_t get_int(std::string_view t, std::string_view key, int64_t def);
bool get_bool(std::string_view t, std::string_view key, bool def);
std::string_view get_object_text(std::string_view t, std::string_view key);
std::string_view get_array_text(std::string_view t, std::string_view key);

// Calls f(element) for each element of an array text, the elements
// split_array lists, without holding the list; f returns false to stop.
template <class F>
void for_each_element(std::string_view t, F&& f) {
  const std::size_t n = t.size();
  std::size_t p = skip_ws(t, 0);
  if (p >= n || t[p] != '[') return;
  ++p;
  while (true) {
    p = skip_ws(t, p);
    if (p >= n || t[p] == ']') return;
    const std::size_t e = skip_value(t, p);
    if (!f(t.substr(p, e - p))) return;
    p = skip_ws(t, e);
    if (p < n && t[p] == ',') ++p;
    if (p >= n) return;
  }
}

// Decoding charges nothing: a decoder walking a long text reports how far it
// has read, and each 64 KiB read counts as paid work (core/work_meter.h), so
// that the backstop looks about every MiB, on the pool's threads too.
class ReadProgress {
 public:
  explicit ReadProgress(const char* from) : last_(address(from)), next_(last_ + kReportBytes) {}
  void at(const char* p) {
    if (address(p) >= next_) report(address(p));
  }

 private:
  static constexpr std::uintptr_t kReportBytes = std::uintptr_t{1} << 16;
  static std::uintptr_t address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }
  void report(std::uintptr_t p);
  std::uintptr_t last_, next_;
};

std::size_t array_length(std::string_view arr);
std::string_view array_item(std::string_view arr, std::int64_t index);
std::vector<std::string_view> split_array(std::string_view arr);

// Numbers of an array token, or the bytes of a "@u8:<base64>" string token.
std::vector<double> parse_float64_array(std::string_view token);
// Elements of an array token read as num::parse_int reads each one.
std::vector<int64_t> parse_int64_array(std::string_view token);
std::string base64_decode(std::string_view text);
// The strict readings of a number list argument (an array token, whitespace
// around it): true with the elements in out when every one is a JSON number
// that fits (a finite Float64; an Int within Int64, a whole number in any
// form, a fraction cut toward zero); false otherwise (out unspecified): the
// caller then reads the elements one by one to name the first that does not.
bool read_float64_numbers(std::string_view token, std::vector<double>& out);
bool read_int64_numbers(std::string_view token, std::vector<int64_t>& out);

// Arrays of arrays of numbers (as read_float64_numbers / read_int64_numbers
// read each row) or of strings (as unquote_json_string reads each), in one
// pass over the text, on the worker pool when it is long. They take only the
// plain form: '[' rows ']', each row '[' elements ']' separated by commas,
// whitespace between any two tokens, every element a number token (or, for
// strings, a quoted string). On anything else they return false, out then
// unspecified, and the caller reads the text element by element.
bool read_float64_rows(std::string_view token, std::vector<std::vector<double>>& out);
bool read_int64_rows(std::string_view token, std::vector<std::vector<int64_t>>& out);
bool read_string_rows(std::string_view token, std::vector<std::vector<std::string>>& out);
bool read_string_rows(std::string_view token, codec::StringRows& out);
// An array of strings in the same plain form.
bool read_string_list(std::string_view token, std::vector<std::string>& out);

// A quoted token's decoded content; any other token unchanged.
std::string unquote_json_string(std::string_view token);
// Decodes the escapes of a string's content (the bytes between the quotes)
// under Unescape::lenient.
void append_unescaped(std::string& out, std::string_view content);

}  // namespace vorn::json
