// Module crypto.pbkdf2: SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 over byte
// lists, and the byte-list tools around them.
//
// A byte is an Int element 0..255, for the message, the key, the salt and
// the bytes written as hex alike; any other element is no byte and is
// refused (as Python's bytes() refuses it), never cut to its low 8 bits.
// Every byte answered is 0..255. The digests run on core/sha256, the one
// compression core of the worker.
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/sha256.h"
#include "core/work_meter.h"
#include "library/crypto/detail/hex.h"

namespace vorn::lib::crypto::pbkdf2 {

using IntList = std::vector<int64_t>;

namespace {

constexpr int64_t kMaxDkLen = 1000000;

// The bytes of a list argument; an element outside 0..255 is refused.
std::string bytes_of(const char* name, const IntList& v) {
  std::string out(v.size(), '\0');
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] < 0 || v[i] > 255)
      fail(std::string(name) + "[" + std::to_string(i) + "] = " + std::to_string(v[i]) + " is not a byte (0..255)");
    out[i] = static_cast<char>(v[i]);
  }
  return out;
}

IntList digest_list(const sha256::Digest& d) { return IntList(d.begin(), d.end()); }

}  // namespace

// SHA-256 (FIPS 180-4) of a byte list; an element outside 0..255 is refused (the generic failure).
// Returns: the 32 digest bytes, each 0-255, in digest order.
IntList sha256_bytes(const IntList& data) { return digest_list(sha256::sha256_digest(bytes_of("data", data))); }

// HMAC-SHA256 (RFC 2104) of a message byte list under a key byte list; an element of either outside 0..255
// is refused (the generic failure). The same bytes give the digest of `crypto.hmac.hmac_sha256`.
// Returns: the 32 digest bytes, each 0-255.
IntList hmac_sha256_bytes(const IntList& key, const IntList& message) {
  const std::string k = bytes_of("key", key);
  return digest_list(sha256::hmac_sha256(k, bytes_of("message", message)));
}

// PBKDF2 (RFC 8018) with HMAC-SHA256, keyed by the password bytes, over the salt bytes, as Python's
// hashlib.pbkdf2_hmac("sha256", ...), and refused (the generic failure) where it refuses: an element of
// either list outside 0..255, iterations below 1, dk_len below 1. A dk_len above 1,000,000 is refused too,
// and so are iterations times ceil(dk_len / 32) HMACs beyond what the call's budget pays for, before any
// work.
// Returns: the dk_len derived key bytes, each 0-255.
IntList pbkdf2_hmac_sha256(const IntList& password, const IntList& salt, int64_t iterations, int64_t dk_len) {
  const std::string pass = bytes_of("password", password);
  std::string first = bytes_of("salt", salt);
  if (iterations < 1) fail("iterations must be at least 1, got " + std::to_string(iterations));
  if (dk_len < 1) fail("dk_len must be at least 1, got " + std::to_string(dk_len));
  if (dk_len > kMaxDkLen) fail("derived key length past 1,000,000");
  const auto blocks = static_cast<uint64_t>((dk_len + 31) / 32);
  // Iterations times blocks HMAC evaluations, certain before the first.
  guard::charge(blocks, static_cast<uint64_t>(iterations), guard::kScattered);
  const sha256::HmacKey key = sha256::hmac_sha256_key(pass);
  first.append(4, '\0');
  IntList out;
  out.reserve(static_cast<std::size_t>(dk_len));
  guard::PaidPasses paid(guard::kScattered);  // the HMACs report as they run
  for (uint64_t i = 1; i <= blocks; ++i) {
    for (int k = 0; k < 4; ++k)
      first[first.size() - 4 + static_cast<std::size_t>(k)] = static_cast<char>(i >> (24 - 8 * k));
    sha256::Digest u = sha256::hmac_sha256(key, std::string_view(first));
    sha256::Digest t = u;
    for (int64_t j = 2; j <= iterations; ++j, paid.pass()) {
      u = sha256::hmac_sha256(key, u);
      for (std::size_t b = 0; b < t.size(); ++b) t[b] ^= u[b];
    }
    for (std::size_t b = 0; b < t.size() && static_cast<int64_t>(out.size()) < dk_len; ++b) out.push_back(t[b]);
  }
  return out;
}

// The bytes of a string in its UTF-8 encoding ("é" gives [195, 169]).
// Returns: one Int 0-255 per byte, in order.
IntList bytes_from_string(const std::string& text) {
  guard::check_result_ints(text.size());
  IntList out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

// Writes a byte list as hexadecimal, as Python's bytes(...).hex(); an element outside 0..255 is refused (the
// generic failure).
// Returns: two lower-case hex digits per element, in order; "" for an empty list.
std::string bytes_to_hex(const IntList& bytes) {
  const std::string b = bytes_of("bytes", bytes);
  std::string out;
  out.reserve(2 * b.size());
  for (char c : b) append_hex_byte(out, static_cast<uint8_t>(c));
  return out;
}

// The two's-complement bytes of an Int, big-endian (most significant first), in a list of exactly length
// bytes: bits above the length are dropped (258 in one byte gives [2]), and past eight bytes the extra
// leading bytes repeat the sign (0, or 255 for a negative value). A length of 0 gives an empty list; a
// negative length is refused.
// Returns: length Ints, each 0-255.
IntList int_to_bytes_be(int64_t value, int64_t length) {
  argument_checks::require_count("length", length);
  if (length == 0) return {};
  guard::check_allocation(static_cast<uint64_t>(length), sizeof(int64_t));
  // The list's text, known before it is built: the sign fills all but the
  // last eight bytes ("255" each below zero), then the value's own bytes.
  const auto count = static_cast<uint64_t>(length);
  const uint64_t fill = count > 8 ? count - 8 : 0;
  uint64_t texts = guard::saturating_product(fill, value < 0 ? 3 : 1);
  for (uint64_t k = 0; k < 8 && k < count; ++k) {
    const int64_t b = (value >> (8 * k)) & 0xFF;
    texts += b < 10 ? 1 : (b < 100 ? 2 : 3);
  }
  guard::check_result_text(guard::least_list_of_texts(count, texts));
  const auto n = static_cast<std::size_t>(length);
  IntList out(n, value < 0 ? 255 : 0);
  for (std::size_t k = 0; k < 8 && k < n; ++k) out[n - 1 - k] = (value >> (8 * k)) & 0xFF;
  return out;
}

// Element-wise XOR of two Int lists of the same length; the elements are XORed as whole Ints, not masked to
// bytes ([256] with [1] gives [257]). Lists of different lengths, or empty lists, give an empty list.
// Returns: the XORs, one per position.
IntList xor_byte_lists(const IntList& a, const IntList& b) {
  if (a.empty() || a.size() != b.size()) return {};
  IntList out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

const Module& module() {
  static const Module m{"crypto.pbkdf2",
                        {
                            fn("bytes_from_string", &bytes_from_string),
                            fn("bytes_to_hex", &bytes_to_hex),
                            fn("hmac_sha256_bytes", &hmac_sha256_bytes),
                            fn("int_to_bytes_be", &int_to_bytes_be),
                            fn("pbkdf2_hmac_sha256", &pbkdf2_hmac_sha256),
                            fn("sha256_bytes", &sha256_bytes),
                            fn("xor_byte_lists", &xor_byte_lists),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::pbkdf2
