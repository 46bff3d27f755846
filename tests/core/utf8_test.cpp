#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorn {
namespace {

using namespace std::string_view_literals;

// Each sequence with CPython's verdict (bytes.decode("utf-8")), checked at
// every offset inside ASCII text so that it lands on each edge of the
// validator's ASCII blocks, and again as the last bytes of the text.
TEST(Utf8Valid, SequencesAtEveryBlockOffset) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"\xc3\xa9"sv, true},          {"\xc3"sv, false},           {"\xc3\x28"sv, false},
      {"\xed\xa0\x80"sv, false},     {"\xed\x9f\xbf"sv, true},    {"\xf4\x90\x80\x80"sv, false},
      {"\xf4\x8f\xbf\xbf"sv, true},  {"\xe0\x80\x80"sv, false},   {"\xe0\xa0\x80"sv, true},
      {"\xf0\x80\x80\x80"sv, false}, {"\xf0\x90\x80\x80"sv, true}, {"\xc0\x80"sv, false},
      {"\xc1\xbf"sv, false},         {"\xc2\x80"sv, true},        {"\x80"sv, false},
      {"\xbf"sv, false},             {"\xff"sv, false},           {"\xf5\x80\x80\x80"sv, false},
      {"\xe2\x82"sv, false},         {"\xe2\x82\xac"sv, true},    {"\xf0\x9f\x98"sv, false},
      {"\xf0\x9f\x98\x80"sv, true},  {"\x00"sv, true},            {"\x7f"sv, true},
      {"\xef\xbf\xbf"sv, true},      {"\xdf\xbf"sv, true},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 140; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                                std::size_t{200}}) {
        std::string text(before, 'a');
        text.append(c.bytes);
        text.append(after, 'b');
        EXPECT_EQ(utf8::valid(text), c.valid) << "before " << before << " after " << after;
        // The noting check gives the same verdict and, on valid text, every
        // quote and backslash (one on each side of the sequence) in order.
        text.insert(before / 2, 1, '"');
        text.insert(before + 1 + c.bytes.size(), 1, '\\');
        std::vector<uint32_t> at, expected;
        for (std::size_t k = 0; k < text.size(); ++k)
          if (text[k] == '"' || text[k] == '\\') expected.push_back(static_cast<uint32_t>(k + 5));
        EXPECT_EQ(utf8::valid_noting(text, '"', '\\', 5, at, 64), c.valid) << "before " << before;
        if (c.valid) {
          EXPECT_EQ(at, expected) << "before " << before << " after " << after;
        }
      }
    }
  }
}

// The same sequences among characters of two, three and four bytes (no
// ASCII block around them), at every offset of a 32-byte block.
TEST(Utf8Valid, SequencesAmongWideCharacters) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"\xc3"sv, false},         {"\xed\xa0\x80"sv, false}, {"\xf4\x90\x80\x80"sv, false}, {"\xe0\x80\x80"sv, false},
      {"\xc0\x80"sv, false},     {"\x80"sv, false},         {"\xff"sv, false},             {"\xe2\x82"sv, false},
      {"\xf0\x9f\x98"sv, false}, {"\xf0\x9f\x98\x80"sv, true}, {"\xed\x9f\xbf"sv, true},    {"\xc2\x80"sv, true},
  };
  const std::string_view wide[] = {"\xc3\xa9"sv, "\xe2\x82\xac"sv, "\xf0\x9f\x98\x80"sv, "x"sv};
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 100; ++before) {
      std::string text;
      for (std::size_t k = 0; k < before; ++k) text.append(wide[k % 4]);
      text.append(c.bytes);
      for (std::size_t k = 0; k < 40; ++k) text.append(wide[(k + 1) % 3]);
      EXPECT_EQ(utf8::valid(text), c.valid) << "before " << before;
      EXPECT_EQ(utf8::valid(text.substr(0, text.size() - 1)), false) << "before " << before;  // a cut character
    }
  }
}

TEST(Utf8Valid, LongTexts) {
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_TRUE(utf8::valid(std::string(1 << 20, 'x')));
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ";
  EXPECT_TRUE(utf8::valid(mixed));
  // Past the cap the noting stops and the check goes on.
  std::string quoted = mixed;
  for (std::size_t k = 0; k < quoted.size(); k += 17)
    if (static_cast<unsigned char>(quoted[k]) < 0x80) quoted[k] = '"';
  std::vector<uint32_t> at;
  EXPECT_TRUE(utf8::valid_noting(quoted, '"', '\\', 0, at, 100));
  EXPECT_GT(at.size(), 100u);
  mixed[mixed.size() / 2 + 3] = '\xff';
  EXPECT_FALSE(utf8::valid(mixed));
  at.clear();
  EXPECT_FALSE(utf8::valid_noting(mixed, '"', '\\', 0, at, 100));
}

}  // namespace
}  // namespace vorn
