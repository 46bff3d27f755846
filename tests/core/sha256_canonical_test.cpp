/*
 * Checks SHA-256 and the canonical byte encoding of JSON against literal digests, literal bytes
 * and exact error messages. Encoder output is raw binary, so it passes through a local formatter
 * that gives it the spaced form used in the tables. The order of repeated keys appears first in
 * small table rows and is then tested at larger sizes against a sort done in the test itself. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/canonical.h"
#include "core/sha256.h"

namespace vorn {
namespace {

std::string hex(const std::string& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  // Reading each byte as unsigned char keeps b >> 4 within 0 to 15; a negative char would index
  // before the table. Bytes 03 and D8 give "03 D8".
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(d[b >> 4]);
    out.push_back(d[b & 15]);
  }
  return out;
}

TEST(Sha256, KnownVectorsAndSplitFeeding) {
  EXPECT_EQ(sha256::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // The lengths sit around the 64-byte block. Padding needs one marker byte and eight length
  // bytes, so 55 bytes still fit one block (55 + 9 = 64) while 56 spill into a second.
  for (std::size_t len : {55u, 56u, 63u, 64u, 65u, 129u}) {
    std::string data(len, 'x');
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string whole = sha256::sha256_hex(data);
    for (std::size_t split : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      sha256::Sha256State st;
      // substr clamps the last piece: 65 bytes split by 64 feed 64 and then 1.
      for (std::size_t p = 0; p < len; p += split) sha256::sha256_update(st, std::string_view(data).substr(p, split));
      EXPECT_EQ(sha256::sha256_finish_hex(st), whole) << len << "/" << split;
      EXPECT_EQ(sha256::sha256_finish_hex(st), whole);  // finishing twice
    }
  }
}

// The digest is taken over the bytes written as hex digits, so the single zero byte is hashed as
// the two characters "00".
TEST(CanonicalHash, HashesTheHexText) {
  EXPECT_EQ(sha256::canonical_hash(std::string(1, '\0')),
            "f1534392279bddbf9d43dde8701cb5be14b82f76ec6607bf8d6ad557f60f304e");
  // The explicit length 2 keeps the trailing zero byte, which a plain literal would lose.
  EXPECT_EQ(sha256::canonical_hash(std::string("\x06\x00", 2)),
            "33a243e5c5cb90b63406a97fde429f08a9b05b4d32364d3ddbfc3ace2cadcb4f");
}

// Integers are zigzagged, then written seven bits at a time, low group first: 300 becomes 600,
// giving 58 with the continuation bit (D8) and then 04. A fraction or exponent selects the
// eight-byte double form, so 1.0 and 1 encode differently. The rows also pin leniency: text after
// the first value is ignored, and missing commas or colons are accepted.
TEST(Canonical, WorkedExamples) {
  struct Case {
    const char* json;
    const char* bytes;
  } cases[] = {
      {"null", "00"},
      {"false", "01"},
      {"true", "02"},
      {"0", "03 00"},
      {"-1", "03 01"},
      {"300", "03 D8 04"},
      {"-300", "03 D7 04"},
      {"1.5", "04 3F F8 00 00 00 00 00 00"},
      {"-0.0", "04 00 00 00 00 00 00 00 00"},
      {"\"ab\"", "05 02 61 62"},
      {"\"\"", "05 00"},
      {"[]", "06 00"},
      {"{}", "07 00"},
      {"[1,\"x\"]", "06 02 03 02 05 01 78"},
      {R"({"b":1,"a":true})", "07 02 05 01 61 02 05 01 62 03 02"},
      {R"({"b":1,"b":2,"a":3})", "07 03 05 01 61 03 06 05 01 62 03 04 05 01 62 03 02"},
      {R"({"a":1,"a":2})", "07 02 05 01 61 03 02 05 01 61 03 04"},
      {"1.0", "04 3F F0 00 00 00 00 00 00"},
      {"1e0", "04 3F F0 00 00 00 00 00 00"},
      {"-0", "03 00"},
      {"9223372036854775808", "03 FF FF FF FF FF FF FF FF FF 01"},
      {R"("\u00e9")", "05 02 C3 A9"},
      {"\"\xC3\xA9\"", "05 02 C3 A9"},
      {R"("\ud83d\ude00")", "05 04 F0 9F 98 80"},
      {R"("\ud800")", "05 03 ED A0 80"},
      {R"("\ud800\u0041")", "05 04 ED A0 80 41"},
      {"1 2", "03 02"},
      {"[1 2]", "06 02 03 02 03 04"},
      {R"({"a" 1})", "07 01 05 01 61 03 02"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(canonical::canonical_from_json(c.json)), c.bytes) << c.json;
  // Neither whitespace nor the written order of distinct keys may reach the bytes.
  EXPECT_EQ(canonical::canonical_from_json(R"({"a":1,"b":[true,null]})"),
            canonical::canonical_from_json(R"( { "b" : [ true , null ] , "a" : 1 } )"));
}

// Objects with repeated keys: members come out in the order the selection
// sort of the rule leaves them (first least key from each position on,
// swapped in), checked against that sort written out here, up to sizes where
// a quadratic sort would take minutes.
TEST(Canonical, RepeatedKeysInSelectionSortOrder) {
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of this kind of generator repeat with short periods, so only the top 31 are
    // used. The fixed start value makes every run test the same objects.
    return state >> 33;
  };
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = 1 + next() % 120;
    // At most six letters in one or two repeats allow no more than 12 different keys, so larger
    // objects are full of duplicates.
    const std::size_t distinct = 1 + next() % 6;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::string(1 + next() % 2, static_cast<char>('a' + next() % distinct)));
    std::string json = "{";
    // Each value is the member's original position, which tells members with equal keys apart in
    // the output.
    for (std::size_t i = 0; i < n; ++i) json += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    json += "}";
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t i = 0; i < n; ++i) {
      // The strict comparison keeps the first of equal keys, and the swap sends the displaced
      // member to the back. Keys b, b, a start as 0, 1, 2 and end as 2, 1, 0, so the two b members
      // come out reversed; a stable sort would not match.
      std::size_t m = i;
      for (std::size_t j = i + 1; j < n; ++j)
        if (canonical::key_less(keys[order[j]], keys[order[m]])) m = j;
      std::swap(order[i], order[m]);
    }
    // Each member encoded alone is 07 01 then the member's bytes; n < 128
    // takes one count byte.
    std::string expected{'\x07', static_cast<char>(n)};
    for (std::size_t i : order)
      expected += canonical::canonical_from_json("{\"" + keys[i] + "\":" + std::to_string(i) + "}").substr(2);
    ASSERT_EQ(hex(canonical::canonical_from_json(json)), hex(expected)) << json;
  }
  // 60,000 members under one key: in member order, without a quadratic pass.
  std::string big = "{";
  for (int i = 0; i < 60000; ++i) big += i ? ",\"k\":0" : "\"k\":0";
  big += "}";
  std::string enc = canonical::canonical_from_json(big);
  // 60000 in seven-bit groups from the low end is 60, 54, 03 in hex; the continuation bit turns
  // the first two into E0 and D4.
  EXPECT_EQ(hex(enc.substr(0, 4)), "07 E0 D4 03");
}

TEST(Canonical, FailuresCarryTheirMessages) {
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {"", "canonical.from_json: unexpected end of input"},
      {"   ", "canonical.from_json: unexpected end of input"},
      {"tru", "canonical.from_json: not a JSON literal: tru"},
      {"abc", "canonical.from_json: not a JSON number: abc"},
      {"[1,,2]", "canonical.from_json: not a JSON number: ,"},
      {R"({1:2})", "canonical.from_json: unterminated string token"},
      {"\"abc", "canonical.from_json: unterminated string token"},
      {R"("a\")", "canonical.from_json: string ends in a backslash"},
      {R"("\x")", "canonical.from_json: invalid string escape (byte 120)"},
      {R"("\u12")", "canonical.from_json: truncated \\u escape"},
      {R"("\u12g4")", "canonical.from_json: \\u escape needs four hex digits"},
  };
  for (const auto& c : cases) {
    try {
      canonical::canonical_from_json(c.json);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.json;
    } catch (const std::exception& e) {
      // The std::string on the right makes this compare text, not pointers.
      EXPECT_EQ(e.what(), c.message) << c.json;
    }
  }
}

TEST(Canonical, NestingLimit) {
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // 65 brackets put the innermost array 64 levels below the outermost, the deepest nesting
  // accepted; one more must throw.
  EXPECT_NO_THROW(canonical::canonical_from_json(nested(65)));
  try {
    canonical::canonical_from_json(nested(66));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "canonical.from_json: nesting deeper than 64");
  }
  // Far deeper input fails at the limit instead of exhausting the stack.
  EXPECT_THROW(canonical::canonical_from_json(nested(100000)), std::exception);
}

}  // namespace
}  // namespace vorn
