// Streaming SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and the hash text of
// canonical encodings. One compression core serves them all: the SHA
// extensions of x86 when the CPU has them (chosen once, at first use), the
// portable rounds otherwise; both give the same words for every block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::sha256 {

// Invariant: buffer_len < 64 between calls and total % 64 == buffer_len.
struct Sha256State {
  std::array<uint32_t, 8> words{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  std::array<unsigned char, 64> buffer{};
  std::size_t buffer_len = 0;
  uint64_t total = 0;
};

using Digest = std::array<uint8_t, 32>;

void sha256_compress(std::array<uint32_t, 8>& words, const unsigned char* block);
// n consecutive 64-byte blocks.
void sha256_compress_blocks(std::array<uint32_t, 8>& words, const unsigned char* blocks, std::size_t n);
void sha256_update(Sha256State& state, std::string_view data);
// Digest of everything absorbed; the state is unchanged.
Digest sha256_finish(const Sha256State& state);
Digest sha256_digest(std::string_view data);
// Digest of everything absorbed, 64 lower-case hex digits; the state is unchanged.
std::string sha256_finish_hex(const Sha256State& state);
std::string sha256_hex(std::string_view data);

// HMAC-SHA256 with the key's pads absorbed once: a key longer than 64 bytes
// is hashed first, a shorter one padded with zeros.
struct HmacKey {
  std::array<uint32_t, 8> inner;  // state after the block key ^ 0x36
  std::array<uint32_t, 8> outer;  // state after the block key ^ 0x5c
};
HmacKey hmac_sha256_key(std::string_view key);
Digest hmac_sha256(const HmacKey& key, std::string_view message);
// The same for a 32-byte message (a digest), two compressions in all.
Digest hmac_sha256(const HmacKey& key, const Digest& message);
Digest hmac_sha256(std::string_view key, std::string_view message);

// The two compression cores, for tests and benchmarks that compare them.
enum class Core { Portable, ShaExtensions };
bool sha_extensions_supported();
// ShaExtensions falls back to Portable where the CPU lacks them.
void sha256_compress_blocks_with(Core core, std::array<uint32_t, 8>& words, const unsigned char* blocks,
                                 std::size_t n);

// Digest of the lower-case hex text of the bytes (not of the bytes themselves).
std::string canonical_hash(std::string_view canonical_bytes);

}  // namespace vorn::sha256
