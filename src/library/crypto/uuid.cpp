// Module crypto.uuid: random version-4 UUIDs (RFC 4122 section 4.4).
//
// UUIDs are identifiers, not secrets. Their 122 random bits come from the
// operating system (getrandom), so no request can predict or replay them,
// and a reseed of the process-wide random state does not repeat them. Each
// call still advances that state by 32 words (16 uniforms), as it always
// has, so the draws of other modules keep their positions.
#include <array>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/os_random.h"
#include "core/random_state.h"
#include "library/crypto/detail/hex.h"

namespace vorn::lib::crypto::uuid {

namespace {

std::array<uint8_t, 16> fresh_bytes() {
  std::array<uint8_t, 16> r{};
  if (!os_random::fill(r.data(), r.size())) fail("no random bytes from the system");
  for (int i = 0; i < 16; ++i) random::random_uniform();
  r[6] = static_cast<uint8_t>((r[6] & 0x0F) | 0x40);
  r[8] = static_cast<uint8_t>((r[8] & 0x3F) | 0x80);
  return r;
}

}  // namespace

// A random version-4 UUID (RFC 4122): 122 bits from the operating system's random source (getrandom), so it
// is not repeatable and no seed reaches it; each call still advances the process's random stream by 16 draws.
// Refused with the generic failure only when the system gives no random bytes.
// Returns: the UUID as 36 characters, lower-case hex in groups 8-4-4-4-12 with the version digit "4" and the
// variant digit one of 8, 9, a, b.
std::string uuid4() {
  const std::array<uint8_t, 16> r = fresh_bytes();
  std::string out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex_byte(out, r[i]);
  }
  return out;
}

// A random version-4 UUID as `crypto.uuid.uuid4` makes it (operating-system random bits, not repeatable, the
// process's random stream advanced by 16 draws), written without hyphens.
// Returns: 32 lower-case hex digits.
std::string uuid4_hex() {
  const std::array<uint8_t, 16> r = fresh_bytes();
  return hex_of(r.data(), r.size());
}

const Module& module() {
  static const Module m{"crypto.uuid",
                        {
                            fn("uuid4", &uuid4),
                            fn("uuid4_hex", &uuid4_hex),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::uuid
