// Streaming SHA-256 (FIPS 180-4) and the hash text of canonical encodings.
#pragma once
#include <array>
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

void sha256_compress(std::array<uint32_t, 8>& words, const unsigned char* block);
void sha256_update(Sha256State& state, std::string_view data);
// Digest of everything absorbed, 64 lower-case hex digits; the state is unchanged.
std::string sha256_finish_hex(const Sha256State& state);
std::string sha256_hex(std::string_view data);

// Digest of the lower-case hex text of the bytes (not of the bytes themselves).
std::string canonical_hash(std::string_view canonical_bytes);

}  // namespace vorn::sha256
