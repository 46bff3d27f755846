// Module crypto.pbkdf2: SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 over byte
// lists, and the byte-list tools around them.
//
// A byte is the low 8 bits of an Int element (353 reads as 97), for the
// message, the key and the salt alike; every byte answered is 0..255. The
// digests run on core/sha256, the one compression core of the worker.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

std::string low_bytes(const IntList& v) {
  std::string out(v.size(), '\0');
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<char>(static_cast<uint64_t>(v[i]) & 0xFFu);
  return out;
}

IntList digest_list(const sha256::Digest& d) { return IntList(d.begin(), d.end()); }

}  // namespace

// SHA-256 (FIPS 180-4) of a byte list; each Int element is read as its low 8 bits (353 reads as 97, -1 as
// 255).
// Returns: the 32 digest bytes, each 0-255, in digest order.
IntList sha256_bytes(const IntList& data) { return digest_list(sha256::sha256_digest(low_bytes(data))); }

// HMAC-SHA256 (RFC 2104) of a message byte list under a key byte list, each Int element read as its low 8
// bits; the same bytes give the digest of `crypto.hmac.hmac_sha256`.
// Returns: the 32 digest bytes, each 0-255.
IntList hmac_sha256_bytes(const IntList& key, const IntList& message) {
  return digest_list(sha256::hmac_sha256(low_bytes(key), low_bytes(message)));
}

// PBKDF2 (RFC 8018) with HMAC-SHA256, keyed by the password bytes, over the salt bytes (each Int element read
// as its low 8 bits), as Python's hashlib.pbkdf2_hmac("sha256", ...). An iteration count below 1 counts as 1;
// a dk_len below 1 answers an empty list, and one above 1,000,000 is refused (an empty key is no key of that
// length). Iterations times ceil(dk_len / 32) HMACs beyond what the call's budget pays for are refused with
// the generic failure before any work.
// Returns: the dk_len derived key bytes, each 0-255.
IntList pbkdf2_hmac_sha256(const IntList& password, const IntList& salt, int64_t iterations, int64_t dk_len) {
  if (dk_len < 1) return {};
  if (dk_len > kMaxDkLen) fail("derived key length past 1,000,000");
  iterations = std::max<int64_t>(iterations, 1);
  const auto blocks = static_cast<uint64_t>((dk_len + 31) / 32);
  // Iterations times blocks HMAC evaluations, certain before the first.
  guard::charge(blocks, static_cast<uint64_t>(iterations), guard::kScattered);
  const sha256::HmacKey key = sha256::hmac_sha256_key(low_bytes(password));
  std::string first = low_bytes(salt);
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

// Writes a byte list as hexadecimal, each Int element read as its low 8 bits (256 writes "00", -1 "ff").
// Returns: two lower-case hex digits per element, in order; "" for an empty list.
std::string bytes_to_hex(const IntList& bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (int64_t b : bytes) append_hex_byte(out, static_cast<uint8_t>(static_cast<uint64_t>(b) & 0xFFu));
  return out;
}

// The two's-complement bytes of an Int, big-endian (most significant first), in a list of exactly length
// bytes: bits above the length are dropped (258 in one byte gives [2]), and past eight bytes the extra
// leading bytes repeat the sign (0, or 255 for a negative value). A length of 0 or less gives an empty list.
// Returns: length Ints, each 0-255.
IntList int_to_bytes_be(int64_t value, int64_t length) {
  if (length <= 0) return {};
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
