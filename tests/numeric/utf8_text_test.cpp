// Text read as characters: the symbols, offsets and counts of well-formed
// and ill-formed UTF-8, by hand from the encoding's rules (a stray byte b is
// the symbol kStrayByte + b).
#include "numeric/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::numeric {
namespace {

using Seq = std::vector<uint32_t>;
constexpr uint32_t S = kStrayByte;

TEST(Utf8Text, WellFormedCharactersAreCodePoints) {
  EXPECT_EQ(char_symbols("caf\xC3\xA9"), (Seq{'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(char_symbols("\xE6\x97\xA5\xF0\x9F\x98\x80"), (Seq{0x65E5, 0x1F600}));
  EXPECT_EQ(char_symbols(std::string("a\0b", 3)), (Seq{'a', 0, 'b'}));
  EXPECT_EQ(char_offsets("a\xC3\xA9\xE6\x97\xA5"), (std::vector<std::size_t>{0, 1, 3, 6}));
  EXPECT_EQ(char_count("\xF0\x9F\x98\x80x"), 2u);
  EXPECT_TRUE(char_symbols("").empty());
  EXPECT_EQ(char_offsets(""), (std::vector<std::size_t>{0}));
}

TEST(Utf8Text, EachStrayByteIsACharacterOfItsOwn) {
  EXPECT_EQ(char_symbols("\xC3"), (Seq{S + 0xC3}));                                 // cut short
  EXPECT_EQ(char_symbols("\xC3x"), (Seq{S + 0xC3, 'x'}));                           // no continuation
  EXPECT_EQ(char_symbols("\xA9\xC3\xA9"), (Seq{S + 0xA9, 0xE9}));                   // a lone continuation
  EXPECT_EQ(char_symbols("\xED\xA0\x80"), (Seq{S + 0xED, S + 0xA0, S + 0x80}));     // an encoded surrogate
  EXPECT_EQ(char_symbols("\xC0\xAF"), (Seq{S + 0xC0, S + 0xAF}));                   // overlong
  EXPECT_EQ(char_symbols("\xE6\x97"), (Seq{S + 0xE6, S + 0x97}));                   // three bytes cut at two
  EXPECT_EQ(char_symbols("\xF4\x90\x80\x80"), (Seq{S + 0xF4, S + 0x90, S + 0x80, S + 0x80}));  // past U+10FFFF
  EXPECT_EQ(char_offsets("\xC3x\xC3\xA9"), (std::vector<std::size_t>{0, 1, 2, 4}));
  EXPECT_EQ(char_count("\xE6\x97"), 2u);
}

TEST(Utf8Text, AsciiAndSharedPrefixes) {
  EXPECT_TRUE(is_ascii("plain text, 0123456789 and more than eight bytes"));
  EXPECT_TRUE(is_ascii(""));
  EXPECT_FALSE(is_ascii("eight by\xC3\xA9"));
  EXPECT_FALSE(is_ascii("\x80"));
  EXPECT_EQ(common_prefix_chars("caf\xC3\xA9", "caf\xC3\xA8"), 3u);  // é and è share a byte
  EXPECT_EQ(common_prefix_chars("\xC3x", "\xC3\xA9"), 0u);           // a stray byte is not é
  EXPECT_EQ(common_prefix_chars("\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC!"), 2u);
  EXPECT_EQ(common_prefix_chars("", "abc"), 0u);
}

}  // namespace
}  // namespace vorn::numeric
