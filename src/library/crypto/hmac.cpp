// Module crypto.hmac: HMAC-SHA256 of a text message under a text key, as
// lower-case hex, and its verification. Key and message are the strings'
// bytes (UTF-8); the digest runs on core/sha256, as crypto.pbkdf2's does, so
// the two modules agree on equal bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/sha256.h"
#include "library/crypto/detail/hex.h"

namespace vorn::lib::crypto::hmac {

// HMAC-SHA256 (RFC 2104) of the message's UTF-8 bytes under the key's UTF-8 bytes; keys longer than 64 bytes
// are hashed first, as the standard says. The same bytes give the same digest as
// `crypto.pbkdf2.hmac_sha256_bytes`.
// Returns: the 32-byte digest as 64 lower-case hex digits.
std::string hmac_sha256(const std::string& key, std::string_view message) {
  const sha256::Digest d = sha256::hmac_sha256(key, message);
  return hex_of(d.data(), d.size());
}

// Checks an expected hex digest against the HMAC-SHA256 of the message under the key
// (`crypto.hmac.hmac_sha256`), in time that does not depend on where they differ. The comparison is exact and
// case-sensitive, so an upper-case hex digest does not verify.
// Returns: true when expected equals the 64 lower-case hex digits of the digest.
//
// Byte-wise and case-sensitive. Only the length may end the comparison
// early: over equal lengths every position is visited, through a volatile
// accumulator the compiler cannot turn into an early exit.
bool hmac_sha256_verify(const std::string& key, std::string_view message, const std::string& expected) {
  const std::string computed = hmac_sha256(key, message);
  if (expected.size() != computed.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < computed.size(); ++i)
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(computed[i]) ^ static_cast<unsigned char>(expected[i])));
  return diff == 0;
}

const Module& module() {
  static const Module m{"crypto.hmac",
                        {
                            fn("hmac_sha256", &hmac_sha256),
                            fn("hmac_sha256_verify", &hmac_sha256_verify),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::hmac
