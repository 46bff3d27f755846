// The two compression cores (SHA extensions and portable rounds) give the
// same words on the same blocks, and HMAC-SHA256 matches RFC 4231.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "support/baseline_pass.h"

namespace vorn {
namespace {

using sha256::Core;

// Lowercase without spaces, 64 characters for a digest, to match the literals and what sha256_hex
// returns.
std::string hex(const sha256::Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(Sha256Cores, SameWordsOnRandomBlocks) {
  // Without this skip, the second core would run instructions the processor may not have.
  if (!sha256::sha_extensions_supported()) GTEST_SKIP() << "no SHA extensions on this CPU";
  std::mt19937_64 rng(20261219);
  for (std::size_t blocks : {1u, 2u, 3u, 7u, 64u, 257u}) {
    std::vector<unsigned char> data(64 * blocks);
    for (int round = 0; round < 20; ++round) {
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      // Random starting words stand for a state in the middle of a message, so agreement isn't
      // tied to the standard initial words.
      std::array<uint32_t, 8> start;
      for (auto& w : start) w = static_cast<uint32_t>(rng());
      // Each core updates its words in place, so both need their own copy of the same start.
      std::array<uint32_t, 8> portable = start, extensions = start;
      sha256::sha256_compress_blocks_with(Core::Portable, portable, data.data(), blocks);
      sha256::sha256_compress_blocks_with(Core::ShaExtensions, extensions, data.data(), blocks);
      ASSERT_EQ(portable, extensions) << blocks << " blocks, round " << round;
    }
  }
  // Edge patterns: all zero and all 0xff blocks from the initial state.
  for (unsigned char fill : {0x00, 0xff, 0x80}) {
    std::vector<unsigned char> data(64 * 4, fill);
    std::array<uint32_t, 8> portable = sha256::Sha256State{}.words, extensions = portable;
    sha256::sha256_compress_blocks_with(Core::Portable, portable, data.data(), 4);
    sha256::sha256_compress_blocks_with(Core::ShaExtensions, extensions, data.data(), 4);
    EXPECT_EQ(portable, extensions);
  }
}

// VORN_CPU_BASELINE=1 leaves the SHA extensions unused, so that the
// baseline pass hashes with the portable rounds on any machine.
TEST(Sha256Baseline, SettingLeavesTheExtensionsUnused) {
  // In an ordinary run the extensions may well be in use, so the expectation holds only under the
  // baseline setting.
  if (!vorn::testing::on_baseline_pass()) GTEST_SKIP() << "runs in the child of Sha256BaselineChild";
  EXPECT_FALSE(sha256::sha_extensions_supported());
}

TEST(Sha256BaselineChild, SettingLeavesTheExtensionsUnused) {
  // The dot after Sha256Baseline keeps this suite, Sha256BaselineChild, out of the pattern, so the
  // child run doesn't start another child.
  vorn::testing::expect_baseline_pass("Sha256Baseline.*");
}

// The cuts cover an empty first piece, one byte short of a block, a full block, one byte over, and
// a single byte left for the second update. 5000 bytes are 78 blocks and 8 bytes, so the finish
// also has a partial block to pad.
TEST(Sha256Cores, StreamedDigestsAgreeWithOneShot) {
  std::mt19937_64 rng(7);
  std::string data(5000, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  for (std::size_t cut : {0u, 1u, 63u, 64u, 65u, 1000u, 4999u}) {
    sha256::Sha256State st;
    sha256::sha256_update(st, std::string_view(data).substr(0, cut));
    sha256::sha256_update(st, std::string_view(data).substr(cut));
    EXPECT_EQ(hex(sha256::sha256_finish(st)), sha256::sha256_hex(data)) << cut;
  }
  EXPECT_EQ(hex(sha256::sha256_digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The 131-byte key exceeds the 64-byte block, so HMAC replaces it with its digest first; the
// shorter keys are padded with zeros instead.
TEST(Sha256Cores, HmacRfc4231) {
  struct Vector {
    std::string key, data, tag;
  };
  const std::vector<Vector> vectors = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(hex(sha256::hmac_sha256(v.key, v.data)), v.tag);
    // The 32-byte message path equals the general one.
    const sha256::Digest m = sha256::sha256_digest(v.data);
    // The same 32 bytes are passed once as a Digest and once as a string_view, which picks the two
    // overloads. The size is given because a digest may contain zero bytes.
    const std::string as_text(reinterpret_cast<const char*>(m.data()), m.size());
    // One prepared key serves both calls below, so computing a tag must leave it unchanged.
    const sha256::HmacKey k = sha256::hmac_sha256_key(v.key);
    EXPECT_EQ(sha256::hmac_sha256(k, m), sha256::hmac_sha256(k, std::string_view(as_text)));
  }
}

}  // namespace
}  // namespace vorn
