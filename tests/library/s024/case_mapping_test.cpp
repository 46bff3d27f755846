// text.string_utils on worker_s024: str_upper and str_lower over long texts
// holding every printable ASCII byte and two-byte characters every 16 KiB,
// against the C library's toupper / tolower (the "C" locale maps ASCII
// letters only; other bytes are kept).
#include <cctype>
#include <string>

#include "support/expected_replies.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;
class CaseMapping : public LibrarySuite<kWorker> {};

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

TEST_F(CaseMapping, LongTexts) {
  for (std::size_t n : {std::size_t{16'383}, std::size_t{16'384}, std::size_t{50'001}}) {
    std::string text;
    for (std::size_t i = 0; text.size() < n; ++i) {
      if (text.size() % 16'384 > 16'380) text += "\xC3\x80";  // U+00C0
      text.push_back(static_cast<char>(0x20 + i % 95));
    }
    std::string upper, lower;
    for (char c : text) {
      const bool ascii = static_cast<unsigned char>(c) < 0x80;
      upper.push_back(ascii ? static_cast<char>(std::toupper(c)) : c);
      lower.push_back(ascii ? static_cast<char>(std::tolower(c)) : c);
    }
    EXPECT_EQ(call("text.string_utils", "str_upper", "[" + json_text(text) + "]"), ok(json_text(upper))) << n;
    EXPECT_EQ(call("text.string_utils", "str_lower", "[" + json_text(text) + "]"), ok(json_text(lower))) << n;
  }
}

}  // namespace
}  // namespace vorn::testing
