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

IntList sha256_bytes(const IntList& data) { return digest_list(sha256::sha256_digest(low_bytes(data))); }

IntList hmac_sha256_bytes(const IntList& key, const IntList& message) {
  return digest_list(sha256::hmac_sha256(low_bytes(key), low_bytes(message)));
}

// RFC 8018 PBKDF2 with HMAC-SHA256 keyed by the password. iterations < 1
// counts as 1; dk_len outside 1..1,000,000 answers []; more HMACs in all than
// the call's budget pays for are refused before the first.
IntList pbkdf2_hmac_sha256(const IntList& password, const IntList& salt, int64_t iterations, int64_t dk_len) {
  if (dk_len < 1 || dk_len > kMaxDkLen) return {};
  iterations = std::max<int64_t>(iterations, 1);
  const auto blocks = static_cast<uint64_t>((dk_len + 31) / 32);
  // Iterations times blocks HMAC evaluations, certain before the first.
  guard::charge(blocks, static_cast<uint64_t>(iterations), guard::kScattered);
  const sha256::HmacKey key = sha256::hmac_sha256_key(low_bytes(password));
  std::string first = low_bytes(salt);
  first.append(4, '\0');
  IntList out;
  out.reserve(static_cast<std::size_t>(dk_len));
  for (uint64_t i = 1; i <= blocks; ++i) {
    for (int k = 0; k < 4; ++k)
      first[first.size() - 4 + static_cast<std::size_t>(k)] = static_cast<char>(i >> (24 - 8 * k));
    sha256::Digest u = sha256::hmac_sha256(key, std::string_view(first));
    sha256::Digest t = u;
    for (int64_t j = 2; j <= iterations; ++j) {
      u = sha256::hmac_sha256(key, u);
      for (std::size_t b = 0; b < t.size(); ++b) t[b] ^= u[b];
    }
    for (std::size_t b = 0; b < t.size() && static_cast<int64_t>(out.size()) < dk_len; ++b) out.push_back(t[b]);
  }
  return out;
}

IntList bytes_from_string(const std::string& text) {
  guard::check_result_ints(text.size());
  IntList out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

std::string bytes_to_hex(const IntList& bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (int64_t b : bytes) append_hex_byte(out, static_cast<uint8_t>(static_cast<uint64_t>(b) & 0xFFu));
  return out;
}

// Most significant first; bytes beyond the eighth from the right repeat the
// sign (0 or 255), bits above the length are dropped.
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

// Whole Int values, not masked to bytes; [] unless the lengths are equal
// and non-zero.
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
